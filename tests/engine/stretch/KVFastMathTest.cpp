#include "engine/stretch/KVFastMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

// The angle of a peak's phase advance: every direction, at the magnitudes a spectrum's products
// take (from far below a quiet bin's to far above a loud one's), and the axes.
TEST (KVFastMath, Atan2IsWithinItsBoundInEveryDirection)
{
    double worst = 0.0;
    for (const double magnitude : { 1.0e-30, 1.0e-6, 1.0, 1.0e6, 1.0e30 })
        for (int i = 0; i <= 1000000; ++i)
        {
            const double a = -M_PI + 2.0 * M_PI * i / 1000000.0;
            const double y = magnitude * std::sin (a), x = magnitude * std::cos (a);
            worst = std::max (worst, std::abs (KVFastMath::atan2 (y, x) - std::atan2 (y, x)));
        }
    EXPECT_LE (worst, 2.0e-9);
    EXPECT_EQ (KVFastMath::atan2 (0.0, 0.0), 0.0);
    EXPECT_EQ (KVFastMath::atan2 (0.0, 1.0), 0.0);
    EXPECT_NEAR (KVFastMath::atan2 (1.0, 0.0), M_PI / 2.0, 1.0e-15);
    EXPECT_NEAR (KVFastMath::atan2 (0.0, -1.0), M_PI, 1.0e-15);
    EXPECT_NEAR (KVFastMath::atan2 (-1.0, 0.0), -M_PI / 2.0, 1.0e-15);
}

// Two angles taken side by side are each the one angle's, to the bit: the frequency estimate takes
// its peaks two at a time. Directions at random over the magnitudes, the axes and the zeros.
TEST (KVFastMath, Atan2OfTwoIsAtan2OfEach)
{
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> angle (-M_PI, M_PI), exponent (-30.0, 30.0);
    std::vector<std::pair<double, double>> cases = { { 0.0, 0.0 }, { -0.0, 0.0 }, { 0.0, -0.0 }, { -0.0, -0.0 },
                                                     { 1.0, 0.0 }, { -1.0, 0.0 }, { 0.0, 1.0 },  { 0.0, -1.0 },
                                                     { 1.0, 1.0 }, { -1.0, 1.0 }, { 1.0, -1.0 }, { -1.0, -1.0 } };
    for (int i = 0; i < 200000; ++i)
    {
        const double a = angle (random), r = std::pow (10.0, exponent (random));
        cases.emplace_back (r * std::sin (a), r * std::cos (a));
    }
    int differing = 0;
    for (size_t i = 0; i + 1 < cases.size(); ++i)
    {
        const auto& [y0, x0] = cases[i];
        const auto& [y1, x1] = cases[i + 1];
        const KVFastMath::Double2 both =
            KVFastMath::atan2 (KVFastMath::Double2{ y0, y1 }, KVFastMath::Double2{ x0, x1 });
        differing += std::bit_cast<uint64_t> (both[0]) != std::bit_cast<uint64_t> (KVFastMath::atan2 (y0, x0));
        differing += std::bit_cast<uint64_t> (both[1]) != std::bit_cast<uint64_t> (KVFastMath::atan2 (y1, x1));
    }
    EXPECT_EQ (differing, 0);
}

// The envelopes' half ln powers lie within +-45 (float powers); the bound holds well beyond that.
TEST (KVFastMath, ExpIsWithinItsBoundOverItsDomain)
{
    double worst = 0.0;
    for (int i = 0; i <= 4000000; ++i)
    {
        const float x = -80.0f + 160.0f * (float)i / 4000000.0f;
        const double exact = std::exp ((double)x);
        worst = std::max (worst, std::abs ((double)KVFastMath::exp (x) - exact) / exact);
    }
    EXPECT_LE (worst, 1.5e-7);
    EXPECT_EQ (KVFastMath::exp (0.0f), 1.0f);
}

// Four exponentials taken side by side are each the one's, to the bit: the envelopes take theirs
// four bins at a time. Over the whole domain, its ends and zero.
TEST (KVFastMath, ExpOfFourIsExpOfEach)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> value (-80.0f, 80.0f);
    std::vector<float> cases = { -80.0f, 80.0f, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f };
    for (int i = 0; i < 400000; ++i)
        cases.push_back (value (random));
    int differing = 0;
    for (size_t i = 0; i + 4 <= cases.size(); ++i)
    {
        const KVFastMath::Float4 four =
            KVFastMath::exp (KVFastMath::Float4{ cases[i], cases[i + 1], cases[i + 2], cases[i + 3] });
        for (int l = 0; l < 4; ++l)
            differing +=
                std::bit_cast<uint32_t> (four[l]) != std::bit_cast<uint32_t> (KVFastMath::exp (cases[i + (size_t)l]));
    }
    EXPECT_EQ (differing, 0);
}

// A peak's level: every 61st float from the smallest normal to the largest finite one (every
// binade, mantissas all over it), measured in units in the last place of the rounded exact value.
TEST (KVFastMath, LogIsWithinItsBoundOverEveryNormalFloat)
{
    double worst = 0.0;
    for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 61u)
    {
        const auto x = std::bit_cast<float> (bits);
        const double exact = std::log ((double)x);
        const auto rounded = (float)exact;
        const double ulp = (double)std::nextafter (std::abs (rounded), INFINITY) - std::abs (rounded);
        worst = std::max (worst, (std::abs ((double)KVFastMath::log (x) - exact) - 5.0e-8) / ulp);
    }
    EXPECT_LE (worst, 1.0);
    EXPECT_EQ (KVFastMath::log (1.0f), 0.0f);
    EXPECT_NEAR (KVFastMath::log (1.0e-30f), std::log (1.0e-30), 1.0e-5);
}

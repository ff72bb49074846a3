#include "engine/stretch/KVFastMath.h"

#include <cmath>
#include <gtest/gtest.h>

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

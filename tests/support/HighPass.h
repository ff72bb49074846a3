#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

namespace KVTest
{
/** An eighth-order Butterworth high-pass, to measure a signal's energy above a frequency: four
    biquads, bilinear, in double precision so that its own rounding stays far below what it
    measures. */
class HighPass
{
public:
    HighPass (double cutoff, double rate)
    {
        constexpr int order = 8;
        const auto k = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
        for (int s = 0; s < order / 2; ++s)
        {
            const auto theta = juce::MathConstants<double>::pi * (2.0 * s + 1.0) / (2.0 * order);
            const auto q = 1.0 / (2.0 * std::sin (theta));
            const auto norm = 1.0 / (1.0 + k / q + k * k);
            sections[(size_t)s] = { norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm };
        }
    }

    /** The filtered signal, from rest. */
    std::vector<double> run (const float* x, int n) const
    {
        std::vector<double> y (x, x + n);
        for (const auto& s : sections)
        {
            double z1 = 0.0, z2 = 0.0;
            for (auto& v : y)
            {
                const auto in = v;
                v = s.b0 * in + z1;
                z1 = s.b1 * in - s.a1 * v + z2;
                z2 = s.b2 * in - s.a2 * v;
            }
        }
        return y;
    }

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };
    std::array<Section, 4> sections{};
};
} // namespace KVTest

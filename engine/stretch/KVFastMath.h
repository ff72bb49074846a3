#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

/**
    The angle a frame measures per peak, the exponential of its envelopes and the logarithm of its
    peaks' levels, inline and without branches: the library's functions are exact to the last bit,
    which values measured from float spectra never need, and cost several times as much (and a
    call keeps a loop from being vectorised). Plain arithmetic in a fixed order: the same result
    everywhere. Any thread.
*/
namespace KVFastMath
{
/** Two doubles side by side (GCC's vector extension): arithmetic on them runs as one SSE2
    instruction per operation, and a select computes both of its sides, so a function written for
    them has no branch. */
using Double2 = double __attribute__ ((vector_size (16)));

inline double magnitude (double v)
{
    return std::abs (v);
}

inline Double2 magnitude (Double2 v)
{
    using Bits = int64_t __attribute__ ((vector_size (16)));
    return (Double2)((Bits)v & std::numeric_limits<int64_t>::max());
}

/** atan2 (y, x) within 2e-9 rad of the exact angle for finite arguments (0 for y = x = 0): the
    smaller over the larger magnitude, moved below tan(pi/8) by atan(r) = pi/4 + atan((r - 1) /
    (r + 1)), a degree-11 odd polynomial fitted there, and the octant's symmetries. For a double
    or a Double2 of them, with the same result for each, to the bit. */
template<typename T>
inline T atan2 (T y, T x)
{
    constexpr double tanEighthPi = 0.41421356237309503, quarterPi = M_PI / 4.0, halfPi = M_PI / 2.0;
    constexpr double p1 = -0.33333332640943569, p2 = 0.19999638634777248, p3 = -0.14266357132035642,
                     p4 = 0.10764108454340909, p5 = -0.06507838186349589;
    const T zero{}, ax = magnitude (x), ay = magnitude (y);
    const T larger = ax > ay ? ax : ay, smaller = ax > ay ? ay : ax;
    const T r = larger > 0.0 ? smaller / larger : zero;
    const auto above = r > tanEighthPi;
    const T t = above ? (r - 1.0) / (r + 1.0) : r;
    const T z = t * t;
    T a = t + t * z * (p1 + z * (p2 + z * (p3 + z * (p4 + z * p5))));
    a += above ? zero + quarterPi : zero;
    a = ay > ax ? halfPi - a : a;
    a = x < 0.0 ? M_PI - a : a;
    return y < 0.0 ? -a : a;
}

/** Four floats side by side (GCC's vector extension), as Double2 is for doubles. */
using Float4 = float __attribute__ ((vector_size (16)));

/** 2^n for a float n holding an integer in the exponent's range, for a float or a Float4. */
[[gnu::always_inline]] inline float twoTo (float n)
{
    return std::bit_cast<float> ((int32_t)((int32_t)n + 127) << 23);
}

[[gnu::always_inline]] inline Float4 twoTo (Float4 n)
{
    using Int4 = int32_t __attribute__ ((vector_size (16)));
    return std::bit_cast<Float4> ((__builtin_convertvector(n, Int4) + 127) << 23);
}

/** e^x within 1.5e-7 of the exact value, relative, for |x| <= 80 (half the ln of a float power
    lies within +-45): x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts, so r is exact),
    e^r from its Taylor polynomial of degree 7, 2^n put in the exponent. For a float or a Float4
    of them, with the same result for each, to the bit. */
template<typename T>
[[gnu::always_inline]] inline T exp (T x)
{
    constexpr float log2e = 1.44269504f, ln2High = 0.693145752f, ln2Low = 1.42860677e-6f;
    constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const T n = (x * log2e + roundingShift) - roundingShift;
    const T r = (x - n * ln2High) - n * ln2Low;
    constexpr float c2 = 1.0f / 2.0f, c3 = 1.0f / 6.0f, c4 = 1.0f / 24.0f, c5 = 1.0f / 120.0f, c6 = 1.0f / 720.0f,
                    c7 = 1.0f / 5040.0f;
    const T p = 1.0f + r * (1.0f + r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * (c6 + r * c7))))));
    return p * twoTo (n);
}

/** ln x within 5e-8 of the exact value plus a unit in the last place of the result, for finite
    x of at least the smallest normal float: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m =
    2 atanh(s), s = (m - 1) / (m + 1) (|s| < 0.172), from its series to s^9, e ln 2 in two parts
    (the first times e is exact). */
[[gnu::always_inline]] inline float log (float x)
{
    constexpr int32_t sqrtHalfBits = 0x3f3504f3;
    constexpr float ln2High = 0.693145752f, ln2Low = 1.42860677e-6f;
    constexpr float c3 = 2.0f / 3.0f, c5 = 2.0f / 5.0f, c7 = 2.0f / 7.0f, c9 = 2.0f / 9.0f;
    const auto bits = std::bit_cast<int32_t> (x);
    const int32_t e = (bits - sqrtHalfBits) >> 23;
    const float m = std::bit_cast<float> (bits - (e << 23));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float z = s * s;
    const float lnM = s * (2.0f + z * (c3 + z * (c5 + z * (c7 + z * c9))));
    const auto fe = (float)e;
    return fe * ln2High + (lnM + fe * ln2Low);
}
} // namespace KVFastMath

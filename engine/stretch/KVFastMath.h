#pragma once

#include <cmath>
#include <cstdint>

/**
    The angle a frame measures per peak, inline and without branches: the library's atan2 is
    exact to the last bit of a double, which a phase advance measured from float spectra never
    needs, and costs several times as much. Plain arithmetic in a fixed order: the same result
    everywhere. Any thread.
*/
namespace KVFastMath
{
/** atan2 (y, x) within 2e-9 rad of the exact angle for finite arguments (0 for y = x = 0): the
    smaller over the larger magnitude, moved below tan(pi/8) by atan(r) = pi/4 + atan((r - 1) /
    (r + 1)), a degree-11 odd polynomial fitted there, and the octant's symmetries. */
inline double atan2 (double y, double x)
{
    constexpr double tanEighthPi = 0.41421356237309503, quarterPi = M_PI / 4.0, halfPi = M_PI / 2.0;
    constexpr double p1 = -0.33333332640943569, p2 = 0.19999638634777248, p3 = -0.14266357132035642,
                     p4 = 0.10764108454340909, p5 = -0.06507838186349589;
    const double ax = std::abs (x), ay = std::abs (y);
    const double larger = ax > ay ? ax : ay, smaller = ax > ay ? ay : ax;
    const double r = larger > 0.0 ? smaller / larger : 0.0;
    const bool above = r > tanEighthPi;
    const double t = above ? (r - 1.0) / (r + 1.0) : r;
    const double z = t * t;
    double a = t + t * z * (p1 + z * (p2 + z * (p3 + z * (p4 + z * p5))));
    a += above ? quarterPi : 0.0;
    a = ay > ax ? halfPi - a : a;
    a = x < 0.0 ? M_PI - a : a;
    return y < 0.0 ? -a : a;
}
} // namespace KVFastMath

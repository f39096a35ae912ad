/*
 * Scales degrees to radians for the standard functions; the rounded factor shows, as
 * SinDegrees(180) gives about 1.2e-16, not 0.
 */
#include "platform/runtime/mathx.h"

#include <cmath>

namespace plat {

namespace {
constexpr double kRadiansPerDegree = 0.017453292519943295;  // nearest double to pi/180
}

double SinDegrees(double degrees) { return std::sin(degrees * kRadiansPerDegree); }
double CosDegrees(double degrees) { return std::cos(degrees * kRadiansPerDegree); }

}  // namespace plat

#pragma once
// Sine and cosine of angles in degrees.

namespace plat {

// The angle times the double nearest to pi/180, then std::sin / std::cos: CosDegrees(90) is
// about 6.1e-17, not 0.
double SinDegrees(double degrees);
double CosDegrees(double degrees);

}  // namespace plat

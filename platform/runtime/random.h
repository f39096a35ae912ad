#pragma once
// The platform's one random generator. It starts from the same value at every start and nothing
// seeds it, so every run draws the same sequence.
#include <cstdint>

namespace plat {

// Uniform in [lo, hi); lo itself when hi <= lo.
double RandomReal(double lo, double hi);
// Uniform between a and b, both included, in either order.
int RandomInt(int a, int b);

// Tests: start the generator from a value of their own, or from the start value again.
void SeedRandomForTest(uint64_t seed);
void ResetRandom();


// Random numbers' start-up. The generator starts at its fixed value at load; this must not disturb it.
int InitRandomModule();

}  // namespace plat

/*
 * Initializes the runtime core, then runs the benchmark and exits with its result.
 */
#include "bench/benchmark.h"
#include "platform/runtime/core.h"

int main() {
  plat::InitCoreModule();
  return RunBenchmark();
}

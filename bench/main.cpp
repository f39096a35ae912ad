#include "bench/benchmark.h"
#include "platform/core.h"

int main() {
  plat::InitCoreModule();
  return RunBenchmark();
}

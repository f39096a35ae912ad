/*
 * Ends the process on a platform error; the core module's start-up has no work.
 */
#include "platform/runtime/core.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
PlatformErrorHook gErrorHook = nullptr;
}

void SetPlatformErrorHook(PlatformErrorHook hook) { gErrorHook = hook; }

void PlatformError(const char* message) {
  // A hook that throws leaves here before the exit.
  if (gErrorHook) gErrorHook(message);
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::exit(-1);
}


int InitCoreModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace plat

#pragma once
// Process-wide services: platform errors and module start-up.
#include <cstdint>

namespace plat {

// Prints the message on standard error and ends the process with exit code -1.
[[noreturn]] void PlatformError(const char* message);
// Tests may catch platform errors instead of dying: while set, PlatformError calls this and,
// should it return, still ends the process.
using PlatformErrorHook = void (*)(const char* message);
void SetPlatformErrorHook(PlatformErrorHook hook);

// A module's start-up: its work runs once per process, and every call returns 0. The flag is set
// before the work, so a start-up reached again from inside its own work returns at once.
class RunOnce {
 public:
  template <class Work>
  int operator()(Work&& work) {
    if (!done_) {
      done_ = true;
      work();
    }
    return 0;
  }

 private:
  bool done_ = false;
};

// The core module's start-up; every other module's is declared beside that module.
int InitCoreModule();

}  // namespace plat

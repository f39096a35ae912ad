#pragma once
// Process-wide services: platform errors and the module initialisers.
#include <cstdint>

namespace plat {

// Prints the message on standard error and ends the process with exit code -1.
[[noreturn]] void PlatformError(const char* message);
// Tests may catch platform errors instead of dying: while set, PlatformError calls this and,
// should it return, still ends the process.
using PlatformErrorHook = void (*)(const char* message);
void SetPlatformErrorHook(PlatformErrorHook hook);

// Each does its work at most once in the process and returns 0.
int InitCoreModule();
int InitGL2DDriverModule();
int InitD3D7DriverModule();
int InitRamStreamModule();
int InitPngLoaderModule();
int InitRandomModule();
int InitLegacyStringModule();
int InitFreeTypeFontModule();

}  // namespace plat

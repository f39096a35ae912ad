// Shared set-up of the fuzz targets: the platform modules, a small software display and a private
// temporary directory for inputs that must be read back from a file.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "atlas/zel.h"
#include "bench/benchmark.h"
#include "platform/d3d7/d3d7.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/media/picture.h"
#include "platform/runtime/core.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

namespace fuzz {

// Brings the modules up once and opens a w x h window on the software driver; false when no display
// opens (then the targets still load and measure, they only skip the drawing).
inline bool OpenSoftwareDisplay(int w, int h) {
  static bool tried = false, open = false;
  if (tried) return open;
  tried = true;
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  InitBenchmarkModules();
  plat::Ref<plat::TDriver2D> d3d = plat::GetD3D7Driver2D();
  if (!d3d) return false;
  plat::SelectGraphicsDriver(d3d, 0);
  open = static_cast<bool>(plat::OpenGraphicsMode(w, h, 0, 60, 0));
  return open;
}

// A directory of this process's own, removed at exit.
inline const std::string& TempDir() {
  // Never destroyed, so the exit handler that removes the directory can still read its name.
  static const std::string* dir = [] {
    const char* base = std::getenv("TMPDIR");
    auto* d = new std::string(std::string(base && *base ? base : "/tmp") + "/zbfuzz.XXXXXX");
    if (!mkdtemp(d->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TempDir(), ec);
    });
    return d;
  }();
  return *dir;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// A finding of the target's own checks: libFuzzer reports the abort with the input.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

}  // namespace fuzz

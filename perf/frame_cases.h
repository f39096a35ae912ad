#pragma once
// The frames being timed: the benchmark's own steady-state frame on each path and driver, the raw
// OpenGL loop that issues the same quads with the same textures, and the software driver's floor.
#include <cstdint>
#include <string>

namespace perf {

enum class Case : int {
  kGLAtlas,    // the benchmark's frame, OpenGL, atlas path (singleSurface 1)
  kGLFont,     // the benchmark's frame, OpenGL, image-font path (singleSurface 0)
  kRawAtlas,   // the atlas frame's quads straight to OpenGL 1.1
  kRawFont,    // the image-font frame's quads straight to OpenGL 1.1
  kSWAtlas,    // the benchmark's frame, software driver, atlas path
  kSWFont,     // the benchmark's frame, software driver, image-font path
  kFloorAtlas, // clear, the atlas frame's rectangles blended by plain loops, one present copy
  kFloorFont,  // the same over the image-font frame's rectangles
  kBestFloorAtlas,  // the software atlas frame's own pixels with the least work (sw_floor.cpp)
  kBestFloorFont,   // the same for the image-font frame
  kCount
};
constexpr int kCaseCount = static_cast<int>(Case::kCount);

const char* CaseName(Case c);
const char* CaseWhat(Case c);
// 0 OpenGL, 1 the software driver.
int CaseDriver(Case c);

// The bench's real start-up, once per process, then frames on both paths until 500 particles live.
// Sets SDL_VIDEODRIVER=offscreen unless the environment chose one.
void StartUpOnce();
// Re-opens the display on the driver (as the D key does) and selects the TrueType font again, which a
// re-opened display drops; false, doing nothing, when that driver is already current.
bool UseDriver(int driver);
// Untimed rounds of every case of the current driver, so that its textures are made anew after a
// switch and Mesa has compiled its shader variants for the new context.
void WarmUp(int rounds);

// Untimed work before a frame of c: the raw loop and the floor take a snapshot of the quads the
// benchmark's frame draws now (its particles and overlay), so they issue exactly those.
void Prepare(Case c);
// One frame of c, returning once the picture is finished (glFinish on OpenGL).
void RunFrame(Case c);

// What the last prepared frame of the case issues or drew: quads and texture changes.
struct FrameCounts {
  int64_t quads = 0;
  int64_t binds = 0;
};
FrameCounts LastFrameCounts(Case c);

// Waits for OpenGL to finish the work queued in the current context.
void GLFinishForPerf();
// The OpenGL renderer and the machine, for the record.
std::string MachineInfo();

}  // namespace perf

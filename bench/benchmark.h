#pragma once
// The benchmark's main block: start-up and the frame loop.
#include <cstdint>

#include "atlas/zelimage.h"
#include "platform/runtime/object.h"

// Drawing path of the particles: 1 through fontView from the atlas, anything else with the current
// image font. Flipped by S.
extern int32_t singleSurface;
// The view of the atlas group "font", centring off; set at start-up and held for the run.
extern plat::Ref<TZelImage> fontView;

// Start-up, then frames until Escape; returns 0. Runs once per process: a second call returns 0 at once.
int RunBenchmark();

// The platform's and the atlas's module start-ups, in the program's order; each runs once.
void InitBenchmarkModules();

// RunBenchmark in its two halves, for tests that step it frame by frame.
// Start-up; false (having done nothing) when it has run before.
bool BenchmarkStartUp();
// Tests Escape, then runs one iteration of the frame loop (one displayed frame); false, with nothing
// drawn, when Escape was pressed.
bool BenchmarkFrame();

// The switches of the block, read-only: 0 or 1 each.
int DriverSwitch();      // D: 0 OpenGL, 1 Direct3D 7
int FullscreenSwitch();  // F: 0 window, 1 full screen
int VwaitSwitch();       // V: wait for the vertical blank

// Tests: called in every frame right before the present, with the frame complete on the back buffer.
using BenchmarkHook = void (*)();
void SetBenchmarkPresentHook(BenchmarkHook hook);
// Tests: the run-once flag and every global of the application back to its value at load, the
// random generator back to its start value and no key press pending, so that a start-up can run
// again in the same process. Closes the display.
void ResetBenchmarkForTest();

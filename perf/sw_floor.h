#pragma once
// The software driver's true floor: the same picture as the driver's frame, pixel for pixel, made with the
// least work (see sw_floor.cpp).
#include <string>

#include "perf/frame_cases.h"

namespace perf {

// Untimed: a snapshot of the quads the software driver draws for the benchmark's frame on that path now
// (1 atlas, 0 image font), exactly as the driver would get them, and the floor's own back buffer.
void PrepareBestFloor(int path);
// Timed: the snapshot's frame: clear, every quad, present.
void BestFloorFrame(FrameCounts& counts);

// Untimed: one benchmark frame on the software driver on each path, its back buffer taken right before
// the present, and the floor's frame from a snapshot taken at that moment. Empty when every pixel is the
// same (but for the memory line's, whose digits the snapshot cannot know); else what differs.
std::string CheckBestFloor();
// What the checks so far compared, for the record.
std::string BestFloorCheckSummary();

}  // namespace perf

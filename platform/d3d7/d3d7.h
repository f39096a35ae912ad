#pragma once
// The software stand-in for the Direct3D 7 2D driver as the rest of the system sees it: the shared
// driver, its start-up and its image frame class.
#include "platform/d3d7/d3d7_frame.h"
#include "platform/graphics/graphics.h"

namespace plat {

// Absent while made unavailable (for tests), as on a machine without Direct3D 7.
Ref<TDriver2D> GetD3D7Driver2D();
void SetD3D7DriverAvailable(bool available);
// Starts the OpenGL driver's module first, then makes this driver the current one when available.
int InitD3D7DriverModule();

// The frame itself when this driver made it (or it derives from its class), else null.
inline TD3D7ImageFrame* AsD3D7ImageFrame(TImageFrame* frame) {
  return frame && frame->frameClass == &TD3D7ImageFrame::kClass ? static_cast<TD3D7ImageFrame*>(frame) : nullptr;
}

}  // namespace plat

#pragma once
// The OpenGL 2D driver as the rest of the system sees it: the shared driver, its start-up and its
// image frame class.
#include "platform/gl/gl_frame.h"
#include "platform/graphics/graphics.h"

namespace plat {

Ref<TDriver2D> GetGLDriver2D();
// Makes the OpenGL driver the current one, with a back buffer for every later opening.
int InitGL2DDriverModule();

// The frame itself when the OpenGL driver made it (or it derives from its class), else null.
inline TGLImageFrame* AsGLImageFrame(TImageFrame* frame) {
  return frame && frame->frameClass == &TGLImageFrame::kClass ? static_cast<TGLImageFrame*>(frame) : nullptr;
}

}  // namespace plat

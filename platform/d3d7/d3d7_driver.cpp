#include "platform/d3d7/d3d7_driver.h"

#include <SDL.h>

#include <algorithm>

#include "platform/runtime/clock.h"
#include "platform/runtime/core.h"
#include "platform/d3d7/d3d7_frame.h"
#include "platform/runtime/intmath.h"
#include "platform/system/sdl_window.h"

namespace plat {

namespace {

// Texture surfaces larger than this on a side are refused, as by the hardware this stands in for.
constexpr int kMaxSurfaceSide = 4096;

uint32_t OpaqueColor(int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(ClampByte(v)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// The SDL format the back buffer is described by. Its pixels are 0xAARRGGBB words; a window surface of
// 32-bit words with red, green and blue in those same bytes (X11 and SDL's offscreen windows: RGB888) takes
// them as its own format, alpha byte ignored, so the present copies rows; any other window gets them
// converted by SDL.
Uint32 BackBufferFormat(Uint32 window) {
  if (window == SDL_PIXELFORMAT_RGB888 || window == SDL_PIXELFORMAT_ARGB8888) return window;
  return SDL_PIXELFORMAT_ARGB8888;
}

}  // namespace

TD3D7Driver2D::~TD3D7Driver2D() { CloseDisplay(); }

bool TD3D7Driver2D::OpenDisplay(TGraphics& g) {
  CloseDisplay();
  // The window's own framebuffer, not one SDL would build on an OpenGL renderer: this driver
  // stands in for a device of its own and must not bring up OpenGL underneath.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* w = CreateDisplayWindow({g.width, g.height, g.depth, g.rate}, false);
  if (!w) return false;
  back_.width = g.width;
  back_.height = g.height;
  back_.pixels.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0xFF000000u);
  // The window surface is where the picture goes; without one this display cannot show anything.
  SDL_Surface* ws = SDL_GetWindowSurface(w);
  if (ws) {
    backSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(back_.pixels.data(), g.width, g.height, 32, g.width * 4,
                                                      BackBufferFormat(ws->format->format));
  }
  if (!backSurface_ || !ws) {
    if (backSurface_) SDL_FreeSurface(backSurface_);
    backSurface_ = nullptr;
    SDL_DestroyWindow(w);
    back_ = sw::Framebuffer{};
    return false;
  }
  // Copied as it is: the back buffer's alpha must not blend it into the window.
  SDL_SetSurfaceBlendMode(backSurface_, SDL_BLENDMODE_NONE);
  window_ = w;
  boundFrameId_ = 0;
  boundTexture_ = nullptr;
  schedule_.Start();
  return true;
}

void TD3D7Driver2D::CloseDisplay() {
  boundFrameId_ = 0;
  boundTexture_ = nullptr;
  if (backSurface_) SDL_FreeSurface(backSurface_);
  backSurface_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  back_ = sw::Framebuffer{};
}

void TD3D7Driver2D::Clear(const DrawState& s) {
  if (!window_) return;
  sw::Clear(back_, OpaqueColor(s.clsR, s.clsG, s.clsB));
  ++stats.clears;
}

void TD3D7Driver2D::Flip(int vwait) {
  if (!window_) return;
  // A window surface has no vertical blank to wait for: the platform clock's 60 Hz stands in.
  schedule_.Pace(vwait);
  Present();
  ++stats.flips;
}

void TD3D7Driver2D::Present() {
  SDL_Surface* ws = SDL_GetWindowSurface(window_);
  if (!ws) return;
  // The part of the surface the window really shows (see WindowPixelSize).
  int vw = 0, vh = 0;
  WindowPixelSize(window_, vw, vh);
  if (vw <= 0 || vw > ws->w) vw = ws->w;
  if (vh <= 0 || vh > ws->h) vh = ws->h;
  if (vw == back_.width && vh == back_.height) {
    SDL_BlitSurface(backSurface_, nullptr, ws, nullptr);
  } else {
    // A full-screen window at the desktop's size: the display scaled to fit, black borders.
    const FitRect r = FitDisplay(back_.width, back_.height, vw, vh);
    SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_BlitScaled(backSurface_, nullptr, ws, &dst);
  }
  SDL_UpdateWindowSurface(window_);
}

uint32_t TD3D7Driver2D::PresentFormat() const { return backSurface_ ? backSurface_->format->format : 0; }

Ref<TImageFrame> TD3D7Driver2D::MakeImageFrame(const Pixmap& pm, int flags) {
  // No display of its own: no frame, so the image asks again once there is one.
  if (!window_) return nullptr;
  const int64_t texW = Pow2AtLeast(pm.width);
  const int64_t texH = Pow2AtLeast(pm.height);
  if (pm.width <= 0 || pm.height <= 0 || texW > kMaxSurfaceSide || texH > kMaxSurfaceSide ||
      pm.rgba.size() != static_cast<size_t>(pm.width) * static_cast<size_t>(pm.height) * 4) {
    PlatformError("Create DX7 surface Failed");
  }
  Ref<TD3D7ImageFrame> f = MakeInstance<TD3D7ImageFrame>();
  f->generation = DisplayGeneration();
  f->driver = this;
  f->flags = flags;
  f->id = nextFrameId_++;
  sw::Texture& t = f->surface;
  t.width = static_cast<int>(texW);
  t.height = static_cast<int>(texH);
  // The picture alone at the top-left; the rest stays transparent black.
  t.texels.assign(static_cast<size_t>(texW) * static_cast<size_t>(texH), 0u);
  for (int y = 0; y < pm.height; ++y) {
    const uint8_t* src = pm.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(pm.width) * 4;
    uint32_t* dst = t.texels.data() + static_cast<size_t>(y) * static_cast<size_t>(texW);
    for (int x = 0; x < pm.width; ++x, src += 4) {
      dst[x] = static_cast<uint32_t>(src[3]) << 24 | static_cast<uint32_t>(src[0]) << 16 |
               static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]);
    }
  }
  f->SetTexCoords(0.0f, 0.0f, static_cast<float>(pm.width) / static_cast<float>(texW),
                  static_cast<float>(pm.height) / static_cast<float>(texH));
  return f;
}

bool TD3D7Driver2D::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!window_) return false;
  width = back_.width;
  height = back_.height;
  rgba.resize(back_.pixels.size() * 4);
  uint8_t* out = rgba.data();
  for (uint32_t p : back_.pixels) {
    *out++ = static_cast<uint8_t>(p >> 16);
    *out++ = static_cast<uint8_t>(p >> 8);
    *out++ = static_cast<uint8_t>(p);
    *out++ = static_cast<uint8_t>(p >> 24);
  }
  return true;
}

void TD3D7Driver2D::DrawFrameQuad(TD3D7ImageFrame& frame, const DrawState& s) {
  // Texture changes only when the frame differs from the one drawn last.
  if (frame.id != boundFrameId_) {
    boundFrameId_ = frame.id;
    boundTexture_ = &frame.surface;
    ++stats.textureBinds;
  }
  sw::RasterState rs;
  rs.blend = s.blend;
  rs.filtered = (frame.flags & kImageFiltered) != 0;
  // The viewport, cut to the framebuffer.
  const int64_t x0 = std::max<int64_t>(s.viewX, 0);
  const int64_t y0 = std::max<int64_t>(s.viewY, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(s.viewX) + s.viewW, back_.width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(s.viewY) + s.viewH, back_.height);
  rs.clipX = static_cast<int>(x0);
  rs.clipY = static_cast<int>(y0);
  rs.clipW = static_cast<int>(std::max<int64_t>(x1 - x0, 0));
  rs.clipH = static_cast<int>(std::max<int64_t>(y1 - y0, 0));
  sw::DrawTriangleFan(back_, boundTexture_, frame.quad, 4, rs);
  ++stats.quads;
}

void TD3D7Driver2D::ForgetFrame(uint64_t frameId) {
  if (frameId == boundFrameId_) {
    boundFrameId_ = 0;
    boundTexture_ = nullptr;
  }
}

}  // namespace plat

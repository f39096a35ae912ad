#pragma once
// The software stand-in for the Direct3D 7 2D driver: an SDL window whose back buffer is an ARGB
// framebuffer in memory, drawn by the CPU rasterizer and presented through the window's surface.
#include <cstdint>
#include <vector>

#include "platform/d3d7/raster.h"
#include "platform/graphics/graphics.h"
#include "platform/system/refresh.h"

struct SDL_Window;
struct SDL_Surface;

namespace plat {

class TD3D7ImageFrame;

class TD3D7Driver2D : public TDriver2D {
 public:
  TD3D7Driver2D() = default;
  ~TD3D7Driver2D() override;

  const char* Name() const override { return "Direct3D 7 (software)"; }
  bool OpenDisplay(TGraphics& g) override;
  void CloseDisplay() override;
  void Clear(const DrawState& s) override;
  void Flip(int vwait) override;
  Ref<TImageFrame> MakeImageFrame(const Pixmap& pm, int flags) override;
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;

  // Whether this driver's own display is the open one.
  bool HasDisplay() const { return window_ != nullptr; }
  // The back buffer; empty while no display is open.
  const sw::Framebuffer& BackBuffer() const { return back_; }

  // Draws the frame's quad as it stands (positions and colour already written) under the state.
  void DrawFrameQuad(TD3D7ImageFrame& frame, const DrawState& s);
  // A dying frame stops being the current texture.
  void ForgetFrame(uint64_t frameId);

  // The 60 Hz tick of the last present (ticks counted from the display's opening); a present with
  // vwait 1 lands on a tick after the previous present's.
  int64_t LastPresentTick() const { return schedule_.LastTick(); }
  // The clock reading (TimeMilliseconds) at which tick 0 began.
  int32_t ScheduleEpoch() const { return schedule_.Epoch(); }
  // The display's window, where Flip presents; null while no display is open.
  SDL_Window* Window() const { return window_; }
  // The SDL pixel format the back buffer is presented as: the window surface's own wherever that has the
  // back buffer's layout, so that presenting copies rows; else ARGB8888, which SDL converts. 0 while no
  // display is open.
  uint32_t PresentFormat() const;

 private:
  void Present();

  SDL_Window* window_ = nullptr;
  SDL_Surface* backSurface_ = nullptr;  // wraps back_.pixels, no copy
  sw::Framebuffer back_;
  uint64_t nextFrameId_ = 1;
  uint64_t boundFrameId_ = 0;  // 0: no texture current
  const sw::Texture* boundTexture_ = nullptr;
  RefreshSchedule schedule_;  // tick 0 at the display's opening
};

}  // namespace plat

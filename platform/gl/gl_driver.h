#pragma once
// The OpenGL 2D driver: OpenGL 1.1 immediate mode in an SDL OpenGL context.
#include <SDL.h>

#include <vector>

#include "platform/gl/gl_frame.h"
#include "platform/graphics/graphics.h"
#include "platform/system/refresh.h"
#include "platform/system/sdl_window.h"

namespace plat {

class TGLDriver2D : public TDriver2D {
 public:
  const char* Name() const override { return "OpenGL"; }
  bool OpenDisplay(TGraphics& g) override;
  void CloseDisplay() override;
  void Clear(const DrawState& s) override;
  void Flip(int vwait) override;
  Ref<TImageFrame> MakeImageFrame(const Pixmap& pm, int flags) override;
  // The whole drawable: the display itself, or the desktop around a display scaled to fit.
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;

  bool IsOpen() const { return context_ != nullptr; }
  // Sets blending, colour and clipping for s and binds the texture, each only when it differs from
  // what the context already has.
  void PrepareDraw(const DrawState& s, unsigned texture);
  // Deletes a texture made for the open display; the frame's own generation check has already
  // made sure the context is the one that made it.
  void DeleteTexture(unsigned texture);

 private:
  void ResetCache();
  void UpdateFit();
  void ApplyScissor(const DrawState& s);
  void BindTexture(unsigned texture);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  int width_ = 0, height_ = 0;  // the display
  int drawW_ = 0, drawH_ = 0;   // the window's drawable
  FitRect fit_{0, 0, 0, 0};     // where the display lands in the drawable
  std::vector<unsigned> liveTextures_;

  // What the context holds now; -1 (or NaN alpha) for unknown.
  unsigned boundTexture_ = 0;
  // How the context combines a texel with the surface: a blend mode maps to one of these.
  enum BlendKind : int { kUnknownBlend = -1, kNoBlend = 0, kAlphaTestBlend = 1, kAlphaBlend = 3 };
  BlendKind blendKind_ = kUnknownBlend;
  int colR_ = -1, colG_ = -1, colB_ = -1;
  float colA_ = -1.0f;
  int scissorOn_ = -1;
  int scX_ = 0, scY_ = 0, scW_ = -1, scH_ = -1;
  int inX_ = 0, inY_ = 0, inW_ = 0, inH_ = 0;  // the viewport that gave the scissor above
  int swapInterval_ = -1;
  bool swapIntervalSet_ = false;  // the context took swapInterval_
  RefreshSchedule schedule_;  // paces vwait where the context refuses a swap interval
};

// The shared driver without a counted handle, for the frame's hot path.
TGLDriver2D* GLDriver2D();

// Tests: the proxy texture refuses any side above n; 0 lifts the limit, a negative n refuses every size.
void SetGLMaxTextureSizeForTest(int n);

}  // namespace plat

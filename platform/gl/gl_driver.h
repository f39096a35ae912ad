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
  // Sets blending and clipping for s and binds the texture, each only when it differs from what the
  // context already has. The colour is no part of it: every quad sets its own (TGLImageFrame::Draw).
  // Inline with only the comparisons: a frame's quads mostly change nothing.
  void PrepareDraw(const DrawState& s, unsigned texture) {
    const BlendKind kind = s.blend == kBlendMask ? kAlphaTestBlend : s.blend == kBlendAlpha ? kAlphaBlend : kNoBlend;
    if (kind != blendKind_) SetBlend(kind);
    ApplyScissor(s);
    BindTexture(texture);
  }
  // The colour of s as glColor4f takes it, converted again only when s's colour has changed.
  const float* QuadColor(const DrawState& s) {
    if (s.red != quadR_ || s.green != quadG_ || s.blue != quadB_ || !(s.alpha == quadA_)) {
      quadR_ = s.red;
      quadG_ = s.green;
      quadB_ = s.blue;
      quadA_ = s.alpha;
      quadColor_[0] = s.red / 255.0f;
      quadColor_[1] = s.green / 255.0f;
      quadColor_[2] = s.blue / 255.0f;
      quadColor_[3] = s.alpha;
    }
    return quadColor_;
  }
  // Deletes a texture made for the open display; the frame's own generation check has already
  // made sure the context is the one that made it.
  void DeleteTexture(unsigned texture);

 private:
  void ResetCache();
  void UpdateFit();
  // The same viewport as last time maps to the same scissor: nothing to do, checked inline.
  void ApplyScissor(const DrawState& s) {
    if (scissorOn_ == 1 && scW_ >= 0 && s.viewX == inX_ && s.viewY == inY_ && s.viewW == inW_ && s.viewH == inH_)
      return;
    SetScissor(s);
  }
  void SetScissor(const DrawState& s);
  // How the context combines a texel with the surface: a blend mode maps to one of these.
  enum BlendKind : int { kUnknownBlend = -1, kNoBlend = 0, kAlphaTestBlend = 1, kAlphaBlend = 3 };
  void SetBlend(BlendKind kind);
  void BindTexture(unsigned texture) {
    if (texture != boundTexture_) BindNewTexture(texture);
  }
  void BindNewTexture(unsigned texture);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  int width_ = 0, height_ = 0;  // the display
  int drawW_ = 0, drawH_ = 0;   // the window's drawable
  FitRect fit_{0, 0, 0, 0};     // where the display lands in the drawable
  std::vector<unsigned> liveTextures_;

  // What the context holds now; -1 for unknown. No colour: every quad sets its own.
  unsigned boundTexture_ = 0;
  BlendKind blendKind_ = kUnknownBlend;
  int scissorOn_ = -1;
  int scX_ = 0, scY_ = 0, scW_ = -1, scH_ = -1;
  int inX_ = 0, inY_ = 0, inW_ = 0, inH_ = 0;  // the viewport that gave the scissor above
  int swapInterval_ = -1;
  bool swapIntervalSet_ = false;  // the context took swapInterval_
  RefreshSchedule schedule_;  // paces vwait where the context refuses a swap interval

  // The last colour QuadColor converted: arithmetic only, nothing the context holds.
  int quadR_ = -1, quadG_ = -1, quadB_ = -1;
  float quadA_ = -1.0f;
  float quadColor_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The shared driver without a counted handle, for the frame's hot path: made at the first call and
// never freed.
TGLDriver2D* MakeGLDriver2D();
extern TGLDriver2D* gGLDriver2D;
inline TGLDriver2D* GLDriver2D() { return gGLDriver2D ? gGLDriver2D : MakeGLDriver2D(); }

// Tests: the proxy texture refuses any side above n; 0 lifts the limit, a negative n refuses every size.
void SetGLMaxTextureSizeForTest(int n);

}  // namespace plat

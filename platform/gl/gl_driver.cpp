#include "platform/gl/gl_driver.h"

#include "platform/gl/gl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/runtime/core.h"
#include "platform/runtime/intmath.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace plat {

namespace {

int gTestMaxTextureSize = 0;

// The texture side for a picture side, at most 2^30 so it stays an int.
int TextureSide(int n) { return static_cast<int>(Pow2AtLeast(n < (1 << 30) ? n : (1 << 30))); }

// Asks the proxy texture whether the context takes an RGBA texture of w x h.
bool ProxyAccepts(int w, int h) {
  if (gTestMaxTextureSize < 0) return false;
  if (gTestMaxTextureSize > 0 && (w > gTestMaxTextureSize || h > gTestMaxTextureSize)) return false;
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLint got = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &got);
  return got != 0;
}

// The picture at the top-left of a tw x th texture, its last column, last row and corner pixel
// repeated once beyond it, so that linear filtering at the picture's edge sees no foreign texels.
void PadPicture(const Pixmap& pm, int tw, int th, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(tw) * th * 4, 0);
  const int w = pm.width, h = pm.height;
  auto src = [&](int x, int y) { return &pm.rgba[(static_cast<size_t>(y) * w + x) * 4]; };
  auto dst = [&](int x, int y) { return &out[(static_cast<size_t>(y) * tw + x) * 4]; };
  for (int y = 0; y < h; ++y) {
    std::memcpy(dst(0, y), src(0, y), static_cast<size_t>(w) * 4);
    if (tw > w) std::memcpy(dst(w, y), src(w - 1, y), 4);
  }
  if (th > h) {
    std::memcpy(dst(0, h), src(0, h - 1), static_cast<size_t>(w) * 4);
    if (tw > w) std::memcpy(dst(w, h), src(w - 1, h - 1), 4);
  }
}

// The picture shrunk to fill a tw x th texture: every texel the mean of the pixels it covers.
void ShrinkPicture(const Pixmap& pm, int tw, int th, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(tw) * th * 4, 0);
  const int w = pm.width, h = pm.height;
  for (int ty = 0; ty < th; ++ty) {
    const int y0 = static_cast<int>(static_cast<int64_t>(ty) * h / th);
    const int y1 = std::max(y0 + 1, static_cast<int>((static_cast<int64_t>(ty + 1) * h + th - 1) / th));
    for (int tx = 0; tx < tw; ++tx) {
      const int x0 = static_cast<int>(static_cast<int64_t>(tx) * w / tw);
      const int x1 = std::max(x0 + 1, static_cast<int>((static_cast<int64_t>(tx + 1) * w + tw - 1) / tw));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += pm.rgba[(static_cast<size_t>(y) * w + x) * 4 + c];
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 4; ++c)
        out[(static_cast<size_t>(ty) * tw + tx) * 4 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
}

// The next mipmap level: each texel the mean of the (up to) 2 x 2 texels above it.
void HalveLevel(const std::vector<uint8_t>& in, int w, int h, std::vector<uint8_t>& out, int& ow, int& oh) {
  ow = std::max(1, w / 2);
  oh = std::max(1, h / 2);
  out.assign(static_cast<size_t>(ow) * oh * 4, 0);
  for (int y = 0; y < oh; ++y) {
    const int ya = std::min(2 * y, h - 1), yb = std::min(2 * y + 1, h - 1);
    for (int x = 0; x < ow; ++x) {
      const int xa = std::min(2 * x, w - 1), xb = std::min(2 * x + 1, w - 1);
      const uint8_t* a = &in[(static_cast<size_t>(ya) * w + xa) * 4];
      const uint8_t* b = &in[(static_cast<size_t>(ya) * w + xb) * 4];
      const uint8_t* c = &in[(static_cast<size_t>(yb) * w + xa) * 4];
      const uint8_t* d = &in[(static_cast<size_t>(yb) * w + xb) * 4];
      uint8_t* o = &out[(static_cast<size_t>(y) * ow + x) * 4];
      for (int i = 0; i < 4; ++i) o[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i] + 2) / 4);
    }
  }
}

}  // namespace

void SetGLMaxTextureSizeForTest(int n) { gTestMaxTextureSize = n; }

TGLDriver2D* gGLDriver2D = nullptr;

TGLDriver2D* MakeGLDriver2D() {
  // Pinned and never freed: frames and the exit-time close may still reach it during shutdown.
  if (!gGLDriver2D) {
    gGLDriver2D = new TGLDriver2D();
    gGLDriver2D->Pin();
  }
  return gGLDriver2D;
}

Ref<TDriver2D> GetGLDriver2D() { return Ref<TDriver2D>(GLDriver2D()); }

void TGLDriver2D::ResetCache() {
  boundTexture_ = 0;  // a fresh context has texture 0 bound
  blendKind_ = kUnknownBlend;
  scissorOn_ = -1;
  scW_ = scH_ = -1;
  swapInterval_ = -1;
  swapIntervalSet_ = false;
}

bool TGLDriver2D::OpenDisplay(TGraphics& g) {
  if (window_ || context_) CloseDisplay();
  EnsureSdlVideo();
  // Loaded once and kept: unloading with the last window would unload the system's GL driver at
  // every closing, and load it again at every opening.
  static const bool glLibrary = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)glLibrary;
  // The opening's flags ask for a back buffer (every opening of the program's does).
  const int backBuffer = (g.flags & kGraphicsBackBuffer) ? 1 : 0;
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, backBuffer);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  window_ = CreateDisplayWindow({g.width, g.height, g.depth, g.rate}, true);
  if (!window_) return false;
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    // Some stacks refuse an explicit version; their default context is OpenGL 1.1 compatible too.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, backBuffer);
    context_ = SDL_GL_CreateContext(window_);
  }
  if (!context_ || SDL_GL_MakeCurrent(window_, context_) != 0) {
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  width_ = g.width;
  height_ = g.height;
  ResetCache();

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glAlphaFunc(GL_GEQUAL, 0.5f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // (0, 0) the top-left pixel's corner, y down: pixel (px, py) is [px, px+1) x [py, py+1).
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  drawW_ = drawH_ = -1;
  UpdateFit();
  schedule_.Start();
  // A display opened in the middle of a frame is drawn on before its first clear: start it black.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

void TGLDriver2D::CloseDisplay() {
  if (context_) {
    // Textures die with their context, but deleting them while it is current keeps drivers honest.
    SDL_GL_MakeCurrent(window_, context_);
    if (!liveTextures_.empty()) glDeleteTextures(static_cast<GLsizei>(liveTextures_.size()), liveTextures_.data());
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }
  liveTextures_.clear();
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

// Follows the drawable, which a window manager may resize after a desktop full-screen window opens.
void TGLDriver2D::UpdateFit() {
  int dw = 0, dh = 0;
  WindowPixelSize(window_, dw, dh);
  if (dw <= 0 || dh <= 0) {
    dw = width_;
    dh = height_;
  }
  if (dw == drawW_ && dh == drawH_) return;
  drawW_ = dw;
  drawH_ = dh;
  fit_ = FitDisplay(width_, height_, dw, dh);
  glViewport(fit_.x, drawH_ - fit_.y - fit_.h, fit_.w, fit_.h);
  scW_ = scH_ = -1;  // the scissor rectangle is in drawable pixels
}

void TGLDriver2D::Clear(const DrawState& s) {
  if (!context_) return;
  UpdateFit();
  const bool scaled = fit_.x != 0 || fit_.y != 0 || fit_.w != drawW_ || fit_.h != drawH_;
  if (scaled) {
    // Black borders around the display, the clear colour on the display itself.
    if (scissorOn_ != 0) glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(fit_.x, drawH_ - fit_.y - fit_.h, fit_.w, fit_.h);
    scissorOn_ = 1;
    scW_ = scH_ = -1;
  } else if (scissorOn_ != 0) {
    glDisable(GL_SCISSOR_TEST);
    scissorOn_ = 0;
  }
  glClearColor(s.clsR / 255.0f, s.clsG / 255.0f, s.clsB / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ++stats.clears;
}

void TGLDriver2D::Flip(int vwait) {
  if (!context_) return;
  const int interval = vwait ? 1 : 0;
  if (interval != swapInterval_) {
    swapIntervalSet_ = SDL_GL_SetSwapInterval(interval) == 0;
    swapInterval_ = interval;
  }
  // Some stacks (GLX on Xvfb among them) refuse a swap interval: the platform clock's 60 Hz stands
  // in for the vertical blank they would not wait for.
  if (vwait && !swapIntervalSet_) schedule_.Pace(1);
  SDL_GL_SwapWindow(window_);
  ++stats.flips;
}

bool TGLDriver2D::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!context_) return false;
  UpdateFit();
  glFinish();
  width = drawW_;
  height = drawH_;
  const size_t row = static_cast<size_t>(width) * 4;
  rgba.resize(row * height);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // OpenGL gives the bottom row first.
  std::vector<uint8_t> tmp(row);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = &rgba[static_cast<size_t>(y) * row];
    uint8_t* b = &rgba[static_cast<size_t>(height - 1 - y) * row];
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  return true;
}

void TGLDriver2D::BindNewTexture(unsigned texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  boundTexture_ = texture;
  ++stats.textureBinds;
}

void TGLDriver2D::SetScissor(const DrawState& s) {
  inX_ = s.viewX;
  inY_ = s.viewY;
  inW_ = s.viewW;
  inH_ = s.viewH;
  // The viewport in display pixels, clamped to the display, then mapped into the drawable.
  const int vx0 = std::clamp(s.viewX, 0, width_);
  const int vy0 = std::clamp(s.viewY, 0, height_);
  const int vx1 = static_cast<int>(std::clamp<int64_t>(int64_t{s.viewX} + std::max(s.viewW, 0), vx0, width_));
  const int vy1 = static_cast<int>(std::clamp<int64_t>(int64_t{s.viewY} + std::max(s.viewH, 0), vy0, height_));
  const int x0 = fit_.x + static_cast<int>(static_cast<int64_t>(vx0) * fit_.w / width_);
  const int x1 = fit_.x + static_cast<int>(static_cast<int64_t>(vx1) * fit_.w / width_);
  const int y0 = fit_.y + static_cast<int>(static_cast<int64_t>(vy0) * fit_.h / height_);
  const int y1 = fit_.y + static_cast<int>(static_cast<int64_t>(vy1) * fit_.h / height_);
  const int gx = x0, gy = drawH_ - y1, gw = x1 - x0, gh = y1 - y0;
  if (scissorOn_ != 1) {
    glEnable(GL_SCISSOR_TEST);
    scissorOn_ = 1;
  }
  if (gx != scX_ || gy != scY_ || gw != scW_ || gh != scH_) {
    glScissor(gx, gy, gw, gh);
    scX_ = gx;
    scY_ = gy;
    scW_ = gw;
    scH_ = gh;
  }
}

void TGLDriver2D::SetBlend(BlendKind kind) {
  if (kind == kAlphaTestBlend) glEnable(GL_ALPHA_TEST); else glDisable(GL_ALPHA_TEST);
  if (kind == kAlphaBlend) glEnable(GL_BLEND); else glDisable(GL_BLEND);
  blendKind_ = kind;
}

void TGLDriver2D::DeleteTexture(unsigned texture) {
  if (!context_) return;
  auto it = std::find(liveTextures_.begin(), liveTextures_.end(), texture);
  if (it == liveTextures_.end()) return;
  *it = liveTextures_.back();
  liveTextures_.pop_back();
  GLuint name = texture;
  glDeleteTextures(1, &name);
  if (boundTexture_ == texture) boundTexture_ = 0;  // deleting a bound texture binds 0
}

Ref<TImageFrame> TGLDriver2D::MakeImageFrame(const Pixmap& pm, int flags) {
  if (!context_ || pm.width <= 0 || pm.height <= 0 ||
      pm.rgba.size() != static_cast<size_t>(pm.width) * pm.height * 4)
    return nullptr;
  const int fullW = TextureSide(pm.width), fullH = TextureSide(pm.height);
  int tw = fullW, th = fullH;
  while (!ProxyAccepts(tw, th)) {
    if (tw == 1 && th == 1) PlatformError("Unable to calculate tex size");
    if (tw > 1) tw /= 2;
    if (th > 1) th /= 2;
  }
  const bool shrunk = tw != fullW || th != fullH;
  std::vector<uint8_t> level;
  if (shrunk) ShrinkPicture(pm, tw, th, level);
  else PadPicture(pm, tw, th, level);

  GLuint name = 0;
  glGenTextures(1, &name);
  liveTextures_.push_back(name);
  BindTexture(name);
  const bool filtered = (flags & kImageFiltered) != 0;
  const bool mipmapped = (flags & kImageMipmapped) != 0;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
  GLint minFilter = filtered ? GL_LINEAR : GL_NEAREST;
  if (mipmapped) minFilter = filtered ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
  if (mipmapped) {
    std::vector<uint8_t> next;
    int w = tw, h = th, lv = 0;
    while (w > 1 || h > 1) {
      int nw = 0, nh = 0;
      HalveLevel(level, w, h, next, nw, nh);
      level.swap(next);
      w = nw;
      h = nh;
      glTexImage2D(GL_TEXTURE_2D, ++lv, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    }
  }

  Ref<TGLImageFrame> f = MakeInstance<TGLImageFrame>();
  f->texture = static_cast<int>(name);
  f->generation = DisplayGeneration();
  f->uMin = 0.0f;
  f->vMin = 0.0f;
  // A shrunk picture fills its texture; an unscaled one sits at its top-left.
  f->uMax = shrunk ? 1.0f : static_cast<float>(pm.width) / tw;
  f->vMax = shrunk ? 1.0f : static_cast<float>(pm.height) / th;
  return f;
}

const FrameClass TGLImageFrame::kClass{"OpenGL"};

void TGLImageFrame::Draw(float x0, float y0, float x1, float y1, float tx, float ty) {
  const DrawState* s = CurrentDrawState();
  if (!s) return;
  DrawInRun(BeginRun(*s), x0, y0, x1, y1, tx, ty);
}

TGLImageFrame::Run TGLImageFrame::BeginRun(const DrawState& s) {
  // A frame of an earlier display has no texture in this context.
  if (generation != DisplayGeneration()) return Run{};
  TGLDriver2D* d = GLDriver2D();
  if (!d->IsOpen()) return Run{};
  d->PrepareDraw(s, static_cast<unsigned>(texture));
  return Run{d, &s, d->QuadColor(s)};
}

void TGLImageFrame::DrawInRun(const Run& r, float x0, float y0, float x1, float y1, float tx, float ty) {
  if (!r.driver) return;
  float c[8];
  TransformQuad(*r.state, x0, y0, x1, y1, tx, ty, c);
  const float* rgba = r.rgba;
  glBegin(GL_QUADS);
  // Inside glBegin/glEnd, every quad: a colour set between quads makes Mesa flush the vertices it
  // has gathered, and one left out changes the vertex layout at the next bind.
  glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  glTexCoord2f(uMin, vMin);
  glVertex2f(c[0], c[1]);
  glTexCoord2f(uMax, vMin);
  glVertex2f(c[2], c[3]);
  glTexCoord2f(uMax, vMax);
  glVertex2f(c[4], c[5]);
  glTexCoord2f(uMin, vMax);
  glVertex2f(c[6], c[7]);
  glEnd();
  ++r.driver->stats.quads;
}

TGLImageFrame::~TGLImageFrame() {
  // Only the open display's context still knows the texture; an older one is gone with its context.
  if (texture != 0 && generation == DisplayGeneration())
    GLDriver2D()->DeleteTexture(static_cast<unsigned>(texture));
}

}  // namespace plat

#include "perf/frame_cases.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "bench/benchmark.h"
#include "bench/frr.h"
#include "bench/overlay.h"
#include "bench/particles.h"
#include "platform/d3d7/d3d7.h"
#include "platform/d3d7/d3d7_driver.h"
#include "platform/d3d7/d3d7_frame.h"
#include "platform/gl/gl.h"
#include "platform/gl/gl_frame.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/core.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/random.h"
#include "platform/runtime/text.h"
#include "perf/gl_quad.h"
#include "perf/sw_floor.h"

namespace perf {

namespace {

using plat::Ref;
using plat::Text;

// The program's own: one particle a frame, each living 500 updates.
constexpr int kProgramParticles = 500;
constexpr int kLife = 500;
// Frames that renew every particle once the held number changes, with a margin.
constexpr int kSteadyFrames = kLife + 20;

bool gStarted = false;
int gDriver = -1;
Ref<plat::TImageFont> gFont;  // the TrueType font that start-up selects
std::vector<Quad> gQuads;
int gSnapshotParticles = 0;
size_t gMemoryLineBegin = 0, gMemoryLineEnd = 0;  // the memory line's quads in gQuads
int gHeld = kProgramParticles;
double gSpawnCredit = 0.0;  // particles owed (positive) or to take back (negative) so far

// The floor's own back buffer, the size of the display, presented through the driver's window.
std::vector<uint32_t> gFloorPixels;
SDL_Surface* gFloorSurface = nullptr;
int gFloorW = 0, gFloorH = 0;

const Text kTest = u"test";

void AddQuad(float x0, float y0, float x1, float y1, plat::TImageFrame* frame, int r, int g, int b, float a,
             float u0, float v0, float u1, float v1) {
  unsigned tex = 0;
  if (plat::TGLImageFrame* gl = plat::AsGLImageFrame(frame)) tex = static_cast<unsigned>(gl->texture);
  gQuads.push_back(Quad{x0, y0, x1, y1, u0, v0, u1, v1, frame, tex, r, g, b, a});
}

// The quads of DrawTextAt with the current font at the default transform, each with the texture
// coordinates its frame holds.
void SnapshotFontText(const Text& text, float x, float y, int r, int g, int b, float a) {
  const plat::TImageFont* f = gFont ? gFont.get() : plat::BuiltinImageFont().get();
  float pen = 0.0f;
  for (char16_t unit : text) {
    const plat::TImageFont::Glyph* found = f->Find(unit);
    if (!found) {
      pen += f->missingAdvance;
      continue;
    }
    const plat::TImageFont::Glyph& gl = *found;
    if (gl.image) {
      plat::TImageFrame* frame = gl.image->DriverFrame(0);
      const float x0 = x + (pen + gl.left), y0 = y + gl.top;
      float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
      if (plat::TGLImageFrame* glf = plat::AsGLImageFrame(frame)) {
        u1 = glf->uMax;
        v1 = glf->vMax;
      } else if (plat::TD3D7ImageFrame* swf = plat::AsD3D7ImageFrame(frame)) {
        u0 = swf->quad[0].u;
        v0 = swf->quad[0].v;
        u1 = swf->quad[2].u;
        v1 = swf->quad[2].v;
      }
      AddQuad(x0, y0, x0 + static_cast<float>(gl.image->width), y0 + static_cast<float>(gl.image->height), frame, r,
              g, b, a, u0, v0, u1, v1);
    }
    pen += gl.advance;
  }
}

// The quads of TZelImage::DrawText("test", x, y, 0, 1) with centring off, the pen advanced as it does.
void SnapshotAtlasText(float x, float y, int r, int g, int b, float a) {
  const TZelImage& v = *fontView;
  const TZel& z = *v.atlas;
  plat::TImageFrame* frame = z.image->DriverFrame(0);
  float pen = x;
  for (char16_t c : kTest) {
    const int k = (*v.frames)[c - 32];
    const float w = static_cast<float>((*z.widths)[k]), h = static_cast<float>((*z.heights)[k]);
    AddQuad(pen, y, pen + w, y + h, frame, r, g, b, a, (*z.uMin)[k], (*z.vMin)[k], (*z.uMax)[k], (*z.vMax)[k]);
    pen = static_cast<float>(static_cast<double>(pen) + static_cast<double>(w));
  }
}

// The overlay as dinfo::DrawLines draws it now: the memory line, then the six lines, in white.
void SnapshotOverlay(int path) {
  using plat::IntToText;
  using plat::JoinText;
  const int count = plat::AllocatorBytesInUse();
  const int peak = std::max(peakMemory, count);
  const Text lines[7] = {
      JoinText(JoinText(IntToText(count), u" -> "), IntToText(peak)),
      JoinText(u"FPS:  ", IntToText(frr::fps)),
      JoinText(u"PART: ", IntToText(particleCount)),
      JoinText(u"[S]ingle Surface: ", IntToText(path)),
      JoinText(u"[F]ullscreen: ", IntToText(FullscreenSwitch())),
      JoinText(u"[D]irectX: ", IntToText(DriverSwitch())),
      JoinText(u"[V]wait: ", IntToText(VwaitSwitch())),
  };
  const plat::TImageFont* f = gFont ? gFont.get() : plat::BuiltinImageFont().get();
  const int lineHeight = plat::TruncateToInt(static_cast<double>(f->lineHeight) * static_cast<double>(overlayScale));
  int y = overlayY;
  for (int i = 0; i < 7; ++i) {
    if (i == 0) gMemoryLineBegin = gQuads.size();
    SnapshotFontText(lines[i], static_cast<float>(overlayX), static_cast<float>(y), 255, 255, 255, 1.0f);
    if (i == 0) gMemoryLineEnd = gQuads.size();
    y = plat::WrapAdd(y, lineHeight);
  }
}

// ---- the number of particles -----------------------------------------------------------------------------

// Before each of the benchmark's frames (untimed). The frame spawns one particle; to hold n the
// harness owes n / 500 - 1 more per frame: it spawns them as the frame does (at the centre, a random
// direction, the same life and speed) or, below 500, takes back the particle the last frame spawned.
// Either way every age from 0 to the life stays equally common, so n particles spread over the
// screen as the program's 500 do, only denser or sparser.
void SteerParticles() {
  if (gHeld == kProgramParticles) return;
  gSpawnCredit += static_cast<double>(gHeld) / kProgramParticles - 1.0;
  const float x = static_cast<float>(plat::CurrentGraphicsWidth() / 2);
  const float y = static_cast<float>(plat::CurrentGraphicsHeight() / 2);
  while (gSpawnCredit >= 1.0) {
    TPart::Create(kLife, x, y, static_cast<float>(plat::RandomReal(0.0, 360.0)), 1.0f, 0.0f);
    gSpawnCredit -= 1.0;
  }
  if (gSpawnCredit <= -1.0 && !particles->IsEmpty()) {
    // The newest is the list's last; taking it out of the list is what TPart::Remove does.
    particles->TakeLast();
    particleCount = plat::WrapAdd(particleCount, -1);
    gSpawnCredit += 1.0;
  }
}

// ---- the cases -------------------------------------------------------------------------------------------

void PrepareBench() { SteerParticles(); }
FrameCounts BenchAtlas() { return BenchFrame(kPathAtlas); }
FrameCounts BenchFont() { return BenchFrame(kPathFont); }

void PrepareRawAtlas() {
  SnapshotFrame(kPathAtlas);
  ReadGLStateBefore();
}
void PrepareRawFont() {
  SnapshotFrame(kPathFont);
  ReadGLStateBefore();
}

void EnsureFloorBuffer() {
  const int w = plat::CurrentGraphicsWidth(), h = plat::CurrentGraphicsHeight();
  if (gFloorSurface && w == gFloorW && h == gFloorH) return;
  if (gFloorSurface) SDL_FreeSurface(gFloorSurface);
  gFloorW = w;
  gFloorH = h;
  gFloorPixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
  gFloorSurface =
      SDL_CreateRGBSurfaceWithFormatFrom(gFloorPixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  if (gFloorSurface) SDL_SetSurfaceBlendMode(gFloorSurface, SDL_BLENDMODE_NONE);
}

void PrepareFloorAtlas() {
  SnapshotFrame(kPathAtlas);
  EnsureFloorBuffer();
}
void PrepareFloorFont() {
  SnapshotFrame(kPathFont);
  EnsureFloorBuffer();
}

// The least the software driver can do for the same picture: clear, every quad's pixels blended with
// its colour at a constant alpha by plain nested loops, and one copy to the window.
FrameCounts FloorFrame() {
  uint32_t* fb = gFloorPixels.data();
  const int w = gFloorW, h = gFloorH;
  std::fill(gFloorPixels.begin(), gFloorPixels.end(), 0xFF000000u);
  constexpr uint32_t kA = 160, kInv = 255 - kA;
  for (const Quad& q : gQuads) {
    // Pixel centres inside the quad, as the rasterizer's fill rule picks them.
    const int x0 = std::max(0, static_cast<int>(q.x0 + 0.5f)), x1 = std::min(w, static_cast<int>(q.x1 + 0.5f));
    const int y0 = std::max(0, static_cast<int>(q.y0 + 0.5f)), y1 = std::min(h, static_cast<int>(q.y1 + 0.5f));
    const uint32_t sr = static_cast<uint32_t>(q.r) * kA, sg = static_cast<uint32_t>(q.g) * kA,
                   sb = static_cast<uint32_t>(q.b) * kA;
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = fb + static_cast<size_t>(y) * w;
      for (int x = x0; x < x1; ++x) {
        const uint32_t d = row[x];
        const uint32_t r = (sr + ((d >> 16) & 255) * kInv) / 255;
        const uint32_t g = (sg + ((d >> 8) & 255) * kInv) / 255;
        const uint32_t b = (sb + (d & 255) * kInv) / 255;
        row[x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
  }
  auto* driver = static_cast<plat::TD3D7Driver2D*>(plat::GetD3D7Driver2D().get());
  if (SDL_Window* win = driver ? driver->Window() : nullptr) {
    if (SDL_Surface* ws = SDL_GetWindowSurface(win)) {
      SDL_BlitSurface(gFloorSurface, nullptr, ws, nullptr);
      SDL_UpdateWindowSurface(win);
    }
  }
  return FrameCounts{static_cast<int64_t>(gQuads.size()), 0, gSnapshotParticles};
}

// Every case, in the order of the tables. To add one: a row here, its functions beside it (or in a
// file of its own, declared in frame_cases.h); both modes and the tables pick it up. Cases of one
// driver alternate frame by frame in the interleaved mode, in any number.
// The software driver's true floor (sw_floor.cpp).
void PrepareBestFloorAtlas() { PrepareBestFloor(kPathAtlas); }
void PrepareBestFloorFont() { PrepareBestFloor(kPathFont); }
FrameCounts BestFloor() {
  FrameCounts counts;
  BestFloorFrame(counts);
  return counts;
}

const CaseDef kCaseTable[] = {
    {"gl_atlas", "OpenGL, benchmark frame, atlas path", kDriverGL, PrepareBench, BenchAtlas, nullptr},
    {"gl_font", "OpenGL, benchmark frame, image-font path", kDriverGL, PrepareBench, BenchFont, nullptr},
    {"raw_atlas", "OpenGL 1.1 raw loop, the atlas frame's quads", kDriverGL, PrepareRawAtlas, RawGLFrame,
     PutGLStateBack},
    {"raw_font", "OpenGL 1.1 raw loop, the image-font frame's quads", kDriverGL, PrepareRawFont, RawGLFrame,
     PutGLStateBack},
    {"best_raw_atlas", "OpenGL 1.1 best raw loop (colour inside glBegin/glEnd), the atlas frame's quads",
     kDriverGL, PrepareRawAtlas, BestRawGLFrame, PutGLStateBack},
    {"best_raw_font", "OpenGL 1.1 best raw loop (colour inside glBegin/glEnd), the image-font frame's quads",
     kDriverGL, PrepareRawFont, BestRawGLFrame, PutGLStateBack},
    {"sw_atlas", "software, benchmark frame, atlas path", kDriverSoftware, PrepareBench, BenchAtlas, nullptr},
    {"sw_font", "software, benchmark frame, image-font path", kDriverSoftware, PrepareBench, BenchFont, nullptr},
    {"floor_atlas", "software floor, the atlas frame's rectangles", kDriverSoftware, PrepareFloorAtlas, FloorFrame,
     nullptr},
    {"floor_font", "software floor, the image-font frame's rectangles", kDriverSoftware, PrepareFloorFont,
     FloorFrame, nullptr},
    {"best_floor_atlas", "software true floor, the atlas frame's own pixels", kDriverSoftware, PrepareBestFloorAtlas,
     BestFloor, nullptr},
    {"best_floor_font", "software true floor, the image-font frame's own pixels", kDriverSoftware,
     PrepareBestFloorFont, BestFloor, nullptr},
};
constexpr int kCaseTableSize = static_cast<int>(sizeof(kCaseTable) / sizeof(kCaseTable[0]));

FrameCounts gCounts[kCaseTableSize];

GLuint gBoundBefore = 0;
GLfloat gColorBefore[4] = {1, 1, 1, 1};

// Down and up again: a key still down would count no further press.
void PressKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// An untimed frame of the benchmark, the particles steered as before every timed one.
void UntimedBenchFrame(int path) {
  SteerParticles();
  BenchFrame(path);
}

}  // namespace

int CaseCount() { return kCaseTableSize; }
const CaseDef& CaseAt(int i) { return kCaseTable[i]; }
int FindCase(const char* name) {
  for (int i = 0; i < kCaseTableSize; ++i)
    if (std::strcmp(kCaseTable[i].name, name) == 0) return i;
  return -1;
}

FrameCounts BenchFrame(int path) {
  singleSurface = path;
  plat::TDriver2D* d = plat::CurrentGraphicsDriver().get();
  const int64_t quads = d->stats.quads, binds = d->stats.textureBinds;
  BenchmarkFrame();
  if (gDriver == kDriverGL) GLFinishForPerf();
  return FrameCounts{d->stats.quads - quads, d->stats.textureBinds - binds, particleCount};
}

const std::vector<Quad>& SnapshotFrame(int path) {
  gQuads.clear();
  gSnapshotParticles = 0;
  Ref<plat::TListEnum> e = particles->Enumerate();
  while (e->HasMore()) {
    Ref<TPart> p = plat::CastToClass<TPart>(e->NextValue());
    if (path == kPathAtlas) {
      SnapshotAtlasText(p->x, p->y, p->red, p->green, p->blue, p->alpha);
    } else {
      SnapshotFontText(kTest, p->x, p->y, p->red, p->green, p->blue, p->alpha);
    }
    ++gSnapshotParticles;
  }
  SnapshotOverlay(path);
  return gQuads;
}

const std::vector<Quad>& LastSnapshot() { return gQuads; }
int LastSnapshotParticles() { return gSnapshotParticles; }
void LastSnapshotMemoryLine(size_t& begin, size_t& end) {
  begin = gMemoryLineBegin;
  end = gMemoryLineEnd;
}

void ReadGLStateBefore() {
  // The driver remembers what it left bound and current; the raw loop starts from there.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  gBoundBefore = static_cast<GLuint>(bound);
  glGetFloatv(GL_CURRENT_COLOR, gColorBefore);
}
unsigned GLTextureBefore() { return gBoundBefore; }
void PutGLStateBack() {
  glBindTexture(GL_TEXTURE_2D, gBoundBefore);
  glColor4fv(gColorBefore);
}

// The quads straight to OpenGL 1.1 as the driver issued them before it set the colour inside
// glBegin/glEnd: a glColor4f between quads where the colour changes (which makes Mesa flush the
// vertices it holds), a bind where the texture changes, glBegin/glEnd per quad.
FrameCounts RawGLFrame() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  GLuint bound = gBoundBefore;
  int lastR = -1, lastG = -1, lastB = -1;
  float lastA = -1.0f;
  int64_t binds = 0;
  for (const Quad& q : gQuads) {
    if (q.texture != bound) {
      glBindTexture(GL_TEXTURE_2D, q.texture);
      bound = q.texture;
      ++binds;
    }
    if (q.r != lastR || q.g != lastG || q.b != lastB || q.a != lastA) {
      glColor4f(q.r / 255.0f, q.g / 255.0f, q.b / 255.0f, q.a);
      lastR = q.r;
      lastG = q.g;
      lastB = q.b;
      lastA = q.a;
    }
    glBegin(GL_QUADS);
    IssueQuadCorners(q);
    glEnd();
  }
  SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
  glFinish();
  return FrameCounts{static_cast<int64_t>(gQuads.size()), binds, gSnapshotParticles};
}

void GLFinishForPerf() { glFinish(); }

void StartUpOnce() {
  if (gStarted) return;
  gStarted = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  plat::InitCoreModule();
  if (!BenchmarkStartUp()) plat::PlatformError("perf: the benchmark's start-up has already run");
  gFont = plat::GetDrawFont();
  gDriver = kDriverGL;
  gQuads.reserve(4 * static_cast<size_t>(gHeld) + 256);
  // The held particles from the 500th frame on; both paths drawn, so every texture and variant exists.
  for (int i = 0; i < kSteadyFrames; ++i) UntimedBenchFrame(i & 1);
}

void HoldParticles(int n) {
  if (n < 1) n = 1;
  const bool changed = n != gHeld;
  gHeld = n;
  gSpawnCredit = 0.0;
  gQuads.reserve(4 * static_cast<size_t>(n) + 256);
  // Before the start-up, which reaches the steady state itself.
  if (!gStarted) return;
  if (changed)
    for (int i = 0; i < kSteadyFrames; ++i) UntimedBenchFrame(i & 1);
}

int HeldParticles() { return gHeld; }

bool UseDriver(int driver) {
  StartUpOnce();
  if (driver == gDriver) return false;
  // The D key: the bench's frame switches the driver and re-opens the display itself.
  PressKey(SDLK_d);
  SteerParticles();
  BenchFrame(kPathAtlas);
  gDriver = driver;
  // A re-opened display starts with the built-in font; the measured image-font path is the TrueType one.
  plat::SetDrawFont(gFont);
  return true;
}

void WarmUp(int rounds) {
  StartUpOnce();
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < kCaseTableSize; ++i) {
      if (kCaseTable[i].driver != gDriver) continue;
      Prepare(i);
      RunFrame(i);
      After(i);
    }
}

void Prepare(int c) {
  if (kCaseTable[c].prepare) kCaseTable[c].prepare();
}

FrameCounts RunFrame(int c) {
  gCounts[c] = kCaseTable[c].run();
  return gCounts[c];
}

void After(int c) {
  if (kCaseTable[c].after) kCaseTable[c].after();
}

FrameCounts LastFrameCounts(int c) { return gCounts[c]; }

std::string MachineInfo() {
  std::string cpu = "unknown CPU";
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) cpu = line.substr(colon + 2);
      break;
    }
  }
  std::string renderer = "(no OpenGL context)";
  if (gDriver == kDriverGL) {
    const GLubyte* r = glGetString(GL_RENDERER);
    const GLubyte* v = glGetString(GL_VERSION);
    if (r) {
      renderer = reinterpret_cast<const char*>(r);
      renderer += ", OpenGL ";
      renderer += v ? reinterpret_cast<const char*>(v) : "?";
    }
  }
  const char* lp = std::getenv("LP_NUM_THREADS");
  const char* video = std::getenv("SDL_VIDEODRIVER");
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s, %u hardware threads; %s; LP_NUM_THREADS %s; SDL_VIDEODRIVER %s", cpu.c_str(),
                std::thread::hardware_concurrency(), renderer.c_str(), lp ? lp : "unset (llvmpipe default)",
                video ? video : "unset");
  return buf;
}

}  // namespace perf

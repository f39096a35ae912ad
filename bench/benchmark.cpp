#include "bench/benchmark.h"

#include "assets/assets.h"
#include "atlas/zel.h"
#include "bench/display.h"
#include "bench/frr.h"
#include "bench/overlay.h"
#include "bench/particles.h"
#include "platform/d3d7/d3d7.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/media/picture.h"
#include "platform/runtime/array.h"
#include "platform/runtime/containers.h"
#include "platform/runtime/core.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"
#include "platform/system/keyboard.h"

int32_t singleSurface = 0;
plat::Ref<TZelImage> fontView;

namespace {

int32_t driver = 0;
int32_t fullscreen = 0;
int32_t vwait = 0;
int32_t ran = 0;
BenchmarkHook presentHook = nullptr;

constexpr int kLife = 500;
constexpr float kSpeed = 1.0f, kSpin = 0.0f;

// Built once, so a frame makes no texts but its six numbers and six lines.
const plat::Text kFps = u"FPS:  ";
const plat::Text kPart = u"PART: ";
const plat::Text kSingle = u"[S]ingle Surface: ";
const plat::Text kFull = u"[F]ullscreen: ";
const plat::Text kDirectX = u"[D]irectX: ";
const plat::Text kVwait = u"[V]wait: ";

void AddValueLine(const plat::Text& label, int32_t value) { dinfo::AddLine(plat::JoinText(label, plat::IntToText(value))); }

}  // namespace

int DriverSwitch() { return driver; }
int FullscreenSwitch() { return fullscreen; }
int VwaitSwitch() { return vwait; }

void SetBenchmarkPresentHook(BenchmarkHook hook) { presentHook = hook; }

bool BenchmarkStartUp() {
  if (ran) return false;
  ran = 1;

  // The lengths come from the data itself; the bytes stay in the executable and are not copied.
  const assets::Blob png = assets::ZelonePng(), zel = assets::ZeloneZel(), ttf = assets::ConsolabTtf();
  plat::RegisterEmbeddedFile(u"zelone.png", png.data, png.size);
  plat::RegisterEmbeddedFile(u"zelone.zel", zel.data, zel.size);
  plat::RegisterEmbeddedFile(u"consolab.ttf", ttf.data, ttf.size);

  InitBenchmarkModules();

  overlayLines = plat::MakeInstance<plat::TList>();
  stateStack = plat::MakeInstance<plat::TList>();
  frr::msPerTick = frr::msPerSecond / frr::rate;
  frr::updateRing = plat::MakeArray<int32_t>(frr::kRingSize);
  particles = plat::MakeInstance<plat::TList>();

  driver = 0;
  fullscreen = 0;
  vwait = 0;
  SetDriver(0, 0);

  // The open display's state holds the font; an absent font selects the built-in one.
  plat::SetDrawFont(plat::LoadImageFontFromUrl(u"incbin::consolab.ttf", 15, plat::kFontSmoothed));

  // The view holds the atlas for the rest of the run.
  const plat::Ref<TZel> atlas = TZel::Load(u"incbin::zelone.zel", -1);
  fontView = TZelImage::Create(atlas, u"font");
  // Every glyph with its top-left at the pen.
  if (fontView) fontView->centred = 0;
  return true;
}

void InitBenchmarkModules() {
  plat::InitCoreModule();
  plat::InitD3D7DriverModule();
  plat::InitRamStreamModule();
  plat::InitPngLoaderModule();
  plat::InitRandomModule();
  plat::InitLegacyStringModule();
  plat::InitFreeTypeFontModule();
  InitZelModule();
}

bool BenchmarkFrame() {
  if (plat::TakeKeyHits(plat::kKeyEscape)) return false;

  plat::ClearScreen();

  // The angle comes from the generator before the particle draws its colour.
  const float angle = static_cast<float>(plat::RandomReal(0.0, 360.0));
  const float y = static_cast<float>(plat::CurrentGraphicsHeight() / 2);
  const float x = static_cast<float>(plat::CurrentGraphicsWidth() / 2);
  TPart::Create(kLife, x, y, angle, kSpeed, kSpin);

  // Any number of presses since the last frame flips a switch once.
  if (plat::TakeKeyHits(plat::kKeyS)) singleSurface = 1 - singleSurface;
  if (plat::TakeKeyHits(plat::kKeyF)) {
    fullscreen = 1 - fullscreen;
    SetScreen(fullscreen);
  }
  if (plat::TakeKeyHits(plat::kKeyD)) {
    driver = 1 - driver;
    SetDriver(driver, fullscreen);
  }
  if (plat::TakeKeyHits(plat::kKeyV)) vwait = 1 - vwait;

  TPart::UpdateAll();
  TPart::DrawAll();

  AddValueLine(kFps, FRR::FrameFPS());
  AddValueLine(kPart, particleCount);
  AddValueLine(kSingle, singleSurface);
  AddValueLine(kFull, fullscreen);
  AddValueLine(kDirectX, driver);
  AddValueLine(kVwait, vwait);
  dinfo::DrawLines();

  if (presentHook) presentHook();
  plat::FlipBuffers(vwait);
  return true;
}

int RunBenchmark() {
  if (!BenchmarkStartUp()) return 0;
  while (BenchmarkFrame()) {
  }
  // Everything stays as it is; the platform closes the display as the process exits.
  return 0;
}

void ResetBenchmarkForTest() {
  plat::CloseGraphicsMode();
  ran = 0;
  driver = 0;
  fullscreen = 0;
  vwait = 0;
  singleSurface = 0;
  fontView = nullptr;
  particles = nullptr;
  particleCount = 0;
  overlayLines = nullptr;
  stateStack = nullptr;
  peakMemory = 0;
  frr::ResetForTest();
  plat::ResetRandom();
  plat::PumpPlatformEvents();
  plat::ResetKeyHits();
}

#include "bench/overlay.h"

#include <utility>

#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/memory.h"

plat::Ref<plat::TList> overlayLines;
plat::Ref<plat::TList> stateStack;
int32_t peakMemory = 0;
float overlayScale = 1.0f;
int32_t overlayX = 20;
int32_t overlayY = 20;

namespace {
const plat::Text kMeasure = u"O";
const plat::Text kArrow = u" -> ";
}  // namespace

int dinfo::Push() {
  plat::Ref<dinfo> s = plat::MakeInstance<dinfo>();
  s->alpha = plat::GetDrawAlpha();
  s->blend = plat::GetBlendMode();
  plat::GetClearColor(s->clsR, s->clsG, s->clsB);
  plat::GetDrawColor(s->red, s->green, s->blue);
  plat::GetDrawHandle(s->handleX, s->handleY);
  s->imageFont = plat::GetDrawFont();
  s->lineWidth = plat::GetDrawLineWidth();
  plat::GetImageMaskColor(s->maskR, s->maskG, s->maskB);
  plat::GetDrawOrigin(s->originX, s->originY);
  s->rotation = plat::GetDrawRotation();
  plat::GetDrawScale(s->scaleX, s->scaleY);
  plat::GetDrawViewport(s->viewX, s->viewY, s->viewW, s->viewH);
  stateStack->Append(s);
  return 0;
}

int dinfo::Pop() {
  // Holding it here keeps the snapshot, and its font, alive until every item is applied.
  plat::Ref<dinfo> s = plat::CastToClass<dinfo>(stateStack->TakeLast());
  if (!s) return 0;
  plat::SetDrawAlpha(s->alpha);
  plat::SetBlendMode(s->blend);
  plat::SetClearColor(s->clsR, s->clsG, s->clsB);
  plat::SetDrawColor(s->red, s->green, s->blue);
  plat::SetDrawHandle(s->handleX, s->handleY);
  plat::SetDrawFont(s->imageFont);
  plat::SetDrawLineWidth(s->lineWidth);
  plat::SetImageMaskColor(s->maskR, s->maskG, s->maskB);
  plat::SetDrawOrigin(s->originX, s->originY);
  // Two setters, not SetDrawTransform: each item is given back exactly as it was read.
  plat::SetDrawRotation(s->rotation);
  plat::SetDrawScale(s->scaleX, s->scaleY);
  plat::SetDrawViewport(s->viewX, s->viewY, s->viewW, s->viewH);
  return 0;
}

int dinfo::AddLine(plat::Text text) {
  // Moved into its box: a frame's joined line is not copied again.
  overlayLines->Append(plat::MakeInstance<plat::TString>(std::move(text)));
  return 0;
}

int dinfo::DrawLines() {
  Push();
  // Read after the snapshot exists, so the count includes it and the frame's queued lines.
  const int32_t count = plat::AllocatorBytesInUse();
  if (count > peakMemory) peakMemory = count;
  plat::SetDrawTransform(0.0f, overlayScale, overlayScale);
  plat::SetDrawColor(255, 255, 255);
  const int32_t lineHeight =
      plat::TruncateToInt(static_cast<double>(plat::MeasureTextHeight(kMeasure)) * static_cast<double>(overlayScale));
  int32_t y = overlayY;
  const float x = static_cast<float>(overlayX);
  plat::DrawTextAt(plat::JoinText(plat::JoinText(plat::IntToText(count), kArrow), plat::IntToText(peakMemory)), x,
                   static_cast<float>(y));
  plat::Ref<plat::TListEnum> e = overlayLines->Enumerate();
  while (e->HasMore()) {
    e->NextValue();
    y = plat::WrapAdd(y, lineHeight);
    // Every line visited so far has been taken, so the first line is the one just visited; the
    // enumerator already stands on the next.
    plat::Ref<plat::TString> line = plat::CastToClass<plat::TString>(overlayLines->TakeFirst());
    if (line) plat::DrawTextAt(line->value, x, static_cast<float>(y));
  }
  Pop();
  return 0;
}

/*
 * Keeps the reveal state of a text and turns the results of its layout into sizes. Restart copies
 * SourceText into Text and resets the counters, Advance raises Progress once per update, and
 * Render walks the text up to that point. The walk leaves HiddenBytes and the line lists behind,
 * so the fully-shown tests and Measure depend on the latest Render.
 */
#include "screen/text_box.h"

#include <algorithm>

#include "base/process_globals.h"
#include "base/text_escapes.h"
#include "data/game_data_version.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "state/system_state.h"

namespace {

// Progress is cast to int by the walk, and this cap keeps it far inside that range.
constexpr double kProgressLimit = 50000000.0;
constexpr double kShowAtOnceProgress = 1000000.0;

}  // namespace

TextBox::TextBox() {
  kit::SetDefaultFontType(kit::kFontTypeSmooth);
  kit::SetDefaultFontThickness(5);
}

void TextBox::Restart() {
  ShownSource = SourceText;
  LineWidths.clear();
  LineTops.clear();
  LineHeights.clear();
  MaxLineWidth = MaxLineWidthPx = 0;
  Progress = ShowAtOnce ? kShowAtOnceProgress : 0.0;
  CutStep = -1.0;
  Text = SourceText;
  PausePosition = PauseFrames = KeyWaitPosition = HiddenBytes = 0;
  WaitingForKey = AutoClose = 0;
  MissingImages.clear();
  // The first step may not pass the first speed code.
  for (std::size_t i = 0; i < Text.size();) {
    if (Text[i] != kEscapeByte) {
      ++i;
      continue;
    }
    if (EscapeCodeAt(Text, i) == kEscapeTextSpeed) {
      // With the code at byte 9 and a FrameUnit of 2 the cap is 10 * 30 / 2 = 150, which makes a
      // step of 2 * 150 / 30 = 10 bytes.
      int cap = (static_cast<int>(i) + 1) * 30 / std::max(FrameUnit, 1);
      Speed = std::max(1.0, std::min(Speed, static_cast<double>(cap)));
      break;
    }
    i += EscapeSpan(Text, i);
  }
}

void TextBox::Advance() {
  CutStep = -1.0;
  // The pause is tested before it is counted down, so the update that ends it reveals nothing yet.
  if (WaitingForKey == 0 && PauseFrames <= 0) {
    const double step = FrameUnit * Speed / 30;
    if (Progress + step > kProgressLimit) {
      CutStep = std::max(0.0, kProgressLimit - Progress);
      Progress = kProgressLimit;
    } else {
      Progress += step;
    }
  }
  if (PauseFrames >= 1) PauseFrames -= FrameUnit;
}

bool TextBox::IsFullyShown() const {
  return static_cast<int64_t>(Progress) + HiddenBytes >= static_cast<int64_t>(Text.size());
}

bool TextBox::IsFullyShownBeforeStep() const {
  // The step taken back is the one Advance took: at the progress limit it may be shorter than
  // the speed gives, down to none once the limit is reached.
  const double step = CutStep >= 0.0 ? CutStep : FrameUnit * Speed / 30;
  // With Progress 20, a step of 8 and nothing hidden, a text of 13 bytes passes and one of 14 does
  // not.
  return static_cast<int>(Progress) + HiddenBytes - step + 1 >= static_cast<double>(Text.size());
}

void TextBox::Measure(int& width, int& height) {
  Render(false, 0.0, 1.0, 1.0);
  width = 0;
  height = 0;
  for (int w : LineWidths) width = std::max(width, w);
  // The lists can differ in length, because the walk resizes LineHeights on its own.
  std::size_t lines = std::min(LineTops.size(), LineHeights.size());
  for (std::size_t i = 0; i < lines; ++i) height = std::max(height, LineTops[i] + LineHeights[i]);
}

uint32_t TextBox::GetColour(int number) const {
  if (number < 0 || number >= static_cast<int>(ColourTable.size())) {
    return kit::MakeColorCode(0, 0, 0);
  }
  return ColourTable[number];
}

void TextBox::RecordLine(int height) {
  std::size_t count = static_cast<std::size_t>(LineIndex) + 1;
  for (auto* list : {&LineWidths, &LineTops, &LineHeights, &LineWidthsPx}) {
    if (list->size() < count) list->resize(count, 0);
  }
  // The widest pen position is kept, as an escape may move the pen back; at Scale2 4, 100 pixels
  // are 50 units.
  int width = PenX * 2 / Scale2;
  if (width > LineWidths[LineIndex]) {
    LineWidths[LineIndex] = width;
    LineWidthsPx[LineIndex] = PenX;
    MaxLineWidth = std::max(MaxLineWidth, width);
    MaxLineWidthPx = std::max(MaxLineWidthPx, PenX);
  }
  LineTops[LineIndex] = PenY * 2 / Scale2;
  LineHeights[LineIndex] = height;
}

int GetFontThickness() { return TheSystemState.FontThickness; }

int AdjustFontSize(int size) {
  bool older = GameDataVersion() < 220;
  if (Magnification >= 2) {
    if (older) size = std::min(size, 80);
    size = std::max(size, 2);
    // The size is multiplied by the magnification later, so 64 at magnification 2 is the 128 pixel
    // limit.
    return std::min(size, 128 / Magnification);
  }
  if (older) {
    size = std::max(std::min(size, 128), 7);
  } else {
    size = std::max(size, 4);
  }
  return std::min(size, 128);
}

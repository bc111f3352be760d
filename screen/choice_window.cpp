#include "screen/choice_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "data/game_data_version.h"
#include "interpreter/window_owners.h"
#include "platform/draw.h"
#include "platform/file.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "screen/message_window.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"

ChoiceWindow* SceneChoiceWindow = nullptr;

namespace {

constexpr int32_t kFrameData = 1;
constexpr int32_t kCursorData = 2;
constexpr int32_t kCursorFrameTime = 5;
// Frames a lone choice waits before it draws its rows.
constexpr int32_t kOpenDelay = 4;
constexpr int32_t kFadeInStep = 64;
constexpr int32_t kFadeOutStep = 60;
constexpr int32_t kBlinkStep = 3;
constexpr int32_t kBlinkPeriod = 140;
constexpr int32_t kLowestCursorAlpha = 185;
// Data versions from which the rows are placed by the choice margins.
constexpr int kMarginLayoutVersion = 230;
// Data versions from which the frame's bottom of the 40-pixel chips moved.
constexpr int kLowerFrameVersion = 228;
// Added to the content size of the older layout.
constexpr int32_t kOlderContentPadding = 26;
// The row of the automatic vertical centre, in window pixels.
constexpr int32_t kAutomaticCentreY = 170;

// The chip-size class of the older layout: 0 for 16 and other sizes, 1 for 32, 2 for 40, 3 for 48.
int ChipClass() {
  switch (ChipSize) {
    case 48: return 3;
    case 40: return 2;
    case 32: return 1;
    default: return 0;
  }
}

int32_t Entry(const std::vector<int>& list, int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[index] : 0;
}

int32_t Handle(const std::vector<int32_t>& list, int64_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[index] : -1;
}

int32_t PositiveModulo(int64_t value, int32_t divisor) {
  int64_t r = value % divisor;
  return static_cast<int32_t>(r < 0 ? r + divisor : r);
}

// Nine parts at items first to first + 8 of a list, row by row, over the box (l, t)-(r, b) in
// game pixels: the corners keep their size, edges and centre stretch. Drawn in the order 1, 3,
// 2, 4, 6, 5, 7, 9, 8.
void DrawNineParts(const std::vector<int32_t>& list, int64_t first, int l, int t, int r, int b,
                   int pw, int ph) {
  const int m = Magnification;
  auto part = [&](int item, int x1, int y1, int x2, int y2) {
    int32_t image = Handle(list, first + item - 1);
    if (image == -1) return;
    kit::DrawImageStretched(x1 * m, y1 * m, x2 * m, y2 * m, image, 1);
  };
  part(1, l, t, l + pw, t + ph);
  part(3, r - pw, t, r, t + ph);
  part(2, l + pw, t, r - pw, t + ph);
  part(4, l, t + ph, l + pw, b - ph);
  part(6, r - pw, t + ph, r, b - ph);
  part(5, l + pw, t + ph, r - pw, b - ph);
  part(7, l, b - ph, l + pw, b);
  part(9, r - pw, b - ph, r, b);
  part(8, l + pw, b - ph, r - pw, b);
}

void ReportCursorTooSmall() {
  TestPlayError(true,
                GetLocalizedText(std::string_view(
                    "システムデータベース タイプ10「ウィンドウ画像」、データ2の")),
                GetLocalizedText(std::string_view(
                    "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！")),
                GetLocalizedText(std::string_view(
                    "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。")));
}

}  // namespace

namespace {

// The windows that exist, which hear when a file of their skin changes.
std::vector<ChoiceWindow*>& LiveWindows() {
  static std::vector<ChoiceWindow*>* windows = new std::vector<ChoiceWindow*>();
  return *windows;
}

void SkinFileChanged(const std::string& path) {
  for (ChoiceWindow* window : LiveWindows()) window->RefillSkin(path);
}

const bool kSkinHearsFiles = RegisterGameFileHolder("choice window skin", {nullptr, SkinFileChanged});

}  // namespace

ChoiceWindow::ChoiceWindow() {
  LiveWindows().push_back(this);
  Box.ChoiceMode = 1;
  LoadSkin();
}

ChoiceWindow::~ChoiceWindow() {
  std::erase(LiveWindows(), this);
  ReleaseImages();
}

void ChoiceWindow::RefillSkin(const std::string& path) {
  // A deleted file leaves the images as they are, as a picture of it keeps its image.
  if (!kit::FileExists(path)) return;
  if (NamesGameFile(WindowImageName(kFrameData), path) || NamesGameFile(WindowImageName(kCursorData), path)) {
    LoadSkin();
  }
}

void ChoiceWindow::ReleaseImages() {
  if (CursorLoaded) {
    kit::DeleteImage(CursorImage);
    CursorLoaded = 0;
  }
  // The lists keep their items until a load empties them; deleting a handle again is harmless,
  // since the kit never hands a number out twice.
  for (int32_t image : FrameImages) kit::DeleteImage(image);
  for (std::size_t i = 1; i < CursorImages.size(); ++i) kit::DeleteImage(CursorImages[i]);
}

void ChoiceWindow::LoadSkin() {
  ReleaseImages();
  // The rows take the text colours of the data as it is now (an update or a load may change
  // them), as the message does.
  Box.RequestRedraw();
  CursorFrames = std::max(WindowImageCount(kCursorData), 1);
  int32_t frame = LoadDividedGraphic(3, 3, &FrameImages, false, WindowImageName(kFrameData));
  FramePartWidth = FramePartHeight = 0;
  FrameLoaded = frame != -1;
  if (FrameLoaded) {
    int width = 0, height = 0;
    kit::GetImageSize(frame, &width, &height);
    FramePartWidth = width / 3;
    FramePartHeight = height / 3;
  }
  LoadCursor();
}

// The cursor's frames lie one under the other, each cut in 3 x 3 parts. The count comes from the
// data: the parts are cut only down to the image's pixel rows, so a count far beyond the image
// makes no flood of empty sub-images.
void ChoiceWindow::LoadCursor() {
  CursorImages.clear();
  CursorPartWidth = CursorPartHeight = 0;
  CursorImage = LoadDividedGraphic(1, 1, nullptr, false, WindowImageName(kCursorData));
  CursorLoaded = CursorImage != -1;
  if (!CursorLoaded) return;
  int width = 0, height = 0;
  kit::GetImageSize(CursorImage, &width, &height);
  const int64_t rows = 3 * static_cast<int64_t>(CursorFrames);
  CursorPartWidth = width / 3;
  CursorPartHeight = static_cast<int32_t>(height / rows);
  if (CursorPartHeight == 0) ReportCursorTooSmall();
  const int down = static_cast<int>(std::min<int64_t>(rows, height));
  const int partHeight = height / std::max(down, 1);
  CursorImages.push_back(CursorImage);
  for (int row = 0; row < down; ++row) {
    for (int column = 0; column < 3; ++column) {
      CursorImages.push_back(kit::CreateSubImage(column * CursorPartWidth, row * partHeight,
                                                 CursorPartWidth, partHeight, CursorImage));
    }
  }
}

int32_t ChoiceWindow::RowHeight(int32_t row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= Box.LineTops.size()) return 0;
  return Entry(Box.LineHeights, row);
}

void ChoiceWindow::StepSelection(int step) {
  const int32_t count = TheEngineState.ChoiceCount;
  // Without rows there is nothing to move over.
  if (count <= 0) return;
  int32_t row = PositiveModulo(static_cast<int64_t>(Selected) + step, count);
  for (int32_t tried = 0; tried < count; ++tried) {
    if (RowHeight(row) != 0) {
      Selected = row;
      break;
    }
    row = PositiveModulo(static_cast<int64_t>(row) + step, count);
  }
  PlaySoundEffect(TheSystemState.ChoiceSelectSe);
}

void ChoiceWindow::Update() {
  EngineState& engine = TheEngineState;
  const SystemState& system = TheSystemState;
  Blink = (Blink + kBlinkStep) % kBlinkPeriod;
  CursorAlpha = std::abs(Blink - kBlinkPeriod / 2) + kLowestCursorAlpha;
  const int64_t cycle = static_cast<int64_t>(kCursorFrameTime) * CursorFrames;
  CursorCounter = static_cast<int32_t>((static_cast<int64_t>(CursorCounter) + 1) % cycle);

  // A choice under a message waits for the message text; a lone one does not run beside a
  // complete message.
  if (engine.ChoiceFollowsMessage != engine.MessageComplete) {
    engine.ChoiceCursorRow = -1;
    return;
  }
  if (OpenDelay > 0) {
    OpenDelay -= Fade == 255 ? 3 : 1;
    return;
  }

  Box.Advance();
  const bool wasLaidOut = LaidOut != 0;
  if (LaidOut && FrameEnabled) {
    Fade = std::min(Fade + kFadeInStep, 255);
  } else {
    Fade = std::max(Fade - kFadeOutStep, 0);
  }

  if (IsOpen) {
    if (!Box.IsFullyShown()) return;
    if (engine.ChoiceCloseRequested) {
      if (engine.ChoiceFlags & 4) Selected = kChoiceClosedOnRequest;
      Close();
      return;
    }
    // Every input of the frame is taken, in this order, even after one of them closed the
    // window: only the first close hands a result over, but each plays its sound.
    const InputState& input = TheInputState;
    if (input.Direction4Repeat == 8) StepSelection(-1);
    if (input.Direction4Repeat == 2) StepSelection(1);
    if (input.ConfirmPressed) {
      Close();
      PlaySoundEffect(system.ChoiceDecideSe);
    }
    if (engine.ChoiceCancelRow != -1 && input.CancelPressed) {
      Selected = engine.ChoiceCancelRow;
      Close();
      PlaySoundEffect(system.ChoiceCancelSe);
    }
    if ((engine.ChoiceFlags & 1) && input.LeftPressed) {
      Selected = kChoiceLeftKey;
      Close();
      PlaySoundEffect(system.ChoiceCancelSe);
    }
    if ((engine.ChoiceFlags & 2) && input.RightPressed) {
      Selected = kChoiceRightKey;
      Close();
      PlaySoundEffect(system.ChoiceCancelSe);
    }
    if (system.MouseInputForWindows == 1) {
      // The mouse passes over the rows the keys skip: a hidden row keeps a rectangle over its
      // neighbour.
      for (int32_t row = 0; row < engine.ChoiceCount; ++row) {
        int l = 0, t = 0, r = 0, b = 0;
        if (RowHeight(row) == 0 || !RowRectangle(row, l, t, r, b)) continue;
        if (input.MouseX > l && input.MouseX < r && input.MouseY > t && input.MouseY < b) {
          Selected = row;
          break;
        }
      }
      if (input.MouseLeftPressed) {
        Close();
        PlaySoundEffect(system.ChoiceDecideSe);
      }
      if (engine.ChoiceCancelRow != -1 && input.MouseRightPressed) {
        Selected = engine.ChoiceCancelRow;
        Close();
        PlaySoundEffect(system.ChoiceCancelSe);
      }
    }
    engine.ChoiceCursorRow = Selected;
    return;
  }

  if (!engine.ChoiceText.empty()) {
    IsOpen = 1;
    engine.WindowOpen = 1;
    LaidOut = 1;
    OpenDelay = kOpenDelay;
    // A choice that measured no row has closed with its cancel result: nothing is laid out.
    if (Open()) Layout();
    return;
  }
  if (wasLaidOut) {
    LaidOut = 0;
    engine.WindowOpen = 0;
  }
  engine.ChoiceCursorRow = -1;
}

bool ChoiceWindow::Open() {
  EngineState& engine = TheEngineState;
  SystemState& system = TheSystemState;
  Selected = system.ChoiceStartRow;
  system.ChoiceStartRow = 0;
  if (Selected >= engine.ChoiceCount) Selected = engine.ChoiceCount - 1;
  if (Selected < 0) Selected = 0;
  if (engine.ChoiceFollowsMessage) OpenDelay = system.MessageWait;
  if (!engine.ChoiceText.empty()) {
    Box.ShownSource.clear();
    Box.SourceText = engine.ChoiceText;
  }
  const uint8_t showAtOnce = Box.ShowAtOnce;
  Box.ShowAtOnce = 1;
  Box.Render(false, 0.0, 1.0, 1.0);
  if (Box.LineTops.empty()) {
    Box.ShowAtOnce = showAtOnce;
    Selected = engine.ChoiceCancelRow;
    Close();
    engine.ChoiceCursorRow = Selected;
    return false;
  }
  Box.ShowAtOnce = showAtOnce;
  const int32_t count = engine.ChoiceCount;
  int32_t row = Selected;
  for (int32_t tried = 0; tried < count; ++tried) {
    if (RowHeight(row) != 0) {
      Selected = row;
      break;
    }
    row = PositiveModulo(static_cast<int64_t>(row) + 1, count);
  }

  int32_t widest = -1;
  for (int width : Box.LineWidths) widest = std::max(widest, width);
  const int32_t last = static_cast<int32_t>(Box.LineTops.size()) - 1;
  const int32_t height = Box.LineTops[last] + Entry(Box.LineHeights, last);
  if (GameDataVersion() >= kMarginLayoutVersion) {
    ContentWidth = widest;
    ContentHeight = height;
  } else {
    ContentWidth = widest + kOlderContentPadding;
    ContentHeight = height + kOlderContentPadding;
  }
  return true;
}

void ChoiceWindow::Layout() {
  const SystemState& system = TheSystemState;
  if (system.ChoiceWindowShown == 0) {
    FrameEnabled = 0;
    Fade = 0;
  } else if (system.ChoiceWindowShown == 1) {
    FrameEnabled = 1;
  }
  const int m = std::max(Magnification, 1);
  Left = (system.ChoiceWindowX != -1 ? system.ChoiceWindowX : ChipSize * 10) - ContentWidth / 2;
  Top = system.ChoiceWindowY != -1 ? system.ChoiceWindowY
                                   : kAutomaticCentreY / m - ContentHeight / 2;
  if (GameDataVersion() >= kMarginLayoutVersion) {
    Box.OriginX = static_cast<float>(Left * m);
    Box.OriginY = static_cast<float>((system.ChoiceMarginY + Top) * m);
  } else {
    const int32_t offset = (ChipSize * 4) / 10 + 2;
    Box.OriginX = static_cast<float>((offset + Left) * m);
    Box.OriginY = static_cast<float>((offset + Top) * m);
  }
  LaidOut = 1;
}

bool ChoiceWindow::RowRectangle(int32_t row, int& left, int& top, int& right,
                                int& bottom) const {
  if (row < 0 || static_cast<std::size_t>(row) >= Box.LineTops.size() ||
      static_cast<std::size_t>(row) >= Box.LineHeights.size()) {
    return false;
  }
  const int32_t y = Box.LineTops[row];
  const int32_t h = Box.LineHeights[row];
  const int m = std::max(Magnification, 1);
  if (GameDataVersion() >= kMarginLayoutVersion) {
    const SystemState& system = TheSystemState;
    const int32_t p = std::min(system.ChoiceMarginX, 4) / m;
    const int32_t q = 3 / m;
    left = Left - p;
    right = Left + ContentWidth + p;
    top = Top - q + system.ChoiceMarginY + y;
    bottom = Top + q + system.ChoiceMarginY + y + h;
    return true;
  }
  const int k = ChipClass();
  const int32_t c = ChipSize;
  const int32_t b = (4 * c) / 10;
  const int32_t e = (2 * c) / 10;
  left = Left - 9 + e + b + (k == 0 ? 5 : 0) + (k < 3 ? 1 : -4);
  right = Left + ContentWidth - b + (k == 0 ? -9 : 3) + (k >= 2 ? 10 : 0) + (k == 3 ? 8 : 0);
  top = Top + b + y + (k == 0 ? 1 : 0);
  bottom = Top + 3 + b + y + h;
  return true;
}

void ChoiceWindow::Draw() {
  if (!LaidOut) return;
  if (Fade != 0 && FrameLoaded) {
    if (Fade < 255) {
      kit::SetBlendMode(1, Fade);
    } else {
      kit::SetBlendMode(0, 255);
    }
    int l = 0, r = 0, b = 0;
    const int t = Top;
    if (GameDataVersion() >= kMarginLayoutVersion) {
      const SystemState& system = TheSystemState;
      l = Left - system.ChoiceMarginX;
      r = Left + ContentWidth + system.ChoiceMarginX;
      b = Top + ContentHeight + 2 * system.ChoiceMarginY;
    } else {
      // Offsets by chip-size class: left, right, bottom from 228 on, bottom before 228.
      static constexpr int kOffsets[4][4] = {
          {-1, -8, -10, -10}, {0, 3, 2, 2}, {0, 13, 8, 2}, {0, 16, 12, 12}};
      const int* offsets = kOffsets[ChipClass()];
      l = Left + offsets[0];
      r = Left + ContentWidth + offsets[1];
      b = Top + ContentHeight + (GameDataVersion() >= kLowerFrameVersion ? offsets[2] : offsets[3]);
    }
    DrawNineParts(FrameImages, 1, l, t, r, b, FramePartWidth, FramePartHeight);
  }
  if ((!FrameEnabled || Fade == 255) && Selected >= 0 && CursorLoaded) {
    kit::SetBlendMode(TheSystemState.ChoiceCursorMode + 1, CursorAlpha);
    const int64_t frame = std::min<int64_t>(CursorFrames, CursorCounter / kCursorFrameTime);
    int l = 0, t = 0, r = 0, b = 0;
    if (RowRectangle(Selected, l, t, r, b)) {
      DrawNineParts(CursorImages, 9 * frame + 1, l, t, r, b, CursorPartWidth, CursorPartHeight);
    }
  }
  kit::SetBlendMode(0, 255);
  if (OpenDelay <= 0) Box.Render(true, 0.0, 1.0, 1.0);
}

void ChoiceWindow::Close() {
  EngineState& engine = TheEngineState;
  Box.SourceText.clear();
  IsOpen = 0;
  LaidOut = 0;
  if (engine.ChoiceOwnerIndent != -1) DeliverChoiceResult(engine, Selected + 2);
  engine.ChoiceText.clear();
  SetChoiceOwner(engine, -1, nullptr);
  engine.WindowOpen = 0;
  engine.ChoiceCloseRequested = 0;
  engine.MessageCloseRequested = 0;
  Fade = 0;
  engine.ChoiceAfterMessageClosed = engine.ChoiceFollowsMessage;
}

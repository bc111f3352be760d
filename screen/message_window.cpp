/*
 * Shows one message at a time in a text box, with an animated wait cursor. Update moves the window
 * through its states: text in TheEngineState opens it, a delay may hold it back, the box then
 * advances, and input, auto close or a request closes it. Close empties the shared message fields,
 * and the next text opens the window again. Draw paints the state that Update left. The cursor
 * image is named by the system database, and each live window refills it when its file changes.
 */
#include "screen/message_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/game_file_holders.h"
#include "base/process_globals.h"
#include "data/database.h"
#include "interpreter/window_owners.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/system_state.h"

MessageWindow* SceneMessageWindow = nullptr;

namespace {

constexpr int32_t kWaitCursorData = 0;
// Frames each cursor frame is shown.
constexpr int32_t kCursorFrameTime = 5;

// The kind must match the getter called next: 2 goes with GetString, 1 with GetInt.
bool HasWindowImageCell(int32_t data, int32_t field, int32_t kind) {
  return data < SystemDb.GetDataCount(kWindowImageType) &&
         SystemDb.GetFieldKind(kWindowImageType, field) == kind;
}

// The input that closes a complete message or ends a key wait.
bool ProceedInput() {
  const InputState& input = TheInputState;
  return input.ConfirmPressed || input.CancelPressed ||
         (TheSystemState.MouseInputForWindows == 1 && input.MouseLeftPressed);
}

}  // namespace

std::string WindowImageName(int32_t data) {
  if (!HasWindowImageCell(data, 0, 2)) return std::string();
  return SystemDb.GetString(kWindowImageType, data, 0);
}

// A result of 0 means no usable cell; LoadSkin raises it to 1 because the count is used as a
// divisor.
int32_t WindowImageCount(int32_t data) {
  if (!HasWindowImageCell(data, 1, 1)) return 0;
  return SystemDb.GetInt(kWindowImageType, data, 1);
}

namespace {

// The windows that exist, which hear when their skin's file changes.
std::vector<MessageWindow*>& LiveWindows() {
  // Allocated on first use and never freed, so a window built or destroyed during static
  // initialisation or shutdown still finds the list.
  static std::vector<MessageWindow*>* windows = new std::vector<MessageWindow*>();
  return *windows;
}

void SkinFileChanged(const std::string& path) {
  if (!NamesGameFile(WindowImageName(kWaitCursorData), path)) return;
  for (MessageWindow* window : LiveWindows()) window->RefillSkin();
}

// The initialiser does the registration before any message is shown; the constant's value is not
// read here.
const bool kSkinHearsFiles = RegisterGameFileHolder("message window skin", {nullptr, SkinFileChanged});

}  // namespace

MessageWindow::MessageWindow() {
  LiveWindows().push_back(this);
  LoadSkin();
}

MessageWindow::~MessageWindow() {
  std::erase(LiveWindows(), this);
  if (CursorImage != -1) kit::DeleteImage(CursorImage);
}

// Refills a loaded image in place, so CursorImage stays the same handle; if that fails, the image
// and its sizes stay. If no image was loaded, it tries a quiet load, so a file that appears later
// is picked up. The frame count and the open message are untouched.
void MessageWindow::RefillSkin() {
  const std::string name = WindowImageName(kWaitCursorData);
  if (CursorLoaded) {
    if (!RefillImageFromFile(CursorImage, name)) return;
  } else {
    CursorImage = LoadDividedGraphic(1, 1, nullptr, true, name);
    CursorLoaded = CursorImage != -1;
  }
  CursorWidth = CursorHeight = 0;
  kit::GetImageSize(CursorImage, &CursorWidth, &CursorHeight);
}

void MessageWindow::LoadSkin() {
  kit::DeleteImage(CursorImage);
  IsOpen = 0;
  CursorVisible = 0;
  LaidOut = 0;
  OpenDelay = 0;
  std::string name = WindowImageName(kWaitCursorData);
  CursorFrames = std::max(WindowImageCount(kWaitCursorData), 1);
  CursorImage = LoadDividedGraphic(1, 1, nullptr, false, name);
  CursorLoaded = CursorImage != -1;
  Box.RequestRedraw();
  CursorWidth = CursorHeight = 0;
  kit::GetImageSize(CursorImage, &CursorWidth, &CursorHeight);
  CursorCounter = 0;
}

void MessageWindow::Update() {
  EngineState& engine = TheEngineState;
  engine.MessageComplete = 0;
  engine.MessageShowing = IsOpen ? 1 : 0;
  // The counter's range can exceed an int for a huge frame count.
  const int64_t cycle = static_cast<int64_t>(kCursorFrameTime) * CursorFrames;
  // Runs from 0 to cycle - 1. With 3 frames the cycle is 15, and a counter of 7 shows frame 7 / 5
  // = 1.
  CursorCounter = static_cast<int32_t>((static_cast<int64_t>(CursorCounter) + 1) % cycle);

  // While the delay runs, the box does not advance and input is not read. With a delay of 3, the
  // third Update after opening lays the box out, and the fourth is the first to advance it.
  if (OpenDelay > 0) {
    if (--OpenDelay == 0) Layout();
    return;
  }
  Box.Advance();

  if (IsOpen) {
    if (!engine.ChoiceFollowsMessage && engine.MessageCloseRequested) {
      Close();
      return;
    }
    if (Box.WaitingForKey) {
      CursorVisible = 1;
      // Returning after the press keeps the same press from also closing the message in this
      // Update.
      if (ProceedInput()) Box.WaitingForKey = 0;
      return;
    }
    if (Box.IsFullyShown()) {
      engine.MessageComplete = 1;
      CursorVisible = 1;
      if (!engine.ChoiceFollowsMessage) {
        if (ProceedInput() || Box.AutoClose) Close();
      } else {
        // Before a choice the message stays up without a cursor, and input does not close it;
        // ChoiceAfterMessageClosed does.
        CursorVisible = 0;
        if (engine.ChoiceAfterMessageClosed) Close();
      }
    }
    return;
  }

  if (!engine.MessageText.empty()) {
    IsOpen = 1;
    engine.WindowOpen = 1;
    Open();
    Layout();
    // LaidOut outlives Close, so the first Update that finds no new text clears WindowOpen once.
    LaidOut = 1;
  } else if (LaidOut) {
    LaidOut = 0;
    engine.WindowOpen = 0;
  }
}

void MessageWindow::Open() {
  const EngineState& engine = TheEngineState;
  Box.Speed = TheSystemState.MessageTextSpeed();
  if (!engine.MessageText.empty()) {
    Box.ShownSource.clear();
    Box.SourceText = engine.MessageText;
  }
  OpenDelay = TheSystemState.MessageWait;
  Box.Render(false, 0.0, 1.0, 1.0);
}

void MessageWindow::Layout() {
  const SystemState& system = TheSystemState;
  // A setting of -1 selects the default place, computed from the screen size and not magnified:
  // 640 x 480 gives x 16 and y 304.
  int x = system.MessageWindowX == -1 ? (ScreenWidth / 2) / 20 : system.MessageWindowX * Magnification;
  int y = system.MessageWindowY == -1 ? static_cast<int>(std::floor(ScreenHeight * 9.5 / 15))
                                      : system.MessageWindowY * Magnification;
  Box.OriginX = static_cast<float>(x);
  Box.OriginY = static_cast<float>(y);
  LaidOut = 1;
}

void MessageWindow::DrawCursor() {
  const SystemState& system = TheSystemState;
  if (SoftModeSetting != 0) {
    kit::SetBlendMode(1, 254);
  } else {
    kit::SetBlendMode(0, 255);
  }
  const int frameHeight = CursorHeight / CursorFrames;
  const int frame = CursorCounter / kCursorFrameTime;
  const int sourceY = frame * frameHeight;
  const int halfWidth = CursorWidth / 2;
  const int centre = system.WaitCursorX;
  const int left = centre - halfWidth;
  // Taking the half width off the full width keeps odd sizes whole: width 33 runs from centre - 16
  // to centre + 17.
  const int right = centre + CursorWidth - halfWidth;
  const int m = Magnification;
  // At magnification 2 and more the frame's rectangle is drawn stretched straight from the
  // image: a cut-out image per frame would use up image handles over a long play.
  if (system.MessageWindowY == -1) {
    const int top = static_cast<int>(std::floor(ScreenHeight * 14.2 / 15));
    if (m <= 1) {
      kit::DrawImageRegion(left, top, 0, sourceY, CursorWidth, frameHeight, CursorImage, 1);
    } else {
      // With ScreenHeight 480, ChipSize 16, magnification 2 and frames 16 high, top is 454 and
      // bottom (16 + 227) * 2 = 486.
      const int bottom = (frameHeight + static_cast<int>(std::floor(ChipSize * 14.2))) * m;
      kit::DrawImageRegionStretched(left * m, top, right * m, bottom, 0, sourceY, CursorWidth,
                                    frameHeight, CursorImage, 1);
    }
    return;
  }
  const int lowest = static_cast<int>(std::floor(ScreenHeight * 14.5 / 15));
  // Added in 64 bits so that extreme settings cannot overflow before the clamp.
  const int64_t wanted = static_cast<int64_t>(system.WaitCursorOffsetY) + system.MessageWindowY;
  const int top = static_cast<int>(std::clamp<int64_t>(wanted, 0, lowest));
  if (m <= 1) {
    kit::DrawImageRegion(left, top, 0, sourceY, CursorWidth, frameHeight, CursorImage, 1);
  } else {
    const int bottom = top * m + (CursorHeight * m) / CursorFrames;
    kit::DrawImageRegionStretched(left * m, top * m, right * m, bottom, 0, sourceY, CursorWidth,
                                  frameHeight, CursorImage, 1);
  }
}

void MessageWindow::Draw() {
  if (CursorLoaded && CursorVisible && CursorImage != -1) DrawCursor();
  if (OpenDelay <= 0) {
    // DrawCursor may have left another blend mode set, so the box sets its own.
    kit::SetBlendMode(0, 255);
    Box.Render(true, 0.0, 1.0, 1.0);
  }
}

void MessageWindow::Close() {
  EngineState& engine = TheEngineState;
  CursorVisible = 0;
  Box.SourceText.clear();
  IsOpen = 0;
  // The owner is released while it is still recorded; SetMessageOwner then resets the record to
  // -1.
  if (engine.MessageOwnerKind != -1) ReleaseMessageOwner(engine);
  engine.MessageCloseRequested = 0;
  engine.MessageText.clear();
  SetMessageOwner(engine, -1, nullptr);
  engine.WindowOpen = 0;
  engine.ChoiceFollowsMessage = 0;
  engine.ChoiceAfterMessageClosed = 0;
}

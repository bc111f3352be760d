#include "shell/system_keys_service.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/kit_options.h"
#include "platform/mask.h"
#include "platform/os.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"
#include "shell/debug_window.h"
#include "shell/error_reporter.h"
#include "shell/download_service.h"
#include "shell/game_file_service.h"
#include "shell/main/replace_the_game.h"
#include "shell/main/start_up.h"
#include "shell/test_play_screens.h"
#include "state/engine_state.h"
#include "state/frame_skip.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

int WindowMaximized = 0;

namespace {

// Game.dat settings bytes that allow the keys.

constexpr int kWindowIconResource = 100;
constexpr int kPrintScreenScanCode = 183;
// The title mode that asks the next drawn frame to rebuild the title, and its with-rates form.
constexpr int kRebuildTitle = -10;
constexpr int kRebuildTitleWithRates = -11;

// The data update's notice.
constexpr int kNoticeOpacity = 180;
constexpr int kNoticeFontSize = 10;
constexpr int kNoticeX = 50;
// The screenshot's notice.
constexpr int kScreenshotFontSize = 12;
constexpr int kScreenshotBandOpacity = 180;
constexpr int kPngCompression = 6;
// Names tried after a clash within one second ("_2" up to this).
constexpr int kMaxScreenshotNameTries = 1000;

// The keys of a poll made inside a running command (the error report's wait), kept for the game
// loop's next call.
std::optional<InputState>& DeferredKeys() {
  static std::optional<InputState> keys;
  return keys;
}

// The key flags HandleSystemKeys reads, of both polls.
void MergeSystemKeys(InputState& into, const InputState& from) {
  for (auto field : {&InputState::F2Pressed, &InputState::F3Pressed, &InputState::F4Pressed,
                     &InputState::F5Pressed, &InputState::F7Pressed, &InputState::F8Pressed,
                     &InputState::F9Pressed, &InputState::F11Pressed, &InputState::F12Pressed,
                     &InputState::ShiftHeld, &InputState::ScreenshotKeyHeld,
                     &InputState::WinKeyPressed}) {
    into.*field = static_cast<uint8_t>(into.*field | from.*field);
  }
}

// 1 after a Windows key was newly pressed: the full-screen window may have lost its graphics.
int reactivationMark = 0;

bool Allowed(int byte) { return UnsignedSettingsByte(byte) != 0; }

// Shows what draw puts over the frame just drawn, then puts the frame back into the back buffer
// without it: what the game presents and captures next is its own screen.
void PresentOverFrame(const std::function<void()>& draw) {
  const kit::Surface frame = kit::BackBuffer();
  draw();
  kit::PresentScreen();
  kit::BackBufferToOverwrite() = frame;
}

// The draw state a tool screen changes, put back when it ends.
class SavedDrawState {
 public:
  SavedDrawState() {
    kit::GetBlendMode(&blendMode_, &blendParameter_);
    kit::GetDrawColourScale(&red_, &green_, &blue_);
    target_ = kit::GetDrawTarget();
    masked_ = kit::IsMaskEnabled();
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetDrawColourScale(255, 255, 255);
    kit::SetMaskEnabled(0);
  }
  ~SavedDrawState() {
    kit::SetMaskEnabled(masked_ ? 1 : 0);
    kit::SetDrawTargetImage(target_);
    kit::SetBlendMode(blendMode_, blendParameter_);
    kit::SetDrawColourScale(red_, green_, blue_);
  }
  SavedDrawState(const SavedDrawState&) = delete;
  SavedDrawState& operator=(const SavedDrawState&) = delete;

 private:
  int blendMode_ = 0, blendParameter_ = 0, red_ = 255, green_ = 255, blue_ = 255, target_ = 0;
  bool masked_ = false;
};

void ApplyMouseCursorFlag() { kit::ShowMouseCursor(TheSystemState.MouseCursorShown != 0); }

// Once a new play's records stand (the restart's fresh ones, a save's, the data update's), what
// the kit and the window title keep for the game follows them: the cursor shows as the game's
// flag says (the poll's check acts only while it is 0), and the title is set again in the mode
// the player chose.
void FollowTheRecords(PlayEvent) {
  ApplyMouseCursorFlag();
  TheEngineState.RebuildTitleBar();
}
const bool kRecordsFollowerRegistered =
    RegisterPlayHolder({"kit cursor and window title", nullptr, nullptr, FollowTheRecords});

// A window above the top of the desktop comes down to y = 0.
void KeepWindowTopVisible() {
  kit::Point origin = kit::GetWindowOrigin();
  if (origin.y < 0) kit::SetWindowPosition(origin.x, 0);
}

// Back to a framed window at a scale; the small step first makes the kit lay the frame out anew.
void RestoreFramedWindow(double scale) {
  kit::SendWindowCommand(MainWindowHandle, kit::WindowCommand::Restore);
  kit::SetWindowStyle(kit::kWindowStyleFramed);
  kit::SetWindowScale(scale + 0.001, -1.0);
  kit::SetWindowStyle(kit::kWindowStyleFramed);
  kit::SetWindowScale(scale, -1.0);
}

// The frameless maximised window that stands for full screen.
void MaximizeFrameless() {
  kit::SetWindowStyle(kit::kWindowStyleFrameless);
  kit::SendWindowCommand(MainWindowHandle, kit::WindowCommand::Maximize);
}

void StepWindowSize() {
  if (WindowModeSetting != 1) {
    kit::SetWindowScale(1.0, -1.0);
    KeepWindowTopVisible();
  } else {
    kit::Size full = kit::GetFullScreenClientSize();
    double scale = std::trunc(kit::GetWindowScale() + 0.01);
    bool restored = true;
    if (WindowMaximized == 1) {
      RestoreFramedWindow(1.0);
    } else if (ScreenWidth * (scale + 1.01) <= full.width &&
               ScreenHeight * (scale + 1.01) <= full.height) {
      RestoreFramedWindow(scale + 1.0);
    } else {
      MaximizeFrameless();
      restored = false;
    }
    if (restored) {
      kit::SetWindowIcon(kWindowIconResource);
      KeepWindowTopVisible();
      ApplyMouseCursorFlag();
    }
  }
  TheEngineState.ConfineMouse(-1);
}

void SwitchFullScreen() {
  if (WindowModeSetting <= 0) {
    kit::SetWindowedMode(true);
    kit::SetDrawTargetImage(kit::kBackBuffer);
    ReloadGraphics();
    ApplyMouseCursorFlag();
    RestoreFramedWindow(1.0);
    WindowModeSetting = 1;
    kit::SetWindowIcon(kWindowIconResource);
  } else if (WindowMaximized == 1) {
    RestoreFramedWindow(1.0);
    kit::SetWindowIcon(kWindowIconResource);
  } else {
    MaximizeFrameless();
    WindowModeSetting = 1;
  }
}

void ToggleTitleInfo() {
  int32_t& mode = TheEngineState.TitleBarMode;
  // A rebuild still pending counts as the mode it rebuilds, so the press is not lost.
  if (mode == kRebuildTitle) mode = 0;
  if (mode == kRebuildTitleWithRates) mode = 1;
  mode = (mode + 1) % 2;
}

void UpdateGameData() {
  PresentOverFrame([] {
    SavedDrawState saved;
    kit::SetBlendMode(1, kNoticeOpacity);
    kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, kit::MakeColorCode(0, 0, 0), 1);
    kit::SetBlendMode(1, 255);
    kit::SetDefaultFontSize(kNoticeFontSize);
    struct Line {
      const char* text;
      int y;
    };
    const Line lines[] = {
        {"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】な"
         "らF11だけで全画面化です！）",
         150},
        {"・マップファイル", 168},
        {"・タイルセット設定", 186},
        {"・ユーザデータベース・システムデータベース", 204},
        {"・コモンイベント", 222},
        {"以上のファイルを最新版に更新しています。", 249},
        {"※可変データベースは更新されませんのでご注意下さい。", 294},
    };
    const uint32_t colour = kit::MakeColorCode(200, 200, 255);
    for (const Line& line : lines) kit::DrawTextPlain(kNoticeX, line.y, GetLocalizedText(line.text), colour);
  });
  // Common events, System and User DB, tilesets and the map read again; the Variable DB keeps
  // its values.
  ReplaceTheGame(GameReplacement::kDataUpdate);
  TheEngineState.ReinitPending = 1;
  TheEngineState.KeyRequest = 1;
  PutBackGameFont();
}

void ResetToTitle() {
  TheSystemState.StartKind = 1;
  {
    SavedDrawState saved;
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, kit::MakeColorCode(0, 0, 0), 1);
  }
  kit::PresentScreen();
  AbortDownload();
  ImageCache::Clear();
  TheFontSet.ClearCache();
  ThePictureTable.Clear(1);
  LoadIconList();
  TheEngineState.EngineMode = 0;
  TheEngineState.ReinitPending = 1;
}

void Reactivate(const InputState& input) {
  if (reactivationMark == 1 && kit::IsWindowActive() && WindowModeSetting == 0) {
    kit::SetWindowScale(1.0, -1.0);
    ReloadGraphics();
    ApplyMouseCursorFlag();
    reactivationMark = 0;
  }
  if (input.WinKeyPressed) reactivationMark = 1;
}

bool ScreenshotAsked(const InputState& input) {
  if (!kit::IsWindowActive() || ScreenShotSetting == 0 || !Allowed(BasicData::kByteScreenshotKey))
    return false;
  if (input.ScreenshotKeyHeld) return true;
  return kit::IsKeyHeld(kPrintScreenScanCode) && input.KeyAccepted[kPrintScreenScanCode] != 0;
}

// The name with "_n" before the extension, for the n-th try (the first has none).
std::string NumberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  std::size_t dot = name.rfind('.');
  return name.substr(0, dot) + FormatText("_%d", n) + name.substr(dot);
}

// Moves the written file to its name, or the next free numbered one; the name used, or empty.
std::string PlaceScreenshot(const std::string& temporary, const std::string& name) {
  for (int n = 1; n <= kMaxScreenshotNameTries; ++n) {
    std::string candidate = NumberedName(name, n);
    // Through the game-file service, as every file the game puts into its folder.
    if (ChangeGameFile(ExeFolder + candidate,
                       [&] { return kit::os::RenameNoReplace(temporary, ExeFolder + candidate); })) {
      return candidate;
    }
    if (!kit::os::PathExists(ExeFolder + candidate)) break;
  }
  kit::os::DeleteFile(temporary);
  return "";
}

// The band after a screenshot: "taken" and the file's name, or the failure alone when no file
// was written (name empty).
void DrawScreenshotNotice(const std::string& name) {
  SavedDrawState saved;
  const int gameHeight = ScreenHeight / Magnification;
  kit::SetBlendMode(1, kScreenshotBandOpacity);
  kit::DrawRectangle(0, static_cast<int>(ScreenHeight * 0.4), ScreenWidth,
                     static_cast<int>(ScreenHeight * 0.6), kit::MakeColorCode(0, 90, 0), 1);
  kit::SetBlendMode(1, 255);
  int raise = ChipSize == 16 && (Magnification == 1 || Magnification == 2) ? 10 * Magnification : 0;
  int font = kit::CreateFontHandle("", kScreenshotFontSize, -1, 0);
  const uint32_t white = kit::MakeColorCode(255, 255, 255);
  auto centred = [&](const std::string& text, double divisor) {
    int width = kit::GetTextWidthWithFont(text.c_str(), static_cast<int>(text.size()), font);
    int y = static_cast<int>(gameHeight / divisor * Magnification) - raise;
    kit::DrawTextWithFont((ScreenWidth - width) / 2, y, text, white, font);
  };
  if (name.empty()) {
    centred(GetLocalizedText("スクリーンショットの保存に失敗しました."), 2.1);
  } else {
    centred(GetLocalizedText("スクリーンショットを撮影しました"), 2.1);
    centred(name, 1.9);
  }
  kit::DeleteFontHandle(font);
}

}  // namespace

std::string ScreenshotFileName(const kit::LocalTime& time) {
  return FormatText("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", time.year, time.month, time.day,
                    time.hour, time.minute, time.second);
}

std::string TakeScreenshot() {
  kit::SetWindowTitle(GetLocalizedText("スクリーンショット撮影中です、しばらくお待ち下さい"));
  const std::string name = ScreenshotFileName(kit::GetLocalTime());
  // Written whole beside its final name first, so that no other file is ever replaced.
  const std::string temporary = ExeFolder + name + ".part";
  std::string written;
  int image = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
  if (image > 0) {
    int target = kit::GetDrawTarget();
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image, 0);
    kit::SetDrawTargetImage(target);
    if (kit::SaveImageRegion(temporary, image, 0, 0, ScreenWidth, ScreenHeight,
                             kit::ImageFileFormat::Png, kPngCompression) == 0) {
      written = PlaceScreenshot(temporary, name);
    } else {
      kit::os::DeleteFile(temporary);
    }
    kit::DeleteImage(image);
  }
  PresentOverFrame([&] { DrawScreenshotNotice(written); });
  kit::WaitAnyKey();
  TheInputState.SpendPresses();
  TheEngineState.RebuildTitleBar();
  return written;
}

void CopySelectedTextToClipboard() {
  if (SelectedTextToClipboardSetting < 1 || ClipboardUseSetting < 1) return;
  const EngineState& engine = TheEngineState;
  if (engine.ChoiceCursorRow >= 0 && engine.ChoiceCursorRow < kChoiceRowTextCount) {
    SetClipboardText(
        StripEscapeCodes(engine.ChoiceRowTexts[static_cast<std::size_t>(engine.ChoiceCursorRow)]));
    return;
  }
  // Otherwise the top-most shown string picture under the mouse.
  std::vector<Picture>& pictures = ThePictureTable.Pictures();
  for (auto picture = pictures.rbegin(); picture != pictures.rend(); ++picture) {
    if (picture->GetValue(8) >= 1 && picture->IsText && picture->GetValue(9) >= 1) {
      SetClipboardText(StripEscapeCodes(picture->TextPart.SourceText));
      return;
    }
  }
}

void HandleSystemKeys(bool waitingScreen) {
  (void)waitingScreen;
  // Inside a wait that holds the game's replacement, every key waits for the game loop: the
  // reset, the data update and the graphics reloads would replace what the waiting command uses.
  if (GameReplacementHeld()) {
    DeferSystemKeys();
    return;
  }
  // The keys as they stand now: a report that waits inside one of the actions below polls again,
  // and its keys are kept for the next call.
  InputState input = TheInputState;
  if (DeferredKeys()) {
    MergeSystemKeys(input, *DeferredKeys());
    DeferredKeys().reset();
  }
  EngineState& engine = TheEngineState;
  if (input.F2Pressed && SelectedTextToClipboardSetting == 1) CopySelectedTextToClipboard();
  if (input.F3Pressed && TestPlayFlag) {
    if (!DebugWindowOpen) {
      DebugWindow::Open();
    } else {
      DebugWindow::Destroy();
    }
  }
  if (input.F4Pressed && Allowed(BasicData::kByteWindowSizeKey)) StepWindowSize();
  if (input.F5Pressed && Allowed(BasicData::kByteFrameSkipKey))
    SetFrameSkip((TheSystemState.FrameSkipLevel + 1) % (kMaxFrameSkipLevel + 1));
  if (input.F8Pressed && Allowed(BasicData::kByteTitleInfoKey)) ToggleTitleInfo();
  if (input.F7Pressed && TestPlayFlag) PictureListWindow();
  if (input.F9Pressed) {
    if (engine.MouseConfineAllowed != 0) {
      engine.ConfineMouse(1 - engine.MouseConfined);
      engine.RebuildTitleBar();
    }
    if (TestPlayFlag) VariableViewer(true);
  }
  if (input.F11Pressed) {
    if (TestPlayFlag ? input.ShiftHeld != 0 : Allowed(BasicData::kByteFullScreenKey)) {
      SwitchFullScreen();
    } else if (TestPlayFlag) {
      UpdateGameData();
    }
  }
  if (input.F12Pressed && F12ResetSetting != 0 && Allowed(BasicData::kByteResetKey)) ResetToTitle();
  Reactivate(input);
  if (ScreenshotAsked(input)) TakeScreenshot();
}

void DeferSystemKeys() {
  if (DeferredKeys()) {
    MergeSystemKeys(*DeferredKeys(), TheInputState);
  } else {
    DeferredKeys() = TheInputState;
  }
}

bool SystemKeysDeferred() { return DeferredKeys().has_value(); }

void TrackWindowMaximize(bool maximized) { WindowMaximized = maximized ? 1 : 0; }

void ResetSystemKeys() {
  WindowMaximized = 0;
  reactivationMark = 0;
  DeferredKeys().reset();
}

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/kit_options.h"
#include "platform/mask.h"
#include "platform/text_input.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/debug_window.h"
#include "shell/error_reporter.h"
#include "shell/main/start_up.h"
#include "shell/save_service.h"
#include "shell/system_keys_service.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/system_state.h"

namespace {

// The band the report is drawn on, and where its lines go.
constexpr int kBandTop = 192;
constexpr int kBandBottom = 288;
constexpr int kBandOpacity = 240;
constexpr int kTextX = 10;
constexpr int kLine1Y = 200;
constexpr int kLine1SecondHalfY = 210;
constexpr int kLine2Y = 234;
constexpr int kLine2SecondHalfY = 244;
constexpr int kLine3Y = 260;
constexpr int kWaitSleepMilliseconds = 16;
// A confirm or click held for more polls than this ends the wait.
constexpr int kHeldPollsToEnd = 10;
// Stops every interpreter for the rest of the frame.
constexpr int32_t kStopAllCommands = 5000000;
// The exit code of a headless run on its own that stopped on a report: nobody can answer its
// wait, and a check of the run must not take it for one that played to its end.
constexpr int kExitStoppedOnReport = 2;

const uint32_t kWhite = 0xFFFFFFFFu;

// The text after the first occurrence of the executable's folder (anywhere), or without it when
// it leads the text.
std::string WithoutFolder(const std::string& line, bool anywhere) {
  if (ExeFolder.empty()) return line;
  std::size_t found = line.find(ExeFolder);
  if (found == std::string::npos || (!anywhere && found != 0)) return line;
  return line.substr(found + ExeFolder.size());
}

void DrawLine(const std::string& line, int y, int secondHalfY) {
  if (secondHalfY >= 0 && kit::GetTextWidthPlain(line) >= ScreenWidth) {
    std::size_t middle = ErrorLineSplitPoint(line);
    kit::DrawTextPlain(kTextX, y, line.substr(0, middle), kWhite);
    kit::DrawTextPlain(kTextX, secondHalfY, line.substr(middle), kWhite);
    return;
  }
  kit::DrawTextPlain(kTextX, y, line, kWhite);
}

void Abandon() {
  TheEngineState.CommandsThisFrame = kStopAllCommands;
  TheEngineState.EngineMode = -1;
}

bool PumpTwice() {
  bool closed = kit::PumpWindowMessages() != 0;
  closed = kit::PumpWindowMessages() != 0 || closed;
  return closed;
}

// The reporter of the running game: the error log, the band on the screen, the debug window's
// text and the wait for the player.
class GameErrorReporter : public ErrorReporter {
 public:
  void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
              const std::string& line3) override;
  bool Silent() const override {
    // Silent while a restart loads the data, and before and after the game runs.
    return TheEngineState.ReinitPending || TheEngineState.EngineMode <= 0;
  }
  void LogHeldBack(const std::string& line1, int64_t count) override {
    AppendErrorLog(WithoutFolder(line1, true) + " (x" + std::to_string(count) + ")");
    AppendErrorLog("--------------------");
  }
};

void GameErrorReporter::Report(bool writePendingSaves, const std::string& line1,
                               const std::string& line2, const std::string& line3) {
  if (Silent()) return;
  // The report comes from inside a running command: nothing replaces the game until it is over
  // (its wait keeps the system keys for the game loop).
  GameReplacementHold holdReplacements;
  if (writePendingSaves) FlushPendingSaves();

  std::string l1 = WithoutFolder(line1, true);
  std::string l2 = WithoutFolder(line2, false);
  std::string l3 = WithoutFolder(line3, false);
  AppendErrorLog(l1);
  AppendErrorLog(l2);
  AppendErrorLog(l3);
  AppendErrorLog("--------------------");

  if (kit::GetWindowStateFlag() || TheEngineState.EngineMode == -1) {
    Abandon();
    return;
  }

  const char* locale = LocaleNameForIndex(CharacterSetIndex);
  std::string location = " -->[";
  if (RunningMapEventId != -1) location += FormatText("MapEv%d/", RunningMapEventId);
  if (RunningCommonEventId != -1) location += FormatText(GetLocalizedText("ｺﾓﾝ%d/"), RunningCommonEventId);
  location += FormatText(GetLocalizedText("%d行]"), RunningLine);

  // A headless run on its own: the report is said where its runner reads it, and the run ends
  // there with a code that says so.
  if (kit::headless::RunsUnattended()) {
    kit::headless::PrintReport("Error report", l1 + "\n" + l2 + "\n" + l3 + "\n" + location);
    ExitGame(kExitStoppedOnReport);
  }

  // Without a window (the kit not started) there is nothing to show or wait on.
  bool shown = kit::IsKitStarted();
  if (shown) {
    // A report can come in the middle of a frame's draw: the band is shown over the frame the
    // player saw last, with the mask off, and the draw goes on afterwards in the state it had,
    // from the pixels it had drawn.
    int blendMode = 0, blendParameter = 0, red = 255, green = 255, blue = 255;
    kit::GetBlendMode(&blendMode, &blendParameter);
    kit::GetDrawColourScale(&red, &green, &blue);
    const int target = kit::GetDrawTarget();
    const int filter = kit::GetSampleFilter();
    const bool masked = kit::IsMaskEnabled();
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetMaskEnabled(0);
    kit::SetSampleFilter(0);
    kit::SetDrawColourScale(255, 255, 255);
    SetErrorFont();
    kit::PresentOverLastFrame([&] {
      kit::SetBlendMode(1, kBandOpacity);
      kit::DrawRectangle(0, kBandTop, ScreenWidth, kBandBottom, kit::MakeColorCode(0, 50, 0), 1);
      kit::SetDrawColourScale(255, 255, 255);
      kit::SetBlendMode(1, 255);
      DrawLine(l1, kLine1Y, kLine1SecondHalfY);
      DrawLine(l2, kLine2Y, kLine2SecondHalfY);
      DrawLine(l3, kLine3Y, -1);
    });
    kit::SetDrawTargetImage(target);
    kit::SetBlendMode(blendMode, blendParameter);
    kit::SetDrawColourScale(red, green, blue);
    kit::SetSampleFilter(filter);
    kit::SetMaskEnabled(masked ? 1 : 0);
  }

  DebugWindowText += Utf8ToLocale(locale, l1 + "\r\n" + l2 + "\r\n" + l3);
  DebugWindowText += Utf8ToLocale(locale, location);
  DebugWindowText += "\r\n";
  TheEngineState.LastErrorText = l1 + "\n" + l2 + "\n" + l3;
  // The window shows the report while the player reads it, also when the game ends in the wait.
  DebugWindow::Refresh();

  if (!shown) return;
  // After the player asked for a reset or a data update in an earlier report of this frame, the
  // reports go on to the frame's end without a wait.
  if (SystemKeysDeferred()) {
    PutBackGameFont();
    return;
  }

  // Wait for the player: a new confirm or click, one held a while, or the reset or data update
  // key pressed in the wait, which acts once the frame has ended (it would replace what the
  // reporting command is using). A reset key still down from before the report (the one that
  // ended the report before, also over the reset it asked for) does not end it. The keys are the
  // report's: a text entry open under it sees none of them.
  kit::TextInputHold hold;
  // The frame's own press of those keys is kept for the game loop: the wait's polls replace it.
  if (TheInputState.F12Pressed || TheInputState.F11Pressed) DeferSystemKeys();
  PumpTwice();
  int heldPolls = 0;
  for (;;) {
    // A replay that is being stopped polls nothing: the player's own keys end its report.
    const bool replayStopping = ReplayMode && ReplayStopRequest;
    if (replayStopping) ReplayMode = false;
    TheInputState.Poll();
    if (replayStopping) ReplayMode = true;
    const InputState& input = TheInputState;
    if (input.F12Pressed || input.F11Pressed) {
      DeferSystemKeys();
      break;
    }
    if (input.ConfirmPressed || input.MouseLeftPressed) break;
    if (input.ConfirmHeld || input.MouseLeftHeld) {
      if (++heldPolls > kHeldPollsToEnd) break;
    } else {
      heldPolls = 0;
    }
    kit::SleepMilliseconds(kWaitSleepMilliseconds);
    if (PumpTwice()) {
      Abandon();
      return;
    }
  }
  // The frame goes on to the windows and the hero, which must not take the press as theirs.
  TheInputState.SpendPresses();
  PutBackGameFont();
}

}  // namespace

void InstallGameErrorReporter() {
  static GameErrorReporter reporter;
  InstallErrorReporter(&reporter);
}

#include "shell/debug_window.h"

#include <algorithm>
#include <cmath>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "platform/os.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"

namespace {

constexpr std::size_t kShownBytes = 2000;
// The collected text's form of one literal backslash.
constexpr std::size_t kLiteralBackslashBytes = 3;
// The window keeps this far inside the monitor's right edge.
constexpr int kMonitorMargin = 200;
constexpr int kGap = 2;
// Pixels per dialog unit, across and down.
// Room left after the label's text.
constexpr int kLabelPadding = 4;
constexpr double kUnitWidth = 1.5;
constexpr double kUnitHeight = 1.625;

int Across(int units) { return static_cast<int>(std::lround(units * kUnitWidth)); }
int Down(int units) { return static_cast<int>(std::lround(units * kUnitHeight)); }

kit::Rect Control(int x, int y, int width, int height) {
  return {Across(x), Down(y), Across(x + width), Down(y + height)};
}

const char* GameLocale() { return LocaleNameForIndex(CharacterSetIndex); }

int64_t bytesRead = 0;

}  // namespace

kit::SideWindowLayout DebugWindowLayout() {
  // The window's own texts are not translated.
  kit::SideWindowLayout layout;
  layout.caption = "デバッグウィンドウ";
  layout.client = {Across(132), Down(295)};
  layout.textView = Control(0, 0, 132, 270);
  layout.label = Control(0, 273, 94, 17);
  layout.labelText = " F3:デバッグウィンドウ切換";
  layout.button = Control(94, 274, 37, 18);
  layout.buttonText = "ログ保存";
  // The label takes the width its text needs; the button, the view and the window move over.
  const int needed = kit::SideWindowTextWidth(layout.labelText) + kLabelPadding;
  layout.label.right = std::max(layout.label.right, layout.label.left + needed);
  const int shift = std::max(0, layout.label.right - layout.button.left);
  layout.button.left += shift;
  layout.button.right += shift;
  layout.textView.right += shift;
  layout.client.width += shift;
  return layout;
}

kit::Point DebugWindowPosition(const kit::Rect& gameWindow, const kit::Rect& cursorMonitor) {
  kit::Rect monitor = cursorMonitor;
  if (monitor == kit::Rect()) {
    monitor = kit::GetMonitorRectNearest((gameWindow.left + gameWindow.right) / 2,
                                         (gameWindow.top + gameWindow.bottom) / 2);
  }
  return {std::min(gameWindow.right + kGap, monitor.right - kMonitorMargin), gameWindow.top};
}

std::string DebugWindowShownText() {
  // The text grows by every report and debug text of the run, and is shown at every frame that
  // adds to it: only its end is looked at. Each shown byte comes from at most one escape of the
  // collected text, so the shown end lies within the last kShownBytes escapes' worth of bytes
  // and a little more for a character or an escape cut at the front. The piece starts at a byte
  // below 0x40, which no code page uses inside a character: a whole character starts after it.
  const std::string& text = DebugWindowText;
  constexpr std::size_t kLookedAtBytes = kShownBytes * kLiteralBackslashBytes + 8;
  std::size_t from = 0;
  if (text.size() > kLookedAtBytes) {
    from = text.size() - kLookedAtBytes;
    while (from > 0 && static_cast<unsigned char>(text[from]) >= 0x40) --from;
  }
  bytesRead += static_cast<int64_t>(text.size() - from);
  const std::string restored = RestoreBackslashes(text.substr(from));
  const std::string shown =
      LastBytesAtWholeCharacters(restored, kShownBytes, CodePageOfLocale(GameLocale()));
  return LocaleToUtf8(GameLocale(), shown);
}

int64_t DebugWindowBytesRead() { return bytesRead; }

void DebugWindow::Open() {
  MainWindowHandle = kit::GetMainWindowHandle();
  if (!kit::OpenSideWindow(DebugWindowLayout(),
                           DebugWindowPosition(kit::GetWindowRect(), CursorMonitorRect),
                           MainWindowHandle))
    return;
  kit::SetSideWindowHook(&DebugWindow::DialogProc);
  kit::FocusGameWindow();
  DebugWindowText.clear();
  DebugWindowRefresh = 1;
  DebugWindowOpen = 1;
}

void DebugWindow::Refresh() {
  if (DebugWindowOpen && kit::IsSideWindowOpen()) kit::SetSideWindowText(DebugWindowShownText());
  DebugWindowRefresh = 0;
}

void DebugWindow::Destroy() {
  DebugWindowOpen = 0;
  kit::CloseSideWindow();
}

void DebugWindow::DialogProc(kit::SideWindowEvent event) {
  if (event == kit::SideWindowEvent::CloseBox) {
    Destroy();
    return;
  }
  // The game goes on while the desktop's program has the focus.
  kit::SetRunWhenInactive(true);
  SaveDebugLog();
  kit::SetRunWhenInactive(RunWhenInactiveSetting != 0);
  kit::FocusSideWindow();
  kit::FocusGameWindow();
}

bool SaveDebugLog() {
  std::string text;
  text.reserve(DebugWindowText.size());
  for (std::size_t i = 0; i < DebugWindowText.size(); ++i) {
    if (DebugWindowText[i] == '\r' && i + 1 < DebugWindowText.size() && DebugWindowText[i + 1] == '\n')
      continue;
    text += DebugWindowText[i];
  }
  const std::string path = ExeFolder + "DebugLog.txt";
  // A link that leads out of the game folder is refused as a file that cannot be written.
  if (kit::os::ResolveInsideFolder(ExeFolder.empty() ? "." : ExeFolder, "DebugLog.txt").empty()) {
    ReportUnwritableTextFile(path);
    return false;
  }
  if (!WriteTextFile(RestoreBackslashes(text), path)) return false;
  kit::os::OpenFileWithSystem(path);
  TestPlayError(false, GetLocalizedText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"));
  return true;
}

// The headless back end: a window that exists only as numbers, devices the caller sets, a manual
// clock, message boxes kept in memory and printed to standard error, clipboard and web addresses
// kept in memory. Each present hands the mixer's output for the clock time since the last one to
// nowhere, as a device would play it.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/text_input.h"

namespace kit {
namespace {

// The frame a framed window gets around its client area (a title bar).
constexpr int kTitleBarHeight = 30;

// The manual clock, in microseconds; other threads (a download worker) may read it.
std::atomic<int64_t> manualClock{0};

// At most this much output is mixed at one pull, so that a test that moves the clock on by
// hours does not mix them all; sounds then fall behind the clock by the rest.
constexpr int64_t kLongestAudioCatchUpMicroseconds = 1000000;
constexpr int64_t kLongestWaitWithoutPresent = 1000000;
constexpr int kAudioChunkFrames = 4096;

const Rect kDefaultDisplay{0, 0, 1920, 1080};
const Rect kDefaultUsable{0, 0, 1920, 1040};

class HeadlessBackend : public backend::Backend {
 public:
  bool IsHeadless() const override { return true; }

  std::vector<Rect> DisplayBounds() override { return displays; }
  std::vector<Rect> DisplayUsableBounds() override { return usable; }
  int DesktopColorDepth() override { return depth; }
  bool CursorDesktopPosition(Point& position) override {
    position = cursorDesktop;
    return true;
  }

  bool OpenWindow(const backend::WindowConfig& config) override {
    open = true;
    maximized = false;
    applied = config;
    NoteTitle(config.title);
    Rect display = displays[std::min<std::size_t>(config.displayIndex, displays.size() - 1)];
    Size size{config.ClientWidth(), config.ClientHeight()};
    origin = config.positioned ? config.clientOrigin
                               : Point{display.left + (display.Width() - size.width) / 2,
                                       display.top + (display.Height() - size.height) / 2};
    windowedOrigin = origin;
    Layout();
    audioClock = manualClock.load();
    audioRemainder = 0;
    return true;
  }

  void CloseWindow() override {
    open = false;
    confined = false;
  }

  void UpdateWindow(const backend::WindowConfig& config) override {
    bool moved = config.displayIndex != applied.displayIndex && !config.positioned;
    if (config.title != applied.title) NoteTitle(config.title);
    applied = config;
    if (moved) {
      Rect display = displays[std::min<std::size_t>(config.displayIndex, displays.size() - 1)];
      windowedOrigin = {display.left + (display.Width() - config.ClientWidth()) / 2,
                        display.top + (display.Height() - config.ClientHeight()) / 2};
    }
    Layout();
  }

  Size ClientSize() override { return client; }
  Point ClientOrigin() override { return origin; }
  backend::Borders FrameBorders() override {
    backend::Borders borders;
    if (applied.windowed && applied.style != kWindowStyleFrameless) borders.top = kTitleBarHeight;
    return borders;
  }
  void MoveClientTo(Point where) override {
    windowedOrigin = where;
    Layout();
  }
  void Maximize() override { pendingMaximize = 1; }
  void Restore() override { pendingMaximize = 0; }
  void SetCursorConfinement(const Rect* clientRect) override {
    confined = clientRect != nullptr;
    if (clientRect) confinement = *clientRect;
  }
  bool WarpMouse(Point where) override {
    mouse = where;
    return open;
  }
  void Present(const Surface& backBuffer, const Viewport&, int) override {
    presentedFrame = backBuffer;
    lastPresentClock = manualClock.load();
    PlayAudioUntilNow();
  }

  // Every title the open window showed, oldest first; a title set again in a row counts once.
  void NoteTitle(const std::string& title) {
    if (titles.empty() || titles.back() != title) titles.push_back(title);
  }
  std::vector<std::string> titles;

  // Pulls and drops the mixer's frames for the clock time since the last pull.
  void PlayAudioUntilNow() {
    const int64_t now = manualClock.load();
    const int64_t elapsed =
        std::clamp<int64_t>(now - audioClock, 0, kLongestAudioCatchUpMicroseconds);
    audioClock = now;
    // Counted in millionths of a frame, so that a part of a frame carries to the next present.
    const int64_t due = elapsed * kMixRate + audioRemainder;
    int64_t frames = due / 1000000;
    audioRemainder = due % 1000000;
    if (frames > 0 && audioScratch.empty())
      audioScratch.resize(static_cast<std::size_t>(kAudioChunkFrames) * kMixChannels);
    while (frames > 0) {
      const int chunk = static_cast<int>(std::min<int64_t>(frames, kAudioChunkFrames));
      MixSoundOutput(audioScratch.data(), chunk);
      if (keepAudio) {
        keptAudio.insert(keptAudio.end(), audioScratch.begin(),
                         audioScratch.begin() + static_cast<std::ptrdiff_t>(chunk) * kMixChannels);
      }
      frames -= chunk;
    }
  }

  // Text input queued for a later pump.
  struct QueuedText {
    int pumps;
    std::string text;
    std::vector<TextInputKey> keys;
  };
  std::vector<QueuedText> queuedText;

  // Key changes and touch points queued for a later pump.
  struct QueuedKey {
    int pumps;
    int scanCode;
    bool held;
  };
  std::vector<QueuedKey> queuedKeys;
  struct QueuedTouches {
    int pumps;
    std::vector<TouchPoint> points;
  };
  std::vector<QueuedTouches> queuedTouches;

  void DeliverQueuedDevices() {
    std::vector<QueuedKey> laterKeys;
    for (const QueuedKey& queued : queuedKeys) {
      if (queued.pumps > 1) {
        laterKeys.push_back({queued.pumps - 1, queued.scanCode, queued.held});
        continue;
      }
      headless::SetKey(queued.scanCode, queued.held);
    }
    queuedKeys = std::move(laterKeys);
    std::vector<QueuedTouches> laterTouches;
    for (QueuedTouches& queued : queuedTouches) {
      if (--queued.pumps > 0) {
        laterTouches.push_back(std::move(queued));
        continue;
      }
      backend::Devices().touches = std::move(queued.points);
    }
    queuedTouches = std::move(laterTouches);
  }

  void DeliverQueuedText() {
    std::vector<QueuedText> later;
    for (QueuedText& queued : queuedText) {
      if (--queued.pumps > 0) {
        later.push_back(std::move(queued));
        continue;
      }
      FeedTextInput(queued.text);
      for (TextInputKey key : queued.keys) FeedTextInputKey(key);
    }
    queuedText = std::move(later);
  }

  void Pump(backend::WindowEvents& events, int) override {
    manualClock += headless::kPumpMicroseconds;
    // Kept output keeps up with the clock between presents too, as a sound device pulls it on
    // its own: a sound started in a frame that presents nothing (the first one, or one the
    // pacing skips) then starts where the frame ran, not back at the last present. Without
    // keeping, only presents pull, so a test may pull the mixer itself between them.
    if (open && keepAudio) PlayAudioUntilNow();
    // With a frame limit, a run that waits for the player (a report, a box of the game) ends
    // once its clock has gone on a second without a present: nothing can answer it.
    if (frameLimit > 0 && manualClock.load() - lastPresentClock > kLongestWaitWithoutPresent)
      pendingClose = true;
    DeliverQueuedText();
    DeliverQueuedDevices();
    if (pendingClose) events.closeAsked = true;
    pendingClose = false;
    if (pendingFocus >= 0) {
      events.focusChanged = true;
      events.focused = pendingFocus == 1;
    }
    pendingFocus = -1;
    if (pendingMaximize >= 0 && open) {
      bool wanted = pendingMaximize == 1;
      if (wanted != maximized) {
        maximized = wanted;
        Layout();
        events.maximizeChanged = true;
        events.maximized = wanted;
        events.resized = true;
      }
    }
    pendingMaximize = -1;
    if (pendingResize.width > 0 && open && applied.windowed && !maximized) {
      client = pendingResize;
      events.resized = true;
    }
    pendingResize = {};
    events.keyPressed = keyPressed;
    keyPressed = false;
    events.sideCloseAsked = pendingSideClose && side.open;
    events.sideButtonPressed = pendingSideButton && side.open;
    pendingSideClose = pendingSideButton = false;
  }

  bool ReadMouse(Point& where, int& buttons) override {
    if (!mouseSet) return false;
    where = mouse;
    buttons = mouseButtons;
    return true;
  }

  int64_t NowMicroseconds() override { return manualClock.load(); }
  bool FixedLocalTime(LocalTime& time) override {
    if (!localTimeSet) return false;
    time = localTime;
    return true;
  }
  void SleepMicroseconds(int64_t microseconds) override {
    if (microseconds > 0) manualClock += microseconds;
  }

  int ShowMessageBox(const std::string& text, const std::string& caption, int style) override {
    boxes.push_back({text, caption, style});
    // Said where a player running without a window reads it, as a box would have shown it.
    backend::PrintMessageBox(text, caption);
    if (answer != 0) return answer;
    return style == os::kBoxYesNo ? os::kAnswerYes : os::kAnswerOk;
  }
  bool SetClipboardText(const std::string& text) override {
    clipboard = text;
    hasClipboard = true;
    return true;
  }
  bool GetClipboardText(std::string& text) override {
    text = clipboard;
    return hasClipboard;
  }
  bool OpenWebAddress(const std::string& address) override {
    webAddresses.push_back(address);
    return true;
  }
  bool OpenSideWindow(const SideWindowLayout& layout, Point where) override {
    if (!open) return false;
    side.open = true;
    ++side.opened;
    side.layout = layout;
    side.where = where;
    side.text.clear();
    return true;
  }
  void CloseSideWindow() override {
    side.open = false;
    pendingSideClose = pendingSideButton = false;
  }
  void SetSideWindowText(const std::string& text) override { side.text = text; }
  void FocusWindow(bool toSide) override { side.focused = toSide && side.open; }
  bool OpenFile(const std::string& path) override {
    openedFiles.push_back(path);
    return true;
  }
  bool PresentsEndRun(int presented) override {
    if (presentHook) presentHook(presented);
    return frameLimit > 0 && presented >= frameLimit;
  }
  // Nobody but the test presses a key here.
  bool KeyMayCome() override {
    for (const QueuedKey& queued : queuedKeys)
      if (queued.held) return true;
    return false;
  }
  bool RestartProgram(const std::vector<std::string>& arguments) override {
    restarts.push_back(arguments);
    return true;
  }

  // Places the client area from the mode, the scale and the maximised state.
  void Layout() {
    Rect display = displays[std::min<std::size_t>(applied.displayIndex, displays.size() - 1)];
    if (!applied.windowed) {
      origin = {display.left, display.top};
      client = {display.Width(), display.Height()};
    } else if (maximized) {
      Rect area = usable[std::min<std::size_t>(applied.displayIndex, usable.size() - 1)];
      int top = FrameBorders().top;
      origin = {area.left, area.top + top};
      client = {area.Width(), area.Height() - top};
    } else {
      origin = windowedOrigin;
      client = {applied.ClientWidth(), applied.ClientHeight()};
    }
  }

  // Desktop.
  std::vector<Rect> displays{kDefaultDisplay};
  std::vector<Rect> usable{kDefaultUsable};
  int depth = 32;
  Point cursorDesktop;

  // Window.
  bool open = false;
  backend::WindowConfig applied;
  Point origin;
  Point windowedOrigin;
  Size client;
  bool maximized = false;
  bool confined = false;
  Rect confinement;
  Surface presentedFrame;
  int frameLimit = 0;
  // The frame limit came from KUVO_HEADLESS_FRAMES and no test has set one since: the program
  // runs on its own, and nobody can answer what waits for the player.
  bool unattended = false;
  int64_t lastPresentClock = 0;
  std::function<void(int)> presentHook;

  // Audio: the clock time mixed up to, and the part of a frame not yet mixed (in millionths).
  int64_t audioClock = 0;
  int64_t audioRemainder = 0;
  std::vector<float> audioScratch;
  bool keepAudio = false;
  std::vector<float> keptAudio;

  // What the player does, delivered at the next pump.
  bool pendingClose = false;
  int pendingFocus = -1;
  int pendingMaximize = -1;
  Size pendingResize;
  bool keyPressed = false;
  bool pendingSideClose = false;
  bool pendingSideButton = false;

  // The side window as recorded, and the files opened.
  headless::SideWindowRecord side;
  std::vector<std::string> openedFiles;

  // Devices and clock.
  bool localTimeSet = false;
  LocalTime localTime;
  Point mouse;
  bool mouseSet = false;
  int mouseButtons = 0;

  // Kept in memory.
  std::vector<os::RecordedMessageBox> boxes;
  int answer = 0;
  std::string clipboard;
  bool hasClipboard = false;
  std::vector<std::string> webAddresses;
  std::vector<std::vector<std::string>> restarts;
};

HeadlessBackend& TheHeadless() {
  static HeadlessBackend headless;
  return headless;
}

// KUVO_HEADLESS_FRAMES=N ends a headless run after N presents.
int FrameLimitFromEnvironment() {
  const char* value = std::getenv("KUVO_HEADLESS_FRAMES");
  if (value == nullptr) return 0;
  char* end = nullptr;
  long frames = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || frames <= 0 || frames > 1000000000L) return 0;
  return static_cast<int>(frames);
}

}  // namespace

namespace backend {

Backend& Headless() {
  static bool initialised = [] {
    TheHeadless().frameLimit = FrameLimitFromEnvironment();
    TheHeadless().unattended = TheHeadless().frameLimit > 0;
    return true;
  }();
  (void)initialised;
  return TheHeadless();
}

}  // namespace backend

namespace headless {

void UseHeadlessBackend() {
  backend::Headless();
  backend::SelectHeadless();
}

bool IsHeadless() { return backend::Current().IsHeadless(); }

bool RunsUnattended() { return IsHeadless() && TheHeadless().unattended; }

void PrintReport(const std::string& caption, const std::string& text) {
  backend::PrintMessageBox(text, caption);
}

void Reset() {
  backend::ResetWindowState();
  backend::ResetInputState();
  HeadlessBackend& headless = TheHeadless();
  headless = HeadlessBackend();
  manualClock = 0;
  headless.frameLimit = FrameLimitFromEnvironment();
  headless.unattended = headless.frameLimit > 0;
}

void AdvanceClock(int64_t microseconds) { TheHeadless().SleepMicroseconds(microseconds); }

void SetLocalTime(const LocalTime& time) {
  TheHeadless().localTime = time;
  TheHeadless().localTimeSet = true;
}

void TypeText(const std::string& text) { FeedTextInput(text); }
void PressTextInputKey(TextInputKey key) { FeedTextInputKey(key); }
void QueueTextInput(int pumps, const std::string& text, std::vector<TextInputKey> keys) {
  TheHeadless().queuedText.push_back({pumps, text, std::move(keys)});
}

void SetKey(int scanCode, bool held) {
  if (scanCode < 0 || scanCode >= kKeyCount) return;
  uint8_t& key = backend::Devices().keys[scanCode];
  if (held && key == 0) {
    TheHeadless().keyPressed = true;
    backend::Devices().pressedSinceRead[scanCode] = 1;
  }
  key = held ? 1 : 0;
}

void QueueKey(int pumps, int scanCode, bool held) {
  TheHeadless().queuedKeys.push_back({pumps, scanCode, held});
}

void SetTouchPoints(const std::vector<TouchPoint>& points) { backend::Devices().touches = points; }

void QueueTouchPoints(int pumps, const std::vector<TouchPoint>& points) {
  TheHeadless().queuedTouches.push_back({pumps, points});
}

void ReleaseAllKeys() {
  for (uint8_t& key : backend::Devices().keys) key = 0;
}

void SetPad(int pad, const PadDevice& device) {
  if (pad < 1 || pad > kMaxPads) return;
  backend::Devices().pads[pad - 1] = device;
}

void SetMouse(int clientX, int clientY) {
  TheHeadless().mouse = {clientX, clientY};
  TheHeadless().mouseSet = true;
}

void SetMouseButtons(int buttons) { TheHeadless().mouseButtons = buttons; }
void TurnWheel(int notches) { backend::Devices().wheelNotches += notches; }

void SetDisplays(const std::vector<Rect>& bounds, const std::vector<Rect>& usable) {
  if (bounds.empty()) return;
  TheHeadless().displays = bounds;
  TheHeadless().usable = usable.size() == bounds.size() ? usable : bounds;
}

void SetDesktopColorDepth(int bits) { TheHeadless().depth = bits; }
void SetCursorDesktopPosition(Point position) { TheHeadless().cursorDesktop = position; }

void SetFocus(bool focused) { TheHeadless().pendingFocus = focused ? 1 : 0; }
void ClickClose() { TheHeadless().pendingClose = true; }
void PlayerMaximize(bool maximized) { TheHeadless().pendingMaximize = maximized ? 1 : 0; }
void PlayerResize(int clientWidth, int clientHeight) {
  TheHeadless().pendingResize = {clientWidth, clientHeight};
}

void SetFrameLimit(int presents) {
  TheHeadless().frameLimit = std::max(0, presents);
  TheHeadless().unattended = false;
  TheHeadless().lastPresentClock = manualClock.load();
}

void SetPresentHook(std::function<void(int presented)> hook) {
  TheHeadless().presentHook = std::move(hook);
}

bool CursorConfinement(Rect& clientRect) {
  if (!TheHeadless().confined) return false;
  clientRect = TheHeadless().confinement;
  return true;
}

const std::vector<std::string>& OpenedWebAddresses() { return TheHeadless().webAddresses; }
const std::vector<std::string>& OpenedFiles() { return TheHeadless().openedFiles; }
const std::vector<std::string>& ShownWindowTitles() { return TheHeadless().titles; }
const SideWindowRecord& RecordedSideWindow() { return TheHeadless().side; }
void PressSideWindowButton() { TheHeadless().pendingSideButton = true; }
void ClickSideWindowClose() { TheHeadless().pendingSideClose = true; }
const std::vector<std::vector<std::string>>& RecordedRestarts() { return TheHeadless().restarts; }
const Surface& PresentedFrame() { return TheHeadless().presentedFrame; }
void KeepMixedOutput(bool keep) { TheHeadless().keepAudio = keep; }
const std::vector<float>& KeptMixedOutput() { return TheHeadless().keptAudio; }

}  // namespace headless

namespace os {

const std::vector<RecordedMessageBox>& RecordedMessageBoxes() { return TheHeadless().boxes; }
void ClearRecordedMessageBoxes() { TheHeadless().boxes.clear(); }
void SetHeadlessMessageBoxAnswer(int answer) { TheHeadless().answer = answer; }

}  // namespace os

}  // namespace kit

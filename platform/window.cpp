#include "platform/window.h"

#include <signal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/backend.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/movie_images.h"
#include "platform/os.h"
#include "platform/side_window.h"
#include "platform/text_input.h"

namespace kit {
namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct WindowState {
  backend::WindowConfig config;
  int requestedDisplay = -1;
  bool started = false;
  bool closeAsked = false;
  bool active = true;
  bool maximized = false;
  bool runWhenInactive = false;
  bool confined = false;
  bool holdsInstanceLock = false;
  Rect confinement;
  std::function<void(bool)> stateHook;
  int presented = 0;
  int frameDraws = 0;
  // What the last PresentBackBuffer showed: the back buffer is drawn over by the next frame. A
  // present swaps the shown pixels in here; see BackBuffer.
  Surface lastPresented;
  WindowHandle handle = 0;
};

// Every window the kit opens gets a handle of its own, also across resets of the window state,
// so that a handle kept from an earlier window never names the one open now.
WindowHandle lastHandle = 0;

WindowState& State() {
  static WindowState state;
  return state;
}

backend::Backend& Back() { return backend::Current(); }

volatile sig_atomic_t endSignalled = 0;

void OnEndSignal(int) {
  endSignalled = 1;
  // A box waited for in its own process would hold the program open for a player who is gone.
  backend::EndBoxProcessOnSignal();
}

// Takes in an end signal heard since the last look.
void NoteEndSignal() {
  if (endSignalled) State().closeAsked = true;
}

int ClampedDisplay(int index) {
  int count = GetDisplayCount();
  return index >= 0 && index < count ? index : 0;
}

void ApplyIfOpen() {
  if (State().started) Back().UpdateWindow(State().config);
}

void ResizeBackBuffer() {
  Surface& buffer = BackBuffer();
  const backend::WindowConfig& config = State().config;
  if (buffer.width != config.width || buffer.height != config.height)
    buffer.Resize(config.width, config.height, kOpaqueBlack);
}

// Where the client area of a window that has not opened yet will be.
Point PlannedClientOrigin() {
  const backend::WindowConfig& config = State().config;
  if (config.positioned) return config.clientOrigin;
  std::vector<Rect> displays = Back().DisplayBounds();
  Rect display = displays[ClampedDisplay(State().requestedDisplay)];
  if (!config.windowed) return {display.left, display.top};
  return {display.left + (display.Width() - config.ClientWidth()) / 2,
          display.top + (display.Height() - config.ClientHeight()) / 2};
}

}  // namespace

namespace {

Surface& HeldBackBuffer() {
  static Surface buffer;
  return buffer;
}

// After a present the back buffer's pixels are the shown frame's, in lastPresented, and the
// buffer holds the frame before: it takes them back at its next use, unless that use fills it
// whole (BackBufferToOverwrite), as every frame's first draw does. A frame costs no copy.
bool backBufferStale = false;

}  // namespace

Surface& BackBuffer() {
  Surface& buffer = HeldBackBuffer();
  if (backBufferStale) {
    backBufferStale = false;
    buffer.pixels = State().lastPresented.pixels;
  }
  return buffer;
}

Surface& BackBufferToOverwrite() {
  backBufferStale = false;
  return HeldBackBuffer();
}

namespace backend {

int WindowConfig::ClientWidth() const {
  return std::max(1, static_cast<int>(std::lround(width * scaleX)));
}
int WindowConfig::ClientHeight() const {
  return std::max(1, static_cast<int>(std::lround(height * scaleY)));
}

Viewport ComputeViewport(const WindowConfig& config, Size client) {
  if (config.width <= 0 || config.height <= 0 || client.width <= 0 || client.height <= 0)
    return {0, 0, std::max(client.width, 0), std::max(client.height, 0)};
  if (config.windowed) {
    if (config.fitScreen) return {0, 0, client.width, client.height};
    return {0, 0, config.ClientWidth(), config.ClientHeight()};
  }
  // Full screen keeps the aspect: the largest size that fits, centred, bars around it.
  double scale = std::min(static_cast<double>(client.width) / config.width,
                          static_cast<double>(client.height) / config.height);
  int width = std::max(1, static_cast<int>(std::lround(config.width * scale)));
  int height = std::max(1, static_cast<int>(std::lround(config.height * scale)));
  return {(client.width - width) / 2, (client.height - height) / 2, width, height};
}

std::string NormalizeLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

void PrintMessageBox(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s\n%s\n", caption.c_str(), NormalizeLineBreaks(text).c_str());
}

void ResetWindowState() {
  // The back buffer keeps its pixels across a reset, as across a new start of the kit.
  BackBuffer();
  State() = WindowState();
  ResetSideWindowState();
}

}  // namespace backend

// The signals that ask a program to end become a close of the window, heard by the next pump.
void ListenForEndSignals() {
  static bool listening = false;
  if (listening) return;
  listening = true;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StartKit() {
  WindowState& state = State();
  if (state.started) return 0;
  ListenForEndSignals();
  backend::Backend& back = Back();
  // A headless run is a test aid: several may share one folder, so only real runs take the lock.
  if (!back.IsHeadless()) {
    if (!os::AcquireInstanceLock(os::ExecutableFolder())) return -1;
    state.holdsInstanceLock = true;
  }
  state.config.displayIndex = ClampedDisplay(state.requestedDisplay);
  ResizeBackBuffer();
  if (!back.OpenWindow(state.config)) {
    if (state.holdsInstanceLock) os::ReleaseInstanceLock();
    state.holdsInstanceLock = false;
    return -1;
  }
  state.started = true;
  state.handle = ++lastHandle;
  state.closeAsked = false;
  state.active = true;
  state.maximized = false;
  state.presented = 0;
  // The back buffer keeps its pixels also across a new start of the kit.
  BackBuffer();
  state.lastPresented = Surface();
  if (state.confined) ConfineCursor(state.confinement);
  return 0;
}

void ShutdownKit() {
  WindowState& state = State();
  CloseSideWindow();
  if (state.started) Back().CloseWindow();
  state.started = false;
  state.handle = 0;
  state.confined = false;
  if (state.holdsInstanceLock) os::ReleaseInstanceLock();
  state.holdsInstanceLock = false;
}

bool IsKitStarted() { return State().started; }
WindowHandle GetMainWindowHandle() { return State().handle; }

int SetScreenMode(int width, int height, int bitsPerPixel, int refreshRate) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return -1;
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return -1;
  backend::WindowConfig& config = State().config;
  config.width = width;
  config.height = height;
  config.bitsPerPixel = bitsPerPixel;
  if (refreshRate > 0) config.refreshRate = refreshRate;
  if (State().started) {
    ResizeBackBuffer();
    ApplyIfOpen();
  }
  return 0;
}

Size GetScreenSize() { return {State().config.width, State().config.height}; }
int GetScreenBitsPerPixel() { return State().config.bitsPerPixel; }
int GetDesktopColorDepth() { return Back().DesktopColorDepth(); }

void SetWindowedMode(bool windowed) {
  backend::WindowConfig& config = State().config;
  if (config.windowed == windowed) return;
  config.windowed = windowed;
  ApplyIfOpen();
}
bool IsWindowedMode() { return State().config.windowed; }

void SetFullScreenScaling(int mode, int) {
  State().config.scaling = mode == 0 ? 0 : 1;
  ApplyIfOpen();
}
int GetFullScreenScaling() { return State().config.scaling; }

void SetWindowResizable(bool resizable, bool fitScreen) {
  State().config.resizable = resizable;
  State().config.fitScreen = fitScreen;
  ApplyIfOpen();
}
bool IsWindowResizable() { return State().config.resizable; }

void SetWindowStyle(int style) {
  State().config.style = style == kWindowStyleFrameless ? kWindowStyleFrameless : kWindowStyleFramed;
  ApplyIfOpen();
}
int GetWindowStyle() { return State().config.style; }

void SetWindowScale(double x, double y) {
  if (!(x > 0.0)) return;
  if (y == -1.0 || !(y > 0.0)) y = x;
  State().config.scaleX = x;
  State().config.scaleY = y;
  ApplyIfOpen();
}
double GetWindowScale() { return State().config.scaleX; }
double GetWindowScaleY() { return State().config.scaleY; }

void SetWindowTitle(const std::string& title) {
  State().config.title = title;
  ApplyIfOpen();
}
const std::string& GetWindowTitle() { return State().config.title; }

Point GetClientOrigin() {
  if (State().started) return Back().ClientOrigin();
  return PlannedClientOrigin();
}

Size GetClientSize() {
  if (State().started) return Back().ClientSize();
  const backend::WindowConfig& config = State().config;
  if (!config.windowed) {
    Rect display = Back().DisplayBounds()[ClampedDisplay(State().requestedDisplay)];
    return {display.Width(), display.Height()};
  }
  return {config.ClientWidth(), config.ClientHeight()};
}

Point GetWindowOrigin() {
  Point client = GetClientOrigin();
  backend::Borders borders = Back().FrameBorders();
  return {client.x - borders.left, client.y - borders.top};
}

void SetWindowPosition(int x, int y) {
  backend::Borders borders = Back().FrameBorders();
  Point client{x + borders.left, y + borders.top};
  State().config.positioned = true;
  State().config.clientOrigin = client;
  if (State().started) Back().MoveClientTo(client);
}

Rect GetWindowRect() {
  Point client = GetClientOrigin();
  Size size = GetClientSize();
  backend::Borders borders = Back().FrameBorders();
  return {client.x - borders.left, client.y - borders.top, client.x + size.width + borders.right,
          client.y + size.height + borders.bottom};
}

int GetDisplayCount() { return static_cast<int>(Back().DisplayBounds().size()); }

void SetDisplayIndex(int index) {
  State().requestedDisplay = index;
  State().config.displayIndex = ClampedDisplay(index);
  State().config.positioned = false;
  ApplyIfOpen();
}

int GetDisplayIndex() {
  if (!State().started) return ClampedDisplay(State().requestedDisplay);
  // The display the window's centre lies on (the player may have moved it).
  Point origin = GetClientOrigin();
  Size size = GetClientSize();
  Rect nearest = GetMonitorRectNearest(origin.x + size.width / 2, origin.y + size.height / 2);
  std::vector<Rect> displays = Back().DisplayBounds();
  for (std::size_t i = 0; i < displays.size(); ++i)
    if (displays[i] == nearest) return static_cast<int>(i);
  return 0;
}

std::vector<Rect> GetMonitorRects() { return Back().DisplayBounds(); }
std::vector<Rect> GetMonitorUsableRects() { return Back().DisplayUsableBounds(); }

Rect GetMonitorRectNearest(int x, int y) {
  std::vector<Rect> displays = Back().DisplayBounds();
  Rect best = displays.front();
  long long bestDistance = LLONG_MAX;
  for (const Rect& display : displays) {
    if (display.Contains(x, y)) return display;
    long long dx = x < display.left ? display.left - x : (x >= display.right ? x - display.right + 1 : 0);
    long long dy = y < display.top ? display.top - y : (y >= display.bottom ? y - display.bottom + 1 : 0);
    long long distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = display;
    }
  }
  return best;
}

Size GetFullScreenClientSize() {
  std::vector<Rect> usable = Back().DisplayUsableBounds();
  int index = GetDisplayIndex();
  Rect area = index < static_cast<int>(usable.size()) ? usable[index] : usable.front();
  backend::Borders borders = Back().FrameBorders();
  return {std::max(1, area.Width() - borders.left - borders.right),
          std::max(1, area.Height() - borders.top - borders.bottom)};
}

bool GetCursorDesktopPosition(Point& position) { return Back().CursorDesktopPosition(position); }

void ShowMouseCursor(bool shown) {
  if (State().config.cursorShown == shown) return;
  State().config.cursorShown = shown;
  ApplyIfOpen();
}
bool IsMouseCursorShown() { return State().config.cursorShown; }

bool ConfineCursor(const Rect& desktopRect) {
  WindowState& state = State();
  if (!state.started || desktopRect.Width() <= 0 || desktopRect.Height() <= 0) return false;
  Point origin = Back().ClientOrigin();
  Rect client{desktopRect.left - origin.x, desktopRect.top - origin.y, desktopRect.right - origin.x,
              desktopRect.bottom - origin.y};
  Back().SetCursorConfinement(&client);
  state.confined = true;
  state.confinement = desktopRect;
  return true;
}

void ReleaseCursor() {
  if (State().started) Back().SetCursorConfinement(nullptr);
  State().confined = false;
}
bool IsCursorConfined() { return State().confined; }
Rect GetCursorConfinement() { return State().confined ? State().confinement : Rect{}; }

void SetRunWhenInactive(bool run) { State().runWhenInactive = run; }
bool GetRunWhenInactive() { return State().runWhenInactive; }
bool IsWindowActive() { return State().started && State().active; }

void MaximizeWindow() {
  if (State().started) Back().Maximize();
}
void RestoreWindow() {
  if (State().started) Back().Restore();
}
void SendWindowCommand(WindowHandle window, WindowCommand command) {
  if (window == 0 || window != State().handle) return;
  if (command == WindowCommand::Maximize) {
    MaximizeWindow();
  } else {
    RestoreWindow();
  }
}
bool IsWindowMaximized() { return State().maximized; }
void SetWindowStateHook(std::function<void(bool)> hook) { State().stateHook = std::move(hook); }

void RequestWindowClose() { State().closeAsked = true; }
int QueryKitEndState(int) {
  NoteEndSignal();
  return State().closeAsked ? 1 : 0;
}
bool IsEndSignalled() { return endSignalled != 0; }
bool GetWindowStateFlag() { return State().closeAsked; }

namespace {

// Shows the back buffer as the next presented frame.
void ShowBackBuffer() {
  WindowState& state = State();
  backend::Backend& back = Back();
  back.Present(BackBuffer(), ComputeViewport(state.config, back.ClientSize()), state.config.scaling);
  ++state.presented;
  state.frameDraws = GetDrawnImageCount();
  ResetDrawnImageCount();
  if (back.PresentsEndRun(state.presented)) state.closeAsked = true;
}

}  // namespace

void PresentBackBuffer() {
  WindowState& state = State();
  if (!state.started) return;
  ResizeBackBuffer();
  ShowBackBuffer();
  Surface& buffer = BackBuffer();
  Surface& shown = state.lastPresented;
  if (shown.width != buffer.width || shown.height != buffer.height) {
    shown = buffer;
    return;
  }
  std::swap(shown.pixels, buffer.pixels);
  backBufferStale = true;
}

void PresentOverLastFrame(const std::function<void()>& draw) {
  WindowState& state = State();
  if (!state.started) return;
  ResizeBackBuffer();
  Surface& buffer = BackBuffer();
  std::vector<uint32_t> drawing = std::move(buffer.pixels);
  const Surface& shown = state.lastPresented;
  if (shown.width == buffer.width && shown.height == buffer.height) {
    buffer.pixels = shown.pixels;
  } else {
    // Nothing was shown at this size yet: the window is black.
    buffer.Resize(buffer.width, buffer.height, kOpaqueBlack);
  }
  if (draw) draw();
  ShowBackBuffer();
  // The buffer's size holds: nothing above resizes it.
  buffer.pixels = std::move(drawing);
}

int GetPresentedFrameCount() { return State().presented; }
int GetFrameDrawnImageCount() { return State().frameDraws; }

Viewport GetPresentViewport() { return backend::ComputeViewport(State().config, GetClientSize()); }

namespace {

// Takes in what one pump reported.
void ApplyEvents(const backend::WindowEvents& events) {
  WindowState& state = State();
  if (events.closeAsked) state.closeAsked = true;
  if (events.focusChanged) {
    state.active = events.focused;
    // The clip follows the window when focus comes back (the player may have moved it).
    if (state.active && state.confined) ConfineCursor(state.confinement);
  }
  if (events.maximizeChanged && events.maximized != state.maximized) {
    if (state.stateHook) state.stateHook(events.maximized);
    state.maximized = events.maximized;
  }
  if (events.resized && state.config.windowed && state.config.fitScreen && !state.maximized) {
    // A resize by the player becomes the window scale, as if it had been set.
    Size client = Back().ClientSize();
    if (client.width > 0 && client.height > 0) {
      state.config.scaleX = static_cast<double>(client.width) / state.config.width;
      state.config.scaleY = static_cast<double>(client.height) / state.config.height;
    }
  }
  // A window uncovered, restored or resized shows the last frame again at once: a wait for the
  // player (a key after a screenshot, a report, a viewer) presents nothing itself.
  if ((events.exposed || events.resized) && state.started && state.presented > 0)
    Back().PresentAgain(ComputeViewport(state.config, Back().ClientSize()));
}

constexpr int kInactiveWaitMilliseconds = 50;

}  // namespace

int PumpWindowMessages() {
  WindowState& state = State();
  if (!state.started) return state.closeAsked ? -1 : 0;
  backend::Backend& back = Back();
  backend::WindowEvents events;
  back.Pump(events, 0);
  ApplyEvents(events);
  backend::DeliverSideWindowEvents(events);
  NoteEndSignal();
  movie::PumpMovies();
  // Without run-when-inactive the game waits here until it has focus again.
  while (!state.closeAsked && !state.active && !state.runWhenInactive && !back.IsHeadless()) {
    backend::WindowEvents more;
    back.Pump(more, kInactiveWaitMilliseconds);
    ApplyEvents(more);
    backend::DeliverSideWindowEvents(more);
    NoteEndSignal();
  }
  return state.closeAsked ? -1 : 0;
}

int WaitAnyKey() {
  backend::Backend& back = Back();
  if (!State().started) return -1;
  // The key that ends the wait is not typed into a text entry under it.
  TextInputHold hold;
  // A press that came before the wait is not one that ends it.
  uint8_t before[kKeyCount];
  TakeKeyboardPresses(before);
  const uint8_t* pressed = backend::Devices().pressedSinceRead;
  for (;;) {
    backend::WindowEvents events;
    back.Pump(events, kInactiveWaitMilliseconds);
    ApplyEvents(events);
    backend::DeliverSideWindowEvents(events);
    NoteEndSignal();
    if (State().closeAsked) return -1;
    const bool keyPressed =
        events.keyPressed && std::any_of(pressed, pressed + kKeyCount, [](uint8_t key) { return key != 0; });
    if (keyPressed || !back.KeyMayCome()) {
      // The key that ended the wait is spent, and so is every key held with it: none counts as
      // a press or as held at the next read, until it is released.
      SpendHeldKeys();
      return 0;
    }
  }
}

}  // namespace kit

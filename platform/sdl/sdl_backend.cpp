// The SDL back end: the game window with a streaming texture for the back buffer, the event pump,
// keyboard, pads and mouse, displays, message boxes and the clipboard. The audio device opens with
// the window and closes with it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/text_input.h"
#include "platform/window.h"

namespace kit {
namespace {

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

Rect FromSdl(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// Hat directions in hundredths of a degree clockwise from up; -1 centred.
int HatAngle(bool up, bool right, bool down, bool left) {
  if (up && right) return 4500;
  if (right && down) return 13500;
  if (down && left) return 22500;
  if (left && up) return 31500;
  if (up) return 0;
  if (right) return 9000;
  if (down) return 18000;
  if (left) return 27000;
  return -1;
}

int HatAngleOfSdl(Uint8 hat) {
  return HatAngle(hat & SDL_HAT_UP, hat & SDL_HAT_RIGHT, hat & SDL_HAT_DOWN, hat & SDL_HAT_LEFT);
}

// How many times of 10 ms a fill waits for the window manager to take a frame away.
constexpr int kFrameWaitTries = 30;

// A wheel notch over the side window's text scrolls it by this much.
constexpr int kSideWheelLines = 3;
constexpr int kSideWheelPixels = 24;

uint8_t TriggerByte(Sint16 value) { return static_cast<uint8_t>(std::clamp<int>(value, 0, 32767) * 255 / 32767); }

// The X display went away (the server ended, or the connection was killed from outside): Xlib
// would end the process on the spot, by exit(1). Its connection is marked broken instead, its calls
// then fail, and the pump reports a close, so that the run ends as the close box ends it.
volatile sig_atomic_t displayLost = 0;

int OnDisplayLost(Display*) {
  displayLost = 1;
  return 0;
}

void KeepRunningAfterDisplayLost(Display*, void*) { displayLost = 1; }

// The game window destroyed by another program (a window manager's destroy, a tool's
// windowclose): the next request on it fails with an X error, on which Xlib's own handler would
// end the process by exit(1). The window is marked gone instead, and the pump reports a close.
volatile sig_atomic_t windowGone = 0;
// The X window of the game window, 0 while none is open.
XID watchedWindow = 0;

bool IsGoneWindowError(const XErrorEvent& error) {
  return watchedWindow != 0 && error.resourceid == watchedWindow &&
         (error.error_code == BadWindow || error.error_code == BadDrawable);
}

int OnXError(Display*, XErrorEvent* error) {
  if (IsGoneWindowError(*error)) {
    windowGone = 1;
    return 0;
  }
  // Any other failed request is no reason to end the game: it is said and passed over.
  std::fprintf(stderr, "window: X error %d on request %d.%d\n", error->error_code, error->request_code,
               error->minor_code);
  return 0;
}

// Every connection of the process (Xlib's handlers are process-wide); the display's own end of
// the process is taken away once its window gives the connection. The window's destruction is
// heard as it happens too (its DestroyNotify, through SDL's system events).
void WatchDisplayConnection(SDL_Window* window) {
  XSetIOErrorHandler(OnDisplayLost);
  XSetErrorHandler(OnXError);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    XSetIOErrorExitHandler(info.info.x11.display, KeepRunningAfterDisplayLost, nullptr);
    watchedWindow = info.info.x11.window;
    windowGone = 0;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
}

// True for the system event that says the game window was destroyed.
bool IsWindowDestroyedEvent(const SDL_Event& event) {
  const SDL_SysWMmsg* message = event.syswm.msg;
  return message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
         message->msg.x11.event.type == DestroyNotify && watchedWindow != 0 &&
         message->msg.x11.event.xdestroywindow.window == watchedWindow;
}

struct OpenPad {
  SDL_JoystickID id = -1;
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
};

class SdlBackend : public backend::Backend {
 public:
  SdlBackend() : clockBase_(MonotonicMicroseconds()) {
    // The kit hears the end signals itself (a close the pump reports, no box left waiting).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  }

  bool IsHeadless() const override { return false; }

  std::vector<Rect> DisplayBounds() override {
    std::vector<Rect> displays;
    if (EnsureVideo()) {
      int count = SDL_GetNumVideoDisplays();
      for (int i = 0; i < count; ++i) {
        SDL_Rect rect;
        if (SDL_GetDisplayBounds(i, &rect) == 0) displays.push_back(FromSdl(rect));
      }
    }
    if (displays.empty()) displays.push_back({0, 0, 640, 480});
    return displays;
  }

  std::vector<Rect> DisplayUsableBounds() override {
    std::vector<Rect> displays;
    if (EnsureVideo()) {
      int count = SDL_GetNumVideoDisplays();
      for (int i = 0; i < count; ++i) {
        SDL_Rect rect;
        if (SDL_GetDisplayUsableBounds(i, &rect) == 0) displays.push_back(FromSdl(rect));
      }
    }
    if (displays.empty()) return DisplayBounds();
    return displays;
  }

  int DesktopColorDepth() override {
    if (!EnsureVideo()) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    // X11 calls its ordinary 8-bit-per-channel visuals 24 bits deep; they take four bytes.
    if (SDL_BYTESPERPIXEL(mode.format) == 4) return 32;
    return SDL_BITSPERPIXEL(mode.format);
  }

  bool CursorDesktopPosition(Point& position) override {
    if (!EnsureVideo()) return false;
    SDL_GetGlobalMouseState(&position.x, &position.y);
    return true;
  }

  bool OpenWindow(const backend::WindowConfig& config) override {
    if (!EnsureVideo()) {
      std::fprintf(stderr, "window: no display to open it on (KUVO_HEADLESS=1 runs without one)\n");
      return false;
    }
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (config.style == kWindowStyleFrameless) flags |= SDL_WINDOW_BORDERLESS;
    if (config.resizable && config.style != kWindowStyleFrameless) flags |= SDL_WINDOW_RESIZABLE;
    if (!config.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int x = config.positioned ? config.clientOrigin.x : static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(config.displayIndex));
    int y = config.positioned ? config.clientOrigin.y : static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(config.displayIndex));
    window_ = SDL_CreateWindow(config.title.c_str(), x, y, config.ClientWidth(), config.ClientHeight(), flags);
    if (window_ == nullptr) {
      std::fprintf(stderr, "window: %s\n", SDL_GetError());
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      std::fprintf(stderr, "renderer: %s\n", SDL_GetError());
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    // After the renderer: an OpenGL one makes the X window anew, and the first is destroyed.
    WatchDisplayConnection(window_);
    applied_ = config;
    SDL_ShowCursor(config.cursorShown ? SDL_ENABLE : SDL_DISABLE);
    // Japanese keyboards print "@" on the key right of P.
    jisLayout_ = SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT;
    // Without a device the game still runs, silently.
    if (!OpenAudioOutput()) std::fprintf(stderr, "audio: no output device; sound is off\n");
    return true;
  }

  void CloseWindow() override {
    LetGoOfLostDisplay();
    LetGoOfGoneWindow();
    CloseSideWindow();
    CloseAudioOutput();
    for (OpenPad& pad : pads_) ClosePad(pad);
    for (PadDevice& device : backend::Devices().pads) device = PadDevice();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    watchedWindow = 0;
    windowGone = 0;
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    filled_ = false;
    framedPlaceKept_ = false;
    placeOnceFramed_ = false;
    pendingMaximize_ = -1;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }

  void UpdateWindow(const backend::WindowConfig& config) override {
    if (LetGoOfLostDisplay() || LetGoOfGoneWindow() || window_ == nullptr) return;
    backend::WindowConfig before = applied_;
    applied_ = config;
    if (config.title != before.title) SDL_SetWindowTitle(window_, config.title.c_str());
    if (config.cursorShown != before.cursorShown) SDL_ShowCursor(config.cursorShown ? SDL_ENABLE : SDL_DISABLE);
    if (config.style != before.style) {
      const bool frameless = config.style == kWindowStyleFrameless;
      // Where the window lies with its frame, for the way back from a fill that takes it away.
      if (frameless && !filled_) KeepFramedPlace();
      SDL_SetWindowBordered(window_, frameless ? SDL_FALSE : SDL_TRUE);
      if (!frameless && placeOnceFramed_) PlaceOnceFramed();
    }
    SDL_SetWindowResizable(window_, config.resizable && config.style != kWindowStyleFrameless ? SDL_TRUE : SDL_FALSE);
    if (config.windowed != before.windowed)
      SDL_SetWindowFullscreen(window_, config.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    bool maximized = filled_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    // A filled window that loses its frame grows into the frame's room.
    if (filled_ && config.style != before.style) FillUsableArea();
    if (config.windowed && !maximized) {
      int width = 0, height = 0;
      SDL_GetWindowSize(window_, &width, &height);
      if (width != config.ClientWidth() || height != config.ClientHeight())
        SDL_SetWindowSize(window_, config.ClientWidth(), config.ClientHeight());
    }
    if (config.displayIndex != before.displayIndex && !config.positioned)
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(config.displayIndex),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(config.displayIndex));
  }

  Size ClientSize() override {
    Size size;
    if (window_) SDL_GetWindowSize(window_, &size.width, &size.height);
    return size;
  }

  Point ClientOrigin() override {
    Point origin;
    if (window_) SDL_GetWindowPosition(window_, &origin.x, &origin.y);
    return origin;
  }

  backend::Borders FrameBorders() override {
    backend::Borders borders;
    if (window_) SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom, &borders.right);
    return borders;
  }

  void MoveClientTo(Point origin) override {
    if (window_) SDL_SetWindowPosition(window_, origin.x, origin.y);
  }
  // The kit's maximise fills the usable area of the window's display itself, by moving and sizing
  // the window: a window manager may refuse to maximise a window of fixed size, and without one
  // nothing would. The change is reported by the next pump, as one from the player would be.
  void Maximize() override {
    if (window_ == nullptr || filled_) return;
    SDL_GetWindowPosition(window_, &beforeFill_.x, &beforeFill_.y);
    SDL_GetWindowSize(window_, &beforeFill_.w, &beforeFill_.h);
    // The frame was taken away just before: the place to come back to is the one it had with it.
    if (applied_.style == kWindowStyleFrameless && framedPlaceKept_) {
      beforeFill_.x = framedPlace_.x;
      beforeFill_.y = framedPlace_.y;
    }
    filled_ = true;
    FillUsableArea();
    pendingMaximize_ = 1;
  }
  // Back from the kit's fill to the place and size before it, or from a maximise by the window
  // manager (the player's).
  void Restore() override {
    if (window_ == nullptr) return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(window_);
    if (filled_) {
      filled_ = false;
      SDL_SetWindowSize(window_, beforeFill_.w, beforeFill_.h);
      SDL_SetWindowPosition(window_, beforeFill_.x, beforeFill_.y);
      // Placed without its frame, the window would move by the frame when it comes back: it is
      // placed again once the frame is there.
      placeOnceFramed_ = applied_.style == kWindowStyleFrameless;
      framedPlaceKept_ = false;
    }
    pendingMaximize_ = 0;
  }

  void SetCursorConfinement(const Rect* clientRect) override {
    if (window_ == nullptr) return;
    if (clientRect == nullptr) {
      SDL_SetWindowMouseRect(window_, nullptr);
      return;
    }
    SDL_Rect rect{clientRect->left, clientRect->top, clientRect->Width(), clientRect->Height()};
    SDL_SetWindowMouseRect(window_, &rect);
  }

  bool WarpMouse(Point client) override {
    if (window_ == nullptr) return false;
    SDL_WarpMouseInWindow(window_, client.x, client.y);
    return true;
  }

  void Present(const Surface& backBuffer, const Viewport& viewport, int scaling) override {
    if (LetGoOfLostDisplay() || LetGoOfGoneWindow() || renderer_ == nullptr || backBuffer.width <= 0 ||
        backBuffer.height <= 0)
      return;
    if (texture_ == nullptr || textureWidth_ != backBuffer.width || textureHeight_ != backBuffer.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   backBuffer.width, backBuffer.height);
      if (texture_ == nullptr) return;
      // The back buffer's alpha is not shown: premultiplied pixels are what lies over black.
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      textureWidth_ = backBuffer.width;
      textureHeight_ = backBuffer.height;
    }
    SDL_SetTextureScaleMode(texture_, scaling == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_UpdateTexture(texture_, nullptr, backBuffer.pixels.data(), backBuffer.width * 4);
    ShowTexture(viewport);
  }

  void PresentAgain(const Viewport& viewport) override {
    if (LetGoOfLostDisplay() || LetGoOfGoneWindow() || renderer_ == nullptr || texture_ == nullptr) return;
    ShowTexture(viewport);
  }

  // The texture, which holds the frame presented last, shown at the viewport over black.
  void ShowTexture(const Viewport& viewport) {
    // The renderer may count in other units than the window (high-density displays).
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    double sx = windowWidth > 0 ? static_cast<double>(outputWidth) / windowWidth : 1.0;
    double sy = windowHeight > 0 ? static_cast<double>(outputHeight) / windowHeight : 1.0;
    SDL_Rect target{static_cast<int>(viewport.x * sx), static_cast<int>(viewport.y * sy),
                    static_cast<int>(viewport.width * sx), static_cast<int>(viewport.height * sy)};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
    shownViewport_ = viewport;
  }

  void Pump(backend::WindowEvents& events, int waitMilliseconds) override {
    if (!videoReady_) return;
    if (LetGoOfLostDisplay()) {
      events.closeAsked = true;
      return;
    }
    if (LetGoOfGoneWindow()) events.closeAsked = true;
    // The system's text input (and its input method) runs while an entry takes input.
    bool wantText = IsTextInputActive();
    if (wantText != SDL_IsTextInputActive()) {
      if (wantText) {
        SDL_StartTextInput();
      } else {
        SDL_StopTextInput();
      }
    }
    if (wantText) PlaceInputMethodWindow();
    if (pendingMaximize_ >= 0) {
      events.maximizeChanged = true;
      events.maximized = pendingMaximize_ == 1;
      pendingMaximize_ = -1;
    }
    SDL_Event event;
    if (waitMilliseconds > 0 && SDL_WaitEventTimeout(&event, waitMilliseconds)) Handle(event, events);
    while (SDL_PollEvent(&event)) Handle(event, events);
    if (LetGoOfGoneWindow()) events.closeAsked = true;
    ReadKeyboard();
    ReadTouches();
    ReadPads();
  }

  bool ReadMouse(Point& client, int& buttons) override {
    if (window_ == nullptr) return false;
    // The global state keeps counting outside the window (above it, over the title bar).
    int globalX = 0, globalY = 0;
    Uint32 state = SDL_GetGlobalMouseState(&globalX, &globalY);
    Point origin = ClientOrigin();
    client = {globalX - origin.x, globalY - origin.y};
    buttons = ((state & SDL_BUTTON_LMASK) ? kMouseLeft : 0) | ((state & SDL_BUTTON_RMASK) ? kMouseRight : 0) |
              ((state & SDL_BUTTON_MMASK) ? kMouseMiddle : 0);
    return true;
  }

  int64_t NowMicroseconds() override { return MonotonicMicroseconds() - clockBase_; }

  void SleepMicroseconds(int64_t microseconds) override {
    if (microseconds <= 0) return;
    timespec duration{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, &duration) != 0) {
    }
  }

  int ShowMessageBox(const std::string& text, const std::string& caption, int style) override {
    std::string shown = backend::NormalizeLineBreaks(text);
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    auto add = [&](int answer, const char* label, Uint32 flags) {
      buttons[count].flags = flags;
      buttons[count].buttonid = answer;
      buttons[count].text = label;
      ++count;
    };
    int fallback = os::kAnswerOk;
    if (style == os::kBoxYesNo) {
      add(os::kAnswerYes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(os::kAnswerNo, "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
      fallback = os::kAnswerYes;
    } else if (style == os::kBoxOkCancel) {
      add(os::kAnswerOk, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(os::kAnswerCancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else {
      add(os::kAnswerOk, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = window_;
    data.title = caption.c_str();
    data.message = shown.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = 0;
    if (HasDisplay()) {
      // The box's own process ends with the program, and an end signal ends it.
      backend::BeginBoxProcess();
      const bool shown = !IsEndSignalled() && SDL_ShowMessageBox(&data, &answer) == 0 && answer > 0;
      backend::EndBoxProcess();
      if (shown) return answer;
    }
    // No display to show it on: the text goes to standard error and the default button answers.
    backend::PrintMessageBox(text, caption);
    return fallback;
  }

  bool SetClipboardText(const std::string& text) override {
    return EnsureVideo() && SDL_SetClipboardText(text.c_str()) == 0;
  }

  bool GetClipboardText(std::string& text) override {
    if (!EnsureVideo() || !SDL_HasClipboardText()) return false;
    char* value = SDL_GetClipboardText();
    if (value == nullptr) return false;
    text = value;
    SDL_free(value);
    return true;
  }

  bool OpenWebAddress(const std::string& address) override { return backend::LaunchWithSystemOpener(address); }
  bool OpenFile(const std::string& path) override { return backend::LaunchWithSystemOpener(path); }

  bool OpenSideWindow(const SideWindowLayout& layout, Point where) override {
    if (LetGoOfLostDisplay() || window_ == nullptr) return false;
    CloseSideWindow();
    side_ = SDL_CreateWindow(layout.caption.c_str(), where.x, where.y, layout.client.width,
                             layout.client.height, SDL_WINDOW_SHOWN | SDL_WINDOW_UTILITY);
    if (side_ == nullptr) {
      std::fprintf(stderr, "side window: %s\n", SDL_GetError());
      return false;
    }
    // The position asked for is the frame's; SDL places the client area.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(side_, &top, &left, &bottom, &right) == 0 && (top != 0 || left != 0))
      SDL_SetWindowPosition(side_, where.x + left, where.y + top);
    sideRenderer_ = SDL_CreateRenderer(side_, -1, 0);
    if (sideRenderer_ == nullptr) sideRenderer_ = SDL_CreateRenderer(side_, -1, SDL_RENDERER_SOFTWARE);
    if (sideRenderer_ == nullptr) {
      SDL_DestroyWindow(side_);
      side_ = nullptr;
      return false;
    }
    sideLayout_ = layout;
    sideText_.clear();
    sideLinesAboveEnd_ = 0;
    sideScrollX_ = 0;
    DrawSide();
    return true;
  }

  void CloseSideWindow() override {
    LetGoOfLostDisplay();
    if (sideTexture_) SDL_DestroyTexture(sideTexture_);
    if (sideRenderer_) SDL_DestroyRenderer(sideRenderer_);
    if (side_) {
      SDL_DestroyWindow(side_);
    }
    sideTexture_ = nullptr;
    sideRenderer_ = nullptr;
    side_ = nullptr;
  }

  void SetSideWindowText(const std::string& text) override {
    sideText_ = text;
    sideLinesAboveEnd_ = 0;
    DrawSide();
  }

  void FocusWindow(bool toSide) override {
    SDL_Window* target = toSide ? side_ : window_;
    if (target) SDL_RaiseWindow(target);
  }

  // Shows the side window's pixels as the kit's renderer draws them.
  void DrawSide() {
    if (sideRenderer_ == nullptr) return;
    Surface pixels = backend::RenderSideWindow(sideLayout_, sideText_, sideLinesAboveEnd_, sideScrollX_);
    if (pixels.width <= 0 || pixels.height <= 0) return;
    if (sideTexture_ == nullptr) {
      sideTexture_ = SDL_CreateTexture(sideRenderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       pixels.width, pixels.height);
      if (sideTexture_ == nullptr) return;
      SDL_SetTextureBlendMode(sideTexture_, SDL_BLENDMODE_NONE);
    }
    SDL_UpdateTexture(sideTexture_, nullptr, pixels.pixels.data(), pixels.width * 4);
    SDL_RenderClear(sideRenderer_);
    SDL_RenderCopy(sideRenderer_, sideTexture_, nullptr, nullptr);
    SDL_RenderPresent(sideRenderer_);
  }

  bool IsSideEvent(Uint32 windowId) const { return side_ != nullptr && windowId == SDL_GetWindowID(side_); }

  // The side window's own events: its close box, its button, the wheel over its text.
  void HandleSide(const SDL_Event& event, backend::WindowEvents& events) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) events.sideCloseAsked = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) DrawSide();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT &&
            sideLayout_.button.Contains(event.button.x, event.button.y))
          events.sideButtonPressed = true;
        break;
      case SDL_MOUSEWHEEL: {
        int lines = event.wheel.y;
        int across = event.wheel.x;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          lines = -lines;
          across = -across;
        }
        sideLinesAboveEnd_ = std::max(0, sideLinesAboveEnd_ + lines * kSideWheelLines);
        sideScrollX_ = std::max(0, sideScrollX_ + across * kSideWheelPixels);
        DrawSide();
        break;
      }
      default:
        break;
    }
  }
  bool RestartProgram(const std::vector<std::string>& arguments) override {
    return backend::ReplaceProcess(arguments);
  }
  bool PresentsEndRun(int) override { return false; }

 private:
  // Once the display is gone, the windows are only forgotten: SDL would wait on the broken
  // connection for answers to their destruction that never come. True when it is gone.
  bool LetGoOfLostDisplay() {
    if (!displayLost) return false;
    sideTexture_ = nullptr;
    sideRenderer_ = nullptr;
    side_ = nullptr;
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    return true;
  }

  // A game window destroyed from outside is only forgotten, with what draws into it: SDL's own
  // destruction would wait for the window to be unmapped, which never comes. The side window is
  // another window and stays. True when it is gone.
  bool LetGoOfGoneWindow() {
    if (!windowGone) return false;
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    return true;
  }

  // The input method's candidate window goes beside the entry's cursor: its back-buffer place
  // carried into the window through the viewport of the last present.
  void PlaceInputMethodWindow() {
    int x = 0, y = 0, height = 0;
    if (!TextInputCaret(x, y, height) || textureWidth_ <= 0 || textureHeight_ <= 0) return;
    const Viewport& view = shownViewport_;
    SDL_Rect rect{view.x + x * view.width / textureWidth_, view.y + y * view.height / textureHeight_,
                  1, std::max(1, height * view.height / textureHeight_)};
    if (rect.x == caretRect_.x && rect.y == caretRect_.y && rect.h == caretRect_.h) return;
    caretRect_ = rect;
    SDL_SetTextInputRect(&rect);
  }

  void KeepFramedPlace() {
    SDL_GetWindowPosition(window_, &framedPlace_.x, &framedPlace_.y);
    int top = 0, left = 0, bottom = 0, right = 0;
    framedPlaceHadFrame_ = SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
                           (top != 0 || left != 0 || bottom != 0 || right != 0);
    framedPlaceKept_ = true;
  }

  // SDL places a window by its frame as last reported: the window manager is given a moment to
  // put the frame back and report it (when it framed the window before), then the window goes
  // where it was before the fill.
  void PlaceOnceFramed() {
    placeOnceFramed_ = false;
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int i = 0; framedPlaceHadFrame_ && i < kFrameWaitTries; ++i) {
      if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
          (top != 0 || left != 0 || bottom != 0 || right != 0))
        break;
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    SDL_SetWindowPosition(window_, beforeFill_.x, beforeFill_.y);
  }

  // The client area over the usable area of the window's display, inside the frame if it has one.
  void FillUsableArea() {
    int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 && SDL_GetDisplayBounds(display, &area) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (applied_.style == kWindowStyleFrameless) {
      // SDL places a window by its frame as last reported: the window manager is given a moment
      // to take the frame away first.
      for (int i = 0; i < kFrameWaitTries && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
                      (top != 0 || left != 0 || bottom != 0 || right != 0);
           ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
      }
      top = left = bottom = right = 0;
    } else {
      SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
    }
    SDL_SetWindowSize(window_, std::max(1, area.w - left - right), std::max(1, area.h - top - bottom));
    SDL_SetWindowPosition(window_, area.x + left, area.y + top);
  }

  static bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
  }

  bool EnsureVideo() {
    if (videoReady_) return true;
    if (videoFailed_) return false;
    if (!HasDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      videoFailed_ = true;
      return false;
    }
    videoReady_ = true;
    return true;
  }

  void Handle(const SDL_Event& event, backend::WindowEvents& events) {
    Uint32 windowId = 0;
    if (event.type == SDL_WINDOWEVENT) windowId = event.window.windowID;
    if (event.type == SDL_MOUSEBUTTONDOWN) windowId = event.button.windowID;
    if (event.type == SDL_MOUSEWHEEL) windowId = event.wheel.windowID;
    if (IsSideEvent(windowId)) {
      HandleSide(event, events);
      return;
    }
    switch (event.type) {
      case SDL_QUIT:
        events.closeAsked = true;
        break;
      case SDL_SYSWMEVENT:
        if (IsWindowDestroyedEvent(event)) windowGone = 1;
        break;
      case SDL_WINDOWEVENT:
        if (window_ == nullptr || event.window.windowID != SDL_GetWindowID(window_)) break;
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            events.closeAsked = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            events.focusChanged = true;
            events.focused = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            events.focusChanged = true;
            events.focused = false;
            break;
          case SDL_WINDOWEVENT_MAXIMIZED:
            events.maximizeChanged = true;
            events.maximized = true;
            break;
          case SDL_WINDOWEVENT_RESTORED:
            // While the kit's own fill stands, a restore is one from being minimised.
            if (filled_) break;
            events.maximizeChanged = true;
            events.maximized = false;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            events.resized = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            events.exposed = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (!event.key.repeat) {
          events.keyPressed = true;
          int code = ScanCodeFromUsbUsage(event.key.keysym.scancode, jisLayout_);
          if (code > 0 && code < kKeyCount) backend::Devices().pressedSinceRead[code] = 1;
        }
        FeedEditingKey(event.key.keysym.scancode, event.key.repeat != 0);
        break;
      case SDL_TEXTINPUT:
        FeedTextInput(event.text.text);
        break;
      case SDL_TEXTEDITING:
        FeedTextComposition(event.edit.text);
        break;
      case SDL_MOUSEWHEEL: {
        int notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        backend::Devices().wheelNotches += notches;
        break;
      }
      case SDL_JOYDEVICEADDED:
        AddPad(event.jdevice.which);
        break;
      case SDL_JOYDEVICEREMOVED:
        RemovePad(event.jdevice.which);
        break;
      default:
        break;
    }
  }

  // The editing keys of an active text entry: those that move and delete repeat while held; the
  // keys that end the entry count once per press (a Return held on from a wait that it ended
  // does not confirm the entry under it).
  static void FeedEditingKey(SDL_Scancode code, bool repeat) {
    if (!IsTextInputActive()) return;
    switch (code) {
      case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER:
        if (!repeat) FeedTextInputKey(TextInputKey::Enter);
        break;
      case SDL_SCANCODE_ESCAPE:
        if (!repeat) FeedTextInputKey(TextInputKey::Escape);
        break;
      case SDL_SCANCODE_BACKSPACE: FeedTextInputKey(TextInputKey::Backspace); break;
      case SDL_SCANCODE_DELETE: FeedTextInputKey(TextInputKey::Delete); break;
      case SDL_SCANCODE_HOME: FeedTextInputKey(TextInputKey::Home); break;
      case SDL_SCANCODE_END: FeedTextInputKey(TextInputKey::End); break;
      case SDL_SCANCODE_LEFT: FeedTextInputKey(TextInputKey::Left); break;
      case SDL_SCANCODE_RIGHT: FeedTextInputKey(TextInputKey::Right); break;
      default: break;
    }
  }

  void ReadKeyboard() {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    uint8_t* keys = backend::Devices().keys;
    std::memset(keys, 0, kKeyCount);
    for (int usage = 0; usage < count && usage < 256; ++usage) {
      if (!state[usage]) continue;
      int code = ScanCodeFromUsbUsage(usage, jisLayout_);
      if (code > 0) keys[code] = 1;
    }
  }

  // Every finger of every touch device, its normalised position scaled to the client area.
  void ReadTouches() {
    std::vector<TouchPoint>& touches = backend::Devices().touches;
    touches.clear();
    Size client = ClientSize();
    for (int device = 0; device < SDL_GetNumTouchDevices(); ++device) {
      SDL_TouchID touchId = SDL_GetTouchDevice(device);
      for (int finger = 0; finger < SDL_GetNumTouchFingers(touchId); ++finger) {
        SDL_Finger* point = SDL_GetTouchFinger(touchId, finger);
        if (!point) continue;
        touches.push_back({static_cast<int>(point->x * client.width),
                           static_cast<int>(point->y * client.height),
                           static_cast<int64_t>(point->id)});
      }
    }
  }

  void AddPad(int deviceIndex) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (const OpenPad& pad : pads_)
      if (pad.id == id) return;
    for (OpenPad& pad : pads_) {
      if (pad.joystick != nullptr) continue;
      if (SDL_IsGameController(deviceIndex)) {
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        pad.joystick = pad.controller ? SDL_GameControllerGetJoystick(pad.controller) : nullptr;
      }
      if (pad.joystick == nullptr) pad.joystick = SDL_JoystickOpen(deviceIndex);
      if (pad.joystick) pad.id = SDL_JoystickInstanceID(pad.joystick);
      return;
    }
  }

  static void ClosePad(OpenPad& pad) {
    if (pad.controller) {
      SDL_GameControllerClose(pad.controller);
    } else if (pad.joystick) {
      SDL_JoystickClose(pad.joystick);
    }
    pad = OpenPad();
  }

  void RemovePad(SDL_JoystickID id) {
    for (std::size_t i = 0; i < kMaxPads; ++i) {
      if (pads_[i].joystick == nullptr || pads_[i].id != id) continue;
      ClosePad(pads_[i]);
      // The pads behind it move up, so pad 1 stays the first one still connected.
      for (std::size_t j = i; j + 1 < kMaxPads; ++j) std::swap(pads_[j], pads_[j + 1]);
      return;
    }
  }

  void ReadPads() {
    for (int i = 0; i < kMaxPads; ++i) {
      PadDevice device;
      OpenPad& pad = pads_[i];
      if (pad.controller) {
        SDL_GameController* c = pad.controller;
        device.connected = true;
        device.gameController = true;
        device.axes[0] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        device.axes[1] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        Sint16 left = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        Sint16 right = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // The two triggers share the Z axis, the left one pushing it up.
        device.axes[2] = static_cast<int16_t>(std::clamp<int>(left - right, -32767, 32767));
        device.axes[3] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        device.axes[4] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        device.leftTrigger = TriggerByte(left);
        device.rightTrigger = TriggerByte(right);
        static constexpr SDL_GameControllerButton kOrder[] = {
            SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,  SDL_CONTROLLER_BUTTON_START,
            SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK};
        for (std::size_t b = 0; b < sizeof kOrder / sizeof kOrder[0]; ++b)
          device.buttons[b] = SDL_GameControllerGetButton(c, kOrder[b]) != 0;
        device.hat = HatAngle(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                              SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                              SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                              SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
      } else if (pad.joystick) {
        SDL_Joystick* j = pad.joystick;
        device.connected = true;
        int axes = SDL_JoystickNumAxes(j);
        for (int a = 0; a < 6 && a < axes; ++a) device.axes[a] = SDL_JoystickGetAxis(j, a);
        for (int s = 0; s < 2 && 6 + s < axes; ++s) device.sliders[s] = SDL_JoystickGetAxis(j, 6 + s);
        if (SDL_JoystickNumHats(j) > 0) device.hat = HatAngleOfSdl(SDL_JoystickGetHat(j, 0));
        int buttons = SDL_JoystickNumButtons(j);
        for (int b = 0; b < kPadButtonCount && b < buttons; ++b) device.buttons[b] = SDL_JoystickGetButton(j, b) != 0;
      }
      backend::Devices().pads[i] = device;
    }
  }

  int64_t clockBase_;
  bool videoReady_ = false;
  bool videoFailed_ = false;
  // The side window and what it shows.
  SDL_Window* side_ = nullptr;
  SDL_Renderer* sideRenderer_ = nullptr;
  SDL_Texture* sideTexture_ = nullptr;
  SideWindowLayout sideLayout_;
  std::string sideText_;
  int sideLinesAboveEnd_ = 0;
  int sideScrollX_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  Viewport shownViewport_;
  SDL_Rect caretRect_{-1, -1, 0, 0};
  backend::WindowConfig applied_;
  // The kit's maximise in place, the window's place and size before it, and a change the next
  // pump reports (1 maximised, 0 restored, -1 none).
  bool filled_ = false;
  SDL_Rect beforeFill_{0, 0, 0, 0};
  // The client origin of the window while it still had its frame, taken when the frame was taken
  // away, and whether the window manager framed it then.
  SDL_Point framedPlace_{0, 0};
  bool framedPlaceKept_ = false;
  bool framedPlaceHadFrame_ = false;
  // A fill was undone while the window had no frame: it is placed again when the frame is back.
  bool placeOnceFramed_ = false;
  int pendingMaximize_ = -1;
  bool jisLayout_ = false;
  OpenPad pads_[kMaxPads];
};

}  // namespace

namespace backend {

Backend& Sdl() {
  static SdlBackend sdl;
  return sdl;
}

}  // namespace backend

}  // namespace kit

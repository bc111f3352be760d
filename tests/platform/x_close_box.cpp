/*
 * Lets a test act on another program's X11 window from outside: find it, close it, disturb it,
 * measure it or send it keys. The functions that take a process id go through WithXWindow, which
 * opens a connection for the one call, ignores X errors meanwhile and hands the window found to an
 * action. The others open and close a connection of their own. Both kinds of search, by process
 * and by title, walk the window tree with FirstWindowWhere. Functions that send something report
 * that the request went out, not that the program obeyed.
 */
#include "tests/platform/x_close_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

// A window may be destroyed between the listing and the questions about it (a program that is
// starting opens and closes windows); Xlib's own handler would end the test for that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// False also when the window has no name or is already gone. With part set, the title may stand
// anywhere in the name, so an empty one fits every named window.
bool HasTitle(Display* display, Window window, const std::string& title, bool part = false) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = part ? std::string(name).find(title) != std::string::npos : title == name;
  // Xlib allocated the name, so it is freed here, after the comparison.
  XFree(name);
  return same;
}

// The first window the test takes among the root's children and theirs (a window manager, if
// any, puts its frames in between).
template <typename Takes>
Window FirstWindowWhere(Display* display, Takes takes) {
  // The search goes level by level, so a window nearer the root wins. The first pass offers the
  // root's children, the third their grandchildren; the root itself is not offered.
  std::vector<Window> level{DefaultRootWindow(display)};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<Window> next;
    for (Window parent : level) {
      Window root = 0, up = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      // The parent may have vanished since it was listed; its branch is skipped and the search
      // goes on.
      if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) continue;
      for (unsigned int i = 0; i < count; ++i) {
        if (takes(children[i])) {
          // The id is copied out before the list that holds it is freed.
          const Window found = children[i];
          XFree(children);
          return found;
        }
        next.push_back(children[i]);
      }
      if (children != nullptr) XFree(children);
    }
    level = std::move(next);
  }
  return 0;
}

// The window of that title.
Window FindWindow(Display* display, const std::string& title, bool part = false) {
  return FirstWindowWhere(display, [&](Window w) { return HasTitle(display, w, title, part); });
}

// A window that wants to be asked before closing lists WM_DELETE_WINDOW among its protocols. False
// also when it has no such list.
bool TakesDeleteWindow(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  bool takes = false;
  for (int i = 0; i < count; ++i) takes = takes || protocols[i] == deleteWindow;
  XFree(protocols);
  return takes;
}

bool OfProcess(Display* display, Window window, Atom pidAtom, int pid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool same = false;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands over 32-bit properties as an array of long, even where long has 64 bits, so the
    // value is read as a long and then narrowed. The type and the count are checked before the
    // data is read.
    same = type == XA_CARDINAL && items == 1 && static_cast<int>(*reinterpret_cast<long*>(data)) == pid;
  }
  if (data != nullptr) XFree(data);
  return same;
}

// The window of that process taking WM_DELETE_WINDOW.
Window FindWindowOf(Display* display, int pid) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  return FirstWindowWhere(display, [&](Window w) {
    return OfProcess(display, w, pidAtom, pid) && TakesDeleteWindow(display, w, deleteWindow);
  });
}

// Opens the display, finds the window (of a process, or by title) and hands it to act, with
// errors of the display passed over; whether it was found and act said true.
template <typename Find, typename Act>
bool WithXWindow(Find find, Act act) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Xlib has one error handler for the whole process, not one per connection, so the previous one
  // must be put back.
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  const Window window = find(display);
  const bool done = window != 0 && act(display, window);
  // Requests wait in a buffer and their errors come back later. The sync sends them and collects
  // the errors while they are still ignored.
  XSync(display, False);
  XCloseDisplay(display);
  // Restored only after the close, which can itself still bring in errors.
  XSetErrorHandler(previousHandler);
  return done;
}

// Sends the message a window manager sends when the close box is clicked. It is a request, which
// the program is free to turn down.
void SendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes the data an array of longs: first the protocol's atom, then the time.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

bool PressXCloseBoxOf(int pid) {
  return WithXWindow([pid](Display* d) { return FindWindowOf(d, pid); },
                     [](Display* d, Window w) {
                       SendDeleteWindow(d, w);
                       return true;
                     });
}

// The window goes without its program being asked; the program learns of it from the server
// afterwards.
bool DestroyXWindowOf(int pid) {
  return WithXWindow([pid](Display* d) { return FindWindowOf(d, pid); },
                     [](Display* d, Window w) {
                       XDestroyWindow(d, w);
                       return true;
                     });
}

// Harsher than destroying the window: the server closes the whole connection of the client that
// made it, and with it the client's other windows.
bool KillXClientOf(int pid) {
  return WithXWindow([pid](Display* d) { return FindWindowOf(d, pid); },
                     [](Display* d, Window w) {
                       XKillClient(d, w);
                       return true;
                     });
}

bool CoverAndUncoverXWindowOf(int pid) {
  return WithXWindow([&](Display* d) { return FindWindowOf(d, pid); }, [](Display* d, Window w) {
    XWindowAttributes own{};
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own (0, 0) gives the place on the root, where the cover is
    // made.
    if (XGetWindowAttributes(d, w, &own) == 0 ||
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0)
      return false;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from framing or moving the cover, which must lie exactly over the
    // window.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(own.width),
                                       static_cast<unsigned>(own.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, cover);
    // Makes the server handle the mapping before the cover is taken away. Where no compositor
    // keeps the contents, the removal exposes the window beneath and its program is told to paint
    // again.
    XSync(d, False);
    XDestroyWindow(d, cover);
    return true;
  });
}

bool UnmapAndMapXWindowOf(int pid) {
  return WithXWindow([&](Display* d) { return FindWindowOf(d, pid); }, [](Display* d, Window w) {
    XUnmapWindow(d, w);
    // The unmapping is carried out before the mapping is sent, so the program's window really
    // leaves the screen state and comes back with the same id.
    XSync(d, False);
    XMapWindow(d, w);
    return true;
  });
}

// Width and height must be at least 1, as X has no empty windows. A window manager may still
// settle on another size.
bool ResizeXWindowOf(int pid, int width, int height) {
  return WithXWindow([&](Display* d) { return FindWindowOf(d, pid); }, [&](Display* d, Window w) {
    XResizeWindow(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    return true;
  });
}

// Gives the mean of all pixels and channels, from 0 for black to 1 for white. On failure
// brightness keeps its old value.
bool ReadXWindowBrightnessOf(int pid, double& brightness) {
  return WithXWindow([&](Display* d) { return FindWindowOf(d, pid); }, [&](Display* d, Window w) {
    XWindowAttributes own{};
    // The server refuses to read the image of a window that is not viewable, so that is checked
    // first.
    if (XGetWindowAttributes(d, w, &own) == 0 || own.map_state != IsViewable) return false;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(own.width), static_cast<unsigned>(own.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    double sum = 0;
    for (int y = 0; y < own.height; ++y) {
      for (int x = 0; x < own.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        // Takes the pixel as three channels of eight bits in its low 24 bits. A window wholly of
        // 0xFF0000 adds 255 per pixel, and 255 / 765 gives a brightness of one third.
        sum += static_cast<double>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
      }
    }
    XDestroyImage(image);
    brightness = sum / (3.0 * 255.0 * own.width * own.height);
    return true;
  });
}

bool PressXCloseBox(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const Window window = FindWindow(display, title);
  // The search by title, unlike the one by process, does not ask whether the window takes the
  // close message, so it is asked here.
  const bool sent = window != 0 && TakesDeleteWindow(display, window, deleteWindow);
  if (sent) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Sends the message and collects its errors before the handler is put back.
    XSync(display, False);
  }
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return sent;
}

// Measures the client area and the frame around it, both in root coordinates. The result is to be
// used only when this returns true, as x and y may be written before a later step fails.
bool ReadXWindowPlace(const std::string& title, XWindowPlace& place) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(display);
  const Window window = FindWindow(display, title);
  XWindowAttributes own{};
  Window child = 0;
  bool found = window != 0 && XGetWindowAttributes(display, window, &own) != 0 &&
               XTranslateCoordinates(display, window, root, 0, 0, &place.x, &place.y, &child) != 0;
  // The frame is the window's ancestor that is a child of the root.
  Window top = window;
  // Climbs from parent to parent until the next one is the root. Without a window manager's frame
  // the window is the root's own child, so the first round ends the climb and the frame equals the
  // window.
  while (found) {
    Window rootOfTree = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, top, &rootOfTree, &parent, &children, &count) == 0) found = false;
    if (children != nullptr) XFree(children);
    if (!found || parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes frame{};
  found = found && XGetWindowAttributes(display, top, &frame) != 0;
  if (found) {
    place.width = own.width;
    place.height = own.height;
    place.frameX = frame.x;
    place.frameY = frame.y;
    // X leaves the border out of a window's width, so it is added for both sides: a width of 640
    // with a border of 1 makes 642.
    place.frameWidth = frame.width + 2 * frame.border_width;
    place.frameHeight = frame.height + 2 * frame.border_width;
  }
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return found;
}

bool XWindowManagerRuns() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // True asks for the atom only if some client has already named it. If none has, no window
  // manager can have set the property.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool runs = false;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success) {
      // A window manager that follows the convention leaves the id of one window here; one that
      // does not set the property counts as not running.
      runs = type == XA_WINDOW && count == 1;
      if (data != nullptr) XFree(data);
    }
  }
  XCloseDisplay(display);
  return runs;
}

// Returns 0 when there is no such window or no display. The id stays usable after this connection
// closes, because window ids hold for the whole server.
unsigned long FindXWindowTitled(const std::string& part) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  const Window window = FindWindow(display, part, true);
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return window;
}

bool PressXKey(unsigned long window, unsigned long keySymbol, int heldMilliseconds) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  // Keyboard focus goes to the window first, since a program may pass over keys while it believes
  // it has no focus.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  auto send = [&](int type) {
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    // An event carries a key's code and not its symbol, so the code is looked up in the server's
    // current keyboard layout.
    event.xkey.keycode = XKeysymToKeycode(display, static_cast<KeySym>(keySymbol));
    // The True lets the event pass up to an ancestor when the window itself does not listen for
    // keys.
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
  };
  send(KeyPress);
  // Holds up the caller for the whole time. The sync in send has already delivered the press, so
  // the program sees the key held for about this long.
  std::this_thread::sleep_for(std::chrono::milliseconds(heldMilliseconds));
  send(KeyRelease);
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return true;
}

}  // namespace testsupport

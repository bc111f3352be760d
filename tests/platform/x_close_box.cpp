#include "tests/platform/x_close_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace testsupport {
namespace {

// A window may be destroyed between the listing and the questions about it (a program that is
// starting opens and closes windows); Xlib's own handler would end the test for that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool HasTitle(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// The window of that title among the root's children and theirs (a window manager, if any,
// puts its frames in between).
Window FindWindow(Display* display, const std::string& title) {
  std::vector<Window> level{DefaultRootWindow(display)};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<Window> next;
    for (Window parent : level) {
      Window root = 0, up = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) continue;
      for (unsigned int i = 0; i < count; ++i) {
        if (HasTitle(display, children[i], title)) {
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

bool TakesDeleteWindow(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  bool takes = false;
  for (int i = 0; i < count; ++i) takes = takes || protocols[i] == deleteWindow;
  XFree(protocols);
  return takes;
}

}  // namespace

bool PressXCloseBox(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const Window window = FindWindow(display, title);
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
    XSync(display, False);
  }
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return sent;
}

}  // namespace testsupport

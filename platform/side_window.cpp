/*
 * Keeps the open flag and event hook of a single secondary window, passes requests about it to the
 * current backend, and paints its contents into a pixel surface. The public functions check the
 * shared state before calling the backend, while window events come back through
 * DeliverSideWindowEvents to the hook. Painting and text measuring both go through a temporary
 * canvas that borrows the kit's draw state, so they use the same font and put the earlier settings
 * back when done.
 */
#include "platform/side_window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/image.h"

namespace kit {
namespace {

struct SideWindowState {
  bool open = false;
  std::function<void(SideWindowEvent)> hook;
};

// The state is built on first use, so it does not depend on the order of static initialisation
// across source files.
SideWindowState& Side() {
  static SideWindowState state;
  return state;
}

// The look of a plain desktop dialog.
constexpr int kFontPixels = 12;
// Line counting and drawing share this fixed pitch; if they used different values, the last
// visible line could miss the view.
constexpr int kLineHeight = 15;
constexpr int kTextInset = 3;

// Starts with one empty line, so the result is never empty, which RenderSideWindow's clamp relies
// on. "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Draws into an image the kit's renderer owns, with the draw state put back afterwards.
class SideCanvas {
 public:
  // Saves the caller's blend mode, colour scale and target before changing them. Sizes below 1 are
  // raised to 1.
  explicit SideCanvas(Size size) {
    GetBlendMode(&blendMode_, &blendParameter_);
    GetDrawColourScale(&red_, &green_, &blue_);
    target_ = GetDrawTarget();
    image_ = CreateRenderTarget(std::max(1, size.width), std::max(1, size.height), 0);
    SetDrawTargetImage(image_);
    SetBlendMode(0, 255);
    SetDrawColourScale(255, 255, 255);
    font_ = CreateFontHandle("MS Shell Dlg", kFontPixels, -1, kFontTypeSmooth);
  }
  ~SideCanvas() {
    DeleteFontHandle(font_);
    DeleteImage(image_);
    SetDrawTargetImage(target_);
    SetBlendMode(blendMode_, blendParameter_);
    SetDrawColourScale(red_, green_, blue_);
  }
  // A copy would delete the same image and font handles a second time.
  SideCanvas(const SideCanvas&) = delete;
  SideCanvas& operator=(const SideCanvas&) = delete;

  // Fill goes first so the outline stays on top; equal colours give a plain patch.
  void Box(const Rect& r, uint32_t fill, uint32_t edge) {
    DrawRectangle(r.left, r.top, r.right, r.bottom, fill, 1);
    DrawRectangle(r.left, r.top, r.right, r.bottom, edge, 0);
  }
  void Text(int x, int y, const std::string& text) {
    SetBlendMode(1, 255);
    DrawTextWithFont(x, y, text, MakeColorCode(0, 0, 0), font_);
    SetBlendMode(0, 255);
  }
  int Width(const std::string& text) {
    return std::max(0, GetTextWidthWithFont(text.c_str(), static_cast<int>(text.size()), font_));
  }
  Surface Pixels() {
    Surface pixels;
    ReadImagePixels(image_, pixels);
    return pixels;
  }

 private:
  int image_ = -1, font_ = -1, target_ = 0;
  int blendMode_ = 0, blendParameter_ = 0, red_ = 255, green_ = 255, blue_ = 255;
};

}  // namespace

// Accepts only the kit's non-zero main window as owner. A window already open is closed first,
// even if the new one then fails to open.
bool OpenSideWindow(const SideWindowLayout& layout, Point where, WindowHandle owner) {
  if (!IsKitStarted() || owner == 0 || owner != GetMainWindowHandle()) return false;
  CloseSideWindow();
  Side().open = backend::Current().OpenSideWindow(layout, where);
  return Side().open;
}

void CloseSideWindow() {
  if (!Side().open) return;
  // Cleared before the backend call, so events delivered during the close are dropped.
  Side().open = false;
  backend::Current().CloseSideWindow();
}

bool IsSideWindowOpen() { return Side().open && IsKitStarted(); }

void SetSideWindowText(const std::string& text) {
  if (IsSideWindowOpen()) backend::Current().SetSideWindowText(text);
}

void SetSideWindowHook(std::function<void(SideWindowEvent)> hook) { Side().hook = std::move(hook); }

// Sets up a whole canvas and font for each call, so callers measuring often should keep the
// result.
int SideWindowTextWidth(const std::string& text) { return SideCanvas({1, 1}).Width(text); }

void FocusGameWindow() {
  if (IsKitStarted()) backend::Current().FocusWindow(false);
}

void FocusSideWindow() {
  if (IsSideWindowOpen()) backend::Current().FocusWindow(true);
}

namespace backend {

void DeliverSideWindowEvents(const WindowEvents& events) {
  if (!Side().open || !Side().hook) return;
  // A copy: the hook may replace itself.
  std::function<void(SideWindowEvent)> hook = Side().hook;
  if (events.sideButtonPressed) hook(SideWindowEvent::Button);
  // Checked again because the button hook may have closed the window. Nothing here closes it on
  // CloseBox; that is left to the hook.
  if (events.sideCloseAsked && Side().open) hook(SideWindowEvent::CloseBox);
}

void ResetSideWindowState() { Side() = SideWindowState(); }

// A view 100 high gives (100 - 6) / 15 = 6 lines; a tiny view still counts as 1.
int SideWindowVisibleLines(const SideWindowLayout& layout) {
  return std::max(1, (layout.textView.Height() - 2 * kTextInset) / kLineHeight);
}

Surface RenderSideWindow(const SideWindowLayout& layout, const std::string& text, int linesAboveEnd,
                         int scrollX) {
  SideCanvas canvas(layout.client);
  const uint32_t face = MakeColorCode(240, 240, 240);
  const uint32_t edge = MakeColorCode(160, 160, 160);
  canvas.Box({0, 0, layout.client.width, layout.client.height}, face, face);
  const std::vector<std::string> lines = SplitLines(text);
  const int visible = SideWindowVisibleLines(layout);
  const int count = static_cast<int>(lines.size());
  const int last = std::clamp(count - 1 - linesAboveEnd, 0, count - 1);
  const int first = std::max(0, last - visible + 1);
  const Rect& view = layout.textView;
  const uint32_t white = MakeColorCode(255, 255, 255);
  canvas.Box(view, white, white);
  for (int i = first; i <= last; ++i)
    canvas.Text(view.left + kTextInset - scrollX, view.top + kTextInset + (i - first) * kLineHeight, lines[i]);
  // The frame and the controls go over any text that ran past the view.
  canvas.Box({view.right, view.top, layout.client.width, layout.client.height}, face, face);
  canvas.Box({0, view.bottom, layout.client.width, layout.client.height}, face, face);
  // Blanks the left margin again, since a positive scrollX moves text into it.
  canvas.Box({view.left, view.top, view.left + kTextInset, view.bottom}, white, white);
  // Drawn after the patches, which would otherwise cover parts of the frame.
  DrawRectangle(view.left, view.top, view.right, view.bottom, edge, 0);
  canvas.Text(layout.label.left, layout.label.top + (layout.label.Height() - kLineHeight) / 2,
              layout.labelText);
  const Rect& button = layout.button;
  canvas.Box(button, MakeColorCode(225, 225, 225), MakeColorCode(112, 112, 112));
  canvas.Text(button.left + (button.Width() - canvas.Width(layout.buttonText)) / 2,
              button.top + (button.Height() - kLineHeight) / 2, layout.buttonText);
  return canvas.Pixels();
}

}  // namespace backend
}  // namespace kit

// The text box's layout and drawing walk: the text from its first byte, character by character
// and escape by escape, with a pen, a line, a font and colours; the draw pass also draws what the
// reveal has reached.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "data/game_data_version.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/image.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/text_box.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

constexpr int kColourType = 12;
constexpr int kRubyColour = 13;
// Zero and negative gaps are valid overrides, so an unset gap needs a value of its own.
constexpr int kLineGapUnset = -1000000;
constexpr int kPauseFrames = 16;
constexpr int kUtf8CodePage = 65001;
// The slot-0 font lists kept short when the colours are rebuilt.
constexpr std::size_t kRedrawListLength = 80;

// An image named in a text, as the whole-image handle of its graphic-list entry; 0 when it
// cannot be loaded.
int LoadTextImage(const std::string& name) {
  // The index is looked up after the load, and a missing entry, an index outside the lists or an
  // empty handle list gives 0 like a failed load.
  if (!LoadGraphic(1, 1, 0, name)) return 0;
  auto entry = GraphicIndexByName.find(name);
  if (entry == GraphicIndexByName.end() || entry->second < 0 ||
      entry->second >= static_cast<int>(GraphicHandleLists.size())) {
    return 0;
  }
  const auto& handles = GraphicHandleLists[entry->second];
  return handles.empty() ? 0 : handles[0];
}

// The cast comes first because char may be signed, and a byte above 127 would then turn into a
// negative digit.
int DigitValue(char byte) { return static_cast<unsigned char>(byte) - kEscapeDigitOffset; }

// An escape's parameter bytes; an escape shorter than its code needs changes nothing.
int TwoDigitParameter(const char* p, int parameters, int offset) {
  // The offset lets an escape carry negative numbers: 4990 stored with an offset of 5000 reads as
  // -10. A missing parameter gives 0 and not the negated offset.
  return parameters >= 2 ? ReadTwoDigits(p) - offset : 0;
}
int ThreeDigitParameter(const char* p, int parameters) {
  return parameters >= 3 ? ReadThreeDigits(p) : 0;
}

// One call's walk over the box's text.
class TextWalk {
 public:
  TextWalk(TextBox& box, bool drawPass, double angle, double zoomX, double zoomY)
      : box_(box), draw_(drawPass), angle_(angle), zoomX_(zoomX), zoomY_(zoomY) {}

  void Run();

 private:
  struct Glyph {
    std::string_view text;
    int font;
  };
  enum class Form { kPlain, kScaled, kRotated };

  int Length() const { return static_cast<int>(box_.Text.size()); }
  // The byte length of the character at a position; 0 when it runs past the end of the text.
  int CharLength(int position) const;
  // The left offset of the current line by the alignment.
  int AlignOffset() const;
  bool Visible(double left, double top, double width, double height) const;
  // Draws one text at pen x, with a vertical offset in pixels from the line top; the shadow
  // first when there is one. The main draw's result.
  int DrawGlyph(std::string_view text, int font, double penX, double offsetY, uint32_t colour,
                bool withShadow);
  int DrawForm(std::string_view text, int font, double penX, double offsetY, uint32_t colour,
               uint32_t edge, int shift);
  int GetFont() const;
  void NewLine();
  void LayOutCharacter(std::string_view c);
  // Handles the escape whose parameter bytes start at Position; false ends the walk.
  bool Escape(int code, int parameters);
  // The escapes that show something (a backslash, a ruby, an icon, an image) and step over
  // their own parameters; false for any other code.
  bool ContentEscape(int code, int parameters);
  // The font, colour, edge, shadow and smoothing escapes; false for any other code.
  bool FontEscape(int code, int parameters, const char* p);
  // The reveal's speed, pauses, waits and close; false for any other code.
  bool RevealEscape(int code, int parameters, const char* p);
  // The pen, line and alignment escapes.
  void LayoutEscape(int code, int parameters, const char* p);
  void Ruby();
  void Icon(int number, bool nearest);
  void Image(bool nearest);
  void PlaceImage(int image, int width, int height, bool nearest);
  void Record() {
    // The draw pass reads the recorded widths and heights for alignment and line gaps, and it may
    // stop in the middle of a line, so it must not write its partial figures over them.
    if (!draw_) box_.RecordLine(lineHeight_);
  }

  // Pen, font and reveal counters live in the box and outlast the walk; the members below start
  // afresh with every Render.
  TextBox& box_;
  bool draw_;
  double angle_;
  double zoomX_, zoomY_;
  int version_ = 0;
  int renderScale_ = 100;
  int lineHeight_ = 0;
  int smoothGroup_ = 0;
  int charSpacing_ = 0;
  int letterSpacing_ = 0;
  int lineGapOverride_ = kLineGapUnset;
  int lineMultiplier_ = 2;
  int lineStartX_ = 0;
  // Counted in halves of the free width: 0 is left, 1 centre and 2 right.
  int alignment_ = 0;
  bool instant_ = false;
  int iconPercent_ = 100;
  int shadowOffset_ = 0;
  // Counts over the whole text, not per line; NewLine uses it to tell whether anything came before
  // the first line break.
  int charCount_ = 0;
  bool stopped_ = false;
};

int TextWalk::CharLength(int position) const {
  // At least one byte is taken, so a byte the kit gives no length for is stepped over as a
  // character. Callers must pass a position inside the text and treat 0 as its end.
  int n = std::max(1, kit::GetCharByteCount(kUtf8CodePage, box_.Text.data() + position));
  return position + n <= Length() ? n : 0;
}

int TextWalk::AlignOffset() const {
  // The widths come from an earlier measure pass, and a line not in the list counts as 0 wide.
  // With a widest line of 300 pixels and this one at 200, centre shifts by 50 and right by 100 at
  // zoom 1.
  int linePx = box_.LineIndex < static_cast<int>(box_.LineWidthsPx.size())
                   ? box_.LineWidthsPx[box_.LineIndex]
                   : 0;
  return static_cast<int>((box_.MaxLineWidthPx - linePx) * alignment_ * zoomX_ * 0.5);
}

bool TextWalk::Visible(double left, double top, double width, double height) const {
  // The margin is two chips beyond the glyph's own size, so a character partly off the screen is
  // still drawn. For height 24, zoom 1, ChipSize 16 and magnification 2, top must lie above -(24 +
  // 32) * 2 = -112.
  int m = std::max(Magnification, 1);
  return top < (ScreenHeight / m) * m &&
         top > -(static_cast<int>(height * zoomY_) + 2 * ChipSize) * m &&
         left > -(static_cast<int>(width * zoomX_) + 2 * ChipSize) * m &&
         left < (ScreenWidth / m) * m;
}

int TextWalk::DrawForm(std::string_view text, int font, double penX, double offsetY,
                       uint32_t colour, uint32_t edge, int shift) {
  // A glyph shrunk to nothing (a picture passing zoom 0) draws nothing, and that is no failure.
  if (zoomX_ == 0.0 || zoomY_ == 0.0) return 0;
  double align = AlignOffset();
  // Text without zoom or rotation goes through the plain call at whole pixels; the pen is
  // multiplied by the zoom just in the two paths below.
  if (angle_ == 0.0 && zoomX_ == 1.0 && zoomY_ == 1.0) {
    float x = static_cast<float>(align) + box_.OriginX + static_cast<float>(penX);
    float y = static_cast<float>(offsetY) + static_cast<float>(box_.PenY) + box_.OriginY;
    return kit::DrawTextWithFont(static_cast<int>(x) + shift, static_cast<int>(y) + shift, text,
                                 colour, font, edge, 0);
  }
  if (angle_ == 0.0) {
    float x = static_cast<float>(align + box_.OriginX + penX * zoomX_);
    float y = static_cast<float>((offsetY + box_.PenY) * zoomY_ + box_.OriginY);
    return kit::DrawTextScaled(x + shift, y + shift, zoomX_, zoomY_, text, colour, font, edge, 0);
  }
  // a runs along the line and b down from the origin, and both are turned about it: at a quarter
  // turn a = 10, b = 0 lands 10 pixels below the origin. The shadow's shift is added after the
  // turn, so it falls down and to the right at any angle.
  double a = align + penX * zoomX_;
  double b = (offsetY + box_.PenY) * zoomY_;
  int x = static_cast<int>(box_.OriginX + a * std::cos(angle_) - b * std::sin(angle_));
  int y = static_cast<int>(box_.OriginY + a * std::sin(angle_) + b * std::cos(angle_));
  return kit::DrawTextRotated(x + shift, y + shift, zoomX_, zoomY_, 0.0, 0.0, angle_, colour, font,
                              edge, 0, text);
}

int TextWalk::DrawGlyph(std::string_view text, int font, double penX, double offsetY,
                        uint32_t colour, bool withShadow) {
  // The shadow goes first so that the text covers it, and its edge takes the shadow's colour so
  // that the outline does not show in another one. Its result is dropped; the caller hears of the
  // main draw alone.
  if (withShadow && shadowOffset_ != 0) {
    uint32_t shadow = box_.GetColour(box_.ShadowColourIndex);
    DrawForm(text, font, penX, offsetY, shadow, shadow, shadowOffset_);
  }
  return DrawForm(text, font, penX, offsetY, colour, box_.GetColour(box_.EdgeColourIndex), 0);
}

int TextWalk::GetFont() const {
  // FontSize is in text units and the font set is asked for pixels: size 20 at Scale2 4 requests
  // 40.
  return TheFontSet.GetFont(box_.FontSlot, box_.Scale2 * box_.FontSize / 2, GetFontThickness(),
                            box_.EdgeSize, smoothGroup_);
}

void TextWalk::NewLine() {
  box_.PenX = lineStartX_;
  // Up to version 202, line breaks before the first counted character do not move the pen down by
  // a line height. In later versions a line height of 0, as left by the set-down escape, falls
  // back to the font size outside choice mode.
  if (!(version_ <= 202 && charCount_ == 0)) {
    if (!box_.ChoiceMode && lineHeight_ == 0 && version_ > 202) lineHeight_ = box_.FontSize;
    box_.PenY += box_.Scale2 * lineHeight_ / 2;
  }
  auto& heights = box_.LineHeights;
  // Choice mode does not prepare the next line's entry at the end of this function, so the current
  // one may still be missing here.
  if (box_.ChoiceMode && static_cast<int>(heights.size()) <= box_.LineIndex) {
    heights.resize(box_.LineIndex + 1, 0);
  }
  // The gap is added below a line whose recorded height is not 0, which makes the draw pass rely
  // on the heights of the measure pass.
  if (box_.LineIndex < static_cast<int>(heights.size()) && heights[box_.LineIndex] != 0) {
    int gap =
        SettingsByte(box_.ChoiceMode ? BasicData::kByteChoiceLineGap : BasicData::kByteTextLineGap);
    // The gap shrinks with chips below 32: a gap of 8 at chip size 16 adds 8 * 16 / 32 = 4 units,
    // which Scale2 then turns into pixels.
    int scale = std::min(SettingsByte(BasicData::kByteChipSize), 32);
    if (lineGapOverride_ == kLineGapUnset) {
      box_.PenY += (gap * scale / 32) * box_.Scale2 / 2;
    } else {
      box_.PenY += (box_.Scale2 * lineGapOverride_ / 2) * scale / 32;
    }
  }
  ++box_.LineIndex;
  // A choice line starts without height and grows with its contents; an ordinary line starts at
  // the font size, so a blank one still takes up room.
  lineHeight_ = 0;
  if (box_.ChoiceMode) return;
  lineHeight_ = box_.FontSize;
  if (static_cast<int>(heights.size()) <= box_.LineIndex) heights.resize(box_.LineIndex + 1, 0);
  if (!draw_) heights[box_.LineIndex] = box_.Scale2 * box_.FontSize / 2;
}

void TextWalk::LayOutCharacter(std::string_view c) {
  lineHeight_ = std::max(lineHeight_, box_.FontSize);
  int font = GetFont();
  ++charCount_;
  bool advance = true;
  if (draw_) {
    // Lowers a small character onto the bottom of a taller line: size 20 on a line of 40 with a
    // multiplier of 2 moves down 20 pixels.
    int dy = ((lineHeight_ - box_.FontSize) * lineMultiplier_) / 2;
    double top = static_cast<int>((lineHeight_ + box_.PenY - box_.FontSize) * zoomY_) +
                 static_cast<double>(box_.OriginY);
    double left =
        AlignOffset() + static_cast<double>(box_.OriginX) + static_cast<int>(box_.PenX * zoomX_);
    // The off-screen test knows nothing of rotation, so turned text is handed to the kit without
    // it.
    if (angle_ != 0.0 || Visible(left, top, box_.FontSize, box_.FontSize)) {
      if (!SoftModeSetting &&
          (kit::GetFontRenderFlag(font) == 0 || !kit::IsFontHandleValid(font))) {
        std::string character(c);
        TestPlayError(
            false,
            FormatText(GetLocalizedText("次の文字がキャッシュできませんでした。サイズを小さく"
                                        "してください =>　文字「%s」 フォントサイズ %d"),
                       character.c_str(), box_.FontSize),
            "", "");
        // The pen stays where it is, so the next character takes the place of the one that could
        // not be drawn.
        advance = false;
      } else if (DrawGlyph(c, font, box_.PenX, dy, box_.GetColour(box_.ColourIndex), true) == -1) {
        TestPlayError(false, "Can't Draw Message.", box_.SourceText, std::string(c));
      }
    }
  }
  if (advance) {
    int n = static_cast<int>(c.size());
    int w = std::max(0, kit::GetTextWidthWithFont(c.data(), n, font, 0));
    // The spacing counts up to two bytes, so a one-byte character closes up half as far as a
    // longer one. At Scale2 2 with charSpacing_ 2 and letterSpacing_ 1, a three-byte character 20
    // wide advances 20 - 2 - 1 = 17, and a one-byte character 10 wide advances 10 - 1 - 1 = 8.
    int k = std::min(n, 2);
    int e = (c == " " && box_.EdgeSize != 0) ? 2 : 0;
    box_.PenX += w - (k * box_.Scale2 * charSpacing_) / 4 - (box_.Scale2 * letterSpacing_) / 2 + e;
  }
  Record();
  // In choice mode the height list is cut or grown to the number of choices; NewLine enlarges it
  // again if the text has more lines.
  if (box_.ChoiceMode) box_.LineHeights.resize(std::max(TheEngineState.ChoiceCount, 0));
}

bool TextWalk::Escape(int code, int parameters) {
  // These codes move Position themselves, since some read on into the text behind their
  // parameters. For the rest the parameters are read first and stepped over below, and counting
  // them as hidden keeps them from using up the reveal.
  if (ContentEscape(code, parameters)) return true;
  const char* p = box_.Text.data() + box_.Position;
  if (!FontEscape(code, parameters, p) && !RevealEscape(code, parameters, p)) {
    LayoutEscape(code, parameters, p);  // a code with no row is stepped over
  }
  box_.Position += parameters;
  box_.HiddenBytes += parameters;
  return true;
}

bool TextWalk::ContentEscape(int code, int parameters) {
  const char* p = box_.Text.data() + box_.Position;
  switch (code) {
    case kEscapeLiteralBackslash:
      box_.Position += parameters;
      box_.HiddenBytes += parameters;
      LayOutCharacter("\\");
      return true;
    case kEscapeRuby:
      // Ruby reads its base from Position, so the parameters must be behind it before the call.
      box_.Position += parameters;
      box_.HiddenBytes += parameters;
      Ruby();
      return true;
    case kEscapeIcon:
    case kEscapeIconNearest: {
      // The number is taken before Position moves on; -1 marks an escape too short to hold one and
      // draws no icon.
      int number = parameters >= 3 ? ThreeDigitParameter(p, parameters) : -1;
      box_.Position += parameters;  // the icon's number counts as shown
      if (number >= 0) Icon(number, code == kEscapeIconNearest);
      return true;
    }
    case kEscapeImage:
    case kEscapeImageNearest:
      box_.Position += parameters;
      box_.HiddenBytes += parameters;
      Image(code == kEscapeImageNearest);
      return true;
    default:
      return false;
  }
}

bool TextWalk::FontEscape(int code, int parameters, const char* p) {
  switch (code) {
    case kEscapeColour:
      if (parameters >= 3) {
        // With an empty colour table last is -1, which GetColour turns into black.
        int last = std::max(SystemDb.GetDataCount(kColourType), 0) - 1;
        box_.ColourIndex = std::min(ThreeDigitParameter(p, parameters), last);
      }
      return true;
    case kEscapeFontSize:
      if (parameters >= 2) {
        // The line grows with the new size at once, before any character in that size is laid out.
        box_.FontSize = AdjustFontSize(TwoDigitParameter(p, parameters, 0));
        lineHeight_ = std::max(lineHeight_, box_.FontSize);
      }
      return true;
    case kEscapeEdgeOn:
      box_.EdgeSize = 1;
      return true;
    case kEscapeEdgeOff:
      box_.EdgeSize = 0;
      return true;
    case kEscapeNarrow:
      // A byte above 120 draws the characters closer together and one below spreads them: 123
      // gives 3, 118 gives -2.
      if (parameters >= 1) letterSpacing_ = static_cast<unsigned char>(p[0]) - 120;
      return true;
    case kEscapeFontSlot:
      if (parameters >= 1) box_.FontSlot = std::clamp(DigitValue(p[0]), 0, 3);
      return true;
    case kEscapeAntialiasOn:
      smoothGroup_ = 1;
      return true;
    case kEscapeAntialiasOff:
      smoothGroup_ = 0;
      return true;
    case kEscapeEdgeColour:
      // The parameter counts from 1, so 0 becomes -1, the same index a walk starts with, and gives
      // black.
      if (parameters >= 3) box_.EdgeColourIndex = ThreeDigitParameter(p, parameters) - 1;
      return true;
    case kEscapeEdgeWidth:
      if (parameters >= 2) box_.EdgeSize = std::clamp(TwoDigitParameter(p, parameters, 0), 0, 9);
      return true;
    case kEscapeShadowColour:
      if (parameters >= 3) box_.ShadowColourIndex = ThreeDigitParameter(p, parameters) - 1;
      return true;
    case kEscapeFontSizeChange:
      if (parameters >= 2) {
        // The change is relative and stored with 5000 added: 4996 makes the font 4 smaller before
        // the limits are applied.
        box_.FontSize = AdjustFontSize(box_.FontSize + TwoDigitParameter(p, parameters, 5000));
        lineHeight_ = std::max(lineHeight_, box_.FontSize);
      }
      return true;
    case kEscapeShadowOn:
      // The setting may be 0, which would leave the shadow off although the text asks for it.
      shadowOffset_ = std::max(TheSystemState.TextShadow, 1);
      return true;
    case kEscapeShadowOff:
      shadowOffset_ = 0;
      return true;
    default:
      return false;
  }
}

bool TextWalk::RevealEscape(int code, int parameters, const char* p) {
  switch (code) {
    case kEscapeRevealByCharacter:
      instant_ = false;
      return true;
    case kEscapeTextSpeed:
      if (parameters >= 3) {
        int n = ThreeDigitParameter(p, parameters);
        // A draw reaches this code when the reveal does, so the new speed starts there; the
        // measure pass walks the whole text and must not set it early.
        if (draw_) {
          box_.Speed =
              (n == 0 || n == 65535) ? TheSystemState.StringPictureSpeed() : std::max(n, 1);
        }
        ++charCount_;
      }
      return true;
    case kEscapeShortPause:
      // Each draw walks from the first byte and meets this code again, so its place is remembered
      // to start the pause once. At Position 20 without parameters PausePosition becomes 21; Run
      // stops at 20 while the pause lasts, and the next walk finds 20 > 21 false and goes on.
      if (draw_ && box_.Position + parameters > box_.PausePosition) {
        box_.PausePosition = box_.Position + parameters + 1;
        box_.PauseFrames = kPauseFrames;
      }
      return true;
    case kEscapeWaitConfirm:
      // The remembered position keeps a confirmed wait from starting again in the next draw. Run
      // stops at the first character behind it for as long as WaitingForKey is set.
      if (draw_ && !box_.ChoiceMode && box_.Position + parameters > box_.KeyWaitPosition) {
        box_.KeyWaitPosition = box_.Position + parameters;
        box_.WaitingForKey = 1;
      }
      return true;
    case kEscapeCloseByItself:
      if (draw_) box_.AutoClose = 1;
      return true;
    case kEscapeRevealAtOnce:
      instant_ = true;
      return true;
    default:
      return false;
  }
}

void TextWalk::LayoutEscape(int code, int parameters, const char* p) {
  switch (code) {
    case kEscapeLineHeight:
      // This can also make the line lower, but the next character raises it again to at least the
      // font size.
      if (parameters >= 2) lineHeight_ = TwoDigitParameter(p, parameters, 0);
      break;
    case kEscapeLineSpace:
      if (parameters >= 2) lineGapOverride_ = TwoDigitParameter(p, parameters, 1000);
      break;
    case kEscapeAlignLeft:
      alignment_ = 0;
      break;
    case kEscapeAlignCentre:
      alignment_ = 1;
      break;
    case kEscapeAlignRight:
      alignment_ = 2;
      break;
    case kEscapeMoveAcross:
    case kEscapeMoveDown:
    case kEscapeSetAcross:
    case kEscapeSetDown:
      if (parameters >= 2) {
        // The pen is scaled by the zoom later, and Run doubles the zoom at a render scale of 200.
        // So 5050 means 50 there at scale 100 and 25 at scale 200, the same distance on the
        // screen.
        int value = TwoDigitParameter(p, parameters, 5000) * 100 / renderScale_;
        if (code == kEscapeMoveAcross) box_.PenX += value;
        if (code == kEscapeMoveDown) box_.PenY += value;
        if (code == kEscapeSetAcross) box_.PenX = value;
        if (code == kEscapeSetDown) {
          box_.PenY = value;
          // The line's height no longer fits the new pen position, so whatever is laid out next
          // sets it anew.
          if (version_ >= 220) lineHeight_ = 0;
        }
        // The older layout counts the code as a character; every version records the line,
        // so a trailing position code widens it.
        if (version_ <= 202) ++charCount_;
        Record();
      }
      break;
    case kEscapeIconSize:
      if (parameters >= 3) iconPercent_ = ThreeDigitParameter(p, parameters);
      break;
    case kEscapeLineStart:
      if (parameters >= 2) {
        // Takes effect at the next line break; the pen of the current line does not move.
        lineStartX_ = TwoDigitParameter(p, parameters, 5000) * 100 / renderScale_;
      }
      break;
    default:
      break;
  }
}

// Lays out the base on the line up to its comma, then draws the reading above it in the small font
// and colour of ruby text. FontSize is switched on the way, so the exits after the switch, and the
// one where the reveal stops, go through restore.
void TextWalk::Ruby() {
  const std::string& text = box_.Text;
  lineHeight_ = std::max(lineHeight_, box_.FontSize);
  Record();
  int font = GetFont();
  int baseSize = box_.FontSize;
  int colour = box_.ColourIndex;
  int savedLineHeight = lineHeight_;
  if (version_ >= 230) box_.HiddenBytes += 3;
  auto restore = [&] {
    box_.ColourIndex = colour;
    box_.FontSize = baseSize;
    lineHeight_ = savedLineHeight;
    ++charCount_;
  };

  // The base, up to its comma.
  int baseStart = box_.PenX;
  int baseBytes = 0;
  bool comma = false;
  while (box_.Position < Length()) {
    int position = box_.Position;
    if (text[position] == ',') {
      ++box_.Position;
      ++baseBytes;
      comma = true;
      break;
    }
    if (text[position] == kEscapeByte) {  // stepped over, never drawn
      int span = static_cast<int>(EscapeSpan(text, position));
      box_.Position += span;
      baseBytes += span;
      continue;
    }
    int n = CharLength(position);
    if (n == 0) {  // cut by the end of the text
      box_.Position = Length();
      break;
    }
    // From version 230 the base is revealed character by character; this check is needed here
    // because the loop runs inside one escape, out of reach of the check in Run. Older versions
    // draw the base whole.
    if (draw_ && version_ >= 230 && !instant_ &&
        !(position + n < static_cast<int>(box_.Progress) + box_.HiddenBytes)) {
      restore();  // the reveal stops inside the base, and the walk with it
      stopped_ = true;
      return;
    }
    std::string_view c = std::string_view(text).substr(position, n);
    if (draw_) {
      DrawGlyph(c, font, box_.PenX, lineHeight_ - box_.FontSize, box_.GetColour(box_.ColourIndex),
                true);
    }
    int w = std::max(0, kit::GetTextWidthWithFont(c.data(), n, font, 0));
    int k = std::min(n, 2);
    int advance = w - (k * box_.Scale2 * charSpacing_) / 4 - (box_.Scale2 * letterSpacing_) / 2;
    // A spacing wider than the character is ignored, so the pen does not move back inside the base
    // and baseWidth below cannot be negative.
    if (advance >= 0) box_.PenX += advance;
    box_.Position += n;
    baseBytes += n;
  }
  // Without a comma the loop has run to the end of the text, so there is no reading to place and
  // the walk ends.
  if (!comma) return;

  // The reading, up to its closing bracket.
  box_.FontSize = TheSystemState.RubyTextSize;
  // Must follow the change of FontSize, which GetFont reads.
  int rubyFont = GetFont();
  int readingStart = box_.Position;
  int readingEnd = readingStart;
  bool bracket = false;
  while (readingEnd < Length()) {
    if (text[readingEnd] == ']') {
      bracket = true;
      break;
    }
    // An escape is stepped over as a whole, so a bracket byte among its parameters does not end
    // the reading.
    int n = text[readingEnd] == kEscapeByte ? static_cast<int>(EscapeSpan(text, readingEnd))
                                            : CharLength(readingEnd);
    if (n == 0) {
      readingEnd = Length();
      break;
    }
    readingEnd += n;
  }
  std::string_view reading = std::string_view(text).substr(readingStart, readingEnd - readingStart);
  box_.Position = bracket ? readingEnd + 1 : readingEnd;

  if (draw_ && !reading.empty()) {
    int readingWidth = std::max(
        0,
        kit::GetTextWidthWithFont(reading.data(), static_cast<int>(reading.size()), rubyFont, 0));
    int baseWidth = box_.PenX - baseStart;
    // FontSize is the reading's by now: with line and base at 24, a reading of size 10 and Scale2
    // 2 the offset is 24 - 24 - 10 = -10, just above the base.
    double top = lineHeight_ - baseSize - box_.Scale2 * box_.FontSize / 2;
    uint32_t rubyColour = box_.GetColour(kRubyColour);
    if (readingWidth > baseWidth) {
      // A reading wider than its base is centred over it and sticks out on both sides: over a base
      // from 100 to 120, a reading 30 wide starts at 110 - 15 = 95.
      int x = (box_.PenX + baseStart) / 2 - readingWidth / 2;
      DrawGlyph(reading, rubyFont, x, top, rubyColour, false);
    } else {
      std::vector<std::string_view> characters;
      for (std::size_t i = 0; i < reading.size();) {
        // CharLength takes a position in the whole text, so the reading's start is added to the
        // index.
        int n = reading[i] == kEscapeByte ? static_cast<int>(EscapeSpan(reading, i))
                                          : CharLength(readingStart + static_cast<int>(i));
        if (n == 0) break;
        if (reading[i] != kEscapeByte) characters.push_back(reading.substr(i, n));
        i += n;
      }
      int r = static_cast<int>(characters.size());
      for (int i = 0; i < r; ++i) {
        std::string_view c = characters[i];
        int own = std::max(
            0, kit::GetTextWidthWithFont(c.data(), static_cast<int>(c.size()), rubyFont, 0));
        // Each character sits in the middle of an equal share of the base. Three characters 10
        // wide over a base of 60 have shares of 20 and start at 5, 25 and 45 from its left end.
        // With no characters the loop does not run, so r is not 0 in the division.
        int x = baseStart + static_cast<int>(static_cast<double>(i) / r * baseWidth) +
                ((baseWidth / r) - own) / 2;
        DrawGlyph(c, rubyFont, x, top, rubyColour, false);
      }
    }
  }

  // Before version 230 the ruby shows at once and the reveal is moved on to match: at Position 40
  // with 7 base bytes Progress rises to at least 33, and the 7 bytes leave HiddenBytes. Later
  // versions reveal the base and count the reading and its bracket as hidden, so they cost no
  // time.
  if (version_ < 230) {
    if (draw_) {
      box_.Progress = std::max(box_.Progress, static_cast<double>(box_.Position - baseBytes));
    }
    box_.HiddenBytes -= baseBytes;
  } else {
    box_.HiddenBytes += static_cast<int>(reading.size()) + (bracket ? 1 : 0);
  }
  restore();
  Record();
}

void TextWalk::Icon(int number, bool nearest) {
  auto& widthsPx = box_.LineWidthsPx;
  // The entry is made before the early returns, so the line has a width for AlignOffset even if
  // the icon cannot be shown.
  if (static_cast<int>(widthsPx.size()) <= box_.LineIndex) widthsPx.resize(box_.LineIndex + 1, 0);
  const FontSet& fonts = TheFontSet;
  if (number > 9999 || number >= static_cast<int>(fonts.IconImages.size())) return;
  int image = fonts.IconImages[number];
  if (image <= 0) return;
  // An icon with no recorded size counts as 0 wide and high but still goes through PlaceImage,
  // which closes the line record.
  int width = number < static_cast<int>(fonts.IconWidths.size()) ? fonts.IconWidths[number] : 0;
  int height = number < static_cast<int>(fonts.IconHeights.size()) ? fonts.IconHeights[number] : 0;
  PlaceImage(image, width * iconPercent_ / 100, height * iconPercent_ / 100, nearest);
}

void TextWalk::Image(bool nearest) {
  auto& widthsPx = box_.LineWidthsPx;
  if (static_cast<int>(widthsPx.size()) <= box_.LineIndex) widthsPx.resize(box_.LineIndex + 1, 0);
  const std::string& text = box_.Text;
  std::string name;
  // Reads the name in both passes, as Position must end up behind the bracket either way. The
  // name's bytes are not added to HiddenBytes, so the text behind the image waits until the reveal
  // has counted past them.
  while (box_.Position < Length()) {
    int position = box_.Position;
    if (text[position] == ']') {
      ++box_.Position;
      break;
    }
    int n = text[position] == kEscapeByte ? static_cast<int>(EscapeSpan(text, position))
                                          : CharLength(position);
    // A character cut by the end of the text takes the rest with it; a length of 0 would keep the
    // loop from ending.
    if (n == 0) n = Length() - position;
    name.append(text, position, n);
    box_.Position += n;
  }
  if (name.empty()) return;
  // Each draw would report a missing file again, in every frame the text is shown.
  const std::string file = FileNameOfText(name);
  std::vector<std::string>& missing = box_.MissingImages;
  // Restart empties this list, so a new text tries the file again.
  if (std::find(missing.begin(), missing.end(), file) != missing.end()) return;
  int image = LoadTextImage(file);
  if (image <= 0) {
    missing.push_back(file);
    return;
  }
  int width = 0, height = 0;
  if (kit::GetImageSize(image, &width, &height) != 0) return;
  PlaceImage(image, width * iconPercent_ / 100, height * iconPercent_ / 100, nearest);
}

void TextWalk::PlaceImage(int image, int w, int h, bool nearest) {
  if (nearest && draw_) kit::SetSampleFilter(0);
  // The image stands on the bottom of the line, and the line must be at least as high as the image
  // before the top is worked out from it.
  lineHeight_ = std::max(lineHeight_, h);
  int m = std::max(Magnification, 1);
  int lm = std::max(lineMultiplier_, 1);
  if (draw_) {
    double x1 = static_cast<int>(box_.PenX * zoomX_) + static_cast<double>(box_.OriginX);
    double y1 = static_cast<int>((lineHeight_ - h + box_.PenY) * zoomY_) +
                static_cast<double>(box_.OriginY);
    // The same margins as in Visible, and rotated images skip the test here too.
    bool visible =
        angle_ != 0.0 ||
        (x1 > -(static_cast<int>(w * zoomX_) + 2 * ChipSize) * m && x1 < (ScreenWidth / m) * m &&
         y1 > -(static_cast<int>(h * zoomY_) + 2 * ChipSize) * m && y1 < (ScreenHeight / m) * m);
    if (visible) {
      int align = AlignOffset();
      double originX = box_.OriginX, originY = box_.OriginY;
      if (angle_ == 0.0) {
        int left = static_cast<int>(align + originX + static_cast<int>(box_.PenX * zoomX_));
        int right, top, bottom;
        // At this scale the zoom already holds a factor of 2, so the size is worked out from the
        // line multiplier and not from Scale2.
        if (renderScale_ == 200) {
          right = static_cast<int>(align + originX + ((w * lm) / m + box_.PenX) * zoomX_);
          top = static_cast<int>((((lineHeight_ - 2 * h / lm) * lm) / 2 + box_.PenY) * zoomY_ +
                                 originY);
          bottom = static_cast<int>(((lm * lineHeight_) / 2 + box_.PenY) * zoomY_ + originY);
        } else {
          // Here w is in text units: 32 at Scale2 4 becomes 64 pixels to the right of the pen.
          right = static_cast<int>(align + originX +
                                   static_cast<int>((box_.Scale2 * w / 2 + box_.PenX) * zoomX_));
          top =
              static_cast<int>(static_cast<int>((box_.PenY + lineHeight_ - h) * zoomY_) + originY);
          // The top is one h above the line's bottom, and this adds what magnification needs
          // beyond that. With Scale2 4, h and line height 32 and the pen at 0, top is 0 and bottom
          // 32 + 32 = 64, twice the height.
          bottom = static_cast<int>(((box_.Scale2 - 2) * h / 2 + box_.PenY + lineHeight_) * zoomY_ +
                                    originY);
        }
        kit::DrawImageStretched(left, top, right, bottom, image, 1);
      } else {
        double top = renderScale_ == 200 ? ((lineHeight_ - 2 * h / lm) * lm) / 2 + box_.PenY
                                         : box_.PenY + lineHeight_ - h;
        // Turned about the text's origin in the same way as the glyphs in DrawForm, so image and
        // characters stay on one line.
        double a = align + box_.PenX * zoomX_;
        double b = top * zoomY_;
        int x = static_cast<int>(originX + a * std::cos(angle_) - b * std::sin(angle_));
        int y = static_cast<int>(originY + a * std::sin(angle_) + b * std::cos(angle_));
        // This call takes factors for the unscaled image, so the icon percentage comes in here
        // again although w and h already contain it: magnification 2 at 150 percent gives 3.
        double rate = m * iconPercent_ / 100.0;
        kit::DrawImageRotated(x, y, 0, 0, rate * zoomX_, rate * zoomY_, angle_, image, 1, 0, 0);
      }
    }
  }
  // Makes up for the halved Scale2: at magnification 1 w is doubled and at 2 it stays, so a width
  // of 32 moves the pen by 32 in both cases.
  if (renderScale_ == 200) w = (2 / m) * w;
  box_.PenX += (box_.Scale2 * w) / 2 - (box_.Scale2 * letterSpacing_) / 2;
  ++charCount_;
  Record();
  // Puts back the filter the box or the setting asks for, so the text and images after this one
  // are not drawn with the nearest filter by accident.
  if (nearest && draw_) kit::SetSampleFilter(box_.NearestFilter == 1 ? 0 : SampleFilterSetting);
}

void TextWalk::Run() {
  version_ = GameDataVersion();
  if (version_ < 230) angle_ = 0.0;
  renderScale_ = TheFontSet.RenderScale > 0 ? TheFontSet.RenderScale : 100;
  // A render scale of 200 doubles both zooms; the division is in whole numbers, so 150 leaves them
  // as they are.
  zoomX_ *= renderScale_ / 100;
  zoomY_ *= renderScale_ / 100;
  if (box_.RedrawPending) {
    box_.RedrawPending = 0;
    for (int edge = 0; edge < 2; ++edge) {
      for (int group = 0; group < 2; ++group) {
        std::size_t list = FontSet::CacheListIndex(0, edge, group);
        if (list < TheFontSet.FontHandleCache.size()) {
          auto& entries = TheFontSet.FontHandleCache[list];
          // Cuts off the entries past the first 80 and leaves shorter lists alone.
          if (entries.size() > kRedrawListLength) entries.resize(kRedrawListLength);
        }
      }
    }
    box_.ColourTable.clear();
    int count = std::max(SystemDb.GetDataCount(kColourType), 0);
    for (int data = 0; data < count; ++data) {
      int rgb[3] = {0, 0, 0};
      for (int field = 0; field < 3; ++field) {
        const int32_t* cell = SystemDb.GetIntCell(kColourType, data, field);
        // A missing cell or a negative value counts as 0 in the colour.
        rgb[field] = cell ? std::max(*cell, 0) : 0;
      }
      box_.ColourTable.push_back(kit::MakeColorCode(rgb[0], rgb[1], rgb[2]));
    }
  }

  // Every walk begins at the first byte with default settings and runs the escapes again, which is
  // why a draw needs no state from the previous one except the reveal, pause and wait fields of
  // the box.
  box_.Position = box_.ColourIndex = box_.FontSlot = box_.EdgeSize = 0;
  box_.FontSize = AdjustFontSize(TheSystemState.MessageTextSize);
  box_.EdgeColourIndex = box_.ShadowColourIndex = -1;
  box_.PenX = box_.PenY = box_.LineIndex = 0;
  box_.HiddenBytes = 0;
  int m = std::max(Magnification, 1);
  // Kept at twice the magnification so that it can be halved for a render scale of 200 and stay a
  // whole number: magnification 1 gives 2, then 1.
  box_.Scale2 = 2 * m;
  lineMultiplier_ = TheEngineState.LegacyTextLayout == 1 ? 2 : 2 * m;
  if (renderScale_ == 200) {
    box_.Scale2 = std::max(box_.Scale2 / 2, 1);
    lineMultiplier_ = std::max(lineMultiplier_ / 2, 1);
  }
  smoothGroup_ = TheFontSet.DefaultGroup;
  charSpacing_ = SettingsByte(BasicData::kByteCharSpacing);
  shadowOffset_ = TheSystemState.TextShadow;

  const std::string& text = box_.Text;
  while (!stopped_ && box_.Position < Length()) {
    // Position - 1 matches the 1 the pause code adds to its own position, so the walk halts
    // directly behind that code.
    if (box_.PauseFrames > 0 && box_.Position >= box_.PausePosition - 1) break;
    int start = box_.Position;
    int n = CharLength(start);
    if (n == 0) break;  // a character cut by the end of the text
    box_.Position += n;
    // A character of three bytes counts as two in the reveal: the third is hidden. Two such
    // characters, 6 bytes, are shown once Progress reaches 4.
    box_.HiddenBytes += std::max(n - 2, 0);
    if (draw_) {
      if (instant_) {
        // Progress is pulled up to the text laid out so far, so the part shown at once stays shown
        // when the character-by-character code follows.
        box_.Progress =
            std::max(box_.Progress, static_cast<double>(box_.Position - box_.HiddenBytes));
      } else if (box_.Position > static_cast<int>(box_.Progress) + box_.HiddenBytes) {
        break;
      }
    }
    // Tested after the reveal, so text up to and including the wait code is handled and the first
    // character behind it is held back.
    if (box_.WaitingForKey && box_.Position > box_.KeyWaitPosition) break;
    char byte = text[start];
    if (byte == kEscapeByte) {
      // The length byte and the code, then the parameters the length byte counts.
      if (box_.Position + 2 > Length()) break;
      // The length byte counts itself and the code: a value of 5 means 3 parameters, and 6 bytes
      // with the marker in front.
      int span = static_cast<unsigned char>(text[box_.Position]);
      int code = static_cast<unsigned char>(text[box_.Position + 1]);
      box_.Position += 2;
      // Marker, length and code are given back to the reveal, so an escape waits for its first
      // byte to be reached and then costs nothing.
      box_.HiddenBytes += 3;
      int parameters = span - 2;
      // A length too small for its own two bytes, or one that runs past the end, ends the walk
      // before a parameter is read.
      if (parameters < 0 || box_.Position + parameters > Length()) break;
      Escape(code, parameters);
    } else if (byte == '\n') {
      NewLine();
    } else if (byte != '\r') {
      LayOutCharacter(std::string_view(text).substr(start, n));
    }
  }
}

}  // namespace

void TextBox::Render(bool drawPass, double angle, double zoomX, double zoomY) {
  // An empty source leaves the text, the line lists and the counters as they were.
  if (SourceText.empty()) return;
  // A changed source is noticed here, so the owner need not call Restart; it must happen before
  // the walk, which reads Text and Progress.
  if (SourceText != ShownSource || Text.empty()) Restart();
  TextWalk(*this, drawPass, angle, zoomX, zoomY).Run();
}

#include "base/text_escapes.h"

#include <algorithm>
#include <array>

#include "base/load_buffer.h"
#include "base/text_conversions.h"

namespace {

constexpr int kDigitBase = 64;
constexpr unsigned char kSecondByteOfPlainEscape = 2;
constexpr unsigned char kSecondByteOfRemovedEscape = 5;
// The bytes of a length-5 escape, which EscapesToText removes whole.
constexpr std::size_t kRemovedEscapeSpan = 6;

struct LegacyHead {
  unsigned char olderCode;
  unsigned char length;
  unsigned char code;
};

// Tried in this order; the first row whose older code matches is used. Older code 31 is the
// literal backslash, not the nearest-neighbour icon of the current form.
constexpr std::array<LegacyHead, 28> kLegacyHeads = {{
    {1, 2, kEscapeLiteralBackslash}, {2, 6, kEscapeColour},
    {17, 4, kEscapeFontSlot},        {3, 5, kEscapeFontSize},
    {4, 5, kEscapeLineHeight},       {5, 2, kEscapeEdgeOn},
    {6, 2, kEscapeEdgeOff},          {7, 3, kEscapeNarrow},
    {9, 2, kEscapeRuby},             {32, 2, kEscapeRevealAtOnce},
    {11, 2, kEscapeRevealByCharacter}, {12, 6, kEscapeTextSpeed},
    {14, 2, kEscapeShortPause},      {15, 2, kEscapeWaitConfirm},
    {16, 2, kEscapeCloseByItself},   {18, 4, kEscapeLineSpace},
    {19, 2, kEscapeAlignLeft},       {20, 2, kEscapeAlignCentre},
    {21, 2, kEscapeAlignRight},      {22, 5, kEscapeIcon},
    {23, 2, kEscapeImage},           {24, 5, kEscapeMoveAcross},
    {25, 5, kEscapeMoveDown},        {26, 2, kEscapeAntialiasOn},
    {27, 2, kEscapeAntialiasOff},    {29, 5, kEscapeSetAcross},
    {30, 5, kEscapeSetDown},         {31, 2, kEscapeLiteralBackslash},
}};

const LegacyHead* FindLegacyHead(unsigned char olderCode) {
  for (const LegacyHead& head : kLegacyHeads) {
    if (head.olderCode == olderCode) return &head;
  }
  return nullptr;
}

// The written code of a length-2 escape; nullptr for a code without one (it is removed).
const char* WrittenFormOfPlainEscape(unsigned char code) {
  switch (code) {
    case kEscapeLiteralBackslash: return "\\";
    case kEscapeEdgeOn: return "\\E";
    case kEscapeEdgeOff: return "\\N";
    case kEscapeRuby: return "\\r[";
    case kEscapeRevealByCharacter: return "\\<";
    case kEscapeShortPause: return "\\.";
    case kEscapeWaitConfirm: return "\\!";
    case kEscapeAlignLeft: return "<L>";
    case kEscapeAlignCentre: return "<C>";
    case kEscapeAlignRight: return "<R>";
    case kEscapeImage: return "\\img[";
    case kEscapeAntialiasOn: return "\\A+";
    case kEscapeAntialiasOff: return "\\A-";
    case kEscapeRevealAtOnce: return "\\>";
    case kEscapeImageNearest: return "\\imgS[";
    case kEscapeShadowOn: return "\\sh+";
    case kEscapeShadowOff: return "\\sh-";
    default: return nullptr;
  }
}

// One left-to-right walk that handles every escape a repeated search from the start would find
// first. `out` never holds a pair that is searched for, so the first pair of the whole text is
// always at the junction of `out` and the rest: a replacement puts no 0x01 into the text, and a
// removal can only join the byte before it to the byte after it. With removeLengthFive set, the
// length-5 escapes are removed too; the caller does that only on a text that holds no length-2
// pair at all, so that at any junction a length-2 pair comes first, as the search demands.
std::string HandleEscapePairs(const std::string& text, bool removeLengthFive) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char next = static_cast<unsigned char>(text[i]);
    bool afterEscapeByte = !out.empty() && out.back() == kEscapeByte;
    if (afterEscapeByte && next == kSecondByteOfPlainEscape) {
      out.pop_back();
      if (i + 1 >= text.size()) {  // a pair cut off by the end of the text: nothing to write
        i = text.size();
        break;
      }
      const char* written = WrittenFormOfPlainEscape(static_cast<unsigned char>(text[i + 1]));
      if (written != nullptr) out += written;
      i += 2;
    } else if (removeLengthFive && afterEscapeByte && next == kSecondByteOfRemovedEscape) {
      out.pop_back();
      i = std::min(text.size(), i + kRemovedEscapeSpan - 1);
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::size_t EscapeSpan(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return text.size() - i;
  std::size_t span = static_cast<unsigned char>(text[i + 1]) + std::size_t{1};
  if (span < 2) span = 2;
  return std::min(span, text.size() - i);
}

int EscapeCodeAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 2) return -1;
  return static_cast<unsigned char>(text[i + 2]);
}

void AppendPlainEscape(std::string& out, uint8_t code) {
  out.push_back(kEscapeByte);
  out.push_back(2);
  out.push_back(static_cast<char>(code));
}

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>(value / kDigitBase + kEscapeDigitOffset));
  out.push_back(static_cast<char>(value % kDigitBase + kEscapeDigitOffset));
}

void AppendThreeDigits(std::string& out, int value) {
  out.push_back(static_cast<char>(value / (kDigitBase * kDigitBase) + kEscapeDigitOffset));
  out.push_back(static_cast<char>(value / kDigitBase % kDigitBase + kEscapeDigitOffset));
  out.push_back(static_cast<char>(value % kDigitBase + kEscapeDigitOffset));
}

int ReadTwoDigits(const char* p) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  return (bytes[0] - kEscapeDigitOffset) * kDigitBase + (bytes[1] - kEscapeDigitOffset);
}

int ReadThreeDigits(const char* p) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  return (bytes[0] - kEscapeDigitOffset) * kDigitBase * kDigitBase +
         (bytes[1] - kEscapeDigitOffset) * kDigitBase + (bytes[2] - kEscapeDigitOffset);
}

std::string UpgradeLegacyEscapes(std::string text) {
  if (text.find(kEscapeByte) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const LegacyHead* head = nullptr;
    if (text[i] == kEscapeByte && i + 1 < text.size()) {
      head = FindLegacyHead(static_cast<unsigned char>(text[i + 1]));
    }
    if (head == nullptr) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    out.push_back(kEscapeByte);
    out.push_back(static_cast<char>(head->length));
    out.push_back(static_cast<char>(head->code));
    i += 2;
    // The parameter bytes belong to the escape and are never taken for heads.
    std::size_t parameters = std::min<std::size_t>(head->length - 2u, text.size() - i);
    out.append(text, i, parameters);
    i += parameters;
  }
  return out;
}

std::string EscapesToText(std::string text) {
  if (text.find(kEscapeByte) == std::string::npos) return text;
  return HandleEscapePairs(HandleEscapePairs(text, false), true);
}

std::string FileNameOfText(std::string text) {
  const std::string plain = EscapesToText(std::move(text));
  std::string name;
  name.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    name.push_back(plain[i]);
    if (plain[i] == '\\' && i + 1 < plain.size() && plain[i + 1] == '\\') ++i;
  }
  return name;
}

std::string EscapesToTextForPicture(std::string text) {
  std::string converted = EscapesToText(std::move(text));
  std::string out;
  out.reserve(converted.size());
  for (char c : converted) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string RestoreBackslashes(std::string text) {
  static const std::string kLiteralBackslash = {kEscapeByte, 2, kEscapeLiteralBackslash};
  if (text.find(kLiteralBackslash) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (true) {
    std::size_t found = text.find(kLiteralBackslash, position);
    if (found == std::string::npos) break;
    out.append(text, position, found - position);
    out.push_back('\\');
    position = found + kLiteralBackslash.size();
  }
  out.append(text, position, std::string::npos);
  return out;
}

std::string UpgradeSavedText(std::string text, int saveFormatNumber, bool textsAreUtf8) {
  if (saveFormatNumber < kFirstCurrentEscapeSaveFormat) {
    text = UpgradeLegacyEscapes(std::move(text));
  }
  if (!textsAreUtf8 && !text.empty()) {
    std::string converted;
    EscapedLocaleToUtf8(LocaleNameForIndex(CharacterSetIndex), text, &converted);
    text = std::move(converted);
  }
  return text;
}

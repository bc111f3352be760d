/*
 * Converts text between UTF-8, UTF-16 and the legacy code pages, with UTF-16 as the middle step
 * whenever neither side is UTF-16 already. A locale name is first reduced to a code page number,
 * which the kit functions then use for the byte work. The converters move each result into a
 * static ring of their own and return a reference to it; the rings have no lock, so threads
 * calling the same function would share its slots. The cutting helpers return plain copies and
 * take a code page number instead of a locale name.
 */
#include "base/text_conversions.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/text_escapes.h"
#include "platform/codepage.h"
#include "platform/font.h"

const std::array<const char*, 10> LocaleNames = {
    "jpn_jpn.932",
    "jpn_jpn.932",
    "KOR_KOR.949",
    "cht_hkg.950",
    "chs_chn.936",
    "ENU_USA.1252",
    "DEU_DEU.1252",
    "",
    "",
    "",
};

namespace {

constexpr int kRingSize = 10;
// The longest int text, "-2147483648", needs 12 bytes with its zero, so snprintf never cuts a
// number here.
constexpr int kIntTextSize = 256;
// A locale name without a code page number stands for the system code page, which for the
// game data of this system is the Japanese one.
constexpr int kSystemCodePage = 932;
// A length byte from this value up means the text is not in escape form after all.
constexpr int kEscapeLengthLimit = 16;

// The last ten results of one function; a result stays valid for the next nine calls.
template <typename Text>
class ResultRing {
 public:
  // The index moves before the store: the first call fills slot 1, the tenth slot 0, the eleventh
  // slot 1 again. An older reference to a reused slot then shows the new text.
  const Text& Store(Text&& result) {
    index_ = (index_ + 1) % kRingSize;
    slots_[index_] = std::move(result);
    return slots_[index_];
  }

 private:
  // The slots lie in a fixed array because callers hold references to them; a container that moved
  // its elements would break those.
  std::array<Text, kRingSize> slots_;
  int index_ = 0;
};

// Accepts the mark in both byte orders. The units after a swapped mark are not swapped back.
bool IsByteOrderMark(char16_t unit) { return unit == u'\uFEFF' || unit == u'\uFFFE'; }

std::string ConvertLocaleToUtf8(std::string_view locale, std::string_view text) {
  if (text.empty()) return "";
  return kit::Utf16ToUtf8(kit::CodePageToUtf16(CodePageOfLocale(locale), text));
}

}  // namespace

// Reads digits from the first dot up to the first other character: "ENU_USA.1252" gives 1252,
// while "x.utf8" has no digits and gives 932.
int CodePageOfLocale(std::string_view locale) {
  std::size_t dot = locale.find('.');
  int codePage = 0;
  if (dot != std::string_view::npos) {
    for (std::size_t i = dot + 1; i < locale.size() && locale[i] >= '0' && locale[i] <= '9'; ++i) {
      codePage = codePage * 10 + (locale[i] - '0');
      // Stops before the int can overflow: the largest value reached is 1000000 * 10 + 9.
      if (codePage > 1000000) break;
    }
  }
  return codePage == 0 ? kSystemCodePage : codePage;
}

namespace {

// Visits the byte positions where the characters of a text start, then its end, until visit
// gives false.
template <typename Visit>
void WalkCharacters(const std::string& text, int codePage, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!visit(i)) return;
    // At least one byte is taken, so the walk moves on even for a count of 0, and the step is held
    // to the bytes left, so a character cut short at the end cannot carry i past the size.
    std::size_t length = static_cast<std::size_t>(std::max(1, kit::GetCharByteCount(codePage, text.data() + i)));
    i += std::min(length, text.size() - i);
  }
  visit(text.size());
}

}  // namespace

// Boundaries are found from the front, since in a double-byte code page a byte seen alone may be a
// lead or a trail byte. Three two-byte characters with count 3: earliest is 3, the first boundary
// from there is 4, and two bytes come back.
std::string LastBytesAtWholeCharacters(const std::string& text, std::size_t count, int codePage) {
  if (text.size() <= count) return text;
  const std::size_t earliest = text.size() - count;
  std::size_t start = text.size();
  WalkCharacters(text, codePage, [&](std::size_t at) {
    if (at < earliest) return true;
    start = at;
    return false;
  });
  return text.substr(start);
}

// Keeps the last boundary that is not above count: three two-byte characters with count 3 give the
// first two bytes. A first character longer than count gives an empty text.
std::string FirstBytesAtWholeCharacters(const std::string& text, std::size_t count, int codePage) {
  if (text.size() <= count) return text;
  std::size_t end = 0;
  WalkCharacters(text, codePage, [&](std::size_t at) {
    if (at > count) return false;
    end = at;
    return true;
  });
  return text.substr(0, end);
}

const char* LocaleNameForIndex(int characterSetIndex) {
  if (characterSetIndex < 0 || characterSetIndex >= static_cast<int>(LocaleNames.size())) {
    return LocaleNames[0];
  }
  return LocaleNames[characterSetIndex];
}

const std::u16string& Utf8ToWide(const std::string& text) {
  static ResultRing<std::u16string> ring;
  return ring.Store(kit::Utf8ToUtf16(text));
}

const std::string& WideToUtf8(const std::u16string& text) {
  static ResultRing<std::string> ring;
  return ring.Store(kit::Utf16ToUtf8(text));
}

const std::u16string& LocaleToWide(const std::string& locale, const std::string& text) {
  static ResultRing<std::u16string> ring;
  return ring.Store(kit::CodePageToUtf16(CodePageOfLocale(locale), text));
}

const std::string& WideToLocale(const std::string& locale, const std::u16string& text) {
  static ResultRing<std::string> ring;
  std::u16string_view view = text;
  if (view.size() >= 2 && IsByteOrderMark(view[0])) view.remove_prefix(1);
  return ring.Store(kit::Utf16ToCodePage(CodePageOfLocale(locale), view));
}

const std::string& LocaleToUtf8(const std::string& locale, const std::string& text,
                                std::string* out, int* length) {
  static ResultRing<std::string> ring;
  const std::string& result = ring.Store(ConvertLocaleToUtf8(locale, text));
  // Written only after the conversion is done, so out may be the same string as text.
  if (out != nullptr) *out = result;
  if (length != nullptr) *length = static_cast<int>(result.size());
  return result;
}

const std::string& Utf8ToLocale(const std::string& locale, const std::string& text) {
  static ResultRing<std::string> ring;
  return ring.Store(kit::Utf16ToCodePage(CodePageOfLocale(locale), kit::Utf8ToUtf16(text)));
}

// Converts the stretches between escapes one by one and copies the escapes as bytes. pendingStart
// is the first byte not yet handled. For "A", 01 02 05, "B" the loop converts "A" and copies three
// bytes, and the line after it converts "B".
const std::string& EscapedLocaleToUtf8(const std::string& locale, const std::string& text,
                                       std::string* out) {
  static ResultRing<std::string> ring;
  std::string result;
  if (text.find(kEscapeByte) == std::string::npos) {
    result = ConvertLocaleToUtf8(locale, text);
  } else {
    result.reserve(text.size() * 4 + 2);
    std::size_t pendingStart = 0;
    std::size_t i = 0;
    bool plain = false;
    while (i < text.size()) {
      if (text[i] != kEscapeByte) {
        ++i;
        continue;
      }
      result += ConvertLocaleToUtf8(locale,
                                    std::string_view(text).substr(pendingStart, i - pendingStart));
      if (i + 1 >= text.size()) {
        // A lone escape byte at the very end: kept as it is.
        result.append(text, i, std::string::npos);
        // With pendingStart at the end, the conversion after the loop adds nothing.
        i = pendingStart = text.size();
        break;
      }
      int length = static_cast<unsigned char>(text[i + 1]);
      if (length >= kEscapeLengthLimit) {
        plain = true;
        break;
      }
      // One cut short by the end of the text is copied as far as it goes.
      std::size_t span = EscapeSpan(text, i);
      result.append(text, i, span);
      i += span;
      pendingStart = i;
    }
    if (plain) {
      // Throws away the pieces gathered so far and starts again from the whole text.
      result = ConvertLocaleToUtf8(locale, text);
    } else {
      result += ConvertLocaleToUtf8(locale, std::string_view(text).substr(pendingStart));
    }
  }
  const std::string& stored = ring.Store(std::move(result));
  if (out != nullptr) *out = stored;
  return stored;
}

bool IsValidUtf8(const char* text) {
  // Must come first: building a string_view from a null pointer is undefined.
  if (text == nullptr) return false;
  return IsValidUtf8(std::string_view(text));
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // The high bits of the lead give the number of continuation bytes: E3 is 1110 0011, so two
    // must follow, as in E3 81 82.
    unsigned char lead = bytes[i];
    std::size_t continuations;
    if (lead < 0x80) {
      continuations = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      continuations = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      continuations = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      continuations = 3;
    } else {
      return false;  // a stray continuation byte or a lead that UTF-8 does not have
    }
    ++i;
    for (std::size_t k = 0; k < continuations; ++k, ++i) {
      if (i >= size || (bytes[i] & 0xC0) != 0x80) return false;  // cut short, or no continuation
    }
  }
  return true;
}

const char* IntToText(int value) {
  static char buffers[kRingSize][kIntTextSize];
  static int index = 0;
  index = (index + 1) % kRingSize;
  std::snprintf(buffers[index], kIntTextSize, "%d", value);
  return buffers[index];
}

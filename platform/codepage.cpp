#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kit {
namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';
// What the double-byte code pages give for a byte pair they do not define (KATAKANA MIDDLE DOT).
constexpr char16_t kDoubleByteDefaultCharacter = u'\u30FB';
// What a narrow code page gets for a character it lacks.
constexpr char kNarrowDefaultCharacter = '?';

const char* const kHostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The iconv names tried for a code page, best first.
std::vector<std::string> IconvNames(int codePage) {
  switch (codePage) {
    case 932:
      return {"CP932", "WINDOWS-31J"};
    case 936:
      return {"CP936", "GBK"};
    case 949:
      return {"CP949", "UHC"};
    case 950:
      return {"CP950", "BIG5"};
    default:
      return {"CP" + std::to_string(codePage)};
  }
}

bool IsDoubleByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, uint8_t byte) {
  switch (codePage) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

bool IsTrailByte(int codePage, uint8_t byte) {
  switch (codePage) {
    case 932:
      return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
    case 936:
      return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
    case 949:
      return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) ||
             (byte >= 0x81 && byte <= 0xFE);
    case 950:
      return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
    default:
      return false;
  }
}

// Single bytes that iconv's tables leave out but Windows maps, both ways: the five holes of
// code page 1252 become the C1 controls of the same value; in code page 932, 0x80 is U+0080
// and 0xA0, 0xFD to 0xFF lie in the private use area.
struct ExtraByte {
  int codePage;
  uint8_t byte;
  char16_t character;
};
constexpr ExtraByte kExtraBytes[] = {
    {1252, 0x81, u'\u0081'}, {1252, 0x8D, u'\u008D'}, {1252, 0x8F, u'\u008F'},
    {1252, 0x90, u'\u0090'}, {1252, 0x9D, u'\u009D'}, {932, 0x80, u'\u0080'},
    {932, 0xA0, u'\uF8F0'},  {932, 0xFD, u'\uF8F1'},  {932, 0xFE, u'\uF8F2'},
    {932, 0xFF, u'\uF8F3'},
};

const ExtraByte* ExtraForByte(int codePage, uint8_t byte) {
  for (const ExtraByte& extra : kExtraBytes) {
    if (extra.codePage == codePage && extra.byte == byte) return &extra;
  }
  return nullptr;
}

const ExtraByte* ExtraForCharacter(int codePage, char16_t character) {
  for (const ExtraByte& extra : kExtraBytes) {
    if (extra.codePage == codePage && extra.character == character) return &extra;
  }
  return nullptr;
}

// A pair of iconv descriptors for one code page, opened on first use by each thread (iconv
// descriptors carry state and may not be shared between threads).
struct Converters {
  iconv_t toUtf16 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf16 = reinterpret_cast<iconv_t>(-1);
  bool Usable() const {
    return toUtf16 != reinterpret_cast<iconv_t>(-1) && fromUtf16 != reinterpret_cast<iconv_t>(-1);
  }
};

class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [page, pair] : converters_) {
      if (pair.toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(pair.toUtf16);
      if (pair.fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(pair.fromUtf16);
    }
  }
  const Converters& For(int codePage) {
    auto found = converters_.find(codePage);
    if (found != converters_.end()) return found->second;
    Converters pair;
    if (codePage > 0 && codePage != kCodePageUtf8) {
      for (const std::string& name : IconvNames(codePage)) {
        pair.toUtf16 = iconv_open(kHostUtf16, name.c_str());
        pair.fromUtf16 = iconv_open(name.c_str(), kHostUtf16);
        if (pair.Usable()) break;
        if (pair.toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(pair.toUtf16);
        if (pair.fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(pair.fromUtf16);
        pair = Converters();
      }
    }
    return converters_.emplace(codePage, pair).first->second;
  }

 private:
  std::map<int, Converters> converters_;
};

const Converters& ConvertersFor(int codePage) {
  thread_local ConverterCache cache;
  return cache.For(codePage);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, uint32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
  }
}

// Legacy bytes to UTF-16 through iconv, substituting at every byte it refuses.
std::u16string DecodeWithIconv(int codePage, iconv_t converter, std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char16_t buffer[512];
  std::size_t position = 0;
  while (position < bytes.size()) {
    char* input = const_cast<char*>(bytes.data() + position);
    std::size_t inputLeft = bytes.size() - position;
    char* output = reinterpret_cast<char*>(buffer);
    std::size_t outputLeft = sizeof(buffer);
    std::size_t result = iconv(converter, &input, &inputLeft, &output, &outputLeft);
    int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer, (sizeof(buffer) - outputLeft) / sizeof(char16_t));
    position = static_cast<std::size_t>(input - bytes.data());
    if (error == 0 || error == E2BIG) continue;
    // A byte the code page refuses (EILSEQ) or a sequence cut off by the end (EINVAL).
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    uint8_t byte = static_cast<uint8_t>(bytes[position]);
    if (const ExtraByte* extra = ExtraForByte(codePage, byte)) {
      out.push_back(extra->character);
      position += 1;
    } else if (IsDoubleByteCodePage(codePage)) {
      bool pair = IsLeadByte(codePage, byte) && position + 1 < bytes.size() &&
                  IsTrailByte(codePage, static_cast<uint8_t>(bytes[position + 1]));
      out.push_back(kDoubleByteDefaultCharacter);
      position += pair ? 2 : 1;
    } else {
      out.push_back(u'?');
      position += 1;
    }
  }
  return out;
}

// UTF-16 to legacy bytes through iconv, writing "?" for every character the code page lacks.
std::string EncodeWithIconv(int codePage, iconv_t converter, std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  std::size_t position = 0;  // in code units
  const char* base = reinterpret_cast<const char*>(text.data());
  while (position < text.size()) {
    char* input = const_cast<char*>(base + position * sizeof(char16_t));
    std::size_t inputLeft = (text.size() - position) * sizeof(char16_t);
    char* output = buffer;
    std::size_t outputLeft = sizeof(buffer);
    std::size_t result = iconv(converter, &input, &inputLeft, &output, &outputLeft);
    int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer, sizeof(buffer) - outputLeft);
    position = static_cast<std::size_t>(input - base) / sizeof(char16_t);
    if (error == 0 || error == E2BIG) continue;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char16_t unit = text[position];
    if (const ExtraByte* extra = ExtraForCharacter(codePage, unit)) {
      out.push_back(static_cast<char>(extra->byte));
      position += 1;
      continue;
    }
    bool pair =
        IsHighSurrogate(unit) && position + 1 < text.size() && IsLowSurrogate(text[position + 1]);
    out.push_back(kNarrowDefaultCharacter);
    position += pair ? 2 : 1;
  }
  return out;
}

}  // namespace

bool IsCodePageSupported(int codePage) {
  return codePage == kCodePageUtf8 || ConvertersFor(codePage).Usable();
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in; the later bytes
    // are plain continuation bytes. Over-long forms and surrogates fall outside these ranges.
    int length = 0;
    uint8_t low = 0x80, high = 0xBF;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < length; ++k, ++j) {
      uint8_t lowest = k == 1 ? low : 0x80, highest = k == 1 ? high : 0xBF;
      if (j >= size || bytes[j] < lowest || bytes[j] > highest) {
        complete = false;
        break;
      }
      code = (code << 6) | (bytes[j] & 0x3F);
    }
    if (complete) {
      AppendUtf16(out, code);
    } else {
      // The well-formed start of a sequence that breaks off is one replacement character;
      // the byte that broke it is read again as the start of what follows.
      out.push_back(kReplacementCharacter);
    }
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      uint32_t code = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                      (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, code);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string CodePageToUtf16(int codePage, std::string_view bytes) {
  if (codePage == kCodePageUtf8) return Utf8ToUtf16(bytes);
  const Converters& converters = ConvertersFor(codePage);
  if (!converters.Usable()) return u"";
  return DecodeWithIconv(codePage, converters.toUtf16, bytes);
}

std::string Utf16ToCodePage(int codePage, std::u16string_view text) {
  if (codePage == kCodePageUtf8) return Utf16ToUtf8(text);
  const Converters& converters = ConvertersFor(codePage);
  if (!converters.Usable()) return "";
  return EncodeWithIconv(codePage, converters.fromUtf16, text);
}

}  // namespace kit

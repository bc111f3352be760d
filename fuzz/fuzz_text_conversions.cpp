// The text conversions: the input as legacy text of every code page to UTF-8 and UTF-16 (plain
// and with escape sequences kept), and as UTF-8 and UTF-16 to every code page.
#include <string>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  IsValidUtf8(text.c_str());
  WideToUtf8(Utf8ToWide(text));
  WideToUtf8(wide);
  for (const char* locale : LocaleNames) {
    LocaleToUtf8(locale, text);
    EscapedLocaleToUtf8(locale, text);
    LocaleToWide(locale, text);
    Utf8ToLocale(locale, text);
    WideToLocale(locale, wide);
  }
  for (int index = 0; index < static_cast<int>(LocaleNames.size()); ++index) {
    CharacterSetIndex = index;
    StringsAreUtf8 = false;
    ConvertFileString(text);
  }
  return 0;
}

/*
 * Checks printf-style formatting that also accepts the Windows size prefixes I64 and I32, both
 * directly and through a va_list. The cases cover the message forms, a result of thousands of
 * characters, and a catalogue message used as the format in both languages, for which the global
 * language is changed and put back.
 */
#include "catalogue/format_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "catalogue/message_catalog.h"

namespace {

// Supplies FormatTextV with a real va_list; the result is a string of its own before va_end runs.
std::string ViaVaList(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string result = FormatTextV(format, arguments);
  va_end(arguments);
  return result;
}

TEST(FormatText, SixtyFourBitConversionOfWindowsFormats) {
  EXPECT_EQ(FormatText("%I64d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
  // 4294967296 is 2 to the power of 32, so its low 32 bits are 0 and a result cut to them would
  // print 0.
  EXPECT_EQ(FormatText("%I64d", int64_t{4294967296LL}), "4294967296");
  // The arguments after a 64-bit one are read from the right place.
  EXPECT_EQ(FormatText("[%d=%I64d.%I64dms<%s>/%d]", 60, int64_t{16}, int64_t{6}, "ok", 59),
            "[60=16.6ms<ok>/59]");
  EXPECT_EQ(FormatText("%5I64d|%-4I32d|", int64_t{42}, 7), "   42|7   |");
  EXPECT_EQ(ViaVaList("%I64d %s", int64_t{1} << 40, "x"), "1099511627776 x");
}

TEST(FormatText, TheFormsOfTheMessages) {
  // "%%I64d" must print "%I64d": the pair "%%" is taken first, so the I64 after it is no size
  // prefix. A null format gives an empty text.
  const struct {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"7 abc", FormatText("%d %s", 7, "abc")},
      {" 5|  123|", FormatText("%2d|%5d|", 5, 123)},
      {"V1-05:   42(x)", FormatText("V%d-%.2i:%5d(%s)", 1, 5, 42, "x")},
      {"(59.94 16ms)", FormatText("(%.2f %2dms)", 59.94, 16)},
      {"3.15", FormatText("%d.%02d", 315 / 100, 315 % 100)},
      {"%I64d 100%", FormatText("%%I64d 100%%")},
      {"[a] [ 5]", FormatText("[% s] [% d]", "a", 5)},
      {"", FormatText(nullptr)},
      {"日本語 テキスト", FormatText("%s テキスト", "日本語")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatText, LongResultsAreComplete) {
  const std::string part(3000, 'x');
  const std::string result = FormatText("<%s|%I64d>", part.c_str(), int64_t{-1});
  EXPECT_EQ(result, "<" + part + "|-1>");
}

TEST(FormatText, GameDatVersionWarningNamesEachVersionOnItsLine) {
  const int saved = LanguageSetting;
  const char16_t* key =
      u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性"
      u"があります。\r\nその場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\n"
      u"Game.exeのバージョン:%s";
  const std::string dataVersion = FormatText("%d.%02d", 3, 15);
  const std::string runtimeVersion = FormatText("%d.%02d", 3, 14);
  // The lookup reads the global at call time, so it is set before each one. Both translations must
  // name the data version first, because the arguments are passed in that order.
  LanguageSetting = 1;
  const std::string english = FormatText(GetLocalizedText(key), dataVersion.c_str(), runtimeVersion.c_str());
  LanguageSetting = 0;
  const std::string japanese = FormatText(GetLocalizedText(key), dataVersion.c_str(), runtimeVersion.c_str());
  LanguageSetting = saved;
  EXPECT_NE(english.find("Game data version : 3.15\r\nGame.exe version : 3.14"), std::string::npos)
      << english;
  EXPECT_NE(japanese.find("ゲームデータのバージョン:3.15\r\nGame.exeのバージョン:3.14"), std::string::npos);
}

}  // namespace

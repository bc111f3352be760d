#include "base/text_conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct LegacySample {
  const char* locale;
  std::string utf8;
  std::string legacy;
};

const std::vector<LegacySample>& LegacySamples() {
  static const std::vector<LegacySample> samples = {
      {"jpn_jpn.932", "あいう漢字ｱ", "\x82\xA0\x82\xA2\x82\xA4\x8A\xBF\x8E\x9A\xB1"},
      // The yen-sign position stays a backslash, the wave dash is the full-width tilde.
      {"jpn_jpn.932", "C:\\～", "C:\\\x81\x60"},
      {"ENU_USA.1252", "café €Ÿ", "caf\xE9 \x80\x9F"},
      {"DEU_DEU.1252", "Grüße", "Gr\xFC\xDF\x65"},
      {"KOR_KOR.949", "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},
      {"chs_chn.936", "中文", "\xD6\xD0\xCE\xC4"},
      {"cht_hkg.950", "中文", "\xA4\xA4\xA4\xE5"},
  };
  return samples;
}

TEST(TextConversions, LegacyCodePagesRoundTrip) {
  for (const LegacySample& sample : LegacySamples()) {
    SCOPED_TRACE(std::string(sample.locale) + " " + sample.utf8);
    EXPECT_EQ(Utf8ToLocale(sample.locale, sample.utf8), sample.legacy);
    std::string out;
    int length = -1;
    EXPECT_EQ(LocaleToUtf8(sample.locale, sample.legacy, &out, &length), sample.utf8);
    EXPECT_EQ(out, sample.utf8);
    EXPECT_EQ(length, static_cast<int>(sample.utf8.size()));
    std::u16string wide = Utf8ToWide(sample.utf8);
    EXPECT_EQ(LocaleToWide(sample.locale, sample.legacy), wide);
    EXPECT_EQ(WideToLocale(sample.locale, wide), sample.legacy);
    EXPECT_EQ(WideToUtf8(wide), sample.utf8);
  }
}

TEST(TextConversions, Utf16RoundTripKeepsSupplementaryCharacters) {
  std::string text = "a\xF0\x9D\x84\x9Eあ\xC3\xA9";  // U+1D11E needs a surrogate pair
  const std::u16string& wide = Utf8ToWide(text);
  EXPECT_EQ(wide, std::u16string(u"a\U0001D11Eあé"));
  EXPECT_EQ(wide.size(), 5u);
  EXPECT_EQ(WideToUtf8(wide), text);
}

TEST(TextConversions, CharactersTheCodePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToLocale("ENU_USA.1252", "aあb"), "a?b");
  EXPECT_EQ(Utf8ToLocale("jpn_jpn.932", "€한"), "??");
  // One mark for a character outside the basic plane, not one per surrogate.
  EXPECT_EQ(Utf8ToLocale("ENU_USA.1252", "x\xF0\x9F\x98\x80y"), "x?y");
  EXPECT_EQ(WideToLocale("jpn_jpn.932", std::u16string(1, u'\xD800') + u"a"), "?a");
}

TEST(TextConversions, SingleBytesOutsideTheTablesRoundTripAsOnWindows) {
  std::string holes = "\x81\x8D\x8F\x90\x9D";
  EXPECT_EQ(LocaleToWide("ENU_USA.1252", holes), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(WideToLocale("ENU_USA.1252", u"\u0081\u008D\u008F\u0090\u009D"), holes);
  std::string japanese = "\x80\xA0\xFD\xFE\xFF";
  EXPECT_EQ(LocaleToWide("jpn_jpn.932", japanese), u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3");
  EXPECT_EQ(WideToLocale("jpn_jpn.932", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"), japanese);
}

TEST(TextConversions, InvalidInputIsSubstitutedNeverRejected) {
  // Broken UTF-8: a stray byte, a cut sequence, an encoded surrogate, an over-long form.
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b\xE3\x81"),
            u"a\uFFFDb\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xE3\x81"
                       "c"),
            u"\uFFFDc");
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  // Broken Shift-JIS: a lead byte at the end, a lead byte before a byte that cannot trail it.
  EXPECT_EQ(LocaleToWide("jpn_jpn.932", "a\x82"), u"a\u30FB");
  EXPECT_EQ(LocaleToWide("jpn_jpn.932", "\x82 b"), u"\u30FB b");
  EXPECT_EQ(LocaleToUtf8("jpn_jpn.932", "\x82\xA0\x82"), "あ・");
  // An unknown code page converts to nothing, as the system conversion fails.
  EXPECT_EQ(LocaleToUtf8("xxx_xxx.12345", "abc"), "");
}

TEST(TextConversions, EveryBytePairConvertsToSomething) {
  // Each pair of bytes, as a whole text and ahead of an escape byte: every conversion gives
  // characters for it, never an empty or failed result.
  for (const char* locale : {"jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                             "ENU_USA.1252", "ENU_USA.65001"}) {
    SCOPED_TRACE(locale);
    int empty = 0;
    for (int first = 1; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::string text{static_cast<char>(first), static_cast<char>(second)};
        const std::u16string& wide = LocaleToWide(locale, text);
        if (wide.empty() || WideToLocale(locale, wide).empty()) ++empty;
        if (EscapedLocaleToUtf8(locale, text + "\x01").empty()) ++empty;
      }
    }
    EXPECT_EQ(empty, 0);
  }
}

TEST(TextConversions, ByteOrderMarkIsDroppedOnlyBeforeOtherCharacters) {
  EXPECT_EQ(WideToLocale("ENU_USA.65001", u"\uFEFFab"), "ab");
  EXPECT_EQ(WideToLocale("ENU_USA.65001", u"\uFFFEab"), "ab");
  EXPECT_EQ(WideToLocale("ENU_USA.65001", u"\uFEFF"), "\xEF\xBB\xBF");
}

TEST(TextConversions, EmptyTextGivesEmptyResultAndZeroLength) {
  std::string out = "old";
  int length = 7;
  EXPECT_EQ(LocaleToUtf8("jpn_jpn.932", "", &out, &length), "");
  EXPECT_EQ(out, "");
  EXPECT_EQ(length, 0);
}

TEST(TextConversions, EscapeSequencesAreKeptWhileTheTextAroundIsConverted) {
  // "あ", an escape of code 5 whose parameter byte would be a Shift-JIS lead byte, "い".
  std::string escape = std::string("\x01\x03\x05\x82", 4);
  std::string text = "\x82\xA0" + escape + "\x82\xA2";
  std::string out;
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", text, &out), "あ" + escape + "い");
  EXPECT_EQ(out, "あ" + escape + "い");
  // Two escapes in a row, one at the very start.
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", "\x01\x02\x01" + escape + "\x82\xA0"),
            "\x01\x02\x01" + escape + "あ");
  // No escape at all: the plain conversion.
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", "\x82\xA0"), "あ");
}

TEST(TextConversions, EscapeLengthOfSixteenFallsBackToThePlainConversion) {
  std::string text = std::string("\x82\xA0\x01\x10\x82\xA2", 6);
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", text), "あ\x01\x10い");
}

TEST(TextConversions, TruncatedEscapeAtTheEndIsCopiedAsItsBytes) {
  // The length byte asks for six bytes, only three are left.
  std::string text = std::string("\x82\xA0\x01\x05\x82", 5);
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", text), "あ\x01\x05\x82");
  EXPECT_EQ(EscapedLocaleToUtf8("jpn_jpn.932", "\x82\xA0\x01"), "あ\x01");
}

TEST(TextConversions, ValidUtf8IsCheckedByStructure) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"\xE3\x81\x82", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3\xA9z", true},
      {"\xE3\x81", false},  // the terminator where a continuation byte is due
      {"\xE3\x81z", false},
      {"\x80", false},  // a stray continuation byte
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(IsValidUtf8(std::string_view(c.bytes)), c.valid) << c.bytes;
  }
  EXPECT_FALSE(IsValidUtf8(nullptr));
  // A whole text is checked past its zero bytes: what follows one still counts.
  using namespace std::string_literals;
  EXPECT_TRUE(IsValidUtf8("a\0b"s));
  EXPECT_FALSE(IsValidUtf8("a\0\x83\x41"s));
  EXPECT_FALSE(IsValidUtf8("\xE3\0\x81"s));
  EXPECT_FALSE(IsValidUtf8("\xE3\x81"s));  // cut short at the end of the text
}

TEST(TextConversions, IntToTextGivesDecimalText) {
  EXPECT_STREQ(IntToText(0), "0");
  EXPECT_STREQ(IntToText(-42), "-42");
  EXPECT_STREQ(IntToText(INT_MAX), "2147483647");
  const char* smallest = IntToText(INT_MIN);
  EXPECT_STREQ(smallest, "-2147483648");
  EXPECT_EQ(std::strlen(smallest), 11u);
}

// Calls a function eleven times with different inputs: each of the first ten results must
// still hold its own value after the tenth call; the eleventh call reuses the first slot.
template <typename Call, typename Expected>
void ExpectRingOfTen(Call call, Expected expected) {
  std::vector<const void*> results;
  for (int i = 0; i < 10; ++i) results.push_back(call(i));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(expected(results[i], i)) << "result " << i;
  const void* eleventh = call(10);
  EXPECT_EQ(eleventh, results[0]);
  EXPECT_TRUE(expected(results[0], 10));
  EXPECT_TRUE(expected(results[1], 1));
}

TEST(TextConversions, EachFunctionKeepsItsLastTenResults) {
  auto number = [](int i) { return std::to_string(i * 1111); };
  ExpectRingOfTen([&](int i) -> const void* { return &Utf8ToWide(number(i)); },
                  [&](const void* p, int i) {
                    std::string digits = number(i);
                    return *static_cast<const std::u16string*>(p) ==
                           std::u16string(digits.begin(), digits.end());
                  });
  ExpectRingOfTen(
      [&](int i) -> const void* { return &LocaleToUtf8("jpn_jpn.932", number(i)); },
      [&](const void* p, int i) { return *static_cast<const std::string*>(p) == number(i); });
  ExpectRingOfTen(
      [&](int i) -> const void* { return &Utf8ToLocale("ENU_USA.1252", number(i)); },
      [&](const void* p, int i) { return *static_cast<const std::string*>(p) == number(i); });
  ExpectRingOfTen(
      [&](int i) -> const void* { return IntToText(i * 1111); },
      [&](const void* p, int i) { return std::string(static_cast<const char*>(p)) == number(i); });
}

TEST(TextConversions, NestedCallsOfOneFunctionKeepTheirArguments) {
  // A result handed straight back to the same function converts as a copy would.
  const std::string& once = LocaleToUtf8("ENU_USA.1252", "caf\xE9");
  EXPECT_EQ(Utf8ToLocale("ENU_USA.1252", Utf8ToLocale("ENU_USA.65001", once)), "caf\xE9");
}

TEST(TextConversions, LocaleNamesFollowTheCharacterSetSetting) {
  const char* const expected[10] = {"jpn_jpn.932",
                                    "jpn_jpn.932",
                                    "KOR_KOR.949",
                                    "cht_hkg.950",
                                    "chs_chn.936",
                                    "ENU_USA.1252",
                                    "DEU_DEU.1252",
                                    "",
                                    "",
                                    ""};
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(LocaleNames[i], expected[i]);
    EXPECT_STREQ(LocaleNameForIndex(i), expected[i]);
  }
  EXPECT_STREQ(LocaleNameForIndex(-1), "jpn_jpn.932");
  EXPECT_STREQ(LocaleNameForIndex(10), "jpn_jpn.932");
  // An entry without a code page stands for the system code page, the Japanese one.
  EXPECT_EQ(LocaleToUtf8(LocaleNameForIndex(8), "\x82\xA0"), "あ");
}

}  // namespace

/*
 * Checks the in-text escape format: a head byte 1, a length byte, a code and its parameters. The
 * tests go from digits and the span of one escape to whole texts, where older escapes gain their
 * length byte and escapes turn back into backslash spellings. That conversion is also compared on
 * random texts with a plain search loop kept here as the model. The last test joins the upgrade
 * with the code page conversion and depends on the global character set index.
 */
#include "base/text_escapes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "tests/support/text_code_support.h"

namespace {

// Takes ints so that values above 127 can stand in a braced list without a narrowing error; zero
// bytes are kept as well.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(TextEscapes, DigitsRoundTripWithTheFirstDigitNotReduced) {
  // Digits are base 64 with 14 added to each. 10000 is 156 * 64 + 16, so the bytes are 170 and 30:
  // the first digit may pass 63.
  std::string two;
  AppendTwoDigits(two, 10000);
  EXPECT_EQ(two, Bytes({170, 30}));
  EXPECT_EQ(ReadTwoDigits(two.data()), 10000);
  std::string three;
  AppendThreeDigits(three, 65535);
  EXPECT_EQ(three, Bytes({15 + 14, 63 + 14, 63 + 14}));
  EXPECT_EQ(ReadThreeDigits(three.data()), 65535);
}

TEST(TextEscapes, SpanAndCodeStayInsideTheText) {
  const std::string text = Bytes({'a', 1, 6, 2, 14, 14, 26, 1, 'b', 1});
  // The length byte 6 counts itself and the five bytes after it; the head makes 7, so the next
  // read starts at 'b'.
  EXPECT_EQ(EscapeSpan(text, 1), 7u);
  EXPECT_EQ(EscapeCodeAt(text, 1), kEscapeColour);
  EXPECT_EQ(EscapeSpan(text, 9), 1u) << "a lone escape byte at the end";
  EXPECT_EQ(EscapeCodeAt(text, 9), -1);
  EXPECT_EQ(EscapeSpan(Bytes({1, 0, 'x'}), 0), 2u) << "a zero length byte still moves on";
  EXPECT_EQ(EscapeSpan(Bytes({1, 200, 'x'}), 0), 3u) << "cut at the end of the text";
}

TEST(TextEscapes, UpgradeLegacyEscapes) {
  struct Case {
    const char* what;
    std::string older, current;
  };
  // An older escape has no length byte, so the upgrade must know how many parameters each code
  // takes. Code 17 takes two: in 1 17 1 1 1 5 the next two 1s are data and the third opens an
  // escape. The length written is 2 plus that number, even where the text ends early.
  const std::vector<Case> cases = {
      {"no escape byte", "plain text", "plain text"},
      {"colour with its parameters", Bytes({1, 2, 14, 14, 26, 1, 'A'}),
       Bytes({1, 6, 2, 14, 14, 26, 1, 'A'})},
      {"a code without a pair stays", Bytes({1, 8, 'x'}), Bytes({1, 8, 'x'})},
      {"older 31 is the literal backslash", Bytes({1, 31, 'v'}), Bytes({1, 2, 1, 'v'})},
      {"literal backslash", Bytes({1, 1, 'n'}), Bytes({1, 2, 1, 'n'})},
      {"a parameter byte equal to an escape byte is not a head", Bytes({1, 17, 1, 1, 1, 5}),
       Bytes({1, 4, 17, 1, 1, 1, 2, 5})},
      {"narrow, one parameter byte", Bytes({1, 7, 130, 'z'}), Bytes({1, 3, 7, 130, 'z'})},
      {"edge on between texts", Bytes({'a', 1, 5, 'b'}), Bytes({'a', 1, 2, 5, 'b'})},
      {"parameters cut by the end", Bytes({1, 22, 14}), Bytes({1, 5, 22, 14})},
      {"an escape byte at the very end", Bytes({'a', 1}), Bytes({'a', 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpgradeLegacyEscapes(c.older), c.current) << c.what;
  }
}

TEST(TextEscapes, EscapesToTextCases) {
  struct Case {
    const char* what;
    std::string text, written;
  };
  // Length 2 and 5 escapes are written out or removed, other lengths stay. In 1 1 2 16 2 5 the
  // removal of 1 2 16 leaves 1 2 5, which then becomes \E. In the last case 1 2 14 turns into two
  // characters first, so the six bytes removed from 1 5 on end after 'y'.
  const std::vector<Case> cases = {
      {"align right", Bytes({1, 2, 21, 'x'}), "<R>x"},
      {"literal backslash", Bytes({1, 2, 1, 'n'}), "\\n"},
      {"a length-5 escape is removed", Bytes({'a', 1, 5, 3, 14, 38, 1, 'b'}), "ab"},
      {"a colour escape stays", Bytes({1, 6, 2, 14, 14, 16, 1}), Bytes({1, 6, 2, 14, 14, 16, 1})},
      {"close by itself is removed", Bytes({1, 2, 16}), ""},
      {"icon size is removed", Bytes({1, 5, 37, 14, 14, 14 + 50}), ""},
      {"ruby keeps its text", Bytes({1, 2, 9}) + "漢字,かんじ]", "\\r[漢字,かんじ]"},
      {"image name", Bytes({1, 2, 34}) + "a.png]", "\\imgS[a.png]"},
      {"narrow, font and space stay", Bytes({1, 3, 7, 112, 1, 4, 17, 21, 1, 1, 4, 18, 29, 54}),
       Bytes({1, 3, 7, 112, 1, 4, 17, 21, 1, 1, 4, 18, 29, 54})},
      {"a removal that joins a new pair", Bytes({1, 1, 2, 16, 2, 5}), "\\E"},
      {"length-2 escapes before length-5 ones",
       Bytes({1, 5, 1, 2, 14, 'x', 'y', 'z', 'w'}), "zw"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapesToText(c.text), c.written) << c.what;
  }
}

TEST(TextEscapes, PictureFormAndRestoredBackslashes) {
  EXPECT_EQ(EscapesToTextForPicture("a\nb"), "a\\nb");
  EXPECT_EQ(EscapesToTextForPicture(Bytes({1, 2, 5, '\n'})), "\\E\\n");
  EXPECT_EQ(RestoreBackslashes(Bytes({1, 2, 1}) + "\\v"), "\\\\v");
  const std::string colour = Bytes({1, 6, 2, 14, 14, 16, 1});
  EXPECT_EQ(RestoreBackslashes(colour + "\\"), colour + "\\");
}

// A name as the editor writes it on Windows, expanded or not: the escape of a backslash, a
// plain one and a doubled one each stand for one separator; other escapes are written back.
TEST(TextEscapes, FileNamesOfTextsTakeEveryBackslashSpellingAsOne) {
  const std::string escaped = Bytes({1, 2, 1});
  const struct {
    std::string text, name;
  } cases[] = {
      {"CharaChip/hero.png", "CharaChip/hero.png"},
      {"CharaChip\\hero.png", "CharaChip\\hero.png"},
      {"CharaChip\\\\hero.png", "CharaChip\\hero.png"},
      {"CharaChip" + escaped + "hero.png", "CharaChip\\hero.png"},
      {"A" + escaped + escaped + "b.png", "A\\b.png"},
      {"A" + escaped + "\\b.png", "A\\b.png"},
      {"A" + Bytes({1, 2, 5}) + ".png", "A\\E.png"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOfText(c.text), c.name) << c.text;
}

// The repeated search from the start, written as plainly as it is told.
std::string EscapesToTextByRepeatedSearch(std::string text) {
  static const std::map<int, std::string> written = {
      {1, "\\"},    {5, "\\E"},    {6, "\\N"},     {9, "\\r["},   {11, "\\<"},  {14, "\\."},
      {15, "\\!"},  {19, "<L>"},   {20, "<C>"},    {21, "<R>"},   {23, "\\img["}, {26, "\\A+"},
      {27, "\\A-"}, {32, "\\>"},   {34, "\\imgS["}, {40, "\\sh+"}, {41, "\\sh-"}};
  // Each pass that does not return takes out a byte 1, and no spelling contains one, so the loop
  // ends. Starting over after each change puts length 2 pairs before length 5 ones, including
  // pairs just joined by a removal.
  while (true) {
    std::size_t p = text.find(Bytes({1, 2}));
    if (p != std::string::npos) {
      if (p + 2 >= text.size()) {
        text.erase(p);
        continue;
      }
      auto row = written.find(static_cast<unsigned char>(text[p + 2]));
      text.replace(p, 3, row == written.end() ? std::string() : row->second);
      continue;
    }
    p = text.find(Bytes({1, 5}));
    if (p == std::string::npos) return text;
    text.erase(p, 6);
  }
}

TEST(TextEscapes, EscapesToTextEqualsTheRepeatedSearchOnRandomTexts) {
  // Bytes 1, 2 and 5 are repeated to make pairs, cut escapes and joins frequent; 16 has no
  // spelling, while 9 and 21 have one.
  const std::vector<int> alphabet = {1, 1, 1, 2, 2, 5, 5, 16, 9, 21, 3, 'a', '\n', 0x5C};
  std::mt19937 random(20);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(alphabet[random() % alphabet.size()]));
    ASSERT_EQ(EscapesToText(text), EscapesToTextByRepeatedSearch(text)) << testing::PrintToString(text);
  }
}

TEST(TextEscapes, SavedTextsBelowTheEscapeFormatAreUpgradedBeforeTheConversion) {
  CharacterSetIndex = 0;
  const std::string locale = LocaleNames[0];
  // An older edge-on escape before Japanese text, a narrow escape whose byte is a lead byte of
  // the code page, and older code 31.
  testsupport::LegacyTextWriter older(locale);
  // Converted before the upgrade, the parameter 0x82 could be joined with the first byte of the
  // next character, so escapes must be parsed while the text is still in its code page.
  older.Escape(5).Text("勇者").Escape(7, {0x82}).Text("の剣").Escape(31).Text("v");
  const std::string current =
      Bytes({1, 2, 5}) + "勇者" + Bytes({1, 3, 7, 0x82}) + "の剣" + Bytes({1, 2, 1}) + "v";
  EXPECT_EQ(UpgradeSavedText(older.Bytes(), 124, false), current);
  EXPECT_EQ(UpgradeSavedText(older.Bytes(), 125, true), older.Bytes()) << "current form as read";
  // This text is UTF-8 already, yet at 124 its escapes are still upgraded: the two arguments act
  // independently.
  const std::string utf8Older = Bytes({1, 5}) + "勇者" + Bytes({1, 31});
  EXPECT_EQ(UpgradeSavedText(utf8Older, 124, true), Bytes({1, 2, 5}) + "勇者" + Bytes({1, 2, 1}));
}

}  // namespace

/*
 * Exercises text codes in three stages: finding them in written text, expanding them to escape
 * bytes or values, and reading the expanded text back. Scanner cases need nothing but the text.
 * Expansion cases run in a small fixture game whose variables, databases and settings are
 * process-wide globals, so a test first fills those and then compares exact bytes. Malformed input
 * is judged twice, by the text it yields and by the reports it leaves in the fixture's recorder.
 * The last tests bound the work done and the size reached on hostile or self-inserting text.
 */
#include "screen/text_codes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/database_writer.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/save_writer.h"
#include "tests/support/text_code_support.h"

namespace {

using testsupport::DbTypeBuilder;

// Takes ints so that values above 127, such as 220, can be listed without casts. Bytes are
// appended one at a time, so a 0 in the list becomes part of the string instead of ending it.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Pairs are position first, then code, the reverse of the scanner's argument order, so an expected
// list reads from left to right through the text.
std::vector<std::pair<int, int>> Scan(const std::string& text, bool substitutionOnly = false) {
  std::vector<int> codes, positions;
  ScanTextCodes(text, codes, positions, substitutionOnly);
  EXPECT_EQ(codes.size(), positions.size());
  std::vector<std::pair<int, int>> found;
  for (std::size_t i = 0; i < codes.size(); ++i) found.emplace_back(positions[i], codes[i]);
  return found;
}

// Positions are byte offsets of a code's first character. A nested code is listed after the one
// that encloses it: in "\\v[\\v[3]]" the outer code is at 0 and the inner at 3.
TEST(TextCodeScanner, FindsTheCodesOfEachWrittenForm) {
  using Found = std::vector<std::pair<int, int>>;
  struct Case {
    std::string text;
    bool substitutionOnly;
    Found found;
  };
  // Neighbouring rows differ in one detail. A bank digit is added to code 10, so "\\v5[2]" gives
  // 15, yet "\\v0[5]" gives nothing. "\\v[" at the end of the text is no code, but "\\v[]" is. An
  // escape already in the text is stepped over whole, which puts "\\E" at 6 after six escape
  // bytes.
  const std::vector<Case> cases = {
      {"", false, {}},
      {"\\v[\\v[3]]", false, {{0, 10}, {3, 10}}},
      {"\\\\v[1]", false, {{0, 1}}},
      {"\\\\v[1]", true, {}},
      {"a\\v[", false, {}},
      {"\\v[]", false, {{0, 10}}},
      {"\\v0[5]", false, {}},
      {"\\v5[2]", false, {{0, 15}}},
      {"\\sp[3]", false, {{0, 114}}},
      {"\\space[3]", false, {{0, 122}}},
      {"\\sh+", false, {{0, 148}}},
      {"\\ab", false, {}},
      {"\\q", false, {{0, 2}}},
      {"x\\", false, {{1, 2}}},
      {"<L>abc", false, {{0, 123}}},
      {"<l>", false, {}},
      {"ab<L", false, {}},
      {"<L>", true, {}},
      {"a\rb", false, {{1, 100}}},
      {"a\rb", true, {}},
      {Bytes({1, 5, 22, 14, 14, 19}) + "\\E", false, {{6, 105}}},
      {"\\img[a.png]", false, {{0, 127}}},
      {"\\imgS[a.png]", false, {{0, 142}}},
      {"\\cself[2]", true, {{0, 31}}},
      {"\\c[2]", true, {}},
      {"\\c[2]", false, {{0, 101}}},
      {"\\pic[1]", true, {}},
      {"\\pic[1]", false, {{0, 150}}},
      {"\\pic[", false, {}},
      {"\\udb[1:2]\\cdb[1]\\sdb[3]", true, {{0, 50}, {9, 51}, {16, 52}}},
      {"\\self[1]\\sys[2]\\sysS[3]\\s[4]", true, {{0, 30}, {8, 40}, {15, 41}, {23, 20}}},
      {"<C><R>\\A+\\A-\\sh-", false, {{0, 124}, {3, 125}, {6, 132}, {9, 133}, {12, 149}}},
      {"\\f[1]\\font[2]\\f+[3]", false, {{0, 103}, {5, 102}, {13, 147}}},
      {"\\i[1]\\iS[1]\\isize[1]\\cE[1]\\cS[1]", false,
       {{0, 126}, {5, 137}, {11, 145}, {20, 141}, {26, 144}}},
      {"\\m[1]\\mx[1]\\my[1]\\ax[1]\\ay[1]\\bx[1]\\wE[1]", false,
       {{0, 104}, {5, 130}, {11, 131}, {17, 135}, {23, 136}, {29, 146}, {35, 143}}},
      {"\\E\\N\\-[1]\\r[\\>\\<\\.\\!\\^", false,
       {{0, 105}, {2, 106}, {4, 107}, {9, 108}, {12, 112}, {14, 113}, {16, 116}, {18, 117},
        {20, 120}}},
      // The "<" of "\\<" begins no alignment.
      {"\\<L>\\<C>a\\<R>", false, {{0, 113}, {4, 113}, {9, 113}}},
      {"\\>Fast\\<C>slow", false, {{0, 112}, {6, 113}}},
      // A backslash before the first byte of a multi-byte character begins no code.
      {"\\漢\\", false, {{0, 2}, {4, 2}}},
  };
  // PrintToString quotes the text and escapes its control bytes, so a failing row stays readable.
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, c.substitutionOnly), c.found)
        << testing::PrintToString(c.text) << (c.substitutionOnly ? " (substitution only)" : "");
  }
}

// A game with 100 normal variables, 10 in spare bank 5, two common events, and a User DB whose
// type 3 is named "Items", with a data name holding a colour code and a string field.
class TextCodeExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width is a global that other tests share, so it is saved here and put back in TearDown.
    // It must be fixed because the expected bytes of "\\m[900]" depend on it.
    savedWidth_ = ScreenWidth;
    ScreenWidth = 640;
    std::vector<DbTypeBuilder> user;
    for (int type = 0; type < 3; ++type) user.push_back(DbTypeBuilder("type"));
    DbTypeBuilder items("Items");
    items.Number("Price").Text("Note").Text("Label");
    items.Row("Herb").Row("Potion").Row("\\c[2]Sword", {int32_t{120}, std::string("\\c[3]sharp"),
                                                         std::string("blade")});
    user.push_back(items);
    UserDb = testsupport::BuildDatabase(user, kUserDbKind);
    // Two empty common events give numbers 0 and 1; Expand runs its text as number 1.
    harness.SetCommonEvents({{}, {}});
    harness.SizeNumericBank(0, 100);
    harness.SizeNumericBank(5, 10);
  }
  void TearDown() override { ScreenWidth = savedWidth_; }

  VariableStore& Store() { return TheVariableStore; }
  // Runs the text as map event 2 and common event 1. Tests that write self variables must use the
  // places of these two events, or the codes read something else.
  std::string Expand(const std::string& text, bool substitutionOnly = false) {
    return ExpandTextCodes(text, 2, 1, 3, substitutionOnly);
  }

  testsupport::InterpreterHarness harness;
  testsupport::ReportRecorder reports;
  int savedWidth_ = 0;
};

TEST_F(TextCodeExpansion, DisplayCodesBecomeTheirEscapes) {
  struct Case {
    std::string written, bytes;
  };
  // Numbers are written as base-64 digits with 14 standing for 0, so no digit is a zero byte. 12
  // becomes 14, 26, and "\\f[5000]" is clamped to 999 = 15 * 64 + 39. Some codes shift the value
  // first: "\\-[-8]" stores 120 - 8 = 112, "\\mx[-8]" stores 5000 - 8 = 78 * 64 + 0, and "\\cS[
  // 7]" stores 8. "\\m[900]" stops at the screen width, 640 = 10 * 64. The second byte of an
  // escape counts the bytes after the leading 1.
  const std::vector<Case> cases = {
      {"\\c[12]", Bytes({1, 6, 2, 14, 14, 26, 1})},
      {"\\f[24]", Bytes({1, 5, 3, 14, 38, 1})},
      {"\\f[1]", Bytes({1, 5, 3, 14, 16, 1})},
      {"\\f[5000]", Bytes({1, 5, 3, 14 + 15, 14 + 39, 1})},
      {"\\i[5]", Bytes({1, 5, 22, 14, 14, 19})},
      {"\\-[-8]", Bytes({1, 3, 7, 112})},
      {"\\-[500]", Bytes({1, 3, 7, 220})},
      {"\\space[0]", Bytes({1, 4, 18, 29, 54})},
      {"\\mx[-8]", Bytes({1, 5, 24, 92, 14, 1})},
      {"\\sp[0]", Bytes({1, 6, 12, 29, 77, 77, 1})},
      {"\\sp[-5]", Bytes({1, 6, 12, 29, 77, 77, 1})},
      {"\\sp[70000]", Bytes({1, 6, 12, 14 + 14, 14 + 41, 14 + 32, 1})},
      {"\\cE[-1]", Bytes({1, 5, 33, 14, 14, 14})},
      {"\\cE[9999]", Bytes({1, 5, 33, 16, 42, 30})},
      {"\\cS[ 7]", Bytes({1, 5, 36, 14, 14, 22})},
      {"\\m[0]", Bytes({1, 5, 4, 14, 15, 1})},
      {"\\m[900]", Bytes({1, 5, 4, 24, 14, 1})},
      {"\\wE[9]", Bytes({1, 5, 35, 14, 19, 1})},
      {"\\isize[50]", Bytes({1, 5, 37, 14, 14, 64})},
      {"\\font[2]", Bytes({1, 4, 17, 16, 1})},
      {"\\z", Bytes({1, 2, 1}) + "z"},
      {"\\ab", "\\ab"},
      {"\\\\", Bytes({1, 2, 1})},
      {"a\r\nb", "a\nb"},
      {"<L><l>", Bytes({1, 2, 19}) + "<l>"},
      {"\\r[漢字,かんじ]", Bytes({1, 2, 9}) + "漢字,かんじ]"},
      {"\\imgS[a.png]\\sh-", Bytes({1, 2, 34}) + "a.png]" + Bytes({1, 2, 41})},
      {"\\E\\N\\^\\A+", Bytes({1, 2, 5, 1, 2, 6, 1, 2, 16, 1, 2, 26})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.written), c.bytes) << c.written;
  }
  // "\<" before an alignment is the reveal code and the alignment's letters are text.
  const std::string reveal = Expand("\\<"), atOnce = Expand("\\>");
  for (const char* side : {"L>", "C>", "R>"}) {
    EXPECT_EQ(Expand(std::string("\\<") + side + "x"), reveal + side + "x") << side;
  }
  EXPECT_EQ(Expand("\\>Fast\\<C>slow"), atOnce + "Fast" + reveal + "C>slow");
  // Clamping is silent for these rows: 5000, 70000 and 500 are out of range for their codes, yet
  // no report may appear.
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(TextCodeExpansion, SubstitutionCodesReadTheirValues) {
  Store().SetInt(2000003, 7);
  Store().SetInt(2000007, -4);
  Store().SetInt(2000001, 12);
  Store().SetInt(2500002, 55);
  Store().SetString(3000001, "\\c[2]Hi");
  // A common event's self variable lies at 15000000 + 100 * event + number, so event 1 starts at
  // 15000100. Number 4 holds an integer and number 5 a string.
  Store().SetInt(15000100 + 4, 44);
  Store().SetString(15000100 + 5, "five");
  // Must be set directly before the write to a map event's self variable, whose place is 1000000 +
  // 10 * event + number; here event 2, number 4.
  Store().PendingMapId = 3;
  Store().SetInt(1000000 + 10 * 2 + 4, 77);
  TheSystemState.WaitCursorX = -9;
  TheSystemState.MessagePrefix = "sys";
  struct Case {
    std::string written, expanded;
  };
  // In "\\v[\\v[3]]" the inner code reads 7 from variable 3, and variable 7 holds -4. Text from a
  // database has its own codes expanded, while the string from "\\s[1]" alone keeps "\\c[2]" as
  // written. With a database code in the same text, the inserted string is expanded too. A colon
  // after the closing bracket, as in " HP: 5", is plain text.
  const std::vector<Case> cases = {
      {"\\v[\\v[3]]", "-4"},
      {"[\\v[1]]", "[12]"},
      {"\\v5[2]", "55"},
      {"\\self[4]", "77"},
      {"\\cself[5]", "five"},
      {"\\cself[4]", "44"},
      {"\\cself[10]", "0"},
      {"\\sys[5]\\sysS[26]", "-9sys"},
      {"\\udb[3]", "Items"},
      {"\\udb[3] HP: 5", "Items HP: 5"},
      {"\\udb[3]\\f[44]", "Items" + Bytes({1, 5, 3, 14, 58, 1})},
      {"\\udb[3:2]", Bytes({1, 6, 2, 14, 14, 16, 1}) + "Sword"},
      {"\\udb[3:2:0]", "120"},
      {"\\udb[3:2:1]", Bytes({1, 6, 2, 14, 14, 17, 1}) + "sharp"},
      {"\\s[1]", "\\c[2]Hi"},
      {"\\s[1]\\udb[3:2:2]", Bytes({1, 6, 2, 14, 14, 16, 1}) + "Hiblade"},
      {"\\pic[1]", "<<NotFound>>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.written), c.expanded) << c.written;
  }
  EXPECT_EQ(Store().PendingMapId, -1) << "the one-shot map is consumed";
  EXPECT_TRUE(reports.reports.empty());
}

// A text run with no map event (or no common event) behind it reads the self variables as places
// that do not exist, whatever the number: none is built from -1 into another event's place.
TEST_F(TextCodeExpansion, SelfCodesWithNoEventReadNoPlace) {
  Store().PendingMapId = 3;
  Store().SetInt(1000000 + 3, 7);  // map event 0's self variable 3
  Store().SetInt(15000000 + 10, 55);
  Store().SetString(15000000 + 5, "five");  // common event 0's self variables 10 and 5
  struct Case {
    std::string written, expanded;
    int32_t mapEvent, commonEvent;
  };
  // The large numbers are picked to hit filled places if -1 were used in the sum: 1000000 - 10 +
  // 13 is 1000003, which holds 7, and 15000000 - 100 + 110 is 15000010, which holds 55. Reading
  // "0" shows that neither place was built. The rows for event 0 prove that the values are really
  // there.
  const std::vector<Case> cases = {
      {"\\self[0]", "0", -1, 1},       {"\\self[13]", "0", -1, 1},
      {"\\self[3]", "7", 0, 1},        {"\\cself[110]", "0", 2, -1},
      {"\\cself[105]", "0", 2, -1},    {"\\cself[5]", "<<ERROR>>", 2, -1},
      {"\\cself[10]", "55", 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandTextCodes(c.written, c.mapEvent, c.commonEvent, 3, false), c.expanded)
        << c.written << " run by map event " << c.mapEvent << ", common event " << c.commonEvent;
  }
  EXPECT_EQ(Store().PendingMapId, -1) << "no one-shot map is left behind";
}

TEST_F(TextCodeExpansion, DatabaseCellNumbersCombineTypeDataAndField) {
  DbTypeBuilder numbers("numbers");
  numbers.Number("a").Number("b").Number("c").Number("d").Row("x").Row("y").Row("z");
  SystemDb = testsupport::BuildDatabase({DbTypeBuilder("first"), numbers}, kSystemDbKind);
  // The cell number is 1300000000 + 1 * 1000000 + 2 * 100 + 3: type 1, data 2, field 3. The type
  // above has four fields and three rows so that this cell exists.
  Store().SetInt(1301000203, 88);
  EXPECT_EQ(Expand("\\sdb[1:2:3]"), "88");
  EXPECT_EQ(Expand("\\sdb[1:2:3:9]"), "88") << "a third colon ends the field number";
}

TEST_F(TextCodeExpansion, AtNumberLineWrapAndSubstitutionOnly) {
  // The last argument turns on the at-number line: the line and its newline are removed and the
  // number goes to FaceGraphic. Expand leaves it off, which is why the same text passes through
  // unchanged further down.
  EXPECT_EQ(ExpandTextCodes("@12\nHello", 0, 0, 0, false, false, "", "", true), "Hello");
  EXPECT_EQ(TheSystemState.FaceGraphic, 12);
  // A value other than 0 goes in first, so that the reset by the overlong number can be seen.
  TheSystemState.FaceGraphic = 5;
  EXPECT_EQ(ExpandTextCodes("@1234567890\nHi", 0, 0, 0, false, false, "", "", true), "Hi");
  EXPECT_EQ(TheSystemState.FaceGraphic, 0);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].line1, "＠後に数字だけでなく、文字が入っている可能性があります");
  EXPECT_TRUE(reports.reports[0].writePendingSaves);
  TheSystemState.FaceGraphic = 5;
  EXPECT_EQ(ExpandTextCodes("@5", 0, 0, 0, false, false, "", "", true), "");
  EXPECT_EQ(TheSystemState.FaceGraphic, 5);
  EXPECT_EQ(Expand("@12\nHello"), "@12\nHello");
  // The at-number line is looked for in the caller's text only, never in the prefix.
  EXPECT_EQ(ExpandTextCodes("Hi", 0, 0, 0, false, true, "@7\n", "!", true), "@7\nHi!");
  // The prefix is joined on before expansion, so its codes turn into escapes like those of the
  // text.
  EXPECT_EQ(ExpandTextCodes("Hi", 0, 0, 0, false, true, "\\c[2]", "", false),
            Bytes({1, 6, 2, 14, 14, 16, 1}) + "Hi");

  Store().SetInt(2000001, 3);
  // Only the variable is replaced; colour, picture and double backslash stay as written for a
  // later full expansion.
  EXPECT_EQ(Expand("\\c[2]\\v[1]\\pic[1]\\\\", true), "\\c[2]3\\pic[1]\\\\");
}

TEST_F(TextCodeExpansion, MalformedCodesAreReportedInTheCurrentLanguage) {
  TestPlayFlag = 0;
  EXPECT_EQ(Expand("\\-[150]"), Bytes({1, 3, 7, 220}));
  EXPECT_TRUE(reports.reports.empty()) << "the narrow range is reported in test play only";
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    LanguageSetting = language;
    // Read after the language is set, because the expected reports are compared in that language.
    const std::string position = CurrentPositionText();
    TestPlayFlag = 1;
    // Clearing on each round leaves only the reports of language 1 after the loop, and the two
    // literal checks below depend on that.
    reports.reports.clear();
    // With no closing bracket the number is still used, and "[12" also stays behind as text. The
    // order of these calls is the order of the expected reports.
    EXPECT_EQ(Expand("\\c[12"), Bytes({1, 6, 2, 14, 14, 26, 1}) + "[12");
    EXPECT_EQ(Expand("\\c[10000]"), Bytes({1, 6, 2, 16, 42, 29, 1}));
    EXPECT_EQ(Expand("\\-[150]"), Bytes({1, 3, 7, 220}));
    EXPECT_EQ(Expand("\\font[7]"), Bytes({1, 4, 17, 21, 1}));
    EXPECT_EQ(Expand("\\udb[3"), "\\udb[3") << "database codes stay unchanged";
    EXPECT_EQ(Expand("\\v[4"), "0[4");
    using Lines = std::vector<std::string>;
    std::vector<Lines> lines;
    for (const auto& report : reports.reports) {
      EXPECT_TRUE(report.writePendingSaves);
      lines.push_back({report.line1, report.line2, report.line3});
    }
    auto text = [](const char* key) { return std::string(GetLocalizedText(std::string_view(key))); };
    // The position moves to the third line when the second carries the offending value, and the
    // font report has neither.
    const std::vector<Lines> expected = {
        {text("エラー：\\cの「]」が見つかりません"), position, ""},
        {text("エラー：\\cの[]内は9999以下までしか受け付けません"),
         FormatText(text("指定色 > %d").c_str(), 10000), position},
        {text("エラー：\\-の数値が-100～100の範囲を超えています"), "150", position},
        {text("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", ""},
        {text("エラー：\\?dbの「]」が見つかりません"), position, ""},
        {text("エラー：\\v[の「]」が見つかりません"), position, ""},
    };
    EXPECT_EQ(lines, expected);
  }
  // Literal English text, because the list in the loop is built with the same lookup as the
  // reports and could not show a wrong translation.
  EXPECT_EQ(reports.reports[1].line2, "Specified color  > 10000");
  EXPECT_EQ(reports.reports[0].line1, "ERROR: Cannot find \\?c of ]");
  TestPlayFlag = 0;
  LanguageSetting = 0;
}

// A font slot whose stored byte would be 0 keeps the slot the text box reads from it (0) in a
// byte that is not 0: saved texts end at their first zero byte, and everything after it was lost.
TEST_F(TextCodeExpansion, FontSlotEscapeHoldsNoZeroByte) {
  // Each slot plus 14 has a low byte of 0: -14 gives 0, 242 gives 256 and -270 gives -256. The
  // byte written instead is 14, the digit of slot 0.
  for (const char* written : {"\\font[-14]after", "\\font[242]after", "\\font[-270]after"}) {
    const std::string expanded = Expand(written);
    EXPECT_EQ(expanded, Bytes({1, 4, 17, 14, 1}) + "after") << written;
    // Stored in a save (a string variable, a picture's text) and read back whole.
    SaveBuffer buffer;
    buffer.BeginReading(
        testsupport::SectionBytes([&](SaveBuffer& out) { out.WriteString32(expanded); }));
    std::string read;
    ASSERT_TRUE(buffer.ReadString32(read));
    EXPECT_EQ(read, expanded) << written;
  }
  EXPECT_EQ(Expand("\\font[-13]"), Bytes({1, 4, 17, 1, 1})) << "other bytes stay as written";
  EXPECT_EQ(reports.reports.size(), 4u) << "each slot outside 0 to 3 is still reported";
}

// Goes through the interpreter's own command, not the Expand helper, to show that choice rows are
// expanded on that path. Each row, the last included, ends in a newline.
TEST_F(TextCodeExpansion, ChoiceRowsAreExpandedThroughTheWorld) {
  Store().SetInt(2000001, 42);
  EventCommand choices;
  choices.IntArgs = {102, 2};
  choices.StringArgs = {"take \\v[1]", "leave"};
  EXPECT_TRUE(harness.Main().OpenChoices(choices));
  EXPECT_EQ(TheEngineState.ChoiceText, "take 42\nleave\n");
}

TEST_F(TextCodeExpansion, EscapeReadersStepOverWhatTheExpansionWrites) {
  const std::string text = Expand("\\r[漢字,かんじ]a\\mx[-8]\\img[pic.png]]\\c[1]x\\\\y");
  // Ruby text keeps its base and loses its reading. The image escape ends at its own bracket, so
  // the second "]" survives as text.
  EXPECT_EQ(StripEscapeCodes(text), "漢字a]x\\y");
  // The digit byte of the move escape is a backslash; the search steps over it.
  EXPECT_EQ(FindSkippingEscapes(text, "\\", 0), -1);
  EXPECT_EQ(FindSkippingEscapes(text, "]", 0), static_cast<int>(text.find("]a")));
  EXPECT_EQ(EscapesToText(text), "\\r[漢字,かんじ]a\\img[pic.png]]" + Bytes({1, 6, 2, 14, 14, 15, 1}) +
                                     "x\\y");
}

TEST_F(TextCodeExpansion, BadInputIsBounded) {
  Store().SetInt(2000001, 1);
  Store().SetString(3000001, "\\s[1]\\s[1]\\udb[3:2:2]");
  const std::string rich = "\\v[\\v[1]]\\c[12]\\udb[3:2]<C>\\r[a,b]\\font[-14]\\E\\mx[60]\\sp[" +
                           Bytes({1, 5, 3, 14, 38, 1}) + "漢\\";
  // Cuts after every byte, so codes, numbers and the three-byte character are all broken in the
  // middle. Most calls have no expected value; they must simply return.
  for (std::size_t length = 0; length <= rich.size(); ++length) {
    std::string cut = rich.substr(0, length);
    Scan(cut);
    std::string expanded = Expand(cut);
    EscapesToText(expanded);
    RestoreBackslashes(expanded);
    UpgradeLegacyEscapes(cut);
    StripEscapeCodes(expanded);
  }
  // The work of an expansion, in the bytes its passes handle: about the text's own, however its
  // codes nest or fail to close.
  auto bytesHandled = [](auto&& work) {
    // The counter keeps running across calls, so only the difference belongs to this piece of
    // work.
    const int64_t before = TextCodeBytesHandled();
    work();
    return TextCodeBytesHandled() - before;
  };
  reports.silent = true;
  std::string open;
  while (open.size() < (std::size_t{1} << 20)) open += "\\v[";
  // A million bytes of unclosed codes hold about 350,000 openings. Searching the rest of the text
  // again for each one would go far past four times its length.
  EXPECT_LE(bytesHandled([&] { Expand(open); }), 4 * static_cast<int64_t>(open.size()));
  std::string nested;
  for (int i = 0; i < 10000; ++i) nested += "\\v[";
  nested += "1";
  nested += std::string(10000, ']');
  std::string value;
  EXPECT_LE(bytesHandled([&] { value = Expand(nested); }), 4 * static_cast<int64_t>(nested.size()));
  EXPECT_EQ(value, "1") << "variable 1 holds 1, and so each enclosing code reads it again";
  EXPECT_EQ(Expand("\\c[99999999999999999999]"), Bytes({1, 6, 2, 16, 42, 29, 1}));
  EXPECT_EQ(Expand("\\-[-99999999999999999999]"), Bytes({1, 3, 7, 20}));
  EXPECT_EQ(Expand("\\v[\xE3"), "0[\xE3");
  EXPECT_EQ(Scan("ab\xF0"), (std::vector<std::pair<int, int>>{}));
  // A fixed seed and plain remainders give the same texts on every platform, so a failing round
  // can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = std::string("\\[]:<>@\r\n01vcsfimpudbxyLCRE+-") + Bytes({1, 2, 5, 0});
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      // Odd rounds use arbitrary bytes; even rounds draw from characters that often form codes,
      // including a zero byte.
      text.push_back(round % 2 ? static_cast<char>(random() & 0xFF)
                               : alphabet[random() % alphabet.size()]);
    }
    // The prefix and suffix place the random text inside a colour code's brackets, where a number
    // is expected.
    std::string expanded = ExpandTextCodes(text, 0, 0, 0, round % 3 == 0, true, "\\c[", "]", true);
    EscapesToTextForPicture(expanded);
    UpgradeLegacyEscapes(text);
    RestoreBackslashes(text);
    FindSkippingEscapes(expanded, "]", 0);
  }
}

TEST_F(TextCodeExpansion, TextThatInsertsItselfStopsAtTheSizeLimit) {
  // A string that inserts itself 3,700 times, beside a database string that asks for the second
  // pass: the second pass would pass the limit, and the codes beyond it stay as written.
  std::string self;
  // The string is 3700 * 5 = 18,500 bytes, so a complete second pass would produce over 68
  // million.
  for (int i = 0; i < 3700; ++i) self += "\\s[1]";
  Store().SetString(3000001, self);
  std::string grown = Expand("\\s[1]\\udb[3:2:2]");
  EXPECT_LE(grown.size(), kExpandedTextLimit);
  // Growth stops less than one copy of the string short of the limit, so insertion went on while
  // there was room.
  EXPECT_GT(grown.size(), kExpandedTextLimit - self.size());
  EXPECT_EQ(grown.compare(0, 5, "\\s[1]"), 0);
}

}  // namespace

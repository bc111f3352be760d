// CSV export and import of database entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "data/database.h"
#include "platform/os.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"

namespace {

using testsupport::BuildDatabase;
using testsupport::DbTypeBuilder;

// Checks that database entries survive a trip through CSV text in both directions. Most tests
// build a small database in memory, export it or write a file by hand, import it into a second
// database with the same fields, and compare cells. The fixture makes the parent of the data
// folder the working folder for each test, because the tests name their files relative to it. The
// parser cases skip the file and hand text straight to ParseCsv. Two tests trade files with a
// Python script and are skipped where python3 does not run.
class DatabaseCsv : public testsupport::DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    savedFolder_ = kit::os::GetWorkingFolder();
    // Cuts the last five characters, so "x/Data/" becomes "x/". This relies on DataFolder() ending
    // in "Data/", slash included.
    std::string game = DataFolder().substr(0, DataFolder().size() - std::string("Data/").size());
    // A fatal failure here skips the test body, which would otherwise write its relative paths
    // into whatever folder is current.
    ASSERT_TRUE(kit::os::SetWorkingFolder(game));
  }
  // Undoes SetUp in reverse, so the process has left the test's folder before the base class
  // cleans up.
  void TearDown() override {
    kit::os::SetWorkingFolder(savedFolder_);
    DatabaseFixture::TearDown();
  }

  static std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR LF as two bytes on every platform, which the byte comparisons need. A
    // file that cannot be opened reads as an empty string.
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::path file(path);
    // A plain name such as "legacy.csv" has no parent, so there is no folder to create.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Count (number), Text (string), Other (string), with `rows` empty entries.
  static Database Table(int rows) {
    // Tests address the fields by index: 0 Count, 1 Text, 2 Spare, 3 Other. Spare is a number
    // between the two texts.
    DbTypeBuilder type("Table");
    type.Number("Count").Text("Text").Number("Spare").Text("Other");
    for (int i = 0; i < rows; ++i) type.Row("");
    Database db = BuildDatabase({type}, kUserDbKind);
    return db;
  }
  // The table of the reference script, as the database holds it (or with empty cells).
  static Database ReferenceTable(bool empty = false) {
    DbTypeBuilder type("Reference");
    type.Number("Count").Text("Text").Text("Other");
    if (empty) {
      // Keeps the fields and the three entries of the filled table, so an import into it can be
      // compared with that table cell by cell.
      type.Row("").Row("").Row("");
      return BuildDatabase({type}, kUserDbKind);
    }
    // The cells cover what quoting has to handle: quotes, a comma, a line break, an empty text,
    // text outside ASCII, and a lone quote, which a CSV file holds as four quotes.
    type.Row("", {10, std::string("He said \"hi\""), std::string("a,b")});
    type.Row("", {-3, std::string(""), std::string("line one\r\nline two")});
    type.Row("", {2147483647, std::string("日本語のテキスト"), std::string("\"")});
    return BuildDatabase({type}, kUserDbKind);
  }
  static bool HavePython() { return std::system("python3 --version > /dev/null 2>&1") == 0; }
  static std::string Script() {
    return std::string(KUVO_SOURCE_DIR) + "/tests/data/database_csv_reference.py";
  }
  // The reference script run in the working folder with these arguments.
  static testsupport::ChildRun RunScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"python3", Script()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testsupport::RunChild(command);
  }

 private:
  std::string savedFolder_;
};

TEST_F(DatabaseCsv, ExportWritesTheFileForm) {
  DbTypeBuilder type("T");
  type.Number("HP").Text("Name");
  type.Row("", {10, std::string("Ann")}).Row("", {-3, std::string("")});
  Database db = BuildDatabase({type}, kUserDbKind);
  ASSERT_TRUE(db.ExportCsv("out.csv", 0, 0, 2));
  // The whole form in one string: a UTF-8 byte order mark, quoted field names, bare numbers, texts
  // quoted even when empty, a comma after the last cell too, and CR LF after each line.
  EXPECT_EQ(ReadFile("out.csv"), "\xEF\xBB\xBF\"HP\",\"Name\",\r\n10,\"Ann\",\r\n-3,\"\",\r\n");

  // The rows start out empty, so the values found below can only have come from the file.
  Database back = BuildDatabase({DbTypeBuilder("T").Number("HP").Text("Name").Row("").Row("")});
  EXPECT_EQ(back.ImportCsv("out.csv", 0, 0, 2, true), 2);
  EXPECT_EQ(back.GetInt(0, 0, 0), 10);
  EXPECT_EQ(back.GetString(0, 0, 1), "Ann");
  EXPECT_EQ(back.GetInt(0, 1, 0), -3);
  EXPECT_EQ(back.GetString(0, 1, 1), "");
  EXPECT_TRUE(StringsAreUtf8);
}

// A field that holds neither a number nor a text keeps its column in every row, so that the
// fields after it come back from their own cells.
TEST_F(DatabaseCsv, AFieldOfNeitherKindKeepsItsColumn) {
  auto build = [] {
    DbTypeBuilder type("T");
    type.Number("A").Number("Gap").Number("B").Text("C").Row("").Row("");
    Database db = BuildDatabase({type}, kUserDbKind);
    // Numbers take codes from 1000 and texts from 2000, so 0 is neither. B is then the second
    // number and gets 1001; the gap uses up no code.
    db.Types[0].FieldCodes = {1000, 0, 1001, 2000};
    return db;
  };
  Database db = build();
  const int32_t numbers[2][2] = {{7, -9}, {1, 2}};
  for (int32_t row = 0; row < 2; ++row) {
    db.SetInt(0, row, 0, numbers[row][0]);
    // Field indices still count the gap, so B is field 2 and C field 3.
    db.SetInt(0, row, 2, numbers[row][1]);
    db.SetString(0, row, 3, "c, \"d\"");
  }
  ASSERT_TRUE(db.ExportCsv("gap.csv", 0, 0, 2));
  // The gap shows as nothing between two commas, as in 7,,-9, while the header still names it.
  EXPECT_EQ(ReadFile("gap.csv"),
            "\xEF\xBB\xBF\"A\",\"Gap\",\"B\",\"C\",\r\n7,,-9,\"c, \"\"d\"\"\",\r\n1,,2,\"c, "
            "\"\"d\"\"\",\r\n");
  Database back = build();
  EXPECT_EQ(back.ImportCsv("gap.csv", 0, 0, 2, true), 2);
  for (int32_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(back.GetInt(0, row, 0), numbers[row][0]);
    EXPECT_EQ(back.GetInt(0, row, 2), numbers[row][1]);
    EXPECT_EQ(back.GetString(0, row, 3), "c, \"d\"");
  }
}

TEST_F(DatabaseCsv, HardCellsRoundTrip) {
  Database db = Table(3);
  const std::string texts[] = {
      "quote \" inside", "comma, and \"both\",", "two\r\nlines", "", "日本語", "\"\""};
  // The smallest int32, written as a subtraction because 2147483648 does not fit an int before the
  // minus sign is applied.
  db.SetInt(0, 0, 0, -2147483647 - 1);
  db.SetInt(0, 1, 0, 2147483647);
  db.SetString(0, 0, 1, texts[0]);
  db.SetString(0, 0, 3, texts[1]);
  db.SetString(0, 1, 1, texts[2]);
  db.SetString(0, 1, 3, texts[3]);
  db.SetString(0, 2, 1, texts[4]);
  db.SetString(0, 2, 3, texts[5]);
  ASSERT_TRUE(kit::os::CreateFolder("sub"));
  ASSERT_TRUE(db.ExportCsv("sub/hard.csv", 0, 0, 3));
  Database back = Table(3);
  // Counting has to come before the real import: once the cells are filled, the next check could
  // not tell whether counting had stored anything.
  EXPECT_EQ(back.ImportCsv("sub/hard.csv", 0, 0, 3, false), 3) << "the count-only pass";
  EXPECT_EQ(back.GetString(0, 0, 1), "") << "counting stores nothing";
  EXPECT_EQ(back.ImportCsv("sub/hard.csv", 0, 0, 3, true), 3);
  testsupport::ExpectSameContents(db, back);
}

struct ParseCase {
  const char* label;
  std::string text;
  // The upper limit on rows handed to ParseCsv, as opposed to `rows`, the result expected from it.
  int32_t count;
  int32_t rows;
  // Expected cells of entries 0 and 1: Count, Text, Spare, Other.
  std::vector<std::vector<std::string>> cells;
};

TEST_F(DatabaseCsv, ParserCases) {
  const std::string h = "\"Count\",\"Text\",\"Spare\",\"Other\",\r\n";
  // A parser that looked at single bytes would split the cell at this comma or end it at this
  // quote.
  const std::string esc = std::string("\x01\x04\x02,\"", 5);  // an escape unit holding , and "
  // Some results are easy to miss. A lone line feed inside quotes is stored as CR LF. A header
  // with nothing after it still counts as one row. A quote inside a bare number is just removed
  // (1"2 gives 12), but text after a closing quote is lost ("a"b gives a).
  const ParseCase cases[] = {
      {"doubled quotes", h + "1,\"a\"\"b\",2,\"\"\"\",\r\n", 5, 1, {{"1", "a\"b", "2", "\""}}},
      {"quoted line break", h + "1,\"x\ny\",\r\n", 5, 1, {{"1", "x\r\ny", "0", ""}}},
      {"empty middle cell", h + "5,,7,\r\n", 5, 1, {{"5", "", "7", ""}}},
      {"last line ends with a break",
       h + "1,\"a\",\r\n2,\"b\",\r\n",
       5,
       2,
       {{"1", "a", "0", ""}, {"2", "b", "0", ""}}},
      {"last line without a break keeps its last cell",
       h + "1,\"a\",\r\n2,\"b\",3,xyz",
       5,
       2,
       {{"1", "a", "0", ""}, {"2", "b", "3", "xyz"}}},
      {"only a header line", "\"Count\",\"Text\"", 5, 1, {{"0", "", "0", ""}}},
      {"count stops the rows",
       h + "1,\r\n2,\r\n3,\r\n4,\r\n5,\r\n",
       1,
       1,
       {{"1", "", "0", ""}, {"0", "", "0", ""}}},
      {"stray quotes are dropped", h + "1\"2,\"a\"b\",\r\n", 5, 1, {{"12", "a", "0", ""}}},
      {"cells beyond the fields are ignored",
       h + "1,\"a\",2,\"b\",3,\"c\",\r\n",
       5,
       1,
       {{"1", "a", "2", "b"}}},
      {"numbers read like the C library",
       h + "  -12abc,\"t\",+7,\r\n",
       5,
       1,
       {{"-12", "t", "7", ""}}},
      {"numbers beyond the range are clamped",
       h + "99999999999,\"t\",-99999999999,\r\n",
       5,
       1,
       {{"2147483647", "t", "-2147483648", ""}}},
      {"an escape unit stays whole", h + "1," + esc + ",\r\n", 5, 1, {{"1", esc, "0", ""}}},
      {"an escape unit inside quotes", h + "1,\"" + esc + "\",\r\n", 5, 1, {{"1", esc, "0", ""}}},
      {"a cut escape unit at the end",
       h + "1,\"a\",2,\x01\x30",
       5,
       1,
       {{"1", "a", "2", "\x01\x30"}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new table for each case, so cells left by an earlier one cannot satisfy a later one.
    Database db = Table(2);
    EXPECT_EQ(db.ParseCsv(c.text, 0, 0, c.count, true), c.rows);
    // Only the listed entries are checked. The case that stops at a count of 1 also lists entry 1,
    // to show that nothing was written past the limit.
    for (std::size_t d = 0; d < c.cells.size(); ++d) {
      const auto& row = c.cells[d];
      EXPECT_EQ(std::to_string(db.GetInt(0, static_cast<int>(d), 0)), row[0]) << "row " << d;
      EXPECT_EQ(db.GetString(0, static_cast<int>(d), 1), row[1]) << "row " << d;
      EXPECT_EQ(std::to_string(db.GetInt(0, static_cast<int>(d), 2)), row[2]) << "row " << d;
      EXPECT_EQ(db.GetString(0, static_cast<int>(d), 3), row[3]) << "row " << d;
    }
  }
  Database db = Table(2);
  EXPECT_EQ(db.ParseCsv(h + "1,\r\n", 0, 0, 0, true), 0);
  EXPECT_EQ(db.GetInt(0, 0, 0), 0) << "no rows are taken with a count of 0";
}

TEST_F(DatabaseCsv, RowsStartAtTheFirstIndex) {
  Database db = Table(4);
  // The first line is skipped as the header, whatever it holds. The two rows go to entries 2 and
  // 3, and the result is 2 although 5 were allowed.
  EXPECT_EQ(db.ParseCsv("h\n1,\"a\",\n2,\"b\",\n", 0, 2, 5, true), 2);
  EXPECT_EQ(db.GetInt(0, 1, 0), 0);
  EXPECT_EQ(db.GetInt(0, 2, 0), 1);
  EXPECT_EQ(db.GetString(0, 3, 1), "b");
}

TEST_F(DatabaseCsv, LegacyCodePageFileIsConverted) {
  // The index and LocaleNames[0] below have to match, since the import converts from the code page
  // chosen here.
  CharacterSetIndex = 0;
  std::string legacy = Utf8ToLocale(LocaleNames[0], "名前");
  WriteFile("legacy.csv", "\"Count\",\"Text\",\r\n4,\"" + legacy + "\",\r\n");
  Database db = Table(1);
  EXPECT_EQ(db.ImportCsv("legacy.csv", 0, 0, 1, true), 1);
  EXPECT_FALSE(StringsAreUtf8);
  EXPECT_EQ(db.GetInt(0, 0, 0), 4);
  EXPECT_EQ(db.GetString(0, 0, 1), "名前");
}

TEST_F(DatabaseCsv, ExportReadsBackInPythonsCsvModule) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  Database db = ReferenceTable();
  ASSERT_TRUE(db.ExportCsv("ours.csv", 0, 0, 3));
  // A separate CSV reader can notice a mistake that export and import share, which a round trip
  // through both would hide.
  const testsupport::ChildRun run = RunScript({"check", "ours.csv"});
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

TEST_F(DatabaseCsv, ImportReadsPythonsCsvModule) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  const testsupport::ChildRun run = RunScript({"write", "theirs.csv"});
  ASSERT_TRUE(run.Succeeded()) << run.Describe();
  Database db = ReferenceTable(true);
  EXPECT_EQ(db.ImportCsv("theirs.csv", 0, 0, 10, true), 3);
  testsupport::ExpectSameContents(ReferenceTable(), db, false);
}

TEST_F(DatabaseCsv, PathsOutsideTheGameFolderAreRefused) {
  Database db = Table(1);
  // The last path climbs out as well: "a/.." cancels itself and the second ".." leaves the folder.
  for (const char* path : {"../outside.csv", "/tmp/outside.csv", "a/../../outside.csv"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(db.ExportCsv(path, 0, 0, 1));
    // A missing file also gives 0, so the check on the reports below is what tells a refusal from
    // a failed search.
    EXPECT_EQ(db.ImportCsv(path, 0, 0, 1, true), 0);
  }
  EXPECT_TRUE(reports.empty()) << "a refused import does not look for the file";
  // The spellings show that neither letter case nor the kind of slash gets round the refusal, and
  // x.project that it is not tied to the databases' own names.
  for (const char* path : {"Data/BasicData/DataBase.dat", "data/basicdata/x.project",
                           "Data\\BasicData\\CDataBase.dat"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(db.ExportCsv(path, 0, 0, 1)) << "the game's own database files";
  }
  EXPECT_FALSE(std::filesystem::exists("Data/BasicData/DataBase.dat"));
  kit::os::CreateFolder("Data");
  kit::os::CreateFolder("Data/BasicData");
  EXPECT_TRUE(db.ExportCsv("Data/BasicData/list.csv", 0, 0, 1)) << "other files there are fine";
}

TEST_F(DatabaseCsv, MissingFileIsReported) {
  Database db = Table(1);
  EXPECT_EQ(db.ImportCsv("none.csv", 0, 0, 1, true), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].line2.find("none.csv"), std::string::npos);
}

}  // namespace

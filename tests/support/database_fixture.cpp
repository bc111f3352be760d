/*
 * Gives database tests a scratch folder and emptied global databases, and compares two databases
 * piece by piece. SetUp saves the loader settings before pointing the loaders at the scratch
 * folder, and TearDown puts them back. In between, the report and exit hooks append to the
 * fixture's own vectors, where a test can look them up.
 */
#include "tests/support/database_fixture.h"

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "tests/support/test_paths.h"

namespace testsupport {

// Sizes use ASSERT because the loops index both sides by the expected size; contents use EXPECT,
// so one run lists several differences. A failed ASSERT leaves only this function, and the calling
// test runs on.
void ExpectSameContents(const Database& expected, const Database& actual, bool withSettings) {
  ASSERT_EQ(expected.Types.size(), actual.Types.size());
  for (std::size_t t = 0; t < expected.Types.size(); ++t) {
    SCOPED_TRACE("type " + std::to_string(t));
    const DbType& a = expected.Types[t];
    const DbType& b = actual.Types[t];
    EXPECT_EQ(a.FieldCodes, b.FieldCodes);
    EXPECT_EQ(a.DataNameMode, b.DataNameMode);
    ASSERT_EQ(a.DataEntries.size(), b.DataEntries.size());
    for (std::size_t d = 0; d < a.DataEntries.size(); ++d) {
      EXPECT_EQ(a.DataEntries[d].Ints, b.DataEntries[d].Ints) << "data " << d;
      EXPECT_EQ(a.DataEntries[d].Strings, b.DataEntries[d].Strings) << "data " << d;
    }
  }
  ASSERT_EQ(expected.Definitions.size(), actual.Definitions.size());
  for (std::size_t t = 0; t < expected.Definitions.size(); ++t) {
    SCOPED_TRACE("definition " + std::to_string(t));
    const DbTypeDefinition& a = expected.Definitions[t];
    const DbTypeDefinition& b = actual.Definitions[t];
    EXPECT_EQ(a.TypeName, b.TypeName);
    EXPECT_EQ(a.TypeMemo, b.TypeMemo);
    EXPECT_EQ(a.DataNames, b.DataNames);
    EXPECT_EQ(a.FieldNames, b.FieldNames);
    if (!withSettings) continue;
    EXPECT_EQ(a.FieldSettingBytes, b.FieldSettingBytes);
    EXPECT_EQ(a.FieldSettingTexts, b.FieldSettingTexts);
    EXPECT_EQ(a.FieldTextLists, b.FieldTextLists);
    EXPECT_EQ(a.FieldNumberLists, b.FieldNumberLists);
    EXPECT_EQ(a.FieldDefaults, b.FieldDefaults);
  }
}

void DatabaseFixture::SetUp() {
  // The backend stays in place after a test, so later fixtures in the same process find it already
  // headless.
  if (!kit::headless::IsHeadless()) kit::headless::UseHeadlessBackend();
  kit::os::ClearRecordedMessageBoxes();
  folder_ = MakeScratchFolder("db");
  dataFolder_ = folder_ + "Data/";
  savedPrefix_ = DataPrefix;
  savedLanguage_ = LanguageSetting;
  // SetUp does not change this flag or the character set; saving them keeps a change made during
  // the test from reaching the next one.
  savedUtf8_ = StringsAreUtf8;
  savedCharacterSet_ = CharacterSetIndex;
  DataPrefix = dataFolder_;
  LanguageSetting = 0;
  SystemDb = Database();
  UserDb = Database();
  VariableDb = Database();
  SystemDb.DbKind = kSystemDbKind;
  UserDb.DbKind = kUserDbKind;
  DbAccessErrorFlag = 0;
  DbReportError = [this](const std::string& a, const std::string& b, const std::string& c) {
    reports.push_back({a, b, c});
  };
  // Both exit hooks record the code in the same vector and return, so the code that asked for the
  // exit carries on, unlike in a real run.
  DbExitProcess = [this](int code) { exitCodes.push_back(code); };
  SetDataFileExitHook([this](int code) { exitCodes.push_back(code); });
}

void DatabaseFixture::TearDown() {
  // The hooks set in SetUp capture this fixture, so they have to be replaced before it is
  // destroyed.
  DbReportError = [](const std::string&, const std::string&, const std::string&) {};
  DbExitProcess = ShutdownAndExit;
  SetDataFileExitHook(nullptr);
  DataPrefix = savedPrefix_;
  LanguageSetting = savedLanguage_;
  StringsAreUtf8 = savedUtf8_;
  CharacterSetIndex = savedCharacterSet_;
  SystemDb = Database();
  UserDb = Database();
  VariableDb = Database();
  ReleaseRetiredDbCells();
  RemoveScratchFolder(folder_);
}

void DatabaseFixture::WriteDatabase(const std::string& name, const Database& database,
                                    const DbFileOptions& options) {
  // The name carries no extension, since one call writes both the ".dat" and the ".project" file.
  WriteDatabaseFiles(dataFolder_ + name, database, options);
}

void DatabaseFixture::WriteAllDatabases(const Database& system, const Database& user,
                                        const Database& variable, const DbFileOptions& options) {
  WriteDatabase("BasicData/SysDataBase", system, options);
  WriteDatabase("BasicData/DataBase", user, options);
  WriteDatabase("BasicData/CDataBase", variable, options);
}

}  // namespace testsupport

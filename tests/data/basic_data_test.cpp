/*
 * Writes Game.dat files with chosen contents, loads them with LoadGameDat and checks what arrives
 * in the global TheBasicData, in the locale globals and in the recorded message boxes. The loader
 * corrects some values as it reads, so a round trip compares equal only for contents it has no
 * reason to change. It can also fail after filling part of TheBasicData, and loads within one test
 * share that object. The last tests cut a good file or patch one of its counts or offsets, and
 * hold the loader to a memory limit as well as to a refusal.
 */
#include "data/basic_data.h"

#include <gtest/gtest.h>

#include "base/load_buffer.h"
#include "catalogue/message_catalog.h"
#include "tests/data/data_test_support.h"
#include "tests/support/game_dat_writer.h"

namespace {

using testsupport::FileForm;
using testsupport::GameDatContents;
using testsupport::GameDatOptions;

// TheBasicData is a global, so it is reset on both sides of a test to keep values from leaking
// into others. Load does not reset it; a test that loads repeatedly has to do so itself where old
// values could hide a failure.
class GameDatTest : public datatest::DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    TheBasicData = BasicData();
  }
  void TearDown() override {
    TheBasicData = BasicData();
    DataFileTest::TearDown();
  }
  bool Load(const GameDatContents& contents, const GameDatOptions& options = {},
            bool showMessages = true) {
    return LoadGameDat(Put("BasicData/Game.dat", testsupport::WriteGameDat(contents, options)),
                       showMessages);
  }
  // Offset of the int32 that gives the version byte's offset, in a plain file.
  static std::size_t VersionOffsetField(const GameDatContents& contents) {
    // Skips the header, the settings count with its bytes, and the text count. Each text then
    // takes 4 bytes, its characters and 1 more byte, so "abc" takes 8. Text 2 counts as empty
    // because its content is stored separately as the assembled text. The sizes hold for UTF-8
    // files, where a text has the same length as in memory.
    std::size_t at = kDataFileHeaderLength + 4 + contents.settingsBytes.size() + 4;
    for (std::size_t i = 0; i < contents.texts.size(); ++i) {
      at += 4 + (i == 2 ? 0 : contents.texts[i].size()) + 1;
    }
    return at;
  }
};

TEST_F(GameDatTest, RoundTripsInEveryFormAndEncoding) {
  GameDatContents contents;
  contents.settingsBytes.resize(40, 7);  // more than the named entries: kept as read
  contents.settingsBytes[BasicData::kByteCharacterSet] = 1;
  // Without this flag the loader would overwrite entries 16 and 17 with a size worked out from the
  // chip size, and Settings16 would no longer compare equal.
  contents.settingsBytes[BasicData::kByteFreeScreenSize] = 1;
  contents.texts.resize(14);
  contents.texts[0] = "勇者の冒険";
  contents.texts[3] = "ＭＳ ゴシック";
  contents.texts[13] = "extra";
  contents.settings16.resize(24, 3);
  contents.settings16[1] = 2;  // movement amounts below 1 would be raised
  contents.settings16[2] = 2;
  // Low enough to survive the legacy encoding, where a value such as 10000 is replaced on loading.
  contents.settings16[15] = 2500;
  contents.settings16[16] = 800;
  contents.settings16[17] = 600;
  // Below the program's own version 314, so no load here shows the version warning.
  contents.settings16[18] = 300;
  // Arrives in Texts[2] after loading, which is why texts[2] is left empty above.
  contents.assembledText = "assembled\x01text";
  for (FileForm form : {FileForm::Plain, FileForm::Scrambled, FileForm::Extended}) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " utf8 " << utf8);
      TheBasicData = BasicData();
      GameDatOptions options;
      options.utf8 = utf8;
      options.protection.form = form;
      ASSERT_TRUE(Load(contents, options));
      EXPECT_EQ(TheBasicData.IsUtf8(), utf8 ? 1 : 0);
      EXPECT_EQ(TheBasicData.SettingsBytes, contents.settingsBytes);
      EXPECT_EQ(TheBasicData.Texts[0], "勇者の冒険");
      EXPECT_EQ(TheBasicData.Texts[3], "ＭＳ ゴシック");
      EXPECT_EQ(TheBasicData.Texts[13], "extra");
      EXPECT_EQ(TheBasicData.Texts[2], contents.assembledText);
      EXPECT_EQ(TheBasicData.Settings16, contents.settings16);
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GameDatTest, ScreenSizeClamps) {
  struct Case {
    const char* what;
    int8_t freeSize, chipSize;
    int16_t width, height;
    int16_t expectedWidth, expectedHeight;
  };
  // Without the free size flag the stored size is ignored and the screen is 20 x 15 chips: 20 * 16
  // = 320 by 15 * 16 = 240. A stored size is held within limits, so 3000 becomes 1920 and 50
  // becomes 100. A chip size of 0 works out to 0 x 0, which the same lower limit raises to 100 x
  // 100.
  const std::vector<Case> cases = {
      {"20 x 15 chips of 16", 0, 16, 1000, 1000, 320, 240},
      {"stored size clamped", 1, 32, 3000, 50, 1920, 100},
      {"stored size kept", 1, 32, 800, 600, 800, 600},
      {"odd chip size still gives a screen", 0, 0, 640, 480, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameDatContents contents;
    contents.settingsBytes[BasicData::kByteFreeScreenSize] = c.freeSize;
    contents.settingsBytes[BasicData::kByteChipSize] = c.chipSize;
    contents.settings16[16] = c.width;
    contents.settings16[17] = c.height;
    contents.settings16[3] = 0;  // movement amounts are raised to at least 1
    ASSERT_TRUE(Load(contents));
    EXPECT_EQ(TheBasicData.Settings16[16], c.expectedWidth);
    EXPECT_EQ(TheBasicData.Settings16[17], c.expectedHeight);
    EXPECT_EQ(TheBasicData.Settings16[3], 1);
  }
}

TEST_F(GameDatTest, LegacyFileWithNewDataVersionCountsAsOldData) {
  GameDatContents contents;
  contents.settings16[15] = 10000;
  GameDatOptions options;
  options.utf8 = false;
  ASSERT_TRUE(Load(contents, options));
  EXPECT_EQ(TheBasicData.Settings16[15], 229);
  // The same contents in UTF-8 keep their 10000, so the replacement depends on the encoding and
  // not on the value alone.
  ASSERT_TRUE(Load(contents));
  EXPECT_EQ(TheBasicData.Settings16[15], 10000);
}

TEST_F(GameDatTest, CharacterSetChoosesLocaleAndLanguage) {
  struct Case {
    int8_t characterSet, language;
    int expectedIndex, expectedLanguage;
  };
  // Character set 0 falls back to index 1 and keeps the stored language. The unusable values 9 and
  // 120 also fall back to index 1 but force language 1, as does the valid set 3.
  const std::vector<Case> cases = {{3, 0, 3, 1}, {0, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 1, 0},
                                   {9, 0, 1, 1},    // an empty entry of the table
                                   {120, 0, 1, 1}};  // beyond the ten-entry table
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 17 = " << int{c.characterSet});
    GameDatContents contents;
    contents.settingsBytes[BasicData::kByteCharacterSet] = c.characterSet;
    contents.settingsBytes[BasicData::kByteMessageLanguage] = c.language;
    ASSERT_TRUE(Load(contents));
    EXPECT_EQ(CharacterSetIndex, c.expectedIndex);
    EXPECT_EQ(LanguageSetting, c.expectedLanguage);
  }
}

TEST_F(GameDatTest, NewerEditorVersionWarnsAndLoads) {
  GameDatContents contents;
  contents.settingsBytes[BasicData::kByteCharacterSet] = 1;
  contents.settingsBytes[BasicData::kByteMessageLanguage] = 0;  // Japanese messages
  // Versions are stored in hundredths: 315 is shown as 3.15, one step above the program's 3.14.
  contents.settings16[18] = 315;
  ASSERT_TRUE(Load(contents));
  ASSERT_EQ(Boxes().size(), 1u);
  const std::string& text = Boxes()[0].text;
  EXPECT_LT(text.find("3.15"), text.find("3.14"));
  EXPECT_NE(text.find("ゲームデータのバージョン:3.15"), std::string::npos);

  // In English each version stays beside its own label.
  kit::os::ClearRecordedMessageBoxes();
  contents.settingsBytes[BasicData::kByteMessageLanguage] = 1;
  ASSERT_TRUE(Load(contents));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("Game data version : 3.15"), std::string::npos) << Boxes()[0].text;
  EXPECT_NE(Boxes()[0].text.find("Game.exe version : 3.14"), std::string::npos);

  kit::os::ClearRecordedMessageBoxes();
  ASSERT_TRUE(Load(contents, {}, false));
  EXPECT_TRUE(Boxes().empty());
}

// The version byte is checked after the texts have been stored, so a false result does not mean
// that TheBasicData is unchanged.
TEST_F(GameDatTest, WrongVersionByteRefusesTheFileButKeepsWhatWasRead) {
  GameDatContents contents;
  contents.texts[0] = "Kept Title";
  contents.versionByte = 0xC1;
  EXPECT_FALSE(Load(contents));
  EXPECT_EQ(TheBasicData.Texts[0], "Kept Title");
  contents.versionByte = 0xC2;
  EXPECT_TRUE(Load(contents));
}

// No file is written here. The result is false either way; the flag decides only whether the user
// sees a box, which has to name the full path.
TEST_F(GameDatTest, MissingFileShowsTheMessageOnlyWhenAsked) {
  EXPECT_FALSE(LoadGameDat(folder_ + "BasicData/Game.dat", false));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(LoadGameDat(folder_ + "BasicData/Game.dat", true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].style, kit::os::kBoxOkCancel);
  EXPECT_NE(Boxes()[0].text.find(folder_ + "BasicData/Game.dat"), std::string::npos);
}

TEST_F(GameDatTest, EveryTruncationIsRefusedWithoutOverreachingAllocations) {
  GameDatContents contents;
  contents.assembledText = "abc";
  const std::vector<uint8_t> file = testsupport::WriteGameDat(contents);
  // The upper bound includes the full length, so the last round proves that the uncut file loads
  // and that the earlier refusals come from the cut.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    std::string path = Put("cut.dat", std::vector<uint8_t>(file.begin(), file.begin() + length));
    // Reset after the file is written, so that only the loader's own allocations are measured. A
    // count read from the file must be checked against the bytes left before memory is reserved
    // for it.
    datatest::ResetLargestAllocation();
    EXPECT_EQ(LoadGameDat(path, true), length == file.size());
    EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  }
}

TEST_F(GameDatTest, CountsAndOffsetsBeyondTheFileAreRefused) {
  GameDatContents contents;
  contents.assembledText = "xy";
  const std::vector<uint8_t> good = testsupport::WriteGameDat(contents);
  const std::size_t versionField = VersionOffsetField(contents);
  // Three int32 fields (version offset, assembled length, 16-bit setting count) make the 12 bytes,
  // followed by 2 bytes per setting. With 24 settings table A would start 60 bytes after the
  // version field.
  const std::size_t tableAField = versionField + 12 + 2 * contents.settings16.size();
  struct Case {
    const char* what;
    std::size_t at;
    int32_t value;
  };
  // The values aim at arithmetic as well as at plain range checks: 0x40000000 texts of 4 bytes
  // each make 2^32, which is 0 in 32 bits, and 0x7FFFFFFE overflows an int32 once 2 is added. The
  // negative ones turn into huge sizes if read as unsigned.
  const std::vector<Case> cases = {
      {"settings byte count", kDataFileHeaderLength, 0x7FFFFFFF},
      {"negative settings byte count", kDataFileHeaderLength, -5},
      {"text count", kDataFileHeaderLength + 4 + contents.settingsBytes.size(), 0x40000000},
      {"version offset", versionField, 0x7FFFFFF0},
      {"negative version offset", versionField, -1},
      {"assembled length", versionField + 4, 0x7FFFFFFF},
      {"16-bit setting count", versionField + 8, 0x20000000},
      {"table A", tableAField, 0x7FFFFFFE},
      {"table B", tableAField + 4, -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ByteWriter patched;
    // Starts from the good file again for each case, so exactly one field is wrong at a time.
    patched.Data() = good;
    patched.PatchInt32(c.at, c.value);
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(LoadGameDat(Put("patched.dat", patched.Data()), true));
    EXPECT_LE(datatest::LargestAllocation(), good.size() + datatest::kAllocationSlack);
  }
}

}  // namespace

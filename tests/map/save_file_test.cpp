// Save files: the round trip through the writer and the validating reader, damaged and foreign
// files, write failures, and the cache of save files with its variable reads and writes.
#include "map/save_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/variable_store.h"
#include "map/game_player.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "platform/os.h"
#include "screen/font_set.h"
#include "screen/picture_table.h"
#include "shell/main/replace_the_game.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "tests/state/system_state_fields.h"
#include "tests/support/archive_writer.h"
#include "tests/support/byte_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int32_t kV = 2000000;  // normal variable 0
const char kTitle[] = "Save Test";
const char kBrokenMessage[] = "Save data is corrupted. Save data has been renamed.";

struct Report {
  bool flush;
  std::string line1, line2, line3;
};

class RecordingReporter : public ErrorReporter {
 public:
  void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    reports.push_back({writePendingSaves, line1, line2, line3});
  }
  bool Silent() const override { return false; }
  std::vector<::Report> reports;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  kit::ReadWholeFile(path, bytes);
  return bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// What of the live game a failed load must leave as it was.
struct LiveGame {
  int32_t mapId, scrollX, heroX;
  std::size_t events;
  std::vector<std::vector<int32_t>> banks;
  SystemState system;
  static LiveGame Now() {
    return {TheMap.MapId, TheMap.ScrollX, TheHero.X, TheMap.Events.size(),
            TheVariableStore.NumericBanks, TheSystemState};
  }
  void ExpectUnchanged() const {
    EXPECT_EQ(TheMap.MapId, mapId);
    EXPECT_EQ(TheMap.ScrollX, scrollX);
    EXPECT_EQ(TheHero.X, heroX);
    EXPECT_EQ(TheMap.Events.size(), events);
    EXPECT_EQ(TheVariableStore.NumericBanks, banks);
    EXPECT_EQ(DifferingFields(TheSystemState, system), std::vector<std::string>{});
    EXPECT_EQ(TheEngineState.ReinitPending, 0);
  }
};

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::MakeScratchFolder("saves");
    savedSystemDb_ = SystemDb;
    testsupport::SizeFreshVariableStores(10);
    savedExeFolder_ = ExeFolder;
    ExeFolder = folder_;
    // The game's data: loads read the Variable DB's definitions from it.
    ASSERT_TRUE(testsupport::TinyGame().Write(folder_));
    savedWorkingFolder_ = kit::os::GetWorkingFolder();
    savedDataPrefix_ = DataPrefix;
    savedGameFolderPath_ = GameFolderPath;
    kit::os::SetWorkingFolder(folder_);
    DataPrefix = "Data/";
    GameFolderPath = folder_ + DataPrefix;
    savedTexts_ = TheBasicData.Texts;
    TheBasicData.Texts.assign(3, "");
    TheBasicData.Texts[BasicData::kTextTitle] = kTitle;
    InstallErrorReporter(&reporter);
    SaveCache.MoveAssign(SaveFileCache());
    TheEngineState = EngineState();
    TheEngineState.EngineMode = 1;
    ReplayMode = false;

    // A live game of its own, which failed loads must not touch.
    TheMap.MoveAssign(CurrentMap());
    TheMap.MapId = 7;
    TheMap.ScrollX = 123;
    TheMap.Events.resize(3);
    TheHero.X = 44;
    TheVariableStore = VariableStore{VariableStore::EmptyStoreTag{}};
    TheVariableStore.NumericBanks.assign(10, std::vector<int32_t>(10, 0));
    TheVariableStore.NumericBanks[0][0] = 5;
    TheVariableStore.SystemStateRef = &TheSystemState;
    TheSystemState = SystemState();
    TheSystemState.FaceGraphic = 9;
  }
  void TearDown() override {
    SetSaveFreeSpaceQuery(nullptr);
    SetSaveFileWriter(nullptr);
    SetSaveKeyBytes(nullptr);
    InstallErrorReporter(nullptr);
    SaveCache.MoveAssign(SaveFileCache());
    TheMap.MoveAssign(CurrentMap());
    TheHero.MoveAssign(Game_Player());
    TheEngineState = EngineState();
    ExeFolder = savedExeFolder_;
    DataPrefix = savedDataPrefix_;
    GameFolderPath = savedGameFolderPath_;
    kit::os::SetWorkingFolder(savedWorkingFolder_);
    SystemDb = savedSystemDb_;
    TheBasicData.Texts = savedTexts_;
    testsupport::RemoveScratchFolder(folder_);
  }

  std::string Path(int slot) const { return SaveFilePath(slot, "Save/SaveData"); }
  // Moves a file's modification time ten seconds back.
  static void AgeFile(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(10));
  }

  // A saved state with values in every section this runtime writes.
  static GameStateSnapshot SampleState() {
    GameStateSnapshot state;
    state.Map.MapId = 2;
    state.Map.ScrollX = 64;
    state.Map.ScrollY = -8;
    state.Map.TileFlags = {1, 0x10, 0x7FFFFFFF};
    FieldFiller().FillAll(state.System);
    // Bank 0 as large as the running game's (ten variables); a larger spare bank.
    state.Variables.NumericBanks.assign(10, std::vector<int32_t>(3, 0));
    state.Variables.NumericBanks[0] = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10};
    state.Variables.StringVariables = {"one", std::string("\x01\x02\x01", 3), "三"};
    state.Variables.MapSelfVariables = {{{5, 6}}};
    return state;
  }

  static void ExpectSameState(const GameStateSnapshot& loaded, const GameStateSnapshot& saved) {
    EXPECT_EQ(loaded.Map.MapId, saved.Map.MapId);
    EXPECT_EQ(loaded.Map.ScrollX, saved.Map.ScrollX);
    EXPECT_EQ(loaded.Map.ScrollY, saved.Map.ScrollY);
    EXPECT_EQ(loaded.Map.TileFlags, saved.Map.TileFlags);
    EXPECT_EQ(loaded.System.FaceGraphic, saved.System.FaceGraphic);
    EXPECT_EQ(loaded.System.MapFilter, saved.System.MapFilter);
    EXPECT_EQ(loaded.System.FontFaceOverrides, saved.System.FontFaceOverrides);
    EXPECT_EQ(loaded.Variables.NumericBanks, saved.Variables.NumericBanks);
    EXPECT_EQ(loaded.Variables.StringVariables, saved.Variables.StringVariables);
    EXPECT_EQ(loaded.Variables.MapSelfVariables, saved.Variables.MapSelfVariables);
    EXPECT_EQ(loaded.Variables.SystemStateRef, &loaded.System);
    EXPECT_TRUE(loaded.Saved());
  }

  // Loads slot 1 into the cache afresh.
  bool LoadIntoCache() {
    SaveCache.MoveAssign(SaveFileCache());
    return LoadSaveFile(1, false, false, "Save/SaveData");
  }

  RecordingReporter reporter;
  std::string folder_;

 private:
  std::string savedExeFolder_;
  std::string savedWorkingFolder_;
  std::string savedDataPrefix_;
  std::string savedGameFolderPath_;
  Database savedSystemDb_;
  std::vector<std::string> savedTexts_;
};

TEST_F(SaveFileTest, NamesOfSlotsAndFilesStayInsideTheGameFolder) {
  EXPECT_EQ(SaveFilePath(3, "Save/SaveData"), folder_ + "Save/SaveData03.sav");
  EXPECT_EQ(SaveFilePath(123, "Save/SaveData"), folder_ + "Save/SaveData123.sav");
  EXPECT_EQ(SaveFilePath(0, "Save\\Mine.sav"), folder_ + "Save/Mine.sav");
  for (const char* name : {"../x", "/tmp/x", "C:x", "a/../../x", "./x", ""}) {
    EXPECT_EQ(SaveFilePath(0, name), "") << name;
  }
  std::filesystem::create_directory_symlink("/tmp", folder_ + "out");
  EXPECT_EQ(SaveFilePath(0, "out/x.sav"), "");
}

TEST_F(SaveFileTest, SavedStateComesBackWithAnyKeysAndTheFileIsExactlyWhatWasMeasured) {
  GameStateSnapshot state = SampleState();
  for (std::array<uint8_t, 3> keys : {testsupport::kSomeSaveKeys, testsupport::kNoSaveKeys}) {
    SCOPED_TRACE(keys[0]);
    std::vector<uint8_t> bytes = testsupport::WriteSave(state, Path(1), keys);
    ASSERT_FALSE(bytes.empty());
    std::vector<uint8_t> plain = testsupport::Unscrambled(bytes);
    EXPECT_EQ(plain[20], 25);
    EXPECT_EQ(plain.back(), 25);  // the end byte is the file's last: the spare bytes stay out
    EXPECT_EQ(plain[6], 'U');
    EXPECT_EQ(plain[8], 0);
    EXPECT_EQ(bytes[0], keys[0]);
    EXPECT_EQ(bytes[3], keys[1]);
    EXPECT_EQ(bytes[9], keys[2]);
    if (keys == testsupport::kNoSaveKeys) {
      EXPECT_EQ(plain, bytes);
    }
    EXPECT_TRUE(SaveCache.IsRead(Path(1)));

    ASSERT_TRUE(LoadIntoCache());
    ExpectSameState(SaveCache.Snapshots[Path(1)], state);
    EXPECT_TRUE(reporter.reports.empty());
  }
  // Layers left out while the saved game's flag is set.
  state.System.MapLayersNotSaved = 1;
  state.Map.MapData.Layers[0].assign(4, std::vector<int32_t>(3, 9));
  ASSERT_FALSE(testsupport::WriteSave(state, Path(1)).empty());
  state.System.MapLayersNotSaved = 0;
  ASSERT_TRUE(LoadIntoCache());
  EXPECT_TRUE(SaveCache.Snapshots[Path(1)].Map.MapData.Layers[0].empty() ||
              SaveCache.Snapshots[Path(1)].Map.MapData.Layers[0][0][0] == 0);
}

// A write killed before its rename leaves its temporary file beside the slot: the next save of
// that slot removes it, and nothing else (the slot's old file is replaced as always).
TEST_F(SaveFileTest, ASaveOfASlotRemovesTheTemporaryFilesAnInterruptedWriteOfItLeft) {
  GameStateSnapshot state = SampleState();
  ASSERT_FALSE(testsupport::WriteSave(state, Path(1)).empty());
  const std::vector<uint8_t> junk(4096, 0x5A);
  const std::string stale = Path(1) + ".tmp-Ab3xZ9";
  const std::vector<std::string> kept = {Path(2) + ".tmp-Ab3xZ9", Path(1) + ".broken",
                                         Path(1) + ".tmp-short", Path(1) + ".tmp-Ab3xZ9.old"};
  ASSERT_TRUE(testsupport::WriteBytesToFile(stale, junk));
  for (const std::string& path : kept) ASSERT_TRUE(testsupport::WriteBytesToFile(path, junk));
  const std::string folderLike = Path(1) + ".tmp-Dir123";
  std::filesystem::create_directory(folderLike);

  state.Map.ScrollX = 96;
  ASSERT_FALSE(testsupport::WriteSave(state, Path(1)).empty());
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::is_directory(folderLike));
  ASSERT_TRUE(LoadIntoCache());
  EXPECT_EQ(SaveCache.Snapshots[Path(1)].Map.ScrollX, 96);
}

TEST_F(SaveFileTest, ALegacyCodePageSaveLoadsAsUtf8AndIsSavedBackTheSame) {
  const int savedIndex = CharacterSetIndex;
  CharacterSetIndex = 0;  // the game's legacy code page: CP932
  auto legacy = [](const std::string& text) { return testsupport::EncodeLegacyText(text, 0); };
  GameStateSnapshot state = SampleState();
  state.Variables.StringVariables = {legacy("ソードと表"), "plain", legacy("\\v[1]の値")};
  state.Map.BaseChipImage = legacy("マップ/基本.png");
  state.System.MessagePrefix = legacy("「");
  state.System.CharacterTexts = {legacy("勇者")};
  std::vector<uint8_t> bytes = testsupport::WriteSave(state, Path(1));
  ASSERT_TRUE(testsupport::WriteBytesToFile(Path(1), testsupport::WithoutUtf8Mark(bytes)));

  const std::vector<std::string> expected = {"ソードと表", "plain", "\\v[1]の値"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(LoadIntoCache());
    GameStateSnapshot loaded = SaveCache.Snapshots[Path(1)];
    EXPECT_EQ(loaded.Variables.StringVariables, expected);
    EXPECT_EQ(loaded.Map.BaseChipImage, "マップ/基本.png");
    EXPECT_EQ(loaded.System.MessagePrefix, "「");
    EXPECT_EQ(loaded.System.CharacterTexts, std::vector<std::string>{"勇者"});
    // Saved again, the file is UTF-8 and reads back the same texts.
    std::vector<uint8_t> again = testsupport::WriteSave(loaded, Path(1));
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[6], 'U');
  }
  CharacterSetIndex = savedIndex;
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(SaveFileTest, TrailingBytesLoadUpToALimit) {
  std::vector<uint8_t> bytes = testsupport::WriteSave(SampleState(), Path(1));
  struct Case {
    std::size_t extra;
    bool loads;
  };
  for (const Case& c : {Case{1, true}, Case{199, true}, Case{200, false}}) {
    SCOPED_TRACE(c.extra);
    std::vector<uint8_t> file = bytes;
    file.insert(file.end(), c.extra, 0xEE);
    ASSERT_TRUE(testsupport::WriteBytesToFile(Path(1), file));
    reporter.reports.clear();
    EXPECT_EQ(LoadIntoCache(), c.loads);
    EXPECT_EQ(Exists(Path(1) + ".broken"), !c.loads);
    EXPECT_EQ(reporter.reports.size(), c.loads ? 0u : 1u);
  }
}

TEST_F(SaveFileTest, EveryCutAndEveryBitFlipIsRefusedAndTheRunningGameStaysAsItWas) {
  std::vector<uint8_t> bytes = testsupport::WriteSave(SampleState(), Path(1));
  ASSERT_FALSE(bytes.empty());
  LiveGame before = LiveGame::Now();
  auto loadDamaged = [&](const std::vector<uint8_t>& file) {
    std::filesystem::remove(Path(1) + ".broken");
    std::filesystem::remove(Path(1) + ".anotherGame");
    EXPECT_TRUE(testsupport::WriteBytesToFile(Path(1), file));
    reporter.reports.clear();
    SaveCache.MoveAssign(SaveFileCache());
    EXPECT_FALSE(LoadSaveFile(1, true, false, "Save/SaveData"));
    before.ExpectUnchanged();
  };
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    loadDamaged(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Too short for the start byte, or ending where the end byte should be: nothing renamed.
    bool quiet = cut <= 20 || cut == bytes.size() - 1;
    EXPECT_EQ(Exists(Path(1)), quiet);
    EXPECT_EQ(Exists(Path(1) + ".broken"), !quiet);
    EXPECT_EQ(reporter.reports.size(), quiet ? 0u : 1u);
    if (!quiet && !reporter.reports.empty()) {
      EXPECT_EQ(reporter.reports[0].line1, kBrokenMessage);
      EXPECT_EQ(reporter.reports[0].line2, Path(1));
    }
  }
  // One bit of every byte of the body, the bit moving from byte to byte.
  for (std::size_t at = 20; at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> file = bytes;
    file[at] ^= static_cast<uint8_t>(1 << (at % 8));
    loadDamaged(file);
    EXPECT_FALSE(Exists(Path(1)));
    EXPECT_TRUE(Exists(Path(1) + ".broken") || Exists(Path(1) + ".anotherGame"));
    EXPECT_EQ(reporter.reports.size(), 1u);
  }
}

TEST_F(SaveFileTest, BrokenFilesAreRenamedBesideEarlierOnes) {
  std::vector<uint8_t> bytes = testsupport::WriteSave(SampleState(), Path(1));
  bytes[bytes.size() - 10] ^= 0x40;
  for (const char* renamed : {".broken", ".brokenx", ".brokenxx"}) {
    ASSERT_TRUE(testsupport::WriteBytesToFile(Path(1), bytes));
    EXPECT_FALSE(LoadIntoCache());
    EXPECT_TRUE(Exists(Path(1) + renamed)) << renamed;
    EXPECT_FALSE(Exists(Path(1)));
  }
  // The cache remembers the broken path with a fresh state, not a missing file.
  EXPECT_FALSE(SaveCache.IsMissing(Path(1)));
  EXPECT_FALSE(SaveCache.IsRead(Path(1)));
}

TEST_F(SaveFileTest, SavesOfAnotherGameOrANewerProgramAreRenamedAndKeptWhole) {
  std::vector<uint8_t> plain =
      testsupport::Unscrambled(testsupport::WriteSave(SampleState(), Path(1)));
  struct Case {
    std::vector<uint8_t> file;
    std::string line2;
  };
  const Case cases[] = {
      {testsupport::Rescrambled(testsupport::WithTitle(plain, "Other")),
       "Tried to load save data of a different game \"Other\""},
      {testsupport::Rescrambled(testsupport::WithFormat(plain, 140)),
       "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
       "読み込めないためセーブファイル名を変更します。"},
  };
  LiveGame before = LiveGame::Now();
  for (const Case& c : cases) {
    std::filesystem::remove(Path(1) + ".anotherGame");
    ASSERT_TRUE(testsupport::WriteBytesToFile(Path(1), c.file));
    reporter.reports.clear();
    SaveCache.MoveAssign(SaveFileCache());
    EXPECT_FALSE(LoadSaveFile(1, true, false, "Save/SaveData"));
    before.ExpectUnchanged();
    EXPECT_EQ(FileBytes(Path(1) + ".anotherGame"), c.file);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].line1, "[Save Error]");
    EXPECT_EQ(reporter.reports[0].line2.substr(0, c.line2.size()), c.line2);
    EXPECT_NE(reporter.reports[0].line3.find(Path(1) + ".anotherGame"), std::string::npos);
  }
  // Format 139 of the same game is fine.
  ASSERT_TRUE(testsupport::WriteBytesToFile(Path(1), testsupport::Rescrambled(testsupport::WithFormat(plain, 139))));
  EXPECT_TRUE(LoadIntoCache());
}

TEST_F(SaveFileTest, SaveWithoutVariableDbTypesEndsTheGameBeforeAnythingChanges) {
  ASSERT_FALSE(testsupport::WriteSave(SampleState(), Path(1)).empty());
  LiveGame before = LiveGame::Now();
  SaveCache.MoveAssign(SaveFileCache());
  // The game defines a Variable DB type, which the save lacks.
  const std::vector<std::vector<int32_t>> layout = VariableDbLayoutKinds;
  VariableDbLayoutKinds = {{1}};
  EXPECT_FALSE(LoadSaveFile(1, true, false, "Save/SaveData"));
  VariableDbLayoutKinds = layout;
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_NE(reporter.reports[0].line1.find("Variant DB"), std::string::npos) << reporter.reports[0].line1;
  TheEngineState.EngineMode = 1;
  EXPECT_EQ(TheMap.Events.size(), before.events);
  EXPECT_EQ(TheVariableStore.NumericBanks, before.banks);
}

TEST_F(SaveFileTest, SavedPicturesComeBackThroughTheFileWithoutTheFreedOnes) {
  GameStateSnapshot state = SampleState();
  std::vector<Picture>& pictures = state.Pictures.Pictures();
  pictures.resize(3);
  for (int i = 0; i < 3; ++i) {
    pictures[static_cast<std::size_t>(i)].Number = 4 + i;
    pictures[static_cast<std::size_t>(i)].IsText = 1;
    pictures[static_cast<std::size_t>(i)].TextPart.SourceText = "Pic" + std::to_string(i);
    pictures[static_cast<std::size_t>(i)].X = 10.75 + i;
  }
  pictures[1].Freed = 1;
  ASSERT_FALSE(testsupport::WriteSave(state, Path(1)).empty());
  ASSERT_TRUE(LoadIntoCache());
  const std::vector<Picture>& loaded = SaveCache.Snapshots[Path(1)].Pictures.Pictures();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].Number, 4);
  EXPECT_EQ(loaded[0].TextPart.SourceText, "Pic0");
  EXPECT_EQ(loaded[0].X, 10);
  EXPECT_EQ(loaded[1].Number, 6);
  EXPECT_EQ(loaded[1].X, 12);
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(SaveFileTest, FailedWritesReportAndKeepTheOldSaveAndThePendingMark) {
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  std::vector<uint8_t> old = FileBytes(Path(1));
  ASSERT_FALSE(old.empty());
  struct Case {
    const char* name;
    bool noSpace;
    std::string line1;
  };
  const Case cases[] = {
      {"full disk", true, "Save error: not enough disk space"},
      {"write fails before the rename", false, "Error: The save data could not be saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.noSpace) {
      SetSaveFreeSpaceQuery([](const std::string&) { return uint64_t{10}; });
    } else {
      SetSaveFileWriter([](const std::string& path, const void* bytes, std::size_t size) {
        // The temporary is written, then the rename never happens.
        kit::os::WriteFileBytes(path + ".tmp-test", bytes, size);
        kit::os::DeleteFile(path + ".tmp-test");
        return false;
      });
    }
    reporter.reports.clear();
    TheVariableStore.NumericBanks[0][0] = 77;
    EXPECT_FALSE(SaveGame(1, "Save/SaveData"));
    EXPECT_EQ(FileBytes(Path(1)), old);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].line1.substr(0, c.line1.size()), c.line1);

    // A variable written into the save waits; flushes keep the mark while they fail, and give up
    // after the last try.
    WriteSavedInt(1, kV + 1, 5, "Save/SaveData");
    for (int attempt = 1; attempt < kMaxFlushTries; ++attempt) {
      FlushPendingSaves();
      EXPECT_EQ(SaveCache.PendingWrites.count(Path(1)), 1u);
    }
    SetSaveFreeSpaceQuery(nullptr);
    SetSaveFileWriter(nullptr);
    FlushPendingSaves();
    EXPECT_EQ(SaveCache.PendingWrites.count(Path(1)), 0u);
    SaveCache.MoveAssign(SaveFileCache());
    EXPECT_EQ(ReadSavedInt(1, kV + 1, "Save/SaveData"), 5);
    old = FileBytes(Path(1));
  }
  EXPECT_EQ(reporter.reports.size(), 1u);  // the flushes reported nothing
}

TEST_F(SaveFileTest, ReplaysSaveNothingAndSlotZeroRefusesNamesOutsideTheFolder) {
  ReplayMode = true;
  EXPECT_TRUE(SaveGame(1, "Save/SaveData"));
  EXPECT_FALSE(Exists(Path(1)));
  ReplayMode = false;
  int savedTestPlay = TestPlayFlag;
  for (int testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    reporter.reports.clear();
    EXPECT_FALSE(SaveGame(0, "../x.sav"));
    EXPECT_FALSE(Exists(folder_ + "../x.sav"));
    EXPECT_EQ(reporter.reports.size(), testPlay ? 1u : 0u);
  }
  TestPlayFlag = savedTestPlay;
  EXPECT_TRUE(SaveGame(0, "Mine.sav"));
  EXPECT_TRUE(Exists(folder_ + "Mine.sav"));
}

// On a file system that keeps whole seconds, another program may rewrite a slot in place, to the
// same size, within the second the game read it, and the file keeps its stamp: a slot modified
// within the file system's tick before the cache noted it is read again at its next use in a
// later frame, and one modified longer before is served from the cache.
TEST_F(SaveFileTest, ASlotRewrittenInPlaceWithinTheFileSystemsTickIsReadAgain) {
  kit::os::SetStampTimeResolution(1000000000);
  TheVariableStore.NumericBanks[0][3] = 1;
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  TheVariableStore.NumericBanks[0][3] = 2;
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));
  const std::string other = testsupport::ReadWholeFile(Path(2));
  // The same file (its inode) takes the other save's bytes, of the same size.
  auto rewriteInPlace = [&] {
    const kit::os::FileStamp before = kit::os::StampOf(Path(1));
    {
      std::ofstream file(Path(1), std::ios::binary | std::ios::trunc);
      file.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    const kit::os::FileStamp after = kit::os::StampOf(Path(1));
    ASSERT_EQ(after.inode, before.inode);
    ASSERT_EQ(after.size, before.size);
  };
  struct Case {
    const char* name;
    bool aged;
    int32_t expected;
  };
  for (const Case& c : {Case{"modified within the tick", false, 2}, Case{"modified long before", true, 44}}) {
    SCOPED_TRACE(c.name);
    SaveCache.MoveAssign(SaveFileCache());
    TheVariableStore.NumericBanks[0][3] = 1;
    ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
    if (c.aged) AgeFile(Path(1));
    SaveCache.MoveAssign(SaveFileCache());
    ASSERT_EQ(ReadSavedInt(1, kV + 3, "Save/SaveData"), 1);
    // The cache's copy, changed behind the file's back, shows which one a read gives.
    SaveCache.Snapshots[Path(1)].Variables.NumericBanks[0][3] = 44;
    if (!c.aged) rewriteInPlace();
    AdvanceSaveCacheFrame();
    EXPECT_EQ(ReadSavedInt(1, kV + 3, "Save/SaveData"), c.expected);
  }
  kit::os::SetStampTimeResolution(0);
}

// A slot dated ahead of the clock (copied from a machine whose clock runs ahead), read 20 times
// a frame: its file is read at most once a frame while its stamp may still hide a rewrite, and
// not at all once it is settled; a rewrite by another program is read at the next use.
TEST_F(SaveFileTest, ASlotDatedAheadOfTheClockIsReadAtMostOnceAFrameUntilSettled) {
  TheVariableStore.NumericBanks[0][3] = 1;
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  auto dateAhead = [&] {
    std::filesystem::last_write_time(Path(1), std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  };
  dateAhead();
  SaveCache.MoveAssign(SaveFileCache());
  constexpr int kReadsAFrame = 20;
  // The file reads of one frame: the cache's copy is changed before each read, and a read of
  // the file gives the file's value back.
  auto readsOfAFrame = [&](int32_t fileValue) {
    AdvanceSaveCacheFrame();
    int reads = 0;
    for (int i = 0; i < kReadsAFrame; ++i) {
      auto cached = SaveCache.Snapshots.find(Path(1));
      if (cached != SaveCache.Snapshots.end()) cached->second.Variables.NumericBanks[0][3] = 44;
      const int32_t value = ReadSavedInt(1, kV + 3, "Save/SaveData");
      if (value == fileValue) {
        ++reads;
      } else if (value != 44) {
        ADD_FAILURE() << "read " << value;
      }
    }
    return reads;
  };
  // Until it settles (a deadline guards the wait), then a few frames more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int settledFrames = 0;
  std::vector<int> readsPerFrame;
  while (settledFrames < 5 && std::chrono::steady_clock::now() < deadline) {
    const int reads = readsOfAFrame(1);
    readsPerFrame.push_back(reads);
    settledFrames = reads == 0 ? settledFrames + 1 : 0;
  }
  EXPECT_EQ(settledFrames, 5) << "settled";
  EXPECT_LE(*std::max_element(readsPerFrame.begin(), readsPerFrame.end()), 1);

  // Another program writes another save there, dated ahead as well.
  TheVariableStore.NumericBanks[0][3] = 2;
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));
  std::filesystem::copy_file(Path(2), Path(1), std::filesystem::copy_options::overwrite_existing);
  dateAhead();
  EXPECT_EQ(readsOfAFrame(2), 1) << "the rewrite is read, once";
}

TEST_F(SaveFileTest, TheCacheServesVariablesOfSavesWithoutReadingThemAgain) {
  TheVariableStore.NumericBanks[0][3] = 33;
  TheVariableStore.StringVariables = {"saved text"};
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));
  SaveCache.MoveAssign(SaveFileCache());
  // Written long enough ago that no rewrite can keep its stamp.
  AgeFile(Path(2));

  EXPECT_EQ(ReadSavedInt(2, kV + 3, "Save/SaveData"), 33);
  EXPECT_EQ(ReadSavedString(2, 3000000, "Save/SaveData"), "saved text");
  // The file is read once: later reads come from the cache (here changed behind the file's back).
  SaveCache.Snapshots[Path(2)].Variables.NumericBanks[0][3] = 44;
  EXPECT_EQ(ReadSavedInt(2, kV + 3, "Save/SaveData"), 44);
  // Until someone else deletes it: then it reads as a missing save.
  ASSERT_TRUE(kit::os::DeleteFile(Path(2)));
  EXPECT_EQ(ReadSavedInt(2, kV + 3, "Save/SaveData"), 0);
  EXPECT_TRUE(SaveCache.IsMissing(Path(2)));
  // A missing save reads as 0 and is remembered as missing.
  EXPECT_EQ(ReadSavedInt(5, kV + 3, "Save/SaveData"), 0);
  EXPECT_TRUE(SaveCache.IsMissing(Path(5)));
  // Slot -1 and the refused ranges.
  EXPECT_EQ(ReadSavedString(-1, 3000000, "Save/SaveData"), "ERROR Reading data below number -1");
  EXPECT_EQ(ReadSavedInt(-1, kV, "Save/SaveData"), 0);
  EXPECT_EQ(ReadSavedInt(2, 1100000, "Save/SaveData"), 0);

  // A write to a save that does not exist: read back at once, created at the flush with the
  // fresh state plus the variable.
  WriteSavedInt(6, kV + 2, 62, "Save/SaveData");
  WriteSavedString(6, 3000001, "new", "Save/SaveData");
  EXPECT_EQ(ReadSavedInt(6, kV + 2, "Save/SaveData"), 62);
  EXPECT_FALSE(Exists(Path(6)));
  FlushPendingSaves();
  EXPECT_TRUE(Exists(Path(6)));
  EXPECT_TRUE(SaveCache.PendingWrites.empty());
  SaveCache.MoveAssign(SaveFileCache());
  EXPECT_EQ(ReadSavedInt(6, kV + 2, "Save/SaveData"), 62);
  EXPECT_EQ(ReadSavedString(6, 3000001, "Save/SaveData"), "new");

  // Clear keeps what waits for writing.
  WriteSavedInt(6, kV + 2, 63, "Save/SaveData");
  SaveCache.Clear();
  EXPECT_EQ(SaveCache.PendingWrites.count(Path(6)), 1u);
}

// A save copies the live game into the slot's cache entry over the copy of its last save: what
// the entry and the file hold is the live game, exactly as a save into a slot never used before,
// also when the game shrank in between; a command's cells that point at its own arguments point
// at the entry's copy of them.
TEST_F(SaveFileTest, ASecondSaveOfASlotHoldsTheLiveGameAsAFirstSaveDoes) {
  SetSaveKeyBytes([] { return testsupport::kSomeSaveKeys; });
  auto setEvents = [](std::size_t count, int32_t literal) {
    TheMap.Events.assign(count, Game_Event());
    for (Game_Event& event : TheMap.Events) {
      EventCommand command;
      command.IntArgs = {121, kV, literal, 0, 0};
      command.OperandCells = {&command.IntArgs[2]};
      event.Commands.assign(count, command);
      for (EventCommand& own : event.Commands) own.OperandCells = {&own.IntArgs[2]};
    }
  };
  setEvents(4, 7);
  TheVariableStore.StringVariables.assign(6, std::string(50, 'a'));
  ThePictureTable.Clear(0);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));

  setEvents(2, 9);
  TheVariableStore.StringVariables = {"b"};
  TheVariableStore.NumericBanks[0].resize(4);
  TheVariableStore.NumericBanks[0][1] = 11;
  TheMap.ScrollX = 5;
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));

  const std::vector<uint8_t> again = testsupport::Unscrambled(FileBytes(Path(1)));
  const std::vector<uint8_t> first = testsupport::Unscrambled(FileBytes(Path(2)));
  ASSERT_GT(first.size(), std::size_t{kSaveHeaderLength});
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + kSaveHeaderLength, again.end()),
            std::vector<uint8_t>(first.begin() + kSaveHeaderLength, first.end()));

  const GameStateSnapshot& entry = SaveCache.Snapshots[Path(1)];
  EXPECT_EQ(entry.Variables.StringVariables, TheVariableStore.StringVariables);
  EXPECT_EQ(entry.Variables.NumericBanks, TheVariableStore.NumericBanks);
  EXPECT_EQ(entry.Variables.SystemStateRef, &entry.System);
  ASSERT_EQ(entry.Map.Events.size(), 2u);
  for (const Game_Event& event : entry.Map.Events) {
    ASSERT_EQ(event.Commands.size(), 2u);
    for (const EventCommand& command : event.Commands) {
      ASSERT_EQ(command.OperandCells.size(), 1u);
      EXPECT_EQ(command.OperandCells[0], &command.IntArgs[2]);
      EXPECT_EQ(*command.OperandCells[0], 9);
    }
  }
}

TEST_F(SaveFileTest, FlushesWaitWhileTheBufferIsInUse) {
  WriteSavedInt(4, kV, 1, "Save/SaveData");
  // A report raised during a save is made after the buffer is released; a reporter that
  // flushes from there finds the buffer free.
  class FlushingReporter : public RecordingReporter {
   public:
    void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
                const std::string& line3) override {
      bufferFree = !SaveBufferInUse();
      if (writePendingSaves) FlushPendingSaves();
      RecordingReporter::Report(writePendingSaves, line1, line2, line3);
    }
    bool bufferFree = false;
  } flushing;
  InstallErrorReporter(&flushing);
  SetSaveFreeSpaceQuery([](const std::string&) { return uint64_t{0}; });
  EXPECT_FALSE(SaveGame(1, "Save/SaveData"));
  ASSERT_EQ(flushing.reports.size(), 1u);
  EXPECT_TRUE(flushing.bufferFree);
  EXPECT_TRUE(flushing.reports[0].flush);
  InstallErrorReporter(&reporter);
}

}  // namespace

namespace {

TEST_F(SaveFileTest, ALoadIntoTheGameBringsTheSavedStateBackAndAsksForTheReinitialisation) {
  testsupport::HeadlessKit kit;
  testsupport::TinyGame game;
  game.AddMap(10, 8);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Items").Number("Price").Row("Sword", {5}));
  ASSERT_TRUE(game.Write(folder_));
  LoadAllDatabases(false);
  LinkDatabases();
  TheMap.MoveAssign(CurrentMap());
  TheMap.LoadMap(0);
  ASSERT_EQ(TheMap.MapId, 0);
  TheMap.ScrollX = 40;
  TheSystemState = SystemState();
  TheVariableStore = VariableStore();
  TheVariableStore.SystemStateRef = &TheSystemState;
  TheVariableStore.SetInt(kV + 1, 11);
  TheVariableStore.SetString(3000000, "kept");
  TheSystemState.FaceGraphic = 3;
  TheSystemState.HeroShadow = 3;
  // A face list shorter than the font slots, as a file may hold it.
  TheSystemState.FontFaceOverrides = {"", "Saved Face"};
  auto savedCountInstalled = TheFontSet.CountInstalled;
  TheFontSet.CountInstalled = [](std::string_view face, int) { return face == "Saved Face" ? 1 : 0; };
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  EXPECT_EQ(ReadSavedInt(2, kV, "Save/SaveData"), 0);  // one more cache entry

  TheVariableStore.SetInt(kV + 1, 99);
  TheVariableStore.SetString(3000000, "changed");
  TheMap.ScrollX = 0;
  TheSystemState.FaceGraphic = 8;
  reporter.reports.clear();
  ASSERT_TRUE(LoadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(TheVariableStore.GetInt(kV + 1), 11);
  EXPECT_EQ(TheVariableStore.GetString(3000000), "kept");
  EXPECT_EQ(TheVariableStore.SystemStateRef, &TheSystemState);
  EXPECT_EQ(TheMap.MapId, 0);
  EXPECT_EQ(TheMap.ScrollX, 40);
  EXPECT_EQ(TheSystemState.FaceGraphic, 3);
  EXPECT_EQ(TheSystemState.CurrentSaveNumber, 1);
  EXPECT_EQ(TheHero.ShadowNumbers, std::vector<uint8_t>{3});
  ASSERT_EQ(TheSystemState.FontFaceOverrides.size(), 5u);
  EXPECT_EQ(TheFontSet.FaceNames[1], "Saved Face");
  EXPECT_EQ(TheSystemState.FontOverrideFlags[1], 1);
  EXPECT_EQ(TheSystemState.FontOverrideFlags[0], 0);
  TheFontSet.CountInstalled = savedCountInstalled;
  EXPECT_EQ(VariableDb.GetTypeCount(), 1);
  EXPECT_EQ(TheEngineState.ReinitPending, 1);
  EXPECT_TRUE(SaveCache.Snapshots.empty());  // a later read reads its file again
  EXPECT_TRUE(reporter.reports.empty());
}


// The variable store is rebuilt by a load: a command prepared against the old store, also one
// prepared by the load itself in test play, must not use its cells until the next optimiser run.
TEST_F(SaveFileTest, CommandsPreparedBeforeALoadIntoTheGameAreStaleAfterIt) {
  testsupport::HeadlessKit kit;
  testsupport::TinyGame game;
  game.AddMap(10, 8);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Items").Number("Price").Row("Sword", {5}));
  testsupport::EventScript set;
  testsupport::Set(set, kV + 1, 5);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Set", set.Finish()));
  ASSERT_TRUE(game.Write(folder_));
  LoadAllDatabases(false);
  LinkDatabases();
  TheMap.MoveAssign(CurrentMap());
  TheMap.LoadMap(0);
  TheSystemState = SystemState();
  TheVariableStore = VariableStore();
  TheVariableStore.SystemStateRef = &TheSystemState;
  CommonEvents = CommonEventList();
  ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  const int savedTestPlay = TestPlayFlag;
  for (int testPlay : {0, 1}) {
    SCOPED_TRACE(testPlay);
    TestPlayFlag = testPlay;
    TheVariableStore.EventOptimizer();
    const EventCommand& set = CommonEvents[0].Commands[0];
    ASSERT_TRUE(IsPrepared(set));
    ASSERT_TRUE(LoadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_FALSE(IsPrepared(CommonEvents[0].Commands[0]));
    // The re-initialisation's run prepares the command against the store that is live now.
    TheVariableStore.EventOptimizer();
    const EventCommand& again = CommonEvents[0].Commands[0];
    ASSERT_TRUE(IsPrepared(again));
    ASSERT_FALSE(again.OperandCells.empty());
    EXPECT_EQ(again.OperandCells[0], TheVariableStore.ResolveIntCell(kV + 1, 0));
    TheEngineState.ReinitPending = 0;
  }
  TestPlayFlag = savedTestPlay;
}

// What a load into the game leaves in the Variable DB and the variable store, comparable.
struct LoadedData {
  std::vector<std::vector<int32_t>> fieldCodes;
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<std::string>> strings;
  std::vector<std::vector<std::string>> names;
  std::vector<std::vector<int32_t>> banks;
  std::vector<std::string> texts;
  std::vector<std::vector<int32_t>> commonSelf;
  uint32_t seed = 0;

  static LoadedData Now() {
    LoadedData data;
    for (const DbType& type : VariableDb.Types) {
      data.fieldCodes.push_back(type.FieldCodes);
      for (const DbData& entry : type.DataEntries) {
        data.ints.push_back(entry.Ints);
        data.strings.push_back(entry.Strings);
      }
    }
    for (const DbTypeDefinition& definition : VariableDb.Definitions) {
      data.names.push_back(definition.FieldNames);
      data.names.push_back(definition.DataNames);
      data.names.push_back({definition.TypeName});
    }
    data.banks = TheVariableStore.NumericBanks;
    data.texts = TheVariableStore.StringVariables;
    data.commonSelf = TheVariableStore.CommonSelfNumbers;
    data.seed = EngineRandom::Next(EngineRandom::kReadSeed);
    return data;
  }
  bool operator==(const LoadedData&) const = default;
};

// A game with a map, two common events and a Variable DB, its databases and common events loaded
// and a live state saved to slot 1.
class LoadIntoGameTest : public SaveFileTest {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    // The load replaces the game through the shell's sequence, as in the running game.
    SetGameReplacer([](GameReplacement event) { ReplaceTheGame(event); });
    savedTestPlay_ = TestPlayFlag;
    savedGameFolder_ = GameFolderPath;
    GameFolderPath = folder_ + "Data/";
    testsupport::EventScript sign;
    testsupport::Set(sign, kV + 3, 1);
    game.AddMap(10, 8).Events.push_back(
        testsupport::MakeMapEvent(4, "Sign", 2, 3, {testsupport::MakeEventPage(sign.Finish(), 0)}));
    game.commonEvents.push_back(testsupport::MakeCommonEvent("A", {}));
    game.commonEvents.push_back(testsupport::MakeCommonEvent("B", {}));
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Items").Number("Price").Text("Note").Row("Sword", {5, "sharp"}).Row("Shield", {8, "round"}));
    ASSERT_TRUE(game.Write(folder_));
    LoadAllDatabases(false);
    LinkDatabases();
    CommonEvents = CommonEventList();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    TheMap.MoveAssign(CurrentMap());
    TheMap.LoadMap(0);
    ASSERT_EQ(TheMap.Events.size(), 1u);
    TheSystemState = SystemState();
    TheVariableStore = VariableStore();
    TheVariableStore.SystemStateRef = &TheSystemState;
    TheVariableStore.SetInt(kV + 1, 11);
    TheVariableStore.SetString(3000000, "kept");
    TheVariableStore.CommonSelfNumbers[1][0] = 4;
    VariableDb.SetInt(0, 1, 0, 9);
    VariableDb.SetString(0, 0, 1, "saved");
    EngineRandom::Next(EngineRandom::kSetSeed, 1234);
    ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
    // The running game moves on from the save.
    TheVariableStore.SetInt(kV + 1, 99);
    VariableDb.SetInt(0, 1, 0, 1);
    EngineRandom::Next(EngineRandom::kSetSeed, 77);
  }
  void TearDown() override {
    TestPlayFlag = savedTestPlay_;
    GameFolderPath = savedGameFolder_;
    SaveFileTest::TearDown();
  }
  bool Load() {
    bool loaded = LoadSaveFile(1, true, false, "Save/SaveData");
    TheEngineState.ReinitPending = 0;
    return loaded;
  }

  testsupport::TinyGame game;
  testsupport::HeadlessKit kit;

 private:
  int savedTestPlay_ = 0;
  std::string savedGameFolder_;
};

// A load takes the store and the Variable DB its validating reading gave, unless the save waits
// for a write (its cache entry then keeps them): both ways give one game.
TEST_F(LoadIntoGameTest, TakingTheFirstReadingGivesTheGameThatReadingAgainGives) {
  ASSERT_TRUE(Load());
  const LoadedData taken = LoadedData::Now();
  EXPECT_EQ(TheVariableStore.GetInt(kV + 1), 11);
  EXPECT_EQ(TheVariableStore.SystemStateRef, &TheSystemState);
  EXPECT_EQ(VariableDb.GetInt(0, 1, 0), 9);
  EXPECT_EQ(VariableDb.GetString(0, 0, 1), "saved");
  EXPECT_EQ(VariableDb.GetDataName(0, 1), "Shield");
  EXPECT_EQ(taken.seed, 1234u);
  // The map's event holds the pages of its record; the record keeps its id and name.
  ASSERT_EQ(TheMap.Events.size(), 1u);
  ASSERT_EQ(TheMap.Events[0].Definition.Pages.size(), 1u);
  EXPECT_EQ(TheMap.Events[0].Commands.size(), TheMap.Events[0].Definition.Pages[0].Commands.size());
  EXPECT_FALSE(TheMap.Events[0].Commands.empty());
  EXPECT_EQ(TheMap.FindMapEventIndex(4), 0);
  EXPECT_EQ(TheMap.MapData.Events[0].Name, "Sign");
  EXPECT_EQ(TheEngineState.EngineMode, 1);

  TheVariableStore.SetInt(kV + 1, 99);
  VariableDb.SetInt(0, 1, 0, 1);
  MarkSaveForWrite(Path(1));
  ASSERT_TRUE(Load());
  UnmarkSaveForWrite(Path(1));
  EXPECT_EQ(LoadedData::Now(), taken);
}

// What the sections were first read against changed before the load: the common event file (test
// play reads it again) or the Variable DB file. The sections are then read again.
TEST_F(LoadIntoGameTest, SectionsAreReadAgainWhenTheFilesTheyWereReadAgainstChanged) {
  TestPlayFlag = 1;
  for (int more = 0; more < 3; ++more) game.commonEvents.push_back(testsupport::MakeCommonEvent("C", {}));
  ASSERT_TRUE(game.Write(folder_));
  ASSERT_TRUE(Load());
  ASSERT_EQ(TheVariableStore.CommonSelfNumbers.size(), 5u);
  EXPECT_EQ(TheVariableStore.CommonSelfNumbers[1][0], 4);
  EXPECT_EQ(TheVariableStore.CommonSelfNumbers[4].size(), static_cast<std::size_t>(kCommonSelfSlotCount));

  TestPlayFlag = 0;
  game.variableTypes[0] = testsupport::DbTypeBuilder("Items")
                              .Number("Price")
                              .Text("Note")
                              .Number("Weight", 3)
                              .Row("Sword", {5, "sharp", 3})
                              .Row("Shield", {8, "round", 3});
  ASSERT_TRUE(game.Write(folder_));
  ASSERT_TRUE(Load());
  ASSERT_EQ(VariableDb.GetFieldCount(0), 3);
  EXPECT_EQ(VariableDb.Types[0].DataEntries[1].Ints, (std::vector<int32_t>{9, 3}));
  EXPECT_EQ(VariableDb.GetString(0, 0, 1), "saved");
}

// A report made while the game loads flushes the saves waiting for a write; the loaded one is
// written as it was read, Variable DB and all, with the variable the game wrote into it.
TEST_F(LoadIntoGameTest, AFlushDuringTheLoadWritesTheLoadedSaveWhole) {
  class FlushingReporter : public RecordingReporter {
   public:
    void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
                const std::string& line3) override {
      if (writePendingSaves) FlushPendingSaves();
      RecordingReporter::Report(writePendingSaves, line1, line2, line3);
    }
  } flushing;
  // The map lost an event since the save: the load warns.
  TheMap.Events.push_back(TheMap.Events[0]);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  WriteSavedInt(1, kV + 2, 6, "Save/SaveData");
  InstallErrorReporter(&flushing);
  ASSERT_TRUE(Load());
  InstallErrorReporter(&reporter);
  ASSERT_EQ(flushing.reports.size(), 1u);
  EXPECT_TRUE(flushing.reports[0].flush);
  EXPECT_TRUE(SaveCache.PendingWrites.empty());

  ASSERT_TRUE(LoadIntoCache());
  GameStateSnapshot& written = SaveCache.Snapshots[Path(1)];
  EXPECT_EQ(written.Variables.GetInt(kV + 1), 99);
  EXPECT_EQ(written.Variables.GetInt(kV + 2), 6);
  ASSERT_EQ(written.VariableDatabase.Types.size(), 1u);
  EXPECT_EQ(written.VariableDatabase.Types[0].DataEntries[1].Ints, std::vector<int32_t>{1});
}

}  // namespace

// The file and folder names that commands take from their texts, spelled as the editor writes
// them on Windows ("Folder\File", and the doubled "Folder\\File" of a written code): a game that
// names its character graphic, sub graphic, screen masks (one from a string variable), sound by
// file name, a file copy, a CSV export and import and a text file written, read and listed each
// way, and a download into a folder named so, reaches the same files as the one written with "/",
// played by the built program headless: no report, and nothing written under a name holding a
// backslash.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_child.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::DbFlags;
using testsupport::EffectWord;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kDone = 2000009;
constexpr int32_t kNameVariable = 3000000;
constexpr int32_t kContentVariable = 3000001;
constexpr int32_t kReadVariable = 3000002;
constexpr int32_t kHero = -2;
constexpr int32_t kVariableDb = 0;
constexpr int32_t kExport = 1, kImport = 0;

// The script that names every file with sep between folder and file; the download fetches
// url into a folder.
EventScript ScriptNaming(const std::string& sep, const std::string& url) {
  constexpr int32_t kWaitForTheDownload = 1 << 1;
  EventScript script;
  script.Command(command_code::kDownload, {kWaitForTheDownload, 0}, {url, "Down" + sep + "In" + sep})
      .Command(command_code::kEffect, {EffectWord(1, 50), 0, kHero, 0, 0, 0, 0},
                 {"CharaChip" + sep + "hero.png"})
      .Command(command_code::kEffect, {EffectWord(1, 51), 0, kHero, 0, 1, 0, 0},
               {"CharaChip" + sep + "hero.png"})
      .Command(command_code::kEffect, {EffectWord(3, 5), 0, 0, 0, 10, 10, 0, 0},
               {"Mask" + sep + "disc.png"})
      .StringOperation(kNameVariable, StringSource::Literal, StringOp::Assign, 0,
                       "Mask" + sep + "ring.png")
      .Command(command_code::kEffect, {EffectWord(3, 6), 0, 0, 0, 20, 20, 0, 0}, {"\\s[0]"})
      .Command(command_code::kSound, {testsupport::SoundWord(0, 2, 0, 2), 0, 0, 0, 100, 100, 0},
               {"SE" + sep + "blip.wav"})
      .FileOperation(2, "Files" + sep + "a.txt", "Files" + sep + "b.txt")
      .DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 10, "Csv" + sep + "bag.csv")
      .DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kImport), 10, "Csv" + sep + "bag.csv")
      .StringOperation(kContentVariable, StringSource::Literal, StringOp::Assign, 0, "written")
      .StringOperation(kContentVariable, StringSource::Literal, StringOp::WriteFile, 0,
                       "Text" + sep + "w.txt")
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::Query, 0,
                       "Text" + sep + "w.txt")
      // The text read back is written again beside it: a read that found nothing writes
      // another text.
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::WriteFile, 0,
                       "Text" + sep + "read.txt")
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::Query, 0,
                       "<<GET_FILE_EXIST>>Text" + sep + "w.txt")
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::WriteFile, 0,
                       "Text" + sep + "exists.txt")
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::ListFolder, 0, "Text" + sep)
      .StringOperation(kReadVariable, StringSource::Literal, StringOp::WriteFile, 0,
                       "Text" + sep + "list.txt")
      .Wait(10);
  return script;
}

class FileNamesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("file-names"); }
  void TearDown() override { testsupport::RemoveScratchFolder(folder); }

  static std::string Program() { return std::string(KUVO_BINARY_DIR) + "/Game"; }

  void WriteGame(const std::string& sep, const std::string& url) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag")
                                     .Number("Count", 5)
                                     .Row("Herb", {int32_t{3}})
                                     .Row("Potion", {int32_t{1}}));
    EventScript script = ScriptNaming(sep, url);
    // The game ends itself once the script is done (the download waited for).
    script.VariableOperation(kDone, 1, 0).EndGame();
    game.commonEvents.push_back(
        testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    ASSERT_TRUE(game.Write(folder));
    namespace fs = std::filesystem;
    for (const char* sub :
         {"Data/CharaChip", "Data/Mask", "Data/SE", "Files", "Csv", "Text", "Down/In"}) {
      fs::create_directories(folder + sub);
    }
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/hero.png",
                                      testsupport::FrameSheet(32, 32, 3, 4)));
    ASSERT_TRUE(testsupport::WriteGreyPng(folder + "Data/Mask/disc.png",
                                          testsupport::GreyDisc(40, 40, 16)));
    ASSERT_TRUE(testsupport::WriteGreyPng(folder + "Data/Mask/ring.png",
                                          testsupport::GreyDisc(30, 30, 10)));
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "Data/SE/blip.wav",
        testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 4800))));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Files/a.txt", {'a'}));
  }

  // Every entry of the game folder whose name holds a backslash.
  std::vector<std::string> BackslashNames() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find('\\') != std::string::npos || name.find('\x01') != std::string::npos) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  std::string folder;
};

TEST_F(FileNamesProgramTest, EveryFileNameOfACommandReachesItsFileWhateverItsSeparators) {
  testsupport::ServedFolder served(std::map<std::string, std::string>{{"d.txt", "downloaded"}});
  ASSERT_TRUE(served.Started());
  for (const std::string sep : {"/", "\\", "\\\\"}) {
    SCOPED_TRACE("separator " + sep);
    testsupport::RemoveScratchFolder(folder);
    folder = testsupport::MakeScratchFolder("file-names");
    ASSERT_NO_FATAL_FAILURE(WriteGame(sep, served.Url("/files/d.txt")));
    const testsupport::GameChildRun run =
        testsupport::RunGameChild(Program(), folder, {"KUVO_HEADLESS_FRAMES=10000000"},
                                  {"Test_Of_Main"}, 120.0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(std::filesystem::exists(folder + "Game_ErrorLog.txt"))
        << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_EQ(testsupport::ReadWholeFile(folder + "Files/b.txt"), "a");
    EXPECT_TRUE(std::filesystem::exists(folder + "Csv/bag.csv"));
    EXPECT_EQ(testsupport::ReadWholeFile(folder + "Down/In/d.txt"), "downloaded");
    EXPECT_EQ(testsupport::ReadWholeFile(folder + "Text/read.txt"), "written");
    EXPECT_EQ(testsupport::ReadWholeFile(folder + "Text/exists.txt"), "1");
    EXPECT_NE(testsupport::ReadWholeFile(folder + "Text/list.txt").find("w.txt"),
              std::string::npos);
    EXPECT_EQ(BackslashNames(), std::vector<std::string>{});
  }
}

}  // namespace

// The player's settings file and the other files of the player and the author through the real
// game: "Game.ini" written at the start and at the end with the player's own frame skip, and
// every writer of such a file replacing it whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/game_folders.h"
#include "base/utilities.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "shell/main/start_up.h"
#include "state/game_settings.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/tiny_game.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kWritten = 2000001;
constexpr int32_t kDone = 2000009;
constexpr int32_t S1 = 3000001;
constexpr int kF5 = 63;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a key as the file holds it ("" when it is missing).
std::string ValueIn(const std::string& ini, const std::string& key) {
  std::size_t at = ini.find(key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 1;
  return ini.substr(at, ini.find_first_of("\r\n ", at) - at);
}

class PlayerFilesGameTest : public shelltest::GameRunTest {};

// The player starts with FrameSkip=2 and sound effects only. The start writes those back (with
// its start mark), the game's settings menu writes FrameSkip=1 into Game.ini, and the end of the
// run writes that level, or the level of an F5 pressed after the game's write (from the running
// level 2, 0).
TEST_F(PlayerFilesGameTest, TheEndWritesTheLevelTheGameWroteOrALaterF5) {
  struct Case {
    const char* label;
    bool f5;
    const char* level;
  };
  const Case cases[] = {{"the game's write", false, "1"}, {"F5 after it", true, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(folder + "Game.ini", std::ios::binary)
        << "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=1\r\nFrameSkip=2\r\n";
    EventScript script;
    script.Wait(10)
        .StringOperation(S1, StringSource::Literal, StringOp::Assign, 0,
                         "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=2\r\nFrameSkip=1\r\n")
        .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "Game.ini")
        .VariableOperation(kWritten, 1, 0)
        .Wait(20);
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.gameDat.settingsBytes[BasicData::kByteFrameSkipKey] = 1;
    script.VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    ASSERT_TRUE(game.Write(folder));

    std::string afterStart;
    int pressedAt = -1;
    kit::headless::SetPresentHook([&](int present) {
      // The file as the start left it, up to the game's own write.
      if (TheVariableStore.GetInt(kWritten) == 0) afterStart = ReadFile(folder + "Game.ini");
      if (c.f5 && pressedAt < 0 && TheVariableStore.GetInt(kWritten) == 1) {
        pressedAt = present;
        kit::headless::SetKey(kF5, true);
      }
      if (pressedAt >= 0 && present == pressedAt + 2) kit::headless::SetKey(kF5, false);
    });
    kit::headless::SetFrameLimit(400);
    ASSERT_EQ(RunGame("", folder), 0);
    ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
    EXPECT_EQ(ValueIn(afterStart, "Start"), "0") << afterStart;
    EXPECT_EQ(ValueIn(afterStart, "FrameSkip"), "2") << afterStart;
    EXPECT_EQ(ValueIn(afterStart, "SEandBGM"), "1") << afterStart;
    // The running game keeps the level it started with until F5.
    EXPECT_EQ(TheSystemState.FrameSkipLevel, c.f5 ? 0 : 2);
    ShutdownGame();
    const std::string atEnd = ReadFile(folder + "Game.ini");
    EXPECT_EQ(ValueIn(atEnd, "Start"), "0") << atEnd;
    EXPECT_EQ(ValueIn(atEnd, "FrameSkip"), c.level) << atEnd;
    EXPECT_EQ(ValueIn(atEnd, "SEandBGM"), "2") << atEnd;
    kit::headless::Reset();
    ResetStartUpState();
  }
}

// Every writer of a file of the player or of the game's author replaces it whole or not at all:
// a file made read-only is kept, also for the administrator, and the writer says it failed; a
// writable one is replaced.
TEST_F(PlayerFilesGameTest, EveryWriterOfThePlayersAndTheAuthorsFilesKeepsAReadOnlyFile) {
  ExeFolder = folder;
  kit::os::SetWorkingFolder(folder);
  Database database =
      testsupport::BuildDatabase({testsupport::DbTypeBuilder("T").Number("HP").Row("").Row("")});
  struct Writer {
    const char* file;
    std::function<bool()> write;
  };
  const Writer writers[] = {
      {"Game.ini", [] { return WriteGameIni(0, 2); }},
      {"DebugLog.txt", [&] { return WriteTextFile("log", folder + "DebugLog.txt"); }},
      {"out.csv", [&] { return database.ExportCsv("out.csv", 0, 0, 2); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.file);
    const std::string path = folder + w.file;
    std::ofstream(path, std::ios::binary) << "the old file";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    kit::os::ClearRecordedMessageBoxes();
    ResetGameSettings();
    EXPECT_FALSE(w.write());
    EXPECT_EQ(ReadFile(path), "the old file");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0444));
    if (std::string(w.file) != "out.csv") {
      // The CSV export says nothing of itself (its command goes on).
      EXPECT_EQ(Boxes().size(), 1u);
    }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_TRUE(w.write());
    EXPECT_NE(ReadFile(path), "the old file");
    // Nothing is left beside it.
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace

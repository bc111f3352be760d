// Downloads in the running game: a tiny game's common event fetches a file and a zip archive from
// a local server while the frames go on, files and zip entries named in the game's code page land
// under the names its file commands give, and a game that ends during a transfer ends at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "shell/download_job.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/interpreter_test_handlers.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDownloadCode = command_code::kDownload;
constexpr int32_t kWaitBit = 1 << 1;
constexpr int32_t kZipMode = -2;
constexpr int32_t kStandInCode = command_code::kReturnToTitle;
constexpr int32_t kDoneVariable = 2000002;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the game's folder held when the event went on past its downloads.
struct Seen {
  bool reached = false;
  bool jobBusy = false;
  std::string file, top, deep;
} seen;
std::string gameFolder;

// The stand-in after the downloads: looks at the folder and ends the game.
bool LookAndQuit(EventInterpreter&) {
  seen.reached = true;
  seen.jobBusy = TheDownloadJob.Busy;
  seen.file = ReadFile(gameFolder + "dl/payload.bin");
  seen.top = ReadFile(gameFolder + "unpacked/top.txt");
  seen.deep = ReadFile(gameFolder + "unpacked/nested/deeper/file.txt");
  TheEngineState.EngineMode = -1;
  return true;
}

// What the game's own file commands read of the files named in Japanese.
constexpr int32_t kFirstReadVariable = 3000001;
std::vector<std::string> readByTheGame;

bool LookAtTheReadsAndQuit(EventInterpreter&) {
  for (int32_t n = 0; n < 5; ++n) {
    readByTheGame.push_back(TheVariableStore.GetString(kFirstReadVariable + n));
  }
  TheEngineState.EngineMode = -1;
  return true;
}

std::string Cp932(const std::string& utf8) {
  return kit::Utf16ToCodePage(932, kit::Utf8ToUtf16(utf8));
}

bool ExitAtOnce(EventInterpreter&) { ExitGame(0); }

// Waits (the same command again next frame) until the download has written to its file.
bool WaitForData(EventInterpreter&) { return TheDownloadJob.Progress[0] > 0; }

class DownloadInGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    interpreter_test::Install();
    gameFolder = folder;
    seen = Seen{};
    served = testsupport::MakeScratchFolder("served");
    server = std::make_unique<testsupport::LocalHttpServer>(served);
    ASSERT_TRUE(server->Started());
    // A wall-clock guard: a run whose downloads never end is closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    kit::headless::SetPresentHook([deadline](int) {
      if (std::chrono::steady_clock::now() > deadline) kit::headless::ClickClose();
    });
    kit::headless::SetFrameLimit(50000000);
  }
  void TearDown() override {
    RestoreCommandTable();
    server.reset();
    testsupport::RemoveScratchFolder(served);
    ShellTest::TearDown();
  }

  // A game whose start event runs commands once and then never again.
  static testsupport::TinyGame GameRunning(std::vector<EventCommand> commands) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    CommonEvent start = testsupport::MakeCommonEvent("Start", commands, 0x21);
    start.ConditionVariable = kDoneVariable;
    start.ConditionValue = 0;
    game.commonEvents.push_back(start);
    return game;
  }

  std::string served;
  std::unique_ptr<testsupport::LocalHttpServer> server;
};

TEST_F(DownloadInGameTest, EventWaitsForAFileAndAnUnpackedArchiveWhileFramesGoOn) {
  std::string payload(300000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 % 251);
  std::ofstream(served + "payload.bin", std::ios::binary) << payload;
  ASSERT_TRUE(testsupport::WriteZipFile(
      served + "tree.zip", {{"top.txt", "top"}, {"nested/", ""}, {"nested/deeper/file.txt", "deep"}}));
  SetCommandEntry(kStandInCode, {CommandKind::kReturn, &LookAndQuit});
  testsupport::TinyGame game = GameRunning(
      testsupport::EventScript()
          .VariableOperation(kDoneVariable, 1, 0)
          .Command(kDownloadCode, {kWaitBit, 0}, {server->Url("/files/payload.bin"), "dl/"})
          .Command(kDownloadCode, {kWaitBit, kZipMode}, {server->Url("/files/tree.zip"), "unpacked/"})
          .Command(kStandInCode)
          .Finish());
  ASSERT_TRUE(game.Write(folder));
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  ASSERT_TRUE(seen.reached) << ReadFile(folder + "Game_ErrorLog.txt");
  EXPECT_FALSE(seen.jobBusy);
  EXPECT_EQ(seen.file, payload);
  EXPECT_EQ(seen.top, "top");
  EXPECT_EQ(seen.deep, "deep");
  EXPECT_FALSE(fs::exists(folder + "tree.zip"));
}

TEST_F(DownloadInGameTest, NamesInTheGameCodePageLandUnderTheNamesItsFileCommandsGive) {
  // The server finds each file by the bytes of the request: in the code page unless the command
  // sends its address in UTF-8.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"セーブ追加.dat", "save"}, {"表.txt", "hyo"}, {"ソ.txt", "so"}, {"plain.txt", "plain"}};
  for (const auto& [name, bytes] : files) {
    std::ofstream(served + Cp932(name), std::ios::binary) << bytes;
  }
  std::ofstream(served + "日本.txt", std::ios::binary) << "sent in UTF-8";
  ASSERT_TRUE(testsupport::WriteZipFile(served + "j.zip", {{Cp932("表"), "hyo"},
                                                           {Cp932("Data/ソ"), "so"},
                                                           {Cp932("メモ/十"), "ju"},
                                                           {Cp932("能"), "no"},
                                                           {Cp932("予定/"), ""}}));
  readByTheGame.clear();
  SetCommandEntry(kStandInCode, {CommandKind::kReturn, &LookAtTheReadsAndQuit});
  constexpr int32_t kAddressInUtf8 = 1 << 1;
  using testsupport::StringOp;
  using testsupport::StringSource;
  testsupport::EventScript script;
  script.VariableOperation(kDoneVariable, 1, 0);
  for (const auto& file : files) {
    script.Command(kDownloadCode, {kWaitBit, 0}, {server->Url("/files/" + file.first), "dl/"});
  }
  script
      .Command(kDownloadCode, {kWaitBit, 0, kAddressInUtf8},
               {server->Url("/files/日本.txt"), "dl/"})
      .Command(kDownloadCode, {kWaitBit, kZipMode}, {server->Url("/files/j.zip"), "unpacked/"})
      .StringOperation(kFirstReadVariable, StringSource::Literal, StringOp::Query, 0,
                       "dl/セーブ追加.dat")
      .StringOperation(kFirstReadVariable + 1, StringSource::Literal, StringOp::Query, 0,
                       "<<GET_FILE_EXIST>>dl/表.txt")
      .StringOperation(kFirstReadVariable + 2, StringSource::Literal, StringOp::Query, 0,
                       "dl/ソ.txt")
      .StringOperation(kFirstReadVariable + 3, StringSource::Literal, StringOp::Query, 0,
                       "dl/日本.txt")
      .StringOperation(kFirstReadVariable + 4, StringSource::Literal, StringOp::Query, 0,
                       "unpacked/メモ/十")
      .Command(kStandInCode);
  testsupport::TinyGame game = GameRunning(script.Finish());
  game.gameDat.settingsBytes[BasicData::kByteCharacterSet] = 1;  // Japanese
  ASSERT_TRUE(game.Write(folder));
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  EXPECT_EQ(readByTheGame, (std::vector<std::string>{"save", "1", "so", "sent in UTF-8", "ju"}))
      << ReadFile(folder + "Game_ErrorLog.txt");
  std::vector<std::string> landed, unpacked;
  for (const auto& entry : fs::directory_iterator(folder + "dl")) {
    landed.push_back(entry.path().filename());
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder + "unpacked")) {
    unpacked.push_back(fs::relative(entry.path(), folder + "unpacked").string() +
                       (entry.is_directory() ? "/" : ""));
  }
  std::sort(landed.begin(), landed.end());
  std::sort(unpacked.begin(), unpacked.end());
  EXPECT_EQ(landed, (std::vector<std::string>{"plain.txt", "セーブ追加.dat", "ソ.txt", "日本.txt",
                                              "表.txt"}));
  EXPECT_EQ(unpacked, (std::vector<std::string>{"Data/", "Data/ソ", "メモ/", "メモ/十", "予定/",
                                                "能", "表"}));
  EXPECT_EQ(ReadFile(folder + "unpacked/表"), "hyo");
  EXPECT_EQ(ReadFile(folder + "unpacked/能"), "no");
}

TEST_F(DownloadInGameTest, GameEndedDuringATransferEndsAtOnce) {
  SetCommandEntry(kStandInCode, {CommandKind::kReturn, &ExitAtOnce});
  // No wait: the event goes on while the slow answer trickles in.
  testsupport::TinyGame game = GameRunning(
      testsupport::EventScript()
          .VariableOperation(kDoneVariable, 1, 0)
          .Command(kDownloadCode, {0, 0}, {server->Url("/slow/s.bin"), "dl/"})
          .Command(kStandInCode)
          .Finish());
  ASSERT_TRUE(game.Write(folder));
  // The slow answer would take hours: an end that waited for it would not come back before the
  // suite's time limit.
  EXPECT_EXIT(
      {
        RunGame("", folder);
        std::_Exit(3);  // not reached: the stand-in ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadInGameTest, GameEndedWhileTheServerStallsLeavesNoTemporaryFile) {
  SetCommandEntry(kStandInCode, {CommandKind::kReturn, &WaitForData});
  testsupport::TinyGame game = GameRunning(
      testsupport::EventScript()
          .VariableOperation(kDoneVariable, 1, 0)
          .Command(kDownloadCode, {0, 0}, {server->Url("/stall/s.bin"), "dl/"})
          .Command(kStandInCode)
          .EndGame()
          .Finish());
  ASSERT_TRUE(game.Write(folder));
  // The server never sends the rest: an end that waited for it, or for the worker to notice the
  // abandon, would not come back before the suite's time limit.
  EXPECT_EXIT(
      {
        RunGame("", folder);
        std::_Exit(3);  // not reached: the end-game command ends the process
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(folder + "dl"));
  EXPECT_FALSE(fs::exists(folder + "s.bin_tmp"));
  EXPECT_FALSE(fs::exists(folder + "dl/s.bin"));
}

}  // namespace

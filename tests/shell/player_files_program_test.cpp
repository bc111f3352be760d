// The built program and the player's settings file, run as a player runs it: killed after its
// start, on a disk that takes no byte more, on a read-only file, and on an X display whose window
// is closed, destroyed or cut off from outside. Each run is a child process in a scratch folder,
// waited for with a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/basic_data.h"
#include "data/event_command_code.h"
#include "interpreter/variable_store.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/child_process.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_child.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kDone = 2000009;
constexpr int32_t kRead = 2000001;
constexpr int32_t S1 = 3000001;
using command_code::kSaveLoad;

// The player's own file, as the program itself writes it in English.
const std::string kPlayersFile =
    "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=1  # 0:No Sound 1:Only SE 2:Only BGM "
    "3:SE+BGM ON\r\nFrameSkip=2\r\nProxy=\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=0\r\n"
    "Display_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n"
    "SelectedText_to_ClipBoard_F2=0\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PlayerFilesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("player-files"); }
  void TearDown() override {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    testsupport::RemoveScratchFolder(folder);
  }
  static std::string Program() { return std::string(KUVO_BINARY_DIR) + "/Game"; }
  // A game whose start event runs the script once, then waits for ever.
  void WriteGame(EventScript& script) {
    script.VariableOperation(kDone, 1, 0).Wait(100000);
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    // The game plays also while the window manager gives another window the focus.
    game.gameDat.settingsBytes[BasicData::kByteRunWhenInactive] = 1;
    ASSERT_TRUE(game.Write(folder));
    fs::copy_file(Program(), folder + "Game", fs::copy_options::overwrite_existing);
  }
  // The program started headless in the game folder, through the shell command given ("" runs
  // it as it is), playing until it is ended.
  testsupport::ChildOptions Headless() const {
    testsupport::ChildOptions options;
    options.folder = folder;
    options.set = {{"KUVO_HEADLESS", "1"}, {"KUVO_HEADLESS_FRAMES", "240"}, {"LC_ALL", "C"}};
    return options;
  }

  std::string folder;
};

// A run killed (SIGKILL) once its start is over leaves Game.ini as the player had it: the start
// wrote the player's values back, with its clean mark.
TEST_F(PlayerFilesProgramTest, ARunKilledAfterItsStartLeavesThePlayersFile) {
  EventScript script;
  script.DebugText("MessageBox:started");
  WriteGame(script);
  std::ofstream(folder + "Game.ini", std::ios::binary) << kPlayersFile;
  testsupport::ChildOptions options = Headless();
  options.set[1].second = "0";  // no frame limit: the kill ends it
  testsupport::ChildProcess game({"./Game"}, options);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return !game.Running() || game.Output().find("started") != std::string::npos; }) &&
              game.Running())
      << game.Wait(std::chrono::milliseconds(0)).Describe();
  game.Signal(SIGKILL);
  const testsupport::ChildRun run = game.Wait(testsupport::kEventDeadline);
  EXPECT_EQ(run.signal, SIGKILL) << run.Describe();
  EXPECT_EQ(ReadFile(folder + "Game.ini"), kPlayersFile);
}

// A Game.ini the run may not replace: a disk that takes no byte more (a file-size limit of 0,
// the limit's signal ignored as a full disk gives no signal) and a file made read-only, which
// binds the administrator too. The file stays whole, the writing-error box is shown once, and
// the game plays to its end.
TEST_F(PlayerFilesProgramTest, AGameIniThatCannotBeReplacedIsKeptWholeAndTheBoxShown) {
  struct Case {
    const char* label;
    bool readOnly;
    const char* command;
  };
  const Case cases[] = {
      // The limit binds the program alone: what it prints goes through a pipe to a reader
      // without it.
      {"a file-size limit of 0", false, "(trap '' XFSZ; ulimit -f 0; ./Game; echo \"exit $?\") 2>&1 | cat"},
      {"a read-only file", true, "./Game; echo \"exit $?\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript script;
    script.DebugText("MessageBox:played");
    WriteGame(script);
    const std::string ini = folder + "Game.ini";
    fs::remove(ini);
    std::ofstream(ini, std::ios::binary) << kPlayersFile;
    if (c.readOnly) fs::permissions(ini, fs::perms(0444));
    const testsupport::ChildRun run = testsupport::RunShell(c.command, Headless());
    EXPECT_NE(run.output.find("exit 0"), std::string::npos) << run.Describe();
    EXPECT_NE(run.output.find("played"), std::string::npos) << run.Describe();
    std::size_t boxes = 0;
    for (std::size_t at = run.output.find("Cannot write to Game.ini"); at != std::string::npos;
         at = run.output.find("Cannot write to Game.ini", at + 1))
      ++boxes;
    EXPECT_EQ(boxes, 1u) << run.Describe();
    EXPECT_EQ(ReadFile(ini), kPlayersFile);
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    fs::permissions(ini, fs::perms(0644));
  }
}

// The game window under a window manager, ended from outside in each way a desktop ends it: its
// close box, its destruction by another program, its connection killed, and the X server's end.
// Each run ends as the close box ends it: exit status 0, the save on disk, and Game.ini written
// with the clean mark and the frame skip the game's own settings menu wrote into it.
TEST_F(PlayerFilesProgramTest, EveryWayTheWindowGoesEndsTheRunAsTheCloseBoxDoes) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  if (!testsupport::HaveProgram("openbox")) GTEST_SKIP() << "openbox is missing";
  testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  // This program looks at the display too, to find the game's window; the next tests run
  // without it again.
  struct OnDisplay {
    explicit OnDisplay(const testsupport::XServer& server) {
      for (const auto& [name, value] : server.Environment()) {
        const char* before = std::getenv(name.c_str());
        kept.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    ~OnDisplay() {
      for (const auto& [name, value] : kept) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  } onDisplay(server);
  const std::string ready = folder + "manager-ready";
  testsupport::ChildOptions managerOptions;
  managerOptions.set = server.Environment();
  testsupport::ChildProcess manager({"openbox", "--startup", "touch " + ready}, managerOptions);
  // A window mapped before the manager's start is over is never managed: it says when it is.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return !manager.Running() || (fs::exists(ready) && testsupport::XWindowManagerRuns());
  }) && manager.Running())
      << manager.Wait(std::chrono::milliseconds(0)).Describe();

  struct Way {
    const char* label;
    std::function<bool(int pid)> end;
  };
  const Way ways[] = {
      {"its close box", [](int pid) { return testsupport::PressXCloseBoxOf(pid); }},
      {"destroyed from outside", [](int pid) { return testsupport::DestroyXWindowOf(pid); }},
      {"its connection killed", [](int pid) { return testsupport::KillXClientOf(pid); }},
      {"the server's end", [&](int) { return server.End(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    EventScript script;
    script.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "Start=0\r\nFrameSkip=2\r\n")
        .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "Game.ini")
        .Command(kSaveLoad, {0, 1});
    WriteGame(script);
    fs::remove_all(folder + "Save");
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=0\r\nFrameSkip=0\r\n";
    testsupport::ChildOptions options;
    options.folder = folder;
    options.set = server.Environment();
    options.set.emplace_back("LC_ALL", "C");
    options.unset = {"KUVO_HEADLESS", "KUVO_HEADLESS_FRAMES"};
    testsupport::ChildProcess game({"./Game"}, options);
    const std::string save = folder + "Save/SaveData01.sav";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !game.Running() || fs::exists(save); }) && game.Running())
        << "the game did not save: " << game.Wait(std::chrono::milliseconds(0)).Describe();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !game.Running() || way.end(game.Id()); }))
        << game.Wait(std::chrono::milliseconds(0)).Describe();
    const testsupport::ChildRun run = game.Wait(testsupport::kEventDeadline);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_GT(fs::file_size(save), 0u);
    const std::string ini = ReadFile(folder + "Game.ini");
    EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u) << ini;
    EXPECT_NE(ini.find("\r\nFrameSkip=2\r\n"), std::string::npos) << ini;
  }
}

// The game's writers and Game.ini over a file the player may write in a folder the player cannot
// change (another user's, as a shared install gives it; run as nobody), and on a disk that takes
// no byte more: the file is written in place, whole, in the folder; the full disk keeps it as it
// was, the writer reports, and no temporary file is left.
TEST_F(PlayerFilesProgramTest, WritersInAFolderThePlayerCannotChangeAndOnAFullDisk) {
  const std::string old = "the file as the player keeps it";
  struct Writer {
    const char* file;
    std::function<void(EventScript&)> commands;
    const char* written;  // what the file holds after the write; nullptr: other than before
    const char* report;   // the full disk's report ("": a game that is not test play hears none)
  };
  const Writer writers[] = {
      {"Save/SaveData01.sav", [](EventScript& s) { s.Command(kSaveLoad, {0, 1}); }, nullptr,
       "The save data could not be saved"},
      {"out.txt",
       [](EventScript& s) {
         s.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "written")
             .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "out.txt");
       },
       "written", "Cannot output file"},
      {"copy.txt", [](EventScript& s) { s.FileOperation(2, "source.txt", "copy.txt"); }, "copied", ""},
      {"shot.png", [](EventScript& s) { s.FileOperation(4, "shot.png"); }, nullptr, ""},
      {"out.csv", [](EventScript& s) { s.DatabaseCsv(0, 0, testsupport::DbFlags(0, 0, 0, 1), 2, "out.csv"); },
       nullptr, ""},
      {"Game.ini", nullptr, nullptr, "Cannot write to Game.ini"},
  };
  struct Case {
    const char* label;
    bool fullDisk;
  };
  for (const Case c : {Case{"a folder of another user", false}, Case{"a full disk", true}}) {
    for (const Writer& writer : writers) {
      SCOPED_TRACE(std::string(c.label) + ", " + writer.file);
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
      testsupport::RemoveScratchFolder(folder);
      folder = testsupport::MakeScratchFolder("player-files");
      EventScript script;
      if (writer.commands) writer.commands(script);
      script.DebugText("MessageBox:played");
      testsupport::TinyGame game;
      game.AddMap(20, 15);
      game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag").Number("Count").Row("Herb", {int32_t{3}}));
      script.VariableOperation(kDone, 1, 0).Wait(100000);
      game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
      game.gameDat.settingsBytes[BasicData::kByteRunWhenInactive] = 1;
      ASSERT_TRUE(game.Write(folder));
      fs::copy_file(Program(), folder + "Game", fs::copy_options::overwrite_existing);
      std::ofstream(folder + "source.txt", std::ios::binary) << "copied";
      fs::create_directories(folder + "Save");
      const std::string path = folder + writer.file;
      std::ofstream(path, std::ios::binary) << old;
      fs::permissions(path, fs::perms(0666));

      std::string output;
      if (c.fullDisk) {
        output = testsupport::RunShell("(trap '' XFSZ; ulimit -f 0; ./Game; echo \"exit $?\") 2>&1 | cat",
                                       Headless())
                     .Describe();
      } else {
        // The folders take no new file: as root the game runs as nobody, else as this user.
        const bool root = geteuid() == 0;
        for (const std::string& inner : {folder, folder + "Save/"}) {
          fs::permissions(inner, fs::perms(root ? 0755 : 0555));
        }
        const testsupport::GameChildRun run =
            testsupport::RunGameChild(Program(), folder, {"KUVO_HEADLESS_FRAMES=240", "LC_ALL=C"}, {},
                                      180.0, root ? testsupport::kNobodyUser : -1);
        output = run.Describe();
        EXPECT_EQ(run.exitCode, 0) << output;
        EXPECT_NE(output.find("played"), std::string::npos) << output;
        // Without a Game.ini the start could not make one there.
        EXPECT_EQ(output.find("Cannot write to Game.ini") == std::string::npos,
                  std::string(writer.file) == "Game.ini")
            << output;
      }
      const std::string now = ReadFile(path);
      if (c.fullDisk) {
        EXPECT_EQ(now, old);
        EXPECT_NE(output.find(writer.report), std::string::npos) << output;
      } else if (writer.written != nullptr) {
        EXPECT_EQ(now, writer.written);
      } else {
        EXPECT_NE(now, old);
        EXPECT_GT(now.size(), 8u) << now;
      }
      if (std::string(writer.file) == "Game.ini" && !c.fullDisk) EXPECT_EQ(now.rfind("Start=0\r\n", 0), 0u) << now;
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(folder + "Save", fs::perms::owner_all, fs::perm_options::add);
}

// A settings menu writes full screen and sound effects only for the next start: the windowed run
// goes on reading screen mode 0, the end of the run keeps the game's file, and the next start
// runs full screen.
TEST_F(PlayerFilesProgramTest, TheGamesGameIniWaitsForTheNextStart) {
  constexpr int32_t kScreenMode = variable_number::kSystemVariableFirst + 138;
  const std::string menu = "Start=0\r\nWindowModeFlag=0\r\nSEandBGM=1\r\nFrameSkip=1\r\nF12_Reset=0\r\n";
  std::ofstream(folder + "Game.ini", std::ios::binary) << kPlayersFile;
  const auto run = [&](bool writes) {
    EventScript script;
    if (writes) {
      script.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, menu)
          .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "Game.ini")
          .Wait(2);
    }
    script.VariableOperation(kRead, kScreenMode, 0, testsupport::Assign::Set, testsupport::Calc::Add, false)
        .DebugText("MessageBox:screen mode \\v[1].");
    WriteGame(script);
    return testsupport::RunShell("./Game; echo \"exit $?\"", Headless());
  };
  const testsupport::ChildRun first = run(true);
  EXPECT_NE(first.output.find("screen mode 0."), std::string::npos) << first.Describe();
  EXPECT_NE(first.output.find("exit 0"), std::string::npos) << first.Describe();
  const std::string written = ReadFile(folder + "Game.ini");
  for (const char* line : {"WindowModeFlag=0\r\n", "SEandBGM=1 ", "FrameSkip=1\r\n", "F12_Reset=0\r\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  const testsupport::ChildRun next = run(false);
  EXPECT_NE(next.output.find("screen mode 2."), std::string::npos) << next.Describe();
}

}  // namespace

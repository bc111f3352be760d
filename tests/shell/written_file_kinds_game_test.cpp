// Every writer of a file the game or the player keeps, through the real game, over each kind of
// file the player may have there: a plain file, a link that stays in the game folder, a link
// that leads out of it, a hard link to a file outside, a read-only file. The download is among
// them. The data ends at the
// name the game wrote (through a link inside, which stays a link), whole; nothing outside the
// folder is written; a refusal is reported as the writer reports any failed write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/event_command_code.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "shell/debug_window.h"
#include "shell/main/start_up.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DbFlags;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t S1 = 3000001;
constexpr int32_t kDone = 2000009, kWritten = 2000008;
constexpr int32_t kVariableDb = 0, kExport = 1;
constexpr int32_t kCopy = 2, kScreenshot = 4;
constexpr int32_t kDownloadWaits = 1 << 1;
const std::string kOld = "the file as the player keeps it";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

enum class Kind { kPlain, kLinkedInside, kLinkedOutside, kHardLink, kReadOnly };

struct KindCase {
  const char* name;
  Kind kind;
};

class WrittenFileKindsGameTest : public shelltest::GameRunTest {
 protected:
  void SetUp() override {
    GameRunTest::SetUp();
    outside = testsupport::MakeScratchFolder("outside");
    served = testsupport::MakeScratchFolder("served");
    Put(served + "got.bin", "downloaded");
    server = std::make_unique<testsupport::LocalHttpServer>(served);
    ASSERT_TRUE(server->Started());
  }
  void TearDown() override {
    server.reset();
    testsupport::RemoveScratchFolder(served);
    testsupport::RemoveScratchFolder(outside);
    GameRunTest::TearDown();
  }

  // The entry at name (inside the game folder) made of the kind given, holding kOld; the file
  // the data of a write should end in, "" when nothing may be written.
  std::string Prepare(const std::string& name, Kind kind) {
    const std::string path = folder + name;
    const std::string base = fs::path(name).filename().string();
    fs::create_directories(fs::path(path).parent_path());
    switch (kind) {
      case Kind::kPlain:
        Put(path, kOld);
        return path;
      case Kind::kLinkedInside: {
        const std::string kept = folder + "kept/" + base;
        Put(kept, kOld);
        fs::create_symlink(kept, path);
        return kept;
      }
      case Kind::kLinkedOutside:
        Put(outside + base, kOld);
        fs::create_symlink(outside + base, path);
        return "";
      case Kind::kHardLink:
        Put(outside + base, kOld);
        fs::create_hard_link(outside + base, path);
        return path;
      case Kind::kReadOnly:
        Put(path, kOld);
        chmod(path.c_str(), 0444);
        return "";
    }
    return "";
  }

  std::string outside;
  std::string served;
  std::unique_ptr<testsupport::LocalHttpServer> server;
};

TEST_F(WrittenFileKindsGameTest, EveryWriterLeavesTheDataWhereThePlayerKeepsIt) {
  const KindCase kinds[] = {{"plain", Kind::kPlain},
                            {"linked inside", Kind::kLinkedInside},
                            {"linked outside", Kind::kLinkedOutside},
                            {"hard link", Kind::kHardLink},
                            {"read-only", Kind::kReadOnly}};
  // How a refusal is told: in the error log (a link leading out, a read-only file), or in a box.
  struct Report {
    bool outsideLogged, readOnlyLogged, boxed;
  };
  const Report kLogged{true, true, false}, kBoxed{false, false, true};
  struct Writer {
    const char* file;
    std::function<void(EventScript&)> commands;  // the game's writers; else after the run
    Report report;
    bool waitsForTheServer = false;
  };
  const Writer writers[] = {
      {"Save/SaveData01.sav", [](EventScript& s) { s.Command(command_code::kSaveLoad, {0, 1}); }, kLogged},
      {"out.txt",
       [](EventScript& s) {
         s.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "written")
             .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "out.txt");
       },
       {true, false, false}},
      // The guard of the game folder reports in every game; a failed write of these only in
      // test play.
      {"copy.txt", [](EventScript& s) { s.FileOperation(kCopy, "source.txt", "copy.txt"); }, {true, false, false}},
      {"shot.png", [](EventScript& s) { s.FileOperation(kScreenshot, "shot.png"); }, {true, false, false}},
      {"out.csv",
       [](EventScript& s) { s.DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 2, "out.csv"); },
       {true, false, false}},
      {"got.bin",
       [&](EventScript& s) {
         s.Command(command_code::kDownload, {kDownloadWaits, 0}, {server->Url("/files/got.bin"), ""});
       },
       {false, false, false},
       true},
      // Written at the start and at the end of every run.
      {"Game.ini", nullptr, kBoxed},
      {"DebugLog.txt", nullptr, kBoxed},
  };
  for (const KindCase& kind : kinds) {
    for (const Writer& writer : writers) {
      SCOPED_TRACE(std::string(kind.name) + ", " + writer.file);
      fs::remove_all(folder);
      fs::remove_all(outside);
      fs::create_directories(folder);
      fs::create_directories(outside);
      const std::string path = folder + writer.file;
      const std::string base = fs::path(writer.file).filename().string();
      const std::string end = Prepare(writer.file, kind.kind);
      Put(folder + "source.txt", "copied");

      EventScript script;
      script.VariableOperation(kDone, 1, 0);
      if (writer.commands) writer.commands(script);
      script.VariableOperation(kWritten, 1, 0).Wait(100000);
      testsupport::TinyGame game;
      game.AddMap(20, 15);
      game.variableTypes.push_back(
          testsupport::DbTypeBuilder("Bag").Number("Count").Row("Herb", {int32_t{3}}));
      game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
      ASSERT_TRUE(game.Write(folder));
      kit::os::ClearRecordedMessageBoxes();
      // The window is closed once the writer is done (or a minute has passed); a report's wait,
      // which presents nothing, ends with the frames counted. The download, which reports
      // nothing, takes the frames it takes.
      kit::headless::SetFrameLimit(writer.waitsForTheServer ? 100000000 : 60);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      kit::headless::SetPresentHook([deadline](int) {
        if (TheVariableStore.GetInt(kWritten) == 1 || std::chrono::steady_clock::now() > deadline) {
          kit::headless::ClickClose();
        }
      });
      ASSERT_EQ(RunGame("", folder), 0);
      ShutdownGame();
      if (std::string(writer.file) == "DebugLog.txt") {
        DebugWindowText = "a line of the debug window";
        EXPECT_EQ(SaveDebugLog(), !end.empty());
      }

      if (kind.kind == Kind::kLinkedInside || kind.kind == Kind::kLinkedOutside) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << "the link stays a link";
      }
      if (kind.kind == Kind::kLinkedOutside || kind.kind == Kind::kHardLink) {
        EXPECT_EQ(ReadFile(outside + base), kOld) << "nothing outside is written";
      }
      const std::string log = ReadFile(folder + "Game_ErrorLog.txt");
      const bool boxed = !Boxes().empty();
      if (end.empty()) {
        EXPECT_EQ(ReadFile(path), kOld);
        const bool logged = log.find("Error") != std::string::npos;
        EXPECT_EQ(boxed, writer.report.boxed);
        EXPECT_EQ(logged, kind.kind == Kind::kLinkedOutside ? writer.report.outsideLogged
                                                             : writer.report.readOnlyLogged)
            << log;
      } else {
        const std::string written = ReadFile(end);
        EXPECT_NE(written, kOld);
        EXPECT_FALSE(written.empty());
        if (base == "copy.txt") EXPECT_EQ(written, "copied");
        if (base == "out.txt") EXPECT_EQ(written, "written");
        if (base == "got.bin") EXPECT_EQ(written, "downloaded");
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        EXPECT_FALSE(boxed) << Boxes().front().text;
      }
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      }
      ResetStartUpState();
      kit::headless::Reset();
    }
  }
}

}  // namespace

// Every way out of the running game, and every file of the game folder that the game replaces or
// deletes, through the real game. Each way out writes the save changed in its own frame and
// abandons a stalled download; each writer of a file leaves no holder of the file's contents
// (the save cache, the picture images, the graphic list, sounds given by name) serving what the
// file held before: every holder is compared with a fresh reading of the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "screen/picture_image_list.h"
#include "screen/picture_table.h"
#include "shell/download_job.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DbFlags;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t V0 = 2000000, V1 = 2000001, V2 = 2000002, V3 = 2000003, V5 = 2000005,
                  V6 = 2000006, kDone = 2000009;
constexpr int32_t S1 = 3000001;
// The return to the title, replaced by the tests' own command for the length of a test.
constexpr int32_t kStandIn = 174;
constexpr int32_t kDownload = 260;
constexpr int32_t kDownloadWaits = 1 << 1;
constexpr int32_t kZipMode = -2;
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the stand-in does, by its argument 1.
enum StandIn : int32_t { kWaitForData, kQuit, kClose, kEndSignal, kAskClose, kLook };

// What the last look at the holders found: one line per holder that differs from a fresh reading.
std::vector<std::string> staleHolders;
bool looked = false;

// A fresh reading of an image file, opaque; false when it is missing or no image.
bool FreshImage(const std::string& path, kit::Surface& pixels) {
  if (!kit::FileExists(path)) return false;
  int image = kit::LoadImageFile(path);
  if (image == -1) return false;
  bool read = kit::ReadImagePixels(image, pixels);
  kit::DeleteImage(image);
  return read;
}

bool SamePixels(int handle, const kit::Surface& fresh) {
  kit::Surface held;
  return kit::ReadImagePixels(handle, held) && held.width == fresh.width &&
         held.height == fresh.height && held.pixels == fresh.pixels;
}

// Every holder of a file's contents against a fresh reading of the folder.
void LookAtHolders() {
  looked = true;
  staleHolders.clear();
  for (const PictureImageEntry& entry : PictureImages) {
    if (IsScreenshotSource(entry.Name)) continue;
    kit::Surface fresh;
    if (!FreshImage(GameFolderPath + entry.Name, fresh)) {
      // A picture that shows a deleted file keeps its image; no other entry may stay.
      bool shown = false;
      for (const Picture& picture : ThePictureTable.Pictures())
        shown = shown || (!picture.Freed && picture.ImageHandle == entry.Handle);
      if (!shown) staleHolders.push_back("picture image of a file gone: " + entry.Name);
    } else if (!SamePixels(entry.Handle, fresh)) {
      staleHolders.push_back("picture image: " + entry.Name);
    }
  }
  for (const auto& [name, entry] : GraphicIndexByName) {
    kit::Surface fresh;
    const std::vector<int32_t>* frames = GraphicFrames(entry);
    if (frames == nullptr || !FreshImage(GameFolderPath + name, fresh)) continue;
    if (!SamePixels((*frames)[0], fresh)) staleHolders.push_back("graphic list: " + name);
  }
  for (const auto& names : SoundSlotByFileName) {
    for (const auto& [path, handle] : names) {
      std::vector<uint8_t> bytes;
      int fresh = kit::ReadWholeFile(ExeFolder + path, bytes)
                      ? kit::CreateSoundFromFileImage(bytes.data(), bytes.size())
                      : -1;
      if (fresh == -1 || kit::GetSoundLength(fresh) != kit::GetSoundLength(handle))
        staleHolders.push_back("sound by name: " + path);
      kit::DeleteSound(fresh);
    }
  }
  // The save cache against the files, read by a fresh cache.
  SaveFileCache held;
  held.MoveAssign(std::move(SaveCache));
  for (auto& [path, snapshot] : held.Snapshots) {
    if (!held.IsRead(path) || held.PendingWrites.count(path)) continue;
    const std::string name = path.substr(ExeFolder.size());
    SaveCache.MoveAssign(SaveFileCache());
    const bool readable = LoadSaveFile(0, false, false, name);
    const int32_t fresh = ReadSavedInt(0, V0, name);
    if (!readable || snapshot.Variables.GetInt(V0, &snapshot.VariableDatabase) != fresh)
      staleHolders.push_back("save cache: " + name);
  }
  for (const auto& [path, mark] : held.MissingMarks) {
    if (mark && kit::FileExists(path)) staleHolders.push_back("missing save is there: " + path);
  }
  SaveCache.MoveAssign(std::move(held));
}

bool StandInCommand(EventInterpreter& interpreter) {
  switch (interpreter.IntArgument(1)) {
    case kWaitForData: return TheDownloadJob.Progress[0] > 0;
    case kQuit: TheEngineState.EngineMode = -1; return true;
    case kClose: kit::headless::ClickClose(); return true;
    case kEndSignal: std::raise(SIGTERM); return true;
    case kAskClose: kit::RequestWindowClose(); return true;
    case kLook: LookAtHolders(); return true;
    default: return true;
  }
}

class ExitAndFileEventsGameTest : public shelltest::GameRunTest {
 protected:
  void SetUp() override {
    GameRunTest::SetUp();
    staleHolders.clear();
    looked = false;
    served = testsupport::MakeScratchFolder("served");
    server = std::make_unique<testsupport::LocalHttpServer>(served);
    ASSERT_TRUE(server->Started());
    PrepareRun();
  }
  void TearDown() override {
    RestoreCommandTable();
    server.reset();
    testsupport::RemoveScratchFolder(served);
    GameRunTest::TearDown();
  }

  // The stand-in installed, and a wall-clock guard: a run that never ends is closed.
  static void PrepareRun(int frameLimit = 600) {
    SetCommandEntry(kStandIn, {CommandKind::kReturn, &StandInCommand});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    kit::headless::SetPresentHook([deadline](int) {
      if (std::chrono::steady_clock::now() > deadline) kit::headless::ClickClose();
    });
    kit::headless::SetFrameLimit(frameLimit);
  }
  // The end of one in-process run before the next.
  static void NextRun() {
    ShutdownGame();
    kit::headless::Reset();
    ResetStartUpState();
    PrepareRun();
  }

  // A game whose autorun event runs the script once.
  static testsupport::TinyGame GameRunning(EventScript& script) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
    CommonEvent start = testsupport::MakeCommonEvent(
        "Start", EventScript().VariableOperation(kDone, 1, 0).Finish(), 0x21);
    std::vector<EventCommand> commands = script.Finish();
    start.Commands.insert(start.Commands.begin(), commands.begin(), commands.end());
    start.ConditionVariable = kDone;
    start.ConditionValue = 0;
    game.commonEvents.push_back(start);
    return game;
  }

  // Runs a game in this process that reads variable number of save slot into V0; its value.
  int32_t ReadFromSave(int32_t slot, int32_t number) {
    EventScript script;
    script.Command(221, {V0, slot, number});
    EXPECT_TRUE(GameRunning(script).Write(folder));
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
    const int32_t value = TheVariableStore.GetInt(V0);
    NextRun();
    return value;
  }

  std::string served;
  std::unique_ptr<testsupport::LocalHttpServer> server;
};

// Each way out, in the frame in which a save-variable write changed slot 1 and while a download
// stalls: the write is in the file at the next start, no temporary file of the download is left
// and "Game.ini" marks a clean end.
TEST_F(ExitAndFileEventsGameTest, EveryWayOutWritesThePendingSavesAndAbandonsTheDownload) {
  struct WayOut {
    const char* name;
    std::function<void(EventScript&)> commands;
  };
  const WayOut ways[] = {
      {"engine mode -1", [](EventScript& s) { s.Command(kStandIn, {kQuit}); }},
      {"end-game command", [](EventScript& s) { s.EndGame(); }},
      {"window closed", [](EventScript& s) { s.Command(kStandIn, {kClose}); }},
      {"end signal", [](EventScript& s) { s.Command(kStandIn, {kEndSignal}); }},
      // A report while the window is closing abandons the game.
      {"error reporter",
       [](EventScript& s) { s.Command(kStandIn, {kAskClose}).Extended(18, "no arrow"); }},
      {"restart command", [](EventScript& s) { s.Command(1001); }},
      {"extended restart", [](EventScript& s) { s.Extended(14); }},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=0\r\n";
    EventScript script;
    script.Command(220, {0, 1})
        .Wait(2)
        .Command(kDownload, {0, 0}, {server->Url("/stall/s.bin"), "dl/"})
        .Command(kStandIn, {kWaitForData})
        .VariableOperation(V1, 7, 0)
        .Command(222, {V1, 1, V5});
    way.commands(script);
    ASSERT_TRUE(GameRunning(script).Write(folder));
    EXPECT_EXIT(
        {
          RunGame("", folder);
          ExitGame();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(folder + "s.bin_tmp")) << "the download's temporary file";
    EXPECT_FALSE(fs::exists(folder + "dl/s.bin"));
    EXPECT_EQ(ReadFile(folder + "Game.ini").rfind("Start=0\r\n", 0), 0u);
    EXPECT_EQ(ReadFromSave(1, V5), 7) << "the write of the last frame";
    fs::remove_all(folder + "Save");
    fs::remove(folder + "s.bin_tmp");
  }
}

}  // namespace

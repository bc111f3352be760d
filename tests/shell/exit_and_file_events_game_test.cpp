// Every way out of the running game, and every file of the game folder that the game replaces or
// deletes, through the real game. Each way out writes the save changed in its own frame and
// abandons a stalled download; each writer of a file leaves no holder of the file's contents
// (the save cache, the picture images, the graphic list, sounds given by name, the System DB's
// sound slots and MIDI list, the window skins, the icons, the "Game.ini" settings, the screen
// mask's files) serving what the file held before: every holder is compared with a fresh
// reading of the folder. The download puts its files in place on the main thread, between the
// frame's steps, and leaves no temporary file when the game ends or abandons it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "screen/choice_window.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/message_window.h"
#include "screen/picture_image_list.h"
#include "screen/picture_table.h"
#include "shell/download_job.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "sound/midi_player.h"
#include "sound/sound_entries.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/grey_image_writer.h"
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
constexpr int32_t kStandIn = command_code::kReturnToTitle;
using command_code::kDownload;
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
enum StandIn : int32_t { kWaitForData, kQuit, kClose, kEndSignal, kAskClose, kLook,
                         kHoldFrameUntilWorkerEnds, kWaitForDownloadEnd, kWaitForUnpacking,
                         kTurnCBlue, kReadMaskLayer, kKeepFrame, kWaitForMapFrame };
constexpr int kZ = 44;

// The folder the zip downloads unpack into, and whether it holds an entry's temporary file.
std::string unpackFolder;
bool UnpackingStarted() {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(unpackFolder, error)) {
    if (entry.path().filename().string().find("_tmp") != std::string::npos) return true;
  }
  return false;
}

// What the last look at the holders found: one line per holder that differs from a fresh reading.
std::vector<std::string> staleHolders;
bool looked = false;
// The screen mask's layer as the stand-in read it.
std::vector<uint8_t> maskLayer;
int maskWidth = 0, maskHeight = 0;
// The frame presented last when the stand-in kept it.
kit::Surface keptFrame;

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

// An image held from a file of the data folder against a fresh reading of it; a file gone or no
// image leaves the holder what it showed.
void CompareImage(const char* holder, int handle, const std::string& name) {
  kit::Surface fresh;
  if (handle > 0 && FreshImage(GameFolderPath + name, fresh) && !SamePixels(handle, fresh))
    staleHolders.push_back(std::string(holder) + ": " + name);
}

// The length of a sound read afresh from a file; -1 when it cannot be read.
int FreshSoundLength(const std::string& path) {
  std::vector<uint8_t> bytes;
  int fresh = kit::ReadWholeFile(path, bytes) ? kit::CreateSoundFromFileImage(bytes.data(), bytes.size()) : -1;
  const int length = fresh == -1 ? -1 : kit::GetSoundLength(fresh);
  kit::DeleteSound(fresh);
  return length;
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
      if (FreshSoundLength(ExeFolder + path) != kit::GetSoundLength(handle))
        staleHolders.push_back("sound by name: " + path);
    }
  }
  for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) {
    for (const auto& [slot, handle] : TheSoundManager.HandleBySlot[kind]) {
      const std::string name = sound_entries::EntryName(kind, slot);
      if (name.empty()) continue;
      if (FreshSoundLength(GameFolderPath + name) != kit::GetSoundLength(handle))
        staleHolders.push_back("System DB sound slot: " + name);
    }
  }
  if (SceneMessageWindow != nullptr && SceneMessageWindow->CursorLoaded)
    CompareImage("message window skin", SceneMessageWindow->CursorImage, WindowImageName(0));
  if (SceneChoiceWindow != nullptr && SceneChoiceWindow->FrameLoaded && !SceneChoiceWindow->FrameImages.empty())
    CompareImage("choice window skin", SceneChoiceWindow->FrameImages[0], WindowImageName(1));
  {
    const std::string icon = "BasicData/icon001.png";
    kit::Surface fresh;
    const int held = TheFontSet.IconImages.size() > 1 ? TheFontSet.IconImages[1] : 0;
    if (FreshImage(GameFolderPath + icon, fresh) ? !SamePixels(held, fresh) : held > 0)
      staleHolders.push_back("icon: " + icon);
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

// Holds the frame until the download's worker has done what ready asks, or half a minute has
// passed. The frames of a headless run take no time, so a wait counted in frames would end the
// run by its frame limit whenever the server or the worker is slow to be scheduled.
bool WaitForWorker(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool StandInCommand(EventInterpreter& interpreter) {
  switch (interpreter.IntArgument(1)) {
    case kWaitForData:
      return WaitForWorker([] { return TheDownloadJob.BytesReceived.load() > 0; });
    case kQuit: TheEngineState.EngineMode = -1; return true;
    case kClose: kit::headless::ClickClose(); return true;
    case kEndSignal: std::raise(SIGTERM); return true;
    case kAskClose: kit::RequestWindowClose(); return true;
    case kLook: LookAtHolders(); return true;
    case kReadMaskLayer: kit::ReadMaskLayer(&maskLayer, &maskWidth, &maskHeight); return true;
    case kKeepFrame: keptFrame = kit::headless::PresentedFrame(); return true;
    // Until the map has counted the frames of argument 2, at the middle of a second.
    case kWaitForMapFrame: return TheMap.FrameCounter >= interpreter.IntArgument(2) && TheMap.FrameCounter % 60 == 30;
    // The frame stands still between its download poll and its end while the worker finishes.
    case kHoldFrameUntilWorkerEnds:
      return WaitForWorker([] { return TheDownloadJob.Ended.load(); });
    case kWaitForDownloadEnd: return !TheDownloadJob.Busy;
    case kWaitForUnpacking:
      return WaitForWorker(UnpackingStarted);
    // A change of the folder that the game does not make, which only a reload of every graphic
    // shows.
    case kTurnCBlue:
      fs::copy_file(ExeFolder + "blue.png", ExeFolder + "c.png", fs::copy_options::overwrite_existing);
      // The report of the missing file waits for the player, who taps Z.
      for (int tap = 0; tap < 20; ++tap) {
        kit::headless::QueueKey(10 + 20 * tap, kZ, true);
        kit::headless::QueueKey(20 + 20 * tap, kZ, false);
      }
      return true;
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

  // The stand-in installed, and a wall-clock guard: a run that never ends is closed. eachFrame,
  // when given, runs after every present.
  static void PrepareRun(int frameLimit = 600, std::function<void()> eachFrame = {}) {
    SetCommandEntry(kStandIn, {CommandKind::kReturn, &StandInCommand});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    kit::headless::SetPresentHook([deadline, eachFrame](int) {
      if (eachFrame) eachFrame();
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
    script.Command(command_code::kLoadVariable, {V0, slot, number});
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
      {"restart command", [](EventScript& s) { s.Command(command_code::kRestartProgram); }},
      {"extended restart", [](EventScript& s) { s.Extended(14); }},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=0\r\n";
    EventScript script;
    script.Command(command_code::kSaveLoad, {0, 1})
        .Wait(2)
        .Command(kDownload, {0, 0}, {server->Url("/stall/s.bin"), "dl/"})
        .Command(kStandIn, {kWaitForData})
        .VariableOperation(V1, 7, 0)
        .Command(command_code::kSaveVariable, {V1, 1, V5});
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

// A save downloaded over slot 1 while a parallel event writes a save variable of slot 1 every
// frame, and the worker ends in the middle of a frame: the downloaded save is what the game and
// the next start read, not the slot's cached state written at the frame's end.
TEST_F(ExitAndFileEventsGameTest, ADownloadedSaveIsNotWrittenOverByTheFramesSaves) {
  EventScript first;
  first.VariableOperation(V0, 999, 0).Command(command_code::kSaveLoad, {0, 2}).VariableOperation(V0, 111, 0).Command(command_code::kSaveLoad, {0, 1});
  ASSERT_TRUE(GameRunning(first).Write(folder));
  ASSERT_EQ(RunGame("", folder), 0);
  NextRun();
  fs::copy_file(folder + "Save/SaveData02.sav", served + "SaveData01.sav");

  EventScript script;
  script.Wait(3)
      .Command(kDownload, {0, 0}, {server->Url("/files/SaveData01.sav"), "Save/"})
      .Command(kStandIn, {kHoldFrameUntilWorkerEnds})
      .Command(kStandIn, {kWaitForDownloadEnd})
      .Wait(3)
      .Command(command_code::kLoadVariable, {V2, 1, V0})
      .Command(kStandIn, {kQuit});
  testsupport::TinyGame game = GameRunning(script);
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Writer", EventScript().VariableOperation(V1, 222, 0).Command(command_code::kSaveVariable, {V1, 1, V5}).Finish(),
      0x23));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheDownloadJob.Progress[5], 1);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 999) << "the game's read after the download";
  NextRun();
  EXPECT_EQ(ReadFromSave(1, V0), 999) << "the next start";
  EXPECT_EQ(ReadFromSave(1, V5), 222) << "the writes after the download went into it";
}

// The process ends, or the game abandons the download (system variable 48 set to -1, as a
// replacement of the game does), while a zip download unpacks: no entry's temporary file is
// left, and no entry is put in place afterwards.
TEST_F(ExitAndFileEventsGameTest, AnExitOrAnAbandonDuringUnpackingLeavesNoTemporaryFiles) {
  std::vector<testsupport::ZipEntrySpec> entries;
  for (int i = 0; i < 6000; ++i) {
    entries.push_back({"Pack/File" + std::to_string(i) + ".txt", std::string(2048, 'a' + i % 26)});
  }
  ASSERT_TRUE(testsupport::WriteZipFile(served + "pack.zip", entries));
  unpackFolder = folder + "unpacked";
  for (bool exit : {true, false}) {
    SCOPED_TRACE(exit ? "exit" : "abandon");
    EventScript script;
    script.Command(kDownload, {0, kZipMode}, {server->Url("/files/pack.zip"), "unpacked"})
        .Command(kStandIn, {kWaitForUnpacking});
    if (!exit) {
      script.VariableOperation(9000048, -1, 0).Command(kStandIn, {kWaitForDownloadEnd}).Wait(2);
    }
    script.Command(kStandIn, {kQuit});
    ASSERT_TRUE(GameRunning(script).Write(folder));
    if (exit) {
      EXPECT_EXIT(
          {
            RunGame("", folder);
            ExitGame();
          },
          ::testing::ExitedWithCode(0), "");
    } else {
      // The run ends by its own last command, once the abandoned job has ended.
      PrepareRun(50000000);
      ASSERT_EQ(RunGame("", folder), 0);
      EXPECT_FALSE(TheDownloadJob.Busy);
      EXPECT_EQ(TheDownloadJob.Progress[5], -1);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find("_tmp") != std::string::npos || name.rfind("File", 0) == 0) left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
    NextRun();
    fs::remove_all(unpackFolder);
  }
}

// The game deletes one of three graphics its characters show; a change of the screen mode then
// reads the others again, also those after the missing one.
TEST_F(ExitAndFileEventsGameTest, AScreenModeChangeAfterADeletedGraphicReadsTheRest) {
  {
    testsupport::HeadlessKit writer;
    for (const char* name : {"a.png", "b.png", "c.png"})
      ASSERT_TRUE(testsupport::WritePng(folder + name, testsupport::FlatImage(16, 16, kRed)));
    ASSERT_TRUE(testsupport::WritePng(folder + "blue.png", testsupport::FlatImage(16, 16, kBlue)));
  }
  constexpr int32_t kScreenMode = 9000138;
  EventScript script;
  script.Wait(3)
      .FileOperation(3, "b.png")
      .Command(kStandIn, {kTurnCBlue})
      .VariableOperation(kScreenMode, 2, 0)
      .Wait(1)
      .VariableOperation(kScreenMode, 0, 0)
      .Wait(2)
      .Command(kStandIn, {kQuit});
  testsupport::TinyGame game = GameRunning(script);
  int32_t x = 3;
  for (const char* name : {"../a.png", "../b.png", "../c.png"}) {
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = name;
    game.maps[0].Events.push_back(
        testsupport::MakeMapEvent(static_cast<int32_t>(game.maps[0].Events.size()), name, x++, 7, {page}));
  }
  ASSERT_TRUE(game.Write(folder));
  ASSERT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(GraphicIndexByName.count("../c.png"), 1u);
  const std::vector<int32_t>* frames = GraphicFrames(GraphicIndexByName.at("../c.png"));
  ASSERT_NE(frames, nullptr);
  kit::Surface fresh;
  ASSERT_TRUE(FreshImage(folder + "c.png", fresh));
  EXPECT_TRUE(SamePixels((*frames)[0], fresh)) << "the graphic after the deleted one";
}

// A song copied over the System DB's MIDI BGM 0 after the lists were prepared: BGM 0 plays the
// new song, as long as it is.
TEST_F(ExitAndFileEventsGameTest, AMidiSongCopiedOverTheListsSongPlaysAsTheNewSong) {
  auto song = [](int notes) {
    testsupport::MidiFileBuilder builder(480);
    builder.Tempo(0, 120).Program(0, 0, 0);
    for (int i = 0; i < notes; ++i) builder.Note(i * 480, 0, 60 + i, 110, 480);  // 500 ms each
    return builder.Build();
  };
  fs::create_directories(folder + "Data/BGM");
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/song.mid", song(1)));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "long.mid", song(8)));
  EventScript script;
  script.Wait(2)
      .FileOperation(2, "long.mid", "Data/BGM/song.mid")
      .Command(command_code::kSound, {testsupport::SoundWord(0, 0, 0, 0), 0, 0, 0, 0, 0, 0})
      .Wait(2)
      .Command(kStandIn, {kQuit});
  testsupport::TinyGame game = GameRunning(script);
  game.gameDat.settingsBytes[BasicData::kByteMidiUse] = 1;
  game.system.bgm = {{"BGM/song.mid"}};
  ASSERT_TRUE(game.Write(folder));
  ASSERT_EQ(RunGame("", folder), 0);
  if (MidiAvailable != 1) GTEST_SKIP() << "no SoundFont installed";
  EXPECT_TRUE(TheSoundManager.BgmIsMidi);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgm), 4000);
}

// A settings menu writes other sound, window, drawing, reset-key and frame-skip values for the
// next start: the rest of the run goes by what the start read (the reset key stays off, the
// screen mode reads the window, music may play), a frame skip the run sets afterwards holds over
// the game's, and the next start reads the rest as the game wrote them.
TEST_F(ExitAndFileEventsGameTest, TheGamesGameIniWaitsForTheNextStart) {
  constexpr int32_t kScreenMode = variable_number::kSystemVariableFirst + 138;
  constexpr int32_t kFrameSkip = variable_number::kSystemVariableFirst + 33;
  constexpr int kF12ScanCode = 88;
  std::ofstream(folder + "Game.ini", std::ios::binary)
      << "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n"
         "ScreenShotFlag=1\r\nF12_Reset=0\r\n";
  const std::string menu =
      "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=1\r\nFrameSkip=2\r\n"
      "ScreenShotFlag=0\r\nF12_Reset=1\r\n";
  EventScript script;
  script.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, menu)
      .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "Game.ini")
      .Wait(2)
      .VariableOperation(V1, kScreenMode, 0, testsupport::Assign::Set, testsupport::Calc::Add, false)
      .Wait(30)
      .VariableOperation(kFrameSkip, 1, 0)
      .Wait(4)
      .Command(kStandIn, {kQuit});
  testsupport::TinyGame game = GameRunning(script);
  game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
  ASSERT_TRUE(game.Write(folder));
  int loadingScreens = 0;
  SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
  auto frames = std::make_shared<int>(0);
  kit::headless::SetPresentHook([frames](int) {
    if (TheEngineState.EngineMode != 1) return;
    const int frame = ++*frames;
    if (frame == 10) kit::headless::SetKey(kF12ScanCode, true);
    if (frame == 12) kit::headless::SetKey(kF12ScanCode, false);
  });
  ASSERT_EQ(RunGame("", folder), 0);
  SetStartupImageObserver(nullptr);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 0) << "the screen mode read after the write";
  EXPECT_EQ(loadingScreens, 2) << "F12 reset the game, which the start read as off";
  EXPECT_EQ(SoftModeSetting, 0);
  EXPECT_EQ(WindowModeSetting, 1);
  EXPECT_EQ(SoundModeSetting, 3);
  EXPECT_EQ(ScreenShotSetting, 1);
  EXPECT_EQ(F12ResetSetting, 0);
  NextRun();
  const std::string written = ReadFile(folder + "Game.ini");
  for (const char* line : {"SoftModeFlag=1\r\n", "WindowModeFlag=0\r\n", "SEandBGM=1 ", "FrameSkip=1\r\n",
                           "ScreenShotFlag=0\r\n", "F12_Reset=1\r\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  int start = -1, soft = -1, window = -1, sound = -1, frameSkip = -1;
  ReadGameIni(&start, &soft, &window, &sound, &frameSkip);
  EXPECT_EQ(soft, 1);
  EXPECT_EQ(window, 0);
  EXPECT_EQ(sound, 1);
  EXPECT_EQ(frameSkip, 1);
  EXPECT_EQ(F12ResetSetting, 1);
  ResetGameSettings();
}

// A copy of a save over another, by either copy command, in the frame of a save-variable write:
// the copy takes the write, reads of the copy read it, and a write into the copy changes the
// copy. A deleted save reads as missing, and a write into it starts a new game there.
TEST_F(ExitAndFileEventsGameTest, FileCommandsOnSavesSeeAndReplaceWhatTheFilesHold) {
  struct Change {
    const char* name;
    std::function<void(EventScript&)> commands;
    int32_t copiedValue, copiedWrite;
  };
  const Change changes[] = {
      {"1000 copy",
       [](EventScript& s) { s.FileOperation(2, "Save/SaveData01.sav", "Save/SaveData02.sav"); },
       111, 7},
      {"10001 copy",
       [](EventScript& s) { s.Extended(18, "Save/SaveData01.sav>>Save/SaveData02.sav"); }, 111,
       7},
      {"1000 delete", [](EventScript& s) { s.FileOperation(3, "Save/SaveData02.sav"); }, 0, 0},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    EventScript script;
    script.VariableOperation(V0, 111, 0)
        .Command(command_code::kSaveLoad, {0, 1})
        .VariableOperation(V0, 222, 0)
        .Command(command_code::kSaveLoad, {0, 2})
        .Wait(1)
        .Command(command_code::kLoadVariable, {V2, 2, V0})  // slot 2 is now in the cache
        .VariableOperation(V1, 7, 0)
        .Command(command_code::kSaveVariable, {V1, 1, V5});  // slot 1 changed in the copy's frame
    change.commands(script);
    script.Command(command_code::kLoadVariable, {V2, 2, V0}).Command(command_code::kLoadVariable, {V3, 2, V5}).Command(command_code::kSaveVariable, {V1, 2, V6});
    ASSERT_TRUE(GameRunning(script).Write(folder));
    ASSERT_EQ(RunGame("", folder), 0);
    EXPECT_EQ(TheVariableStore.GetInt(V2), change.copiedValue) << "slot 2 read after the change";
    EXPECT_EQ(TheVariableStore.GetInt(V3), change.copiedWrite) << "the write of the copy's frame";
    NextRun();
    EXPECT_EQ(ReadFromSave(2, V0), change.copiedValue) << "slot 2 at the next start";
    EXPECT_EQ(ReadFromSave(2, V6), 7) << "the write into slot 2 after the change";
    fs::remove_all(folder + "Save");
  }
}

// Pictures of "../shown.png" (one named with "\") show red; either copy command puts blue.png
// over it: both turn blue, and a picture shown afterwards from the file is blue too.
TEST_F(ExitAndFileEventsGameTest, APictureOfACopiedOverFileShowsTheNewImage) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "10001 copy" : "1000 copy");
    {
      testsupport::HeadlessKit writer;
      ASSERT_TRUE(testsupport::WritePng(folder + "shown.png", testsupport::FlatImage(16, 16, kRed)));
      ASSERT_TRUE(testsupport::WritePng(folder + "blue.png", testsupport::FlatImage(16, 16, kBlue)));
    }
    auto show = [](EventScript& s, int32_t number, int32_t x, const char* name) {
      s.Command(command_code::kPicture, {0, number, 0, 1, 1, 1, 255, x, 100, 100}, {name});
    };
    EventScript script;
    show(script, 1, 100, "../shown.png");
    show(script, 2, 200, "..\\shown.png");
    script.Wait(3);
    if (extended) {
      script.Extended(18, "blue.png>>shown.png");
    } else {
      script.FileOperation(2, "blue.png", "shown.png");
    }
    show(script, 3, 300, "../shown.png");
    script.Wait(3);
    ASSERT_TRUE(GameRunning(script).Write(folder));
    bool redShown = false;
    kit::headless::SetPresentHook([&redShown](int) {
      const kit::Surface& frame = kit::headless::PresentedFrame();
      if (frame.width == 640 && (frame.Row(104)[104] | 0xFF000000u) == kRed) redShown = true;
    });
    kit::headless::SetFrameLimit(120);
    ASSERT_EQ(RunGame("", folder), 0);
    EXPECT_TRUE(redShown) << "the old image was shown first";
    const kit::Surface& frame = kit::headless::PresentedFrame();
    for (int x : {104, 204, 304}) {
      EXPECT_EQ(frame.Row(104)[x] | 0xFF000000u, kBlue) << "picture at " << x;
    }
    NextRun();
  }
}

// A mask file stamped, then replaced by the game (a copy, a download) and stamped again on a
// closed layer: the stamp is the file's as it is now, as a fresh start stamps it, not the one
// the first stamp read.
TEST_F(ExitAndFileEventsGameTest, AReplacedMaskFileIsStampedAsItIsNow) {
  constexpr int kWidth = 640, kHeight = 480;
  {
    testsupport::HeadlessKit writer;
    for (const std::string& where : {folder + "Data/", served}) {
      fs::create_directories(where);
      ASSERT_TRUE(testsupport::WriteGreyPng(
          where + "right.png", testsupport::GreyRectangle(kWidth, kHeight, kWidth / 2, 0, kWidth, kHeight)));
    }
    fs::copy_file(served + "right.png", served + "mask.png");
  }
  const std::string url = server->Url("/files/");
  struct Writer {
    const char* name;
    std::function<void(EventScript&)> commands;
  };
  const Writer writers[] = {
      {"1000 copy", [](EventScript& s) { s.FileOperation(2, "Data/right.png", "Data/mask.png"); }},
      {"260 download",
       [&](EventScript& s) { s.Command(kDownload, {kDownloadWaits, 0}, {url + "mask.png", "Data/"}); }},
      {"none (a fresh start on the right half)", [](EventScript&) {}},
  };
  auto stamp = [](EventScript& s) {
    s.Command(command_code::kEffect, {testsupport::EffectWord(3, 5), 0, 0, 0, 0, 0, 0}, {"mask.png"});
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const bool fresh = std::string(writer.name).rfind("none", 0) == 0;
    {
      testsupport::HeadlessKit kit;
      ASSERT_TRUE(testsupport::WriteGreyPng(
          folder + "Data/mask.png",
          fresh ? testsupport::GreyRectangle(kWidth, kHeight, kWidth / 2, 0, kWidth, kHeight)
                : testsupport::GreyRectangle(kWidth, kHeight, 0, 0, kWidth / 2, kHeight)));
    }
    PrepareRun(50000000);
    EventScript script;
    stamp(script);
    writer.commands(script);
    // Closed again, then the file stamped once more.
    script.Command(command_code::kEffect, {testsupport::EffectWord(3, 3), 0, 0, 0, 0, 0, 0});
    stamp(script);
    script.Command(kStandIn, {kReadMaskLayer}).Wait(2).Command(kStandIn, {kQuit});
    maskLayer.clear();
    ASSERT_TRUE(GameRunning(script).Write(folder));
    ASSERT_EQ(RunGame("", folder), 0);
    NextRun();
    ASSERT_EQ(maskWidth, kWidth);
    ASSERT_EQ(maskLayer.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (int x : {10, kWidth / 2 - 1, kWidth / 2, kWidth - 1}) {
      EXPECT_EQ(maskLayer[static_cast<std::size_t>(kHeight / 2 * kWidth + x)], x >= kWidth / 2 ? 1 : 0)
          << "at x " << x;
    }
  }
}

// A walker's sheet and an autotile that the game replaces (a copy, a download) by images of
// twice the size, or a sheet that was missing: each is cut into frames and measured again (or
// loaded) as at a fresh start, so the frame shown some frames later is the frame of a game that
// had the larger images from the start.
TEST_F(ExitAndFileEventsGameTest, ImagesReplacedByOnesOfAnotherSizeAreCutAsAtAFreshStart) {
  constexpr int kChip = 32;
  // The sheet: 3 x 4 frames of 32 x 32 pixels, then of 64 x 64; the autotile: one animation
  // frame, then three.
  const kit::Surface smallSheet = testsupport::FrameSheet(kChip, kChip, 3, 4, 200);
  const kit::Surface largeSheet = testsupport::FrameSheet(2 * kChip, 2 * kChip, 3, 4, 300);
  const kit::Surface smallAutotile = testsupport::AutotileSheet(kChip, 1, 20);
  const kit::Surface largeAutotile = testsupport::AutotileSheet(kChip, 3, 100);
  {
    testsupport::HeadlessKit writer;
    fs::create_directories(folder + "Data/Large");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Large/Walker.png", largeSheet));
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Large/Auto.png", largeAutotile));
    ASSERT_TRUE(testsupport::WritePng(served + "Walker.png", largeSheet));
    ASSERT_TRUE(testsupport::WritePng(served + "Auto.png", largeAutotile));
    // Chips over the whole screen, so that a frame shows nothing of an earlier one.
    fs::create_directories(folder + "Data/MapChip");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Base.png",
                                      testsupport::BaseTilesetSheet(kChip, 8)));
  }
  const std::string url = server->Url("/files/");
  enum Start { kLarge, kSmall, kNoSheet };
  struct Writer {
    const char* name;
    Start start;  // the images the game starts with
    std::function<void(EventScript&)> commands;
  };
  auto copy = [](EventScript& s) {
    s.FileOperation(2, "Data/Large/Walker.png", "Data/CharaChip/Walker.png")
        .FileOperation(2, "Data/Large/Auto.png", "Data/MapChip/Auto.png");
  };
  const Writer writers[] = {
      {"a fresh start with the large images", kLarge, [](EventScript&) {}},
      {"1000 copy", kSmall, copy},
      {"260 download", kSmall,
       [&](EventScript& s) {
         s.Command(kDownload, {kDownloadWaits, 0}, {url + "Walker.png", "Data/CharaChip/"})
             .Command(kDownload, {kDownloadWaits, 0}, {url + "Auto.png", "Data/MapChip/"});
       }},
      // A sheet whose load failed is loaded once the game puts it in place.
      {"1000 copy of a sheet that was missing", kNoSheet, copy},
      {"none (the small images stay)", kSmall, [](EventScript&) {}},
  };
  std::vector<kit::Surface> frames;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    {
      testsupport::HeadlessKit kit;
      fs::create_directories(folder + "Data/CharaChip");
      fs::create_directories(folder + "Data/MapChip");
      fs::remove(folder + "Data/CharaChip/Walker.png");
      if (writer.start != kNoSheet) {
        ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Walker.png",
                                          writer.start == kLarge ? largeSheet : smallSheet));
      }
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Auto.png",
                                        writer.start == kLarge ? largeAutotile : smallAutotile));
    }
    // A download's frames stand still until its worker has ended, so that it takes the same
    // frames however slowly the server or the worker is scheduled.
    PrepareRun(50000000, [] {
      if (TheDownloadJob.Busy) WaitForWorker([] { return TheDownloadJob.Ended.load(); });
    });
    EventScript script;
    script.Wait(2);
    writer.commands(script);
    // At the same map frame in every run, late enough for the autotile to have shown each of
    // its frames.
    script.Command(kStandIn, {kWaitForMapFrame, 120})
        .Command(kStandIn, {kKeepFrame})
        .Command(kStandIn, {kQuit});
    testsupport::TinyGame game = GameRunning(script);
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    game.tilesets[0].ImageNames[1] = "MapChip/Auto.png";
    for (int x = 0; x < 20; ++x) {
      for (int y = 0; y < 4; ++y) game.maps[0].Layers[0][x][y] = 2 * 100000 + (x % 5) * 1111;
    }
    EventPage walker = testsupport::MakeEventPage({}, 0);
    walker.GraphicName = "CharaChip/Walker.png";
    game.maps[0].Events.push_back(testsupport::MakeMapEvent(0, "Walker", 6, 7, {walker}));
    ASSERT_TRUE(game.Write(folder));
    if (writer.start == kNoSheet) {
      // The report of the missing sheet waits for the player, who taps Z.
      for (int tap = 0; tap < 5; ++tap) {
        kit::headless::QueueKey(10 + 20 * tap, kZ, true);
        kit::headless::QueueKey(20 + 20 * tap, kZ, false);
      }
    }
    keptFrame = kit::Surface();
    ASSERT_EQ(RunGame("", folder), 0);
    NextRun();
    ASSERT_GT(keptFrame.width, 0);
    frames.push_back(keptFrame);
  }
  const kit::Surface& fresh = frames[0];
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    SCOPED_TRACE(writers[i].name);
    int differing = 0;
    for (std::size_t p = 0; p < fresh.pixels.size(); ++p) differing += frames[i].pixels[p] != fresh.pixels[p];
    EXPECT_EQ(differing, 0) << "pixels differ from the fresh start";
  }
  // The images show: the game that kept the small ones looks otherwise.
  EXPECT_FALSE(frames.back().pixels == fresh.pixels);
}

// Each writer of a file of the game folder, over an image shown as a picture and drawn as a
// character, a sound played by name and a save read by the save commands: afterwards every
// holder of a file's contents agrees with a fresh reading of the folder.
TEST_F(ExitAndFileEventsGameTest, EveryHolderAgreesWithTheFolderAfterEachWriter) {
  {
    testsupport::HeadlessKit writer;
    for (const std::string& where : {folder, served}) {
      ASSERT_TRUE(testsupport::WritePng(where + "blue.png", testsupport::FlatImage(16, 16, kBlue)));
      ASSERT_TRUE(testsupport::WritePng(where + "target.png", testsupport::FlatImage(16, 16, kBlue)));
    }
    ASSERT_TRUE(testsupport::WritePng(served + "icon001.png", testsupport::FlatImage(16, 16, kBlue)));
  }
  const std::vector<uint8_t> longer = testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 9600));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "long.wav", longer));
  ASSERT_TRUE(testsupport::WriteBytes(served + "target.wav", longer));
  const std::string blueIcon = ReadFile(served + "icon001.png");
  ASSERT_TRUE(testsupport::WriteZipFile(
      served + "pack.zip", {{"target.wav", std::string(longer.begin(), longer.end())},
                            {"Data/BasicData/icon001.png", blueIcon}}));
  const std::string icon = "Data/BasicData/icon001.png";
  const std::string save = "Save/SaveData03.sav";

  struct Writer {
    const char* name;
    std::function<void(EventScript&)> commands;
  };
  const std::string url = server->Url("/files/");
  const Writer writers[] = {
      {"1000 copy",
       [&](EventScript& s) {
         s.FileOperation(2, "blue.png", "target.png")
             .FileOperation(2, "long.wav", "target.wav")
             .FileOperation(2, "Save/SaveData01.sav", save)
             .FileOperation(2, "blue.png", icon);
       }},
      {"10001 copy",
       [&](EventScript& s) {
         s.Extended(18, "blue.png>>target.png")
             .Extended(18, "long.wav>>target.wav")
             .Extended(18, "Save/SaveData01.sav>>" + save)
             .Extended(18, "blue.png>>" + icon);
       }},
      {"1000 delete",
       [&](EventScript& s) {
         s.FileOperation(3, "target.png").FileOperation(3, "target.wav").FileOperation(3, save);
       }},
      {"1000 screenshots",
       [&](EventScript& s) {
         s.FileOperation(4, "target.png").FileOperation(0, "target.png").FileOperation(4, icon);
       }},
      {"10001 screenshot",
       [&](EventScript& s) { s.Extended(17, "target.png").Extended(17, icon); }},
      {"122 text output",
       [](EventScript& s) {
         s.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "text")
             .StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "target.wav");
       }},
      {"251 CSV export",
       [](EventScript& s) { s.DatabaseCsv(0, 0, DbFlags(0, 0, 0, 1), 1, "target.wav"); }},
      {"260 download",
       [&](EventScript& s) {
         s.Command(kDownload, {kDownloadWaits, 0}, {url + "target.png", ""})
             .Command(kDownload, {kDownloadWaits, 0}, {url + "target.wav", ""})
             .Command(kDownload, {kDownloadWaits, 0}, {url + "icon001.png", "Data/BasicData/"});
       }},
      {"260 zip download",
       [&](EventScript& s) {
         s.Command(kDownload, {kDownloadWaits, kZipMode}, {url + "pack.zip", ""});
       }},
  };
  const int32_t playByName = testsupport::SoundWord(0, 0, 0, 2);
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    testsupport::TinyGame game;
    {
      testsupport::HeadlessKit kit;
      ASSERT_TRUE(testsupport::WritePng(folder + "target.png", testsupport::FlatImage(16, 16, kRed)));
      fs::create_directories(folder + "Data/BasicData");
      ASSERT_TRUE(testsupport::WritePng(folder + icon, testsupport::FlatImage(16, 16, kRed)));
    }
    // The run ends by its own last command; the downloads may take many frames.
    PrepareRun(50000000);
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "target.wav", testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 4800))));
    EventScript script;
    // Every holder takes its file: the picture, the walker's sheet, the music, slot 3.
    script.Command(command_code::kPicture, {0, 1, 0, 1, 1, 1, 255, 100, 100, 100}, {"../target.png"})
        .Command(command_code::kSound, {playByName, 0, 0, 0, 0, 0, 0}, {"../target.wav"})
        .Command(command_code::kSound, {testsupport::SoundWord(0, 2, 0, 0), 0, 0, 0, 0, 0, 0})
        .VariableOperation(V0, 111, 0)
        .Command(command_code::kSaveLoad, {0, 1})
        .VariableOperation(V0, 333, 0)
        .Command(command_code::kSaveLoad, {0, 3})
        .Wait(3)
        .Command(command_code::kLoadVariable, {V2, 3, V0});
    writer.commands(script);
    script.Command(kStandIn, {kLook}).Wait(2).Command(kStandIn, {kQuit});
    game = GameRunning(script);
    // The System DB's sound effect 0 and the windows' skins come from the same files.
    game.system.soundEffects = {{"../target.wav"}};
    game.system.waitCursor = game.system.choiceFrame = "../target.png";
    EventPage walker = testsupport::MakeEventPage({}, 0);
    walker.GraphicName = "../target.png";
    game.maps[0].Events.push_back(testsupport::MakeMapEvent(0, "Walker", 6, 7, {walker}));
    ASSERT_TRUE(game.Write(folder));
    looked = false;
    ASSERT_EQ(RunGame("", folder), 0);
    EXPECT_TRUE(looked);
    for (const std::string& stale : staleHolders) ADD_FAILURE() << stale;
    EXPECT_EQ(ReadFile(folder + "Game_ErrorLog.txt"), "");
    NextRun();
    fs::remove_all(folder + "Save");
  }
  // Every holder that registers is compared with the folder here, or in a test of its own above
  // (the Game.ini settings, the MIDI list, the screen mask; the transition mask in
  // screen_mode_change_game_test.cpp): a new holder is added to the comparison.
  const std::set<std::string> compared = {
      "save cache",  "image cache",         "sounds by name",     "System DB sound slots",
      "MIDI list",   "message window skin", "choice window skin", "icons",
      "Game.ini settings", "screen mask", "transition mask"};
  for (const std::string& holder : GameFileHolderNames()) {
    EXPECT_TRUE(compared.count(holder)) << holder << " is never compared with the folder";
  }
}

}  // namespace

// The running game in process: the start-up on a tiny game, its frames with events running
// through stand-in command handlers, a return to the title, and the ends of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process_globals.h"
#include "data/archive_file_layer.h"
#include "data/archive_keys.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/kit_options.h"
#include "platform/midi.h"
#include "platform/os.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "sound/midi_player.h"
#include "state/engine_state.h"
#include "state/frame_skip.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_test_handlers.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
// The parallel counter ends the game's pass with a return to the title after this many frames.
constexpr int32_t kFramesPerPass = 30;

using testsupport::EventScript;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the game looked like each time it returned to the title.
struct PassRecord {
  int32_t startRuns, counter, mapId, heroX, heroY, frameCounter;
  std::size_t events, runners;
  std::vector<int32_t> windowPlaces;  // system variables 1 to 4
};
std::vector<PassRecord> records;
std::string gameFolder;
testsupport::TinyGame* runningGame = nullptr;

// 174 (return to title): records the game, moves the start for the next pass, places the
// message and choice windows (system variables 1 to 4) so that a fresh game must undo it, goes
// back.
bool RecordAndReturnToTitle(EventInterpreter& interpreter) {
  std::vector<int32_t> places;
  for (int32_t n = 1; n <= 4; ++n) places.push_back(interpreter.ResolveInt(variable_number::kSystemVariableFirst + n));
  records.push_back({interpreter.ResolveInt(V0), interpreter.ResolveInt(V1), TheMap.MapId,
                     TheHero.X, TheHero.Y, TheSystemState.FrameCounter,
                     TheMap.Events.size(), TheMap.Runners.size(), places});
  for (int32_t n = 1; n <= 4; ++n) TheVariableStore.SetInt(variable_number::kSystemVariableFirst + n, 50 + n);
  if (runningGame && records.size() == 1) {
    runningGame->system.startX = 11;
    runningGame->system.startY = 2;
    testsupport::WriteSystemDb(gameFolder + "Data/", runningGame->system);
  }
  TheEngineState.EngineMode = 0;
  return true;
}

class RunningGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    interpreter_test::Install();
    SetCommandEntry(command_code::kReturnToTitle, {CommandKind::kReturn, &RecordAndReturnToTitle});
    records.clear();
    gameFolder = folder;
  }
  void TearDown() override {
    RestoreCommandTable();
    runningGame = nullptr;
    ShellTest::TearDown();
  }

  // A map of 20 x 15 with two events; the start at (5, 6); a start-kind-1 event that counts its
  // runs in V0 and ends its condition (V2 = 0); a parallel event counting frames in V1 that
  // returns to the title every kFramesPerPass frames.
  static testsupport::TinyGame CountingGame() {
    testsupport::TinyGame game;
    MapData& map = game.AddMap(20, 15);
    map.Events.push_back(testsupport::MakeMapEvent(0, "Sign", 3, 4, {testsupport::MakeEventPage({}, 0)}));
    map.Events.push_back(testsupport::MakeMapEvent(1, "Walker", 8, 9, {testsupport::MakeEventPage({}, 0)}));
    game.system.startMap = 0;
    game.system.startX = 5;
    game.system.startY = 6;
    CommonEvent start = testsupport::MakeCommonEvent(
        "Start",
        EventScript().VariableOperation(V0, 1, 0, testsupport::Assign::Add).VariableOperation(V2, 1, 0).Finish(),
        0x21);
    start.ConditionVariable = V2;
    start.ConditionValue = 0;
    game.commonEvents.push_back(start);
    game.commonEvents.push_back(testsupport::MakeCommonEvent(
        "Counter",
        EventScript()
            .VariableOperation(V1, 1, 0, testsupport::Assign::Add)
            .Command(command_code::kJumpToLabel, {V1, kFramesPerPass, 3})
            .Command(command_code::kReturnToTitle)
            .Finish(),
        0x23));
    return game;
  }
};

TEST_F(RunningGameTest, EventsRunEveryFrameAndAReturnToTheTitleStartsAFreshGame) {
  testsupport::TinyGame game = CountingGame();
  runningGame = &game;
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(6 * kFramesPerPass);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  ASSERT_GE(records.size(), 2u) << ReadText(folder + "Game_ErrorLog.txt");
  for (std::size_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const PassRecord& record = records[pass];
    EXPECT_EQ(record.startRuns, 1);                // the start event ran once
    EXPECT_EQ(record.counter, kFramesPerPass);     // the parallel one in every frame
    EXPECT_EQ(record.mapId, 0);
    EXPECT_EQ(record.events, 2u);
    EXPECT_EQ(record.runners, 1u);
    EXPECT_EQ(record.frameCounter, records[0].frameCounter);  // a fresh system state
    // Set to -1 by the start-up, which places the windows by the chip size (32) and the
    // magnification (1); the first pass moved them before its return.
    EXPECT_EQ(record.windowPlaces, (std::vector<int32_t>{32 / 2, 32 * 19 / 2, 32 * 10, 170}));
  }
  // The first pass starts where the System DB said; the next one where it says after the change.
  EXPECT_EQ(records[0].heroX, 10);
  EXPECT_EQ(records[0].heroY, 12);
  EXPECT_EQ(records[1].heroX, 22);
  EXPECT_EQ(records[1].heroY, 4);
}

TEST_F(RunningGameTest, LoadingScreenShowsTheProgressOfAFirstStartAndOfARestart) {
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  std::vector<int> values;
  SetStartupImageObserver([&](int value) { values.push_back(value); });
  kit::headless::SetFrameLimit(3 * kFramesPerPass);
  RunGame("", folder);
  SetStartupImageObserver(nullptr);
  ShutdownGame();
  const std::vector<int> restartPoint = {30, 33, 37, 40, 45, 50, 55, 63, 67, 71, 77, 80, 85,
                                         90, 100, 100, 130, 160, 190, -999};
  std::vector<int> first = {-1000, -100, -90, -80, -70, -60, -50, -40, -30, -20, -10, 0,
                            7, 12, 17, -999, -1000, 20};
  first.insert(first.end(), restartPoint.begin(), restartPoint.end());
  std::vector<int> restart = {-999, -1000, -100, -67, -34, -1, 20};
  restart.insert(restart.end(), restartPoint.begin(), restartPoint.end());
  ASSERT_GE(values.size(), first.size() + restart.size());
  EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + first.size()), first);
  EXPECT_EQ(std::vector<int>(values.begin() + first.size(), values.begin() + first.size() + restart.size()),
            restart);
}

TEST_F(RunningGameTest, UnreadableStartMapEndsThroughTheOrdinaryShutdown) {
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/" + testsupport::TinyGame::MapFileName(0), {1, 2, 3}));
  kit::headless::SetFrameLimit(100);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  EXPECT_FALSE(Boxes().empty());  // the map reader's report
  EXPECT_TRUE(records.empty());
  ShutdownGame();
  EXPECT_FALSE(kit::IsKitStarted());
}

TEST_F(RunningGameTest, MissingCommonEventFileEndsWithCodeOne) {
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(kit::os::DeleteFile(folder + "Data/BasicData/CommonEvent.dat"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kit::headless::SetFrameLimit(100);
        RunGame("", folder);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(RunningGameTest, GameDatIsReadFromBesideTheProgramWhenTheDataHasNone) {
  testsupport::TinyGame game = CountingGame();
  game.gameDat.texts[BasicData::kTextTitle] = "Beside";
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Game.dat", testsupport::WriteGameDat(game.gameDat)));
  ASSERT_TRUE(kit::os::DeleteFile(folder + "Data/BasicData/Game.dat"));
  kit::headless::SetFrameLimit(5);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheBasicData.Texts[BasicData::kTextTitle], "Beside");
  ShutdownGame();
}

// A tiny game packed into one archive at path (relative to the scratch folder); the loose files
// are removed.
void PackGame(const std::string& folder, const testsupport::TinyGame& game, const std::string& path) {
  const std::string loose = folder + "loose/";
  ASSERT_TRUE(game.Write(loose, "D"));
  testsupport::ArchiveOptions options;
  options.DataKind = 0;
  options.KeyText = ArchiveKeyTextForKind(10);
  options.Version = 8;
  testsupport::ArchiveWriter writer(options);
  const std::filesystem::path root = loose + "D";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writer.AddFile(std::filesystem::relative(entry.path(), root).generic_string(), bytes);
  }
  std::filesystem::create_directories(std::filesystem::path(folder + path).parent_path());
  ASSERT_TRUE(writer.WriteTo(folder + path));
  std::filesystem::remove_all(loose);
}

TEST_F(RunningGameTest, NestedPrefixPreloadsItsArchive) {
  testsupport::TinyGame game = CountingGame();
  PackGame(folder, game, "Games/One.kuvo");
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("-f Games/One", folder), 0);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(PreloadedArchives, std::vector<std::string>{folder + "Games/One.kuvo"});
  EXPECT_EQ(TheMap.MapId, 0);
  ShutdownGame();
}

TEST_F(RunningGameTest, FontsAreStoredByNamesValidBesideTheProgram) {
  const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(fontPath)) GTEST_SKIP() << "no DejaVu font installed";
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::copy_file(fontPath, folder + "Beside.ttf");
  std::filesystem::copy_file(fontPath, folder + "Data/Inside.ttf");
  kit::headless::SetFrameLimit(5);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(PrivateFontFiles, (std::vector<std::string>{"Beside.ttf", "Data/Inside.ttf"}));
  ShutdownGame();
  EXPECT_FALSE(kit::RemovePrivateFont(folder + "Data/Inside.ttf"));  // removed by its stored name
}

TEST_F(RunningGameTest, ShutdownWritesTheFrameSkipLevelButARefusedStartLeavesGameIniAlone) {
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(5);
  EXPECT_EQ(RunGame("", folder), 0);
  // As F5 or the game's system variable sets it.
  SetFrameSkip(2);
  ShutdownGame();
  std::string ini = ReadText(folder + "Game.ini");
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  EXPECT_NE(ini.find("\r\nFrameSkip=2\r\n"), std::string::npos);

  TearDown();
  SetUp();
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Game.ini", {'F', 'r', 'a', 'm', 'e', 'S', 'k', 'i', 'p', '=', '1'}));
  EXPECT_EQ(RunGame("", folder), -1);  // no game data: refused
  ShutdownGame();
  EXPECT_EQ(ReadText(folder + "Game.ini"), "FrameSkip=1");
}

// At a return to the title the databases are read again: a missing one ends the run with code
// 1 through the ordinary shutdown, also while another thread runs.
TEST_F(RunningGameTest, MissingDatabaseAtARestartEndsWithCodeOneWhileAWorkerRuns) {
  testsupport::TinyGame game = CountingGame();
  ASSERT_TRUE(game.Write(folder));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandEntry(command_code::kReturnToTitle, {CommandKind::kReturn, [](EventInterpreter&) {
                                static std::thread worker([] {
                                  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                });
                                std::filesystem::remove(gameFolder + "Data/BasicData/DataBase.dat");
                                TheEngineState.EngineMode = 0;
                                return true;
                              }});
        kit::headless::SetFrameLimit(1000);
        RunGame("", folder);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(RunningGameTest, MidiWithoutASoundFontShowsTheNoticeAndRunsWithoutMidi) {
  UnloadMidiPlayer();  // an earlier run of this process may have bound it
  setenv("KUVO_SOUNDFONT", (folder + "missing.sf2").c_str(), 1);
  testsupport::TinyGame game = CountingGame();
  game.gameDat.settingsBytes[BasicData::kByteMidiUse] = 1;
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(5);
  int result = RunGame("", folder);
  unsetenv("KUVO_SOUNDFONT");
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes()[0].caption, "Initialization failed");
  EXPECT_EQ(Boxes()[0].style, kit::os::kBoxOkCancel);
  // What this platform needs and where it is looked for, not a library of another system.
  for (const char* named : {"SoundFont", "KUVO_SOUNDFONT", "package", "game's folder"})
    EXPECT_NE(Boxes()[0].text.find(named), std::string::npos) << named;
  EXPECT_EQ(Boxes()[0].text.find(".dll"), std::string::npos);
  EXPECT_EQ(MidiAvailable, 0);
  ShutdownGame();
}

TEST_F(RunningGameTest, ASoundFontInTheGamesFolderPlaysItsMidi) {
  UnloadMidiPlayer();
  unsetenv("KUVO_SOUNDFONT");
  const std::string installed = kit::FindSoundFont();
  if (installed.empty()) GTEST_SKIP() << "no SoundFont installed to ship with the game";
  testsupport::TinyGame game = CountingGame();
  game.gameDat.settingsBytes[BasicData::kByteMidiUse] = 1;
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::create_symlink(installed, folder + "Music.SF2");
  kit::headless::SetFrameLimit(5);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(MidiAvailable, 1);
  EXPECT_EQ(std::filesystem::path(kit::FindSoundFont()), std::filesystem::path(folder + "Music.SF2"));
  ShutdownGame();
  kit::SetGameSoundFontFolder("");
}

// Files named .sf2 that are no SoundFont (a damaged one, a folder, a link to nothing) are
// passed over for the next one, or for the system's: the music plays, not silence without a
// notice.
TEST_F(RunningGameTest, AnSf2InTheGamesFolderThatIsNoSoundFontIsPassedOver) {
  UnloadMidiPlayer();
  kit::GGS4CloseDevice();
  unsetenv("KUVO_SOUNDFONT");
  kit::SetGameSoundFontFolder("");
  const std::string installed = kit::FindSoundFont();
  if (installed.empty()) GTEST_SKIP() << "no SoundFont installed";
  testsupport::TinyGame game = CountingGame();
  game.gameDat.settingsBytes[BasicData::kByteMidiUse] = 1;
  ASSERT_TRUE(game.Write(folder));
  {
    std::ofstream damaged(folder + "A.sf2", std::ios::binary);
    damaged << "RIFF\x10\0\0\0sfbx cut short";
  }
  std::filesystem::create_directory(folder + "B.sf2");
  std::filesystem::create_symlink(folder + "gone.sf2", folder + "C.sf2");
  struct Case {
    const char* shipped;  // a real SoundFont linked in besides the three, or none
    std::string found;
  };
  for (const Case& c : {Case{"D.sf2", folder + "D.sf2"}, Case{nullptr, installed}}) {
    SCOPED_TRACE(c.shipped ? c.shipped : "none shipped");
    if (c.shipped) std::filesystem::create_symlink(installed, folder + c.shipped);
    kit::headless::SetFrameLimit(5);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(MidiAvailable, 1);
    EXPECT_EQ(std::filesystem::path(kit::FindSoundFont()), std::filesystem::path(c.found));
    EXPECT_EQ(kit::GGS4OpenDevice(-1, nullptr), 0);  // the font found is one the synth loads
    ShutdownGame();
    UnloadMidiPlayer();
    kit::GGS4CloseDevice();
    if (c.shipped) std::filesystem::remove(folder + c.shipped);
  }
  kit::SetGameSoundFontFolder("");
}

}  // namespace

namespace {

// The map view in the running game: the tileset's chips and an animated water autotile over a
// panorama that shows where a cell is empty.
TEST_F(RunningGameTest, TheMapIsShownWithItsTilesWaterAndPanorama) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  map.Layers[0][3][2] = 5;
  map.Layers[0][4][2] = 2 * 100000;  // water, every corner of kind 0
  map.Layers[0][6][2] = 100000;      // empty: the panorama shows
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  game.tilesets[0].ImageNames[1] = "MapChip/Water.png";
  game.system.panoramas = {{"Picture/Sky.png", 0, 0, 0}};
  game.system.maps[0].panorama = 0;
  game.system.startMap = 0;
  ASSERT_TRUE(game.Write(folder));
  // The kit must run for the images to be written: the harness's kit ends before RunGame.
  {
    testsupport::HeadlessKit writer;
    std::filesystem::create_directories(folder + "Data/MapChip");
    std::filesystem::create_directories(folder + "Data/Picture");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Base.png",
                                      testsupport::BaseTilesetSheet(32, 8)));
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Water.png",
                                      testsupport::AutotileSheet(32, 3, 100)));
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Sky.png",
                                      testsupport::FlatImage(640, 480, 0xFF2060A0u)));
  }
  // Past the fade-in of the start.
  kit::headless::SetFrameLimit(120);
  EXPECT_EQ(RunGame("", folder), 0);
  const kit::Surface& frame = kit::headless::PresentedFrame();
  ASSERT_EQ(frame.width, 640);
  auto at = [&frame](int x, int y) { return frame.Row(y)[x] & 0xFFFFFFu; };
  EXPECT_EQ(at(3 * 32 + 16, 2 * 32 + 16), testsupport::FrameColour(5) & 0xFFFFFFu);
  EXPECT_EQ(at(0 * 32 + 16, 0 * 32 + 16), testsupport::FrameColour(0) & 0xFFFFFFu);
  EXPECT_EQ(at(6 * 32 + 16, 2 * 32 + 16), 0x2060A0u);
  // The water's top-left quarter shows half-chip frame 2a + 1 of its animation frame a.
  const uint32_t water = at(4 * 32 + 4, 2 * 32 + 4);
  std::vector<uint32_t> frames;
  for (int a = 0; a < 3; ++a) frames.push_back(testsupport::FrameColour(100 + 2 * a) & 0xFFFFFFu);
  EXPECT_NE(std::find(frames.begin(), frames.end(), water), frames.end());
  EXPECT_FALSE(std::filesystem::exists(folder + "Game_ErrorLog.txt") &&
               std::filesystem::file_size(folder + "Game_ErrorLog.txt") > 0);
}

}  // namespace

// The built program run on its own, headless, as a player's check would run it: a game that stops
// on an error report, and starts whose data the program refuses or passes over. Each run is a
// child process in a scratch folder, waited for with a deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/game_child.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"
#include "tests/support/x_server.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;
using testsupport::GameChildRun;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kDone = 2000009;
// A read of User DB type 50, which the games below do not have, and its report.
constexpr int32_t kMissingUserDbCell = 1050000000;
constexpr const char* kMissingTypeReport =
    "[User DB] Error: reading type number 50, which does not exist";

class GameProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("program-run"); }
  void TearDown() override { testsupport::RemoveScratchFolder(folder); }

  GameChildRun Run(int frames, int userId = -1) {
    return testsupport::RunGameChild(Program(), folder,
                                     {"KUVO_HEADLESS_FRAMES=" + std::to_string(frames)}, {},
                                     180.0, userId);
  }
  static std::string Program() { return std::string(KUVO_BINARY_DIR) + "/Game"; }
  // A game on one map whose start event runs the script once.
  static testsupport::TinyGame GameRunning(EventScript& script) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    script.VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(
        testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    return game;
  }

  std::string folder;
};

// A report waits for a player, and a headless run on its own has none: the report is written to
// standard error and the run ends there with the code of a run stopped on a report, not as one
// that played its frames.
TEST_F(GameProgramRunTest, AHeadlessRunStoppedOnAReportSaysItAndEndsWithItsCode) {
  EventScript script;
  script.Wait(60).VariableOperationWord(kDone, kMissingUserDbCell, 0, Assign::Set, Calc::Add,
                                        testsupport::variable_flag::kRightLiteral);
  ASSERT_TRUE(GameRunning(script).Write(folder));
  const GameChildRun run = Run(300);
  EXPECT_EQ(run.exitCode, 2) << run.Describe();
  EXPECT_NE(run.output.find(kMissingTypeReport), std::string::npos) << run.Describe();
  // The report is logged as in a windowed run.
  EXPECT_NE(testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt").find(kMissingTypeReport),
            std::string::npos);
}

// A game without reports plays its frames and ends as before.
TEST_F(GameProgramRunTest, AHeadlessRunWithoutReportsEndsAfterItsFrames) {
  EventScript script;
  script.DebugText("MessageBox:started");
  ASSERT_TRUE(GameRunning(script).Write(folder));
  const GameChildRun run = Run(120);
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_NE(run.output.find("started"), std::string::npos) << run.Describe();
}

// Music by file name from Ogg Vorbis files whose first stream is another one (a Skeleton index,
// as muxers write it, or a FLAC stream, as ffmpeg writes FLAC-then-Vorbis files): each plays,
// with the length vorbisfile gives (1.5 s), and its position moves on; no report stops the run.
TEST_F(GameProgramRunTest, MusicWhoseOggFileOpensWithAnotherStreamPlaysByName) {
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 72000, 48000, 2);
  const std::vector<uint8_t> plain = testsupport::WriteOggVorbis(signal, {}, 0.2);
  const testsupport::OggSideStream skeleton{testsupport::SkeletonHeadPacket(), {{'f', 'i', 's', 'b', 'o', 'n', 'e', 0}}};
  const testsupport::OggSideStream flac{testsupport::OggFlacHeadPacket(48000, 2), {{0xFF, 0xF8, 0x69, 0x08}}};
  EventScript script;
  for (const char* name : {"Skeleton", "FlacFirst"}) {
    constexpr int32_t kBgmByName = 0 | (2 << 24);
    constexpr int32_t kOtherValue = 3 << 12;
    script.Command(command_code::kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {std::string("BGM/") + name + ".ogg"})
        .Wait(20)
        .Command(command_code::kVariableOperationPlus, {2000001, kOtherValue, 5})
        .Command(command_code::kVariableOperationPlus, {2000002, kOtherValue, 3})
        .DebugText(std::string("MessageBox:") + name + " \\v[1] \\v[2]");
  }
  ASSERT_TRUE(GameRunning(script).Write(folder));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/Skeleton.ogg",
                                      testsupport::WithOggSideStreams(plain, {skeleton})));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/FlacFirst.ogg",
                                      testsupport::WithOggSideStreams(plain, {flac})));
  const GameChildRun run = Run(120);
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  for (const char* name : {"Skeleton ", "FlacFirst "}) {
    const std::size_t at = run.output.find(std::string(name) + "1500 ");
    ASSERT_NE(at, std::string::npos) << run.Describe();
    EXPECT_GT(std::atoi(run.output.c_str() + at + std::strlen(name) + 5), 100) << run.Describe();
  }
}

// A CommonEvent.dat the loader refuses ends the start, and says why.
TEST_F(GameProgramRunTest, ARefusedCommonEventFileEndsTheStartWithItsReason) {
  struct Case {
    const char* label;
    uint8_t versionByte, closingByte;
    const char* said;
  };
  const Case cases[] = {
      {"an unknown version", 0x91, 0x90, "The data version may differ"},
      {"an unknown closing byte", 0x90, 0xC9, "Data/BasicData/CommonEvent.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript script;
    testsupport::TinyGame game = GameRunning(script);
    ASSERT_TRUE(game.Write(folder));
    testsupport::CommonEventFileOptions options;
    options.versionByte = c.versionByte;
    options.closingByte = c.closingByte;
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/BasicData/CommonEvent.dat",
                                              testsupport::WriteCommonEventDat(game.commonEvents, options)));
    const GameChildRun run = Run(120);
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.Describe();
  }
}

// Every refused start exits with status 1, after its box (on standard error, headless): here
// the single archive of the data prefix is not one, of an older version, or of an unknown kind
// (the data folder missing is GameProgram's own test).
TEST_F(GameProgramRunTest, ARefusedStartExitsWithStatusOne) {
  struct Case {
    const char* label;
    bool archive;
    uint16_t version, kind;
  };
  const Case cases[] = {
      {"a data file that is not an archive", false, 0, 0},
      {"an archive of an older version", true, 7, 0},
      {"an archive of an unknown kind", true, 8, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(folder + "Data");
    if (c.archive) {
      testsupport::ArchiveOptions options;
      options.Version = c.version;
      options.DataKind = c.kind;
      ASSERT_TRUE(testsupport::ArchiveWriter(options).WriteTo(folder + "Data.kuvo"));
    } else {
      const std::string text = "not an archive";
      ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data.kuvo", std::vector<uint8_t>(text.begin(), text.end())));
    }
    const GameChildRun run = Run(120);
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.output.find("Data.kuvo"), std::string::npos) << run.Describe();
  }
}

// An archive of the data folder that cannot be read (here a link to nothing), last in the
// listing: the game is played from the plain folder.
TEST_F(GameProgramRunTest, AnUnreadableArchiveLastInTheDataFolderLeavesThePlainFolder) {
  EventScript script;
  script.DebugText("MessageBox:started");
  ASSERT_TRUE(GameRunning(script).Write(folder));
  std::filesystem::create_symlink(folder + "nowhere.kuvo", folder + "Data/zz.kuvo");
  const GameChildRun run = Run(120);
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_NE(run.output.find("started"), std::string::npos) << run.Describe();
}

// What the exit list says of database files: one that is there but damaged shows its box and the
// game goes on, to an ordinary end; a missing one ends the start with status 1 after its box.
TEST_F(GameProgramRunTest, ADamagedDatabaseFileShowsItsBoxAndTheGameGoesOnAMissingOneEndsIt) {
  struct Case {
    const char* label;
    bool missing;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {
      {"a database file cut short", false, 0, "is corrupted"},
      {"a database file missing", true, 1, "Failed to read database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript script;
    script.DebugText("MessageBox:played on");
    ASSERT_TRUE(GameRunning(script).Write(folder));
    const std::string database = folder + "Data/BasicData/DataBase.dat";
    if (c.missing) {
      std::filesystem::remove(database);
    } else {
      std::filesystem::resize_file(database, std::filesystem::file_size(database) - 1);
    }
    const GameChildRun run = Run(120);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.Describe();
    EXPECT_EQ(run.output.find("played on") != std::string::npos, !c.missing) << run.Describe();
  }
}

// The game's own writers given the program's own name in the game folder (where the run's copy
// of it lies): a copy onto it, its deletion, a text file written over it and a save by that file
// name. Each leaves the program as it is (on the original platform a running program cannot be
// replaced); the writers that report a file they could not write report it.
TEST_F(GameProgramRunTest, TheGamesWritersLeaveTheRunningProgramAsItIs) {
  constexpr int32_t S1 = 3000001;
  struct Case {
    const char* label;
    std::function<void(EventScript&)> commands;
    const char* said;  // nullptr: the writer reports nothing (a deletion that failed)
  };
  const Case cases[] = {
      {"1000 copy", [](EventScript& s) { s.FileOperation(2, "note.txt", "Game"); }, "Failed to copy the file"},
      {"1000 delete", [](EventScript& s) { s.FileOperation(3, "Game"); }, nullptr},
      {"122 text output",
       [](EventScript& s) {
         s.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "text");
         s.StringOperation(S1, StringSource::Literal, StringOp::WriteFile, 0, "Game");
       },
       "Cannot output file"},
      {"220 save by file name",
       [](EventScript& s) {
         s.StringOperation(S1, StringSource::Literal, StringOp::Assign, 0, "Game");
         s.Command(command_code::kSaveLoad, {0, S1});
       },
       "could not be saved"},
  };
  const std::string program = testsupport::ReadWholeFile(Program());
  ASSERT_FALSE(program.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript script;
    c.commands(script);
    ASSERT_TRUE(GameRunning(script).Write(folder));
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "note.txt", std::vector<uint8_t>{'n', 'o'}));
    const GameChildRun run = Run(120);
    EXPECT_TRUE(testsupport::ReadWholeFile(folder + "Game") == program) << run.Describe();
    if (c.said != nullptr) {
      EXPECT_EQ(run.exitCode, 2) << run.Describe();
      EXPECT_NE(run.output.find(c.said), std::string::npos) << run.Describe();
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.Describe();
    }
  }
}

// Runs as a player who is not the administrator: the game folder is the player's, the Save folder
// or the slot in it is not. A slot the player may not write is not replaced by a save (the
// folder would let a rename replace it): the save reports the file that cannot be written. A
// broken save in a folder the player may not write cannot be renamed aside, and the report says
// so, naming it, instead of telling that it was renamed.
TEST_F(GameProgramRunTest, APlayerWhoMayNotWriteASlotOrItsFolderIsToldWhatHappened) {
  if (geteuid() != 0) GTEST_SKIP() << "the runs as another user need root";
  struct Case {
    const char* label;
    bool folderWritable;
    int32_t command;  // 220 saves slot 1, 221 reads it
    const char* said;
  };
  const Case cases[] = {
      {"a save onto a slot of another user", true, command_code::kSaveLoad, "could not be saved"},
      {"a broken save in a folder of another user", false, command_code::kLoadVariable,
       "could not be renamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(folder + "Save");
    EventScript script;
    if (c.command == command_code::kSaveLoad) {
      script.Command(command_code::kSaveLoad, {0, 1});
    } else {
      script.Command(command_code::kLoadVariable, {kDone + 1, 1, kDone + 2});
    }
    ASSERT_TRUE(GameRunning(script).Write(folder));
    ASSERT_TRUE(testsupport::HandFolderTo(folder, testsupport::kNobodyUser));
    // The slot and its folder stay root's (the slot: no save, as the reader would find it).
    const std::string slot = folder + "Save/SaveData01.sav";
    std::filesystem::create_directories(folder + "Save");
    const std::vector<uint8_t> old(64, 'x');
    ASSERT_TRUE(testsupport::WriteBytesToFile(slot, old));
    std::filesystem::permissions(folder + "Save", c.folderWritable ? std::filesystem::perms::all
                                                                   : (std::filesystem::perms::owner_all |
                                                                      std::filesystem::perms::group_read |
                                                                      std::filesystem::perms::group_exec |
                                                                      std::filesystem::perms::others_read |
                                                                      std::filesystem::perms::others_exec));
    const GameChildRun run = Run(120, testsupport::kNobodyUser);
    EXPECT_EQ(run.exitCode, 2) << run.Describe();
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.Describe();
    EXPECT_NE(run.output.find("Save/SaveData01.sav"), std::string::npos) << run.Describe();
    EXPECT_TRUE(testsupport::ReadWholeFile(slot) == std::string(old.begin(), old.end())) << "untouched";
  }
}

// The display goes under the running game (its X server ends, as at a session's end), with a
// keyboard entry open and without one: the run ends as its close box ends it, with the exit status
// of a game that ran, and "Game.ini" written again. The start event saves to slot 1 (written at
// the frame's end) and then opens the entry or waits, so the save tells that the game is there.
TEST_F(GameProgramRunTest, LosingItsDisplayEndsTheRunAsTheCloseBoxDoes) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  constexpr int32_t kNameText = 3000000;
  for (bool entry : {true, false}) {
    SCOPED_TRACE(entry ? "with a keyboard entry open" : "without an entry");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EventScript script;
    script.Command(command_code::kSaveLoad, {0, 1});
    if (entry) {
      script.StringOperation(kNameText, StringSource::Keyboard, StringOp::Assign, 8, "", "",
                             testsupport::string_flag::kCancelAllowed);
    }
    script.Wait(100000);
    ASSERT_TRUE(GameRunning(script).Write(folder));
    std::filesystem::copy_file(Program(), folder + "Game");

    testsupport::XServer server;
    ASSERT_TRUE(server.Ready()) << server.Describe();
    testsupport::ChildOptions options;
    options.folder = folder;
    options.set = server.Environment();
    options.unset = {"KUVO_HEADLESS", "KUVO_HEADLESS_FRAMES"};
    testsupport::ChildProcess game({"./Game"}, options);
    const std::string save = folder + "Save/SaveData01.sav";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !game.Running() || std::filesystem::exists(save); }) &&
                game.Running())
        << "the game did not save: " << game.Wait(std::chrono::milliseconds(0)).Describe();
    // What the start wrote goes: the end writes it again.
    std::filesystem::remove(folder + "Game.ini");
    ASSERT_TRUE(server.End()) << server.Describe();
    const testsupport::ChildRun run = game.Wait(testsupport::kEventDeadline);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    const std::string ini = testsupport::ReadWholeFile(folder + "Game.ini");
    EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u) << "Game.ini: " << ini;
  }
}

}  // namespace

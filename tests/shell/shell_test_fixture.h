// A fresh process state for the shell's tests: the headless kit reset and not started, the
// start-up's globals at their start values, and a scratch folder standing for the executable's
// folder, where a test writes the game it starts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/archive_file_layer.h"
#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/window.h"
#include "shell/main/start_up.h"
#include "tests/support/archive_writer.h"
#include "tests/support/game_dat_writer.h"
#include "tests/support/test_paths.h"

namespace shelltest {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AsAFreshProcess();
    SetArchiveAccessEnabled(false);
    SetArchiveKeyString(nullptr);
    TheArchiveFileLayer().CloseAllArchives();
    workingFolder_ = kit::os::GetWorkingFolder();
    folder = testsupport::MakeScratchFolder("shell");
    SetLocale("C");
  }

  void TearDown() override {
    // A test's present hook holds the test's own state: it goes before anything can present.
    kit::headless::SetPresentHook(nullptr);
    kit::ShutdownKit();
    kit::headless::Reset();
    TheArchiveFileLayer().CloseAllArchives();
    SetArchiveAccessEnabled(false);
    kit::os::SetWorkingFolder(workingFolder_);
    testsupport::RemoveScratchFolder(folder);
    ResetStartUpState();
    unsetenv("LC_ALL");
  }

  // The next run of a game starts as in a new process: the headless kit reset and not started,
  // the start-up's globals at their start values.
  static void AsAFreshProcess() {
    kit::headless::UseHeadlessBackend();
    kit::ShutdownKit();
    kit::headless::Reset();
    ResetStartUpState();
  }

  // The system locale the start-up reads its message language from.
  static void SetLocale(const char* locale) { setenv("LC_ALL", locale, 1); }

  // A game's Game.dat bytes with a screen size of its own (the free-size flag set), its
  // messages in English (language 1) or Japanese (0).
  static std::vector<uint8_t> GameDat(int width = 640, int height = 480, int framesPerSecond = 60,
                                      int magnification = 1, int language = 1) {
    testsupport::GameDatContents contents;
    contents.settingsBytes[BasicData::kByteMessageLanguage] = static_cast<int8_t>(language);
    contents.settingsBytes[BasicData::kByteFreeScreenSize] = 1;
    contents.settingsBytes[BasicData::kByteFramesPerSecond] = static_cast<int8_t>(framesPerSecond);
    contents.settingsBytes[BasicData::kByteMagnification] = static_cast<int8_t>(magnification);
    contents.settings16[BasicData::kSetting16ScreenWidth] = static_cast<int16_t>(width);
    contents.settings16[BasicData::kSetting16ScreenHeight] = static_cast<int16_t>(height);
    return testsupport::WriteGameDat(contents);
  }

  // Writes a data folder holding a Game.dat.
  void WriteDataFolder(const std::vector<uint8_t>& gameDat, const std::string& prefix = "Data") {
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder + prefix + "/BasicData/Game.dat", gameDat));
  }

  // Writes an archive of a data kind (as stored in the header) holding a Game.dat.
  void WriteArchive(const std::string& path, uint16_t storedKind, const std::string& keyText,
                    const std::vector<uint8_t>& gameDat, uint16_t version = 8,
                    const std::string& member = "BasicData/Game.dat") {
    testsupport::ArchiveOptions options;
    options.DataKind = storedKind;
    options.KeyText = keyText;
    options.Version = version;
    testsupport::ArchiveWriter writer(options);
    writer.AddFile(member, gameDat);
    ASSERT_TRUE(writer.WriteTo(folder + path));
  }

  static const std::vector<kit::os::RecordedMessageBox>& Boxes() {
    return kit::os::RecordedMessageBoxes();
  }

  std::string folder;

 private:
  std::string workingFolder_;
};

// A test that runs a whole game: the command table as built (ShellTest leaves no present hook
// behind for the next test).
class GameRunTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
};

}  // namespace shelltest

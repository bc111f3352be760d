// The fixtures of the screen tests. The first keeps the start-up values the engine and system
// state read (screen size, magnification, chip size, frame unit, the player's settings and the
// data version of the game data) and puts them back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "platform/draw.h"
#include "screen/font_set.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

class ScreenStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {ScreenWidth, ScreenHeight, Magnification, ChipSize,
              FrameUnit,   FrameSkipSetting, WindowModeSetting};
    savedSettings16_ = TheBasicData.Settings16;
    // A 640 x 480 game of the current data version unless a test says otherwise.
    SetScreen(640, 480, 1);
    ChipSize = 16;
    FrameUnit = 1;
    FrameSkipSetting = 0;
    WindowModeSetting = 1;
    SetDataVersion(300);
  }
  void TearDown() override {
    ScreenWidth = saved_[0];
    ScreenHeight = saved_[1];
    Magnification = saved_[2];
    ChipSize = saved_[3];
    FrameUnit = saved_[4];
    FrameSkipSetting = saved_[5];
    WindowModeSetting = saved_[6];
    TheBasicData.Settings16 = savedSettings16_;
    kit::SetBlendMode(0, 255);
    kit::SetDrawColourScale(255, 255, 255);
  }

  // The window size for a game of gameWidth x gameHeight shown at a magnification.
  static void SetScreen(int gameWidth, int gameHeight, int magnification) {
    Magnification = magnification;
    ScreenWidth = gameWidth * magnification;
    ScreenHeight = gameHeight * magnification;
  }
  static void SetDataVersion(int version) {
    if (static_cast<int>(TheBasicData.Settings16.size()) < BasicData::kSetting16Count) {
      TheBasicData.Settings16.resize(BasicData::kSetting16Count, 0);
    }
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(version);
  }

 private:
  std::vector<int> saved_;
  std::vector<int16_t> savedSettings16_;
};

// The screen tests that draw: the kit started headless at the game's screen size, and a scratch
// game folder (GameFolderPath is its data folder, "Data/") with the System DB of the test; the
// folder, GameFolderPath and the System DB are put back after each test.
class ScreenKitTest : public ScreenStateTest {
 protected:
  void StartKit(int width, int height) {
    kit_ = std::make_unique<testsupport::HeadlessKit>(width, height);
    ASSERT_TRUE(kit_->Started());
    // The fonts cached by an earlier test belong to a kit that is gone.
    TheFontSet.ClearCache();
    SetScreen(width, height, 1);
    folder_ = testsupport::MakeScratchFolder("screen_game");
    savedGameFolder_ = GameFolderPath;
    savedSystemDb_ = SystemDb;
    GameFolderPath = folder_ + "/Data/";
    std::filesystem::create_directories(GameFolderPath);
  }
  void TearDown() override {
    if (kit_) {
      SystemDb = savedSystemDb_;
      GameFolderPath = savedGameFolder_;
      testsupport::RemoveScratchFolder(folder_);
      kit_.reset();
    }
    ScreenStateTest::TearDown();
  }
  // The game folder: the folder above the data folder.
  const std::string& GameFolder() const { return folder_; }

 private:
  std::unique_ptr<testsupport::HeadlessKit> kit_;
  std::string folder_;
  std::string savedGameFolder_;
  Database savedSystemDb_;
};

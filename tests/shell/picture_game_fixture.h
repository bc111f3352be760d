// What the running-game picture tests share: the picture files they show, and a game that runs
// one stand-in command once and another in every frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/os.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace shelltest {

// Writes "Data/Picture/Sheet.png" (2 x 2 frames of 64 pixels) and "Data/Picture/Skin.png" (a
// window skin of 16-pixel parts) into a game folder.
inline void WritePictureFiles(const std::string& folder) {
  const std::string pictures = folder + "Data/Picture/";
  ASSERT_TRUE(kit::os::CreateFolder(pictures));
  ASSERT_TRUE(testsupport::WriteImageFixture(pictures + "Sheet.png",
                                             testsupport::PictureFrameSheet(2, 2, 64, 64)));
  ASSERT_TRUE(testsupport::WriteImageFixture(pictures + "Skin.png", testsupport::WindowSkin(16)));
}

// A game on a 20 x 15 map: its first common event runs onceCode and sets onceVariable to 1
// while that variable is 0, its second runs everyCode in every frame.
inline testsupport::TinyGame OnceAndEveryFrameGame(int onceCode, int32_t onceVariable,
                                                   int everyCode) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  CommonEvent once = testsupport::MakeCommonEvent(
      "Once",
      testsupport::EventScript().Command(onceCode).VariableOperation(onceVariable, 1, 0).Finish(),
      0x21);
  once.ConditionVariable = onceVariable;
  once.ConditionValue = 0;
  game.commonEvents.push_back(once);
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Every frame", testsupport::EventScript().Command(everyCode).Finish(), 0x23));
  return game;
}

}  // namespace shelltest

// The scene commands reach the current map through the running game's world.
#include <gtest/gtest.h>

#include "map/current_map.h"
#include "shell/main/game_world.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;

TEST(GameWorldScene, ShakeScrollAndZoomReachTheCurrentMap) {
  testsupport::InterpreterHarness harness;
  // The commands find the map through the interpreter's world, so the running game's world has to
  // be set before the first frame runs.
  SetInterpreterWorld(&TheGameWorld());
  TheMap = CurrentMap();
  TheMap.ScrollX = 40;
  harness.Main().StartCommands(
      EventScript()
          .Command(command_code::kMapEffect, {testsupport::ShakeWord(2, 3, 1), 9})
          .Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 8, false, true), -5, 0})
          .Command(command_code::kEffect, {EffectWord(2, 0), 10, 0, 0, 160, 120, 0})
          .AsRead(),
      -1, -1);
  harness.RunFrame();
  // The argument 9 of the map effect reads back as 10 frames left.
  EXPECT_EQ(TheMap.ShakeHorizontal.FramesLeft, 10);
  EXPECT_EQ(TheMap.ShakeHorizontal.Strength, 4);
  // The sign of the -5 goes into the direction, 4, and the distance is kept positive, 20.
  EXPECT_EQ(TheMap.ScrollDirectionX, 4);
  EXPECT_EQ(TheMap.ScrollDistanceX, 20);
  EXPECT_EQ(TheMap.ZoomTargetPercent, 1);
  EXPECT_EQ(TheMap.ZoomTargetX, 160);
  // Still the 40 set above: the scroll has been recorded but has not moved the map yet.
  EXPECT_EQ(TheGameWorld().MapScrollX(), 40);

  harness.Main().StartCommands(
      EventScript().Command(command_code::kMapEffect, {testsupport::ShakeWord(0, 0, 2)}).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(TheMap.ShakeHorizontal.FramesLeft, 0);
  // The map is a global, so the scroll and zoom set here would otherwise carry over into later
  // tests.
  TheMap = CurrentMap();
}

}  // namespace

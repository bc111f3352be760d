// A whole game run in stages: the game's common events move a stage variable on, and a hook
// looks at each present of the running map, may move the stage on itself, and ends the game.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/test_paths.h"

namespace shelltest {

class StagedGameTest : public GameRunTest {
 protected:
  // Runs the game of the folder as a fresh process; the hook is given, at each present of the
  // running map, the stage variable's value and the count of such presents, and ends the game
  // by returning false. The run writes no error log.
  void RunStaged(int32_t stageVariable, const std::function<bool(int32_t stage, int presents)>& hook,
                 int frameLimit) {
    AsAFreshProcess();
    RestoreCommandTable();
    int presents = 0;
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      if (!hook(TheVariableStore.GetInt(stageVariable), ++presents)) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(frameLimit);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_TRUE(log.empty()) << log;
    ShutdownGame();
  }
};

}  // namespace shelltest

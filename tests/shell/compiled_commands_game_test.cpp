// The common events' compiled commands in the running game: what happens beside them (a save, a
// variable read from a save file or written into one) leaves them compiled, so they go on
// computing as they did. A compiled product wraps at 32 bits where the plain command clamps it,
// which tells the two apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/common_event.h"
#include "interpreter/command_table.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;

constexpr int32_t V0 = 2000000, V1 = 2000001, V2 = 2000002, V3 = 2000003, V5 = 2000005;
constexpr int32_t kDone = 2000009;
// 50,000 x 50,000 cut to 32 bits.
constexpr int32_t kWrappedProduct = static_cast<int32_t>(2500000000LL - 4294967296LL);
constexpr int kFrameLimit = 120;

using CompiledCommandsGameTest = shelltest::GameRunTest;

TEST_F(CompiledCommandsGameTest, SavesAndSavedVariablesLeaveTheCommonEventsCompiled) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  // A game whose save holds no Variable DB cannot be read back.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  // The start event saves, reads a variable of the save, writes one into it; the stage
  // variable V1 tells the steps apart, and each step lasts a few frames.
  EventScript start;
  start.Wait(5).Command(command_code::kSaveLoad, {0, 1}).VariableOperation(V1, 1, 0).Wait(5);
  start.Command(command_code::kLoadVariable, {V2, 1, V0}).VariableOperation(V1, 2, 0).Wait(5);
  start.VariableOperation(V3, 4, 0).Command(command_code::kSaveVariable, {V3, 1, V0}).VariableOperation(V1, 3, 0).Wait(5);
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Start", start.VariableOperation(kDone, 1, 0).Finish(), 0x21, kDone, 0));
  // A parallel event computes the product every frame as a compiled command.
  EventScript wrap;
  wrap.VariableOperationWord(V5, 50000, 50000, Assign::Set, Calc::Multiply, 0);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Wrap", wrap.Finish(), 0x23));
  ASSERT_TRUE(game.Write(folder));

  struct Sample {
    int32_t stage, product;
  };
  std::vector<Sample> samples;
  kit::headless::SetPresentHook([&](int) {
    if (TheEngineState.EngineMode != 1) return;
    samples.push_back({TheVariableStore.GetInt(V1), TheVariableStore.GetInt(V5)});
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);

  ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
  std::vector<int> stagesSeen(4, 0);
  for (const Sample& sample : samples) {
    if (sample.product == 0) continue;
    SCOPED_TRACE(sample.stage);
    ++stagesSeen[static_cast<std::size_t>(sample.stage)];
    EXPECT_EQ(sample.product, kWrappedProduct);
  }
  for (int stage = 1; stage <= 3; ++stage) EXPECT_GT(stagesSeen[stage], 0) << stage;
  EXPECT_TRUE(IsPrepared(CommonEvents[1].Commands[0]));
  ShutdownGame();
}

}  // namespace

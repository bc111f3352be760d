/*
 * Checks the link between the message and choice windows and the interpreter that waits for them.
 * A setter records the interpreter's handle in EngineState, with a kind or an indent. Releasing
 * the message owner or delivering a choice then clears that interpreter's WaitingForWindow, and a
 * choice also stores its result in the branch slot of the indent.
 */
#include "interpreter/window_owners.h"

#include <gtest/gtest.h>

#include <memory>

#include "interpreter/event_interpreter.h"
#include "state/engine_state.h"
#include "tests/screen/screen_test_fixture.h"

namespace {

class WindowOwnersTest : public ScreenStateTest {};

TEST_F(WindowOwnersTest, MessageOwnerIsReleasedOnlyWhenAnInterpreterWaits) {
  EventInterpreter interpreter;
  interpreter.WaitingForWindow = true;
  EngineState state;

  // No owner has been recorded yet, so the release must leave this waiting interpreter alone.
  ReleaseMessageOwner(state);
  EXPECT_TRUE(interpreter.WaitingForWindow);

  SetMessageOwner(state, 1, &interpreter);
  EXPECT_EQ(state.MessageOwnerKind, 1);
  EXPECT_EQ(state.MessageOwner, interpreter.Handle());
  ReleaseMessageOwner(state);
  EXPECT_FALSE(interpreter.WaitingForWindow);

  // A null owner is stored as handle 0.
  SetMessageOwner(state, -1, nullptr);
  EXPECT_EQ(state.MessageOwnerKind, -1);
  EXPECT_EQ(state.MessageOwner, 0);
}

TEST_F(WindowOwnersTest, ChoiceResultReachesTheBranchSlotOfTheOwnersIndent) {
  EventInterpreter interpreter;
  interpreter.WaitingForWindow = true;
  const int32_t neighbour = interpreter.BranchSlots[2];
  EngineState state;
  SetChoiceOwner(state, 3, &interpreter);
  DeliverChoiceResult(state, 4);
  EXPECT_EQ(interpreter.BranchSlots[3], 4);
  EXPECT_EQ(interpreter.BranchSlots[2], neighbour);
  EXPECT_FALSE(interpreter.WaitingForWindow);
}

TEST_F(WindowOwnersTest, OwnerSlotsOfADestroyedInterpreterAreNotWrittenThrough) {
  EngineState state;
  {
    // The inner scope destroys the owner while the state still holds its handle. A stale handle
    // must find nobody.
    auto doomed = std::make_unique<EventInterpreter>();
    doomed->WaitingForWindow = true;
    SetMessageOwner(state, 1, doomed.get());
    SetChoiceOwner(state, 0, doomed.get());
  }
  // A new interpreter may take the memory of the destroyed one; it is left alone.
  EventInterpreter newcomer;
  newcomer.WaitingForWindow = true;
  const int32_t slot = newcomer.BranchSlots[0];
  ReleaseMessageOwner(state);
  DeliverChoiceResult(state, 9);
  EXPECT_TRUE(newcomer.WaitingForWindow);
  EXPECT_EQ(newcomer.BranchSlots[0], slot);
}

TEST_F(WindowOwnersTest, ChoiceIndentOutsideTheBranchSlotsStillLetsTheOwnerRun) {
  // -1 and kBranchSlotCount are the first indents outside the slots on either side. The wait must
  // still end, or the event would hang.
  for (int32_t indent : {-1, kBranchSlotCount, 100000}) {
    EventInterpreter interpreter;
    interpreter.WaitingForWindow = true;
    EngineState state;
    SetChoiceOwner(state, indent, &interpreter);
    DeliverChoiceResult(state, 2);
    EXPECT_FALSE(interpreter.WaitingForWindow) << "indent " << indent;
  }
}

}  // namespace

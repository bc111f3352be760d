// Results stored after their command has gone on: the text the player types into a keyboard
// entry (confirmed, cancelled, cut off by a stop or by its interpreter's end), a called event's
// return value, a value read out of a save and a download's text, each into a number and a string
// destination, in the running game.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;
using TextKey = kit::TextInputKey;

constexpr int32_t kNumber = 2000005;
constexpr int32_t kPointer = 2000006;
constexpr int32_t kDone = 2000009;
constexpr int32_t kText = 3000001;
// The running common event's own self number 1 and self string 5.
constexpr int32_t kOwnNumber = 1600001;
constexpr int32_t kOwnString = 1600005;
// Variable DB type 0, entry 0: field 0 a number, field 1 a text.
constexpr int32_t kNumberCell = 1100000000;
constexpr int32_t kTextCell = 1100000001;
constexpr int32_t kStartCommon = 0;
constexpr int kPumpsPerFrame = 1000000 / 60 / kit::headless::kPumpMicroseconds;
constexpr uint8_t kParallelAlways = 0x23;
constexpr const char* kStringIntoNumber = "where a \"string\" belongs";

std::string ErrorLog(const std::string& folder) {
  return testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
}

// The common event's self variable as the store numbers it.
int32_t CommonSelf(int32_t common, int32_t slot) { return 15000000 + 100 * common + slot; }

// A destination given its old value by the script before the entry opens.
void GiveOldValue(EventScript& script, int32_t destination, bool number) {
  if (number) {
    script.VariableOperation(destination, 7, 0);
  } else {
    script.StringOperation(destination, StringSource::Literal, StringOp::Assign, 0, "old");
  }
}

// The game all these run in: one map, a Variable DB type with a number and a text field, and
// the start event (common event 0, queued once) with the script given.
testsupport::TinyGame GameStarting(EventScript& script) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Cells").Number("count").Text("name").Row("first"));
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
  return game;
}

class DeferredStoresGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }

  // Types text and then a key into the first keyboard entry the game opens.
  void TypeIntoTheEntry(const std::string& text, TextKey key) {
    typed_ = false;
    kit::headless::SetPresentHook([this, text, key](int) {
      if (typed_ || !kit::IsTextInputActive()) return;
      typed_ = true;
      kit::headless::QueueTextInput(kPumpsPerFrame, text, {key});
    });
  }

  // Plays a game as a fresh process, typing text and then a key into its first keyboard entry.
  void PlayTyping(const testsupport::TinyGame& game, const std::string& text, TextKey key) {
    AsAFreshProcess();
    testsupport::RemoveScratchFolder(folder);
    folder = testsupport::MakeScratchFolder("shell");
    ASSERT_TRUE(game.Write(folder));
    TypeIntoTheEntry(text, key);
    kit::headless::SetFrameLimit(120);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_TRUE(typed_);
  }

  bool typed_ = false;
};

TEST_F(DeferredStoresGameTest, AKeyboardEntryStoresItsTextAsTheDestinationsKind) {
  struct Case {
    const char* name;
    int32_t destination;  // the place the entry ends in
    bool indirect;        // named through kPointer
    bool number;          // a number destination
    const char* typed;
    TextKey key;
    int32_t expectedNumber;
    const char* expectedText;
    int32_t storedAt;  // where the store lands (the common self remapped)
  };
  const Case cases[] = {
      {"42 Enter into a number", kNumber, false, true, "42", TextKey::Enter, 42, "", kNumber},
      {"15x Enter through the indirect destination", kNumber, true, true, "15x", TextKey::Enter, 15, "",
       kNumber},
      {"9 Escape into a number gives back its value", kNumber, false, true, "9", TextKey::Escape, 7, "",
       kNumber},
      {"no digits into a number", kNumber, false, true, "abc", TextKey::Enter, 0, "", kNumber},
      {"-31 Enter into a number", kNumber, true, true, "-31", TextKey::Enter, -31, "", kNumber},
      {"42 Enter into a string", kText, false, false, "42", TextKey::Enter, 0, "42", kText},
      {"42 Enter into a string indirectly", kText, true, false, "42", TextKey::Enter, 0, "42", kText},
      {"9 Escape into a string", kText, false, false, "9", TextKey::Escape, 0, "", kText},
      {"a Variable DB number cell", kNumberCell, false, true, "42", TextKey::Enter, 42, "", kNumberCell},
      {"a Variable DB text cell", kTextCell, false, false, "abc", TextKey::Enter, 0, "abc", kTextCell},
      {"the common event's self number", kOwnNumber, false, true, "42", TextKey::Enter, 42, "",
       CommonSelf(kStartCommon, 1)},
      {"the common event's self string", kOwnString, false, false, "abc", TextKey::Enter, 0, "abc",
       CommonSelf(kStartCommon, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventScript script;
    script.VariableOperation(kDone, 1, 0);
    GiveOldValue(script, c.destination, c.number);
    int32_t operand = c.destination;
    int32_t flags = testsupport::string_flag::kCancelAllowed;
    if (c.indirect) {
      script.VariableOperation(kPointer, c.destination, 0);
      operand = kPointer;
      flags |= testsupport::string_flag::kDestinationIndirect;
    }
    script.StringOperation(operand, StringSource::Keyboard, StringOp::Assign, 16, "", "", flags);
    PlayTyping(GameStarting(script), c.typed, c.key);
    if (c.number) {
      EXPECT_EQ(TheVariableStore.GetInt(c.storedAt), c.expectedNumber);
    } else {
      EXPECT_EQ(TheVariableStore.GetString(c.storedAt), c.expectedText);
    }
    EXPECT_EQ(ErrorLog(folder), "");
    ShutdownGame();
  }
}

// An entry that starts with its destination's text starts a number destination with the
// value it holds, so that Enter alone keeps it and what is typed follows it.
TEST_F(DeferredStoresGameTest, AnEntryStartingWithItsDestinationStartsANumberWithItsValue) {
  struct Case {
    const char* name;
    int32_t destination;
    bool number;
    const char* typed;
    int32_t expectedNumber;
    const char* expectedText;
  };
  const Case cases[] = {
      {"a number, Enter alone", kNumber, true, "", 7, ""},
      {"a number, 5 typed", kNumber, true, "5", 75, ""},
      {"a Variable DB number cell, 5 typed", kNumberCell, true, "5", 75, ""},
      {"a string, 5 typed", kText, false, "5", 0, "old5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventScript script;
    script.VariableOperation(kDone, 1, 0);
    GiveOldValue(script, c.destination, c.number);
    script.StringOperation(c.destination, StringSource::Keyboard, StringOp::Assign, 16, "", "",
                           testsupport::string_flag::kStartWithDestination);
    PlayTyping(GameStarting(script), c.typed, TextKey::Enter);
    if (c.number) {
      EXPECT_EQ(TheVariableStore.GetInt(c.destination), c.expectedNumber);
    } else {
      EXPECT_EQ(TheVariableStore.GetString(c.destination), c.expectedText);
    }
    EXPECT_EQ(ErrorLog(folder), "");
    ShutdownGame();
  }
}

// An entry opened into a number place whose reading has an effect of its own (a random number
// draws, an old common self variable and a missing entry of the User DB report) leaves the game
// as an entry into a plain variable does: the same numbers drawn after it, nothing reported.
TEST_F(DeferredStoresGameTest, AnEntryIntoANumberThatReadsWithAnEffectLeavesTheGameAsItWas) {
  constexpr int32_t kSeed = 9000110;
  constexpr int32_t kDrawn = 2000010;
  constexpr int32_t kDrawOf100000 = 8099999;
  constexpr int32_t kMissingUserEntry = 1000009900;  // User DB type 0, entry 99, field 0
  struct Case {
    const char* name;
    int32_t destination;
    int32_t storedAt;  // where 42 lands, 0 for a place that keeps nothing
  };
  const Case cases[] = {
      {"a plain number variable", kNumber, kNumber},
      {"a random number", 8000099, 0},
      {"an old common self variable", 1500001, 0},
      {"a User DB entry that does not exist yet", kMissingUserEntry, kMissingUserEntry},
  };
  int32_t drawnAfterAPlainEntry = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventScript script;
    script.VariableOperation(kDone, 1, 0).VariableOperation(kSeed, 12345, 0);
    script.StringOperation(c.destination, StringSource::Keyboard, StringOp::Assign, 16, "", "",
                           testsupport::string_flag::kCancelAllowed);
    script.VariableOperation(kDrawn, kDrawOf100000, 0, testsupport::Assign::Set,
                             testsupport::Calc::Add, false);
    testsupport::TinyGame game = GameStarting(script);
    game.userTypes.push_back(testsupport::DbTypeBuilder("Items").Number("count").Row("first"));
    PlayTyping(game, "42", TextKey::Enter);
    if (drawnAfterAPlainEntry < 0) drawnAfterAPlainEntry = TheVariableStore.GetInt(kDrawn);
    EXPECT_EQ(TheVariableStore.GetInt(kDrawn), drawnAfterAPlainEntry);
    if (c.storedAt != 0) {
      EXPECT_EQ(TheVariableStore.GetInt(c.storedAt), 42);
    }
    EXPECT_EQ(ErrorLog(folder), "");
    ShutdownGame();
  }
}

// A stop request ends the main interpreter's entry as cancelled; an entry in a called event ends
// when the stop destroys its interpreter. Either hands its destination back as a cancel does.
TEST_F(DeferredStoresGameTest, AnEntryCutOffByAStopOrItsInterpretersEndStoresAsACancel) {
  struct Case {
    const char* name;
    bool inCalledEvent;
    bool number;
    int32_t expectedNumber;
    const char* expectedText;
  };
  const Case cases[] = {
      {"a stop, into a number", false, true, 7, ""},
      {"a stop, into a string", false, false, 0, ""},
      {"the called event's end, into its self number", true, true, 7, ""},
      {"the called event's end, into its self string", true, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsAFreshProcess();
    testsupport::RemoveScratchFolder(folder);
    folder = testsupport::MakeScratchFolder("shell");
    const int32_t destination = c.inCalledEvent ? (c.number ? kOwnNumber : kOwnString)
                                                : (c.number ? kNumber : kText);
    auto openEntry = [&](EventScript& script) {
      GiveOldValue(script, destination, c.number);
      script.StringOperation(destination, StringSource::Keyboard, StringOp::Assign, 16, "", "",
                             testsupport::string_flag::kCancelAllowed);
    };
    EventScript start;
    start.VariableOperation(kDone, 1, 0);
    if (c.inCalledEvent) {
      start.CallCommonEvent(2);
    } else {
      openEntry(start);
    }
    EventScript ask;
    openEntry(ask);
    testsupport::TinyGame game = GameStarting(start);
    game.commonEvents.push_back(
        testsupport::MakeCommonEvent("Stopper", EventScript().Wait(20).StopEvent().Wait(1000).Finish(),
                                     kParallelAlways));
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Ask", ask.Finish()));
    ASSERT_TRUE(game.Write(folder));
    bool entrySeen = false;
    kit::headless::SetPresentHook([&](int) { entrySeen = entrySeen || kit::IsTextInputActive(); });
    kit::headless::SetFrameLimit(60);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_TRUE(entrySeen);
    EXPECT_FALSE(kit::IsTextInputActive());
    const int32_t storedAt = c.inCalledEvent ? CommonSelf(2, c.number ? 1 : 5) : destination;
    if (c.number) {
      EXPECT_EQ(TheVariableStore.GetInt(storedAt), c.expectedNumber);
    } else {
      EXPECT_EQ(TheVariableStore.GetString(storedAt), c.expectedText);
    }
    EXPECT_EQ(ErrorLog(folder), "");
    ShutdownGame();
  }
}

// The other results stored by another path than their command's own: a called event's return
// value (the kind its slot has), a value read out of a save (the kind of its destination) and a
// download's text (a string variable's). A store the destination cannot take is reported, and the
// destination keeps its value; a saved string read as a number is the number a string's place
// reads as, with its report.
TEST_F(DeferredStoresGameTest, ResultsStoredLaterIntoNumbersAndStrings) {
  testsupport::ServedFolder served(std::map<std::string, std::string>{{"answer.txt", "42 apples"}});
  ASSERT_TRUE(served.Started());
  struct Case {
    const char* name;
    int kind;  // 0 a return value, 1 a read out of a save, 2 a download
    int32_t source;  // the return slot, or the variable saved
    bool number;     // into a number destination
    int32_t expectedNumber;
    const char* expectedText;
    const char* report;  // a piece of the report, nullptr for none
  };
  constexpr int32_t kSavedNumber = 2000007;
  constexpr int32_t kSavedText = 3000002;
  const Case cases[] = {
      {"a number returned into a number", 0, 0, true, 42, "", nullptr},
      {"a number returned into a string", 0, 0, false, 0, "old", nullptr},
      {"a string returned into a string", 0, 5, false, 0, "ret", nullptr},
      {"a string returned into a number", 0, 5, true, 7, "", kStringIntoNumber},
      {"a saved number read into a number", 1, kSavedNumber, true, 42, "", nullptr},
      {"a saved string read into a string", 1, kSavedText, false, 0, "saved", nullptr},
      {"a saved number read into a string", 1, kSavedNumber, false, 0, "<<ERROR>>", nullptr},
      {"a saved string read into a number", 1, kSavedText, true, -1, "", "ID 3000002"},
      {"a download into a string", 2, 0, false, 0, "42 apples", nullptr},
      {"a download into a number", 2, 0, true, 7, "", kStringIntoNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsAFreshProcess();
    testsupport::RemoveScratchFolder(folder);
    folder = testsupport::MakeScratchFolder("shell");
    const int32_t destination = c.number ? kNumber : kText;
    EventScript script;
    script.VariableOperation(kDone, 1, 0);
    GiveOldValue(script, destination, c.number);
    if (c.kind == 0) {
      testsupport::CallArguments call;
      call.ReturnTarget = destination;
      script.Call(500001, call);
    } else if (c.kind == 1) {
      script.VariableOperation(kSavedNumber, 42, 0)
          .StringOperation(kSavedText, StringSource::Literal, StringOp::Assign, 0, "saved")
          .Command(command_code::kSaveLoad, {0, 2})
          .Command(command_code::kLoadVariable, {destination, 2, c.source});
    } else {
      constexpr int32_t kTextOnlyAndWait = 0x3;
      script.Command(command_code::kDownload, {kTextOnlyAndWait, destination},
                     {served.Url("/files/answer.txt"), "dl/"});
    }
    script.VariableOperation(kDone, 2, 0);
    testsupport::TinyGame game = GameStarting(script);
    EventScript callee;
    callee.VariableOperation(1600000, 42, 0)
        .StringOperation(kOwnString, StringSource::Literal, StringOp::Assign, 0, "ret");
    CommonEvent returning = testsupport::MakeCommonEvent("Returns", callee.Finish());
    returning.ReturnSlot = c.source;
    game.commonEvents.push_back(returning);
    ASSERT_TRUE(game.Write(folder));
    // The run ends once the result is stored (a download's after its transfer), with a
    // wall-clock guard for a transfer that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    kit::headless::SetPresentHook([deadline](int) {
      if (TheVariableStore.GetInt(kDone) == 2 || std::chrono::steady_clock::now() > deadline) {
        kit::headless::ClickClose();
      }
    });
    kit::headless::SetFrameLimit(50000000);
    EXPECT_EQ(RunGame("", folder), 0);
    if (c.number) {
      EXPECT_EQ(TheVariableStore.GetInt(destination), c.expectedNumber);
    } else {
      EXPECT_EQ(TheVariableStore.GetString(destination), c.expectedText);
    }
    const std::string log = ErrorLog(folder);
    if (c.report) {
      EXPECT_NE(log.find(c.report), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    ShutdownGame();
  }
}

}  // namespace

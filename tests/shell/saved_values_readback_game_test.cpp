// What a save read back out of its file gives, through the real game: saves the game wrote, each
// written again by the save-variable command with a value it already holds, stay the same file
// (their own random seed), whether the cache holds the copy the save made or read the file; and
// the party's shadow numbers read out of a save are the ones its load gives back, right after the
// save, after another program rewrote the file, in a fresh process, and after the game wrote
// them into the save.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/shell/staged_game_run.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kLoadVariable;
using command_code::kSaveLoad;
using command_code::kSaveVariable;
using testsupport::EventScript;

constexpr int32_t kStage = 2000000;
constexpr int32_t kHeld = 2000001;     // 7 in every save
constexpr int32_t kDrawn = 2000002;    // a random number drawn every frame
constexpr int32_t kFirstRead = 2000010;  // the shadow numbers read out of slot 1
// A party member's shadow number: 9,180,000 + 10 x member + 5.
constexpr int32_t PartyShadow(int32_t member) { return 9180005 + 10 * member; }
constexpr int kSlots = 4;
// The header's bytes before the scrambled body: a new key at every write.
constexpr std::size_t kHeaderBytes = 20;

class SavedValuesReadbackTest : public shelltest::StagedGameTest {
 protected:
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    StagedGameTest::TearDown();
  }

  void Write(std::vector<CommonEvent> events) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    EventScript draw;
    draw.VariableOperation(kDrawn, 0, 1000, testsupport::Assign::Set, testsupport::Calc::Random);
    events.push_back(testsupport::MakeCommonEvent("Draw", draw.Finish(), 0x23));
    game.commonEvents = std::move(events);
    ASSERT_TRUE(game.Write(folder));
  }

  void Run(const std::function<bool(int32_t stage, int presents)>& hook, int frameLimit = 300) {
    RunStaged(kStage, hook, frameLimit);
  }

  std::string SlotPath(int slot) const { return folder + "Save/SaveData0" + std::to_string(slot) + ".sav"; }

  // The save's bytes after its header, unscrambled.
  std::vector<uint8_t> Body(int slot) const {
    const std::string bytes = testsupport::ReadWholeFile(SlotPath(slot));
    std::vector<uint8_t> plain = testsupport::Unscrambled(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return plain.size() > kHeaderBytes ? std::vector<uint8_t>(plain.begin() + kHeaderBytes, plain.end())
                                       : std::vector<uint8_t>();
  }
};

// Stage 0 writes slots 1 to 4 some frames apart while a parallel event draws random numbers
// (stage 1); stage 2 writes kHeld's own value into each (stage 3). Once into the copies the saves
// left in the cache, once in a fresh process that reads the files.
TEST_F(SavedValuesReadbackTest, SavesWrittenAgainWithAValueTheyHoldStayTheSameFile) {
  EventScript save;
  save.VariableOperation(kHeld, 7, 0);
  for (int slot = 1; slot <= kSlots; ++slot) save.Wait(3).Command(kSaveLoad, {0, slot});
  save.VariableOperation(kStage, 1, 0);
  EventScript rewrite;
  rewrite.VariableOperation(kHeld, 7, 0);
  for (int slot = 1; slot <= kSlots; ++slot) rewrite.Command(kSaveVariable, {kHeld, slot, kHeld});
  rewrite.Wait(3).VariableOperation(kStage, 3, 0);
  const std::vector<CommonEvent> events = {
      testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 0),
      testsupport::MakeCommonEventWhile("Rewrite", rewrite.Finish(), 0x21, kStage, 2)};
  ASSERT_NO_FATAL_FAILURE(Write(events));

  std::array<std::vector<uint8_t>, kSlots + 1> written;
  auto rewritten = [&](const char* how) {
    for (int slot = 1; slot <= kSlots; ++slot) {
      EXPECT_FALSE(Body(slot).empty()) << how << ", slot " << slot;
      const std::vector<uint8_t> now = Body(slot);
      const std::vector<uint8_t>& before = written[static_cast<std::size_t>(slot)];
      std::size_t at = 0;
      while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
      EXPECT_TRUE(now == before) << how << ", slot " << slot << ": " << now.size() << " bytes, " << before.size()
                                 << " before, the first difference at " << at + kHeaderBytes;
    }
  };
  bool done = false;
  Run([&](int32_t stage, int presents) {
    if (stage == 1) {
      for (int slot = 1; slot <= kSlots; ++slot) written[static_cast<std::size_t>(slot)] = Body(slot);
      TheVariableStore.SetInt(kStage, 2);
    } else if (stage == 3) {
      done = true;
      return false;
    }
    return presents < 200;
  });
  ASSERT_TRUE(done) << "the game wrote its saves again";
  rewritten("the copies the saves left");
  // The seeds differ from save to save: the saves show whose seed a rewrite keeps.
  EXPECT_FALSE(written[1] == written[2]);

  // A fresh process, at stage 0 of the saves' own: the rewrite reads each file.
  ASSERT_NO_FATAL_FAILURE(Write({testsupport::MakeCommonEventWhile("Rewrite", rewrite.Finish(), 0x21, kStage, 0)}));
  done = false;
  Run([&](int32_t stage, int presents) {
    if (stage == 3) {
      done = true;
      return false;
    }
    return presents < 200;
  });
  ASSERT_TRUE(done) << "the fresh process wrote the saves again";
  rewritten("the files read again");
}

// Stage 0 gives the hero shadow 2 and the first follower 3 (the second follows the hero's) and
// saves slot 1 (stage 1); stage 2 loads it. A parallel event reads the three out of slot 1 every
// frame.
TEST_F(SavedValuesReadbackTest, ThePartysShadowNumbersReadOutOfASaveAreTheOnesItsLoadGivesBack) {
  EventScript save;
  save.VariableOperation(PartyShadow(0), 2, 0).VariableOperation(PartyShadow(1), 3, 0).Wait(2)
      .VariableOperation(kStage, 1, 0)
      .Command(kSaveLoad, {0, 1});
  EventScript read;
  for (int32_t member = 0; member < 3; ++member) read.Command(kLoadVariable, {kFirstRead + member, 1, PartyShadow(member)});
  const CommonEvent reader = testsupport::MakeCommonEvent("Read", read.Finish(), 0x23);
  ASSERT_NO_FATAL_FAILURE(Write({testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 0),
                                 testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 2),
                                 reader}));
  const std::vector<int32_t> wanted = {2, 3, 2};
  auto reads = [] {
    std::vector<int32_t> values;
    for (int32_t member = 0; member < 3; ++member) values.push_back(TheVariableStore.GetInt(kFirstRead + member));
    return values;
  };
  auto party = [] {
    return std::vector<int32_t>{TheHero.ShadowNumbers.at(0), TheHero.Follower(0)->ShadowNumbers.at(0),
                                TheHero.Follower(1)->ShadowNumbers.at(0)};
  };
  std::vector<int32_t> afterSave, afterRewrite, afterLoad, liveAfterLoad;
  int saved = 0;
  bool loadAsked = false;
  int loaded = 0;
  Run([&](int32_t stage, int presents) {
    if (stage == 1 && !loadAsked) {
      ++saved;
      if (saved == 3) {
        afterSave = reads();
        // Another program writes the file again, the same bytes: the cache reads it again.
        const std::string bytes = testsupport::ReadWholeFile(SlotPath(1));
        EXPECT_TRUE(testsupport::WriteBytesToFile(SlotPath(1), std::vector<uint8_t>(bytes.begin(), bytes.end())));
      } else if (saved == 6) {
        afterRewrite = reads();
        TheVariableStore.SetInt(kStage, 2);
        loadAsked = true;
      }
    } else if (loadAsked && stage == 1 && ++loaded == 3) {
      afterLoad = reads();
      liveAfterLoad = party();
      return false;
    }
    return presents < 200;
  });
  EXPECT_EQ(afterSave, wanted) << "right after the save";
  EXPECT_EQ(afterRewrite, wanted) << "after the file was written again";
  EXPECT_EQ(liveAfterLoad, wanted) << "the loaded party";
  EXPECT_EQ(afterLoad, wanted) << "after the load";

  ASSERT_NO_FATAL_FAILURE(Write({reader}));
  std::vector<int32_t> fresh;
  Run([&](int32_t, int presents) {
    if (presents == 3) {
      fresh = reads();
      return false;
    }
    return true;
  });
  EXPECT_EQ(fresh, wanted) << "in a fresh process";
}

// After the save (stage 1) the game writes into slot 1 the hero's shadow 4 (system variable 36)
// and the hero's for the first follower, then reads the three back out of it (stage 2); the
// written save's load (stage 3) gives the party the same.
TEST_F(SavedValuesReadbackTest, ThePartysShadowNumbersWrittenIntoASaveReadBackAsItsLoadGivesThem) {
  constexpr int32_t kValue = 2000020;
  constexpr int32_t kHeroShadowVariable = 9000036;
  EventScript save;
  save.VariableOperation(PartyShadow(0), 2, 0)
      .VariableOperation(PartyShadow(1), 3, 0)
      .Wait(2)
      .VariableOperation(kStage, 1, 0)
      .Command(kSaveLoad, {0, 1});
  EventScript write;
  write.VariableOperation(kValue, 4, 0)
      .Command(kSaveVariable, {kValue, 1, kHeroShadowVariable})
      .VariableOperation(kValue, -1, 0)
      .Command(kSaveVariable, {kValue, 1, PartyShadow(1)})
      .VariableOperation(kValue, 3, 0)
      .Command(kSaveVariable, {kValue, 1, kStage});
  for (int32_t member = 0; member < 3; ++member)
    write.Command(kLoadVariable, {kFirstRead + member, 1, PartyShadow(member)});
  write.VariableOperation(kStage, 2, 0);
  ASSERT_NO_FATAL_FAILURE(Write(
      {testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 0),
       testsupport::MakeCommonEventWhile("Write", write.Finish(), 0x21, kStage, 1),
       testsupport::MakeCommonEventWhile(
           "Load", EventScript().Wait(2).Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 2)}));
  const std::vector<int32_t> wanted = {4, 4, 4};
  std::vector<int32_t> written, loaded;
  Run([&](int32_t stage, int presents) {
    if (stage == 2 && written.empty()) {
      for (int32_t member = 0; member < 3; ++member)
        written.push_back(TheVariableStore.GetInt(kFirstRead + member));
    } else if (stage == 3) {
      loaded = {TheHero.ShadowNumbers.at(0), TheHero.Follower(0)->ShadowNumbers.at(0),
                TheHero.Follower(1)->ShadowNumbers.at(0)};
      return false;
    }
    return presents < 200;
  });
  EXPECT_EQ(loaded, wanted) << "the loaded party";
  EXPECT_EQ(written, wanted) << "read out of the save written";
}

}  // namespace

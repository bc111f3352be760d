// A switch to a tileset that shows the same images as the map's own but has other tags and
// passability, through the real game: after a save and a load the tags and the chip flags that
// "restore every chip flag" puts back are the variant's, as in the game that was never loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::EventScript;

constexpr int32_t kStage = 2000000;
constexpr int32_t kRestoreEveryChipFlag = -1000000;
constexpr int kChip = 32;
// Rows of 8 chips: more chips than the tilesets' lists hold.
constexpr int kTallImageRows = 16;

class TilesetVariantSaveGameTest : public shelltest::GameRunTest {};

// With no base image, and with a base image of more chips than the tilesets' lists (which the map
// view lengthens the live flags to).
TEST_F(TilesetVariantSaveGameTest, AVariantWithTheSameImagesKeepsItsTagsAndFlagsAcrossALoad) {
  for (const bool tallImage : {false, true}) {
    SCOPED_TRACE(tallImage ? "a base image taller than the lists" : "no base image");
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    if (tallImage) game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    game.tilesets.push_back(game.tilesets[0]);
    Tileset& variant = game.tilesets[1];
    variant.Name = "Variant";
    ASSERT_GT(variant.Tags.size(), 40u);
    ASSERT_GT(variant.Flags.size(), 40u);
    variant.Tags[40] = 7;
    variant.Flags[40] = 0x0F;
    variant.Flags[41] = 0x10;
    const std::vector<uint8_t> variantTags = variant.Tags;
    const std::vector<int32_t> variantFlags = variant.Flags;
    // Stage 0: the switch and, once the view has drawn with it, the save (stage 1); stage 2:
    // every chip flag restored (stage 3); stage 4: the load, which brings stage 1 back.
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("Switch",
                                          EventScript()
                                              .Wait(5)
                                              .SwitchTileset(1)
                                              .Wait(2)
                                              .VariableOperation(kStage, 1, 0)
                                              .Command(kSaveLoad, {0, 1})
                                              .Finish(),
                                          0x21, kStage, 0),
        testsupport::MakeCommonEventWhile("Restore",
                                          EventScript()
                                              .ChipSetting(kRestoreEveryChipFlag)
                                              .VariableOperation(kStage, 3, 0)
                                              .Finish(),
                                          0x21, kStage, 2),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                          0x21, kStage, 4),
    };
    std::filesystem::remove_all(folder + "Save");
    ASSERT_TRUE(game.Write(folder));
    if (tallImage) {
      testsupport::HeadlessKit writer;
      std::filesystem::create_directories(folder + "Data/MapChip");
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Base.png",
                                        testsupport::BaseTilesetSheet(kChip, kTallImageRows)));
    }

    AsAFreshProcess();
    RestoreCommandTable();
    std::vector<std::vector<uint8_t>> tags;
    std::vector<std::vector<int32_t>> flags;
    int presented = 0;
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (stage == 1) {
        tags.push_back(TheMap.TileTags);
        TheVariableStore.SetInt(kStage, 2);
      } else if (stage == 3) {
        flags.push_back(TheMap.TileFlags);
        TheVariableStore.SetInt(kStage, 4);
      }
      if (++presented > 200 || flags.size() == 2) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(300);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    ShutdownGame();
    EXPECT_TRUE(log.empty()) << log;
    ASSERT_EQ(tags.size(), 2u);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(tags[0], variantTags) << "after the switch";
    ASSERT_GE(flags[0].size(), variantFlags.size());
    EXPECT_EQ(std::vector<int32_t>(flags[0].begin(), flags[0].begin() + variantFlags.size()),
              variantFlags)
        << "restored after the switch";
    EXPECT_EQ(tags[1], variantTags) << "after the load";
    EXPECT_EQ(flags[1], flags[0]) << "restored after the load";
  }
}

}  // namespace

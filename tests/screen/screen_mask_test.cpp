/*
 * Drives a ScreenMask through fills, stamps, replays and resets and checks two results side by
 * side: the 0 and 1 values in the kit's mask layer, and the list the manager keeps of what it did.
 * Entry i of ReplayList goes with ReplayNames[i], and Replay rebuilds the layer from them after
 * the kit has lost its graphics. The layer belongs to the kit and outlives a manager, so the
 * fixture removes it after each test. Several tests create or remove it directly through the kit,
 * to tell the manager's own bookkeeping from the kit's state.
 */
#include "screen/screen_mask.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/recording_reporter.h"

namespace {

using Entry = std::array<int32_t, 3>;

using testsupport::RecordingReporter;

// A 64 x 48 screen, a game folder with a 64 x 33 disc mask, a 4 x 4 square and a mask outside
// the game folder; a fresh manager for every test.
class ScreenMaskTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "disc.png",
                                          testsupport::GreyDisc(64, 33, 16)));
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "square.png",
                                          testsupport::GreyRectangle(4, 4, 0, 0, 4, 4)));
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolder() + "/outside.png",
                                          testsupport::GreyRectangle(4, 4, 0, 0, 4, 4)));
    InstallErrorReporter(&reporter_);
    mask_ = std::make_unique<ScreenMask>();
  }
  void TearDown() override {
    // The manager goes first and the base class last, since the base TearDown ends the kit that
    // the calls in between still need. The reporter is uninstalled while reporter_ still exists.
    mask_.reset();
    kit::SetMaskEnabled(0);
    kit::RemoveMaskLayer();
    InstallErrorReporter(nullptr);
    ScreenKitTest::TearDown();
  }

  // The layer as a text of 0 and 1, row by row.
  static std::string Layer() {
    std::string text;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) text += static_cast<char>('0' + kit::GetMaskLayerValue(x, y));
    }
    return text;
  }

  std::unique_ptr<ScreenMask> mask_;
  RecordingReporter reporter_;
};

TEST_F(ScreenMaskTest, StampsAreMagnifiedCentredAndFloored) {
  struct Case {
    const char* name;
    int magnification;
    int32_t x, y, centre;
    const char* file;
    Entry recorded;
  };
  // The recorded position is the final one in screen pixels. 10, 20 at magnification 2 gives 20,
  // 40; centring the 64 x 33 disc on 100, 100 takes off 32 and 16 (33 / 2 cut to a whole number)
  // and gives 68, 84. A left edge of -12000 is raised to -9998, and doubling INT_MAX stops at
  // INT_MAX instead of wrapping.
  const Case cases[] = {
      {"magnified", 2, 10, 20, 0, "square.png", {20, 40, 0}},
      {"centred", 1, 100, 100, 1, "disc.png", {68, 84, 0}},
      {"floored on the left", 2, -6000, 5, 0, "square.png", {-9998, 10, 0}},
      // Script positions may be anywhere in the int range.
      {"far left", 2, INT_MIN, INT_MAX, 0, "square.png", {-9998, INT_MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Magnification = c.magnification;
    ScreenMask mask;
    mask.DrawMaskFile(c.x, c.y, 0, c.centre, c.file);
    // The first stamp has to make the layer, which is recorded as a fill with 0 ahead of the stamp
    // itself.
    ASSERT_EQ(mask.ReplayList.size(), 2u);
    EXPECT_EQ(mask.ReplayList[0], (Entry{kMaskFillMark, -1, 0}));
    EXPECT_EQ(mask.ReplayList[1], c.recorded);
    EXPECT_EQ(mask.ReplayNames[1], c.file);
  }
  // The square at (20, 40): its pixels open the layer and nothing else does.
  Magnification = 2;
  mask_->DrawMaskFile(10, 20, 0, 0, "square.png");
  EXPECT_EQ(kit::GetMaskLayerValue(20, 40), 1);
  // Magnification moves the stamp but doesn't enlarge it: the square still covers 4 x 4 pixels, x
  // 20 to 23 and y 40 to 43.
  EXPECT_EQ(kit::GetMaskLayerValue(23, 43), 1);
  EXPECT_EQ(kit::GetMaskLayerValue(24, 40), 0);
  EXPECT_EQ(kit::GetMaskLayerValue(19, 40), 0);
}

TEST_F(ScreenMaskTest, ReplayRebuildsTheSameLayerWithoutRecording) {
  Magnification = 2;
  mask_->Fill(1);
  // Mode 1 writes 0 where the mask is set, the reverse of mode 0, so the layer has to start filled
  // with 1 for these stamps to show.
  mask_->DrawMaskFile(10, 20, 1, 0, "square.png");
  mask_->DrawMaskFile(16, 12, 1, 1, "disc.png");
  const std::string before = Layer();
  const auto list = mask_->ReplayList;
  // The kit lost its graphics.
  kit::RemoveMaskLayer();
  kit::DeleteAllMasks();
  mask_->Replay();
  EXPECT_EQ(Layer(), before);
  EXPECT_EQ(mask_->ReplayList, list);
  EXPECT_EQ(mask_->RecordingOn, 1);
  EXPECT_EQ(mask_->MaskFiles.size(), 2u);
  // The stamp is at (20, 40) again, not magnified twice.
  EXPECT_EQ(kit::GetMaskLayerValue(20, 40), 0);
  EXPECT_EQ(kit::GetMaskLayerValue(24, 40), 1);
}

// A game that stamps every frame for ten minutes: the record stays bounded, and a replay after
// it gives the layer the stamps made, whether or not the list was folded since the last fill.
TEST_F(ScreenMaskTest, ALongPlayOfStampsKeepsABoundedRecordThatReplaysTheSameLayer) {
  mask_->Fill(0);
  for (int32_t i = 0; i < 36000; ++i) {
    // The positions run from -8 to 55 across and -8 to 47 down, so some stamps hang over an edge
    // or miss the screen. The mode flips after every three stamps, and every fifth stamp is the
    // disc.
    mask_->DrawMaskFile(i * 7 % 70 - 8, i * 5 % 56 - 8, (i / 3) % 2, 0, i % 5 ? "square.png" : "disc.png");
    // This fill drops the record so far, so only the nine stamps after it remain to be replayed on
    // top of it.
    if (i == 35990) mask_->Fill(1);
    ASSERT_LE(mask_->ReplayList.size(), kMaskReplayLimit + 1) << i;
  }
  const std::string before = Layer();
  kit::RemoveMaskLayer();
  kit::DeleteAllMasks();
  mask_->Replay();
  EXPECT_EQ(Layer(), before) << "short list after a fill";
  // This time no fill cuts the list short, so it outgrows its limit and older entries are folded
  // into ReplayBase, which Replay then has to start from.
  for (int32_t i = 0; i < 600; ++i) {
    mask_->DrawMaskFile(i * 11 % 70 - 8, i * 3 % 56 - 8, (i / 2) % 2, 1, i % 3 ? "square.png" : "disc.png");
  }
  EXPECT_FALSE(mask_->ReplayBase.empty());
  const std::string folded = Layer();
  kit::RemoveMaskLayer();
  kit::DeleteAllMasks();
  mask_->Replay();
  EXPECT_EQ(Layer(), folded) << "a list folded into a copy of the layer";
}

// A replay (the screen mode changed) while the game never stamped nor filled makes no layer and
// leaves the kit's own as it is.
TEST_F(ScreenMaskTest, AReplayWithoutALayerMakesNone) {
  kit::CreateMaskLayer();
  kit::FillMaskLayer(1);
  mask_->Replay();
  EXPECT_EQ(mask_->MaskLayerExists, 0);
  EXPECT_TRUE(mask_->ReplayList.empty());
  EXPECT_EQ(kit::GetMaskLayerValue(3, 3), 1);
}

TEST_F(ScreenMaskTest, AFillLeavesOneEntryAndOtherModesStampNothing) {
  for (int i = 0; i < 3; ++i) mask_->DrawMaskFile(i, i, 0, 0, "square.png");
  EXPECT_EQ(mask_->ReplayList.size(), 4u);
  mask_->Fill(1);
  ASSERT_EQ(mask_->ReplayList.size(), 1u);
  EXPECT_EQ(mask_->ReplayList[0], (Entry{kMaskFillMark, -1, 1}));
  EXPECT_EQ(mask_->ReplayNames, std::vector<std::string>{""});
  mask_->DrawMaskFile(0, 0, 2, 0, "square.png");
  EXPECT_EQ(mask_->ReplayList.size(), 1u);
  EXPECT_EQ(Layer(), std::string(64 * 48, '1'));
}

TEST_F(ScreenMaskTest, UseActsOnlyOnceTheManagerMadeTheLayer) {
  // The scene's reset made the kit's layer; the manager did not.
  kit::CreateMaskLayer();
  mask_->SetUse(1);
  EXPECT_FALSE(kit::IsMaskEnabled());
  mask_->Create();
  mask_->SetUse(1);
  EXPECT_TRUE(kit::IsMaskEnabled());
  // 7 leaves the mask on and -1 turns it off, so a plain test for nonzero would not do.
  mask_->SetUse(7);
  EXPECT_TRUE(kit::IsMaskEnabled());
  mask_->SetUse(-1);
  EXPECT_FALSE(kit::IsMaskEnabled());
  mask_->SetUse(1);
  mask_->SetUse(0);
  EXPECT_FALSE(kit::IsMaskEnabled());
}

TEST_F(ScreenMaskTest, ResetReleasesTheMasksAndClearsButKeepsTheLayer) {
  mask_->Fill(1);
  mask_->DrawMaskFile(0, 0, 1, 0, "square.png");
  // The handle is read now because Reset empties MaskFiles; the kit answering -1 for it afterwards
  // shows that the mask itself was freed.
  const int32_t square = mask_->MaskFiles.at("square.png");
  mask_->Reset();
  int width = 0, height = 0;
  EXPECT_EQ(kit::GetMaskDimensions(&width, &height, square), -1);
  EXPECT_TRUE(mask_->MaskFiles.empty());
  EXPECT_EQ(mask_->MaskLayerExists, 1);
  EXPECT_EQ(mask_->ReplayList, std::vector<Entry>{(Entry{kMaskFillMark, -1, 0})});
  EXPECT_EQ(Layer(), std::string(64 * 48, '0'));
}

TEST_F(ScreenMaskTest, AMissingFileIsReportedOnceInTheGamesLanguage) {
  const int savedLanguage = LanguageSetting;
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    LanguageSetting = language;
    reporter_.reports.clear();
    // A failed load stays in MaskFiles as -1, which is why the second stamp reports nothing. A new
    // manager per language has no such entry and reports again.
    ScreenMask mask;
    mask.DrawMaskFile(0, 0, 0, 0, "missing.png");
    mask.DrawMaskFile(5, 5, 0, 0, "missing.png");
    ASSERT_EQ(reporter_.reports.size(), 1u);
    const std::vector<std::string> expected =
        language == 0
            ? std::vector<std::string>{"■LoadGraphic error:以下のファイルが見つかりません",
                                       "missing.png",
                                       "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"}
            : std::vector<std::string>{"LoadGraphic ERROR: Cannot find the following files",
                                       "missing.png",
                                       "File Read Error *Continuing play can result in shutdown errors"};
    EXPECT_EQ(reporter_.reports[0], expected);
    EXPECT_EQ(mask.MaskFiles.at("missing.png"), -1);
    // The stamps are recorded, with nothing stamped.
    EXPECT_EQ(mask.ReplayList.size(), 3u);
    EXPECT_EQ(Layer(), std::string(64 * 48, '0'));
  }
  LanguageSetting = savedLanguage;
}

TEST_F(ScreenMaskTest, NamesOutsideTheGameFolderOpenNothing) {
  // The explicit length 12 keeps the null character and the x in the last name. Cut at the null it
  // would be square.png, which exists, so the refusal shows that the whole name was judged.
  const std::string names[] = {GameFolder() + "/outside.png", "../../outside.png",
                               "sub/../../../outside.png", std::string("square.png\0x", 12)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    mask_->DrawMaskFile(0, 0, 0, 0, name);
    EXPECT_EQ(mask_->MaskFiles.at(name), -1);
  }
  EXPECT_EQ(reporter_.reports.size(), 4u);
  EXPECT_EQ(Layer(), std::string(64 * 48, '0'));
}

TEST_F(ScreenMaskTest, MaskedDrawsAreCutByTheStampedLayer) {
  mask_->DrawMaskFile(32, 24, 0, 1, "disc.png");
  // SetUse acts only once the manager has a layer, so it has to come after the stamp that makes
  // it.
  mask_->SetUse(1);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  kit::SetBlendMode(0, 255);
  kit::DrawRectangle(0, 0, 64, 48, kit::MakeColorCode(255, 255, 255), 1);
  mask_->SetUse(0);
  // Inside the disc of radius 16 about (32, 24) the draw landed; in the corners it did not.
  EXPECT_EQ(kit::BackBuffer().Row(24)[32], 0xFFFFFFFFu);
  EXPECT_EQ(kit::BackBuffer().Row(24)[20], 0xFFFFFFFFu);
  EXPECT_EQ(kit::BackBuffer().Row(2)[2], 0xFF000000u);
  EXPECT_EQ(kit::BackBuffer().Row(24)[10], 0xFF000000u);
}

}  // namespace

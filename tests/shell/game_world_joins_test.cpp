// The game world's entries for the system values and the picture ranges reach the hero, the map's
// layers, the font set and the picture table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "map/fog_layer.h"
#include "map/game_player.h"
#include "map/panorama_layer.h"
#include "screen/font_set.h"
#include "screen/picture_table.h"
#include "shell/main/game_world.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// The hero is one global object shared by the tests, so the whole of it is copied first and put
// back last. The checks between are EXPECTs, which carry on after a failure, so the copy is still
// put back.
TEST(GameWorldJoins, HeroMovingIsTheHerosMovingFlag) {
  const Game_Player saved = TheHero;
  TheHero.MovingFlag = 0;
  TheHero.MovedLastFrame = 1;  // a step that ended does not count
  EXPECT_FALSE(TheGameWorld().HeroIsMoving());
  TheHero.MovingFlag = 1;
  EXPECT_TRUE(TheGameWorld().HeroIsMoving());
  TheHero = saved;
}

// Member 0 is the hero and member n is Followers[n - 1], so the valid numbers run from 0 to
// kFollowerCount inclusive. One step beyond either end gives a null pointer, not the nearest
// member.
TEST(GameWorldJoins, PartyMembersAreTheHeroAndItsFollowers) {
  const Game_Player saved = TheHero;
  TheHero.X = 12;
  TheHero.Followers[0].X = 34;
  TheHero.Followers[kFollowerCount - 1].X = 56;
  // Fatal on failure, because the next line dereferences the pointer.
  ASSERT_NE(TheGameWorld().PartyMember(0), nullptr);
  EXPECT_EQ(TheGameWorld().PartyMember(0)->HalfCellX(), 12);
  EXPECT_EQ(TheGameWorld().PartyMember(1)->HalfCellX(), 34);
  EXPECT_EQ(TheGameWorld().PartyMember(kFollowerCount)->HalfCellX(), 56);
  EXPECT_EQ(TheGameWorld().PartyMember(-1), nullptr);
  EXPECT_EQ(TheGameWorld().PartyMember(kFollowerCount + 1), nullptr);
  TheHero = saved;
}

TEST(GameWorldJoins, FogAndPanoramaReloadTheLayersThatExist) {
  const SystemState savedSystem = TheSystemState;
  FogLayer fog;
  PanoramaLayer panorama;
  // The layers start at 7 and 3 while the system state holds -1, so a reload shows as a change to
  // -1 and a layer left alone keeps its 7.
  fog.Number = panorama.Number = 7;
  fog.Image = panorama.Image = 3;
  TheSystemState.FogNumber = -1;
  TheSystemState.PanoramaNumber = -1;

  // No layers: nothing to reload, nothing breaks.
  TheEngineState.Fog = nullptr;
  TheEngineState.Panorama = nullptr;
  TheGameWorld().ReloadFogLayer();
  TheGameWorld().ReloadPanoramaLayer();

  TheEngineState.Fog = &fog;
  TheEngineState.Panorama = &panorama;
  TheGameWorld().ReloadFogLayer();
  EXPECT_EQ(fog.Number, -1);
  EXPECT_EQ(fog.Image, -1);
  EXPECT_EQ(panorama.Number, 7);  // each reload touches its own layer only
  TheGameWorld().ReloadPanoramaLayer();
  EXPECT_EQ(panorama.Number, -1);
  EXPECT_EQ(panorama.Image, -1);

  // Both layers are locals of this test, so the global pointers must let go of them before they
  // are destroyed.
  TheEngineState.Fog = nullptr;
  TheEngineState.Panorama = nullptr;
  TheSystemState = savedSystem;
}

TEST(GameWorldJoins, FontFacesAreSetOnTheFontSetAndMissingOnesMarked) {
  const SystemState savedSystem = TheSystemState;
  auto savedCount = TheFontSet.CountInstalled;
  const std::set<std::string> installed{"Installed Face"};
  TheFontSet.CountInstalled = [installed](std::string_view face, int) {
    return installed.count(std::string(face)) ? 1 : 0;
  };

  TheGameWorld().SetFontFaceName(1, "Installed Face");
  EXPECT_EQ(TheFontSet.FaceNames[1], "Installed Face");
  EXPECT_FALSE(TheGameWorld().FontFaceMissing(1));
  // A face that is not installed marks its slot as missing, and its name is not kept in the slot.
  TheGameWorld().SetFontFaceName(2, "No Such Face");
  EXPECT_TRUE(TheGameWorld().FontFaceMissing(2));
  EXPECT_NE(TheFontSet.FaceNames[2], "No Such Face");
  // An empty name takes away the missing mark that the same slot got just above.
  TheGameWorld().SetFontFaceName(2, "");
  EXPECT_FALSE(TheGameWorld().FontFaceMissing(2));
  // Slots outside the table are never missing.
  EXPECT_FALSE(TheGameWorld().FontFaceMissing(-1));
  EXPECT_FALSE(TheGameWorld().FontFaceMissing(99));

  // Set by hand so that the clearing has a count to bring back to 0; no font needs to be created.
  TheFontSet.CreatedCount = 5;
  TheGameWorld().ClearFontCache();
  EXPECT_EQ(TheFontSet.CreatedCount, 0);

  TheFontSet.CountInstalled = savedCount;
  TheSystemState = savedSystem;
}

TEST(GameWorldJoins, PictureRangesShowAndClearOnThePictureTable) {
  // The table is global and the sizes checked below are absolute, so it has to start empty.
  ThePictureTable.Clear(0);
  PictureRangeCall call;
  // Both ends belong to the range: 3 to 5 makes three pictures.
  call.First = 3;
  call.Last = 5;
  call.Text = "Picture\\a.png";
  call.X = 40;
  call.Y = 50;
  call.Opacity = 200;
  call.Delay = 10;  // queued: the show waits for its delay
  TheGameWorld().ShowPictureRange(call);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 3u);
  for (const Picture& picture : ThePictureTable.Pictures()) {
    ASSERT_EQ(picture.QueuedInts.size(), 1u) << picture.Number;
    // In a queued show, place 1 holds the kind of show, 4 and 5 the position, and 7 the opacity.
    const std::vector<int32_t>& queued = picture.QueuedInts[0];
    EXPECT_EQ(queued[1], kQueuedShowFile);
    EXPECT_EQ(queued[4], 40);
    EXPECT_EQ(queued[5], 50);
    EXPECT_EQ(queued[7], 200);
  }
  // A window show queues a shape show.
  call.First = call.Last = 6;
  call.Window = true;
  TheGameWorld().ShowPictureRange(call);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 4u);
  ASSERT_EQ(ThePictureTable.Pictures()[3].QueuedInts.size(), 1u);
  EXPECT_EQ(ThePictureTable.Pictures()[3].QueuedInts[0][1], kQueuedShowShape);

  // The table now holds pictures 3, 4, 5 and 6 at indexes 0 to 3. Clearing 4 to 5 must therefore
  // empty indexes 1 and 2 and leave the neighbours on both sides queued.
  TheGameWorld().ClearPictureDelayedOps(4, 5);
  const auto& pictures = ThePictureTable.Pictures();
  EXPECT_EQ(pictures[0].QueuedInts.size(), 1u);
  EXPECT_TRUE(pictures[1].QueuedInts.empty());
  EXPECT_TRUE(pictures[2].QueuedInts.empty());
  EXPECT_EQ(pictures[3].QueuedInts.size(), 1u);

  // A backwards range shows nothing.
  call.First = 9;
  call.Last = 8;
  TheGameWorld().ShowPictureRange(call);
  EXPECT_EQ(ThePictureTable.Pictures().size(), 4u);
  ThePictureTable.Clear(0);
}

TEST(GameWorldJoins, PictureRangesMoveEraseTakeEffectsAndAreReadBack) {
  ThePictureTable.Clear(0);
  // Texts need no file: one text and one four-corner show, both queued, then carried out.
  PictureRangeCall call;
  call.First = 1;
  call.Last = 2;
  call.Text = "Hi";
  call.X = 7;
  call.Y = 8;
  call.Opacity = 255;
  TheGameWorld().ShowPictureRangeText(call);
  call.First = call.Last = 3;
  call.Text = "Picture\\missing.png";
  call.Delay = 1;
  // The call still carries X 7, Y 8 and opacity 255 from the text show, so the 20 expected at
  // place 6 of the queued show comes from these corners.
  call.OtherCorners = {20, 0, 0, 20, 20, 20};
  TheGameWorld().ShowPictureRangeFourCorners(call);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 3u);
  EXPECT_EQ(ThePictureTable.Pictures()[2].QueuedInts[0][1], kQueuedShowFourCorners);
  EXPECT_EQ(ThePictureTable.Pictures()[2].QueuedInts[0][6], 20);

  PictureRangeCall move;
  move.First = 1;
  // The range reaches past the three pictures shown; reading picture 5 after the move still gives
  // -1, as for a picture that is not there.
  move.Last = 9;
  move.X = 30;
  move.Y = 40;
  // These fields take the keep values, so that the move is about the position.
  move.Pattern = move.Opacity = move.ZoomX = move.ZoomY = move.Angle = kKeepValue;
  move.Blend = kKeepBlend;
  move.Colour = 1 << 24;
  TheGameWorld().MovePictureRange(move);
  // The second argument picks what is read: 0 is X, 1 is Y, and 9, used further down, is 1 for a
  // picture that is shown and 0 once it is erased.
  EXPECT_EQ(TheGameWorld().PictureValue(2, 0), 30);
  EXPECT_EQ(TheGameWorld().PictureValue(2, 1), 40);
  EXPECT_EQ(TheGameWorld().PictureValue(5, 0), -1);
  // A text moved by four corners goes to the first corner.
  move.X = 50;
  TheGameWorld().MovePictureRangeFourCorners(move);
  EXPECT_EQ(TheGameWorld().PictureValue(1, 0), 50);

  // The last argument is the duration, read back as the flash time remaining on picture 1.
  TheGameWorld().ApplyPictureEffect(1, 2, 0, 200, 0, 0, 4);
  EXPECT_EQ(ThePictureTable.Pictures()[0].FlashRemaining, 4);
  // Only picture 2 is in this range, so picture 1 must still read as shown.
  TheGameWorld().ErasePictureRange(2, 2, 0, 0, 1 << 24);
  EXPECT_EQ(TheGameWorld().PictureValue(2, 9), 0);
  EXPECT_EQ(TheGameWorld().PictureValue(1, 9), 1);
  ThePictureTable.Clear(0);
}

}  // namespace

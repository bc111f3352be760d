// The party's mimic setting through the game world: the character operation's party operations 3
// and 4 switch the followers between repeating the hero's latest step and walking its trail.
#include <gtest/gtest.h>

#include <cstddef>

#include "map/game_player.h"
#include "shell/main/game_world.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/map_builder.h"

namespace {

class PartyMimicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::InstallMap(20, 8);
    TheSystemState.CharacterFlag = 1;
    TheSystemState.FollowerDistance = 1;
    TheHero.PlaceAt(10, 6);
    TheHero.GatherFollowers();
  }
  void TearDown() override { testsupport::InstallMap(20, 8); }
};

TEST_F(PartyMimicTest, EitherSwitchStartsTheLatestStepOver) {
  for (bool mimic : {true, false}) {
    TheHero.FollowersMimic = mimic ? 0 : 1;
    TheHero.MimicStepDirection = 6;
    TheGameWorld().SetFollowersMimic(mimic);
    EXPECT_EQ(TheHero.FollowersMimic, mimic ? 1 : 0);
    EXPECT_EQ(TheHero.MimicStepDirection, 0);
  }
}

TEST_F(PartyMimicTest, MimickingFollowersRepeatEachStepOfTheHeroAtOnce) {
  TheGameWorld().SetFollowersMimic(true);
  TheInputState.Direction8 = 6;
  testsupport::RunFrames(1);
  TheInputState.Direction8 = 0;
  const int32_t stepped = TheHero.X;
  ASSERT_GT(stepped, 10);
  EXPECT_EQ(TheHero.MimicStepDirection, 6);
  // Every follower took the same step in the same frame; none is left behind on the trail.
  for (std::size_t k = 0; k < kFollowerCount; ++k) EXPECT_EQ(TheHero.Followers[k].X, stepped) << k;
  EXPECT_TRUE(TheHero.HeroTrail.empty() || TheHero.HeroTrail.front() != 6);

  testsupport::RunFrames(40);  // the step's glide ends

  // Back on the trail: the first follower waits for the trail to bring the hero's step.
  TheGameWorld().SetFollowersMimic(false);
  TheInputState.Direction8 = 6;
  testsupport::RunFrames(1);
  TheInputState.Direction8 = 0;
  ASSERT_GT(TheHero.X, stepped);
  EXPECT_EQ(TheHero.MimicStepDirection, 0);
  EXPECT_EQ(TheHero.Followers[0].X, stepped);
}

}  // namespace

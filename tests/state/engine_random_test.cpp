#include "state/engine_random.h"

#include <gtest/gtest.h>

namespace {

class EngineRandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineRandom::SetTickSource([this] { return tick; });
  }
  void TearDown() override { EngineRandom::SetTickSource(nullptr); }

  uint32_t tick = 777;
};

// x(n+1) = x(n) * 16807 mod 2147483647, worked by hand from seed 1:
//   1 * 16807                      = 16807
//   16807 * 16807    = 282475249   (below the modulus)
//   282475249 * 16807 = 4747561509943 = 2210 * 2147483647 + 1622650073
//   1622650073 * 16807 = 27271879776911 = 12699 * 2147483647 + 984943658
//   984943658 * 16807 = 16553948060006 = 7708 * 2147483647 + 1144108930
TEST_F(EngineRandomTest, DrawsTheMinimalStandardSequenceFromSeedOne) {
  EngineRandom::Next(EngineRandom::kSetSeed, 1);
  const uint32_t expected[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u};
  for (uint32_t value : expected) EXPECT_EQ(EngineRandom::Next(), value);
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 1144108930u);
}

// From seed 119,000 two results in a row lie above the ceiling of 2,000,000,000:
//   119000 * 16807 = 2000033000                                   (above: drawn again)
//   2000033000 * 16807 = 33614554631000 = 15652 * 2147483647 + 2140588156  (above again)
//   2140588156 * 16807 = 35976865137892 = 16753 * 2147483647 + 71599701
TEST_F(EngineRandomTest, ResultsAboveTheCeilingAreDrawnAgain) {
  EngineRandom::Next(EngineRandom::kSetSeed, 119000);
  EXPECT_EQ(EngineRandom::Next(), 71599701u);
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 71599701u);
}

TEST_F(EngineRandomTest, SeedZeroIsReplacedByTheTickCount) {
  tick = 123456;
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kSetSeed, 0), 123456u);
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 123456u);
  // The modulus itself draws 0, which reseeds from the tick count as well.
  EngineRandom::Next(EngineRandom::kSetSeed, 2147483647u);
  tick = 99;
  EXPECT_EQ(EngineRandom::Next(), 99u);
}

TEST_F(EngineRandomTest, ATickCountOfZeroNeverBecomesTheSeed) {
  // 0 would draw 0 for ever; the generator must keep producing numbers.
  tick = 0;
  uint32_t seed = EngineRandom::Next(EngineRandom::kSetSeed, 0);
  EXPECT_NE(seed, 0u);
  EXPECT_NE(EngineRandom::Next(), 0u);
}

}  // namespace

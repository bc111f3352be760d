// The draw order of the characters and the upper tile rows, driven directly.
#include "shell/main/row_draw_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Character = RowDrawInput::Character;

// A character whose foot is on screen line footY. An event is known in the order by its index in
// input.Events, so the first one listed has code 0.
Character At(int32_t footY, bool below = false, bool top = false, int32_t height = 0) {
  Character character;
  character.ScreenBaseY = footY;
  character.Below = below;
  character.Top = top;
  character.GraphicHeight = height;
  return character;
}

// Asks Next with the same y until kDrawOrderEnd. The cap of 100000 codes keeps an order that never
// ends from hanging the test.
std::vector<int> Walk(RowDrawOrder& order, int32_t y) {
  std::vector<int> codes;
  for (int code = order.Next(y); code != kDrawOrderEnd && codes.size() < 100000; code = order.Next(y))
    codes.push_back(code);
  return codes;
}

// Index of the first match, or -1 when the walk does not hold the code.
std::ptrdiff_t IndexOf(const std::vector<int>& codes, int code) {
  auto found = std::find(codes.begin(), codes.end(), code);
  return found == codes.end() ? -1 : found - codes.begin();
}

// Row r has the code kDrawOrderUpperRowBase - r, so codes fall as rows rise. The lowest row is
// kDrawOrderNoRow (-1), which gives the highest code an upper row can have.
bool IsUpperRow(int code) { return code <= kDrawOrderUpperRowBase - kDrawOrderNoRow; }

TEST(RowDrawOrderTest, CharactersGoToTheirSetsAndBucketsAndUpperRowsLieBetween) {
  RowDrawInput input;  // 480 high, chip 32, unit 4, a 15-row map
  input.Events = {At(100), At(101), At(100, true), At(300, false, true), At(300)};
  input.Hero = At(100);
  input.Followers = {At(-20), At(100)};
  RowDrawOrder order;
  order.Build(input);
  EXPECT_EQ(order.Unit(), 4);
  EXPECT_EQ(order.Set(0)[25], (std::vector<int>{2}));
  // Same bucket: map-event order, then the followers (4 down to 0), then the hero.
  EXPECT_EQ(order.Set(1)[25], (std::vector<int>{0, 1, kDrawOrderFirstFollower - 1, kDrawOrderHero}));
  EXPECT_EQ(order.Set(1)[0], (std::vector<int>{kDrawOrderFirstFollower}));  // a negative line is 0
  EXPECT_EQ(order.Set(2)[75], (std::vector<int>{3}));

  std::vector<int> codes = Walk(order, 0);
  EXPECT_LT(IndexOf(codes, 2), IndexOf(codes, 0));  // the set below comes first
  std::ptrdiff_t lastUpper = 0;
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (IsUpperRow(codes[i])) lastUpper = static_cast<std::ptrdiff_t>(i);
  EXPECT_GT(IndexOf(codes, 3), lastUpper);  // the top event after every upper row
  // Upper rows: one per chip row of the scanned buckets, in order, the row of y = 0 first at -1.
  std::vector<int> rows;
  for (int code : codes)
    if (IsUpperRow(code)) rows.push_back(kDrawOrderUpperRowBase - code);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], kDrawOrderNoRow);
  EXPECT_EQ(rows[1], 0);
  EXPECT_EQ(rows[2], 1);
  // The event at line 100 (bucket 25, chip row 3) is drawn after the upper row 2.
  EXPECT_GT(IndexOf(codes, 0), IndexOf(codes, kDrawOrderUpperRowBase - 2));
  // 100 / 32 = 3: the foot is inside chip row 3, so that row's upper tiles come after the event.
  EXPECT_LT(IndexOf(codes, 0), IndexOf(codes, kDrawOrderUpperRowBase - 3));
}

TEST(RowDrawOrderTest, VisibilityTestLetsTallCharactersBelowTheScreenIn) {
  RowDrawInput input;
  // Both feet are 80 lines below a 480-high screen. Height 0 is dropped, yet height 64 stays
  // although 560 - 64 = 496 is still past the edge, so the test allows more than the graphic's own
  // height.
  input.Events = {At(560), At(560, false, false, 64)};
  input.Hero = At(560);
  RowDrawOrder order;
  order.Build(input);
  EXPECT_EQ(order.Set(1)[140], (std::vector<int>{1, kDrawOrderHero}));  // the hero is never tested
}

TEST(RowDrawOrderTest, UnitsByChipSetting) {
  struct Case {
    int32_t setting, chip, unit;
  };
  // Settings 16, 32 and 40 give an eighth of the chip, but 48 gives 4, not 6. For 24 and 0 the
  // setting itself does not give the unit: chip 32 still has 4 and chip 16 has 2.
  const Case cases[] = {{16, 16, 2}, {32, 32, 4}, {40, 40, 5}, {48, 48, 4}, {24, 32, 4}, {0, 16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    RowDrawInput input;
    input.ChipSetting = c.setting;
    input.ChipSize = c.chip;
    input.Events = {At(200)};
    RowDrawOrder order;
    order.Build(input);
    EXPECT_EQ(order.Unit(), c.unit);
    EXPECT_EQ(order.Set(1)[200 / c.unit], (std::vector<int>{0}));
    EXPECT_FALSE(Walk(order, 0).empty());
  }
}

TEST(RowDrawOrderTest, ZoomReservesRowsAboveAndStoresTheMargin) {
  struct Case {
    bool zoomed;
    int viewMode;
    int32_t margin, zoom, storedMargin, rowOffset;
  };
  // A chip row is 32 / 4 = 8 buckets, so a margin of -2 reserves 16. When zoomed, a margin of 3 is
  // stored as -1, one row or 8 buckets. With neither zoom nor view mode the margin stays and
  // nothing is reserved.
  const Case cases[] = {
      {true, 0, -2, 50, -2, 16},
      {true, 0, 3, 200, -1, 8},
      {false, 1, -3, 0, -3, 24},  // a zoom of 0 never divides
      {false, 0, 5, 100, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margin);
    RowDrawInput input;
    int32_t margin = c.margin;
    // Build writes the margin back through this pointer, so each case gets its own copy.
    input.UpperMargin = &margin;
    input.Zoomed = c.zoomed;
    input.ViewMode = c.viewMode;
    input.ZoomPercent = c.zoom;
    input.Events = {At(0)};
    input.Hero = At(400);
    RowDrawOrder order;
    order.Build(input);
    EXPECT_EQ(margin, c.storedMargin);
    EXPECT_EQ(order.RowOffset(), c.rowOffset);
    EXPECT_EQ(order.Set(1)[static_cast<std::size_t>(c.rowOffset)], (std::vector<int>{0}));
    EXPECT_FALSE(Walk(order, 0).empty());
  }
}

TEST(RowDrawOrderTest, RowsAboveTheMapWrapOnALoopingMapElseHaveNoRow) {
  for (bool loop : {false, true}) {
    RowDrawInput input;
    input.LoopY = loop;
    input.Hero = At(400);
    RowDrawOrder order;
    order.Build(input);
    std::vector<int> codes = Walk(order, 0);
    ASSERT_FALSE(codes.empty());
    // Row -1 wraps to 14 on the 15-row map.
    EXPECT_EQ(codes[0], kDrawOrderUpperRowBase - (loop ? 14 : kDrawOrderNoRow));
  }
}

TEST(RowDrawOrderTest, EmptyMapNeverDivides) {
  RowDrawInput input;
  input.MapHeight = 0;
  // A row cannot be wrapped by a height of 0, as an integer remainder by zero is undefined. The
  // negative foot line and the walk from -7 also reach above the map.
  input.Events = {At(40), At(-40)};
  RowDrawOrder order;
  order.Build(input);
  EXPECT_FALSE(Walk(order, -7).empty());
}

}  // namespace

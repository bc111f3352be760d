/*
 * Checks the numbers a handle table gives out: they stay unique after removal, a stale one finds
 * nothing, and each carries the kind its table was made with.
 */
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(HandleTable, HandlesAreNeverZeroMinusOneOrReused) {
  kit::HandleTable<int> table(kit::HandleKind::Other);
  std::set<int> seen;
  // Removing each entry before the next Add leaves the table empty every time, which is when a
  // freed number would most easily come back.
  for (int i = 0; i < 1000; ++i) {
    int handle = table.Add(i);
    ASSERT_NE(handle, 0);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(seen.insert(handle).second);
    ASSERT_TRUE(table.Remove(handle));
  }
  EXPECT_EQ(table.Count(), 0u);
}

TEST(HandleTable, StaleAndUnknownDeletesDoNothing) {
  kit::HandleTable<int> table(kit::HandleKind::Other);
  int a = table.Add(1);
  int b = table.Add(2);
  EXPECT_TRUE(table.Remove(a));
  EXPECT_FALSE(table.Remove(a));
  EXPECT_FALSE(table.Remove(0));
  EXPECT_FALSE(table.Remove(-1));
  EXPECT_FALSE(table.Remove(12345));
  ASSERT_NE(table.Find(b), nullptr);
  EXPECT_EQ(*table.Find(b), 2);
  EXPECT_EQ(table.Find(a), nullptr);
}

TEST(HandleTable, KindIsCarriedInTheNumber) {
  kit::HandleTable<int> images(kit::HandleKind::Image);
  kit::HandleTable<int> fonts(kit::HandleKind::Font);
  int image = images.Add(1);
  int font = fonts.Add(1);
  EXPECT_EQ(kit::HandleKindOf(image), static_cast<int>(kit::HandleKind::Image));
  EXPECT_EQ(kit::HandleKindOf(font), static_cast<int>(kit::HandleKind::Font));
  // -1 has every bit set, so its kind must be 0 in spite of the bits where a kind would be.
  EXPECT_EQ(kit::HandleKindOf(-1), 0);
  EXPECT_EQ(kit::HandleKindOf(0), 0);
  EXPECT_FALSE(kit::CloseKitHandle(-1));
  EXPECT_FALSE(kit::CloseKitHandle(0));
}

}  // namespace

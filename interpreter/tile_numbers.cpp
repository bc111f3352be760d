/*
 * Pure arithmetic without state of its own: one function shifts a number between tile numbering
 * and flag index, the others turn matching neighbours into autotile digits.
 */
#include "interpreter/tile_numbers.h"

#include "data/basic_data.h"
#include "data/game_data_version.h"

namespace {

constexpr int kUnconvertedVersion = 230;
constexpr int32_t kAutotileSlots = 16;

}  // namespace

int32_t ConvertTileNumber(int32_t n, int direction) {
  if (GameDataVersion() >= kUnconvertedVersion && TheBasicData.IsUtf8() == 1) return n;
  if (direction == 1) return n < kAutotileSlots ? n : n + kAutotileSlots;
  if (direction == -1) {
    if (n < kAutotileSlots) return n;
    // Index 20 lies in the gap that no shifted tile number reaches and gives -1, while 40 gives
    // 24.
    return n < 2 * kAutotileSlots ? -1 : n - kAutotileSlots;
  }
  return n;
}

int32_t AutotileCornerCode(bool verticalSame, bool horizontalSame, bool diagonalSame) {
  if (verticalSame && horizontalSame) return diagonalSame ? 4 : 3;
  if (horizontalSame) return 2;
  return verticalSame ? 1 : 0;
}

int32_t AutotileCode(const bool (&same)[9]) {
  enum { kTopLeft, kTop, kTopRight, kLeft, kMiddle, kRight, kBottomLeft, kBottom, kBottomRight };
  // With only top, left and top-left the same, the quarters give 4, 1, 2 and 0, so the code is
  // 4120.
  return AutotileCornerCode(same[kTop], same[kLeft], same[kTopLeft]) * 1000 +
         AutotileCornerCode(same[kTop], same[kRight], same[kTopRight]) * 100 +
         AutotileCornerCode(same[kBottom], same[kLeft], same[kBottomLeft]) * 10 +
         AutotileCornerCode(same[kBottom], same[kRight], same[kBottomRight]);
}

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
    return n < 2 * kAutotileSlots ? -1 : n - kAutotileSlots;
  }
  return n;
}

#include "shell/main/row_draw_order.h"

#include <algorithm>

#include "map/current_map_geometry.h"
#include "state/engine_state.h"

namespace {

constexpr int kSetCount = 3;
constexpr int kSetBelow = 0;
constexpr int kSetOrdinary = 1;
constexpr int kSetTop = 2;

int32_t UnitOf(int32_t size) { return size == 48 ? 4 : size / 8; }

bool IsChipSize(int32_t size) { return size == 16 || size == 32 || size == 40 || size == 48; }

}  // namespace

void RowDrawOrder::Build(const RowDrawInput& input) {
  chip_ = std::max(1, input.ChipSize);
  // Any other setting would divide by a unit that was never set: the chip size in use stands
  // for it.
  setting_ = IsChipSize(input.ChipSetting) ? input.ChipSetting : chip_;
  unit_ = std::max(1, UnitOf(IsChipSize(setting_) ? setting_ : 32));
  gameHeight_ = input.GameHeight;
  mapHeight_ = std::max(0, input.MapHeight);
  loopY_ = input.LoopY;
  lapsShownY_ = input.LoopY && input.LapsShownY;
  zoomed_ = input.Zoomed;
  zoom_ = std::max(1, input.ZoomPercent);
  bucketsPerChip_ = std::max(1, setting_ / unit_);
  const int32_t visibleRows = gameHeight_ / chip_;
  rows_ = visibleRows + 2;
  cursorRow_ = cursorPosition_ = cursorSet_ = 0;
  rowReturned_ = false;
  rowOffset_ = 0;
  int32_t margin = input.UpperMargin ? *input.UpperMargin : 0;
  // A range the tile view has not computed yet counts as one row above the screen.
  if (margin <= kNoTileViewValue) margin = -1;
  if (input.Zoomed) {
    margin = std::min(margin, -1);
    rowOffset_ = std::max(0, -(margin * chip_ / unit_));
    rows_ = std::max(rows_, gameHeight_ * 100 / zoom_ / chip_ + 200 / zoom_);
  }
  if (input.ViewMode == 1) {
    margin = std::min(margin, -1);
    rowOffset_ = -(margin * chip_ / unit_);
    // A zoom of 0 would divide by zero: at least 1, as in the zoomed case.
    rows_ = gameHeight_ * 100 / zoom_ / chip_ + 200 / zoom_;
  }
  if (input.UpperMargin) *input.UpperMargin = margin;
  phase_ = (bucketsPerChip_ - (input.ScrollY / unit_) % bucketsPerChip_) % bucketsPerChip_;
  // The lap of first codes: the foot lines below the line a chip above the first code's bucket,
  // down one lap (a character whose foot line is the first code's bucket stands on its row).
  cutLine_ = (int64_t{phase_} - rowOffset_ - bucketsPerChip_) * unit_;
  lineShift_ = 0;
  rowShift_ = 0;
  const int64_t lap = int64_t{chip_} * mapHeight_;
  if (lapsShownY_ && lap > 0 && input.ScrollY >= 0) {
    // The upper tiles of a row are drawn in every copy at once, so the order of the rows is cut
    // somewhere in the lap: less than a chip above the foot line of the top row of the copy the
    // characters are drawn in (of those resting on whole cells), so that none of them stands
    // across the cut. The lap begins whole chips further down, and the rows' codes are named as
    // many rows on.
    const int64_t top = int64_t{input.LapMiddleY} - lap / 2 + chip_ / 2;
    const int64_t firstFoot = top + IntoFirstLap(int64_t{input.RestingFootY} - top, chip_);
    const int64_t below = firstFoot - 1 - cutLine_;
    const int64_t rows = (below - IntoFirstLap(below, chip_)) / chip_;
    cutLine_ += rows * chip_;
    lineShift_ = rows * chip_;
    rowShift_ = static_cast<int32_t>(IntoFirstLap(rows, mapHeight_) * chip_);
  }
  buckets_ = bucketsPerChip_ * (mapHeight_ + 1);
  if (visibleRows >= mapHeight_) buckets_ += (chip_ / unit_) * 2;
  for (auto& set : sets_) set.assign(static_cast<std::size_t>(rowOffset_ + buckets_ + 1), std::vector<int>());

  const int heroSet = input.Hero.Top ? kSetTop : input.Hero.Below ? kSetBelow : kSetOrdinary;
  for (std::size_t i = 0; i < input.Events.size(); ++i) {
    const RowDrawInput::Character& event = input.Events[i];
    if (event.Below && !event.Top) Add(kSetBelow, static_cast<int>(i), event, true);
  }
  for (std::size_t i = 0; i < input.Events.size(); ++i) {
    const RowDrawInput::Character& event = input.Events[i];
    if (!event.Below && !event.Top) Add(kSetOrdinary, static_cast<int>(i), event, true);
  }
  for (int k = static_cast<int>(input.Followers.size()) - 1; k >= 0; --k) {
    RowDrawInput::Character follower = input.Followers[static_cast<std::size_t>(k)];
    follower.ScreenBaseY = std::max(0, follower.ScreenBaseY);
    Add(heroSet, kDrawOrderFirstFollower - k, follower, true);
  }
  Add(heroSet, kDrawOrderHero, input.Hero, false);
  for (std::size_t i = 0; i < input.Events.size(); ++i) {
    if (input.Events[i].Top) Add(kSetTop, static_cast<int>(i), input.Events[i], true);
  }
}

int32_t RowDrawOrder::LineOf(int32_t footLine) const {
  // Where the view shows the map once the foot line already lies in the copy on the screen, and
  // the buckets run down it in screen order.
  if (!lapsShownY_ || mapHeight_ <= 0) return footLine / unit_ % buckets_;
  // Where it shows the map more than once down, the upper tiles of a row are drawn in every copy
  // of it at once, at the row's first code. A foot line is moved by whole laps into the order's
  // lap (Build), and up to the lap of first codes. Lines above the buckets the sets hold come
  // first.
  const int64_t lap = int64_t{chip_} * mapHeight_;
  const int64_t y = RaiseByLaps(LowerByLaps(footLine, cutLine_ + lap, lap), cutLine_ + 1, lap) - lineShift_;
  return static_cast<int32_t>(std::max<int64_t>(y / unit_, -rowOffset_) % buckets_);
}

void RowDrawOrder::Add(int set, int code, const RowDrawInput::Character& character, bool testVisible) {
  const int32_t line = LineOf(character.ScreenBaseY);
  const int32_t bucket = line + rowOffset_;
  if (bucket < 0 || bucket >= static_cast<int32_t>(sets_[set].size())) return;
  if (testVisible && (setting_ / unit_) * (rows_ + character.GraphicHeight / setting_) < line) return;
  sets_[set][static_cast<std::size_t>(bucket)].push_back(code);
}

int RowDrawOrder::Next(int32_t y) {
  int32_t scanRows = gameHeight_ / chip_ + 30;
  if (zoomed_) scanRows = std::max(scanRows, gameHeight_ * 100 / zoom_ / chip_ + 3000 / zoom_);
  const int32_t phase = (bucketsPerChip_ - (y / unit_) % bucketsPerChip_) % bucketsPerChip_;
  while (cursorSet_ < kSetCount) {
    const std::vector<std::vector<int>>& set = sets_[cursorSet_];
    const int32_t scanned = std::min(static_cast<int32_t>(set.size()), scanRows * chip_ / unit_);
    if (cursorRow_ >= scanned) {
      ++cursorSet_;
      cursorRow_ = cursorPosition_ = 0;
      rowReturned_ = false;
      continue;
    }
    const std::vector<int>& bucket = set[static_cast<std::size_t>(cursorRow_)];
    if (cursorPosition_ < static_cast<int>(bucket.size())) return bucket[static_cast<std::size_t>(cursorPosition_++)];
    if (cursorSet_ == kSetOrdinary && !rowReturned_ && cursorRow_ % bucketsPerChip_ == phase) {
      rowReturned_ = true;
      const int32_t i = cursorRow_;
      int32_t row = (i - rowOffset_) / bucketsPerChip_;
      // The rows named as many rows on as the order's lap begins below the lap of first codes.
      const int32_t rowY = y >= 0 ? y + rowShift_ : y;
      if (rowY < 0 || rowY >= unit_) {
        row += i < rowOffset_ ? rowY / chip_ - 1 : (rowY - unit_) / chip_;
      } else {
        row += (rowY - unit_) / chip_ - 1;
      }
      if (loopY_ && mapHeight_ > 0) {
        while (row < 0) row += mapHeight_;
      }
      if (row < 0) row = kDrawOrderNoRow;
      return kDrawOrderUpperRowBase - row;
    }
    ++cursorRow_;
    cursorPosition_ = 0;
    rowReturned_ = false;
  }
  return kDrawOrderEnd;
}

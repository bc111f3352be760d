/*
 * Passes the settings gathered by the chained setters to the picture table, with one table call
 * for each kind of show, move or erase. The builders are not changed here, so one can be applied
 * to several ranges in turn.
 */
#include "tests/support/picture_builder.h"

#include "screen/picture_table.h"

namespace testsupport {

void PictureShow::On(PictureTable& table, int32_t first, int32_t last) const {
  table.ShowRange(first, last, source_, splitX_, splitY_, x_, y_, pattern_, opacity_,
                  BlendAndFlags(), time_, zoomX_, zoomY_, angle_, anchor_, colour_, delay_,
                  relative_ ? 1 : 0, window_ ? 1 : 0);
}

// The place comes from Corners alone; what At and Window set is not passed.
void PictureShow::OnFourCorners(PictureTable& table, int32_t first, int32_t last) const {
  table.ShowRangeFourCorners(first, last, source_, splitX_, splitY_, corners_, pattern_,
                             opacity_, BlendAndFlags(), time_, zoomX_, zoomY_, angle_, anchor_,
                             colour_, delay_, relative_ ? 1 : 0);
}

// Split, Corners and Window have no effect on a text show.
void PictureShow::OnText(PictureTable& table, int32_t first, int32_t last) const {
  table.ShowRangeText(first, last, source_, x_, y_, pattern_, opacity_, BlendAndFlags(), time_,
                      zoomX_, zoomY_, angle_, anchor_, colour_, delay_, relative_ ? 1 : 0);
}

// The target is the first corner pair, the slots that To also fills. With neither To nor Corners
// called it is 0, 0 and not a keep value.
void PictureMove::On(PictureTable& table, int32_t first, int32_t last) const {
  table.MoveRange(first, last, corners_[0], corners_[1], pattern_, opacity_, blend_, time_,
                  zoomX_, zoomY_, angle_, colour_, delay_, relative_);
}

void PictureMove::OnFourCorners(PictureTable& table, int32_t first, int32_t last) const {
  table.MoveRangeFourCorners(first, last, corners_, pattern_, opacity_, blend_, time_, zoomX_,
                             zoomY_, angle_, colour_, delay_, relative_);
}

void ErasePictures(PictureTable& table, int32_t first, int32_t last, int32_t fadeFrames,
                   int32_t delay, int32_t colour) {
  table.EraseRange(first, last, fadeFrames, delay, colour);
}

}  // namespace testsupport

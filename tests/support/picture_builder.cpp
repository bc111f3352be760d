#include "tests/support/picture_builder.h"

#include "screen/picture_table.h"

namespace testsupport {

void PictureShow::On(PictureTable& table, int32_t first, int32_t last) const {
  table.ShowRange(first, last, source_, splitX_, splitY_, x_, y_, pattern_, opacity_,
                  BlendAndFlags(), time_, zoomX_, zoomY_, angle_, anchor_, colour_, delay_,
                  relative_ ? 1 : 0, window_ ? 1 : 0);
}

}  // namespace testsupport

#include "shell/main/row_draw_order.h"

RowDrawOrder::RowDrawOrder(int32_t chipSetting, int32_t chipSize)
    : chipSize_(chipSize), chipSetting_(chipSetting) {}

// Least bodies until the order's own work below lands: nothing is ordered.
void RowDrawOrder::Build(const RowDrawInput& input) { (void)input; }
int RowDrawOrder::Next(int32_t y) {
  (void)y;
  return kDrawOrderEnd;
}
void RowDrawOrder::Add(int set, int code, const RowDrawInput::Character& character,
                       bool testVisible) {
  (void)set;
  (void)code;
  (void)character;
  (void)testVisible;
}

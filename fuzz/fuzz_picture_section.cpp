// The pictures section of a save file (any format number), read into a table of its own as a
// snapshot reads it (no images loaded, no own screens made), once as a UTF-8 save and once as a
// save in the game's code page.
#include "base/save_buffer.h"
#include "fuzz/fuzz_support.h"
#include "screen/picture_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  for (int32_t utf8 : {1, 0}) {
    fuzz::BeginSaveSection(data, size);
    TheSaveBuffer.SaveIsUtf8 = utf8;
    PictureTable table;
    table.Load(TheSaveBuffer, false);
  }
  return 0;
}

// The system variables and strings as a game writes and reads them: the input is a list of
// writes and reads (an operation byte, the entry's number, then a 32-bit value or a text of a
// length byte's length); the panorama and fog texts are then read as their layers read them.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "interpreter/system_variables.h"
#include "interpreter/variable_store.h"
#include "map/scrolling_layer.h"
#include "state/system_state.h"
#include "tests/support/interpreter_harness.h"

namespace {

constexpr int32_t kSystemVariable = variable_number::kSystemVariableFirst;
constexpr int32_t kSystemString = variable_number::kSystemStringFirst;
constexpr int32_t kPanoramaString = 30;
constexpr int32_t kFogString = 31;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  // The harness's world answers the party's graphics; the store is not the live one, so no
  // write reaches the window.
  static testsupport::InterpreterHarness harness;
  static bool sized = [] {
    harness.world.Party.resize(3);
    return true;
  }();
  (void)sized;
  ResetSystemValueGlobals();
  SystemState state;
  VariableStore store;
  store.SystemStateRef = &state;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t operation = data[at] % 4;
    const int32_t number = data[at + 1];
    at += 2;
    if (operation == 0 && at + 4 <= size) {
      const int32_t value = static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                                 static_cast<uint32_t>(data[at + 3]) << 24);
      at += 4;
      store.SetInt(kSystemVariable + number, value);
    } else if (operation == 1 && at < size) {
      const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
      store.SetString(kSystemString + number,
                      std::string(reinterpret_cast<const char*>(data + at + 1), length));
      at += 1 + length;
    } else if (operation == 2) {
      store.GetInt(kSystemVariable + number);
    } else {
      store.GetString(kSystemString + number);
    }
  }
  ParseLayerText(store.GetString(kSystemString + kPanoramaString));
  ParseLayerText(store.GetString(kSystemString + kFogString));
  return 0;
}

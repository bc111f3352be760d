// The input-log section of a save file, then a replay of what it read.
#include "base/save_buffer.h"
#include "fuzz/fuzz_support.h"
#include "state/input_recorder.h"

// Frames replayed at most from a log that was read.
constexpr int kReplayedFrames = 1000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  TheSaveBuffer.BeginReading(std::vector<uint8_t>(data, data + size));
  InputRecorder recorder;
  if (recorder.Load()) {
    for (int frame = 0; frame < kReplayedFrames && recorder.ReadPosition <
                                                       static_cast<int32_t>(recorder.Codes.size());
         ++frame) {
      recorder.PlaybackFrame();
    }
  }
  return 0;
}

/*
 * Packs the keys of a frame into one byte and stores them as runs in two parallel lists: a run
 * length or marker in Codes, its key byte or random seed in Values. While recording, the current
 * run waits in RunLength and RunKeys until the keys change, the run is full or a seed is recorded.
 * Playback walks the lists from ReadPosition and uses up the run lengths as it goes, so a
 * recording plays once.
 */
#include "state/input_recorder.h"

#include <string_view>

#include "base/error_report.h"
#include "base/save_buffer.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "state/engine_random.h"

InputRecorder TheInputRecorder;
bool ReplayMode = false;
bool ReplayStopRequest = false;

// Up with Confirm gives 0x01 + 0x10 = 0x11. FromKeyByte must keep the same bits, or recorded runs
// replay as other keys.
uint8_t RecordedInput::KeyByte() const {
  return static_cast<uint8_t>((Up ? 0x01 : 0) | (Down ? 0x02 : 0) | (Left ? 0x04 : 0) |
                              (Right ? 0x08 : 0) | (Confirm ? 0x10 : 0) | (Cancel ? 0x20 : 0) |
                              (Sub ? 0x40 : 0) | (Button11 ? 0x80 : 0));
}

RecordedInput RecordedInput::FromKeyByte(uint8_t keys) {
  RecordedInput input;
  input.Up = keys & 0x01;
  input.Down = keys & 0x02;
  input.Left = keys & 0x04;
  input.Right = keys & 0x08;
  input.Confirm = keys & 0x10;
  input.Cancel = keys & 0x20;
  input.Sub = keys & 0x40;
  input.Button11 = keys & 0x80;
  return input;
}

InputRecorder::InputRecorder() { RecordSeed(EngineRandom::Next(EngineRandom::kReadSeed)); }

void InputRecorder::RecordSeed(uint32_t seed) {
  // The waiting run goes out first, so the seed stands behind the frames that came before it.
  FlushRun();
  Codes.push_back(kSeedMarker);
  Values.push_back(static_cast<int32_t>(seed));
}

void InputRecorder::FlushRun() {
  if (RunLength > 0) {
    Codes.push_back(static_cast<uint8_t>(RunLength));
    Values.push_back(RunKeys);
  }
  RunLength = 0;
  RunKeys = 0;
}

void InputRecorder::RecordFrame(bool up, bool down, bool left, bool right, bool confirm,
                                bool cancel, bool sub, bool button11) {
  RecordFrame(RecordedInput{up, down, left, right, confirm, cancel, sub, button11});
}

void InputRecorder::RecordFrame(const RecordedInput& input) {
  uint8_t keys = input.KeyByte();
  if (keys == RunKeys) {
    ++RunLength;
    if (RunLength >= kMaxRunLength) {
      Codes.push_back(static_cast<uint8_t>(kMaxRunLength));
      Values.push_back(RunKeys);
      // RunKeys stays, so further frames with the same keys count up a new entry.
      RunLength = 0;
    }
    return;
  }
  // The length is 0 after a flush or a full run; an entry written then would hold no frames.
  if (RunLength > 0) {
    Codes.push_back(static_cast<uint8_t>(RunLength));
    Values.push_back(RunKeys);
  }
  RunKeys = keys;
  RunLength = 1;
}

void InputRecorder::PlaybackFrame(bool& up, bool& down, bool& left, bool& right, bool& confirm,
                                  bool& cancel, bool& sub, bool& button11) {
  RecordedInput input = PlaybackFrame();
  up = input.Up;
  down = input.Down;
  left = input.Left;
  right = input.Right;
  confirm = input.Confirm;
  cancel = input.Cancel;
  sub = input.Sub;
  button11 = input.Button11;
}

// An entry with code 3 and value 0x11 returns Up and Confirm for three calls while its code falls
// to 0; the fourth call steps past it.
RecordedInput InputRecorder::PlaybackFrame() {
  RecordedInput input;
  if (ReadPosition < 0) ReadPosition = 0;
  while (static_cast<std::size_t>(ReadPosition) < Codes.size()) {
    uint8_t code = Codes[ReadPosition];
    int32_t value =
        static_cast<std::size_t>(ReadPosition) < Values.size() ? Values[ReadPosition] : 0;
    if (code >= 1 && code < kSeedMarker) {
      if (value != 0) input = RecordedInput::FromKeyByte(static_cast<uint8_t>(value));
      Codes[ReadPosition] = static_cast<uint8_t>(code - 1);
      ++FramesReplayed;
      return input;
    }
    // A differing seed is only reported and playback goes on; entries before kFirstCheckedIndex
    // are not compared.
    if (code == kSeedCheckMarker && ReadPosition >= kFirstCheckedIndex) {
      int32_t current = static_cast<int32_t>(EngineRandom::Next(EngineRandom::kReadSeed));
      if (value != current) {
        TestPlayError(
            true,
            FormatText(GetLocalizedText(std::string_view("乱数シードが違います 保存=%d 現在=%d")),
                       value, current));
      }
    }
    ++ReadPosition;
  }
  TestPlayError(true, GetLocalizedText(std::string_view("リプレイデータが終了しました")));
  // ReadPosition stays at the end, so a further call reports and requests the stop again.
  ReplayStopRequest = true;
  ++FramesReplayed;
  return input;
}

// Writes the mark that Load takes as no recording: it then succeeds and leaves the lists alone.
void InputRecorder::Save() const { TheSaveBuffer.WriteByte(0); }

bool InputRecorder::Load() {
  SaveBuffer& buffer = TheSaveBuffer;
  uint8_t present = 0;
  if (!buffer.ReadByte(present)) return false;
  if (present != 1) return true;
  int32_t rawCount = 0;
  if (!buffer.ReadInt32(rawCount)) return false;
  // Each entry takes at least two bytes: a count the remaining bytes cannot hold is a broken
  // section, refused before anything is sized by it.
  uint32_t count = static_cast<uint32_t>(rawCount);
  // A negative count fails here too, since -1 becomes 4294967295 as unsigned.
  if (count > static_cast<uint32_t>(buffer.Remaining()) / 2) {
    buffer.SaveBroken = 1;
    return false;
  }
  // Filled apart from the members, so a read that fails halfway leaves Codes and Values unchanged.
  std::vector<uint8_t> codes(count);
  std::vector<int32_t> values(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!buffer.ReadByte(codes[i])) return false;
    if (codes[i] < kSeedMarker) {
      uint8_t keys = 0;
      if (!buffer.ReadByte(keys)) return false;
      values[i] = keys;
    } else if (!buffer.ReadInt32(values[i])) {
      return false;
    }
  }
  Codes = std::move(codes);
  Values = std::move(values);
  return true;
}

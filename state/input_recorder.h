// The input log: the eight basic input flags of every frame, run-length coded, with the random
// seed in front. The only inputs that drive a game are those flags and the random numbers, so a
// log replayed from its seed plays the game again: while a replay runs, the input poll takes
// each frame's flags from the log instead of the devices.
#pragma once

#include <cstdint>
#include <vector>

// The eight flags of one frame, in the order of the key byte's bits 0 to 7.
struct RecordedInput {
  bool Up = false;
  bool Down = false;
  bool Left = false;
  bool Right = false;
  bool Confirm = false;
  bool Cancel = false;
  bool Sub = false;
  bool Button11 = false;

  uint8_t KeyByte() const;
  static RecordedInput FromKeyByte(uint8_t keys);
  friend bool operator==(const RecordedInput&, const RecordedInput&) = default;
};

class InputRecorder {
 public:
  // Longest run one code holds.
  static constexpr int32_t kMaxRunLength = 240;
  static constexpr uint8_t kSeedMarker = 250;
  static constexpr uint8_t kSeedCheckMarker = 251;
  // Seed checks among the first codes of a log are passed over.
  static constexpr int32_t kFirstCheckedIndex = 10;

  // An empty log that starts with the current seed.
  InputRecorder();

  uint8_t RunKeys = 0;
  int32_t RunLength = 0;
  // A run length 1 to 240, or a marker (250 seed, 251 seed check).
  std::vector<uint8_t> Codes;
  // Per code: the run's key byte, or a marker's seed.
  std::vector<int32_t> Values;
  int32_t ReadPosition = 0;
  int32_t FramesReplayed = 0;

  // Ends the open run and appends a seed marker.
  void RecordSeed(uint32_t seed);
  // Appends the open run, if any, and starts none.
  void FlushRun();
  void RecordFrame(bool up, bool down, bool left, bool right, bool confirm, bool cancel, bool sub,
                   bool button11);
  void RecordFrame(const RecordedInput& input);
  // The flags of the next replayed frame. The log is consumed as it is replayed. When it runs
  // out, the end is reported and ReplayStopRequest set.
  void PlaybackFrame(bool& up, bool& down, bool& left, bool& right, bool& confirm, bool& cancel,
                     bool& sub, bool& button11);
  RecordedInput PlaybackFrame();

  // The save section (over TheSaveBuffer). The engine never writes its log out: the section is
  // only the "no log" byte. A section that carries a log is read into Codes and Values; false
  // when the data ends early or its count cannot fit the bytes that remain.
  void Save() const;
  bool Load();
};

extern InputRecorder TheInputRecorder;
// A replay runs.
extern bool ReplayMode;
// End the replay at the next pass of the game loop.
extern bool ReplayStopRequest;

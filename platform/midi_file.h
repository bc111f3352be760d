// The timing of a standard MIDI file: its ticks, tempo map and length, read from the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

struct MidiTiming {
  int format = 0;
  int trackCount = 0;
  int division = 480;             // ticks per quarter note, or per second for SMPTE timing
  bool smpte = false;
  long long lengthTicks = 0;      // the last event of any track
  struct TempoChange {
    long long tick = 0;
    int microsecondsPerQuarter = 500000;
    double startMs = 0;           // the song time at this change
  };
  std::vector<TempoChange> tempos;  // sorted by tick, the first at tick 0

  // Song time in milliseconds at a tick, at the file's own tempo.
  double TicksToMs(long long tick) const;
  // The tick at a song time in milliseconds.
  long long MsToTicks(double milliseconds) const;
  double LengthMs() const { return TicksToMs(lengthTicks); }
};

// Reads the timing of a file image; false when it is no standard MIDI file, when a chunk runs
// past the end of the file, or when the file holds fewer tracks than its header counts.
bool ReadMidiTiming(const uint8_t* bytes, std::size_t size, MidiTiming& timing);

}  // namespace kit

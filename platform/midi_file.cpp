/*
 * Reads a MIDI file image once into a MidiTiming, then converts between ticks and milliseconds
 * from that alone. ReadMidiTiming checks the header, has each track walked for its last tick and
 * tempo changes, and merges the changes into one sorted map with start times. TicksToMs and
 * MsToTicks look up the change in force and go on linearly from it, so for positive input they
 * need a timing that was read successfully.
 */
#include "platform/midi_file.h"

#include <algorithm>
#include <cstring>

namespace kit {
namespace {

uint32_t Read32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A variable-length quantity; false when it runs past the end.
bool ReadVariable(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
  // Seven bits per byte, high bit meaning more follow: 0x81 0x48 gives 1 * 128 + 72 = 200. A
  // fourth byte that still has the high bit set fails.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    uint8_t byte = *p++;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// Program change and channel pressure carry one data byte, the other channel messages two; a wrong
// count would put the walk out of step with the events.
int DataBytesOf(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      return 2;
  }
}

// Walks one track, collecting its tempo changes; the tick of its last event.
long long WalkTrack(const uint8_t* p, const uint8_t* end,
                    std::vector<MidiTiming::TempoChange>& tempos) {
  long long tick = 0;
  uint8_t running = 0;
  while (p < end) {
    uint32_t delta = 0;
    if (!ReadVariable(p, end, delta)) break;
    if (p >= end) break;
    // Kept apart from tick until the event has been read whole, so an event cut off by the track's
    // end does not lengthen the song.
    long long at = tick + delta;
    uint8_t status = *p;
    if (status == 0xFF) {
      if (end - p < 2) break;
      uint8_t type = p[1];
      p += 2;
      uint32_t length = 0;
      if (!ReadVariable(p, end, length) || static_cast<uint32_t>(end - p) < length) break;
      tick = at;
      if (type == 0x51 && length >= 3)
        tempos.push_back({at, int((p[0] << 16) | (p[1] << 8) | p[2]), 0});
      p += length;
      if (type == 0x2F) break;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      ++p;
      uint32_t length = 0;
      if (!ReadVariable(p, end, length) || static_cast<uint32_t>(end - p) < length) break;
      p += length;
      tick = at;
      continue;
    }
    if (status & 0x80) {
      // Remembered because following events may leave out the status byte; their first byte is
      // then data and is not skipped here.
      running = status;
      ++p;
    } else if (running == 0) {
      break;  // data byte without a status: the track is damaged from here
    }
    int count = DataBytesOf(running);
    if (end - p < count) break;
    p += count;
    tick = at;
  }
  return tick;
}

}  // namespace

double MidiTiming::TicksToMs(long long tick) const {
  if (tick <= 0) return 0;
  if (smpte) return tick * 1000.0 / division;
  // Finds the first change after the tick, so the one before it is in force; the entry at tick 0
  // ensures there is one. At division 480, tick 960 at 500000 microseconds per quarter is 960 *
  // 500 / 480 = 1000 ms.
  auto it = std::upper_bound(tempos.begin(), tempos.end(), tick,
                             [](long long t, const TempoChange& c) { return t < c.tick; });
  const TempoChange& change = *(it - 1);
  return change.startMs +
         (tick - change.tick) * (change.microsecondsPerQuarter / 1000.0) / division;
}

long long MidiTiming::MsToTicks(double milliseconds) const {
  if (milliseconds <= 0) return 0;
  if (smpte) return static_cast<long long>(milliseconds * division / 1000.0);
  auto it = std::upper_bound(tempos.begin(), tempos.end(), milliseconds,
                             [](double ms, const TempoChange& c) { return ms < c.startMs; });
  const TempoChange& change = *(it - 1);
  return change.tick + static_cast<long long>((milliseconds - change.startMs) * division /
                                              (change.microsecondsPerQuarter / 1000.0));
}

bool ReadMidiTiming(const uint8_t* bytes, std::size_t size, MidiTiming& timing) {
  timing = MidiTiming();
  if (!bytes || size < 14 || std::memcmp(bytes, "MThd", 4) != 0) return false;
  uint32_t headerLength = Read32(bytes + 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  timing.format = (bytes[8] << 8) | bytes[9];
  timing.trackCount = (bytes[10] << 8) | bytes[11];
  int division = (bytes[12] << 8) | bytes[13];
  if (division & 0x8000) {
    // The high byte is the negative frame rate in two's complement: 0xE728 gives 256 - 231 = 25
    // frames of 40 ticks, 1000 ticks per second.
    int framesPerSecond = 256 - (division >> 8);
    timing.smpte = true;
    timing.division = framesPerSecond * (division & 0xFF);
  } else {
    timing.division = division;
  }
  if (timing.division <= 0) return false;
  std::vector<MidiTiming::TempoChange> found;
  std::size_t at = 8 + headerLength;
  int tracks = 0;
  // Every chunk up to the last track the header counts must lie inside the file, and the file
  // must hold that many tracks: the player is given no file whose chunks it could not walk.
  while (at + 8 <= size && tracks < timing.trackCount) {
    uint32_t length = Read32(bytes + at + 4);
    // The loop condition keeps at + 8 within size, so this subtraction cannot wrap.
    if (length > size - at - 8) return false;
    const uint8_t* begin = bytes + at + 8;
    const uint8_t* end = begin + length;
    if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
      timing.lengthTicks = std::max(timing.lengthTicks, WalkTrack(begin, end, found));
      ++tracks;
    }
    at += 8 + static_cast<std::size_t>(length);
  }
  if (tracks == 0 || tracks < timing.trackCount) return false;
  // Stable, so that of changes at one tick the last one found stays last and wins below.
  std::stable_sort(found.begin(), found.end(),
                   [](const MidiTiming::TempoChange& a, const MidiTiming::TempoChange& b) { return a.tick < b.tick; });
  timing.tempos.push_back({0, 500000, 0});
  for (const MidiTiming::TempoChange& change : found) {
    // A zero tempo would make MsToTicks divide by zero.
    if (change.microsecondsPerQuarter <= 0) continue;
    if (change.tick == timing.tempos.back().tick)
      timing.tempos.back().microsecondsPerQuarter = change.microsecondsPerQuarter;
    else
      timing.tempos.push_back(change);
  }
  for (std::size_t i = 1; i < timing.tempos.size(); ++i) {
    const MidiTiming::TempoChange& previous = timing.tempos[i - 1];
    timing.tempos[i].startMs =
        previous.startMs + (timing.tempos[i].tick - previous.tick) *
                               (previous.microsecondsPerQuarter / 1000.0) / timing.division;
  }
  return true;
}

}  // namespace kit

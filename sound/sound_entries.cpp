/*
 * Reads sound-list entries from the System DB with slot checks, and keeps flags, percentages and
 * fade lengths within bounds for the sound manager.
 */
#include "sound/sound_entries.h"

#include <algorithm>
#include <limits>

#include "data/database.h"
#include "sound/sound_state.h"

namespace sound_entries {

// A negative count becomes 0, so the slot checks below then reject every slot.
int ListSize(int kind) { return std::max(0, SystemDb.GetDataCount(ListType(kind))); }

std::string EntryName(int kind, int slot) {
  if (slot < 0 || slot >= ListSize(kind)) return std::string();
  return SystemDb.GetString(ListType(kind), slot, 0);
}

int EntryField(int kind, int slot, int field) {
  if (slot < 0 || slot >= ListSize(kind) || field >= SystemDb.GetFieldCount(ListType(kind)))
    return 0;
  return SystemDb.GetInt(ListType(kind), slot, field);
}

// Mode 1 lets only kind 2 play, mode 2 only the other kinds, mode 3 all of them; any other mode
// lets none play.
bool KindAllowed(int kind) {
  int mode = *SoundState.SoundModeSetting;
  return kind == 2 ? (mode == 1 || mode == 3) : (mode == 2 || mode == 3);
}

int FlagAt(const std::vector<int>& flags, int slot) {
  if (slot < 0 || slot >= static_cast<int>(flags.size())) return 0;
  return flags[slot];
}

// Setting slot 5 of a 3-entry array grows it to 6, with slots 3 and 4 reading 0.
void SetFlag(std::vector<int>& flags, int slot, int value) {
  if (slot < 0) return;
  if (slot >= static_cast<int>(flags.size())) flags.resize(slot + 1, 0);
  flags[slot] = value;
}

// Multiplies in long long, so two int arguments cannot overflow; 55 at 50 percent gives 27.
int PercentOf(long long value, long long percent) {
  long long scaled = value * percent / 100;
  return static_cast<int>(std::clamp<long long>(scaled, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// The upper limit leaves room for the counters' plus one.
int FadeFrames(int fadeFrames, int least) {
  return std::clamp(fadeFrames, least, std::numeric_limits<int>::max() - 1);
}

// Mixed case such as ".Ogg" matches neither spelling.
bool EndsWith(const std::string& name, const char* lower, const char* upper) {
  for (const char* ending : {lower, upper}) {
    std::string e(ending);
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

void Report(const std::string& line1, const std::string& line2) {
  SoundReport(line1, line2, SoundLocationText());
}

}  // namespace sound_entries

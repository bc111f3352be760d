// Shared by the sound manager's files: the System DB sound-list entries and the manager's
// bounded flag arrays.
#pragma once

#include <string>
#include <vector>

namespace sound_entries {

// The System DB type of a sound kind's list.
inline int ListType(int kind) { return kind + 1; }
// The number of entries of a kind's list (0 when the type is missing).
int ListSize(int kind);
// Field 0 (file name) and fields 1-3 of an entry; "" and 0 for an entry that does not exist.
std::string EntryName(int kind, int slot);
int EntryField(int kind, int slot, int field);
// True when the sound mode lets the kind play.
bool KindAllowed(int kind);
// A flag of a slot; slots outside the array read 0.
int FlagAt(const std::vector<int>& flags, int slot);
// Sets a flag, growing the array when a slot lies beyond it.
void SetFlag(std::vector<int>& flags, int slot, int value);
// value x percent / 100 (integer division), kept within int: game data and command arguments may
// hold any number.
int PercentOf(long long value, long long percent);
// Fade frames as the fade counters take them: a negative fade would make the fade's length 0 and
// divide by it, and the counters hold the fade plus one.
int FadeFrames(int fadeFrames, int least = 0);
// A name ending in one of two extensions (".ogg"/".OGG").
bool EndsWith(const std::string& name, const char* lower, const char* upper);
// Reports through the sound report, the third line the location text.
void Report(const std::string& line1, const std::string& line2);

}  // namespace sound_entries

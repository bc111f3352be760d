// Save files: the numbered files that hold the whole saveable game state. The frame around the
// sections: 20 header bytes (three key bytes, a check byte, the UTF-8 mark), the start byte, the
// game's title and the format number, the sections of the snapshot, the end byte. The bytes from
// offset 20 on are scrambled with the key bytes (data/scrambler.h).
//
// Nothing changes before a save is known good: a load reads every section into a cache
// snapshot, tests the end and the check byte, and only then reads the same bytes into the game.
// A write goes through a temporary file, so a failed save leaves the old file whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr int32_t kSaveHeaderLength = 20;
inline constexpr uint8_t kSaveFrameByte = 25;
// Bytes after the end byte that a load still accepts.
inline constexpr int32_t kMaxTrailingSaveBytes = 199;
// Format numbers from this one on come from a newer program.
inline constexpr uint16_t kFirstUnknownSaveFormat = 140;

// The save command's body: the live game into the path's cache snapshot, then into the file.
bool SaveGame(int32_t slot, const std::string& name);
// Writes the cached snapshot of a path into its file.
bool WriteSaveFile(bool reportErrors, const std::string& path);
// Writes the header section (title and format number).
void WriteSaveHeader();
// Reads a save into the cache entry of its path; intoGame then also into the running game,
// startReplay starts the replay of its input log instead.
bool LoadSaveFile(int32_t slot, bool intoGame, bool startReplay, const std::string& name);
// LoadSaveFile without the game, for a full path: into the cache entry, again when someone else
// changed the file since the cache read or wrote it.
bool ReadSaveIntoCache(const std::string& path);
// Reads and checks the header section of the file being loaded.
bool CheckSaveOwner();

// The full path of a save ("" when the name could reach outside the game folder): slot 1 and
// more name prefix + two digits + ".sav", slot 0 the name itself.
std::string SaveFilePath(int32_t slot, const std::string& name);
// The full path a save's name gives, before its links are followed ("" when the name itself
// could reach outside the game folder): where SaveFilePath is "" and this is not, the name is
// fine but the folder or the file is a link that leads outside the game folder, or leads
// nowhere. Saves are neither written nor read through such a link (a game's files could point
// anywhere); each refusal is reported with this path.
std::string NamedSaveFilePath(int32_t slot, const std::string& name);
// Reports that the save at path cannot be written (the pending saves are not written first).
void ReportUnwritableSave(const std::string& path);
// True while a save or a load holds the save buffer.
bool SaveBufferInUse();

// Test seams: the key bytes of the next writes (unset: drawn from the writer's generator), the
// free-space query and the file write.
void SetSaveKeyBytes(std::function<std::array<uint8_t, 3>()> source);
void SetSaveFreeSpaceQuery(std::function<uint64_t(const std::string& folder)> query);
void SetSaveFileWriter(
    std::function<bool(const std::string& path, const void* bytes, std::size_t size)> writer);

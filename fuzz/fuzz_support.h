// What the fuzz targets share: a scratch game folder that the readers read from, the process
// hooks made quiet (no exits, no boxes kept), the state the readers leave reset between runs, and
// an input split into two files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.h"

namespace fuzz {

// Sets up once per process (headless kit, scratch folder, hooks); later calls only reset the
// globals the readers change and empty the scratch folder.
void BeginRun();

// The scratch game folder, ending in "/": the working folder, and ExeFolder, GameFolderPath and
// DataPrefix point at it.
const std::string& GameFolder();

// Writes bytes to a file under the game folder (folders made); its full path.
std::string PutFile(const std::string& relative, const uint8_t* data, std::size_t size);
std::string PutFile(const std::string& relative, const std::vector<uint8_t>& bytes);

// Two inputs in one: a 4-byte little-endian length of the first part, the first part, then the
// second part (a length beyond the bytes takes them all).
std::pair<std::string_view, std::string_view> SplitInput(const uint8_t* data, std::size_t size);
std::vector<uint8_t> JoinInputs(const std::vector<uint8_t>& first,
                                const std::vector<uint8_t>& second);

// A save-file section as the targets take it: the save's format number (16 bits, little endian),
// then the section's bytes. BeginSaveSection hands the section to the save buffer for reading at
// that format; SaveSectionInput builds such an input.
void BeginSaveSection(const uint8_t* data, std::size_t size);
std::vector<uint8_t> SaveSectionInput(uint16_t format, const std::vector<uint8_t>& section);

// The bytes with the checksum of every Ogg page put right, so that a changed byte inside a page
// reaches the decoder instead of making the page be passed over.
std::vector<uint8_t> WithOggChecksums(const uint8_t* data, std::size_t size);

// Loads a sound file image into the kit mixer, plays it and pulls a bounded number of frames
// (the decoders through the mixer, as a game plays them), then frees it.
void PlaySoundImage(const uint8_t* data, std::size_t size);

// Writes the game's Variable DB definitions (SampleDatabase's types, unscrambled) into the game
// folder, where a Variable DB section of a save is read against them.
void PutVariableDbDefinitions();

// The database the seeds and the targets share: a type of numbers and texts with two rows, and
// an empty type.
Database SampleDatabase(int32_t kind);

}  // namespace fuzz

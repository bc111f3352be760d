/*
 * Gives the fuzz targets a scratch game folder, a known global state and ways to feed their input
 * to the readers. BeginRun comes first in a run, because it empties the folder and resets the
 * shared buffers; files and save sections are put in place after it. The split and join helpers,
 * and the two for save sections, are pairs: one builds an input in the layout that the other takes
 * apart. The sound helpers repair page checksums and drive the mixer without a real player.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "data/database.h"
#include "platform/audio.h"
#include "platform/audio_mixer.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "tests/support/database_writer.h"
#include "tests/support/test_paths.h"

namespace fuzz {
namespace {

// Frames pulled from the mixer per played sound: enough to run every decoder through its first
// blocks and a loop turn, few enough to keep a run short.
constexpr int kPulledFrames = 8192;
constexpr int kPullBlock = 1024;

std::string& Folder() {
  static std::string folder;
  return folder;
}

void PrepareOnce() {
  // The last argument 0 keeps a value already set in the environment.
  setenv("KUVO_HEADLESS", "1", 0);
  if (!kit::headless::IsHeadless()) kit::headless::UseHeadlessBackend();
  Folder() = testsupport::MakeScratchFolder("fuzz");
  // The engine runs in its game's folder, and some readers take paths relative to it.
  if (chdir(Folder().c_str()) != 0) std::perror("fuzz: scratch folder");
  // A run that ends the process is a finding of its own kind; the readers' exits only return.
  SetDataFileExitHook([](int) {});
  // Both hooks do nothing, so a database error on damaged input neither ends the process nor
  // reports anything.
  DbExitProcess = [](int) {};
  DbReportError = [](const std::string&, const std::string&, const std::string&) {};
  // The string inside Folder() was constructed before this registration, so the handler runs
  // before that string is destroyed and can still read the path.
  std::atexit([] { testsupport::RemoveScratchFolder(Folder()); });
}

}  // namespace

// The fuzzer calls its entry point many times in one process, so whatever an earlier input left in
// files or globals must be undone here, or a finding would depend on the inputs before it.
void BeginRun() {
  static bool prepared = false;
  if (!prepared) {
    PrepareOnce();
    prepared = true;
  }
  // The error_code overload makes a folder that cannot be opened yield an empty walk instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
  ExeFolder = Folder();
  GameFolderPath = Folder();
  DataPrefix = Folder();
  StringsAreUtf8 = false;
  CharacterSetIndex = 1;
  LanguageSetting = 0;
  DbAccessErrorFlag = 0;
  TheLoadBuffer.Free();
  TheSaveBuffer.Free();
  TheSaveBuffer.SaveBroken = 0;
  TheSaveBuffer.SaveFormatNumber = SaveBuffer::kCurrentSaveFormat;
  TheSaveBuffer.SaveIsUtf8 = 1;
  kit::os::ClearRecordedMessageBoxes();
}

const std::string& GameFolder() { return Folder(); }

// The relative path is appended as it stands, with no separator added, so the folder's path has to
// end in one. Missing parent folders are made, and an existing file is replaced.
std::string PutFile(const std::string& relative, const uint8_t* data, std::size_t size) {
  std::string path = Folder() + relative;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::string PutFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
  return PutFile(relative, bytes.data(), bytes.size());
}

// The first four bytes hold the first part's length in the machine's byte order, and the rest is
// both parts in turn. With 10 bytes, a length of 4 gives parts of 4 and 2 bytes; a length of 100
// is capped at 6 and leaves the second part empty. The views point into data, so they must not
// outlive it.
std::pair<std::string_view, std::string_view> SplitInput(const uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  if (size < 4) return {std::string_view(text, size), std::string_view()};
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  std::size_t first = std::min<std::size_t>(length, size - 4);
  return {std::string_view(text + 4, first), std::string_view(text + 4 + first, size - 4 - first)};
}

std::vector<uint8_t> JoinInputs(const std::vector<uint8_t>& first,
                                const std::vector<uint8_t>& second) {
  std::vector<uint8_t> joined(4);
  uint32_t length = static_cast<uint32_t>(first.size());
  std::memcpy(joined.data(), &length, 4);
  joined.insert(joined.end(), first.begin(), first.end());
  joined.insert(joined.end(), second.begin(), second.end());
  return joined;
}

// The format number comes first, low byte first: 0x2C 0x01 gives 300. An input under two bytes
// keeps the current format and is the section itself.
void BeginSaveSection(const uint8_t* data, std::size_t size) {
  uint16_t format = SaveBuffer::kCurrentSaveFormat;
  if (size >= 2) {
    format = static_cast<uint16_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
  }
  TheSaveBuffer.BeginReading(std::vector<uint8_t>(data, data + size));
  TheSaveBuffer.SaveFormatNumber = format;
}

std::vector<uint8_t> SaveSectionInput(uint16_t format, const std::vector<uint8_t>& section) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(format), static_cast<uint8_t>(format >> 8)};
  input.insert(input.end(), section.begin(), section.end());
  return input;
}

// An Ogg reader drops a page whose checksum does not match, so nearly every mutated page would be
// lost before reaching the decoder.
std::vector<uint8_t> WithOggChecksums(const uint8_t* data, std::size_t size) {
  // The page checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected, starting at 0, over
  // the page with its checksum field zeroed.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      // Each entry is the remainder of one byte shifted through the top of the register, which
      // lets the loop below take a byte per step.
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      entries[i] = r;
    }
    return entries;
  }();
  constexpr std::size_t kPageHeaderBytes = 27;
  constexpr std::size_t kChecksumAt = 22;
  std::vector<uint8_t> bytes(data, data + size);
  std::size_t at = 0;
  while (at + kPageHeaderBytes <= bytes.size()) {
    if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
      // Without a page mark here, the search moves on by one byte, so pages after stray bytes are
      // still found.
      ++at;
      continue;
    }
    const std::size_t segments = bytes[at + kPageHeaderBytes - 1];
    if (at + kPageHeaderBytes + segments > bytes.size()) break;
    std::size_t length = kPageHeaderBytes + segments;
    // The segment table gives the body's size: two segments of 255 and 10 make a page of 27 + 2 +
    // 265 = 294 bytes. A page running past the end stops the walk and keeps its bytes unchanged.
    for (std::size_t s = 0; s < segments; ++s) length += bytes[at + kPageHeaderBytes + s];
    if (at + length > bytes.size()) break;
    std::memset(&bytes[at + kChecksumAt], 0, 4);
    uint32_t crc = 0;
    for (std::size_t i = at; i < at + length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    // The field is stored lowest byte first.
    for (int i = 0; i < 4; ++i) bytes[at + kChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += length;
  }
  return bytes;
}

void PlaySoundImage(const uint8_t* data, std::size_t size) {
  // Load option 0 streams the file while it plays, 1 decodes it whole at load.
  for (int option : {0, 1}) {
    kit::SetSoundLoadOption(option);
    int sound = kit::CreateSoundFromFileImage(data, size, 3);
    // An image that one load option refuses is still tried with the other.
    if (sound <= 0) continue;
    kit::GetSoundLength(sound);
    kit::StartSound(sound, kit::kPlayLoop, 1);
    std::vector<float> out(static_cast<std::size_t>(kPullBlock) * 2);
    // Eight blocks of 1024 frames, two floats to a frame; the streams are refilled before each
    // block is mixed.
    for (int done = 0; done < kPulledFrames; done += kPullBlock) {
      kit::audio::FillStreams();
      kit::MixSoundOutput(out.data(), kPullBlock);
    }
    kit::DeleteSound(sound);
  }
  kit::SetSoundLoadOption(0);
}

void PutVariableDbDefinitions() {
  // Built once and kept for the process, but written in every run, since BeginRun deletes the
  // file.
  static const std::vector<uint8_t> definitions =
      testsupport::BuildProjectFile(SampleDatabase(kVariableDbKind));
  PutFile("BasicData/CDataBase.project", definitions);
  VariableDbProjectScrambled = false;
}

// The second row of the first type gives no values, and the second type has neither fields nor
// rows, so readers also meet these sparse cases.
Database SampleDatabase(int32_t kind) {
  return testsupport::BuildDatabase({testsupport::DbTypeBuilder("品物")
                                         .Number("値段", 5)
                                         .Text("名前")
                                         .Row("薬草", {int32_t{10}, std::string("草")})
                                         .Row("剣"),
                                     testsupport::DbTypeBuilder("空").NameMode(1)},
                                    kind);
}

}  // namespace fuzz

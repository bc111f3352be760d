/*
 * Loads the tilesets from their data file and widens records of older levels to the 32-slot
 * layout. LoadTileSetData reads the header and version byte, sets the global TilesetFormatLevel,
 * and only then calls Tileset::Read for each record, which picks its field sizes by that level.
 * Both consume the shared TheLoadBuffer, so fields must be read in file order. A DataReadError
 * thrown inside a record ends the whole load.
 */
#include "data/tileset.h"

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "platform/os.h"

int TilesetFormatLevel = 4;

namespace {

constexpr int32_t kTilesetStringBuffer = 1024;
constexpr uint8_t kFirstVersionByte = 0xCF;  // level 1; 0xD0 to 0xD2 are levels 2 to 4
constexpr uint8_t kLastVersionByte = 0xD2;
constexpr uint8_t kClosingByte = 0xCF;
constexpr uint8_t kRecordMarker = 0xFF;
// Bits of a flag that older levels carry in 0x200 as well.
constexpr int32_t kLegacyFlagBits = 0x110;
constexpr int32_t kAddedFlagBit = 0x200;
// The smallest record of the oldest level: name, 8 image names, marker, tag count, skipped byte
// and flag count.
constexpr int64_t kMinRecordBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

const char* const kLoadFailureMessage = "タイルセットデータの読み込みに失敗しました";
const char* const kRecordMessage =
    "タイルセットのロードに失敗しました、ファイル破損の可能性があります";

// A negative count would become a huge size in the resize calls, so it ends the load as a read
// error.
int32_t ReadCount() {
  int32_t count = TheLoadBuffer.ReadInt32();
  if (count < 0) throw DataReadError{};
  return count;
}

// Inserts count zero entries before index, padding a shorter list with zeros up to index first.
template <typename T>
void InsertZeros(std::vector<T>& list, std::size_t index, std::size_t count) {
  // The insert position must lie within the list: with 3 entries and index 8, the list first grows
  // to 8, then takes the zeros.
  if (list.size() < index) list.resize(index, 0);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
}

void ShowLoadFailure() {
  kit::os::MessageBox(GetLocalizedText(kLoadFailureMessage),
                      GetLocalizedText("ファイル読み込みエラー"), kit::os::kBoxOkCancel);
}

}  // namespace

Tileset::Tileset() : Tags(kTilesetImageSlots), Flags(kTilesetImageSlots, 0) {
  for (int i = 0; i < kTilesetImageSlots; ++i) Tags[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
}

bool Tileset::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  const int level = TilesetFormatLevel;
  Name = buffer.ReadString(kTilesetStringBuffer);
  int slots = level >= 4 ? 32 : level == 3 ? 16 : 8;
  for (int i = 0; i < kTilesetImageSlots; ++i) {
    ImageNames[static_cast<std::size_t>(i)] =
        i < slots ? buffer.ReadString(kTilesetStringBuffer) : std::string();
  }
  if (buffer.ReadByte() != kRecordMarker) {
    kit::os::MessageBox(GetLocalizedText(kRecordMessage), "", kit::os::kBoxOk);
  }
  int32_t tagCount = ReadCount();
  buffer.Require(tagCount);
  Tags.resize(static_cast<std::size_t>(tagCount));
  buffer.ReadBytes(Tags.data(), tagCount);
  buffer.SkipBytes(1);
  int32_t flagCount = ReadCount();
  const int flagWidth = level == 1 ? 1 : 4;
  // Level 1 stores a flag in one byte, later levels in four; the product is 64-bit because a large
  // count times 4 overflows int32_t.
  buffer.Require(static_cast<int64_t>(flagCount) * flagWidth);
  Flags.resize(static_cast<std::size_t>(flagCount));
  for (auto& flag : Flags) flag = level == 1 ? int32_t{buffer.ReadByte()} : buffer.ReadInt32();

  if (level <= 2) {
    // Old entry 8, the first tile after the 8 slots, moves to 16 here and to 32 in the next step.
    InsertZeros(Tags, 8, 8);
    InsertZeros(Flags, 8, 8);
    for (auto& flag : Flags) {
      // For example, 0x10 becomes 0x210; the zeros just inserted stay zero.
      if (flag & kLegacyFlagBits) flag |= kAddedFlagBit;
    }
  }
  // Levels 1 and 2 pass through here too, after the step above has brought them to 16 slots.
  if (level <= 3) {
    InsertZeros(Tags, 16, 16);
    InsertZeros(Flags, 16, 16);
  }
  return true;
}

TilesetList::TilesetList() : Tilesets(1) {}

bool LoadTileSetData(TilesetList& list, bool* reported) {
  bool shown = false;
  bool& told = reported != nullptr ? *reported : shown;
  told = false;
  LoadBufferRelease release;
  LoadBuffer& buffer = TheLoadBuffer;
  std::string path = GameFolderPath + "BasicData/TileSetData.dat";
  if (!buffer.LoadFileWhole(path)) return false;
  // Every refusal but a missing file and an unknown version shows its box here.
  told = true;
  try {
    DataFileHeader header = ReadDataFileHeader('M', kDataFileHeaderRoles, path);
    uint8_t version = buffer.ReadByte();
    if (version < kFirstVersionByte || version > kLastVersionByte) {
      told = false;
      return false;
    }
    TilesetFormatLevel = version - kFirstVersionByte + 1;
    int32_t count = ReadCount();
    // A record takes at least 46 bytes, so 100 tilesets need 4600; the 64-bit constant keeps the
    // product from overflowing.
    buffer.Require(count * kMinRecordBytes);
    list.Tilesets.resize(static_cast<std::size_t>(count));
    for (auto& tileset : list.Tilesets) tileset.Read();
    if (buffer.ReadByte() != kClosingByte) {
      ShowLoadFailure();
      return false;
    }
    if (!CheckDataFileBody(header, path)) return false;
  } catch (const DataReadError&) {
    ShowLoadFailure();
    return false;
  }
  return true;
}

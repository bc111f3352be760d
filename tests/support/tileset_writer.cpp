/*
 * Builds the tileset file in memory, from the header through the records to the closing byte.
 * FinishDataFile works on the complete buffer, so it comes after the last byte is written.
 */
#include "tests/support/tileset_writer.h"

namespace testsupport {

std::vector<uint8_t> WriteTileSetData(const std::vector<Tileset>& tilesets,
                                      const TilesetFileOptions& options) {
  ByteWriter writer(options.utf8 ? -1 : options.characterSet);
  BeginDataFile(writer, options.protection);
  // Level 1 is stored as 0xCF and level 4 as 0xD2.
  writer.Byte(static_cast<uint8_t>(0xCF + options.level - 1));
  writer.Int32(static_cast<int32_t>(tilesets.size()));
  const int slots = options.level >= 4 ? 32 : options.level == 3 ? 16 : 8;
  for (const auto& tileset : tilesets) {
    writer.String(tileset.Name);
    // ImageNames must hold at least as many names as the level has slots; names beyond them are
    // left out.
    for (int i = 0; i < slots; ++i) writer.String(tileset.ImageNames[static_cast<std::size_t>(i)]);
    writer.Byte(options.recordMarker);
    writer.Int32(static_cast<int32_t>(tileset.Tags.size()));
    writer.Bytes(tileset.Tags.data(), tileset.Tags.size());
    writer.Byte(0);
    writer.Int32(static_cast<int32_t>(tileset.Flags.size()));
    for (int32_t flag : tileset.Flags) {
      if (options.level == 1) {
        // Level 1 keeps the low eight bits: 0x1FF is stored as 0xFF.
        writer.Byte(static_cast<uint8_t>(flag));
      } else {
        writer.Int32(flag);
      }
    }
  }
  writer.Byte(options.closingByte);
  FinishDataFile(writer.Data(), kDataFileHeaderRoles, 'M', options.utf8, options.protection);
  return writer.Data();
}

}  // namespace testsupport

/*
 * Builds a Game.dat in one pass, leaving zeros where offsets are not yet known and patching them
 * once the tables, text and version byte are placed. FinishDataFile then works on the completed
 * bytes, so nothing may be appended or patched after it.
 */
#include "tests/support/game_dat_writer.h"

#include "data/basic_data.h"

namespace testsupport {

GameDatContents::GameDatContents() {
  BasicData defaults;
  settingsBytes = defaults.SettingsBytes;
  texts = defaults.Texts;
  texts[BasicData::kTextTitle] = "Fixture Game";
  settings16 = defaults.Settings16;
}

std::vector<uint8_t> WriteGameDat(const GameDatContents& contents, const GameDatOptions& options) {
  // Legacy texts are written in the code page the reader will select from byte 17.
  int characterSet = -1;
  if (!options.utf8) {
    // The bytes are signed, so a stored value of 128 or more reads as negative and, like 0,
    // becomes 1 below; a record too short to hold the byte also gives 1.
    int stored = contents.settingsBytes.size() > BasicData::kByteCharacterSet
                     ? contents.settingsBytes[BasicData::kByteCharacterSet]
                     : 1;
    characterSet = stored < 1 ? 1 : stored;
  }
  ByteWriter writer(characterSet);
  BeginDataFile(writer, options.protection);
  writer.Int32(static_cast<int32_t>(contents.settingsBytes.size()));
  writer.Bytes(contents.settingsBytes.data(), contents.settingsBytes.size());
  writer.Int32(static_cast<int32_t>(contents.texts.size()));
  for (std::size_t i = 0; i < contents.texts.size(); ++i) {
    // Text 2 is assembled from the tables; its stored string is not used.
    writer.String(i == 2 ? std::string() : contents.texts[i]);
  }
  // Remembers where the version byte's offset belongs; the zero holds its place until the end.
  const std::size_t versionOffsetAt = writer.Size();
  writer.Int32(0);
  const int32_t length = static_cast<int32_t>(contents.assembledText.size());
  writer.Int32(length);
  writer.Int32(static_cast<int32_t>(contents.settings16.size()));
  for (int16_t value : contents.settings16) writer.Int16(value);
  const std::size_t tablesAt = writer.Size();
  writer.Int32(0);
  writer.Int32(0);

  const int32_t tableA = static_cast<int32_t>(writer.Size());
  // Each table takes two bytes per text byte: with length 3 and tableA at 1000, tableB is at 1006
  // and the text at 1012.
  const int32_t tableB = tableA + 2 * length;
  const int32_t textAt = tableB + 2 * length;
  // Each byte j sits at A[j] + B[j]: the halves of its offset.
  for (int32_t j = 0; j < length; ++j) writer.Int16(static_cast<int16_t>((textAt + j) / 2));
  // The second half is the remainder, so odd offsets survive the division: 1013 is stored as 506
  // in A and 507 in B.
  for (int32_t j = 0; j < length; ++j) writer.Int16(static_cast<int16_t>((textAt + j) - (textAt + j) / 2));
  writer.Bytes(contents.assembledText.data(), contents.assembledText.size());
  const int32_t versionAt = static_cast<int32_t>(writer.Size());
  writer.Byte(contents.versionByte);

  writer.PatchInt32(versionOffsetAt, versionAt);
  writer.PatchInt32(tablesAt, tableA);
  writer.PatchInt32(tablesAt + 4, tableB);
  FinishDataFile(writer.Data(), kGameDatHeaderRoles, 'M', options.utf8, options.protection);
  return writer.Data();
}

}  // namespace testsupport

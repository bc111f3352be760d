// Texts of older saves in the game's code page, through every reader of a save's texts: the
// older escapes are upgraded before the code-page conversion, which steps over escapes by their
// length bytes, so the text after an escape comes back whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_character.h"
#include "screen/picture.h"
#include "state/system_state.h"
#include "tests/support/byte_writer.h"
#include "tests/support/picture_save_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

SaveBuffer Reading(std::vector<uint8_t> bytes, int format) {
  SaveBuffer buffer;
  buffer.BeginReading(std::move(bytes));
  buffer.SaveFormatNumber = static_cast<uint16_t>(format);
  buffer.SaveIsUtf8 = 0;
  return buffer;
}

// A variable-store section of the format with two string variables and one common event's five
// string self variables, all holding text.
std::vector<uint8_t> StringsSection(int format, const std::string& text) {
  testsupport::ByteWriter out;
  auto string = [&] { testsupport::SavedString(out, format, text); };
  for (int32_t value : {7, 0, 0, 2}) out.Int32(value);  // seed, maps, banks, strings
  string();
  string();
  out.Int32(0);  // common self numbers
  out.Int32(1);
  out.Byte(5);
  for (int i = 0; i < 5; ++i) string();
  return out.Data();
}

// One reader of a save's texts: the texts it read from a section holding text wherever the
// section has a text of that reader.
struct Reader {
  const char* name;
  std::function<std::vector<std::string>(int format, const std::string& text)> read;
};

TEST(SavedTextsTest, OlderEscapesBeforeCodePageTextReadAsTheirUtf8FormInEveryReader) {
  const int savedCharacterSet = CharacterSetIndex;
  CharacterSetIndex = 0;  // the game's code page: CP932
  // The game's data, whose Variable DB definitions a save's Variable DB section is read with.
  const std::string folder = testsupport::MakeScratchFolder("saved-texts");
  testsupport::TinyGame game;
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Notes").Text("Line").Row("First"));
  ASSERT_TRUE(game.Write(folder));
  const std::string savedDataPrefix = DataPrefix;
  DataPrefix = folder + "Data/";
  const Reader readers[] = {
      {"string variables and string self variables",
       [](int format, const std::string& text) {
         VariableStore store{VariableStore::EmptyStoreTag{}};
         SaveBuffer buffer = Reading(StringsSection(format, text), format);
         EXPECT_TRUE(store.Load(buffer, false));
         // The common events of the running game that the save does not know get fresh ones.
         std::vector<std::string> texts = store.StringVariables;
         if (!store.CommonSelfStrings.empty()) {
           texts.insert(texts.end(), store.CommonSelfStrings[0].begin(), store.CommonSelfStrings[0].end());
         }
         EXPECT_EQ(texts.size(), 7u);
         return texts;
       }},
      {"system state: message texts, music files, panorama, fog and reserved texts",
       [](int format, const std::string& text) {
         SystemState state;
         SaveBuffer buffer = Reading(testsupport::OldSystemStateSection(format, text, text), format);
         EXPECT_TRUE(state.Load(buffer));
         std::vector<std::string> texts = {state.MessagePrefix, state.MessageSuffix, state.PlayingBgmFile,
                                           state.PlayingBgsFile, state.PanoramaFile, state.FogFile};
         // The reserved texts came with format 119.
         if (format >= 119) texts.insert(texts.end(), state.ReservedTexts.begin(), state.ReservedTexts.end());
         return texts;
       }},
      {"map chip image",
       [](int format, const std::string& text) {
         CurrentMap map;
         SaveBuffer buffer = Reading(testsupport::OldMapSection({format, 2, 2, true, 0, text}), format);
         EXPECT_TRUE(map.Restore(buffer, false));
         return std::vector<std::string>{map.BaseChipImage};
       }},
      {"character graphic name",
       [](int format, const std::string& text) {
         Game_Character saved;
         saved.GraphicName = text;
         // The name lies before every field a later format added: the section reads as the
         // format's as far as the name.
         SaveBuffer buffer = Reading(testsupport::SectionBytes([&](SaveBuffer& out) { saved.Save(out); }), format);
         Game_Character character;
         character.Load(buffer);
         return std::vector<std::string>{character.GraphicName};
       }},
      {"Variable DB cell",
       [](int format, const std::string& text) {
         // One type of one string field and one entry.
         testsupport::ByteWriter out;
         out.Byte(111);
         for (int32_t value : {1, -2, 0, 1, 2000, 1}) out.Int32(value);
         out.RawString(text);
         TheSaveBuffer.BeginReading(out.Data());
         TheSaveBuffer.SaveFormatNumber = static_cast<uint16_t>(format);
         TheSaveBuffer.SaveIsUtf8 = 0;
         Database database;
         EXPECT_TRUE(database.LoadFromSave());
         TheSaveBuffer.Free();
         if (database.Types.empty() || database.Types[0].DataEntries.empty()) return std::vector<std::string>();
         return database.Types[0].DataEntries[0].Strings;
       }},
      {"picture text and picture file name",
       [](int format, const std::string& text) {
         std::vector<std::string> texts;
         for (bool isText : {true, false}) {
           const Picture saved = testsupport::DistinctSavedPicture("x", isText);
           SaveBuffer buffer = Reading(testsupport::SavedPictureRecord(saved, format, text), format);
           Picture picture;
           EXPECT_TRUE(picture.Load(buffer, false));
           texts.push_back(isText ? picture.TextPart.SourceText : picture.SourceName);
         }
         return texts;
       }},
  };
  // Older escapes (the end of a line, a colour with its parameter bytes, a literal backslash)
  // before and between Japanese text: each case as older escapes and the texts after them.
  using Parts = std::vector<std::pair<std::string, std::string>>;
  const Parts older[] = {
      {{std::string("\x01\x05", 2), "勇者の剣"}},
      {{std::string("\x01\x02\x0E\x0E\x1A\x01", 6), "魔法"}, {std::string("\x01\x01", 2), "ソ"}},
  };
  for (int format : {110, 120}) {
    for (const Parts& parts : older) {
      std::string stored, utf8;
      for (const auto& [escapes, text] : parts) {
        stored += escapes + testsupport::EncodeLegacyText(text, 0);
        utf8 += escapes + text;
      }
      const std::string expected = UpgradeLegacyEscapes(utf8);
      for (const Reader& reader : readers) {
        SCOPED_TRACE(std::string(reader.name) + ", format " + std::to_string(format));
        const std::vector<std::string> texts = reader.read(format, stored);
        EXPECT_FALSE(texts.empty());
        for (const std::string& text : texts) EXPECT_EQ(text, expected);
      }
    }
  }
  CharacterSetIndex = savedCharacterSet;
  DataPrefix = savedDataPrefix;
  testsupport::RemoveScratchFolder(folder);
}

}  // namespace

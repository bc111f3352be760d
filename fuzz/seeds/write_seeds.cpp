// Writes the seed corpora of the fuzz targets: small valid files of every form a reader takes,
// made by the fixture writers. Usage: write_seeds <folder>; each target's seeds go into
// <folder>/<reader>/, replacing what was there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/game_folders.h"
#include "base/save_buffer.h"
#include "base/text_conversions.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/game_state_snapshot.h"
#include "map/save_file.h"
#include "platform/image_codec.h"
#include "screen/picture_table.h"
#include "state/game_settings.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/archive_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/byte_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_dat_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/movie_writer.h"
#include "tests/support/picture_save_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/tileset_writer.h"
#include "tests/support/vorbis_setup_writer.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace testsupport;
using Seeds = std::map<std::string, std::vector<uint8_t>>;

// Takes the string's full length, embedded zeros included, and adds no terminator. A literal
// passed straight in stops at its first zero, so a text with a zero inside needs a std::string
// built with its length.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The three protections of the data files, by name.
const std::vector<std::pair<std::string, FileForm>>& Forms() {
  // Built on the first call and kept, so the reference returned stays valid for the whole run. The
  // names become the first half of the seed names and so must differ from each other.
  static const std::vector<std::pair<std::string, FileForm>> forms = {
      {"plain", FileForm::Plain}, {"scrambled", FileForm::Scrambled}, {"extended", FileForm::Extended}};
  return forms;
}

// A short command list that both the map pages and the common events carry. The command between
// Nest and Unnest sits one level deeper, so the seeds hold more than one nesting depth.
std::vector<EventCommand> SampleCommands() {
  return CommandListBuilder()
      .Add(101, {}, {"こんにちは"})
      .Add(111, {0, 1, 0})
      .Nest()
      .Add(122, {1000000, 5, 0x100})
      .Unnest()
      .Add(150, {1, 2})
      .Finish();
}

// Three protections times two encodings give six seeds, from "plain-utf8" to "extended-legacy";
// "assembled" makes the seventh.
Seeds GameDatSeeds() {
  Seeds seeds;
  for (const auto& [name, form] : Forms()) {
    for (bool utf8 : {true, false}) {
      GameDatContents contents;
      contents.texts[0] = "冒険";
      GameDatOptions options;
      options.utf8 = utf8;
      options.protection.form = form;
      // Seeds is a map, so two files given the same name would leave just the later one. The name
      // therefore carries everything the loops vary.
      seeds[name + (utf8 ? "-utf8" : "-legacy")] = WriteGameDat(contents, options);
    }
  }
  // Takes the writer's default options, so that the assembled text is the one thing this seed
  // adds.
  GameDatContents assembled;
  assembled.assembledText = "組み立て";
  seeds["assembled"] = WriteGameDat(assembled);
  return seeds;
}

// Builds one map and writes it five times: plain and scrambled, each as UTF-8 and legacy text, and
// once without its layers.
Seeds MapSeeds() {
  MapData map;
  map.Header.Text = "地図";
  map.Header.TilesetNumber = 1;
  map.Header.Width = 3;
  map.Header.Height = 2;
  // The size here has to agree with Header.Width and Header.Height set above.
  map.ResizeLayers(3, 2);
  // The indices are layer, column, row: with a 3 by 2 map the middle index runs to 2 and the last
  // one to 1.
  map.Layers[0][1][1] = 100005;
  EventPage page = MakeEventPage(SampleCommands(), 1);
  page.GraphicName = "CharaChip/hero.png";
  page.Route = MakeMoveRoute({MakeRouteCommand(1)}, {1, 2, 3, 4, 5, 6});
  EventPage second = MakeEventPage(CommandListBuilder().Add(210, {500000}).Finish());
  // Event 1 has two pages and event 2 one, so the reader meets different page counts; only the
  // first page has a graphic and a route.
  map.Events = {MakeMapEvent(1, "一", 1, 1, {page, second}), MakeMapEvent(2, "二", 0, 0, {second})};
  Seeds seeds;
  for (FileForm form : {FileForm::Plain, FileForm::Scrambled}) {
    for (bool utf8 : {true, false}) {
      MapFileOptions options;
      options.form = form;
      options.utf8 = utf8;
      // The format byte goes with the text encoding: 'f' for UTF-8 and 'e' for legacy text. Change
      // the two together, or the seed is no longer a consistent file.
      options.formatByte = utf8 ? 'f' : 'e';
      seeds[std::string(form == FileForm::Plain ? "plain" : "scrambled") +
            (utf8 ? "-utf8" : "-legacy")] = WriteMapFile(map, options);
    }
  }
  MapFileOptions noLayers;
  noLayers.storeLayers = false;
  seeds["no-layers"] = WriteMapFile(map, noLayers);
  return seeds;
}

// The first event fills an argument text and an entry of the text table, while the second keeps
// what MakeCommonEvent gives it, so filled and bare records stand side by side in one file.
std::vector<CommonEvent> SampleCommonEvents() {
  CommonEvent first = MakeCommonEvent("共通", SampleCommands(), 0x21);
  first.ArgumentTexts[0] = "引数";
  first.TextTable[3] = "文";
  return {first, MakeCommonEvent("second", CommandListBuilder().Add(210, {3}).Finish())};
}

// Serves two readers with the same events. With commonFile false it gives seven seeds (three
// protections, two encodings, one with short records); with commonFile true it gives three, as
// just the plain form is written.
Seeds CommonEventSeeds(bool commonFile) {
  Seeds seeds;
  for (const auto& [name, form] : Forms()) {
    for (bool utf8 : {true, false}) {
      CommonEventFileOptions options;
      options.utf8 = utf8;
      options.protection.form = form;
      std::string key = name + (utf8 ? "-utf8" : "-legacy");
      if (commonFile) {
        // The protected forms add no seed for the common file: the loop passes over them here
        // rather than writing the same bytes under another name.
        if (form == FileForm::Plain) seeds[key] = WriteCommonFile(SampleCommonEvents(), options);
      } else {
        seeds[key] = WriteCommonEventDat(SampleCommonEvents(), options);
      }
    }
  }
  // Records that stop at an earlier group of fields, so that the reader's branch for shorter
  // records has a seed as well.
  CommonEventFileOptions shortRecords;
  shortRecords.sections = CommonEventSections::Arguments;
  seeds["arguments-only"] = commonFile ? WriteCommonFile(SampleCommonEvents(), shortRecords)
                                       : WriteCommonEventDat(SampleCommonEvents(), shortRecords);
  return seeds;
}

// Four levels in two encodings give eight seeds, "level1-utf8" to "level4-legacy", and the
// scrambled one is the ninth.
Seeds TilesetSeeds() {
  Tileset tileset;
  tileset.Name = "基本";
  tileset.ImageNames[0] = "MapChip/base.png";
  // Tags and flags get the same length, 40 entries each, as both describe the same chips.
  tileset.Tags.assign(40, 1);
  tileset.Flags.assign(40, 0x10);
  Seeds seeds;
  for (int level = 1; level <= 4; ++level) {
    for (bool utf8 : {true, false}) {
      TilesetFileOptions options;
      options.level = level;
      options.utf8 = utf8;
      // The second tileset is default-constructed, so each of these files holds a filled record
      // followed by an empty one.
      seeds["level" + std::to_string(level) + (utf8 ? "-utf8" : "-legacy")] =
          WriteTileSetData({tileset, Tileset()}, options);
    }
  }
  TilesetFileOptions scrambled;
  scrambled.protection.form = FileForm::Scrambled;
  seeds["scrambled"] = WriteTileSetData({tileset}, scrambled);
  return seeds;
}

// A database is read from two files, but a fuzz input is one run of bytes. Each seed is therefore
// the data file and the project file packed by JoinInputs, in that order, which SplitInput undoes.
Seeds DatabaseSeeds() {
  Seeds seeds;
  const Database database = fuzz::SampleDatabase(kUserDbKind);
  const std::vector<std::pair<std::string, DbHeaderForm>> forms = {
      {"plain", DbHeaderForm::Plain},
      {"scrambled", DbHeaderForm::Scrambled},
      {"extended", DbHeaderForm::Extended}};
  for (const auto& [name, form] : forms) {
    for (bool utf8 : {true, false}) {
      DbFileOptions options;
      options.form = form;
      options.utf8 = utf8;
      // Keys are given only to the protected forms, and the extra block below only to the extended
      // one, so a plain seed has neither.
      if (form != DbHeaderForm::Plain) options.keys = {0x11, 0x22, 0x33};
      if (form == DbHeaderForm::Extended) options.extraBlock = {0x2F, 0x00, 0x11};
      // Both halves are built from the same database and the same options. Halves of different
      // options would not describe the same types to the reader.
      seeds[name + (utf8 ? "-utf8" : "-legacy")] =
          fuzz::JoinInputs(BuildDatFile(database, options), BuildProjectFile(database, options));
    }
  }
  DbFileOptions oldLead;
  oldLead.typeLead = 0;
  // The version at the start and the one at the close are set together, so that the two marks of
  // the file agree.
  oldLead.version = oldLead.closingVersion = 0xC0;
  seeds["old-records"] =
      fuzz::JoinInputs(BuildDatFile(database, oldLead), BuildProjectFile(database, oldLead));
  return seeds;
}

// One text comes from the program's own export, the other two are written by hand for forms an
// export may not show.
Seeds DatabaseCsvSeeds() {
  Database database = fuzz::SampleDatabase(kUserDbKind);
  std::string exported;
  database.BuildCsvText(exported, 0, 0, 2);
  // The quoted text opens with a UTF-8 byte order mark and holds a column name used twice, a
  // comma, a doubled quote and a line break inside quotes, and an empty last field. The legacy
  // text is encoded with locale index 1 and ends its lines with a bare line feed.
  return {{"exported", Bytes(exported)},
          {"quoted", Bytes("\xEF\xBB\xBF"
                           "名前,値段,名前\r\n\"薬,草\",\"1\"\"2\",\"改\r\n行\"\r\n剣,7,\r\n")},
          {"legacy", Bytes(EncodeLegacyText("名前,値段,名前\n品,3,文字\n", 1))}};
}

// Saves the same database twice through the global save buffer: once to learn the length, once to
// write. The seed has no format number in front, since the target of this section hands its whole
// input to BeginReading.
Seeds VariableDbSectionSeeds() {
  Database database = fuzz::SampleDatabase(kVariableDbKind);
  TheSaveBuffer.BeginMeasuring();
  database.Save();
  // Position() is read before BeginWriting runs, so it is still the length that the measuring pass
  // reached.
  TheSaveBuffer.BeginWriting(TheSaveBuffer.Position());
  database.Save();
  // Takes the bytes up to the write position rather than the whole buffer, so whatever room lies
  // behind the section stays out of the seed.
  std::vector<uint8_t> section(TheSaveBuffer.Bytes().begin(),
                               TheSaveBuffer.Bytes().begin() + TheSaveBuffer.Position());
  // The section is already copied out, so the shared buffer can be given up before the next maker
  // uses it.
  TheSaveBuffer.Free();
  return {{"section", section}};
}

// The number after the seed check (251) repeats the one after the seed (250), 12345, so a replay
// finds the check fulfilled; change both together. "no-log" is a single zero byte, where the log
// starts with 1.
Seeds InputLogSeeds() {
  ByteWriter log;
  log.Byte(1);
  log.Int32(5);
  log.Byte(250);  // the seed
  log.Int32(12345);
  log.Byte(3);
  log.Byte(0x11);
  log.Byte(240);
  log.Byte(0x00);
  log.Byte(251);  // a seed check
  log.Int32(12345);
  log.Byte(1);
  log.Byte(0x80);
  return {{"log", log.Data()}, {"no-log", {0}}};
}

// A snapshot with something in every section: variables and texts, a map with two events, the
// hero and a follower off their start, the system state's texts and the Variable DB.
GameStateSnapshot SampleSnapshot() {
  GameStateSnapshot snapshot;
  snapshot.Variables.NumericBanks.assign(2, std::vector<int32_t>(5, 7));
  snapshot.Variables.StringVariables = {"勇者", "\\c[2]宿"};
  // Uneven on purpose of coverage: one map with three values for its event and one map with no
  // events, so that counts of zero are saved too.
  snapshot.Variables.MapSelfVariables = {{{1, 2, 3}}, {}};
  snapshot.Variables.CommonSelfNumbers = {{4, 5}};
  snapshot.Variables.CommonSelfStrings = {{"共通"}};
  snapshot.Map.MapId = 3;
  snapshot.Map.MapData.ResizeLayers(3, 2);
  // Layer 1, column 2, row 1: the last cell of a 3 by 2 layer, so a reader that swaps columns and
  // rows gives a different map.
  snapshot.Map.MapData.Layers[1][2][1] = 100005;
  snapshot.Map.BaseChipImage = "MapChip/base.png";
  snapshot.Map.TileFlags = {0, 0x10, 0x0F};
  // Event 0 stays as constructed and event 1 is filled below, so the section holds both kinds.
  snapshot.Map.Events.resize(2);
  snapshot.Map.Events[1].Id = 1;
  snapshot.Map.Events[1].SetGraphicName("CharaChip/村人.png");
  snapshot.Map.Events[1].Route = MakeMoveRoute({MakeRouteCommand(1)}, {1, 2});
  snapshot.Hero.X = 8;
  snapshot.Hero.Y = 6;
  snapshot.Hero.SetSubGraphic(2, "CharaChip/帽子.png");
  snapshot.Hero.Followers[0].GraphicName = "CharaChip/仲間.png";
  snapshot.Hero.HeroTrail = {2, 4, 6};
  snapshot.System.MessagePrefix = "「";
  // The image's name and three numbers, one to a line: the layout of a layer text, of which the
  // numbers may be negative.
  snapshot.System.PanoramaFile = "Picture/空.png\n1\n-2\n3";
  snapshot.System.FontFaceOverrides = {"MS Gothic", "", "", "", ""};
  snapshot.VariableDatabase = fuzz::SampleDatabase(kVariableDbKind);
  return snapshot;
}

// Writes through a real save file in the scratch folder. The path is the same for each save, so a
// later call replaces the file; the bytes returned are what a caller keeps.
std::vector<uint8_t> SampleSave(std::array<uint8_t, 3> keys) {
  return WriteSave(SampleSnapshot(), fuzz::GameFolder() + "seed.sav", keys);
}

// "keyed" and "plain" hold the same snapshot under different keys; "fresh" is a default snapshot,
// whose sections are those of a game where nothing has happened yet.
Seeds SaveFileSeeds() {
  return {{"keyed", SampleSave(kSomeSaveKeys)},
          {"plain", SampleSave(kNoSaveKeys)},
          {"fresh", WriteSave(GameStateSnapshot(), fuzz::GameFolder() + "seed.sav")}};
}

Seeds GameStateSnapshotSeeds() {
  // The sections of an unkeyed save: after its start byte and the header (title, format
  // number), up to its end byte.
  const std::vector<uint8_t> save = SampleSave(kNoSaveKeys);
  // The 1 is the start byte, which follows the header of kSaveHeaderLength bytes.
  const std::size_t titleAt = kSaveHeaderLength + 1;
  // The title is stored as a 16-bit little-endian length and then its bytes. With the length bytes
  // 05 00 the format number lies at titleAt + 2 + 5, that is titleAt + 7.
  const std::size_t formatAt = titleAt + 2 + (save[titleAt] | save[titleAt + 1] << 8);
  const uint16_t format = static_cast<uint16_t>(save[formatAt] | save[formatAt + 1] << 8);
  // Starts behind the two bytes of the format number and leaves out the last byte, the end byte,
  // so that just the sections remain.
  const std::vector<uint8_t> sections(save.begin() + static_cast<std::ptrdiff_t>(formatAt + 2),
                                      save.end() - 1);
  // The format number is put back in front, as the section targets expect it, and tells the
  // readers which fields to look for.
  return {{"sections", fuzz::SaveSectionInput(format, sections)}};
}

// The old sections name their format twice, once to the writer and once to SaveSectionInput. The
// two have to match, as the target reads the bytes at the format given in front.
Seeds VariableStoreSectionSeeds() {
  GameStateSnapshot snapshot = SampleSnapshot();
  const std::vector<uint8_t> current =
      SectionBytes([&](SaveBuffer& buffer) { snapshot.Variables.Save(buffer); });
  return {{"current", fuzz::SaveSectionInput(SaveBuffer::kCurrentSaveFormat, current)},
          {"format100", fuzz::SaveSectionInput(100, OldVariableStoreSection(100, {1, 2}, {"a", "\\c[1]"}))},
          {"format115", fuzz::SaveSectionInput(115, OldVariableStoreSection(115, {3}, {"文字"}))}};
}

// One section from the present Save and four from the writer of old layouts, so the version
// branches of SystemState's Load have valid input to start from.
Seeds SystemStateSectionSeeds() {
  GameStateSnapshot snapshot = SampleSnapshot();
  Seeds seeds = {{"current", fuzz::SaveSectionInput(SaveBuffer::kCurrentSaveFormat,
                                                    SectionBytes([&](SaveBuffer& buffer) {
                                                      snapshot.System.Save(buffer);
                                                    }))}};
  for (int format : {100, 110, 120, 130}) {
    seeds["format" + std::to_string(format)] =
        fuzz::SaveSectionInput(static_cast<uint16_t>(format), OldSystemStateSection(format, "空.png"));
  }
  return seeds;
}

Seeds PictureSectionSeeds() {
  // Goes through a real PictureTable, so these seeds follow the present save layout by themselves
  // when Save changes.
  auto saved = [](const std::vector<Picture>& pictures) {
    PictureTable table;
    table.Pictures() = pictures;
    return fuzz::SaveSectionInput(SaveBuffer::kCurrentSaveFormat,
                                  SectionBytes([&](SaveBuffer& buffer) { table.Save(buffer); }));
  };
  // The pictures differ in kind: an image file split into 4 by 2 cells, a text with codes, a shape
  // and a cut image. Those after the first get numbers of their own, 2 to 4, so that they do not
  // claim the same picture.
  Picture file = DistinctSavedPicture("Picture/空.png");
  file.SplitX = 4;
  file.SplitY = 2;
  Picture text = DistinctSavedPicture("\\c[1]文字\\v[3]", true);
  text.Number = 2;
  Picture shape = DistinctSavedPicture("<SQUARE>");
  shape.Number = 3;
  shape.IsShape = 1;
  Picture cut = DistinctSavedPicture("Picture/cut.png");
  cut.Number = 4;
  cut.Cut = 1;
  Seeds seeds = {{"empty", saved({})},
                 {"file", saved({file})},
                 {"file_text_shape", saved({file, text, shape, cut})}};
  // The older layouts, which hold fewer groups of fields.
  for (int format : {104, 114, 117, 129, 136}) {
    // Each old format gets the same file and text pictures, with the records written at the format
    // that stands in front of the section.
    seeds["format" + std::to_string(format)] = fuzz::SaveSectionInput(
        static_cast<uint16_t>(format),
        PictureSection({SavedPictureRecord(file, format), SavedPictureRecord(text, format)}));
  }
  return seeds;
}

Seeds CharacterSectionSeeds() {
  GameStateSnapshot snapshot = SampleSnapshot();
  // Puts one selector byte before the usual section input, so the layout is selector, two bytes of
  // format number, section. Selector 0 goes with the hero and 1 with the map.
  auto chosen = [](uint8_t selector, const std::vector<uint8_t>& section) {
    std::vector<uint8_t> input = {selector};
    const std::vector<uint8_t> rest = fuzz::SaveSectionInput(SaveBuffer::kCurrentSaveFormat, section);
    input.insert(input.end(), rest.begin(), rest.end());
    return input;
  };
  // The map is saved with the layer setting of the snapshot's own system state, as the section's
  // content depends on it.
  return {{"hero", chosen(0, SectionBytes([&](SaveBuffer& buffer) { snapshot.Hero.Save(buffer); }))},
          {"map", chosen(1, SectionBytes([&](SaveBuffer& buffer) { snapshot.Map.Save(buffer, snapshot.System.MapLayersNotSaved != 0); }))}};
}

// Builds the list of operations that the system variable target decodes: byte 0 writes a value, 1
// writes a text, 3 reads a text, each followed by the entry's number. Writes come first so that
// the reads find something.
Seeds SystemVariableSeeds() {
  ByteWriter writes;
  // The length is a single byte, so a text may have at most 255 bytes; beyond that the target
  // would take the rest as further operations. text(51, "free") gives 1, 51, 4 and the four
  // letters.
  auto text = [&writes](uint8_t number, const std::string& value) {
    writes.Byte(1);
    writes.Byte(number);
    writes.Byte(static_cast<uint8_t>(value.size()));
    writes.Bytes(value.data(), value.size());
  };
  auto value = [&writes](uint8_t number, int32_t v) {
    writes.Byte(0);
    writes.Byte(number);
    writes.Int32(v);
  };
  // Entries 30 and 31 are the ones the target parses as layer texts at its end, so the texts here
  // have the form of a panorama and a fog.
  text(30, "Picture/空.png\r\n4\r\n-3\r\n99999");
  text(31, "Fog/霧.png");
  // A file name with control bytes and a doubled slash, to reach what is done to a graphic's name
  // on its way in.
  text(10, "CharaChip\x01\x02\x01hero//a.png");
  text(62, "MS Mincho");
  text(51, "free");
  text(57, "clip");
  text(60, "題名");
  value(8, 24);
  value(137, 150);
  value(141, 1);
  // Reads back entries written above (10, 30, 51, 57, 62) and two that were not (55, 67).
  for (uint8_t number : {10, 30, 51, 55, 57, 62, 67}) {
    writes.Byte(3);
    writes.Byte(number);
  }
  return {{"writes", writes.Data()}};
}

// Commands of seven arguments each: destination, left, right, flag word, then the range count or
// the Variable DB cell's type, data and field.
Seeds VariableOperationSeeds() {
  namespace flag = variable_flag;
  constexpr int32_t kV0 = 2000000, kV1 = 2000001, kV2 = 2000002;
  // The last digits hold data and field, two digits for the field: 101 is 1 * 100 + 1.
  constexpr int32_t kUserDbCell = 1000000000 + 101;     // type 0, data 1, field 1
  constexpr int32_t kVariableDbText = 1100000000 + 101;  // a cell of the missing Variable DB
  constexpr int32_t kLiterals = flag::kLeftLiteral | flag::kRightLiteral;
  auto commands = [](const std::vector<std::vector<int32_t>>& list) {
    ByteWriter writer;
    for (const std::vector<int32_t>& command : list) {
      // A shorter command is filled up with zeros. The target steps through the input by seven
      // words, 28 bytes, so one missing word would shift every command after it.
      for (std::size_t i = 0; i < 7; ++i) writer.Int32(i < command.size() ? command[i] : 0);
    }
    return writer.Data();
  };
  auto word = [](int32_t flags, Assign assign, Calc calc) {
    // The assignment begins at bit 8 and the calculation at bit 12. Values 2 and 3 add 0x200 and
    // 0x3000, so 0x3200, to the flags; an assignment above 15 would run into the calculation.
    return flags | static_cast<int32_t>(assign) << 8 | static_cast<int32_t>(calc) << 12;
  };
  // The commands build on each other: the first sets kV0 to 5 + 7 = 12, so the second adds 12 * 3
  // = 36 to kV1. The last one uses all seven arguments, as its destination is a cell named by the
  // final three.
  return {
      {"arithmetic",
       commands({{kV0, 5, 7, word(kLiterals, Assign::Set, Calc::Add)},
                 {kV1, kV0, 3, word(flag::kRightLiteral, Assign::Add, Calc::Multiply)},
                 {kV2, kUserDbCell, 2, word(flag::kRightLiteral, Assign::Set, Calc::Divide)},
                 {kV2, 1500, 7, word(kLiterals | flag::kReal, Assign::Sine, Calc::Divide)},
                 {kV0, 1, 9, word(kLiterals | flag::kRange, Assign::Set, Calc::Random), 4},
                 {kVariableDbCellDestination, 1, 0, word(kLiterals, Assign::Set, Calc::Add), 0, 1,
                  1}})},
      // Every step of the range fails to read the missing Variable DB.
      {"failing-range-of-variable-db-reads",
       commands({{kV0, kVariableDbText, 1,
                  word(flag::kRightLiteral | flag::kRange, Assign::Set, Calc::Add), 100000}})},
  };
}

Seeds TextCodeSeeds() {
  // The first byte is the option byte of the text code target, the rest is the text.
  auto with = [](uint8_t options, const std::string& text) {
    std::vector<uint8_t> input = {options};
    input.insert(input.end(), text.begin(), text.end());
    return input;
  };
  // The options turn on one path each: none, 2 and 4 for flags of ExpandTextCodes, and 8 to
  // upgrade the text as one from save format 100. Bit 32 is clear in all four, so the target
  // treats the strings as legacy text.
  return {{"substitutions", with(0, "\\v[0]\\v5[1]\\s[1]\\self[2]\\cself[3]\\sys[8]\\sysS[30]"
                                    "\\udb[0:1:1]\\cdb[0:0:0]\\sdb[0:0:0]\\\\\\pic[1]")},
          {"display", with(2, "\\c[2]\\f[24]\\font[1]<C>\\r[漢,かん]\\i[3]\\img[a.png]\\ax[4]"
                              "\\cE[5]\\sp[2]\\>\\.\\^\\wE[1]\\f+[3]\\m[2]")},
          {"at-line", with(4, "@12\n\\E名前\\N\\-[1]")},
          {"legacy", with(8, std::string("\x01\x03\x0Fxy\x82\xA0", 7))}};
}

Seeds MovieSeeds(const std::string& scratch) {
  // Small and short: a few frames of a tiny picture, with and without sound.
  MovieSpec spec;
  // The sizes are set before the copy to silent is made, so both specs share them and differ only
  // in sound.
  spec.width = 16;
  spec.height = 16;
  spec.frames = 4;
  MovieSpec silent = spec;
  silent.withSound = false;
  const std::vector<std::tuple<std::string, MovieKind, MovieSpec>> movies = {
      {"ogv", MovieKind::Ogv, spec}, {"ogv-silent", MovieKind::Ogv, silent},
      {"mp4", MovieKind::Mp4, spec}, {"avi", MovieKind::Avi, silent},
      {"mpg", MovieKind::Mpg, spec}};
  Seeds seeds;
  for (const auto& [name, kind, movieSpec] : movies) {
    // Both ogv movies use the same path. That works because each file is read back before the next
    // is written.
    const std::string path = scratch + "seed" + MovieExtension(kind);
    // A kind that cannot be written here is left out instead of ending the run; main stops only if
    // no movie at all was made.
    if (!WriteMovieFile(path, kind, movieSpec)) continue;
    std::ifstream written(path, std::ios::binary);
    // The movie's kind leads the input as one byte, and the file's own bytes follow.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(kind)};
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    seeds[name] = bytes;
  }
  return seeds;
}

Seeds ArchiveSeeds() {
  struct Form {
    std::string name;
    ArchiveCoding coding;
    bool keyed;
    bool tablesCompressed;
    uint8_t partialKiB;
    uint32_t codePage;
  };
  // The forms vary coding, key, table compression and code page together, so that six archives
  // reach each setting without writing every combination. Code page 932 is Japanese and 65001 is
  // UTF-8, which matters for the Japanese file name below.
  const std::vector<Form> forms = {
      {"plain-nokey", ArchiveCoding::Plain, false, false, 255, 65001},
      {"plain-keyed", ArchiveCoding::Plain, true, true, 255, 65001},
      {"lz", ArchiveCoding::Lz, true, true, 255, 65001},
      {"huffman", ArchiveCoding::Huffman, true, false, 255, 932},
      {"huffman-lz", ArchiveCoding::HuffmanLz, false, true, 255, 65001},
      {"huffman-partial", ArchiveCoding::Huffman, true, true, 1, 65001},
  };
  // Repeated words, so that a coding which looks for matches finds some.
  std::vector<uint8_t> text = Bytes(
      "Hero Slime Potion Hero Slime Potion 宿屋 宿屋 Hero Hero Hero Slime\r\n");
  std::vector<uint8_t> noisy;
  // A mixed byte sequence: i = 8 gives 296 + 1 = 297, stored as 41. Its 1500 bytes are more than
  // the 1 KiB of "huffman-partial", while the text above stays below it.
  for (int i = 0; i < 1500; ++i) noisy.push_back(static_cast<uint8_t>(i * 37 + i / 7));
  Seeds seeds;
  for (const Form& form : forms) {
    ArchiveOptions options;
    options.Keyed = form.keyed;
    options.TablesCompressed = form.tablesCompressed;
    options.PartialKiB = form.partialKiB;
    options.CodePage = form.codePage;
    ArchiveWriter writer(options);
    writer.AddFile("BasicData/Game.dat", text, form.coding);
    writer.AddFile("Picture/face/勇者.png", noisy, form.coding);
    // An empty file and a folder, the entries without data, come after the two with content.
    writer.AddFile("empty.txt", {}, form.coding);
    writer.AddFolder("Sound");
    seeds[form.name] = writer.Build();
  }
  return seeds;
}

Seeds ArchiveKeyFileSeeds() {
  return {{"plain", BuildArchiveKeyFile("GameKey-1", 0, 0)},
          {"scrambled", BuildArchiveKeyFile("鍵の文", 2)},
          {"selector-5", BuildArchiveKeyFile("K", 5, 0x71, 7)}};
}

// A 2x2 grey TIFF, uncompressed, one strip.
std::vector<uint8_t> TinyTiff() {
  ByteWriter tiff;
  // The length is given because the mark ends in a zero byte. "II" announces little-endian
  // numbers, and the next word places the directory at byte 8, right behind this header.
  tiff.Bytes("II*\0", 4);
  tiff.Int32(8);
  // Tag, value type and value, in rising tag order as TIFF asks. Type 3 is a 16-bit and type 4 a
  // 32-bit number.
  const std::vector<std::array<uint32_t, 3>> entries = {
      {256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
      {273, 4, 0}, {277, 3, 1}, {278, 3, 2}, {279, 4, 4}};
  // Header 8, entry count 2, nine entries of 12 bytes and the closing word of 4: the pixels start
  // at byte 122. The sum follows the list when an entry is added.
  const uint32_t pixelsAt = 8 + 2 + static_cast<uint32_t>(entries.size()) * 12 + 4;
  tiff.Int16(static_cast<int16_t>(entries.size()));
  for (auto [tag, type, value] : entries) {
    tiff.Int16(static_cast<int16_t>(tag));
    tiff.Int16(static_cast<int16_t>(type));
    tiff.Int32(1);
    // Tag 273, the strip's place, has 0 in the list and gets the computed offset here. The 16-bit
    // values can be written as 32 bits because in little-endian order they fill the first two
    // bytes.
    tiff.Int32(static_cast<int32_t>(tag == 273 ? pixelsAt : value));
  }
  // A next-directory offset of zero ends the chain of images.
  tiff.Int32(0);
  // Four bytes for 2 by 2 pixels, the count that tag 279 declares; the first is zero, hence the
  // length.
  tiff.Bytes("\x00\x55\xAA\xFF", 4);
  return tiff.Data();
}

Seeds ImageSeeds() {
  kit::Surface pixels(4, 3);
  for (int y = 0; y < 3; ++y) {
    // Column and row show in different bytes, so each pixel is distinct: x = 3, y = 2 gives
    // 0x80C08000. The top byte is 0x80 throughout, neither clear nor full.
    for (int x = 0; x < 4; ++x) pixels.Row(y)[x] = 0x80000000u | (x * 0x400000u) | (y * 0x4000u);
  }
  // The view points into the surface without owning it, so pixels has to live until the last
  // encoder has run.
  kit::render::PixelView view{pixels.pixels.data(), pixels.width, pixels.width, pixels.height, true};
  Seeds seeds;
  std::vector<uint8_t> png, opaquePng, jpeg;
  kit::render::EncodePng(view, 9, true, png);
  kit::render::EncodePng(view, 0, false, opaquePng);
  kit::render::EncodeJpeg(view, 80, jpeg);
  seeds["alpha.png"] = png;
  seeds["opaque.png"] = opaquePng;
  seeds["photo.jpg"] = jpeg;
  seeds["rgb.bmp"] = rendertest::WriteBmp24(pixels);
  seeds["indexed8.bmp"] = rendertest::WriteBmpIndexed(3, 2, 8, {0xFF0000, 0x00FF00, 0x0000FF},
                                          [](int x, int y) { return (x + y) % 3; });
  // Five pixels of 4 bits end in the middle of a byte: 20 bits take 3 bytes, and the row is padded
  // to 4.
  seeds["indexed4.bmp"] = rendertest::WriteBmpIndexed(5, 2, 4, {0x000000, 0xFFFFFF},
                                          [](int x, int) { return x % 2; });
  seeds["grey.tif"] = TinyTiff();
  return seeds;
}

Seeds WavSeeds() {
  AudioSignal stereo = SineSignal(440, 0.5f, 600, 22050, 2);
  AudioSignal mono = SineSignal(330, 0.5f, 500, 11025);
  // Chunks the kit does not use, where the parsers of the library have failed: an info list and
  // cue points.
  std::vector<RiffChunk> chunks = SplitRiffChunks(WriteWav(stereo, true));
  // The length keeps the zeros: INFO 4, INAM 4, the size word 4 and "title" with its terminator 6
  // make 18.
  const std::string list("INFOINAM\x06\0\0\0title\0", 18);
  std::vector<uint8_t> cue;
  // One cue point in seven words: the count, then the point's six fields. 0x61746164 written low
  // byte first spells "data", the chunk the point refers to.
  for (uint32_t field : {1u, 1u, 100u, 0x61746164u, 0u, 0u, 100u}) PutLittle32(cue, field);
  // Both go in behind the first chunk, the list before the cue points, so a reader has to step
  // over them to reach what follows. The id "cue " needs its space, as chunk ids have four
  // characters.
  chunks.insert(chunks.begin() + 1, {{"LIST", {list.begin(), list.end()}}, {"cue ", cue}});
  // Writers that leave the block alignment 0, which formats decoded sample by sample (and MPEG
  // layer 3) do without.
  return {{"float-mono", WriteWav(ConstantSignal(0.25f, 300))},
          {"float-stereo-no-block-alignment", WithoutBlockAlignment(WriteWav(stereo))},
          {"ulaw-mono-no-block-alignment",
           WithoutBlockAlignment(WriteWavAs(mono, WavEncoding::kUlaw))},
          {"g721-mono", WriteWavAs(mono, WavEncoding::kG721)},
          {"mp3-mono-no-block-alignment",
           WithoutBlockAlignment(WriteWavAs(SineSignal(330, 0.5f, 2400, 22050), WavEncoding::kMp3))},
          {"pcm16-stereo", WriteWav(stereo, true)},
          {"pcm8-mono", WriteWavAs(mono, WavEncoding::kPcmU8)},
          {"pcm24-stereo-extensible", WriteWavAs(stereo, WavEncoding::kPcm24, true)},
          {"ima-adpcm-stereo", WriteWavAs(stereo, WavEncoding::kImaAdpcm)},
          {"ms-adpcm-mono", WriteWavAs(mono, WavEncoding::kMsAdpcm)},
          {"pcm16-big-endian", WriteWavAs(mono, WavEncoding::kPcm16, false, "", true)},
          {"pcm16-list-and-cue", JoinRiffChunks(chunks)},
          // The other files libsndfile reads come this way too.
          {"flac", WriteFlac(mono)},
          {"aiff", WriteAiff(mono)}};
}

// libvorbis is not instrumented, so the fuzzer cannot find its way to setup shapes it is not
// given: the encoder's files of several rates, channel counts and qualities, and every shape the
// setup tests make, each over the audio packets of an encoder file of its channel count.
Seeds OggVorbisSeeds() {
  AudioSignal signal = SineSignal(440, 0.5f, 4000, 22050);
  Seeds seeds = {
      {"plain", WriteOggVorbis(signal, {}, 0)},
      {"looped", WriteOggVorbis(signal, {{"LOOPSTART", "100"}, {"LOOPLENGTH", "2000"}}, 0)},
      {"mono-8k", WriteOggVorbis(SineSignal(440, 0.5f, 2000, 8000), {}, 0)},
      {"stereo-16k", WriteOggVorbis(SineSignal(300, 0.5f, 3000, 16000, 2), {}, 0.4)},
      {"stereo-44k", WriteOggVorbis(SineSignal(1000, 0.7f, 4000, 44100, 2), {}, 0.6)},
      {"stereo-48k-best", WriteOggVorbis(SineSignal(1000, 0.8f, 4000, 48000, 2), {}, 1.0)},
  };
  // Other streams opening the file before or beside the Vorbis one.
  const std::vector<uint8_t> plain = seeds["plain"];
  // A stream made of a head packet and one more packet, placed beside the Vorbis stream by
  // WithOggSideStreams.
  const OggSideStream skeleton{SkeletonHeadPacket(), {{'f', 'i', 's', 'b', 'o', 'n', 'e', 0}}};
  const OggSideStream flac{OggFlacHeadPacket(22050, 1), {{0xFF, 0xF8, 0x69, 0x08}}};
  OggSideStream emptyFirstPage;
  emptyFirstPage.ends = false;
  // The first page of the plain file has a 27-byte header and one segment length, so its packet
  // starts at byte 28; the Vorbis identification packet is 30 bytes long and ends before 58.
  OggSideStream secondVorbis{{plain.begin() + 28, plain.begin() + 58}, {}, false};
  seeds["skeleton-first"] = WithOggSideStreams(plain, {skeleton});
  seeds["flac-first"] = WithOggSideStreams(plain, {flac, secondVorbis});
  seeds["empty-first-pages"] = WithOggSideStreams(plain, std::vector<OggSideStream>(8, emptyFirstPage));
  std::map<int, std::vector<uint8_t>> encoded;
  int number = 0;
  for (const VorbisSetupShape& shape : EveryVorbisSetupShape()) {
    // Keeps one encoded file per channel count. The first shape of a count encodes it and later
    // shapes reuse it, each getting a copy with its own setup packet.
    std::vector<uint8_t>& file = encoded[shape.channels];
    if (file.empty())
      file = WriteOggVorbis(SineSignal(440, 0.5f, 3000, 22050, shape.channels), {}, 0);
    // The numbers follow the order of EveryVorbisSetupShape, so a shape inserted there renames the
    // seeds after it.
    seeds["setup-" + std::to_string(++number)] =
        ReplaceOggVorbisSetup(file, WriteVorbisSetup(shape.setup, shape.channels));
  }
  return seeds;
}

Seeds OpusSeeds() {
  const std::vector<uint8_t> sine = WriteOggOpus(SineSignal(440, 0.5f, 4800));
  return {{"sine", sine},
          {"skeleton-first", WithOggSideStreams(sine, {OggSideStream{SkeletonHeadPacket(), {}}})}};
}
Seeds Mp3Seeds() { return {{"sine", WriteMp3(SineSignal(440, 0.5f, 4800, 44100))}}; }

// One song built in both file formats, so the two seeds differ in layout and not in music. A tempo
// change falls on the start of the second note, and the end is set later than both notes start.
Seeds MidiSeeds() {
  MidiFileBuilder song(96);
  song.Tempo(0, 120).Program(0, 0, 5).Note(0, 0, 60, 100, 48).Tempo(48, 90).Note(48, 1, 64, 90, 48);
  song.EndAt(192);
  return {{"format0", song.Build(0)}, {"format1", song.Build(1)}};
}

Seeds TextConversionSeeds() {
  Seeds seeds;
  // Several scripts in one text, so that code pages of different languages each find characters
  // they can encode.
  const std::string sample = "勇者は「宿屋」へ ÄÖÜ ЖЩ 가나 ABC";
  seeds["utf8"] = Bytes(sample);
  for (int index = 0; index < static_cast<int>(LocaleNames.size()); ++index) {
    // One seed for each entry of LocaleNames, so a locale added there gets its seed without a
    // change here.
    seeds["legacy" + std::to_string(index)] = Bytes(EncodeLegacyText(sample, index));
  }
  seeds["escapes"] = Bytes(std::string("\x01\x03xy\x82\xA0\x01\x10zz", 10));
  std::vector<uint8_t> wide;
  // The low byte goes first, as the target puts its units together. The character beyond 16 bits
  // comes as two units, D83D and DE00, and so as the bytes 3D D8 00 DE.
  for (char16_t unit : std::u16string(u"\uFEFF勇者\U0001F600" u"A")) {
    wide.push_back(static_cast<uint8_t>(unit));
    wide.push_back(static_cast<uint8_t>(unit >> 8));
  }
    // The bytes 00 D8 make the unit 0xD800, a first half of a pair. It stands last, so the
    // conversion meets the end of the text where the second half would be.
    wide.push_back(0x00);  // a lone surrogate
  wide.push_back(0xD8);
  seeds["utf16"] = wide;
  return seeds;
}

Seeds GameIniSeeds(const std::string& scratch) {
  // The folder is set before the file is written and its path asked for, so that the settings land
  // in the scratch folder.
  ExeFolder = scratch;
  // Puts the settings at their defaults, so the seed does not depend on what ran before.
  ResetGameSettings();
  WriteGameIni(1, 2);
  std::ifstream written(GameIniPath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(written)),
                             std::istreambuf_iterator<char>());
  // The hand-written text mixes both line ends and has a negative number, a line of just "=" and a
  // name without "=".
  return {{"written", bytes},
          {"hand", Bytes("SoftModeFlag=1\nWindowModeFlag=0\r\nSEandBGM=2\nProxy=NO\n"
                         "FrameSkip=9\nDisplay_Number=-3\n=\nNoValue\n")}};
}

Seeds ZipSeeds(const std::string& scratch) {
  // The first archive holds ordinary entries: a text, 300 equal letters and a folder. The second
  // has the unusual ones: a Japanese name, a link and an entry with a damaged checksum.
  const std::vector<std::vector<ZipEntrySpec>> archives = {
      {{"readme.txt", "Hello, hello, hello", false, false, false, true},
       {"data/map.bin", std::string(300, 'x'), false, false, false, false},
       {"data/", "", false, false, false, false}},
      {{"地図/名前.txt", "文字", true, false, false, true},
       {"link", "readme.txt", false, true, false, false},
       {"bad-crc.bin", "damaged", false, false, true, true}},
  };
  Seeds seeds;
  int number = 0;
  for (const auto& entries : archives) {
    const std::string path = scratch + "seed.zip";
    if (!WriteZipFile(path, entries)) continue;
    std::ifstream written(path, std::ios::binary);
    // Counts only archives that were written, so the names have no gaps. Both use the same path,
    // so the bytes are read before the next round overwrites it.
    seeds["archive" + std::to_string(++number)] = std::vector<uint8_t>(
        (std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds <folder>\n");
    // 2 stands for a wrong call; a failure while making or writing seeds returns 1.
    return 2;
  }
  // Has to come before any maker runs: several write into the scratch folder that it sets up.
  fuzz::BeginRun();
  const std::filesystem::path root(argv[1]);
  // The key is both the reader's folder name and the place in the order: a map goes through its
  // keys by name, so the makers run alphabetically and not as listed.
  const std::map<std::string, std::function<Seeds()>> readers = {
      {"game_dat", GameDatSeeds},
      {"map", MapSeeds},
      {"common_event", [] { return CommonEventSeeds(false); }},
      {"common_file", [] { return CommonEventSeeds(true); }},
      {"tileset", TilesetSeeds},
      {"database", DatabaseSeeds},
      {"database_csv", DatabaseCsvSeeds},
      {"variable_db_section", VariableDbSectionSeeds},
      {"input_log", InputLogSeeds},
      {"archive", ArchiveSeeds},
      {"archive_key_file", ArchiveKeyFileSeeds},
      {"image", ImageSeeds},
      {"wav", WavSeeds},
      {"ogg_vorbis", OggVorbisSeeds},
      {"opus", OpusSeeds},
      {"mp3", Mp3Seeds},
      {"midi", MidiSeeds},
      {"text_conversions", TextConversionSeeds},
      {"game_ini", [] { return GameIniSeeds(fuzz::GameFolder()); }},
      {"zip", [] { return ZipSeeds(fuzz::GameFolder()); }},
      {"save_file", SaveFileSeeds},
      {"game_state_snapshot", GameStateSnapshotSeeds},
      {"variable_store_section", VariableStoreSectionSeeds},
      {"system_state_section", SystemStateSectionSeeds},
      {"character_sections", CharacterSectionSeeds},
      {"picture_section", PictureSectionSeeds},
      {"system_variables", SystemVariableSeeds},
      {"text_codes", TextCodeSeeds},
      {"variable_operations", VariableOperationSeeds},
      {"movie", [] { return MovieSeeds(fuzz::GameFolder()); }},
  };
  int written = 0;
  for (const auto& [reader, make] : readers) {
    std::error_code error;
    const std::filesystem::path folder = root / reader;
    // Clears the reader's own folder only, so seeds dropped from a maker disappear while other
    // folders under the root stay. The error codes are not looked at: without a folder the file
    // below fails to open and the run ends there.
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    const Seeds seeds = make();
    // Makers that pass over files they could not write may return nothing. That counts as a
    // failure, so a reader is not left without seeds unnoticed; folders done earlier keep theirs.
    if (seeds.empty()) {
      std::fprintf(stderr, "write_seeds: no seed for %s\n", reader.c_str());
      return 1;
    }
    for (const auto& [name, bytes] : seeds) {
      // An empty seed means that a writer failed, except for the input log, for which an empty
      // file is let through.
      if (bytes.empty() && reader != "input_log") {
        std::fprintf(stderr, "write_seeds: %s/%s came out empty\n", reader.c_str(), name.c_str());
        return 1;
      }
      std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) return 1;
      ++written;
    }
  }
  std::printf("write_seeds: %d seeds\n", written);
  return 0;
}

/*
 * Builds database models and turns them into the bytes of ".dat" and ".project" files.
 * DbTypeBuilder collects fields and rows, from which BuildType derives the values and
 * BuildDefinition the names and settings; BuildDatabase stores the two at the same index.
 * BuildSystemDb does this for a fixed sequence of types. The file builders accept any Database,
 * write counts ahead of the items, and apply the check value and scrambling last, over the
 * finished bytes.
 */
#include "tests/support/database_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "data/data_file_header.h"
#include "data/scrambler.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

namespace {

// The data-file items, strings in UTF-8 or in the code page of CharacterSetIndex.
class Bytes : public ByteWriter {
 public:
  // -1 selects UTF-8. Otherwise CharacterSetIndex is read at this moment, so a test has to set
  // that global before it builds a file.
  explicit Bytes(bool utf8) : ByteWriter(utf8 ? -1 : CharacterSetIndex) {}
  void Raw(const void* bytes, std::size_t count) { ByteWriter::Bytes(bytes, count); }
  std::vector<uint8_t>& Out() { return Data(); }
};

// The markers are negative, so they cannot be taken for a field count. For three fields and name
// mode 1, lead -2 writes -2, 1, 3; lead -1 writes -1, 3; any other lead writes just 3. The name
// mode reaches the file only with -2.
void WriteType(Bytes& out, const DbType& type, int32_t lead) {
  if (lead == -2) {
    out.Int32(-2);
    out.Int32(type.DataNameMode);
    out.Int32(static_cast<int32_t>(type.FieldCodes.size()));
  } else if (lead == -1) {
    out.Int32(-1);
    out.Int32(static_cast<int32_t>(type.FieldCodes.size()));
  } else {
    out.Int32(static_cast<int32_t>(type.FieldCodes.size()));
  }
  for (int32_t code : type.FieldCodes) out.Int32(code);
  out.Int32(static_cast<int32_t>(type.DataEntries.size()));
  // Rows carry no cell counts in the file, so each must have exactly the width the type states:
  // short rows are filled with 0 or empty text and surplus cells are left out. Numbers come before
  // strings, whatever the order of the fields.
  std::size_t numbers = static_cast<std::size_t>(type.NumberFieldCount());
  std::size_t strings = static_cast<std::size_t>(type.StringFieldCount());
  for (const DbData& entry : type.DataEntries) {
    for (std::size_t i = 0; i < numbers; ++i) out.Int32(i < entry.Ints.size() ? entry.Ints[i] : 0);
    for (std::size_t i = 0; i < strings; ++i) {
      out.String(i < entry.Strings.size() ? entry.Strings[i] : std::string());
    }
  }
}

void WriteDefinition(Bytes& out, const DbTypeDefinition& definition, bool withSettings) {
  out.String(definition.TypeName);
  out.Int32(static_cast<int32_t>(definition.FieldNames.size()));
  for (const std::string& name : definition.FieldNames) out.String(name);
  out.Int32(static_cast<int32_t>(definition.DataNames.size()));
  for (const std::string& name : definition.DataNames) out.String(name);
  out.String(definition.TypeMemo);
  // Without settings the record ends at the memo; BuildProjectFile asks for this when the version
  // is 0xC0.
  if (!withSettings) return;
  // The setting bytes are counted by the field names, capped at kDbMaxFields, and
  // FieldSettingBytes must hold at least that many. The lists below write their own sizes, so a
  // model with uneven lists is stored as it is.
  std::size_t fields = std::min<std::size_t>(definition.FieldNames.size(), kDbMaxFields);
  out.Int32(static_cast<int32_t>(fields));
  out.Raw(definition.FieldSettingBytes.data(), fields);
  out.Int32(static_cast<int32_t>(definition.FieldSettingTexts.size()));
  for (const std::string& text : definition.FieldSettingTexts) out.String(text);
  out.Int32(static_cast<int32_t>(definition.FieldTextLists.size()));
  for (const auto& list : definition.FieldTextLists) {
    out.Int32(static_cast<int32_t>(list.size()));
    for (const std::string& text : list) out.String(text);
  }
  out.Int32(static_cast<int32_t>(definition.FieldNumberLists.size()));
  for (const auto& list : definition.FieldNumberLists) {
    out.Int32(static_cast<int32_t>(list.size()));
    for (int32_t value : list) out.Int32(value);
  }
  out.Int32(static_cast<int32_t>(definition.FieldDefaults.size()));
  for (int32_t value : definition.FieldDefaults) out.Int32(value);
}

}  // namespace

// ---- typed rows ----

DbTypeBuilder::DbTypeBuilder(std::string typeName) : name_(std::move(typeName)) {}

DbTypeBuilder& DbTypeBuilder::Number(const std::string& fieldName, int32_t defaultValue) {
  // Kind 1 is a number and kind 2 a text; BuildType picks the code base and the cell array by it.
  fields_.push_back({fieldName, 1, defaultValue});
  return *this;
}

DbTypeBuilder& DbTypeBuilder::Text(const std::string& fieldName) {
  fields_.push_back({fieldName, 2, 0});
  return *this;
}

DbTypeBuilder& DbTypeBuilder::Row(const std::string& dataName,
                                  const std::vector<DbCellValue>& cells) {
  // Names and cells grow together, so a row has the same index in DataNames and DataEntries.
  dataNames_.push_back(dataName);
  rows_.push_back(cells);
  return *this;
}

DbTypeBuilder& DbTypeBuilder::NameMode(int32_t mode) {
  nameMode_ = mode;
  return *this;
}

DbTypeBuilder& DbTypeBuilder::Memo(const std::string& memo) {
  memo_ = memo;
  return *this;
}

DbType DbTypeBuilder::BuildType() const {
  DbType type;
  type.DataNameMode = nameMode_;
  type.FieldCodes.clear();
  int32_t numbers = 0;
  int32_t strings = 0;
  for (const Field& field : fields_) {
    // Each kind is numbered on its own. Fields Text, Number, Text get kDbStringCodeBase + 0,
    // kDbNumberCodeBase + 0 and kDbStringCodeBase + 1.
    type.FieldCodes.push_back(field.kind == 1 ? kDbNumberCodeBase + numbers++
                                              : kDbStringCodeBase + strings++);
  }
  type.DataEntries.clear();
  for (const auto& cells : rows_) {
    DbData entry;
    entry.Ints.assign(static_cast<std::size_t>(numbers), 0);
    entry.Strings.assign(static_cast<std::size_t>(strings), std::string());
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      // Takes the kind's base off the code again, leaving the index into Ints or Strings: the
      // second text field gets slot 1. This relies on the bases being multiples of kDbCodeKindSize
      // and on fewer fields of a kind than that size.
      int32_t slot = type.FieldCodes[f] % kDbCodeKindSize;
      if (fields_[f].kind == 1) {
        // A cell of the wrong kind is treated like a missing one: a text given for a number field
        // yields the default, without an error.
        entry.Ints[slot] = f < cells.size() && std::holds_alternative<int32_t>(cells[f])
                               ? std::get<int32_t>(cells[f])
                               : fields_[f].defaultValue;
      } else if (f < cells.size() && std::holds_alternative<std::string>(cells[f])) {
        // Otherwise the slot keeps the empty text assigned above.
        entry.Strings[slot] = std::get<std::string>(cells[f]);
      }
    }
    type.DataEntries.push_back(std::move(entry));
  }
  return type;
}

DbTypeDefinition DbTypeBuilder::BuildDefinition() const {
  DbTypeDefinition definition;
  definition.TypeName = name_;
  definition.TypeMemo = memo_;
  definition.DataNames = dataNames_;
  std::size_t count = fields_.size();
  definition.FieldNames.clear();
  definition.FieldDefaults.clear();
  for (const Field& field : fields_) {
    definition.FieldNames.push_back(field.name);
    // Text fields add their 0 too, so the defaults stay aligned with the field names.
    definition.FieldDefaults.push_back(field.defaultValue);
  }
  // One empty entry per field keeps these lists as long as FieldNames. FieldSettingBytes is left
  // as the definition creates it.
  definition.FieldSettingTexts.assign(count, std::string());
  definition.FieldTextLists.assign(count, std::vector<std::string>());
  definition.FieldNumberLists.assign(count, std::vector<int32_t>());
  return definition;
}

Database BuildDatabase(const std::vector<DbTypeBuilder>& types, int32_t kind) {
  Database database;
  database.DbKind = kind;
  for (const DbTypeBuilder& type : types) {
    // The two vectors are matched by index, so a type and its definition have to be added
    // together.
    database.Types.push_back(type.BuildType());
    database.Definitions.push_back(type.BuildDefinition());
  }
  return database;
}

// ---- files ----

std::vector<uint8_t> BuildDatFile(const Database& database, const DbFileOptions& options) {
  Bytes out(options.utf8);
  // Positions not set below stay 0. Position 2 is filled at the end, once the body it checks is
  // complete.
  std::array<uint8_t, kDataFileHeaderLength> header{};
  header[0] = options.keys[0];
  header[3] = options.keys[1];
  header[9] = options.keys[2];
  header[6] = options.utf8 ? 'U' : 0;
  switch (options.form) {
    case DbHeaderForm::Plain:
      header[1] = 'K';
      header[4] = 'U';
      header[5] = 'V';
      header[7] = 'O';
      header[8] = 'M';
      break;
    case DbHeaderForm::Scrambled:
      header[1] = 'Z';
      header[4] = 'Q';
      header[5] = 'W';
      header[7] = 'Y';
      header[8] = 'M';
      break;
    case DbHeaderForm::Extended:
      header[1] = 'P';
      header[5] = 'T';
      header[7] = 'K';
      header[8] = 'M';
      break;
  }
  out.Raw(header.data(), header.size());
  // These bytes come after the fixed header and so count as body: the check value and the
  // scrambling cover them as well.
  if (options.form == DbHeaderForm::Extended) {
    for (int i = 0; i < 5; ++i) out.Byte(0);
    out.Int32(static_cast<int32_t>(options.extraBlock.size()));
    out.Raw(options.extraBlock.data(), options.extraBlock.size());
  }
  out.Byte(options.version);
  out.Int32(static_cast<int32_t>(database.Types.size()));
  for (const DbType& type : database.Types) WriteType(out, type, options.typeLead);
  out.Byte(options.closingVersion);

  std::vector<uint8_t>& bytes = out.Out();
  // With three zero keys the body gets neither check value nor scrambling, even in the scrambled
  // and extended forms, so a test that wants a scrambled body must set a key.
  bool keyed = options.keys[0] != 0 || options.keys[1] != 0 || options.keys[2] != 0;
  if (keyed) {
    uint8_t* body = bytes.data() + kDataFileHeaderLength;
    std::size_t size = bytes.size() - kDataFileHeaderLength;
    // Taken over the readable body, so it has to come before the passes below; a reader can
    // compare it only after undoing them. The header lies outside the body and stays readable.
    bytes[2] = ComputeCheckValue(body, size);
    if (options.form != DbHeaderForm::Plain) {
      // Once one key is set, a pass runs for each of the three in order, including any that are 0.
      for (uint8_t key : options.keys) ApplyScramblePass(body, size, key);
    }
  }
  return bytes;
}

std::vector<uint8_t> BuildProjectFile(const Database& database, const DbFileOptions& options) {
  Bytes out(options.utf8);
  out.Int32(static_cast<int32_t>(database.Definitions.size()));
  for (const DbTypeDefinition& definition : database.Definitions) {
    WriteDefinition(out, definition, options.version != 0xC0);
  }
  std::vector<uint8_t>& bytes = out.Out();
  if (options.form == DbHeaderForm::Extended) {
    // The key is the first byte of the block stored in the ".dat" file, so both files must be
    // built from the same options. It is taken as signed: 0xFF becomes -1. An empty block gives 0.
    int8_t key = options.extraBlock.empty() ? 0 : static_cast<int8_t>(options.extraBlock[0]);
    ScrambleProjectBytes(bytes.data(), bytes.size(), key);
  }
  return bytes;
}

void WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path file(path);
  // A bare file name has no folder part, so there is nothing to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  // This also catches a file that could not be opened, because the write leaves such a stream in a
  // failed state.
  if (!stream) throw std::runtime_error("cannot write " + path);
}

void WriteDatabaseFiles(const std::string& pathWithoutExtension, const Database& database,
                        const DbFileOptions& options) {
  // Both files get the same options, which keeps their encoding, version and scramble key in step.
  WriteBytesFile(pathWithoutExtension + ".dat", BuildDatFile(database, options));
  WriteBytesFile(pathWithoutExtension + ".project", BuildProjectFile(database, options));
}

// ---- the System DB ----

namespace {

DbTypeBuilder SoundList(const std::string& name, const std::vector<SystemDbSound>& sounds) {
  DbTypeBuilder type(name);
  type.Text("ファイル名").Number("音量", 100).Number("周波数", 100).Number("ループ開始位置");
  for (const SystemDbSound& sound : sounds) {
    // The file name serves twice, as the row's data name and as its first cell; the other cells
    // follow the field order above.
    type.Row(sound.file, {sound.file, sound.volume, sound.frequency, sound.loopStart});
  }
  return type;
}

DbTypeBuilder NameList(const std::string& name, const std::vector<std::string>& names) {
  DbTypeBuilder type(name);
  type.Text("メモ");
  // The entries become data names. The rows have no cells, so the one text field stays empty.
  for (const std::string& entry : names) type.Row(entry);
  return type;
}

DbTypeBuilder FileList(const std::string& name, const std::vector<std::string>& files) {
  DbTypeBuilder type(name);
  type.Text("ファイル名");
  for (const std::string& file : files) type.Row(file, {file});
  return type;
}

}  // namespace

// A type's number is its place in this vector, so the order of the push_back calls is fixed:
// inserting one would shift the types after it away from the numbers listed in SystemDbContents.
Database BuildSystemDb(const SystemDbContents& contents) {
  std::vector<DbTypeBuilder> types;

  DbTypeBuilder maps("マップ設定");
  maps.Text("マップファイル名")
      .Number("BGM", -1)
      .Number("BGS", -1)
      .Number("ループ")
      .Number("遠景", -1)
      .Text("BGMファイル名")
      .Text("BGSファイル名")
      .Text("遠景テキスト");
  for (std::size_t i = 0; i < contents.maps.size(); ++i) {
    const SystemDbMap& map = contents.maps[i];
    // Cells follow the order of the fields, with texts and numbers mixed; BuildType sorts them.
    // The file lands in string slot 0 and bgmFile in 1, while bgm takes number slot 0 and panorama
    // 3.
    maps.Row("Map" + std::to_string(i), {map.file, map.bgm, map.bgs, map.loopKind, map.panorama,
                                         map.bgmFile, map.bgsFile, map.panoramaText});
  }
  types.push_back(maps);
  types.push_back(SoundList("BGM", contents.bgm));
  types.push_back(SoundList("BGS", contents.bgs));
  types.push_back(SoundList("SE", contents.soundEffects));
  types.push_back(NameList("文字列変数名", contents.stringVariableNames));
  types.push_back(NameList("システム文字列名", contents.systemStringNames));
  types.push_back(NameList("システム変数名", contents.systemVariableNames));

  DbTypeBuilder start("初期位置");
  start.Number("マップ").Number("X").Number("Y");
  // The start position must be the first row, data 0; positions[0] then becomes data 1,
  // positions[1] data 2, and so on.
  start.Row("主人公", {contents.startMap, contents.startX, contents.startY});
  for (const std::array<int32_t, 3>& position : contents.positions) {
    start.Row("", {position[0], position[1], position[2]});
  }
  types.push_back(start);
  types.push_back(FileList("キャラ画像", contents.graphics));
  types.push_back(FileList("影画像", contents.shadows));

  DbTypeBuilder windows("ウィンドウ画像");
  windows.Text("ファイル名").Number("分割数", 1);
  windows.Row("待ちカーソル", {contents.waitCursor, contents.waitCursorFrames});
  // No frame count is given here, so the cell takes the field's default of 1.
  windows.Row("選択肢枠", {contents.choiceFrame});
  windows.Row("選択肢カーソル", {contents.choiceCursor, contents.choiceCursorFrames});
  types.push_back(windows);
  types.push_back(FileList("トランジション", contents.transitions));

  DbTypeBuilder colours("文字色");
  colours.Number("R").Number("G").Number("B");
  // A copy, because the contents are const and the default set may have to be filled in.
  std::vector<SystemDbColour> palette = contents.colours;
  if (palette.empty()) {
    static const int32_t kDefault[16][3] = {
        {255, 255, 255}, {255, 64, 64},   {64, 255, 64},  {64, 64, 255},
        {255, 255, 64},  {255, 64, 255},  {64, 255, 255}, {128, 128, 128},
        {0, 0, 0},       {255, 160, 64},  {160, 64, 255}, {64, 160, 255},
        {255, 128, 192}, {224, 224, 160}, {96, 96, 96},   {192, 192, 192}};
    for (const auto& rgb : kDefault) palette.push_back({rgb[0], rgb[1], rgb[2]});
  }
  // Rows keep the palette order, so a colour's data number is its index; a palette given by the
  // test replaces the default set entirely and may have another length.
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours.Row("色" + std::to_string(i), {palette[i].red, palette[i].green, palette[i].blue});
  }
  types.push_back(colours);

  DbTypeBuilder panoramas("遠景");
  panoramas.Text("ファイル名").Number("Xスクロール").Number("Yスクロール").Number("視差");
  for (const SystemDbPanorama& p : contents.panoramas) {
    panoramas.Row(p.file, {p.file, p.speedX, p.speedY, p.divisor});
  }
  types.push_back(panoramas);

  // Bank n becomes type 14 + n, so the normal variables are type 14 and spare bank 9 is type 23.
  // Empty banks still add a type, which keeps the numbering whole.
  for (int bank = 0; bank < 10; ++bank) {
    std::string name = bank == 0 ? "通常変数名" : "予備変数" + std::to_string(bank) + "名";
    types.push_back(NameList(name, contents.variableNames[bank]));
  }
  return BuildDatabase(types, kSystemDbKind);
}

void WriteSystemDb(const std::string& dataFolder, const SystemDbContents& contents,
                   const DbFileOptions& options) {
  // The path is joined as it stands, so dataFolder has to end in "/".
  WriteDatabaseFiles(dataFolder + "BasicData/SysDataBase", BuildSystemDb(contents), options);
}

}  // namespace testsupport

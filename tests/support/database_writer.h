// Writers of the database files (".dat" values, ".project" definitions) in their plain,
// scrambled and extended forms, a builder of typed rows, and a helper that builds the System DB
// tables the engine reads. The writers serialise a Database model, so a test can also write
// shapes the builder does not make (odd field codes, lists of unequal length).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "data/database.h"

namespace testsupport {

// ---- typed rows ----

using DbCellValue = std::variant<int32_t, std::string>;

// One type: fields in order, then rows of cells in field order. Cells left out of a row take
// the field's default (numbers) or the empty text (strings).
class DbTypeBuilder {
 public:
  explicit DbTypeBuilder(std::string typeName = std::string());
  DbTypeBuilder& Number(const std::string& fieldName, int32_t defaultValue = 0);
  DbTypeBuilder& Text(const std::string& fieldName);
  DbTypeBuilder& Row(const std::string& dataName, const std::vector<DbCellValue>& cells = {});
  DbTypeBuilder& NameMode(int32_t mode);
  DbTypeBuilder& Memo(const std::string& memo);

  DbType BuildType() const;
  DbTypeDefinition BuildDefinition() const;

 private:
  struct Field {
    std::string name;
    int kind = 1;
    int32_t defaultValue = 0;
  };
  std::string name_;
  std::string memo_;
  int32_t nameMode_ = 0;
  std::vector<Field> fields_;
  std::vector<std::string> dataNames_;
  std::vector<std::vector<DbCellValue>> rows_;
};

// A database of the given kind holding the built types, in order.
Database BuildDatabase(const std::vector<DbTypeBuilder>& types, int32_t kind = kUserDbKind);

// ---- files ----

enum class DbHeaderForm { Plain, Scrambled, Extended };

struct DbFileOptions {
  DbHeaderForm form = DbHeaderForm::Plain;
  // Strings are UTF-8 (header marker 'U'); otherwise they are written in the code page of the
  // LocaleNames entry of CharacterSetIndex.
  bool utf8 = true;
  uint8_t version = 0xC2;
  uint8_t closingVersion = 0xC2;
  // Header key bytes 0, 3 and 9. Any non-zero key makes the reader check the body. The
  // scrambled and extended forms scramble the body with them.
  std::array<uint8_t, 3> keys{0, 0, 0};
  // Extended form: the extra block's bytes (its first byte keys the ".project" scramble).
  std::vector<uint8_t> extraBlock{0};
  // How type records start: -2 (marker and name mode), -1 (marker only) or 0 (the plain field
  // count, no marker).
  int32_t typeLead = -2;
};

// The bytes of the ".dat" and ".project" files of a database.
std::vector<uint8_t> BuildDatFile(const Database& database, const DbFileOptions& options = {});
std::vector<uint8_t> BuildProjectFile(const Database& database, const DbFileOptions& options = {});
// Writes pathWithoutExtension + ".dat" and + ".project" (folders created).
void WriteDatabaseFiles(const std::string& pathWithoutExtension, const Database& database,
                        const DbFileOptions& options = {});
// Writes a file's bytes (folders created).
void WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);

// ---- the System DB the engine reads ----

struct SystemDbSound {
  std::string file;
  int32_t volume = 100;
  int32_t frequency = 100;
  int32_t loopStart = 0;
};

struct SystemDbMap {
  std::string file;  // relative to the data folder, e.g. "MapData/Map000.kvmap"
  int32_t bgm = -1;
  int32_t bgs = -1;
  int32_t loopKind = 0;
  int32_t panorama = -1;
  std::string bgmFile;
  std::string bgsFile;
  std::string panoramaText;
};

struct SystemDbPanorama {
  std::string file;
  int32_t speedX = 0;
  int32_t speedY = 0;
  int32_t divisor = 0;
};

struct SystemDbColour {
  int32_t red = 255;
  int32_t green = 255;
  int32_t blue = 255;
};

struct SystemDbContents {
  std::vector<SystemDbMap> maps;                      // type 0
  std::vector<SystemDbSound> bgm, bgs, soundEffects;  // types 1, 2, 3
  std::vector<std::string> stringVariableNames;       // type 4
  std::vector<std::string> systemStringNames;         // type 5
  std::vector<std::string> systemVariableNames;       // type 6
  int32_t startMap = 0, startX = 0, startY = 0;       // type 7, data 0
  // type 7 from data 1: named positions (map, X, Y in cells)
  std::vector<std::array<int32_t, 3>> positions;
  std::vector<std::string> graphics;                  // type 8
  std::vector<std::string> shadows;                   // type 9
  // type 10: message wait cursor (file, frames), choice window frame, choice cursor (file, frames)
  std::string waitCursor, choiceFrame, choiceCursor;
  int32_t waitCursorFrames = 1, choiceCursorFrames = 1;
  std::vector<std::string> transitions;     // type 11
  std::vector<SystemDbColour> colours;      // type 12 (empty: a 16-colour default set)
  std::vector<SystemDbPanorama> panoramas;  // type 13
  // types 14 to 23: names of the normal variables and of the spare banks 1 to 9
  std::array<std::vector<std::string>, 10> variableNames;
};

// The System DB model (kind 2) of those contents.
Database BuildSystemDb(const SystemDbContents& contents);
// Writes it as dataFolder + "BasicData/SysDataBase.dat" and ".project".
void WriteSystemDb(const std::string& dataFolder, const SystemDbContents& contents,
                   const DbFileOptions& options = {});

}  // namespace testsupport

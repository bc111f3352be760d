// CSV files of a range of database entries: the export writes a byte-order mark, a row of the
// quoted field names and one row per entry (numbers plain, strings quoted, a comma after every
// cell, CR LF after every row); the import reads such a file back, also when it was edited by
// hand or by a spreadsheet program.
#include <cctype>
#include <climits>
#include <string>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "platform/os.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// The first byte of an escape sequence of the internal text form: 0x01, a length byte L, then
// L - 1 more bytes.
constexpr uint8_t kEscapeByte = 0x01;

// A CSV file may be read or written only inside the game folder, and is never written as a
// ".dat" or ".project" file inside a "BasicData" folder, where the game's databases live.
bool IsAllowedCsvPath(const std::string& path, bool writing) {
  if (!IsSafeRelativePath(path, 1)) return false;
  if (!writing) return true;
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool inBasicData = upper.find("BASICDATA/") != std::string::npos ||
                     upper.find("BASICDATA\\") != std::string::npos;
  bool databaseFile =
      upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos;
  return !(inBasicData && databaseFile);
}

// Appends a text between double quotes; a double quote of the plain text is doubled, so that
// the import reads the same text back. An escape is copied whole, as the import takes it: a digit
// byte inside it that equals a double quote is no quote.
void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  const std::size_t end = text.size();
  for (std::size_t i = 0; i < end;) {
    const char c = text[i];
    if (static_cast<uint8_t>(c) == kEscapeByte) {
      std::size_t length = i + 1 < end ? static_cast<uint8_t>(text[i + 1]) + 1u : 1u;
      if (length > end - i) length = end - i;
      out.append(text, i, length);
      i += length;
      continue;
    }
    if (c == '"') out += '"';
    out += c;
    ++i;
  }
  out += '"';
}

// A number cell: leading blanks, an optional sign, digits up to the first other character; 0
// without digits; values beyond the int32 range are clamped.
int32_t ParseNumberCell(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

void Database::BuildCsvText(std::string& text, int32_t type, int32_t first, int32_t count) {
  int32_t fieldCount = GetFieldCount(type);
  const DbTypeDefinition* definition =
      type >= 0 && static_cast<std::size_t>(type) < Definitions.size() ? &Definitions[type]
                                                                       : nullptr;
  text += kByteOrderMark;
  for (int32_t f = 0; f < fieldCount; ++f) {
    static const std::string kNoName;
    const std::string& name =
        definition && static_cast<std::size_t>(f) < definition->FieldNames.size()
            ? definition->FieldNames[f]
            : kNoName;
    AppendQuoted(text, name);
    text += ',';
  }
  text += "\r\n";
  for (int64_t row = first; row < static_cast<int64_t>(first) + count; ++row) {
    int32_t data = static_cast<int32_t>(row);
    for (int32_t f = 0; f < fieldCount; ++f) {
      int32_t kind = GetFieldKind(type, f);
      if (kind == 1) {
        text += std::to_string(GetInt(type, data, f));
        text += ',';
      } else if (kind == 2) {
        AppendQuoted(text, GetString(type, data, f));
        text += ',';
      } else {
        // A field that holds no value keeps its column, as its header cell does.
        text += ',';
      }
    }
    text += "\r\n";
  }
}

bool Database::ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count) {
  std::string text;
  BuildCsvText(text, type, first, count);
  if (!IsAllowedCsvPath(path, true)) return false;
  // Relative to the game folder, the working folder of the running game: a link there is
  // written through while it stays inside, and refused when it leads out.
  if (kit::os::ResolveInsideFolder(".", path).empty()) return false;
  // An export that fails part way keeps the file it was to replace.
  return kit::os::WriteFileAtomically(path, text.data(), text.size());
}

int32_t Database::ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count,
                            bool store) {
  if (!IsAllowedCsvPath(path, false)) return 0;
  if (!TheLoadBuffer.LoadFileWhole(path)) {
    DbReportError(GetLocalizedText(std::string_view("読み込みエラー")),
                  FormatText(GetLocalizedText(std::string_view("データファイル %s がありません")),
                             path.c_str()),
                  DbLocationText());
    return 0;
  }
  TheLoadBuffer.Bytes().push_back(0);
  std::string_view text(reinterpret_cast<const char*>(TheLoadBuffer.Data()),
                        static_cast<std::size_t>(TheLoadBuffer.Size()));
  int32_t rows = ParseCsv(text, type, first, count, store);
  TheLoadBuffer.Free();
  return rows;
}

int32_t Database::ParseCsv(std::string_view text, int32_t type, int32_t first, int32_t count,
                           bool store) {
  // At most count rows are taken.
  if (count <= 0) return 0;
  const int32_t fieldCount = GetFieldCount(type);
  std::vector<int32_t> kinds(static_cast<std::size_t>(fieldCount));
  for (int32_t f = 0; f < fieldCount; ++f) kinds[f] = GetFieldKind(type, f);

  // The text ends at its first zero byte.
  std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::size_t i = 0;
  bool utf8 = false;
  if (text.substr(0, 3) == std::string_view(kByteOrderMark, 3)) {
    i = 3;
    utf8 = true;
  } else {
    utf8 = IsValidUtf8(text);
  }
  StringsAreUtf8 = utf8;

  enum class State { Header, CellStart, Quoted, Unquoted, AfterQuote };
  State state = State::Header;
  int32_t row = first;
  int32_t field = 0;
  int32_t rowsDone = 0;
  std::string cell;

  auto storeCell = [&]() {
    if (store && field >= 0 && field < fieldCount) {
      if (kinds[field] == 1) {
        SetInt(type, row, field, ParseNumberCell(cell));
      } else if (kinds[field] == 2) {
        if (utf8) {
          SetString(type, row, field, cell);
        } else {
          std::string converted;
          LocaleToUtf8(LocaleNameForIndex(CharacterSetIndex), cell, &converted);
          SetString(type, row, field, converted);
        }
      }
    }
    cell.clear();
  };

  const std::size_t end = text.size();
  while (i < end) {
    if (state == State::Header) {
      std::size_t lineEnd = text.find('\n', i);
      if (lineEnd == std::string_view::npos) {
        i = end;
        break;
      }
      i = lineEnd + 1;
      state = State::CellStart;
      continue;
    }
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == kEscapeByte) {
      // One escape unit, bounded by the end of the text.
      std::size_t length = i + 1 < end ? static_cast<uint8_t>(text[i + 1]) + 1u : 1u;
      if (length > end - i) length = end - i;
      if (state == State::CellStart) state = State::Unquoted;
      if (state != State::AfterQuote) cell.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        if (state == State::CellStart) {
          state = State::Quoted;
        } else if (state == State::Quoted) {
          if (i < end && text[i] == '"') {
            cell += '"';
            ++i;
          } else {
            storeCell();
            state = State::AfterQuote;
          }
        }
        break;
      case ',':
        if (state == State::Quoted) {
          cell += ',';
        } else {
          if (state != State::AfterQuote) storeCell();
          ++field;
          state = State::CellStart;
        }
        break;
      case '\n':
        if (state == State::Quoted) {
          cell += "\r\n";
          break;
        }
        if (state == State::Unquoted) storeCell();
        ++row;
        ++rowsDone;
        if (rowsDone == count) return count;
        field = 0;
        state = State::CellStart;
        break;
      default:
        if (state == State::CellStart) state = State::Unquoted;
        if (state != State::AfterQuote) cell += static_cast<char>(c);
        break;
    }
  }
  // A last line without a line break keeps its unquoted last cell.
  if (state == State::Unquoted) storeCell();
  if (state == State::CellStart && field == 0) return rowsDone;
  return rowsDone + 1;
}

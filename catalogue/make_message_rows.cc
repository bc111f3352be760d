// Build tool: turns messages.tsv into the C++ source of the catalogue's rows. Every text becomes
// raw string literals, so that the backslashes of text codes ("\v[", "\f") stay as they are;
// line feeds, carriage returns and tabs become escapes of ordinary literals between them.
//
// Usage: make_message_rows INPUT.tsv OUTPUT.cpp
// (The file ends in .cc so that the engine's source glob leaves it out.)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string group;
  std::string key;
  std::string english;
  int line = 0;
};

std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      const char next = field[i + 1];
      if (next == 'n') { out += '\n'; ++i; continue; }
      if (next == 'r') { out += '\r'; ++i; continue; }
      if (next == 't') { out += '\t'; ++i; continue; }
      if (next == '\\') { out += '\\'; ++i; continue; }
    }
    out += field[i];
  }
  return out;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    unsigned int value = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; value = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; }
    else return false;
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    if ((extra == 1 && value < 0x80) || (extra == 2 && value < 0x800) ||
        (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// One text as a sequence of adjacent literals with the given prefix ("u" or "").
std::string Literal(const std::string& text, const std::string& prefix) {
  std::string out;
  std::string segment;
  auto flush = [&]() {
    if (segment.empty()) return;
    // The delimiter of a raw literal must not occur as ")delimiter\"" inside it.
    char delimiter[16] = "m";
    char terminator[24];
    for (int n = 0;; ++n) {
      std::snprintf(terminator, sizeof terminator, ")%s\"", delimiter);
      if (segment.find(terminator) == std::string::npos) break;
      std::snprintf(delimiter, sizeof delimiter, "m%d", n);
    }
    if (!out.empty()) out += ' ';
    out.append(prefix).append("R\"").append(delimiter).append("(");
    out.append(segment).append(")").append(delimiter).append("\"");
    segment.clear();
  };
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      flush();
      char escape[8];
      if (c == '\n') std::snprintf(escape, sizeof escape, "\\n");
      else if (c == '\r') std::snprintf(escape, sizeof escape, "\\r");
      else if (c == '\t') std::snprintf(escape, sizeof escape, "\\t");
      else std::snprintf(escape, sizeof escape, "\\x%02x", c);
      if (!out.empty()) out += ' ';
      out.append(prefix).append("\"").append(escape).append("\"");
    } else {
      segment += ch;
    }
  }
  flush();
  if (out.empty()) out = prefix + "\"\"";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_message_rows INPUT.tsv OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::stringstream whole;
  whole << input.rdbuf();
  const std::string content = whole.str();

  std::vector<Row> rows;
  std::set<std::string> keys;
  std::string group;
  int errors = 0;
  auto fail = [&](int line, const std::string& what) {
    std::cerr << argv[1] << ":" << line << ": " << what << "\n";
    ++errors;
  };

  size_t start = 0;
  int lineNumber = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const bool isRow = line.find('\t') != std::string::npos;
    if (!isRow && (line.empty() || line[0] == '#')) continue;
    if (line.find('\r') != std::string::npos) {
      fail(lineNumber, "carriage return in a line (write it as \\r)");
      continue;
    }
    if (!IsValidUtf8(line)) {
      fail(lineNumber, "not UTF-8");
      continue;
    }
    if (!isRow && line[0] == '@') {
      group = line.substr(1);
      while (!group.empty() && group.front() == ' ') group.erase(group.begin());
      if (group.empty()) fail(lineNumber, "group without a name");
      continue;
    }
    const size_t tab = line.find('\t');
    if (!isRow || line.find('\t', tab + 1) != std::string::npos) {
      fail(lineNumber, "a row needs exactly one tab between key and English text");
      continue;
    }
    if (group.empty()) fail(lineNumber, "row before the first group");
    Row row;
    row.group = group;
    row.key = Unescape(line.substr(0, tab));
    row.english = Unescape(line.substr(tab + 1));
    row.line = lineNumber;
    if (row.key.empty()) fail(lineNumber, "empty key");
    if (!keys.insert(row.key).second) fail(lineNumber, "key given twice");
    rows.push_back(row);
  }
  if (errors != 0) return 1;

  std::ostringstream out;
  out << "// Generated from catalogue/messages.tsv by make_message_rows. Do not edit.\n"
         "#include \"catalogue/message_rows.h\"\n\n"
         "namespace {\n\n"
         "constexpr MessageRow kRows[] = {\n";
  for (const Row& row : rows) {
    out << "    // messages.tsv line " << row.line << "\n"
        << "    {" << Literal(row.group, "") << ",\n"
        << "     " << Literal(row.key, "u") << ",\n"
        << "     " << Literal(row.english, "u") << ",\n"
        << "     " << Literal(row.key, "") << ",\n"
        << "     " << Literal(row.english, "") << "},\n";
  }
  out << "};\n\n"
         "}  // namespace\n\n"
         "std::span<const MessageRow> MessageRows() { return kRows; }\n";

  // Rewrite the output only when it changed, so that an edit of a comment in the table does not
  // rebuild its dependants.
  const std::string text = out.str();
  {
    std::ifstream previous(argv[2], std::ios::binary);
    if (previous) {
      std::stringstream old;
      old << previous.rdbuf();
      if (old.str() == text) return 0;
    }
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << text;
  if (!output) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}

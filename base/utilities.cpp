/*
 * Offers small helpers to the rest of the program: searching and stripping text that holds
 * internal escapes, checking and normalising paths, encoding bytes as text, and writing or moving
 * files through kit::os. The path checks build on each other: IsSafeGamePath takes off one leading
 * step up and passes the rest to IsSafeRelativePath, which ends in StaysInside, and
 * IsInsideGameFolder uses StaysInside directly, so a change there reaches all three. The helpers
 * keep no state of their own, but CreateDirectoryChain sets the working folder, on which later
 * relative paths depend.
 */
#include "base/utilities.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error_report.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "platform/file.h"
#include "platform/new_file.h"
#include "platform/os.h"

namespace {

// Patterns up to this length are compared position by position, stepping over escapes.
constexpr std::size_t kShortPatternLength = 3;

// Takes an unsigned char so that the bytes of multi-byte characters, 0x80 and up, do not turn
// negative and count as control bytes.
bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Compares whole components only: "a/../b" has one, "a..b" and "..." do not.
bool HasDotDotComponent(const std::string& path) {
  std::size_t start = 0;
  // start may equal the size after a trailing slash; that empty component is compared too, and the
  // next start ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

template <typename Text>
Text ReplaceAllIn(const Text& text, const Text& pattern, const Text& replacement) {
  // An empty pattern would be found at the same position for ever.
  if (pattern.empty()) return text;
  Text result;
  result.reserve(text.size());
  std::size_t position = 0;
  while (true) {
    std::size_t found = text.find(pattern, position);
    if (found == Text::npos) break;
    result.append(text, position, found - position);
    result += replacement;
    // The search goes on behind the match in the source, so replacements are never searched again:
    // "aaa" with "aa" replaced by "a" gives "aa".
    position = found + pattern.size();
  }
  result.append(text, position, Text::npos);
  return result;
}

std::string WithTrailingSlash(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

// Gives a byte index, or -1. A short pattern could turn up by chance among the parameter bytes of
// an escape: in 01 05 03 0E 2C 01 the 2C is a digit, not a comma, and the walk jumps all six
// bytes. Longer patterns go to a plain find. from must not point into the middle of an escape, or
// its remaining bytes are read as text.
int FindSkippingEscapes(const std::string& text, const std::string& pattern, int from) {
  if (pattern.empty()) return -1;
  std::size_t start = from < 0 ? 0 : static_cast<std::size_t>(from);
  if (start >= text.size()) return -1;
  if (pattern.size() > kShortPatternLength) {
    std::size_t found = text.find(pattern, start);
    return found == std::string::npos ? -1 : static_cast<int>(found);
  }
  // A pattern that begins with the escape byte can only match at an escape, so then nothing is
  // stepped over.
  bool stepOverEscapes = pattern[0] != kEscapeByte;
  std::size_t i = start;
  while (i < text.size()) {
    if (stepOverEscapes && text[i] == kEscapeByte) {
      i += EscapeSpan(text, i);
      continue;
    }
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

// Keeps the visible text: a ruby code keeps its base text and loses its reading, an image code
// goes together with its name. The ruby escape followed by "AB,cd]E" gives "ABE": the comma is
// noted first, "AB" is copied, then everything through "]" is dropped.
std::string StripEscapeCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Where the ruby text of a ruby code starts (its ","), dropped up to the next "]".
  std::size_t rubyFrom = std::string::npos;
  while (i < text.size()) {
    // The position can already be past the comma, when an image code in the base text took that
    // comma away with its name; hence >= and not ==. Without a "]" the rest of the text is
    // dropped.
    if (rubyFrom != std::string::npos && i >= rubyFrom) {
      int close = FindSkippingEscapes(text, "]", static_cast<int>(rubyFrom));
      i = close < 0 ? text.size() : static_cast<std::size_t>(close) + 1;
      rubyFrom = std::string::npos;
      continue;
    }
    if (text[i] != kEscapeByte) {
      out.push_back(text[i++]);
      continue;
    }
    int code = EscapeCodeAt(text, i);
    std::size_t span = EscapeSpan(text, i);
    if (code == kEscapeLiteralBackslash) {
      out.push_back('\\');
      i += std::min<std::size_t>(3, text.size() - i);
    } else if (code == kEscapeRuby) {
      i += span;
      int comma = FindSkippingEscapes(text, ",", static_cast<int>(i));
      if (comma >= 0) rubyFrom = static_cast<std::size_t>(comma);
    } else if (code == kEscapeImage || code == kEscapeImageNearest) {
      i += span;
      int close = FindSkippingEscapes(text, "]", static_cast<int>(i));
      // Without a closing "]" only the escape itself goes and the text after it stays.
      if (close >= 0) i = static_cast<std::size_t>(close) + 1;
    } else {
      // Also taken for code -1, an escape cut off by the end; the span is at least one byte, so
      // the loop still ends.
      i += span;
    }
  }
  return out;
}

// Creates the folders of a path level by level, parents first, and returns the part after the last
// slash, which is not created. "save\a\b.txt" with base "G/" makes "G/save/" and "G/save/a/" and
// returns "b.txt". The base is joined as it stands, so it has to end with a slash.
std::string CreateDirectoryChain(const std::string& relativePath, const std::string& baseFolder) {
  // Backslashes go first, leaving one separator to search for. Each ".." is then cut out, even
  // inside a name: "a../f" becomes "a/f".
  std::string relative = ReplaceAll(ReplaceAll(relativePath, "\\", "/"), "..", "");
  std::string base = ReplaceAll(baseFolder, "//", "/");
  std::size_t lastSlash = relative.rfind('/');
  if (relative.size() >= 2 && lastSlash != std::string::npos) {
    std::string folder = base;
    std::size_t start = 0;
    while (true) {
      std::size_t slash = relative.find('/', start);
      if (slash == std::string::npos) break;
      folder += relative.substr(start, slash - start);
      folder += '/';
      kit::os::CreateFolder(folder);
      start = slash + 1;
    }
  }
  // Done whether or not a folder was created above.
  if (!base.empty()) kit::os::SetWorkingFolder(base);
  if (relative.size() < 2 || lastSlash == std::string::npos) return relative;
  return relative.substr(lastSlash + 1);
}

namespace {

// Absolute names, drive letters, any step up and bytes no file name may hold.
bool StaysInside(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  for (char c : path) {
    if (IsControlByte(static_cast<unsigned char>(c))) return false;
  }
  return !HasDotDotComponent(path);
}

}  // namespace

bool IsSafeRelativePath(const std::string& path, int depth) {
  if (path.size() >= 2 &&
      ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'))) {
    return false;
  }
  // Starts at 1, so a leading ".." is not found here: "../a" is refused by the "./" below and a
  // bare ".." by StaysInside, while a name like "..a" passes.
  if (path.find("..", 1) != std::string::npos) return false;
  // The last two also refuse a folder name that ends in a dot, as in "a./b".
  for (const char* refused : {":", "%", ".\\", "./"}) {
    if (path.find(refused) != std::string::npos) return false;
  }
  if (depth > 0 &&
      (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos)) {
    return false;
  }
  return StaysInside(path);
}

// Allows exactly one leading step up: "../Data/a.png" is judged as "Data/a.png", but "../../a"
// leaves "../a", which is refused.
bool IsSafeGamePath(const std::string& path, int depth) {
  if (path.compare(0, 3, "../") == 0 || path.compare(0, 3, "..\\") == 0) {
    return IsSafeRelativePath(path.substr(3), depth);
  }
  return IsSafeRelativePath(path, depth);
}

// Allows the same single step up but is more lenient than IsSafeGamePath: "a%b", "./a" and "a..b"
// pass here and are refused there.
bool IsInsideGameFolder(const std::string& path) {
  if (path.compare(0, 3, "../") == 0 || path.compare(0, 3, "..\\") == 0)
    return StaysInside(path.substr(3));
  return StaysInside(path);
}

// Gives one key for different spellings of a path: "Data\.\x/../Map.png" becomes "DATA/MAP.PNG".
// Only ASCII letters are folded, so the bytes of multi-byte UTF-8 characters stay as they are. Use
// the key for comparing, not for opening: the upper-case form need not exist on a disk that tells
// case apart.
std::string FilePathKey(const std::string& path) {
  const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
  std::vector<std::string> parts;
  std::string part;
  auto endPart = [&] {
    if (part == "..") {
      // A step up removes the part before it. With none to remove, a relative path keeps it
      // ("../../a" gives "../../A") and a rooted one drops it ("/../a" gives "/A").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      endPart();
    } else {
      part += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  // The last part has no separator behind it to end it.
  endPart();
  std::string key = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key += '/';
    key += parts[i];
  }
  return key;
}

std::string EncodeBase64(const void* bytes, std::size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (bytes == nullptr || length == 0) return "";
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  // The exact size, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  std::size_t rest = length - i;
  // One byte left gives two characters and "==", two bytes give three and "=". The single byte 4D
  // splits into 19 and 16, so it becomes "TQ==".
  if (rest > 0) {
    unsigned group = data[i] << 16;
    if (rest == 2) group |= data[i + 1] << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Works byte by byte in form style: a space becomes "+", and E3 81 82 becomes "%E3%81%82". "&" and
// "=" are kept, so a whole "a=1&b=2" can be passed, but a value that contains them is not escaped
// by this.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                (byte >= '0' && byte <= '9') || std::strchr("&*-.=_", byte) != nullptr;
    // strchr also finds the terminating zero of its list, so a zero byte needs the extra test to
    // come out as "%00".
    if (kept && byte != 0) {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
  return ReplaceAllIn(text, pattern, replacement);
}

std::u16string ReplaceAllW(const std::u16string& text, const std::u16string& pattern,
                           const std::u16string& replacement) {
  return ReplaceAllIn(text, pattern, replacement);
}

std::string GetExeFolder() { return WithTrailingSlash(kit::os::ExecutableFolder()); }

// Returns a copy, so the caller may keep it after the ring slot behind Utf8ToWide is reused.
std::u16string GetExeFolderW() { return Utf8ToWide(GetExeFolder()); }

bool SetClipboardText(const std::string& text) {
  // An empty text leaves the clipboard as it was.
  if (text.empty()) return false;
  return kit::os::SetClipboardText(text);
}

std::u16string GetClipboardText() {
  if (!kit::os::HasClipboardText()) return u"";
  return Utf8ToWide(kit::os::GetClipboardText());
}

// Writes the text up to its first zero byte. On failure the user gets a message box before false
// is returned, so callers need not report it again.
bool WriteTextFile(const std::string& text, const std::string& path) {
  std::size_t length = std::strlen(text.c_str());
  if (kit::os::WriteFileAtomically(path, text.data(), length)) return true;
  ReportUnwritableTextFile(path);
  return false;
}

void ReportUnwritableTextFile(const std::string& path) {
  std::string caption = GetLocalizedText("書き込みエラー");
  // The localized text is itself the format, so a translation must keep the %s that takes the
  // path.
  std::string message =
      FormatText(GetLocalizedText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                 path.c_str());
  kit::os::MessageBox(message, caption, kit::os::kBoxOk);
}

namespace {

// The walk of MoveFolderContents: the entries of from (named as on the disk, with its "/") into
// the folder that targets stands for.
bool MoveEntries(const std::string& from, kit::os::FolderTargets& targets, MoveFailure onFailure) {
  bool moved = true;
  for (const kit::os::FoundFile& entry : kit::os::FindFiles(from + "*")) {
    // Besides "." and ".." this passes over each name that starts with a dot; such entries stay in
    // the source and do not count as failures.
    if (entry.name.empty() || entry.name[0] == '.') continue;
    std::string inner = from + entry.name;
    // A symbolic link is neither followed nor moved: what it points at stays where it is.
    if (kit::os::IsSymbolicLink(inner)) continue;
    bool there = false;
    const std::string to = targets.Destination(entry.name, there);
    bool done = false;
    if (entry.isFolder) {
      // A folder that is not there yet cannot be the source or lie inside it, which the walk
      // above it made sure of for its own target.
      if (!there || !kit::os::IsInsideFolder(inner, to)) {
        // True only when the folder was missing before and this call created it.
        const bool made = kit::os::CreateFolderAsGiven(to) && !there;
        kit::os::FolderTargets inside;
        inside.Open(to, made);
        // The order matters: the source folder is removed only after all its entries were handled
        // without a failure.
        done = MoveEntries(inner + "/", inside, onFailure) && kit::os::RemoveFolder(inner);
      }
    } else {
      // The original is deleted only once its copy has succeeded, so a failed copy loses nothing.
      done = kit::os::CopyFileAsGiven(inner, to, true) && kit::os::DeleteFile(inner);
    }
    if (done) continue;
    // Entries moved before the failure stay moved; nothing is rolled back. In the other mode the
    // walk goes on and only the result remembers the failure.
    if (onFailure == MoveFailure::kStop) return false;
    moved = false;
  }
  return moved;
}

}  // namespace

// Moves what the source holds; the source folder itself stays. The checks come before the target
// is created, so a refused move leaves no new folder behind.
bool MoveFolderContents(const std::string& source, const std::string& target,
                        MoveFailure onFailure) {
  std::string from = WithTrailingSlash(source);
  std::string to = WithTrailingSlash(target);
  if (!kit::os::IsFolder(from)) return false;
  // The same folder under two names, or a target inside the source, would have the walk copy
  // files over themselves or move a folder into itself without end.
  if (kit::os::IsInsideFolder(from, to)) return false;
  kit::os::CreateFolder(to);
  // Both folders as they are named on the disk, found once: each name inside is then met in a
  // listing of its folder taken once, not looked up again file by file.
  std::string fromFound = kit::FindLooseFile(from);
  std::string toFound = kit::FindLooseFile(to);
  kit::os::FolderTargets targets;
  targets.Open(toFound.empty() ? to : toFound, false);
  return MoveEntries(WithTrailingSlash(fromFound), targets, onFailure);
}

// Maps three ranges onto one without overlap: 0 to 7 stay, -11 to -34 become 8 to 31 (-11 gives 11
// - 3 = 8), and 8 upward moves to 32 upward. The numbers left over, -10 to -1 and below -34, are
// reported and give 0.
int ConvertChipNumber(int n) {
  if (n > 7) return n + 24;
  if (n >= 0) return n;
  if (n >= -34 && n <= -11) return -n - 3;
  std::string line1 = GetLocalizedText("チップ番号変換に失敗しました、開発者に連絡してください");
  std::string line2 = FormatText(GetLocalizedText("変換しようとしたチップ番号 [%d]"), n);
  TestPlayError(false, line1, line2, RunningEventPosition());
  return 0;
}

// Judges by the last four bytes of the name alone, with ASCII case ignored; the file is not
// opened.
bool IsMovieFile(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".avi" || extension == ".mp4" || extension == ".mpg" || extension == ".ogv";
}

// Counts in half-width columns: printable ASCII is 1, other characters are 2 except the half-width
// forms below. "A", a hiragana letter and a half-width katakana letter make 1 + 2 + 1 = 4.
int CountStringWidth(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
  std::size_t size = std::strlen(text.c_str());
  int width = 0;
  std::size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    std::size_t length = 0;
    if (lead >= 0x20 && lead <= 0x7E) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    // Control bytes and bytes that cannot start a character add no width and are passed one at a
    // time, so the count picks up again at the next valid lead.
    if (length == 0) {
      ++i;
      continue;
    }
    if (length == 1) {
      width += 1;
    } else if (length == 3 && i + 2 < size && lead == 0xEF) {
      // U+FF66 to U+FFDF, the half-width katakana and Hangul forms: EF BD A6 to EF BF 9F.
      unsigned second = bytes[i + 1], third = bytes[i + 2];
      // Joining the two bytes makes the range test a single comparison: EF BD B1 gives 0xBDB1,
      // which is inside, so its width is 1.
      unsigned value = (second << 8) | third;
      width += (value >= 0xBDA6 && value <= 0xBF9F) ? 1 : 2;
    } else {
      width += 2;
    }
    i += std::min(length, size - i);
  }
  return width;
}

// Refuses only the file of the running program; whether the path itself is acceptable is for the
// path checks above.
bool MayChangeGameFile(const std::string& path) { return !kit::os::IsRunningProgram(path); }

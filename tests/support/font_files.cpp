/*
 * Turns a font kind into the word the font script takes, then runs the script as a child process
 * that writes the file; the child's success is the result.
 */
#include "tests/support/font_files.h"

#include "tests/support/child_process.h"

namespace testsupport {

namespace {

// The words must match those the script accepts. Without a default case, the compiler can warn
// when a new kind has no word.
const char* KindName(FontKind kind) {
  switch (kind) {
    case FontKind::TrueType: return "truetype";
    case FontKind::Cff: return "cff";
    case FontKind::Collection: return "ttc";
    case FontKind::Symbol: return "symbol";
    case FontKind::BitmapOnly: return "bitmap";
    case FontKind::LargeStrikeOnly: return "bigbitmap";
    case FontKind::Strikes: return "strikes";
    case FontKind::WithoutLetters: return "noletters";
    case FontKind::DamagedOffsets: return "damaged";
  }
  return "";
}

}  // namespace

bool WriteFontFile(FontKind kind, const std::string& path, const std::string& family,
                   const std::string& style, std::string* error) {
  // Debian's interpreter, which has Debian's fontTools, whatever else the PATH finds first.
  ChildRun run = RunChild({"/usr/bin/python3", KUVO_SOURCE_DIR "/tests/support/font_maker.py",
                           KindName(kind), path, family, style});
  // On success the caller's error text is left as it was.
  if (!run.Succeeded() && error) *error = run.Describe();
  return run.Succeeded();
}

}  // namespace testsupport

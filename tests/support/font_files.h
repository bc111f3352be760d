// Font files for the tests, written at test time by tests/support/font_maker.py (fontTools, from
// Debian's python3-fonttools): every kind holds "A", "B", "a", "b", "1" and the space, drawn as
// bars of its own. The script's head says what each kind is.
#pragma once

#include <string>

namespace testsupport {

// The kinds of font file the script writes.
enum class FontKind {
  TrueType, Cff, Collection, Symbol, BitmapOnly, LargeStrikeOnly, Strikes, WithoutLetters,
  DamagedOffsets
};

// The characters every kind holds, as the test texts use them.
inline constexpr const char* kFontCharacters = "ABab1";

// Writes a font of a kind and family at path, its regular face or, with style "Bold", its bold
// one; false (with the script's output in error) when it could not.
bool WriteFontFile(FontKind kind, const std::string& path, const std::string& family,
                   const std::string& style, std::string* error = nullptr);
inline bool WriteFontFile(FontKind kind, const std::string& path, const std::string& family,
                          std::string* error = nullptr) {
  return WriteFontFile(kind, path, family, "Regular", error);
}

}  // namespace testsupport

// Small shared helpers of the engine: texts that carry the internal escape sequences of text
// control codes (0x01, a length byte L, then L - 1 bytes starting with the code number), game
// paths and the folders that commands write into, Base64 and URL form encoding, replacing text,
// the executable's folder, the clipboard, writing a text file, moving a folder's contents, the
// chip-number conversion, the movie-file test and the display width of a text.
// Texts are UTF-8 unless said otherwise. Main thread only.
#pragma once

#include <cstddef>
#include <string>

// The position of the first occurrence of pattern at or after from, -1 when there is none or
// the pattern is empty. A pattern of 1 to 3 bytes never matches inside an escape sequence
// (unless it starts with the escape byte itself); a longer one is searched plainly.
int FindSkippingEscapes(const std::string& text, const std::string& pattern, int from);
// The plain text of a text in escape form: a literal backslash becomes "\", the ruby code keeps
// only its base text, the codes 23 and 34 drop their bracketed text, every other code is dropped.
std::string StripEscapeCodes(const std::string& text);

// Creates under baseFolder every folder named in relativePath ("\" read as "/", ".." removed,
// so nothing is created above the base) and returns the last part, the file name. Leaves the
// working folder at baseFolder, where callers then open the name.
std::string CreateDirectoryChain(const std::string& relativePath, const std::string& baseFolder);
// The check of every file name that a game gives: false for names that could reach outside the
// game folder (a leading "/" or "\", "//", a drive letter or any ":", any ".." component),
// for "%", "./", ".\", NUL and control characters; with depth above 0 also for "../" and "..\".
bool IsSafeRelativePath(const std::string& path, int depth);
// As IsSafeRelativePath, but one leading "../" (or "..\"), the step from the data folder up to
// the game folder, is allowed.
bool IsSafeGamePath(const std::string& path, int depth);
// The containment half of those checks, for names of files the game only reads (sounds,
// images): false for a leading "/" or "\", a drive letter, any ".." component but one leading
// "../" (or "..\"), NUL and control characters. Unlike IsSafeRelativePath it takes "%" and "./",
// which file names of game data may hold.
bool IsInsideGameFolder(const std::string& path);
// The check every writer of the game folder makes before it replaces, moves or deletes a file
// (a full path): false for the running program's own file, under any name, link or letter case,
// which on the original platform cannot be replaced while it runs. A writer refused here fails
// as it fails when the file cannot be written, with its own report.
bool MayChangeGameFile(const std::string& path);

// The form in which two paths of one file compare equal, as the file layer finds files: "\"
// read as "/", repeated "/" as one, "." parts dropped and a part followed by ".." dropped with
// it (a leading ".." stays), ASCII letters in upper case.
std::string FilePathKey(const std::string& path);

// Standard Base64 with "=" padding and no line breaks; "" for no bytes.
std::string EncodeBase64(const void* bytes, std::size_t length);
// URL form encoding: letters, digits and "&*-.=_" are kept, a blank becomes "+", every other
// byte "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);
// Every occurrence of pattern replaced, left to right; a replacement is never searched again.
// An empty pattern leaves the text as it is.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);
std::u16string ReplaceAllW(const std::u16string& text, const std::u16string& pattern,
                           const std::u16string& replacement);

// The executable's folder with "/" separators, ending in "/".
std::string GetExeFolder();
std::u16string GetExeFolderW();

// Puts text on the clipboard; false for an empty text or when the clipboard cannot be used.
bool SetClipboardText(const std::string& text);
// The clipboard's text as UTF-16, empty when there is none.
std::u16string GetClipboardText();

// Writes the text's bytes (up to a NUL) to a new or replaced file, replaced whole or not at all
// (a write-protected file is kept); when it cannot be written, shows the writing-error message
// box naming the path and returns false.
bool WriteTextFile(const std::string& text, const std::string& path);
// The writing-error message box of WriteTextFile, for a file refused before it was written.
void ReportUnwritableTextFile(const std::string& path);
// Moves everything inside source into target (created if need be): folders by the same walk,
// then removed; files copied over any file of that name, then deleted; names starting with "."
// and symbolic links stay (a link is never followed). False when source does not exist, when
// both name the same folder or target lies inside source, and at the first failure; with
// kGoOn a failure does not end the walk: what cannot be moved stays where it is, with the
// folder that holds it, the rest is moved, and the result is false. Names meet what the target
// holds as CopyFile meets them (letter case folded), each folder listed once for the whole walk.
enum class MoveFailure { kStop, kGoOn };
bool MoveFolderContents(const std::string& source, const std::string& target,
                        MoveFailure onFailure = MoveFailure::kStop);

// The chip number of the chip commands: above 7 gives n + 24, 0 to 7 stay, -34 to -11 give
// 8 to 31; any other number is reported and gives 0.
int ConvertChipNumber(int n);
// True for names ending in ".avi", ".mp4", ".mpg" or ".ogv" in any letter case.
bool IsMovieFile(const std::string& name);
// The display width in half-width units: one for ASCII and for the half-width katakana forms,
// two for every other character; control and stray bytes count nothing.
int CountStringWidth(const std::string& text);

// The internal escape form of text control codes, and the conversions of texts that hold it.
//
// An escape is the byte 0x01, a length byte L, a code byte and L - 2 further bytes: 1 + L bytes,
// L counting itself, the code byte and everything after it. Every reader steps over an escape by
// its length byte, so its bytes are never taken for characters or codes. Numbers inside an escape
// are base-64 digit bytes (each digit plus 14, most significant first, the first digit not
// reduced to six bits), a single byte with a fixed offset, and on some escapes a closing byte
// 0x01. Older save files hold escapes without the length byte (0x01, code, parameter bytes).
// Texts are std::string throughout: a digit or offset byte may be 0x00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kEscapeByte = 0x01;
// The closing byte that ends several escapes after their digits.
inline constexpr char kEscapeCloseByte = 0x01;
// What every digit byte adds to its digit, so that no digit byte is 0x00 or 0x01.
inline constexpr int kEscapeDigitOffset = 14;
// Saves of a format below this one hold their texts in the older escape form.
inline constexpr int kFirstCurrentEscapeSaveFormat = 125;

// The code bytes of the escapes.
enum EscapeCode : uint8_t {
  kEscapeLiteralBackslash = 1,
  kEscapeColour = 2,
  kEscapeFontSize = 3,
  kEscapeLineHeight = 4,
  kEscapeEdgeOn = 5,
  kEscapeEdgeOff = 6,
  kEscapeNarrow = 7,
  kEscapeRuby = 9,
  kEscapeRevealByCharacter = 11,
  kEscapeTextSpeed = 12,
  kEscapeShortPause = 14,
  kEscapeWaitConfirm = 15,
  kEscapeCloseByItself = 16,
  kEscapeFontSlot = 17,
  kEscapeLineSpace = 18,
  kEscapeAlignLeft = 19,
  kEscapeAlignCentre = 20,
  kEscapeAlignRight = 21,
  kEscapeIcon = 22,
  kEscapeImage = 23,
  kEscapeMoveAcross = 24,
  kEscapeMoveDown = 25,
  kEscapeAntialiasOn = 26,
  kEscapeAntialiasOff = 27,
  kEscapeSetAcross = 29,
  kEscapeSetDown = 30,
  kEscapeIconNearest = 31,
  kEscapeRevealAtOnce = 32,
  kEscapeEdgeColour = 33,
  kEscapeImageNearest = 34,
  kEscapeEdgeWidth = 35,
  kEscapeShadowColour = 36,
  kEscapeIconSize = 37,
  kEscapeLineStart = 38,
  kEscapeFontSizeChange = 39,
  kEscapeShadowOn = 40,
  kEscapeShadowOff = 41,
};

// The length byte of the escape at i (the byte after it), 0 when the text ends there.
inline unsigned EscapeLengthByte(std::string_view text, std::size_t i) {
  return i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
}
// The bytes the escape at i spans (L + 1), at least the escape byte and its length byte, and
// never past the end of the text.
std::size_t EscapeSpan(std::string_view text, std::size_t i);
// The code byte of the escape at i, -1 when the sequence holds none (cut off, or L below 2).
int EscapeCodeAt(std::string_view text, std::size_t i);

// Escapes written into out: one of length 2 (no number); the two- and three-digit numbers
// (value / 64 + 14, value mod 64 + 14; value / 4096 + 14, ...), the value already cut to the
// range of its code.
void AppendPlainEscape(std::string& out, uint8_t code);
void AppendTwoDigits(std::string& out, int value);
void AppendThreeDigits(std::string& out, int value);
// The numbers back from digit bytes at p (two or three bytes, which the caller has checked).
int ReadTwoDigits(const char* p);
int ReadThreeDigits(const char* p);

// Brings a text of the older form into the current one: each older head (0x01, code) of the
// table becomes the current head (0x01, length, code) and its parameter bytes are copied
// unchanged. A text already in the current form must not be given to it.
std::string UpgradeLegacyEscapes(std::string text);
// Turns escapes back into written codes, for texts used as names or plain text: escapes of
// length 2 become their written code (the close-by-itself escape is removed), escapes of length
// 5 are removed, escapes of length 3, 4 and 6 stay. The result is that of repeatedly handling the
// first length-2 escape of the text, and only when none is left the first length-5 one.
std::string EscapesToText(std::string text);
// The file or folder name that an expanded text (or a stored one) stands for: its escapes
// turned back into written codes (EscapesToText: the escape of a backslash is one backslash),
// then every doubled backslash one backslash. "Folder\File", "Folder\\File" and "Folder/File"
// so name the same file. Every command that uses a text as a file or folder name takes it from
// here.
std::string FileNameOfText(std::string text);
// EscapesToText, then every line feed written as a backslash and "n".
std::string EscapesToTextForPicture(std::string text);
// Every literal backslash escape (0x01 0x02 0x01) becomes one plain backslash.
std::string RestoreBackslashes(std::string text);
// A text as read from a save: below kFirstCurrentEscapeSaveFormat its escapes are upgraded first;
// then, unless the save's texts are UTF-8, it is converted from the code page of
// CharacterSetIndex with its escapes kept intact.
std::string UpgradeSavedText(std::string text, int saveFormatNumber, bool textsAreUtf8);

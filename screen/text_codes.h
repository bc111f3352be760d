// Text control codes: finding the codes a game's author wrote in a text, and expanding them:
// substitution codes (variables, system variables, database cells and names, picture names)
// replaced by their values, display codes turned into the escapes of base/text_escapes.h that
// the text box reads. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Scanner codes, which name the written form found at a position.
enum TextCodeKind : int {
  kCodeDoubleBackslash = 1,
  kCodeStrayBackslash = 2,
  kCodeVariable = 10,  // 11 to 19: the spare banks \v1[ to \v9[
  kCodeStringVariable = 20,
  kCodeSelfVariable = 30,
  kCodeCommonSelfVariable = 31,
  kCodeSystemVariable = 40,
  kCodeSystemString = 41,
  kCodeUserDb = 50,
  kCodeVariableDb = 51,
  kCodeSystemDb = 52,
  kCodeCarriageReturn = 100,
  kCodeColour = 101,
  kCodeFont = 102,
  kCodeFontSize = 103,
  kCodeLineHeight = 104,
  kCodeEdgeOn = 105,
  kCodeEdgeOff = 106,
  kCodeNarrow = 107,
  kCodeRuby = 108,
  kCodeRevealAtOnce = 112,
  kCodeRevealByCharacter = 113,
  kCodeTextSpeed = 114,
  kCodeShortPause = 116,
  kCodeWaitConfirm = 117,
  kCodeCloseByItself = 120,
  kCodeLineSpace = 122,
  kCodeAlignLeft = 123,
  kCodeAlignCentre = 124,
  kCodeAlignRight = 125,
  kCodeIcon = 126,
  kCodeImage = 127,
  kCodeMoveAcross = 130,
  kCodeMoveDown = 131,
  kCodeAntialiasOn = 132,
  kCodeAntialiasOff = 133,
  kCodeSetAcross = 135,
  kCodeSetDown = 136,
  kCodeIconNearest = 137,
  kCodeEdgeColour = 141,
  kCodeImageNearest = 142,
  kCodeEdgeWidth = 143,
  kCodeShadowColour = 144,
  kCodeIconSize = 145,
  kCodeLineStart = 146,
  kCodeFontSizeChange = 147,
  kCodeShadowOn = 148,
  kCodeShadowOff = 149,
  kCodePicture = 150,
};

// Appends each code of the text, in text order, to codes and its byte position (the backslash,
// the "<" or the carriage return) to positions. Escapes are stepped over by their length byte;
// after a code the walk moves on by one byte only, so a code inside another code's brackets is
// found too (after "\\" by two). With substitutionOnly only the substitution codes 10 to 52 are
// reported.
void ScanTextCodes(std::string_view text, std::vector<int>& codes, std::vector<int>& positions,
                   bool substitutionOnly);

// The text with its codes expanded for the event that runs it: mapEventNumber for \self[n] (read
// on map mapNumber), commonEventNumber for \cself[n]. With substitutionOnly the display codes
// (and \pic[n]) stay as written. With wrap, prefix and suffix are put around the text; with
// atLine a first line "@" and a number sets system variable 0 and is removed. Malformed codes
// are reported and the expansion goes on. The result never grows beyond kExpandedTextLimit: a
// code that would pass it stays as written.
std::string ExpandTextCodes(const std::string& text, int32_t mapEventNumber,
                            int32_t commonEventNumber, int32_t mapNumber, bool substitutionOnly,
                            bool wrap = false, const std::string& prefix = std::string(),
                            const std::string& suffix = std::string(), bool atLine = false);
// Bytes the expansions have put before the rest of their text since the process started (what
// a text's codes cost: each pass takes the bytes between its codes and their replacements once).
int64_t TextCodeBytesHandled();

inline constexpr std::size_t kExpandedTextLimit = std::size_t{64} << 20;

// The file name of picture number, or its text when it is a string picture, for \pic[n];
// "<<NotFound>>" when there is no such picture. The pictures subsystem answers it.
std::string PictureNameForTextCode(int32_t number);

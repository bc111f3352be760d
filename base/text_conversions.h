// Text conversions between UTF-8 (the engine's text), UTF-16 (message boxes and Windows-shaped
// calls) and the legacy code pages of older game data. Each function keeps its last ten results
// in a ring of its own: a returned reference stays valid until the same function has been called
// ten more times. Copy a result that must live longer.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The locale names selected by a game's character-set setting (index 0 to 9). A locale name is
// "language_country.codepage"; its code page is the number after the first ".", and a name
// without one (the empty entries) stands for the system code page, 932. Characters that a code
// page lacks become "?", bytes it does not define become its default character, and broken
// UTF-8 becomes U+FFFD: no input makes a conversion fail. An unknown code page gives "".
extern const std::array<const char*, 10> LocaleNames;
// The locale name for a character-set index; out-of-range indexes give entry 0.
const char* LocaleNameForIndex(int characterSetIndex);

const std::u16string& Utf8ToWide(const std::string& text);
const std::string& WideToUtf8(const std::u16string& text);
const std::u16string& LocaleToWide(const std::string& locale, const std::string& text);
// A leading byte-order mark is dropped when the text has at least two characters.
const std::string& WideToLocale(const std::string& locale, const std::u16string& text);
// Copies the UTF-8 form into out (also kept in the ring); the byte length through length.
const std::string& LocaleToUtf8(const std::string& locale, const std::string& text,
                                std::string* out = nullptr, int* length = nullptr);
const std::string& Utf8ToLocale(const std::string& locale, const std::string& text);
// As LocaleToUtf8, leaving the internal escape sequences (0x01, length L below 16, L - 1 bytes)
// unchanged. A length byte of 16 or more means the text is not in escape form: it is converted
// whole. A sequence cut off by the end of the text is copied as far as it goes.
const std::string& EscapedLocaleToUtf8(const std::string& locale, const std::string& text,
                                       std::string* out = nullptr);
// The code page of a locale name: the number after its first ".", 932 when it has none.
int CodePageOfLocale(std::string_view locale);
// The last at most count bytes of a text in a code page, starting at a whole character; the
// first at most count bytes, ending after a whole character.
std::string LastBytesAtWholeCharacters(const std::string& text, std::size_t count, int codePage);
std::string FirstBytesAtWholeCharacters(const std::string& text, std::size_t count, int codePage);
// True when the bytes up to the NUL are well-formed UTF-8 by structure (lead and continuation
// bytes; over-long forms and surrogates are not examined); false for a null pointer.
bool IsValidUtf8(const char* text);
// The same over every byte of a text, zero bytes included (a zero byte is a one-byte character).
bool IsValidUtf8(std::string_view text);
// The decimal text of a number, in a ring of ten buffers.
const char* IntToText(int value);

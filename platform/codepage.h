// Code pages: conversions between UTF-8, UTF-16 and the Windows code pages that older game data
// is written in (932 Japanese, 949 Korean, 950 traditional Chinese, 936 simplified Chinese, 1252
// Western, ...). They behave as the Windows conversions do without flags: bytes that a code page
// does not define become its default character, characters that a narrow code page lacks become
// "?", and no input makes them fail or read outside it. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// The code page number of UTF-8.
constexpr int kCodePageUtf8 = 65001;

// True when conversions to and from the code page are available (65001 always is).
bool IsCodePageSupported(int codePage);

// Bytes in a code page to UTF-16; "" for a code page that is not supported.
std::u16string CodePageToUtf16(int codePage, std::string_view bytes);
// UTF-16 to bytes in a code page; "" for a code page that is not supported.
std::string Utf16ToCodePage(int codePage, std::u16string_view text);

// UTF-8 to UTF-16: each ill-formed part of the input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8: an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kit

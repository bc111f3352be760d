// printf-style formatting over UTF-8 text, for the formats of the message catalogue. Besides
// the forms of the C library it accepts the Windows length prefixes "I64" ("%I64d" takes an
// int64_t) and "I32" (an int). Formats come from the catalogue at run time, so the compiler
// cannot check them: pass the arguments that the key's placeholders name.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, ...);
std::string FormatTextV(const char* format, va_list arguments);

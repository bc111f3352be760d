#include "catalogue/format_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Rewrites the Windows length prefixes into those of the C library: "I64" becomes "ll" and
// "I32" disappears. The C library would read "I" as its own flag and "64" as a width. Returns
// false when the format holds neither, so that the common case formats without a copy.
bool TranslateFormat(const char* format, std::string& translated) {
  if (std::strstr(format, "%") == nullptr || std::strchr(format, 'I') == nullptr) return false;
  bool changed = false;
  translated.clear();
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      translated.push_back(*p++);
      continue;
    }
    translated.push_back(*p++);
    if (*p == '%') {
      translated.push_back(*p++);
      continue;
    }
    // Flags, width and precision, which may hold '*'.
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) translated.push_back(*p++);
    while (*p != '\0' && (std::strchr("0123456789*", *p) != nullptr)) translated.push_back(*p++);
    if (*p == '.') {
      translated.push_back(*p++);
      while (*p != '\0' && (std::strchr("0123456789*", *p) != nullptr)) translated.push_back(*p++);
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      translated += "ll";
      p += 3;
      changed = true;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::string FormatTextV(const char* format, va_list arguments) {
  if (format == nullptr) return std::string();
  std::string translated;
  if (TranslateFormat(format, translated)) format = translated.c_str();

  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);

  std::string result(static_cast<size_t>(length), '\0');
  va_copy(copy, arguments);
  std::vsnprintf(result.data(), result.size() + 1, format, copy);
  va_end(copy);
  return result;
}

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string result = FormatTextV(format, arguments);
  va_end(arguments);
  return result;
}

// The rows of the message catalogue as the build generates them from messages.tsv. The lookups
// of message_catalog.h are the way to use them; this list serves the catalogue itself and its
// checks.
#pragma once

#include <span>
#include <string_view>

struct MessageRow {
  std::string_view group;        // the section of messages.tsv that holds the row
  std::u16string_view key;       // the Japanese wording, which is also the Japanese text
  std::u16string_view english;
  std::string_view keyUtf8;      // the same two texts in UTF-8
  std::string_view englishUtf8;
};

// Every row, in the order of messages.tsv. Each text is NUL-terminated after its view.
std::span<const MessageRow> MessageRows();

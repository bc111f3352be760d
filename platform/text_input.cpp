/*
 * Keeps the single text entry of the process and edits it by what the back ends feed in. An entry
 * is created, made active and then fed typed text, compositions and editing keys until Enter or
 * Escape moves its state off 0, after which it takes no more input but its text stays readable.
 * Callers reach it through its handle, the feeds through the active entry, which a live hold shuts
 * off. Drawing also records where the cursor landed, so the caret query has an answer only after a
 * draw.
 */
#include "platform/text_input.h"

#include <optional>

#include "platform/draw.h"
#include "platform/font.h"
#include "platform/handles.h"

namespace kit {

namespace {

// The cursor is a byte offset that stays at a character's start, from 0 to the text's size. The
// composition is kept apart from the text and does not count towards maxLength.
struct TextEntry {
  int handle = -1;
  std::size_t maxLength = 0;
  bool cancelAllowed = false;
  bool active = false;
  int state = 0;
  std::string text;
  std::size_t cursor = 0;
  std::string composition;
  // The cursor's place at the last draw; caretHeight 0 before the first.
  int caretX = 0, caretY = 0, caretHeight = 0;
};

struct Colours {
  uint32_t text = 0xFFFFFF;
  uint32_t cursor = 0xFFFFFF;
  uint32_t composition = 0xFFFF00;
  uint32_t underline = 0xFFFF00;
  uint32_t candidate = 0xFFFFFF;
  uint32_t mode = 0xFFFFFF;
};

std::optional<TextEntry> theEntry;
Colours colours;
// A count, not a flag, so that holds can nest: when the inner of two ends, 1 is left and the entry
// stays held.
int holds = 0;

// Creating an entry replaces the old one, so an earlier handle no longer matches and gives null.
TextEntry* Find(int handle) {
  return theEntry && theEntry->handle == handle && handle != -1 ? &*theEntry : nullptr;
}
// Takes no notice of holds: a held entry still counts as active and still reports its caret.
TextEntry* Active() { return theEntry && theEntry->active && theEntry->state == 0 ? &*theEntry : nullptr; }

// Never 0, so that the loop in Insert always moves on.
std::size_t CharacterLength(const std::string& text, std::size_t i) {
  std::size_t length = static_cast<std::size_t>(GetCharByteCount(65001, text.c_str() + i));
  return length == 0 ? 1 : length;
}
// The start of the character before position i.
std::size_t PreviousStart(const std::string& text, std::size_t i) {
  if (i == 0) return 0;
  // Steps back over UTF-8 continuation bytes (10xxxxxx): in "aé" from 3, byte 2 is one, so the
  // start is 1.
  std::size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Inserts at the cursor, character by character. One that does not fit is passed over and the next
// still tried: with 3 of 4 bytes used, "éx" drops the two-byte é and inserts x.
void Insert(TextEntry& entry, const std::string& typed) {
  for (std::size_t i = 0; i < typed.size();) {
    std::size_t length = CharacterLength(typed, i);
    if (entry.text.size() + length <= entry.maxLength) {
      entry.text.insert(entry.cursor, typed, i, length);
      entry.cursor += length;
    }
    i += length;
  }
}

// A negative value keeps the colour; of others the low 24 bits count, so 0xFF102030 gives
// 0x102030.
void SetColour(uint32_t& colour, int64_t value) {
  if (value >= 0) colour = static_cast<uint32_t>(value) & 0xFFFFFFu;
}

}  // namespace

int CreateTextInput(int maxLengthBytes, bool cancelAllowed) {
  int handle = NewHandleNumber(HandleKind::Other);
  // Leaves before theEntry is touched, so a failure keeps the existing entry.
  if (handle == -1) return -1;
  theEntry = TextEntry();
  theEntry->handle = handle;
  theEntry->maxLength = maxLengthBytes > 0 ? static_cast<std::size_t>(maxLengthBytes) : 0;
  theEntry->cancelAllowed = cancelAllowed;
  return handle;
}

bool SetTextInputText(int handle, const std::string& text) {
  TextEntry* entry = Find(handle);
  if (!entry) return false;
  entry->text.clear();
  entry->cursor = 0;
  Insert(*entry, text);
  return true;
}

bool MakeTextInputActive(int handle) {
  TextEntry* entry = Find(handle);
  if (!entry) return false;
  entry->active = true;
  return true;
}

int GetTextInputState(int handle) {
  TextEntry* entry = Find(handle);
  return entry ? entry->state : -1;
}

std::string GetTextInputText(int handle) {
  TextEntry* entry = Find(handle);
  return entry ? entry->text : std::string();
}

int GetTextInputCursor(int handle) {
  TextEntry* entry = Find(handle);
  return entry ? static_cast<int>(entry->cursor) : -1;
}

bool DeleteTextInput(int handle) {
  if (!Find(handle)) return false;
  theEntry.reset();
  return true;
}

bool IsTextInputActive() { return Active() != nullptr; }

bool TextInputCaret(int& x, int& y, int& height) {
  TextEntry* entry = Active();
  if (!entry || entry->caretHeight == 0) return false;
  x = entry->caretX;
  y = entry->caretY;
  height = entry->caretHeight;
  return true;
}

bool DrawTextInput(int handle, int x, int y, int lineHeight) {
  TextEntry* entry = Find(handle);
  if (!entry) return false;
  std::string before = entry->text.substr(0, entry->cursor);
  std::string after = entry->text.substr(entry->cursor);
  int left = x;
  DrawTextPlain(left, y, before, colours.text);
  left += GetTextWidthPlain(before);
  if (!entry->composition.empty()) {
    int width = GetTextWidthPlain(entry->composition);
    DrawTextPlain(left, y, entry->composition, colours.composition);
    DrawLineSegment(left, y + lineHeight - 1, left + width, y + lineHeight - 1, colours.underline);
    left += width;
  }
  // Drawn after the composition, and no longer once the entry is confirmed or cancelled.
  if (entry->state == 0) DrawLineSegment(left, y, left, y + lineHeight, colours.cursor);
  entry->caretX = left;
  entry->caretY = y;
  // At least 1, because a height of 0 means not yet drawn.
  entry->caretHeight = lineHeight > 0 ? lineHeight : 1;
  DrawTextPlain(left, y, after, colours.text);
  return true;
}

void SetTextInputColours(int64_t text, int64_t cursor, int64_t composition, int64_t underline,
                         int64_t candidate, int64_t mode) {
  SetColour(colours.text, text);
  SetColour(colours.cursor, cursor);
  SetColour(colours.composition, composition);
  SetColour(colours.underline, underline);
  SetColour(colours.candidate, candidate);
  SetColour(colours.mode, mode);
}

TextInputHold::TextInputHold() { ++holds; }
TextInputHold::~TextInputHold() { --holds; }
bool IsTextInputHeld() { return holds > 0; }

namespace {

// The entry that what the keys feed reaches: the active one, unless a modal wait holds it.
TextEntry* Fed() { return holds > 0 ? nullptr : Active(); }

}  // namespace

void FeedTextInput(const std::string& typed) {
  if (TextEntry* entry = Fed()) {
    // The typed text takes the composition's place, so both must not show together.
    entry->composition.clear();
    Insert(*entry, typed);
  }
}

void FeedTextComposition(const std::string& composition) {
  if (TextEntry* entry = Fed()) entry->composition = composition;
}

void FeedTextInputKey(TextInputKey key) {
  TextEntry* entry = Fed();
  if (!entry) return;
  std::string& text = entry->text;
  std::size_t& cursor = entry->cursor;
  switch (key) {
    case TextInputKey::Enter: entry->state = 1; break;
    case TextInputKey::Escape:
      if (entry->cancelAllowed) entry->state = 2;
      break;
    case TextInputKey::Backspace: {
      // With the cursor at 0 the start is 0 too, and nothing is erased.
      std::size_t start = PreviousStart(text, cursor);
      text.erase(start, cursor - start);
      cursor = start;
      break;
    }
    case TextInputKey::Delete:
      if (cursor < text.size()) text.erase(cursor, CharacterLength(text, cursor));
      break;
    case TextInputKey::Home: cursor = 0; break;
    case TextInputKey::End: cursor = text.size(); break;
    case TextInputKey::Left: cursor = PreviousStart(text, cursor); break;
    case TextInputKey::Right:
      if (cursor < text.size()) cursor += CharacterLength(text, cursor);
      break;
  }
}

}  // namespace kit

// Keyboard text entry: a one-line editor fed by the system's text input (typed characters, and
// the input method's composition while the player composes) and by the editing keys. One entry
// exists in the process at a time; only the active entry takes input. Texts are UTF-8 and the
// maximum length counts bytes: a character that does not fit whole is not inserted.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

enum class TextInputKey { Enter, Escape, Backspace, Delete, Home, End, Left, Right };

// A new entry (replacing any other); a handle, -1 on failure. With cancelAllowed, Escape
// cancels it.
int CreateTextInput(int maxLengthBytes, bool cancelAllowed);
// Replaces the text (cut to the maximum length at a character boundary), cursor at its end.
bool SetTextInputText(int handle, const std::string& text);
// Makes the entry the one that takes input; false for a bad handle.
bool MakeTextInputActive(int handle);
// 0 typing, 1 confirmed, 2 cancelled; -1 for a bad handle.
int GetTextInputState(int handle);
// The text; "" for a bad handle.
std::string GetTextInputText(int handle);
// The cursor's byte position in the text, -1 for a bad handle.
int GetTextInputCursor(int handle);
// Removes the entry; false for a bad handle.
bool DeleteTextInput(int handle);
// True while an entry is active and still typing (the back ends then pass text input on).
bool IsTextInputActive();

// Draws the entry's text with the default font at (x, y): the composition at the cursor,
// underlined, and the cursor as a line of the given height.
bool DrawTextInput(int handle, int x, int y, int lineHeight);
// Where the active entry's cursor was last drawn (back-buffer pixels: x, top, 1 wide, the line
// height tall), so that the back end can place the input method's window beside it; false while
// no active entry has been drawn.
bool TextInputCaret(int& x, int& y, int& height);
// Colours (0xRRGGBB) of the text, the cursor, the composition and its underline; -1 leaves a
// colour as it is. The input method's candidate and mode colours are kept but not used (the
// system draws its own candidate window).
void SetTextInputColours(int64_t text, int64_t cursor, int64_t composition, int64_t underline,
                         int64_t candidate = -1, int64_t mode = -1);

// A modal wait (an error report, a viewer, a key wait, a box) holds the entry for as long as an
// object of this kind lives: what the keys type or press meanwhile is the wait's, and the entry
// under it does not see it (the Return that ends a report does not confirm the entry).
class TextInputHold {
 public:
  TextInputHold();
  ~TextInputHold();
  TextInputHold(const TextInputHold&) = delete;
  TextInputHold& operator=(const TextInputHold&) = delete;
};
bool IsTextInputHeld();

// What the back ends feed to the active entry.
void FeedTextInput(const std::string& typed);
void FeedTextComposition(const std::string& composition);
void FeedTextInputKey(TextInputKey key);

}  // namespace kit

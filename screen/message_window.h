// The message window: shows the text that a message command left in the engine state, reveals
// it at the message speed, shows the animated wait cursor when the text is complete or stops at
// a key wait, and closes on confirm, cancel or a click, by itself after the auto-close code, or
// on the close-message request. Closing lets the waiting interpreter go on.
//
// The window draws no frame of its own, only its cursor and its text: a game draws its window
// graphics as pictures. The scene owns one window for the whole run and updates it every frame
// after the choice window.
#pragma once

#include <cstdint>

#include "screen/text_box.h"

// The System DB type naming the window images: data 0 the wait cursor, 1 the choice window's
// frame, 2 the choice cursor; field 0 the file, field 1 the frame count.
inline constexpr int32_t kWindowImageType = 10;

class MessageWindow {
 public:
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // (Re)loads the wait cursor and resets the window: a message still pending opens again from
  // its start at the next update.
  void LoadSkin();
  // The wait cursor's file changed: its image is read again, the window left as it is.
  void RefillSkin();
  // Once per frame update.
  void Update();
  // The cursor, then the text over it.
  void Draw();
  // Closes the window and lets the waiting interpreter go on.
  void Close();
  void Open();
  void Layout();

  TextBox Box;
  uint8_t IsOpen = 0;
  uint8_t CursorVisible = 0;
  int32_t CursorImage = -1;
  int32_t LaidOut = 0;
  int32_t OpenDelay = 0;
  // 0 to 5 x CursorFrames - 1; the frame shown is CursorCounter / 5.
  int32_t CursorCounter = 0;
  // The frames lie one under the other in the image; at least 1.
  int32_t CursorFrames = 1;
  int32_t CursorWidth = 0;
  int32_t CursorHeight = 0;
  uint8_t CursorLoaded = 0;

 private:
  void DrawCursor();
};

// A System DB cell of the window images, read without the access reports: a game without the
// entry has no skin (empty name, count 0).
std::string WindowImageName(int32_t data);
int32_t WindowImageCount(int32_t data);

// The scene's message window; null outside the scene's life.
extern MessageWindow* SceneMessageWindow;

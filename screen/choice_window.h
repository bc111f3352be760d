// The choice window: shows the rows a choice command left in the engine state, lets the player
// move a blinking cursor over them with the keys or the mouse, and hands the chosen row to the
// waiting interpreter when it closes. A choice that follows a message opens under it once the
// message text is complete, and the message closes with it.
//
// Positions are game pixels; everything is drawn scaled by the magnification. The frame and the
// cursor are nine-part images (corners kept, edges and centre stretched) that fade and blink.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/text_box.h"

// Special values of Selected before a close: the left key, the right key, a close on request.
inline constexpr int32_t kChoiceLeftKey = 98;
inline constexpr int32_t kChoiceRightKey = 99;
inline constexpr int32_t kChoiceClosedOnRequest = 100;

class ChoiceWindow {
 public:
  ChoiceWindow();
  ~ChoiceWindow();
  ChoiceWindow(const ChoiceWindow&) = delete;
  ChoiceWindow& operator=(const ChoiceWindow&) = delete;

  // (Re)loads the frame and the cursor images of the System DB.
  void LoadSkin();
  // A file changed (a full path): the frame and cursor images read from it are read again, the
  // window left as it is.
  void RefillSkin(const std::string& path);
  void ReleaseImages();
  // Once per frame update, before the message window's.
  void Update();
  void Draw();
  // Closes the window; a waiting interpreter gets Selected + 2.
  void Close();
  // Takes the rows in and measures them; false when no row was measured (the window then closed
  // with the cancel result).
  bool Open();
  void Layout();

  // A row's cursor rectangle in game pixels (also its mouse target); false for a row the box
  // has no line for.
  bool RowRectangle(int32_t row, int& left, int& top, int& right, int& bottom) const;

  TextBox Box;
  int32_t FrameEnabled = 0;
  uint8_t IsOpen = 0;
  // The whole frame image, then its nine parts row by row.
  std::vector<int32_t> FrameImages;
  // The whole cursor image, then its parts: 3 across and 3 x CursorFrames down, row by row.
  std::vector<int32_t> CursorImages;
  int32_t FramePartWidth = 0;
  int32_t CursorPartWidth = 0;
  int32_t FramePartHeight = 0;
  int32_t CursorPartHeight = 0;
  int32_t CursorFrames = 1;
  int32_t CursorCounter = 0;
  int32_t CursorImage = 0;
  // Opacity of the frame, 0 to 255.
  int32_t Fade = 0;
  // Blink phase, 0 to 139; the cursor's opacity follows it between 185 and 255.
  int32_t Blink = 0;
  int32_t CursorAlpha = 0;
  int32_t Selected = 0;
  int32_t LaidOut = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t ContentWidth = 0;
  int32_t ContentHeight = 0;
  int32_t OpenDelay = 0;
  uint8_t FrameLoaded = 0;
  uint8_t CursorLoaded = 0;

 private:
  // Moves Selected by step (-1 up, 1 down) and on over rows of height 0.
  void StepSelection(int step);
  int32_t RowHeight(int32_t row) const;
  void LoadCursor();
};

// The scene's choice window; null outside the scene's life.
extern ChoiceWindow* SceneChoiceWindow;

// The debug window of test play: a second window that shows the debug text.
#pragma once

class DebugWindow {
 public:
  // Creates and shows the window and clears its text.
  static void Open();
  // Shows the text collected since the last refresh.
  static void Refresh();
  static void Destroy();
};

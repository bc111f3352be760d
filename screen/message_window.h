// The message window of the scene.
#pragma once

class MessageWindow {
 public:
  void Close();
  // Loads the window skin of the System DB.
  void LoadSkin();
  void Update();
  void Draw();
};

// The scene's message window; null outside the scene's life.
extern MessageWindow* SceneMessageWindow;

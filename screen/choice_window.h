// The choice window of the scene.
#pragma once

class ChoiceWindow {
 public:
  void Close();
  // Loads the window skin of the System DB.
  void LoadSkin();
  void Update();
  void Draw();
};

// The scene's choice window; null outside the scene's life.
extern ChoiceWindow* SceneChoiceWindow;

#include "screen/choice_window.h"

ChoiceWindow* SceneChoiceWindow = nullptr;

// Least bodies: the windows' own work fills them in (nothing is shown yet).
void ChoiceWindow::Close() {}
void ChoiceWindow::LoadSkin() {}
void ChoiceWindow::Update() {}
void ChoiceWindow::Draw() {}

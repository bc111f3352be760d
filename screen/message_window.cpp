#include "screen/message_window.h"

MessageWindow* SceneMessageWindow = nullptr;

// Least bodies: the windows' own work fills them in (nothing is shown yet).
void MessageWindow::Close() {}
void MessageWindow::LoadSkin() {}
void MessageWindow::Update() {}
void MessageWindow::Draw() {}

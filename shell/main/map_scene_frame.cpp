// One frame of the scene. The map, the characters, the interpreters and the windows join this
// update as they come; until then a frame advances the frame counter and, when it is to be
// drawn, draws the empty screen and the window title.
#include "platform/draw.h"
#include "screen/system_state.h"
#include "shell/loading_screen.h"
#include "shell/main/map_scene.h"
#include "shell/save_service.h"

void MapScene::UpdateFrame() {
  TheSystemState.FrameCounter = (TheSystemState.FrameCounter + 1) % kFrameCounterWrap;
  FlushPendingSaves();
  FrameDrawn = 0;
  if (!DrawMark) return;
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  UpdateTitleBar();
  SpeedAccumulator = 0.0f;
  FrameDrawn = 1;
}

// Least bodies until the frame's own work lands.
void MapScene::ApplyMapMove() {}
void MapScene::DrawMap() {}

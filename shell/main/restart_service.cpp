#include "shell/main/restart_service.h"

#include "interpreter/interpreter_globals.h"
#include "platform/draw.h"
#include "platform/time.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"
#include "shell/frame_skip.h"
#include "shell/game_settings.h"
#include "shell/input_state.h"
#include "shell/loading_screen.h"
#include "shell/main/map_scene.h"

namespace {

constexpr int kFadeStepMilliseconds = 16;
// The progress the loading screen shows while the game's objects are made again.
constexpr int kResetProgress[] = {30, 33, 37, 40, 45, 50, 55, 63, 67, 71, 77, 80, 85, 90, 100};
constexpr int kRestartFadeIn[] = {-100, -67, -34, -1};
constexpr int kFadeOut[] = {100, 130, 160, 190};

void ShowWithPause(int value) {
  DrawStartupImage(value);
  kit::SleepMilliseconds(kFadeStepMilliseconds);
}

}  // namespace

bool LoadStartupDatabases() { return true; }

void RunRestartPoint(MapScene& scene, bool firstPass) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  DrawStartupImage(-999);
  DrawStartupImage(-1000);
  if (!firstPass) {
    for (int value : kRestartFadeIn) ShowWithPause(value);
  }
  DrawStartupImage(20);
  scene.Reset();

  TheEngineState = EngineState();
  TheSystemState = SystemState();
  TheInputState.Reset();
  SetFrameSkip(FrameSkipSetting);
  for (int value : kResetProgress) DrawStartupImage(value);

  TheEngineState.EngineMode = 1;
  TheEngineState.TitleBarMode = TestPlayFlag ? 1 : -10;
  for (int value : kFadeOut) ShowWithPause(value);
  DrawStartupImage(-999);
}

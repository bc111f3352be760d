#include "shell/main/restart_service.h"

#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"
#include "shell/loading_screen.h"
#include "shell/main/map_scene.h"
#include "shell/main/replace_the_game.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

constexpr int kFadeStepMilliseconds = 16;
constexpr int kRestartFadeIn[] = {-100, -67, -34, -1};
constexpr int kFadeOut[] = {100, 130, 160, 190};

void ShowWithPause(int value) {
  DrawStartupImage(value);
  kit::SleepMilliseconds(kFadeStepMilliseconds);
}

}  // namespace

void RunRestartPoint(MapScene& scene, bool firstPass) {
  // The loading screen again, over a clean slate of images.
  kit::SetDrawTargetImage(kit::kBackBuffer);
  DrawStartupImage(-999);
  ImageCache::Clear();
  kit::DeleteAllImages(0);
  kit::DeleteAllSoftImages();
  DrawStartupImage(-1000);
  if (!firstPass) {
    for (int value : kRestartFadeIn) ShowWithPause(value);
  }
  DrawStartupImage(20);
  ThePictureTable.Clear(1);
  scene.Reset();

  // Game.dat again: from the data, else from beside the executable.
  if (!LoadGameDat(ExeFolder + DataPrefix + "BasicData/" + "Game.dat", false))
    LoadGameDat(ExeFolder + "Game.dat", true);
  SampleFilterSetting = UnsignedSettingsByte(BasicData::kByteSampleFilter);
  DrawStartupImage(30);
  RunWhenInactiveSetting = UnsignedSettingsByte(BasicData::kByteRunWhenInactive);
  kit::SetRunWhenInactive(RunWhenInactiveSetting != 0);

  // The running game replaced by a new one, with the loading screen's progress between steps.
  ReplacementCalls calls;
  calls.FirstPass = firstPass;
  calls.Progress = DrawStartupImage;
  ReplaceTheGame(GameReplacement::kRestart, calls);

  // The first frame loads the start map (the fresh engine state holds its position).
  TheEngineState.EngineMode = 1;
  TheEngineState.TransferPending = 0;
  TheMap.MapId = -1;
  LoadTheGameTilesets();
  DrawStartupImage(85);
  // The name indexes are built again from the databases as loaded, in every mode: the previous
  // play's entry insertions and removals shifted them.
  LinkDatabases();
  BuildWindowTitle(firstPass, 3);
  DrawStartupImage(90);
  TheVariableStore.EventOptimizer();
  DrawStartupImage(100);
  BuildWindowTitle(firstPass, 4);
  TheMainInterpreter.Begin(true);
  PointDatabasesAtEachOther();
  for (int value : kFadeOut) ShowWithPause(value);
  DrawStartupImage(-999);
}

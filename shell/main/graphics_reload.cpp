// The graphics loaded again: after the kit re-created its graphics (RestoreGraphics, the kit's
// restore callback) and after a change of the screen mode (ReloadGraphics). The window skins,
// the cached images, the icons, the pictures and the transition images come back as they were.
#include "base/game_folders.h"
#include "platform/os.h"
#include "screen/choice_window.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/message_window.h"
#include "screen/picture_table.h"
#include "screen/screen_transition.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"

void ReloadGraphics(int flag) {
  kit::os::SetWorkingFolder(ExeFolder);
  if (SceneChoiceWindow) SceneChoiceWindow->LoadSkin();
  if (SceneMessageWindow) SceneMessageWindow->LoadSkin();
  ReLoadGraphic(flag);
  LoadIconList();
  ThePictureTable.ReloadImages(flag);
  // A frozen screen and a running transition's old screen show what they held, and a reserved
  // common event is not forgotten: a change of the window mode is no reason for the game to
  // change.
  RebuildTransitionImages(TheEngineState, TheSystemState);
  TheEngineState.TilesetReloadPending = 1;
}

void RestoreGraphics() { ReloadGraphics(0); }

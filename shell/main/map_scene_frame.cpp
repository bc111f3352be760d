// One frame of the scene: the start map loaded when none is, a pending re-initialisation, the
// update of every game object in the order of the game's data version, the pending saves, and
// the drawing of a drawn pass into the back buffer.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file_cache.h"
#include "platform/draw.h"
#include "platform/mask.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"
#include "screen/screen_filters.h"
#include "screen/screen_transition.h"
#include "shell/debug_window.h"
#include "shell/download_service.h"
#include "shell/loading_screen.h"
#include "shell/main/map_scene.h"
#include "shell/main/replace_the_game.h"
#include "shell/save_service.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

// Data versions up to this one run the hero's two passes in one call after the interpreters.
constexpr int kLastOneCallHeroVersion = 230;
constexpr int kSoundPlayFade = 20;

int DataVersion() {
  const std::vector<int16_t>& values = TheBasicData.Settings16;
  return BasicData::kSetting16DataVersion < static_cast<int>(values.size())
             ? values[BasicData::kSetting16DataVersion]
             : 0;
}

// A sound that played by file name, or from a by-name entry, before the re-initialisation: it is
// registered again in the first reserved entry of its list, which is the number to play.
int32_t ReRegisterSound(int kind, int32_t noted, const std::string& file,
                        const std::array<int32_t, 3>& values) {
  const int32_t limit = TheEngineState.SoundListLimits[kind];
  if (noted != -3 && noted < limit) return noted;
  if (file.empty()) return -1;
  const int32_t type = kind + 1;
  if (SystemDb.GetDataCount(type) < limit + 1) SystemDb.ResizeData(type, limit + 1);
  SystemDb.SetString(type, limit, 0, file);
  for (int field = 0; field < 3; ++field) SystemDb.SetInt(type, limit, field + 1, values[field]);
  // The entry plays the file's handle, which the name map keeps for the next sound given by the
  // same name.
  TheSoundManager.TakeFile(kind, limit, file);
  // The ring goes on after the entry the sound took.
  TheEngineState.SoundByNameRing[kind] = 1;
  return limit;
}

void Reinitialise(MapScene& scene) {
  TextEntryActive = 0;
  TheSystemState.TextEntryState = -1;
  scene.Choice.Close();
  ImageCache::Clear();
  scene.ResetView(true);
  scene.Choice.LoadSkin();
  scene.Message.Close();
  scene.Message.LoadSkin();
  // String pictures keep their text boxes across a reset: their texts are drawn again in the
  // colours of the data as it is now.
  for (Picture& picture : ThePictureTable.Pictures()) picture.TextPart.RequestRedraw();

  const int32_t bgm = TheSystemState.CurrentBgm;
  const int32_t bgs = TheSystemState.CurrentBgs;
  TheSystemState.CurrentBgm = -100;
  TheSystemState.CurrentBgs = -100;
  TheEngineState.ReinitPending = 0;
  SaveLoadedFlag = false;
  const int32_t bgmToPlay =
      ReRegisterSound(kSoundBgm, bgm, TheSystemState.PlayingBgmFile, TheSystemState.BgmPlayValues);
  const int32_t bgsToPlay =
      ReRegisterSound(kSoundBgs, bgs, TheSystemState.PlayingBgsFile, TheSystemState.BgsPlayValues);
  TheSoundManager.Play(kSoundBgm, bgmToPlay, kSoundPlayFade, 0, -1);
  TheSoundManager.Play(kSoundBgs, bgsToPlay, kSoundPlayFade, 0, -1);

  VariableDb.SystemDbLink = &SystemDb;
  VariableDb.UserDbLink = &UserDb;
  VariableDb.VariableDbLink = &VariableDb;
  ReloadCommonEventTable(false);
  // Common events the update added get their self variables.
  TheVariableStore.GrowCommonSelfVariables();
  TheVariableStore.EventOptimizer();
  if (TheEngineState.MapLayersReloadPending) {
    TheMap.ReloadLayers(TheMap.MapId);
    TheEngineState.MapLayersReloadPending = 0;
  }
  TheMainInterpreter.Begin(true);
  // The main interpreter starts afresh: the event it ran never ends now, so the turn to the
  // hero it began ends here (a save of an older runtime may hold a character still turned).
  for (Game_Event& event : TheMap.Events) event.RestoreFacing();
  ReinitMapUpdateFlag = 1;
  TheMap.Update();
  ReinitMapUpdateFlag = 0;
  if (TheEngineState.KeyRequest) {
    kit::FlushMaskedDrawArea();
    kit::PresentScreen();
    TheEngineState.KeyRequest = 0;
  }
}

// The objects of the frame that come after the hero's motion pass.
void UpdateWindowsAndEffects(MapScene& scene) {
  scene.Choice.Update();
  scene.Message.Update();
  ThePictureTable.UpdateAll();
  TheSoundManager.Update();
  TheEngineState.UpdateTimers();
  TheSystemState.UpdateEffects();
}

bool FrameEndsAfterRunners() {
  return SaveLoadedFlag || TheEngineState.ReinitPending || TheEngineState.EngineMode == -1;
}

void RunInterpreters() {
  TheMainInterpreter.UpdateFrame();
  for (std::size_t i = 0; i < TheMap.Runners.size(); ++i) TheMap.Runners[i].Update();
}

}  // namespace

void MapScene::UpdateFrame() {
  FrameDrawn = 0;
  AdvanceSaveCacheFrame();
  if (TheMap.MapId == -1) ApplyMapMove();
  if (TheEngineState.EngineMode == -1) return;
  if (TheEngineState.ReinitPending) Reinitialise(*this);
  RunPendingOptimizer();
  TheSystemState.FrameCounter = (TheSystemState.FrameCounter + 1) % kFrameCounterWrap;
  if (TheEngineState.TilesetReloadPending) {
    TheEngineState.TilesetReloadPending = 0;
    TileView.ReloadTileset();
    if (TheSystemState.TileViewMode == 1) TileView.LoadTilesetImages();
  }

  if (DataVersion() > kLastOneCallHeroVersion) {
    TheMap.Update();
    TheHero.Update(true, false);
    UpdateBackgrounds();
    PollDownload();
    RunInterpreters();
    if (FrameEndsAfterRunners()) return;
    TheHero.Update(false, true);
    if (TheEngineState.TransferPending) ApplyMapMove();
    UpdateWindowsAndEffects(*this);
  } else {
    TheMap.Update();
    RunInterpreters();
    if (FrameEndsAfterRunners()) return;
    TheHero.Update(true, true);
    if (TheEngineState.TransferPending) ApplyMapMove();
    UpdateWindowsAndEffects(*this);
    UpdateBackgrounds();
    PollDownload();
  }

  FlushPendingSaves();
  TheEngineState.FrameStartTimes[0] = kit::GetNowMicroseconds() - TheEngineState.FrameStartTimes[0];
  ViewScrollX = TheMap.ViewScrollPixelX();
  ViewScrollY = TheMap.ViewScrollPixelY();
  if (TheEngineState.StringVariablesChanged) {
    for (CharacterSprite& sprite : EventSprites) sprite.LoadChips();
  }
  if (!DrawMark || TheEngineState.TransitionPrepared) return;
  DrawFrame();
}

void MapScene::DrawFrame() {
  FrameDrawn = 1;
  const int64_t drawStart = kit::GetNowMicroseconds();
  kit::SetDrawTargetImage(kit::kBackBuffer);
  ApplyScreenFilters(TheSystemState, 0);
  kit::FlushMaskedDrawArea();
  // Every frame is drawn whole from black, into the screen or the effect screen the filters
  // draw it in: what the last frame left (a picture that has moved, the screen of a game
  // replaced since) shows nowhere the frame draws nothing. What shows the last frame on purpose
  // draws it from its own copy (the frozen screen, a transition's old screen).
  kit::ClearDrawScreen();
  SpeedAccumulator = 0.0f;
  kit::SetSampleFilter(0);
  if (!TheEngineState.TransitionRecapture) {
    if (TheSystemState.ScreenLive) {
      ApplyTone(TheSystemState, false, false);
      DrawMap();
      ApplyTone(TheSystemState, true, false);
      ApplyTone(TheSystemState, false, true);
    } else {
      // The frozen screen was captured with its tone: only a change of the tone since is drawn.
      ApplyToneOverHeldScreen(TheSystemState, TheEngineState, false);
      DrawHeldScreen(TheEngineState);
      ApplyToneOverHeldScreen(TheSystemState, TheEngineState, true);
      ApplyTone(TheSystemState, false, true);
    }
    kit::SetSampleFilter(SampleFilterSetting);
    // A black 1 x 1 box drawn additively: it changes no pixel.
    kit::SetBlendMode(2, 255);
    kit::DrawRectangle(0, 0, 1, 1, 0xFF000000u, 1);
    kit::SetBlendMode(0, 255);
    ApplyScreenFilters(TheSystemState, 1);
    if (CaptureScreenshot(TheSystemState, 1) == 1) ImageCache::DropFile("<MAP_SCREENSHOT>");
    ThePictureTable.DrawBand(0);
    kit::SetDrawColourScale(255, 255, 255);
    Message.Draw();
    Choice.Draw();
    ThePictureTable.DrawBand(1);
    kit::SetSampleFilter(0);
    DrawFlash(TheSystemState);
    DrawTransition(TheEngineState);
    TheMainInterpreter.DrawTextEntry();
    for (std::size_t i = 0; i < TheMap.Events.size(); ++i) TheMap.Events[i].DrawInputBox();
    for (CommonEventRunner& runner : TheMap.Runners) runner.DrawTextEntry();
  } else {
    // The screen is frozen: the screen the transition captured stands, with only the running
    // transition over it.
    DrawCapturedScreen(TheEngineState);
    DrawTransition(TheEngineState);
  }
  UpdateTitleBar();
  ApplyScreenFilters(TheSystemState, 2);
  if (DebugWindowRefresh) DebugWindow::Refresh();
  TheEngineState.StringVariablesChanged = 0;
  TheEngineState.FrameDrawTimes[0] = kit::GetNowMicroseconds() - drawStart;
}

void MapScene::ApplyMapMove() {
  EngineState& engine = TheEngineState;
  engine.TransferPending = 0;
  const bool changed = engine.TransferMap != TheMap.MapId;
  if (changed) {
    TheSoundManager.ReleaseSounds(false);
    TheMap.LoadMap(engine.TransferMap);
    if (engine.EngineMode == -1) return;
    TheMap.PlayMapSounds();
  }
  TheHero.PlaceAt(engine.TransferX, engine.TransferY);
  TheHero.StopAnimation();
  TheMap.MapRefreshRequest = 1;
  TheHero.LoadedShadow = -1;
  TheMap.Update();
  if (changed) {
    ImageCache::Clear();
    ResetView();
  }
  TheHero.GatherFollowers();
}

void MapScene::DrawMap() {
  const int sample = SampleFilterSetting;
  const bool zoomed = TheSystemState.MapViewOption == 1;
  ApplyTone(TheSystemState, false, false);
  Panorama.Draw();
  ThePictureTable.DrawBand(-2);
  ApplyTone(TheSystemState, false, false);
  if (zoomed) kit::SetSampleFilter(2);
  TheEngineState.TileViewCache[0] = kNoTileViewValue;
  TileView.ScrollX = ViewScrollX;
  TileView.ScrollY = ViewScrollY;
  TileView.Draw(0, -1);
  kit::SetSampleFilter(sample);
  ThePictureTable.DrawBand(-1);
  kit::SetSampleFilter(zoomed ? 1 : 0);

  ApplyTone(TheSystemState, false, false);
  const RowDrawInput order = DrawOrderInput();
  DrawOrder.Build(order);
  int32_t colour[3] = {255, 255, 255};
  ApplyTone(TheSystemState, false, false, colour);

  for (;;) {
    kit::SetDrawColourScale(colour[0], colour[1], colour[2]);
    int code = DrawOrder.Next(order.ScrollY);
    if (code == kDrawOrderEnd) break;
    if (code >= 0) {
      if (static_cast<std::size_t>(code) < EventSprites.size()) EventSprites[static_cast<std::size_t>(code)].Draw();
    } else if (code == kDrawOrderHero) {
      HeroSprite.Draw();
    } else if (code <= kDrawOrderFirstFollower && code > kDrawOrderFirstFollower - kFollowerCount) {
      FollowerSprites[static_cast<std::size_t>(kDrawOrderFirstFollower - code)].Draw();
    } else if (code <= kDrawOrderUpperRowBase + 2) {
      TileView.Draw(1, kDrawOrderUpperRowBase - code);
    }
  }
  TileView.Draw(2, -1);
  Fog.Draw();
}

RowDrawInput MapScene::DrawOrderInput() const {
  RowDrawInput input;
  const int32_t chip = std::max(1, ChipSize);
  const int32_t mapHeight = TheMap.Height();
  const int64_t mapPixels = static_cast<int64_t>(mapHeight) * chip;
  int64_t y = TheMap.ViewScrollPixelY();
  if (mapPixels > 0) {
    y %= mapPixels;
    if (TheSystemState.TileViewMode == 0) {
      if (y < 0) y += mapPixels;
    } else {
      const double limit = (mapHeight - static_cast<double>(ScreenHeight) / chip) * chip;
      while (static_cast<double>(y) > limit) y -= mapPixels;
    }
  }
  input.ScrollY = static_cast<int32_t>(y);
  input.GameHeight = ScreenHeight / std::max(1, Magnification);
  input.ChipSize = ChipSize;
  input.ChipSetting = UnsignedSettingsByte(BasicData::kByteChipSize, ChipSize);
  input.MapHeight = TheMap.Height();
  input.LoopY = TheMap.LoopY != 0;
  input.LapsShownY = TheMap.LapsWithinScreenY();
  input.LapMiddleY = static_cast<int32_t>(TheMap.DrawnLapMiddleY().value_or(0));
  input.RestingFootY = static_cast<int32_t>(ChipSize + PixelsFromScroll(0, TheMap.ViewScrollY()));
  input.Zoomed = TheSystemState.MapViewOption == 1;
  input.ViewMode = TheSystemState.TileViewMode;
  input.ZoomPercent = TheMap.ZoomPercent;
  // The draw order keeps rows above the screen down to the view's first visible row; the view's
  // range itself stays as the tile passes computed it.
  const std::array<int32_t, 6>& range = TheEngineState.TileViewCache;
  if (range[0] != kNoTileViewValue) {
    TheEngineState.ZoomedUpperMargin = std::min(TheEngineState.ZoomedUpperMargin, range[kTileViewFirstRow]);
  }
  input.UpperMargin = &TheEngineState.ZoomedUpperMargin;
  auto read = [](const Game_Character& character) {
    RowDrawInput::Character item;
    item.ScreenBaseY = character.ScreenBaseY();
    item.GraphicHeight = character.FrameHeight;
    // No character is drawn below the others.
    item.Below = false;
    item.Top = character.DrawOnTop != 0;
    return item;
  };
  for (const Game_Event& event : TheMap.Events) input.Events.push_back(read(event));
  input.Hero = read(TheHero);
  // The followers that have a sprite.
  for (int k = 0; k < kFollowerCount; ++k)
    if (const Game_Character* follower = TheHero.Follower(k))
      input.Followers.push_back(read(*follower));
  return input;
}

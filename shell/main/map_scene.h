// The game scene: the one object of the run that holds the frame pacing and a table of what
// each engine mode runs; the drawing objects of the map and the message and choice windows join
// it with the map. The start-up builds it once and keeps it across restarts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "map/character_sprite.h"
#include "map/fog_layer.h"
#include "map/game_player.h"
#include "map/panorama_layer.h"
#include "map/tile_map_view.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "shell/main/row_draw_order.h"

class MapScene {
 public:
  MapScene();
  ~MapScene();
  MapScene(const MapScene&) = delete;
  MapScene& operator=(const MapScene&) = delete;

  // Rebuilds the drawing objects from the game objects (at every game-loop start). The
  // re-initialisation after a load keeps what the load gave the layers (TakeSavedLayers).
  void ResetView(bool keepRestoredLayers = false);
  // One frame of the panorama and fog scroll.
  void UpdateBackgrounds();
  // Carries out the map transfer to the engine state's transfer target.
  void ApplyMapMove();
  // Draws the map layers and the characters.
  void DrawMap();
  // The drawing of a drawn frame into the back buffer.
  void DrawFrame();
  // What the draw order reads of the map and the characters.
  RowDrawInput DrawOrderInput() const;
  // At every restart point: the kit's mask layer is made again, masking off.
  void Reset();
  void ResetWindows() { Reset(); }
  // Runs the mode table's entry of the current engine mode (0 or 1).
  void RunCurrentMode();
  void RunGameMode();
  // The game loop of engine mode 1: paced passes until the mode changes or the window closes.
  void GameLoop();
  // The pacing of a pass below the fast rate, which started elapsed ms after the previous one:
  // the lateness adds to the debt, a late pass is not drawn (never two in a row), and after a
  // drawn pass the sleep makes the last three passes take the three-frame time.
  void PaceSlowPass(int32_t elapsed, int32_t& debt, int& skipCount);
  // One frame: the update in the order of the data version, and the drawing of a drawn pass.
  void UpdateFrame();
  // The end of the scene, before the pending saves are written and the process ends.
  void Release();

  // Frame pacing (milliseconds unless said otherwise).
  uint8_t DrawMark = 0;  // this pass is to be drawn
  // The pacing's own mark: the pass is on time, or the second late one in a row (the frame skip
  // may still leave it undrawn).
  uint8_t PacedMark = 0;
  float SpeedAccumulator = 1.0f;  // speed factors added up since the last drawn frame
  int32_t FrameStart = 0;
  int32_t FrameTime = 16;
  int32_t BaseFrameTime = 16;
  int32_t ThreeFrameTime = 49;
  std::array<int32_t, 3> LastDurations{16, 16, 16};  // newest first
  int64_t FrameStartMicroseconds = 0;
  uint8_t FrameDrawn = 0;  // the next pass presents what this one drew
  // The map's scroll in pixels, taken at every frame.
  int32_t ViewScrollX = 0;
  int32_t ViewScrollY = 0;

  // The map's drawing objects.
  TileMapView TileView;
  PanoramaLayer Panorama;
  FogLayer Fog;
  CharacterSprite HeroSprite;
  std::array<CharacterSprite, kFollowerCount> FollowerSprites;
  std::vector<CharacterSprite> EventSprites;
  RowDrawOrder DrawOrder;
  // The windows, published in SceneMessageWindow and SceneChoiceWindow while the scene lives.
  MessageWindow Message;
  ChoiceWindow Choice;

  using ModeFunction = void (MapScene::*)();
  std::array<ModeFunction, 2> ModeTable{};

 private:
  void DoNothing() {}
  bool released_ = false;
};

// Counts one pass (counted) and measures: the passes of the last two half-second windows become
// the system state's measured rate (the result), whole seconds are added to the play time.
int UpdateFrameCounter(bool counted);
// Back to the first call's state (a new run in the same process).
void ResetFrameCounter();
// A new game's start: the half-second window and the play time's second begin now (the rates
// measured so far stay).
void RestartFrameCounterMarks();

// The frame time T and the three-frame time of a frame unit, in milliseconds.
int32_t FrameTimeOfUnit(int frameUnit);
int32_t ThreeFrameTimeOfUnit(int frameUnit);

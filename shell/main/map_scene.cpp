#include "shell/main/map_scene.h"

#include "base/error_report.h"

#include <algorithm>

#include "map/current_map.h"
#include "platform/events.h"
#include "platform/kit_options.h"
#include "platform/mask.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/system_keys_service.h"
#include "sound/midi_player.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

// Measured rates from this one up are paced by the steady period of the fast regime.
constexpr int kFastRegimeRate = 54;
// The fast regime's period: each pass starts more than this after the previous one.
constexpr int64_t kFastPeriodMicroseconds = 16650;
constexpr int kFastSleepBase = 16;
// Waits sleep in slices of at most this, pumping events between, and spin only the last part.
constexpr int64_t kSleepSliceMicroseconds = 2000;
constexpr int64_t kSpinMicroseconds = 1500;
// Replay fast-forward periods: confirm held; confirm and sub held.
constexpr int32_t kReplayFastFrameTime = 5;
constexpr int32_t kReplayFastestFrameTime = 1;
constexpr int kHalfSecond = 500;
constexpr int kSecond = 1000;

// Set when the window closed during a pacing wait; the game loop then ends the pass.
bool closedWhilePacing = false;

// Sleeps ms with short system sleeps, keeping the window's events flowing; a window closed
// meanwhile ends the sleep (an event's extra wait may be long).
void PaceSleep(int ms) {
  if (ms <= 0) return;
  int64_t target = kit::GetNowMicroseconds() + static_cast<int64_t>(ms) * 1000;
  for (;;) {
    int64_t remaining = target - kit::GetNowMicroseconds();
    if (remaining <= 0) return;
    if (remaining > kSpinMicroseconds)
      kit::SleepCoarse(std::min(remaining - kSpinMicroseconds, kSleepSliceMicroseconds));
    if (kit::PumpWindowMessages() != 0) {
      closedWhilePacing = true;
      return;
    }
  }
}

// The fast regime's wait for the end of the period since the previous pass started; false when
// the window closed meanwhile.
bool WaitForFastPeriod(int64_t previousStart, int64_t period) {
  for (;;) {
    if (kit::PumpWindowMessages() != 0) return false;
    int64_t elapsed = kit::GetNowMicroseconds() - previousStart;
    if (elapsed > period) return true;
    int64_t remaining = period + 1 - elapsed;
    if (remaining > kSpinMicroseconds)
      kit::SleepCoarse(std::min(remaining - kSpinMicroseconds, kSleepSliceMicroseconds));
  }
}

struct FrameCounter {
  bool started = false;
  int passes = 0;
  int ring[2] = {0, 0};
  int index = 0;
  int halfSecondMark = 0;
  int secondMark = 0;
};

FrameCounter counter;

}  // namespace

int32_t FrameTimeOfUnit(int frameUnit) { return static_cast<int32_t>(frameUnit * 16.6 + 0.5); }
int32_t ThreeFrameTimeOfUnit(int frameUnit) {
  return static_cast<int32_t>(frameUnit * 16.6 * 3.0 + 0.5);
}

MapScene::MapScene() {
  SceneMessageWindow = &Message;
  SceneChoiceWindow = &Choice;
  // The scene is built: the panorama's full reset clears the fog's parallax setting as well;
  // ResetView then starts both layers from none.
  Panorama.Reset();
  ResetView();
  SpeedAccumulator = TheSystemState.GetSpeedFactor();
  ModeTable[0] = &MapScene::DoNothing;
  ModeTable[1] = &MapScene::RunGameMode;
}

MapScene::~MapScene() { Release(); }

void MapScene::ResetView(bool keepRestoredLayers) {
  // Each sprite names its character by role, so a map load never leaves it on a lost one.
  HeroSprite = CharacterSprite({SpriteOwner::Hero, 0});
  HeroSprite.LoadChips();
  TheHero.LoadedShadow = -1;
  for (int k = 0; k < kFollowerCount; ++k) {
    FollowerSprites[static_cast<std::size_t>(k)] = CharacterSprite({SpriteOwner::Follower, k});
    FollowerSprites[static_cast<std::size_t>(k)].LoadChips();
    if (Game_Character* follower = TheHero.Follower(k)) follower->LoadedShadow = -1;
  }
  EventSprites.clear();
  for (std::size_t i = 0; i < TheMap.Events.size(); ++i) {
    EventSprites.emplace_back(SpriteOwner{SpriteOwner::Event, static_cast<int32_t>(i)});
  }
  for (CharacterSprite& sprite : EventSprites) sprite.LoadChips();
  TileView = TileMapView();
  // The layers start again from none; the game's settings of them in the system state (restored
  // with a saved game) stay as they are, and after a load the layers take them as the save holds
  // them.
  Panorama.ScrollingLayer::Reset(keepRestoredLayers);
  Fog.Reset(keepRestoredLayers);
  TheEngineState.Panorama = &Panorama;
  TheEngineState.Fog = &Fog;
  TheEngineState.TileView = &TileView;
}

void MapScene::UpdateBackgrounds() {
  Panorama.Scroll();
  Fog.Scroll();
}

void MapScene::Reset() {
  Message.LoadSkin();
  Choice.LoadSkin();
  kit::CreateMaskLayer();
  kit::SetMaskEnabled(0);
}

void MapScene::RunCurrentMode() {
  int mode = TheEngineState.EngineMode == 1 ? 1 : 0;
  (this->*ModeTable[mode])();
}

void MapScene::RunGameMode() { GameLoop(); }

void MapScene::Release() {
  released_ = true;
  if (SceneMessageWindow == &Message) SceneMessageWindow = nullptr;
  if (SceneChoiceWindow == &Choice) SceneChoiceWindow = nullptr;
  if (TheEngineState.Panorama == &Panorama) TheEngineState.Panorama = nullptr;
  if (TheEngineState.Fog == &Fog) TheEngineState.Fog = nullptr;
  if (TheEngineState.TileView == &TileView) TheEngineState.TileView = nullptr;
}

void MapScene::PaceSlowPass(int32_t elapsed, int32_t& debt, int& skipCount) {
  EngineState& engine = TheEngineState;
  int32_t lateness = std::max(0, elapsed - FrameTime);
  if (PacedMark) {
    debt += lateness;
  } else {
    debt = elapsed - FrameTime;  // a pass after an undrawn one starts a new debt
  }
  LastDurations = {elapsed, LastDurations[0], LastDurations[1]};
  if (debt <= 0) {
    if (PacedMark) {
      int32_t sleep = std::max(
          0, ThreeFrameTime - LastDurations[0] - LastDurations[1] - LastDurations[2]);
      PaceSleep(sleep);
      LastDurations[0] += sleep;
      // The sleep counts towards a wait the game asked for; without one the balance stays 0,
      // so that the next wait asked is slept whole.
      engine.ExtraWait = std::max(0, engine.ExtraWait - sleep);
    }
    PacedMark = 1;
    skipCount = 0;
    if (engine.ExtraWait >= 1) {
      PaceSleep(engine.ExtraWait);
      engine.ExtraWait = 0;
    }
  } else {
    ++skipCount;
    PacedMark = 0;
    if (skipCount > 1) {  // never two undrawn passes in a row
      PacedMark = 1;
      skipCount = 0;
      debt = 0;
    }
    if (engine.ExtraWait >= 1) {
      if (engine.ExtraWait >= debt) {
        engine.ExtraWait -= debt;
        debt = 0;
        if (engine.ExtraWait >= 1) {
          PaceSleep(engine.ExtraWait);
          engine.ExtraWait = 0;
        }
      } else {
        debt -= engine.ExtraWait;
        engine.ExtraWait = 0;
      }
    }
  }
}

void MapScene::GameLoop() {
  closedWhilePacing = false;
  SpeedAccumulator = 0.0f;
  FrameStart = kit::GetNowMilliseconds();
  ResetView();
  FrameTime = FrameTimeOfUnit(FrameUnit);
  ThreeFrameTime = ThreeFrameTimeOfUnit(FrameUnit);
  BaseFrameTime = FrameTime;
  const int32_t baseThreeFrameTime = ThreeFrameTime;
  // The fast regime's steady period and its sleep, for the game's own frame time: a game of 30
  // frames a second that the regime paces (after a replay's fast-forward) keeps its speed.
  const int frameUnit = std::max(1, FrameUnit);
  const int64_t basePeriod = kFastPeriodMicroseconds * frameUnit;
  const int baseSleep = kFastSleepBase * frameUnit;
  // The new game's play time and measured rate count from its first pass, not from the
  // previous game's last second or the loading screen.
  RestartFrameCounterMarks();
  LastDurations = {FrameTime, FrameTime, FrameTime};
  int32_t debt = 0;
  int skipCount = 0;
  kit::PumpWindowMessages();
  TheInputState.DetectPad();

  EngineState& engine = TheEngineState;
  for (;;) {
    if (kit::PumpWindowMessages() != 0) return;

    int32_t now = kit::GetNowMilliseconds();
    int32_t elapsed = now - FrameStart;
    if (TheSystemState.MeasuredFps < kFastRegimeRate) {
      PaceSlowPass(elapsed, debt, skipCount);
    } else {
      LastDurations = {elapsed, LastDurations[0], LastDurations[1]};
      debt = 0;
      // A replay's fast-forward shortens the period; otherwise it is the steady one.
      const bool shortened = FrameTime < BaseFrameTime;
      const int64_t period = shortened ? int64_t{FrameTime} * 1000 : basePeriod;
      const int sleepBase = shortened ? FrameTime - 1 : baseSleep;
      PaceSleep(std::max(0, engine.ExtraWait - LastDurations[0] + sleepBase));
      if (!closedWhilePacing && !WaitForFastPeriod(FrameStartMicroseconds, period)) {
        closedWhilePacing = true;
      }
      engine.ExtraWait = 0;
      PacedMark = 1;
    }
    if (closedWhilePacing) {
      closedWhilePacing = false;
      return;
    }

    SpeedAccumulator += TheSystemState.GetSpeedFactor();
    // The frame skip (F5): a pass the pacing would draw is drawn once the speed factors added
    // since the last drawn frame make a whole one (every pass, every second, every fourth); the
    // game's logic runs in every pass.
    DrawMark = PacedMark && SpeedAccumulator >= 1.0f ? 1 : 0;
    FrameStart = kit::GetNowMilliseconds();
    FrameStartMicroseconds = kit::GetNowMicroseconds();
    if (FrameDrawn) kit::PresentScreen();
    TheInputState.Poll();
    if (ReplayMode && ReplayStopRequest) {
      ReplayMode = false;
      ReplayStopRequest = false;
      Choice.Close();
      Message.Close();
      engine.EngineMode = 0;
      return;
    }
    for (int i = kFrameTimeHistory - 1; i > 0; --i) engine.FrameStartTimes[i] = engine.FrameStartTimes[i - 1];
    engine.FrameStartTimes[0] = kit::GetNowMicroseconds();

    BeginErrorReportFrame();
    UpdateFrame();
    EndErrorReportFrame();
    if (engine.EngineMode == -1) return;
    HandleSystemKeys(false);
    UpdateFrameCounter(true);

    if (engine.EngineMode == 1) {
      const InputState& input = TheInputState;
      if (ReplayMode && input.ConfirmLive && !input.SubLive) {
        FrameTime = kReplayFastFrameTime;
      } else if (ReplayMode && input.ConfirmLive && input.SubLive) {
        FrameTime = kReplayFastestFrameTime;
      } else {
        FrameTime = BaseFrameTime;
      }
      // The slow regime's three passes take three of the frame times in use.
      ThreeFrameTime = FrameTime < BaseFrameTime ? 3 * FrameTime : baseThreeFrameTime;
      if (ReplayMode && input.CancelLive) ReplayStopRequest = true;
      continue;
    }
    // The game leaves its mode: the windows close with it.
    Choice.Close();
    Message.Close();
    TheMidiPlayer().Stop();
    TheSoundManager.StopEffects(0);
    TheSoundManager.ReleaseSounds(true);
    return;
  }
}

int UpdateFrameCounter(bool counted) {
  int now = kit::GetNowMilliseconds();
  if (!counter.started) {
    counter.started = true;
    counter.halfSecondMark = now;
    counter.secondMark = now;
  }
  if (counted) {
    ++counter.passes;
    if (now - counter.halfSecondMark >= kHalfSecond) {
      counter.ring[counter.index] = counter.passes;
      counter.index = (counter.index + 1) % 2;
      counter.passes = 0;
      counter.halfSecondMark = now;
    }
  }
  if (now - counter.secondMark >= kSecond) {
    int seconds = (now - counter.secondMark) / kSecond;
    TheSystemState.PlayTimeSeconds += seconds;
    counter.secondMark += seconds * kSecond;
  }
  TheSystemState.PlayTimeMsPart = now - counter.secondMark;
  TheEngineState.FrameStartMs = counter.secondMark;
  TheSystemState.MeasuredFps = counter.ring[0] + counter.ring[1];
  return TheSystemState.MeasuredFps;
}

void ResetFrameCounter() { counter = FrameCounter(); }

void RestartFrameCounterMarks() {
  if (!counter.started) return;
  const int now = kit::GetNowMilliseconds();
  counter.passes = 0;
  counter.halfSecondMark = now;
  counter.secondMark = now;
}

#include "sound/sound_state.h"

#include "base/error_report.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/system_state.h"

namespace {

// Only addresses are taken, never values, so the links can be built before the records.
constexpr SoundStateLinks LinksToGame() {
  SystemState& system = TheSystemState;
  EngineState& engine = TheEngineState;
  return SoundStateLinks{
      &system.CurrentBgm,
      &system.CurrentBgs,
      &system.PlayingBgmFile,
      &system.BgmPlayValues[0],
      &system.BgmPlayValues[1],
      &system.BgmPlayValues[2],
      &system.PlayingBgsFile,
      &system.BgsPlayValues[0],
      &system.BgsPlayValues[1],
      &system.BgsPlayValues[2],
      &system.BgmVolumeCorrection,
      &system.BgsVolumeCorrection,
      &system.SeVolumeCorrection,
      &engine.BgmVolumeSetting,
      &engine.BgsVolumeSetting,
      &engine.MidiPaused,
      &engine.MidiListItem,
      engine.SoundListLimits.data(),
      engine.SoundByNameRing.data(),
      &engine.LastByNameVolume,
      &FrameUnit,
      &SoundModeSetting,
  };
}

}  // namespace

constinit SoundStateLinks SoundState = LinksToGame();

void LinkSoundStateToGame() { SoundState = LinksToGame(); }

std::function<std::string()> SoundLocationText = [] { return CurrentPositionText(); };

std::function<void(const std::string&, const std::string&, const std::string&)> SoundReport =
    [](const std::string& line1, const std::string& line2, const std::string& line3) {
      TestPlayError(true, line1, line2, line3);
    };

namespace {

// The by-name entries begin after the sound lists of the new play's System DB, each ring at its
// first entry: the old play's sounds by name must not decide where the new play's go. The
// start-up's reset has a fresh engine state and no databases yet.
void TakeUpTheNewPlay(PlayEvent event) {
  if (event != PlayEvent::kStartUp) SetSoundListLimits(TheEngineState);
}

const bool kSoundRingsRegistered = RegisterPlayHolder({"sound rings", nullptr, TakeUpTheNewPlay});

}  // namespace

void SetSoundListLimits(EngineState& engineState) {
  // The loader gives each sound list this many entries more for sounds played by file name.
  constexpr int32_t kByNameEntries = 10;
  constexpr int32_t kFirstSoundListType = 1;
  for (std::size_t kind = 0; kind < engineState.SoundListLimits.size(); ++kind) {
    const int32_t type = kFirstSoundListType + static_cast<int32_t>(kind);
    engineState.SoundListLimits[kind] = SystemDb.GetDataCount(type) - kByNameEntries;
    engineState.SoundByNameRing[kind] = 0;
  }
}

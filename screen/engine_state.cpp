#include "screen/engine_state.h"

#include <algorithm>
#include <cmath>

#include "base/process_globals.h"
#include "data/game_data_version.h"
#include "interpreter/interpreter_globals.h"
#include "platform/window.h"
#include "shell/game_settings.h"

namespace {

// Game data of this version and below lays texts out the old way.
constexpr int kLastLegacyTextLayoutVersion = 202;
// The NT family's platform id; the old-platform text path is taken below it.
constexpr uint32_t kPlatformIdNt = 2;

WindowsVersionRecord ThisSystemsVersion() {
  WindowsVersionRecord version;
  version.Size = kWindowsVersionRecordSize;
  version.MajorVersion = 6;
  version.MinorVersion = 2;
  version.BuildNumber = 9200;
  version.PlatformId = kPlatformIdNt;
  return version;
}

}  // namespace

EngineState TheEngineState{EngineState::BeforeStartTag{}};

EngineState::EngineState(BeforeStartTag) {
  WindowsVersion = ThisSystemsVersion();
  TileViewCache.fill(kNoTileViewValue);
}

EngineState::EngineState() : EngineState(BeforeStartTag{}) { ResetTransientState(); }

void EngineState::ResetTransientState() {
  MessageText.clear();
  MessageOwnerKind = -1;
  ChoiceCount = 0;
  ChoiceCancelRow = 0;
  ChoiceFlags = 0;
  ChoiceOwnerIndent = -1;
  BgmVolumeSetting = 0;
  BgsVolumeSetting = 0;
  WindowOpen = 0;
  ReservedCommonEvent = -1;
  MessageOwner = 0;
  ChoiceOwner = 0;
  ChoiceCursorRow = -1;
  ChoiceCloseRequested = 0;
  MessageCloseRequested = 0;
  LegacyTextLayout = GameDataVersion() <= kLastLegacyTextLayoutVersion ? 1 : 0;
  DateUsesUtc = 0;
  ClockOffset = 0;
  TileViewCache.fill(kNoTileViewValue);
}

void EngineState::ConfineMouse(int32_t setting) {
  if (setting != -1) MouseConfined = std::clamp(setting, 0, 1);
  if (WindowModeSetting != 0 && MouseConfined != 0 && MouseConfineAllowed != 0) {
    kit::Point origin = kit::GetClientOrigin();
    double scale = kit::GetWindowScale();
    kit::Rect clip;
    clip.left = origin.x;
    clip.top = origin.y;
    clip.right = static_cast<int>(std::trunc(origin.x + scale * ScreenWidth));
    clip.bottom = static_cast<int>(std::trunc(origin.y + scale * ScreenHeight));
    kit::ConfineCursor(clip);
  } else {
    kit::ReleaseCursor();
  }
}

void EngineState::SetMessageOwner(int32_t kind, const EventInterpreter* owner) {
  MessageOwnerKind = kind;
  MessageOwner = owner ? owner->Handle() : 0;
}

void EngineState::ReleaseMessageOwner() {
  if (MessageOwnerKind != 1) return;
  if (EventInterpreter* owner = FindInterpreter(MessageOwner)) owner->WaitingForWindow = false;
}

void EngineState::SetChoiceOwner(int32_t indent, const EventInterpreter* owner) {
  ChoiceOwnerIndent = indent;
  ChoiceOwner = owner ? owner->Handle() : 0;
}

void EngineState::DeliverChoiceResult(int32_t value) {
  EventInterpreter* owner = FindInterpreter(ChoiceOwner);
  if (!owner) return;
  // A slot outside the interpreter's branch slots takes no result, but the interpreter is still
  // let go, so it does not wait for ever.
  if (ChoiceOwnerIndent >= 0 && ChoiceOwnerIndent < kBranchSlotCount) {
    owner->BranchSlots[ChoiceOwnerIndent] = value;
  }
  owner->WaitingForWindow = false;
}

void EngineState::UpdateTimers() {
  // A countdown set from a variable may lie anywhere in the int range.
  TransitionCountdown = static_cast<int32_t>(std::max<int64_t>(
      kTransitionCountdownFloor, static_cast<int64_t>(TransitionCountdown) - FrameUnit));
  if (kit::IsWindowActive()) ConfineMouse(-1);
}

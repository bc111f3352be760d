// The scene commands: placing characters and transferring the hero, sound, the removed speech
// command, screen tone and flash, screen transitions and move routes.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/text_escapes.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "data/game_data_version.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "screen/screen_transition.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/system_state.h"

using namespace engine_arithmetic;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Whether the command carries integer argument n (argument 0 being the code).
bool HasArgument(const EventInterpreter& interpreter, std::size_t n) {
  return interpreter.CurrentCommand().IntArgs.size() > n;
}

// The move command's stored character values.
constexpr int32_t kNamedPosition = -10001;
constexpr int32_t kStoredHero = -1;
constexpr int32_t kStoredThisEvent = -2;
// Resolved values: -1000 and below name nobody, -2 the hero with a transfer.
constexpr int32_t kNoCharacterLimit = -1000;
constexpr int32_t kResolvedHero = -2;
constexpr int32_t kNamedPositionType = 7;
constexpr int32_t kHalfCellsBit = 0x1;
// Transition after the move: bits 4 to 7 of the options, 1 the set-up transition, 2 the same in
// two phases (the screen is captured again when the first phase ends).
constexpr int32_t kTransitionAfterMove = 1;
constexpr int32_t kTwoPhaseTransition = 2;

// The sound command's flag word.
constexpr int kSoundPlay = 0;
constexpr int kSoundLoad = 1;
constexpr int kSoundRelease = 2;
constexpr int kSoundReleaseIdle = 3;
constexpr int kNumberFromOperand = 1;
constexpr int kNumberFromFileName = 2;
constexpr int kEffectKind = 2;
// LoadFileSound's answer when it has played the sound itself or there is nothing to play.
constexpr int kNoFileSlot = -10;
// A number that plays nothing.
constexpr int32_t kNoSound = -2;

constexpr uint32_t kFlashBit = 1u << 24;
constexpr uint32_t kTransitionHoldBit = 1u << 16;
constexpr uint8_t kWaitForRouteBit = 0x4;
constexpr int kResolvedRouteVersion = 230;

// A colour percentage (100 neutral) as a tone or flash value: (v - 100) x 255 / 100, truncated
// toward zero, in 64 bits so that no game value overflows.
int32_t PercentToColour(int32_t percent) {
  int64_t value = (static_cast<int64_t>(percent) - 100) * 255 / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Captures the screen for a transition when no window is up and none runs.
bool PrepareTransition() {
  EngineState& engine = TheEngineState;
  if (engine.WindowOpen || engine.TransitionRunning) return false;
  engine.TransitionPrepared = 1;
  CaptureTransitionScreen(engine);
  return true;
}

}  // namespace

bool EventInterpreter::CmdMove() {
  InterpreterWorld& world = TheInterpreterWorld();
  const int32_t stored = IntArgument(1);
  const int32_t options = HasArgument(*this, 5) ? IntArgument(5) : 0;
  const bool halfCells = (options & kHalfCellsBit) != 0;

  // 1. Who moves.
  bool namedPosition = false;
  bool transfer = false;
  bool heroThroughVariable = false;
  int32_t characterOperand = -1;
  if (stored == kNamedPosition) {
    namedPosition = transfer = true;
  } else if (stored == kStoredHero) {
    transfer = true;
  } else if (stored == kStoredThisEvent) {
    if (!ResolveCharacter(characterOperand)) return true;
  } else {
    int32_t value = ResolveInt(stored);
    if (value <= kNoCharacterLimit) return true;
    if (value == kResolvedHero) {
      transfer = heroThroughVariable = true;
    } else {
      // The value is itself a character operand: a variable's number in it is read once more.
      characterOperand = ResolveInt(value);
      if (!ResolveCharacter(characterOperand)) return true;
    }
  }

  if (!transfer) {
    // 2. A placement on the current map. The character is taken again after the position is
    // read: a read of a character property may reuse the world's handle.
    const int32_t x = ResolveInt(IntArgument(2));
    const int32_t y = ResolveInt(IntArgument(3));
    if (CharacterAccess* character = ResolveCharacter(characterOperand)) {
      character->MoveTo(x, y, halfCells);
    }
  } else {
    // 3. A transfer waits for the one before it and for a running transition.
    EngineState& engine = TheEngineState;
    if (engine.TransferPending || engine.TransitionRunning) return false;
    int32_t map = 0, x = 0, y = 0, factor = 2;
    if (namedPosition) {
      int32_t n = ResolveInt(IntArgument(2));
      map = ResolveInt(SystemDb.GetInt(kNamedPositionType, n, 0));
      x = ResolveInt(SystemDb.GetInt(kNamedPositionType, n, 1));
      y = ResolveInt(SystemDb.GetInt(kNamedPositionType, n, 2));
    } else {
      int32_t target = ResolveInt(IntArgument(4));
      map = target == -1 || heroThroughVariable ? world.CurrentMapId() : target;
      x = ResolveInt(IntArgument(2));
      y = ResolveInt(IntArgument(3));
      if (halfCells) factor = 1;
    }
    engine.TransferPending = 1;
    engine.TransferMap = map;
    engine.TransferX = WrapMultiply(x, factor);
    engine.TransferY = WrapMultiply(y, factor);
    if (CharacterAccess* hero = world.PartyMember(0)) engine.TransferDirection = hero->Direction();
    WaitFrames = 1;
  }

  // 5. The transition after the move.
  int32_t transition = (options >> 4) & 0xF;
  if (transition == kTransitionAfterMove || transition == kTwoPhaseTransition) {
    EngineState& engine = TheEngineState;
    if (!engine.WindowOpen && !engine.TransitionRunning) {
      CaptureTransitionScreen(engine);
      engine.StartTransition();
      if (transition == kTwoPhaseTransition) engine.TransitionRecapture = 1;
    }
  }
  return true;
}

bool EventInterpreter::CmdSound() {
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int action = static_cast<int>(flags & 0xF);
  const int kind = static_cast<int>((flags >> 4) & 0xF);
  const int source = static_cast<int>((flags >> 24) & 0xF);
  SoundManager& sound = TheSoundManager;

  int32_t n = static_cast<int32_t>((flags >> 8) & 0xFFFF);
  if (source == kNumberFromOperand) {
    n = ResolveInt(IntArgument(3));
  } else if (source == kNumberFromFileName) {
    // The name's self variables are those of the map the game is on.
    InterpreterWorld& world = TheInterpreterWorld();
    std::string name = FileNameOfText(world.ExpandTextCodes(
        StringArgument(0), EventId, CommonEventId, world.CurrentMapId(), true));
    int32_t volume = ResolveInt(IntArgument(5));
    int32_t frequency = ResolveInt(IntArgument(6));
    n = sound.LoadFileSound(kind, ResolveInt(IntArgument(2)),
                            kind == kEffectKind ? 0 : ResolveInt(IntArgument(7)),
                            volume == 0 ? 100 : volume, frequency == 0 ? 100 : frequency,
                            HasArgument(*this, 4) ? ResolveInt(IntArgument(4)) : 0, name);
    if (n == kNoFileSlot) return true;
  }

  switch (action) {
    case kSoundPlay:
      if (n != kNoSound) {
        int32_t channel =
            HasArgument(*this, 7) && kind == kEffectKind ? ResolveInt(IntArgument(7)) : 0;
        sound.Play(kind, n, ResolveInt(IntArgument(2)), ResolveInt(IntArgument(4)), channel);
      }
      break;
    case kSoundLoad:
      if (n != kNoSound) sound.LoadSound(kind, n);
      break;
    case kSoundRelease:
      if (n != -1) sound.ReleaseSound(kind, n);
      break;
    case kSoundReleaseIdle: sound.ReleaseSounds(false); break;
    default: break;
  }
  return true;
}

bool EventInterpreter::CmdSynthVoice() {
  ReportEventError(
      Text("【合成音声】＜エラー＞ KUVO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
      Text("この処理は実行されません。"), CurrentPositionText());
  return true;
}

bool EventInterpreter::CmdColour() {
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  int32_t red, green, blue;
  if (!HasArgument(*this, 3)) {
    red = static_cast<int32_t>(flags & 0xFF);
    green = static_cast<int32_t>((flags >> 8) & 0xFF);
    blue = static_cast<int32_t>((flags >> 16) & 0xFF);
  } else {
    red = ResolveInt(IntArgument(3));
    green = ResolveInt(IntArgument(4));
    blue = ResolveInt(IntArgument(5));
  }
  red = PercentToColour(red);
  green = PercentToColour(green);
  blue = PercentToColour(blue);
  int32_t frames = ResolveInt(IntArgument(2));
  if (flags & kFlashBit) {
    TheSystemState.StartFlash(red, green, blue, frames);
  } else {
    TheSystemState.SetToneTarget(red, green, blue, frames);
  }
  return true;
}

bool EventInterpreter::CmdTransitionSetting() {
  const int32_t kind = IntArgument(1);
  const uint32_t second = static_cast<uint32_t>(IntArgument(2));
  const int32_t frames =
      HasArgument(*this, 3) ? ResolveInt(IntArgument(3)) : static_cast<int32_t>(second & 0xFFFF);
  const uint8_t hold = (second & kTransitionHoldBit) != 0 ? 1 : 0;
  TheSystemState.TransitionNumber = kind;
  TheSystemState.TransitionFrames = frames;
  TheSystemState.TransitionHoldFlag = hold;
  TheEngineState.LoadTransitionImage(kind, frames, hold);
  return true;
}

bool EventInterpreter::CmdPrepareTransition() { return PrepareTransition(); }

bool EventInterpreter::CmdExecuteTransition() {
  // Nothing prepared: the screen as it is now is the old one. While a transition runs the
  // command waits; while a window is up nothing is captured, so no transition starts (it would
  // fade from the old screen of an earlier one).
  if (!TheEngineState.TransitionPrepared && !PrepareTransition()) {
    return !TheEngineState.TransitionRunning;
  }
  if (TheEngineState.TransitionRunning) return false;
  TheEngineState.StartTransition();
  return true;
}

bool EventInterpreter::CmdMoveRoute() {
  const int32_t operand = ResolveInt(IntArgument(1));
  if (!ResolveCharacter(operand)) return true;
  const std::vector<MoveRoute>& routes = CurrentCommand().MoveRoutes;
  if (routes.empty()) return true;
  const MoveRoute& route = routes.front();
  if (route.RouteOptions() & kWaitForRouteBit) WaitCharacter = IntArgument(1);
  // The route's arguments may read the properties of other characters, each through one of the
  // world's few handles: the character is taken once they are read.
  const MoveRoute installed =
      GameDataVersion() >= kResolvedRouteVersion ? ResolveMoveRoute(route) : route;
  CharacterAccess* character = ResolveCharacter(operand);
  if (!character) return true;
  character->SetMoveRoute(installed);
  if (TheSystemState.MoveRouteOption != 0) character->RunMoveRouteCommand();
  return true;
}

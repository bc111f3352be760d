/*
 * Runs one character's move route, for a map event's own route and for routes put on a character
 * by command. Each call carries on from RouteIndex: it copies the next command, rewrites the
 * arguments that refer to the character itself, executes it and moves the index on. Settings
 * commands follow one another within a call, while a step, a turn, a wait or the end of the route
 * stops it. All progress lives in the character (Route, RouteIndex, RouteWait, RouteRunning), so
 * nothing is kept here between calls.
 */
#include "map/move_route_runner.h"

#include <algorithm>

#include "base/error_report.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_character.h"
#include "map/game_event.h"
#include "sound/sound_manager.h"
#include "state/system_state.h"

namespace {

// Self variables of the event itself (k = n mod 10), of a map event of the current map, the event's
// own properties, and the self variables of the running common event.
constexpr int32_t kOwnSelfFirst = 1100000;
constexpr int32_t kOwnSelfLast = 1199999;
constexpr int32_t kMapSelfBase = 1000000;
constexpr int32_t kOwnPropertyFirst = 9190000;
constexpr int32_t kOwnPropertyLast = 9199999;
constexpr int32_t kMapPropertyBase = 9100000;
constexpr int32_t kCommonSelfFirst = 1600000;
constexpr int32_t kCommonSelfLast = 1699999;
constexpr int32_t kGraphicListType = 8;
constexpr int kSoundEffectKind = 2;
// From this data version the standing-pattern codes also set the current pattern.
constexpr int kPatternCodesSetPatternVersion = 306;

// Bits of RouteOptions(): the first starts the route over at its end, the second passes over steps
// that could not be made.
constexpr uint8_t kRouteRepeat = 0x1;
constexpr uint8_t kRouteSkipBlocked = 0x2;

// The values are the command codes held in routes. Codes 32 to 41 are five on/off pairs, of which
// just the first and last are named.
enum RouteCode : int32_t {
  kStepFirst = 0,
  kStepLast = 7,
  kFaceFirst = 8,
  kFaceLast = 15,
  kRandomStep = 16,
  kStepTowardHero = 17,
  kStepAwayFromHero = 18,
  kStepForward = 19,
  kStepBackward = 20,
  kJump = 21,
  kTurnClockwise = 22,
  kTurnCounterClockwise = 23,
  kTurnRandomly = 24,
  kFaceRandom = 25,
  kFaceHero = 26,
  kFaceAwayFromHero = 27,
  kSetVariable = 28,
  kMoveSpeed = 29,
  kMoveFrequency = 30,
  kAnimationSpeed = 31,
  kSteppingOn = 32,
  kDrawOnTopOff = 41,
  kChangeGraphic = 44,
  kOpacity = 45,
  kSoundEffect = 46,
  kWait = 47,
  kHalfCellSteps = 48,
  kWholeCellSteps = 49,
  kPattern0 = 50,
  kPattern1 = 51,
  kPattern2 = 52,
  kStepTowardCharacter = 53,
  kStepTowardPosition = 54,
  kAddVariable = 55,
  kPattern3 = 56,
  kPattern4 = 57,
  kHeight = 58,
};

// Shared by the step codes 0 to 7 and the facing codes 8 to 15, so the order must match both: code
// 10 faces kDirections[2], which is 6.
constexpr int32_t kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};

// A movement command ends the call and may stay current until it succeeds, so a new stepping code
// has to be added here too.
bool IsMovementCode(int32_t code) {
  return (code >= kStepFirst && code <= kStepLast) || (code >= kRandomStep && code <= kJump) ||
         code == kStepTowardCharacter || code == kStepTowardPosition;
}

bool IsFacingCode(int32_t code) {
  return (code >= kFaceFirst && code <= kFaceLast) || (code >= kTurnClockwise && code <= kFaceAwayFromHero);
}

// The codes whose arguments are all read as values (the event runner remaps the event's own
// properties only in these).
bool ReadsValueArguments(int32_t code) {
  switch (code) {
    case kJump:
    case kChangeGraphic:
    case kOpacity:
    case kSoundEffect:
    case kWait:
    case kStepTowardCharacter:
    case kStepTowardPosition:
    case kHeight:
      return true;
    default:
      return false;
  }
}

void ReportRefusal(const char* key) {
  TestPlayError(true, GetLocalizedText(std::string_view(key)), CurrentPositionText(), std::string());
}

// Remaps the arguments of a copied command that name the character itself; forcedRunner is the
// runner of forced routes and the hero's route.
void RemapArguments(MoveRouteCommand& command, const Game_Character& character, bool forcedRunner) {
  const int32_t e = character.Id;
  const bool party = character.IsHero || character.IsFollower;
  // Each range is tested on the argument as written in the route, before it is read as a variable.
  for (int32_t& argument : command.Arguments) {
    if (argument >= kOwnSelfFirst && argument <= kOwnSelfLast) {
      if (forcedRunner && party) {
        ReportRefusal("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
        argument = 0;
      } else {
        // For the event with Id 12, 1100003 becomes 1000000 + 120 + 3 = 1000123.
        argument = kMapSelfBase + 10 * e + argument % 10;
      }
    } else if (argument >= kOwnPropertyFirst && argument <= kOwnPropertyLast) {
      if (forcedRunner || ReadsValueArguments(command.Code)) argument = kMapPropertyBase + 10 * e + argument % 10;
    } else if (argument >= kCommonSelfFirst && argument <= kCommonSelfLast) {
      ReportRefusal("[動作指定]ではコモンセルフ変数を利用できません。");
      argument = 0;
    }
  }
}

// A command with too few arguments reads the absent ones as 0.
int32_t Argument(const MoveRouteCommand& command, std::size_t index) {
  return index < command.Arguments.size() ? command.Arguments[index] : 0;
}

// Resolves the argument through the variable store, where Argument gives the raw number, as needed
// for the target of an assignment.
int32_t Value(const MoveRouteCommand& command, std::size_t index) {
  return TheVariableStore.GetInt(Argument(command, index));
}

void SetPattern(Game_Character& character, int16_t pattern) {
  character.StopPattern = pattern;
  // With older data only the standing pattern changes here, and the current one is left as it is.
  if (DataVersionSetting() >= kPatternCodesSetPatternVersion) character.Pattern = pattern;
}

// Carries out one command; event is the map event whose own route runs (its steps test the
// event-touch trigger), nullptr for the forced-route runner.
void Execute(Game_Character& c, Game_Event* event, const MoveRouteCommand& command) {
  const int32_t code = command.Code;
  if (code >= kStepFirst && code <= kStepLast) {
    const int32_t d = kDirections[code - kStepFirst];
    if (event) {
      event->StepWithTouch(d, true);
    } else {
      c.Step(d, true);
    }
    return;
  }
  if (code >= kFaceFirst && code <= kFaceLast) {
    c.Face(kDirections[code - kFaceFirst]);
    return;
  }
  if (code >= kSteppingOn && code <= kDrawOnTopOff) {
    // Even offsets switch on and odd ones off, and each pair picks one flag: code 35 has offset 3,
    // so it clears flags[1], WalkAnimation.
    const uint8_t on = (code - kSteppingOn) % 2 == 0 ? 1 : 0;
    uint8_t* flags[] = {&c.SteppingAnimation, &c.WalkAnimation, &c.DirectionFixed, &c.PassThrough, &c.DrawOnTop};
    *flags[(code - kSteppingOn) / 2] = on;
    return;
  }
  switch (code) {
    case kRandomStep: event ? event->StepRandomWithTouch() : c.StepRandom(); break;
    case kStepTowardHero: event ? event->StepTowardHeroWithTouch() : c.StepTowardHero(); break;
    case kStepAwayFromHero: c.StepAwayFromHero(); break;
    case kStepForward: event ? event->StepForwardWithTouch() : c.StepForward(); break;
    case kStepBackward: c.StepBackward(); break;
    case kJump: c.Jump(Value(command, 0), Value(command, 1)); break;
    case kTurnClockwise: c.TurnClockwise(); break;
    case kTurnCounterClockwise: c.TurnCounterClockwise(); break;
    case kTurnRandomly: c.TurnRandomly(); break;
    case kFaceRandom: c.FaceRandom(); break;
    case kFaceHero: c.FaceHero(); break;
    case kFaceAwayFromHero: c.FaceAwayFromHero(); break;
    case kSetVariable:
      TheVariableStore.SetInt(Argument(command, 0), Value(command, 1));
      TheMap.MapRefreshRequest = 1;
      break;
    case kAddVariable: {
      // Summed in 64 bits and cut back to 32, so an overflow wraps instead of being undefined:
      // 2147483647 + 1 stores -2147483648.
      const int64_t sum = int64_t{Value(command, 0)} + Value(command, 1);
      TheVariableStore.SetInt(Argument(command, 0), static_cast<int32_t>(static_cast<uint32_t>(sum)));
      TheMap.MapRefreshRequest = 1;
      break;
    }
    case kMoveSpeed: c.MoveSpeed = static_cast<int16_t>(Argument(command, 0)); break;
    case kMoveFrequency: c.MoveFrequency = static_cast<int16_t>(Argument(command, 0)); break;
    case kAnimationSpeed: c.AnimationSpeed = static_cast<int16_t>(Argument(command, 0)); break;
    case kChangeGraphic: c.SetGraphicName(SystemDb.GetString(kGraphicListType, Value(command, 0), 0)); break;
    case kOpacity: c.Opacity = static_cast<int16_t>(std::clamp(Value(command, 0), 0, 255)); break;
    case kSoundEffect: TheSoundManager.Play(kSoundEffectKind, Value(command, 0), 1, 0, -1); break;
    // A value above 0 stops the loop in RunRoute at its next turn, after the index has moved past
    // this command; 0 lets the route go on at once.
    case kWait: c.RouteWait = Value(command, 0); break;
    case kHalfCellSteps: c.StepSize = 1; break;
    case kWholeCellSteps: c.StepSize = 2; break;
    case kPattern0: SetPattern(c, 0); break;
    case kPattern1: SetPattern(c, 1); break;
    case kPattern2: SetPattern(c, 2); break;
    case kPattern3: SetPattern(c, 3); break;
    case kPattern4: SetPattern(c, 4); break;
    case kStepTowardCharacter: c.StepToward(Value(command, 0)); break;
    case kStepTowardPosition: c.StepTowardCell(Value(command, 0), Value(command, 1)); break;
    case kHeight: c.HeightOffset = Value(command, 0); break;
    default: break;
  }
}

void EndRoute(Game_Character& c) {
  // A repeating route never reaches the hand-back below, so a forced one stays in force.
  if (c.Route.RouteOptions() & kRouteRepeat) {
    c.RouteIndex = 0;
    return;
  }
  if (c.RouteRunning) {
    c.RouteRunning = 0;
    // The character's own route resumes at the index it had reached. It must be copied back before
    // its stored commands are cleared.
    c.Route = c.OwnRoute;
    c.RouteIndex = c.OwnRouteIndex;
    c.OwnRoute.Commands.clear();
  }
  c.StandTime = 0;
}

void RunRoute(Game_Character& c, Game_Event* event) {
  // An event's own route waits for the current move to finish; a forced route does so only while
  // MoveRouteOption is 0.
  const bool checkMoving = event || TheSystemState.MoveRouteOption == 0;
  if (checkMoving && (c.IsJumping() || c.UpdateMovingFlag())) return;
  if (c.RouteIndex > static_cast<int32_t>(c.Route.Commands.size())) return;
  for (;;) {
    if (c.RouteWait > 0) return;
    const int32_t count = static_cast<int32_t>(c.Route.Commands.size());
    if (c.RouteIndex >= count) {
      // Returning even when the route repeats keeps an empty route, or one of settings alone, from
      // looping forever within one call.
      EndRoute(c);
      return;
    }
    // Works on a copy, so the remapped arguments never reach the stored route, which may be run
    // again.
    MoveRouteCommand command = c.Route.Commands[static_cast<std::size_t>(c.RouteIndex)];
    RemapArguments(command, c, event == nullptr);
    const bool skipBlocked = (c.Route.RouteOptions() & kRouteSkipBlocked) != 0;
    Execute(c, event, command);
    if (IsMovementCode(command.Code)) {
      // A blocked step leaves the index in place, so the same command is tried again on the next
      // call unless the route skips blocked steps.
      if (skipBlocked || c.UpdateMovingFlag() || c.IsJumping()) ++c.RouteIndex;
      return;
    }
    ++c.RouteIndex;
    // A turn always counts as done, but ends the call so that successive turns fall in separate
    // calls.
    if (IsFacingCode(command.Code)) return;
  }
}

}  // namespace

// Passing the event a second time selects its touch-testing steps and the narrower remapping of
// its own properties.
void RunMoveRoute(Game_Event& event) { RunRoute(event, &event); }

void RunMoveRouteCommand(Game_Character& character) { RunRoute(character, nullptr); }

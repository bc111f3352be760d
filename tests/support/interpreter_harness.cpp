/*
 * Lets tests run the interpreter against a fake world and read back what it did. FakeWorld and
 * FakeCharacter turn scene and character calls into text lines in SceneCalls and Calls, in the
 * order they arrive. The harness resets shared engine globals when it is built, points the
 * interpreter at its own world and detaches it again when it goes, so two harnesses must not be
 * alive at once. Common events have to be set before variables, since loading them replaces the
 * variable store.
 */
#include "tests/support/interpreter_harness.h"

#include <initializer_list>

#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/time.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace testsupport {

FakeCharacter& FakeWorld::AddEventCharacter(int32_t id) {
  EventCharacters.emplace_back(id, FakeCharacter());
  return EventCharacters.back().second;
}

// Each layer is indexed by column and then row, layer[x][y], and starts out with value in every
// cell.
void FakeWorld::MakeTileMap(int32_t width, int32_t height, int32_t value) {
  HasTileMap = true;
  Width = width;
  Height = height;
  for (auto& layer : Layers) {
    layer.assign(static_cast<std::size_t>(width), std::vector<int32_t>(static_cast<std::size_t>(height), value));
  }
}

// Gives the position in Events, not the id; with a repeated id the first entry wins, and -1 means
// there is none.
int FakeWorld::FindMapEventIndex(int32_t eventId) {
  for (std::size_t i = 0; i < Events.size(); ++i) {
    if (Events[i].Id == eventId) return static_cast<int>(i);
  }
  return -1;
}

CharacterAccess* FakeWorld::MapEventCharacter(int32_t eventId) {
  for (auto& [id, character] : EventCharacters) {
    if (id == eventId) return &character;
  }
  return nullptr;
}

// Null for any number outside 0 to Party.size() - 1, so an empty party has no member 0.
CharacterAccess* FakeWorld::PartyMember(int32_t member) {
  if (member < 0 || static_cast<std::size_t>(member) >= Party.size()) return nullptr;
  return &Party[static_cast<std::size_t>(member)];
}

namespace {

// One recorded call: its name and its values, separated by blanks.
std::string CallLine(const char* name, std::initializer_list<int32_t> values) {
  // The name "MoveTo" with the values 3, 4 and 1 gives "MoveTo 3 4 1", with no blank at the end.
  std::string line = name;
  for (int32_t value : values) line += " " + std::to_string(value);
  return line;
}

}  // namespace

void FakeCharacter::MoveTo(int32_t x, int32_t y, bool halfCells) {
  Calls.push_back(CallLine("MoveTo", {x, y, halfCells ? 1 : 0}));
}

// The line in Calls keeps only the order; the route itself goes to Routes, where the n-th entry
// belongs to the n-th SetMoveRoute line.
void FakeCharacter::SetMoveRoute(const MoveRoute& route) {
  Calls.push_back("SetMoveRoute");
  Routes.push_back(route);
}

void FakeCharacter::StartColorChange(int32_t colour, int32_t frames) {
  Calls.push_back(CallLine("StartColorChange", {colour, frames}));
}

void FakeCharacter::StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings,
                               int32_t period) {
  Calls.push_back(CallLine("StartShake", {amplitudeX, amplitudeY, swings, period}));
}

void FakeCharacter::StartFlash(int32_t colour, int32_t mode, int32_t frames) {
  Calls.push_back(CallLine("StartFlash", {colour, mode, frames}));
}

void FakeCharacter::StartOpacityChange(int32_t opacity, int32_t frames) {
  Calls.push_back(CallLine("StartOpacityChange", {opacity, frames}));
}

void FakeCharacter::SetSubGraphic(int32_t index, const std::string& name) {
  Calls.push_back(CallLine("SetSubGraphic", {index}) + " " + name);
}

void FakeCharacter::SetDrawModeValue(int32_t value) {
  Calls.push_back(CallLine("SetDrawModeValue", {value}));
}

void FakeCharacter::SetHeightOffset(int32_t value) {
  Calls.push_back(CallLine("SetHeightOffset", {value}));
}

void FakeCharacter::SetAnimateAsWalking(int32_t value) {
  Calls.push_back(CallLine("SetAnimateAsWalking", {value}));
}

void FakeWorld::StartMapShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) {
  SceneCalls.push_back(CallLine("StartMapShake", {strength, speed, kind, frames}));
}

void FakeWorld::StartMapScroll(int32_t dx, int32_t dy, int32_t speed) {
  SceneCalls.push_back(CallLine("StartMapScroll", {dx, dy, speed}));
}

void FakeWorld::StartMapZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
  SceneCalls.push_back(CallLine("StartMapZoom", {x, y, percent, frames}));
}

void FakeWorld::SetFollowersMimic(bool mimic) {
  SceneCalls.push_back(CallLine("SetFollowersMimic", {mimic ? 1 : 0}));
}

// Recorded as EraseRange, shorter than the method's name, as are the two picture calls below;
// expected lines must use the short forms.
void FakeWorld::ErasePictureRange(int32_t first, int32_t last, int32_t frames, int32_t delay,
                                  int32_t colour) {
  SceneCalls.push_back(CallLine("EraseRange", {first, last, frames, delay, colour}));
}

void FakeWorld::ClearPictureDelayedOps(int32_t first, int32_t last) {
  SceneCalls.push_back(CallLine("ClearDelayedOps", {first, last}));
}

void FakeWorld::ApplyPictureEffect(int32_t first, int32_t last, int32_t effect, int32_t p1,
                                   int32_t p2, int32_t p3, int32_t frames) {
  SceneCalls.push_back(CallLine("ApplyEffect", {first, last, effect, p1, p2, p3, frames}));
}

// Puts the shared state into a known condition before the first command runs. The language and the
// two database hooks are saved first, because the destructor has to hand them back to whatever
// runs next.
InterpreterHarness::InterpreterHarness()
    : savedLanguage_(LanguageSetting), savedDbReport_(DbReportError), savedDbLocation_(DbLocationText) {
  LanguageSetting = 0;
  TestPlayFlag = 0;
  FrameUnit = 1;
  SaveLoadedFlag = false;
  TextEntryActive = 0;
  DbAccessErrorFlag = 0;
  RestoreCommandTable();
  SetInterpreterWorld(&world);
  ConnectVariableStore();
  // The databases report through a reporter of their own; it waits for the player, so here it
  // records into the world's reports like every other report.
  DbReportError = [this](const std::string& line1, const std::string& line2,
                         const std::string& line3) { world.Report(line1, line2, line3); };
  DbLocationText = [] { return CurrentPositionText(); };
  SystemDb = Database();
  UserDb = Database();
  VariableDb = Database();
  CommonEvents = CommonEventList();
  TheEngineState = EngineState();
  TheEngineState.EngineMode = 1;
  TheSystemState = SystemState();
  ResetMainInterpreter();
  TheVariableStore = VariableStore();
  TheMainInterpreter.Begin(true);
  // A fixed seed makes the random draws repeat from one test run to the next.
  EngineRandom::Next(EngineRandom::kSetSeed, 12345);
}

InterpreterHarness::~InterpreterHarness() {
  TheMainInterpreter.Begin(true);
  TheEngineState = EngineState();
  RestoreCommandTable();
  SetInterpreterWorld(nullptr);
  // The report hook holds this harness's address, so it must not stay installed once the object is
  // gone.
  DbReportError = savedDbReport_;
  DbLocationText = savedDbLocation_;
  LanguageSetting = savedLanguage_;
}

EventInterpreter& InterpreterHarness::Main() { return TheMainInterpreter; }

// Replaces the command lists and then the variable store, so values set earlier with SetVar are
// lost. The banks sized before are built again from bankSizes_, with every entry zero.
void InterpreterHarness::SetCommonEvents(const std::vector<std::vector<EventCommand>>& lists) {
  CommonEvents.Resize(static_cast<int32_t>(lists.size()));
  for (std::size_t i = 0; i < lists.size(); ++i) CommonEvents[i].Commands = lists[i];
  TheVariableStore = VariableStore();
  for (const auto& [bank, count] : bankSizes_) SizeNumericBank(bank, count);
}

// The number is a position, from 0, in the lists given to SetCommonEvents, which has to be called
// first.
void InterpreterHarness::SetCommonEventCondition(int32_t number, uint8_t conditionByte,
                                                 int32_t variable, int32_t value) {
  CommonEvent& event = CommonEvents[static_cast<std::size_t>(number)];
  event.ConditionByte = conditionByte;
  event.ConditionVariable = variable;
  event.ConditionValue = value;
}

// Remembers the size for SetCommonEvents and clears the bank, so a second call for the same bank
// zeroes its values. The bank number has to be below kNumericBankCount.
void InterpreterHarness::SizeNumericBank(int bank, int32_t count) {
  bankSizes_[bank] = count;
  TheVariableStore.NumericBanks.resize(kNumericBankCount);
  TheVariableStore.NumericBanks[static_cast<std::size_t>(bank)].assign(
      static_cast<std::size_t>(count), 0);
}

// Plays one frame for all interpreters: the command count and start time are reset once, before
// the main one, and not again before those in others, which run after it in the order given.
void InterpreterHarness::RunFrame(std::vector<EventInterpreter*> others) {
  TheEngineState.CommandsThisFrame = 0;
  TheEngineState.FrameStartTimes[0] = kit::GetNowMicroseconds();
  Main().UpdateFrame();
  for (EventInterpreter* other : others) other->UpdateFrame();
}

void InterpreterHarness::RunFrames(int count, std::vector<EventInterpreter*> others) {
  for (int frame = 0; frame < count; ++frame) RunFrame(others);
}

// Counts from the start of the latest RunFrame, so after RunFrames it covers the final frame only.
int32_t InterpreterHarness::FrameCommandCount() const { return TheEngineState.CommandsThisFrame; }

int32_t InterpreterHarness::Var(int32_t number) { return TheVariableStore.GetInt(number); }

std::string InterpreterHarness::Str(int32_t number) { return TheVariableStore.GetString(number); }

void InterpreterHarness::SetVar(int32_t number, int32_t value) {
  TheVariableStore.SetInt(number, value);
}

}  // namespace testsupport

#include "tests/support/interpreter_harness.h"

#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/interpreter_globals.h"
#include "interpreter/variable_store.h"
#include "platform/time.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"
#include "shell/engine_random.h"

namespace testsupport {

FakeCharacter& FakeWorld::AddEventCharacter(int32_t id) {
  EventCharacters.emplace_back(id, FakeCharacter());
  return EventCharacters.back().second;
}

void FakeWorld::MakeTileMap(int32_t width, int32_t height, int32_t value) {
  HasTileMap = true;
  TilesWidth = width;
  TilesHeight = height;
  for (auto& layer : Layers) {
    layer.assign(static_cast<std::size_t>(width), std::vector<int32_t>(static_cast<std::size_t>(height), value));
  }
}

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

CharacterAccess* FakeWorld::PartyMember(int32_t member) {
  if (member < 0 || static_cast<std::size_t>(member) >= Party.size()) return nullptr;
  return &Party[static_cast<std::size_t>(member)];
}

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
  TheVariableStore = VariableStore();
  TheSystemState.MainInterpreter.Begin(true);
  EngineRandom::Next(EngineRandom::kSetSeed, 12345);
}

InterpreterHarness::~InterpreterHarness() {
  TheSystemState.MainInterpreter.Begin(true);
  TheEngineState = EngineState();
  RestoreCommandTable();
  SetInterpreterWorld(nullptr);
  DbReportError = savedDbReport_;
  DbLocationText = savedDbLocation_;
  LanguageSetting = savedLanguage_;
}

EventInterpreter& InterpreterHarness::Main() { return TheSystemState.MainInterpreter; }

void InterpreterHarness::SetCommonEvents(const std::vector<std::vector<EventCommand>>& lists) {
  CommonEvents.Resize(static_cast<int32_t>(lists.size()));
  for (std::size_t i = 0; i < lists.size(); ++i) CommonEvents[i].Commands = lists[i];
  TheVariableStore = VariableStore();
  for (const auto& [bank, count] : bankSizes_) SizeNumericBank(bank, count);
}

void InterpreterHarness::SetCommonEventCondition(int32_t number, uint8_t conditionByte,
                                                 int32_t variable, int32_t value) {
  CommonEvent& event = CommonEvents[static_cast<std::size_t>(number)];
  event.ConditionByte = conditionByte;
  event.ConditionVariable = variable;
  event.ConditionValue = value;
}

void InterpreterHarness::SizeNumericBank(int bank, int32_t count) {
  bankSizes_[bank] = count;
  TheVariableStore.NumericBanks.resize(kNumericBankCount);
  TheVariableStore.NumericBanks[static_cast<std::size_t>(bank)].assign(
      static_cast<std::size_t>(count), 0);
}

void InterpreterHarness::RunFrame(std::vector<EventInterpreter*> others) {
  TheEngineState.CommandsThisFrame = 0;
  TheEngineState.FrameStartTimes[0] = kit::GetNowMicroseconds();
  Main().UpdateFrame();
  for (EventInterpreter* other : others) other->UpdateFrame();
}

void InterpreterHarness::RunFrames(int count, std::vector<EventInterpreter*> others) {
  for (int frame = 0; frame < count; ++frame) RunFrame(others);
}

int32_t InterpreterHarness::FrameCommandCount() const { return TheEngineState.CommandsThisFrame; }

int32_t InterpreterHarness::Var(int32_t number) { return TheVariableStore.GetInt(number); }

std::string InterpreterHarness::Str(int32_t number) { return TheVariableStore.GetString(number); }

void InterpreterHarness::SetVar(int32_t number, int32_t value) {
  TheVariableStore.SetInt(number, value);
}

}  // namespace testsupport

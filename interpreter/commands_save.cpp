// The save commands: save, load and replay start (220), and one variable read from (221) or
// written into (222) a save file without loading it. They reach the save files through the
// game world.
#include <string>
#include <string_view>

#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

const char kSavePrefix[] = "Save/SaveData";
const std::string kNotAString = "<<ERROR>>";
// The internal escape that stands for a backslash.
const std::string kEscapedBackslash("\x01\x02\x01", 3);
constexpr int32_t kNumberIsOperandBit = 1 << 0;

enum SaveLoadMode : int32_t { kSave = 0, kLoad = 1, kStartReplay = 2 };

// A slot, or a file name with slot 0.
struct SaveTarget {
  int32_t Slot = 0;
  std::string Name = kSavePrefix;
};

std::string FileNameOf(std::string text) {
  text = ReplaceAll(text, kEscapedBackslash, "\\");
  return ReplaceAll(text, "\\\\", "\\");
}


// The target of args[2]; false (after the report) when the name could leave the game folder.
bool ResolveSaveTarget(EventInterpreter& interpreter, bool numeric, SaveTarget& target) {
  int32_t operand = interpreter.IntArgument(2);
  if (numeric) {
    target.Slot = interpreter.ResolveInt(operand);
  } else {
    target.Name = FileNameOf(interpreter.ResolveString(operand));
  }
  if (!IsSafeRelativePath(target.Name, 1)) {
    ReportEventError(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     target.Name, CurrentPositionText());
    return false;
  }
  return true;
}

int32_t SavedVariableNumber(EventInterpreter& interpreter) {
  int32_t number = interpreter.IntArgument(3);
  const auto& arguments = interpreter.CurrentCommand().IntArgs;
  if (arguments.size() >= 5 && (arguments[4] & kNumberIsOperandBit) != 0) {
    number = interpreter.ResolveInt(number);
  }
  return number;
}

}  // namespace

bool EventInterpreter::CmdSaveLoad() {
  InterpreterWorld& world = TheInterpreterWorld();
  SaveTarget target;
  bool numeric = ResolveString(IntArgument(2)) == kNotAString;
  if (!ResolveSaveTarget(*this, numeric, target)) return true;
  world.FlushPendingSaves();
  switch (IntArgument(1)) {
    case kSave:
      world.SaveGame(target.Slot, target.Name);
      break;
    case kLoad:
      if (IsParallel >= 1) {
        ReportEventError(Text("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                         CurrentPositionText(), "");
        break;
      }
      if (world.LoadSaveFile(target.Slot, true, false, target.Name)) {
        // The loaded game appears through the transition it had set up; the old screen as last
        // drawn is the one it starts from.
        CmdExecuteTransition();
        SaveLoadedFlag = true;
        TheMainInterpreter.Commands = CommandListRef();
        TheMainInterpreter.OwnCommands.clear();
      }
      break;
    case kStartReplay:
      if (world.LoadSaveFile(target.Slot, false, true, target.Name)) SaveLoadedFlag = true;
      break;
    default:
      break;
  }
  return true;
}

bool EventInterpreter::CmdLoadVariable() {
  InterpreterWorld& world = TheInterpreterWorld();
  SaveTarget target;
  if (!ResolveSaveTarget(*this, IsIntVariable(IntArgument(2)), target)) return true;
  int32_t number = SavedVariableNumber(*this);
  int32_t destination = IntArgument(1);
  if (IsIntVariable(destination)) {
    AssignInt(destination, world.ReadSavedInt(target.Slot, number, target.Name));
  } else {
    AssignString(destination, world.ReadSavedString(target.Slot, number, target.Name));
  }
  return true;
}

bool EventInterpreter::CmdSaveVariable() {
  InterpreterWorld& world = TheInterpreterWorld();
  SaveTarget target;
  if (!ResolveSaveTarget(*this, IsIntVariable(IntArgument(2)), target)) return true;
  int32_t number = SavedVariableNumber(*this);
  int32_t source = IntArgument(1);
  if (IsIntVariable(source)) {
    world.WriteSavedInt(target.Slot, number, ResolveInt(source), target.Name);
  } else {
    world.WriteSavedString(target.Slot, number, ResolveString(source), target.Name);
  }
  return true;
}

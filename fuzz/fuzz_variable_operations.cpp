// Variable operations as an event runs them: the input is a list of commands, seven 32-bit
// little-endian arguments each (destination, left and right operands, flag word, then the range
// count or the Variable DB cell's operands), run by the main interpreter for a few frames. The
// User DB and System DB hold a small type; the Variable DB is missing, as in a save written
// without one, so that its every read fails.
#include <cstdint>
#include <vector>

#include "data/database.h"
#include "data/event_command_code.h"
#include "fuzz/fuzz_support.h"
#include "interpreter/event_interpreter.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/interpreter_harness.h"

namespace {

constexpr std::size_t kArguments = 7;
constexpr std::size_t kMostCommands = 64;
constexpr int kFrames = 3;
constexpr int32_t kVariableOperationCode = command_code::kVariableOperation;

int32_t Word(const uint8_t* at) {
  return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  testsupport::InterpreterHarness harness;
  harness.SizeNumericBank(0, 1000);
  UserDb = fuzz::SampleDatabase(kUserDbKind);
  SystemDb = fuzz::SampleDatabase(kSystemDbKind);
  VariableDb = Database();
  VariableDb.DbKind = kVariableDbKind;

  testsupport::CommandListBuilder list;
  for (std::size_t at = 0, count = 0; at + 4 * kArguments <= size && count < kMostCommands;
       at += 4 * kArguments, ++count) {
    std::vector<int32_t> arguments;
    for (std::size_t i = 0; i < kArguments; ++i) arguments.push_back(Word(data + at + 4 * i));
    list.Add(kVariableOperationCode, arguments);
  }
  const std::vector<EventCommand> commands = list.AsRead();
  for (int frame = 0; frame < kFrames; ++frame) {
    harness.Main().StartCommands(commands, -1, -1);
    harness.RunFrame();
  }
  return 0;
}

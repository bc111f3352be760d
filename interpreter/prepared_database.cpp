// The prepared database operation: a number field of a data entry of one type, with the data
// index and the value read from cells resolved in advance.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"

namespace {

using engine_arithmetic::WrapAdd;
using engine_arithmetic::WrapMultiply;
using engine_arithmetic::WrapSubtract;

// Jump data entries.
constexpr std::size_t kFieldSlot = 1;
constexpr std::size_t kAssignment = 2;
constexpr std::size_t kAlwaysInRange = 4;
constexpr int32_t kWriteCode = command_code::kPreparedDatabaseWrite;

// cell (op)= value: 0 =, 1 +=, 2 -=, 3 x=, 4 /= (nothing by 0), 5 mod= (1 by 0), 6 the larger,
// 7 the smaller.
void Combine(int32_t& cell, int32_t kind, int32_t value) {
  switch (kind) {
    case 0: cell = value; break;
    case 1: cell = WrapAdd(cell, value); break;
    case 2: cell = WrapSubtract(cell, value); break;
    case 3: cell = WrapMultiply(cell, value); break;
    case 4: if (value != 0) cell = engine_arithmetic::WrapDivide(cell, value); break;
    case 5: cell = value == 0 ? 1 : engine_arithmetic::WrapRemainder(cell, value); break;
    case 6: cell = std::max(cell, value); break;
    case 7: cell = std::min(cell, value); break;
    default: break;
  }
}

}  // namespace

void RunPreparedDatabaseOperation(const EventCommand& command) {
  const std::vector<int32_t>& jump = command.JumpData;
  const std::vector<int32_t*>& cells = command.OperandCells;
  if (jump.size() < 5 || cells.size() < 4 || command.IntArgs.size() < 2) return;
  Database& database = *reinterpret_cast<Database*>(cells[0]);
  int32_t type = command.IntArgs[1];
  int32_t data = *cells[1];
  if (data < 0) {
    ReportEventError(
        FormatText(GetLocalizedText(std::string_view("DB操作：データ番号がマイナスです！ => データ %d")),
                   data),
        CurrentPositionText());
    return;
  }
  if (type < 0 || static_cast<std::size_t>(type) >= database.Types.size()) return;
  std::vector<DbData>* entries = &database.Types[static_cast<std::size_t>(type)].DataEntries;
  bool inRange = static_cast<std::size_t>(data) < entries->size();
  bool write = command.Code() == kWriteCode;
  if (write && !inRange && jump[kAlwaysInRange] == 0) {
    // A raise the database refuses (too many entries) leaves everything as it was.
    int64_t wanted = static_cast<int64_t>(data) + 1;
    if (wanted <= kDbMaxGrownEntries) database.ResizeData(type, static_cast<int32_t>(wanted));
    entries = &database.Types[static_cast<std::size_t>(type)].DataEntries;
    inRange = static_cast<std::size_t>(data) < entries->size();
  }
  int32_t slot = jump[kFieldSlot];
  int32_t* field = nullptr;
  if (inRange) {
    std::vector<int32_t>& ints = (*entries)[static_cast<std::size_t>(data)].Ints;
    if (slot >= 0 && static_cast<std::size_t>(slot) < ints.size()) field = &ints[slot];
  }
  if (write) {
    if (field) Combine(*field, jump[kAssignment], *cells[2]);
    return;
  }
  // Beyond the entries the field's default is read.
  Combine(*cells[2], jump[kAssignment], field ? *field : *cells[3]);
}

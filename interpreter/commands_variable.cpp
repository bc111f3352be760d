// The variable operation (121): a value computed from two operands, combined into one variable
// or a range of them, in integer or real-number arithmetic; a string destination takes text.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error_report.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/plain_operands.h"
#include "interpreter/variable_store.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"

using namespace engine_arithmetic;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Bits of the flag word (argument 4).
constexpr uint32_t kValueLimitBit = 0x1;
constexpr uint32_t kRealBit = 0x2;
// What a step of a range that failed counts toward the frame's command limit: a hundred plain
// commands, so that a range whose every step fails ends within the work a frame of plain
// commands may do (its first 50,000 steps), however its failures are reported.
constexpr int32_t kFailedRangeStepCommands = 100;
constexpr uint32_t kLeftLiteralBit = 0x4;
constexpr uint32_t kRightLiteralBit = 0x8;
constexpr uint32_t kDestinationIndirectBit = 0x10;
constexpr uint32_t kLeftIndirectBit = 0x20;
constexpr uint32_t kRightIndirectBit = 0x40;
constexpr uint32_t kRangeBit = 0x10000;
// The destination that names the Variable DB cell built from arguments 5 to 7.
constexpr int32_t kDatabaseDestination = 1100000000;
// Prepared table entry 0.
constexpr int32_t kPreparedCalculation = 1;
constexpr int32_t kPreparedSingle = 2;

constexpr double kPi = 3.1415926535;

enum Calculation { kAdd, kSubtract, kMultiply, kDivide, kModulo, kAnd, kRandom };
enum Assignment {
  kSet, kAddTo, kSubtractFrom, kMultiplyBy, kDivideBy, kModuloBy, kAtLeast, kAtMost, kAbsolute,
  kAngle, kSine, kCosine, kLastAssignment = kCosine
};

constexpr std::string_view kErrorText = "<<ERROR>>";

int64_t Divisor(int64_t value) { return value == 0 ? 1 : value; }

// Truncation toward zero of a finite real that fits 64 bits (the operands keep it far inside).
int64_t Truncate(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return ClampRealResult(value);
  return static_cast<int64_t>(value);
}

// Tenths of a degree from (x, y): the two forms use different formulas, which differ by one
// tenth for some negative angles.
int32_t SourceAngle(int64_t x, int64_t y) {
  double turned = std::trunc(std::atan2(static_cast<double>(y), static_cast<double>(x)) / -kPi *
                             1800.0);
  return static_cast<int32_t>((3600 - static_cast<int64_t>(turned)) % 3600);
}
int32_t PreparedAngle(int32_t x, int32_t y) {
  double angle = std::trunc(std::atan2(static_cast<double>(y), static_cast<double>(x)) / kPi *
                            1800.0 + 3600.0);
  return static_cast<int32_t>(static_cast<int64_t>(angle) % 3600);
}
// Sine and cosine of tenths of a degree, times 1000.
double SineTimes1000(double tenths) { return std::trunc(std::sin(tenths * kPi / 1800.0) * 1000.0); }
double CosineTimes1000(double tenths) {
  return std::trunc(std::cos(tenths * kPi / 1800.0) * 1000.0);
}

int64_t RandomInRange(int64_t x, int64_t y) { return RandomBetween(EngineRandom::Next(), x, y); }

// The prepared form's assignment of s to the cell; x and y are the operands the angle uses.
void AssignPrepared(int32_t& cell, int32_t kind, int32_t s, int32_t x, int32_t y) {
  switch (kind) {
    case kSet: cell = s; break;
    case kAddTo: cell = WrapAdd(cell, s); break;
    case kSubtractFrom: cell = WrapSubtract(cell, s); break;
    case kMultiplyBy: cell = WrapMultiply(cell, s); break;
    case kDivideBy:
      if (s != 0) cell = WrapDivide(cell, s);
      break;
    case kModuloBy: cell = s == 0 ? 0 : WrapRemainder(cell, s); break;
    case kAtLeast: cell = cell > s ? cell : s; break;
    case kAtMost: cell = cell < s ? cell : s; break;
    case kAbsolute: cell = WrapAbs(s); break;
    case kAngle: cell = PreparedAngle(x, y); break;
    case kSine: cell = static_cast<int32_t>(SineTimes1000(s)); break;
    case kCosine: cell = static_cast<int32_t>(CosineTimes1000(s)); break;
    default: break;
  }
}

int32_t CalculatePrepared(int32_t kind, int32_t x, int32_t y) {
  switch (kind) {
    case kAdd: return WrapAdd(x, y);
    case kSubtract: return WrapSubtract(x, y);
    case kMultiply: return WrapMultiply(x, y);
    case kDivide: return y == 0 ? x : WrapDivide(x, y);
    case kModulo: return y == 0 ? 0 : WrapRemainder(x, y);
    case kAnd: return x & y;
    case kRandom: return LowBits(RandomInRange(x, y));
    default: return 0;
  }
}

// The integer form: r from X and Y, then combined with D; 64 bits, clamped where it adds or
// multiplies.
[[gnu::always_inline]] inline int64_t IntegerResult(int32_t assignment, int32_t calculation,
                                                   int64_t d, int64_t x, int64_t y) {
  int64_t r = 0;
  switch (calculation) {
    case kAdd: r = ClampVariableResult(x + y); break;
    case kSubtract: r = ClampVariableResult(x - y); break;
    case kMultiply: r = ClampVariableResult(x * y); break;
    case kDivide: r = Quotient(x, Divisor(y)); break;
    case kModulo: r = Remainder(x, Divisor(y)); break;
    case kAnd: r = x & y; break;
    case kRandom: r = RandomInRange(x, y); break;
    default: break;
  }
  switch (assignment) {
    case kSet: return r;
    case kAddTo: return ClampVariableResult(d + r);
    case kSubtractFrom: return ClampVariableResult(d - r);
    // r is at most 2^31 and d fits 32 bits, so the product fits 64 bits.
    case kMultiplyBy: return ClampVariableResult(d * r);
    case kDivideBy: return Quotient(d, Divisor(r));
    case kModuloBy: return Remainder(d, Divisor(r));
    case kAtLeast: return d > r ? d : r;
    case kAtMost: return d < r ? d : r;
    case kAbsolute: return r < 0 ? -r : r;
    case kAngle: return SourceAngle(x, y);
    case kSine: return static_cast<int64_t>(SineTimes1000(static_cast<double>(r)));
    default: return static_cast<int64_t>(CosineTimes1000(static_cast<double>(r)));
  }
}

// The real-number form: the operands and D as real numbers; products that reach a clamp bound
// as integers give that bound.
int64_t RealResult(int32_t assignment, int32_t calculation, int64_t d, int64_t x, int64_t y) {
  double rx = static_cast<double>(x);
  double ry = static_cast<double>(y);
  double r = 0.0;
  switch (calculation) {
    case kAdd: r = rx + ry; break;
    case kSubtract: r = rx - ry; break;
    case kMultiply: {
      int64_t bound = ClampVariableResult(x * y);
      r = (bound == kResultLimit || bound == -kResultLimit) ? static_cast<double>(bound) : rx * ry;
      break;
    }
    case kDivide: r = rx / (ry == 0.0 ? 1.0 : ry); break;
    case kModulo: r = static_cast<double>(x % Divisor(y)); break;
    case kAnd: r = static_cast<double>(x & y); break;
    default: break;
  }
  double rd = static_cast<double>(d);
  // |r| reaches 2^32 (the sum of the two smallest operands), and D x trunc(r) then needs more
  // than 64 bits: the product is taken in 128 bits before it is clamped.
  int64_t truncated = Truncate(r);
  double result = 0.0;
  switch (assignment) {
    case kSet: result = r; break;
    case kAddTo: result = rd + r; break;
    case kSubtractFrom: result = rd - r; break;
    case kMultiplyBy: {
      __int128 product = static_cast<__int128>(d) * truncated;
      int64_t bound = product > kResultLimit    ? kResultLimit
                      : product < -kResultLimit ? -kResultLimit
                                                : static_cast<int64_t>(product);
      result = (bound == kResultLimit || bound == -kResultLimit) ? static_cast<double>(bound)
                                                                 : rd * r;
      break;
    }
    case kDivideBy: result = rd / (r == 0.0 ? 1.0 : r); break;
    case kModuloBy: result = static_cast<double>(d % Divisor(truncated)); break;
    case kAtLeast: result = rd > r ? rd : r; break;
    case kAtMost: result = rd < r ? rd : r; break;
    case kAbsolute:
      result = r < 0.0 ? -static_cast<double>(ClampVariableResult(truncated)) : r;
      break;
    case kAngle: result = SourceAngle(x, y); break;
    case kSine: result = SineTimes1000(r); break;
    default: result = CosineTimes1000(r); break;
  }
  return ClampRealResult(result);
}

}  // namespace

namespace {

// The commonest form, integer arithmetic of literals and normal variables into a normal
// variable, reads and writes their cells directly: the steps of the general form, which every
// other form takes (and every form while the debug window watches variables, and the random
// calculation and the angle, sine and cosine, which call out). True when the command had that
// form and ran.
[[gnu::always_inline]] inline bool RunPlainIntegerForm(const EventCommand& command) {
  constexpr uint32_t kGeneralFormBits =
      kRealBit | kDestinationIndirectBit | kLeftIndirectBit | kRightIndirectBit | kRangeBit;
  const std::vector<int32_t>& arguments = command.IntArgs;
  if (arguments.size() <= 4) return false;
  const uint32_t flags = static_cast<uint32_t>(arguments[4]);
  const int32_t assignment = static_cast<int32_t>((flags >> 8) & 0xF);
  const int32_t calculation = static_cast<int32_t>((flags >> 12) & 0xF);
  if ((flags & kGeneralFormBits) != 0 || assignment >= kAngle || calculation == kRandom ||
      (DebugWindowOpen && !ValWatchSet.empty())) {
    return false;
  }
  int32_t* target = ExistingNormalVariable(arguments[1]);
  int32_t x = arguments[2];
  int32_t y = arguments[3];
  if (!target || !((flags & kLeftLiteralBit) || ReadPlainOperand(arguments[2], x)) ||
      !((flags & kRightLiteralBit) || ReadPlainOperand(arguments[3], y))) {
    return false;
  }
  const int64_t result = IntegerResult(assignment, calculation, *target, x, y);
  *target = LowBits(ApplyValueLimit((flags & kValueLimitBit) != 0, result));
  TheVariableStore.PendingMapId = -1;
  // The refresh request reads no variable, so it may follow the write; asked last, it leaves
  // nothing for the handler to keep across the call.
  TheInterpreterWorld().RequestMapRefresh();
  return true;
}

}  // namespace

bool EventInterpreter::CmdVariableOperation() {
  const EventCommand& command = CurrentCommand();
  if (!IsPrepared(command) && RunPlainIntegerForm(command)) return true;
  return RunVariableOperation(command, !IsPrepared(command));
}

[[gnu::noinline]] bool EventInterpreter::RunVariableOperation(const EventCommand& command,
                                                             bool plainFormTried) {
  // Prepared data of an earlier optimiser run may point at cells that are gone.
  if (IsPrepared(command) && !command.JumpData.empty() &&
      (command.JumpData[0] == kPreparedCalculation || command.JumpData[0] == kPreparedSingle)) {
    const std::vector<int32_t>& table = command.JumpData;
    const std::vector<int32_t*>& cells = command.OperandCells;
    int32_t assignment = table.size() > 1 ? table[1] : 0;
    int32_t calculation = table.size() > 2 ? table[2] : 0;
    if (table[0] == kPreparedSingle && cells.size() >= 2 && cells[0] && cells[1]) {
      AssignPrepared(*cells[0], assignment, *cells[1], *cells[1], 0);
      return true;
    }
    if (table[0] == kPreparedCalculation && cells.size() >= 3 && cells[0] && cells[1] &&
        cells[2]) {
      int32_t x = *cells[1];
      int32_t y = *cells[2];
      int32_t r = CalculatePrepared(calculation, x, y);
      // A 0 divisor of the remainder assignment counts as 1 here (the cell becomes 0 either way).
      AssignPrepared(*cells[0], assignment, r, x, y);
      return true;
    }
  }

  if (!plainFormTried && RunPlainIntegerForm(command)) return true;

  uint32_t flags = static_cast<uint32_t>(IntArgument(4));
  int32_t assignment = static_cast<int32_t>((flags >> 8) & 0xF);
  int32_t calculation = static_cast<int32_t>((flags >> 12) & 0xF);
  bool range = (flags & kRangeBit) != 0;
  int64_t count = range ? IntArgument(5) : 0;
  if (count < 0) count = 0;

  // The value of an operand number: a string place gives the decimal value of its text.
  auto operandValue = [this](int32_t number) {
    return IsIntVariable(number) ? ResolveInt(number) : TextToInt(ResolveString(number));
  };
  // X or Y: literal, value or indirect; false after reporting an indirection below the
  // variables.
  auto readOperand = [&](int argument, uint32_t literalBit, uint32_t indirectBit,
                         std::string_view message, int64_t& value) {
    value = (flags & literalBit) ? IntArgument(argument) : operandValue(IntArgument(argument));
    if (!(flags & indirectBit)) return true;
    if (value < kFirstVariableNumber) {
      ReportEventError(FormatText(Text(message), static_cast<int>(value)), CurrentPositionText());
      return false;
    }
    value = operandValue(static_cast<int32_t>(value));
    return true;
  };

  // Every step may fail the same way (a destination or an operand that does not exist): a range
  // reports once. Each step after the first counts toward the frame's command limit, a failed one
  // as much as the reports it makes cost, so that one range cannot cost more than a frame may run.
  SingleReportScope reportOnce;
  EngineState& engine = TheEngineState;
  int64_t reportsSeen = 0;
  for (int64_t k = 0; k <= count; ++k) {
    if (k > 0) {
      const bool failed = reportOnce.ReportCount() != reportsSeen;
      reportsSeen = reportOnce.ReportCount();
      engine.CommandsThisFrame += failed ? kFailedRangeStepCommands : 1;
      if (engine.CommandsThisFrame >= kRunawayCommandLimit) break;
    }
    int32_t first = IntArgument(1);
    int32_t destination = LowBits(static_cast<int64_t>(first) + k);
    if (first == kDatabaseDestination) {
      int64_t cell = static_cast<int64_t>(kDatabaseDestination) +
                     static_cast<int64_t>(ResolveInt(IntArgument(5))) * 1000000 +
                     static_cast<int64_t>(ResolveInt(IntArgument(6))) * 100 +
                     ResolveInt(IntArgument(7));
      destination = LowBits(cell);
    }
    int32_t named = destination;
    if (flags & kDestinationIndirectBit) destination = ResolveInt(destination);
    if (!IsIntVariable(destination)) {
      if (range) continue;
      AssignOperationText(destination, flags);
      return true;
    }
    // An indirect destination's number is read once: D, the value of the variable named, is
    // the number just read.
    int64_t d = (flags & kDestinationIndirectBit) ? destination : ResolveInt(named);

    int64_t x = 0;
    int64_t y = 0;
    if (!readOperand(2, kLeftLiteralBit, kLeftIndirectBit,
                     "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", x) ||
        !readOperand(3, kRightLiteralBit, kRightIndirectBit,
                     "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", y)) {
      return true;
    }
    int32_t target = named;
    if (flags & kDestinationIndirectBit) {
      target = static_cast<int32_t>(d);
      if (target < kFirstVariableNumber) {
        ReportEventError(FormatText(Text("変数操作エラーD：999999以下の場所に格納しようとしました > %d"),
                                    target),
                         CurrentPositionText());
        return true;
      }
      d = ResolveInt(target);
    }
    TheInterpreterWorld().RequestMapRefresh();

    if (assignment > kLastAssignment) continue;
    int64_t result = (flags & kRealBit) ? RealResult(assignment, calculation, d, x, y)
                                        : IntegerResult(assignment, calculation, d, x, y);
    if (assignment != kAngle) result = ApplyValueLimit((flags & kValueLimitBit) != 0, result);
    AssignInt(target, LowBits(result));
  }
  return true;
}

void EventInterpreter::AssignOperationText(int32_t destination, uint32_t flags) {
  int32_t assignment = static_cast<int32_t>((flags >> 8) & 0xF);
  int32_t calculation = static_cast<int32_t>((flags >> 12) & 0xF);
  std::string text = assignment == kAddTo ? ResolveString(destination) : std::string();
  int32_t x = IntArgument(2);
  int32_t y = IntArgument(3);
  if (flags & kLeftIndirectBit) x = ResolveInt(x);
  if (flags & kRightIndirectBit) y = ResolveInt(y);

  std::string right;
  if (x != 0) {
    if (IsIntVariable(x) || (flags & kLeftLiteralBit)) {
      ReportEventError(Text("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                       Text("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                       CurrentPositionText());
      return;
    }
    right = ResolveString(x);
    if (right == kErrorText) right.clear();
  }
  if (calculation == kAdd && y != 0) {
    std::string appended = ResolveString(y);
    if (appended != kErrorText) right += appended;
  }
  text += TheInterpreterWorld().ExpandTextCodes(right, EventId, CommonEventId, MapId, false);
  AssignString(destination, text);
}

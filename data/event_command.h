// Event commands and move routes: the scripts of map-event pages and common events are lists of
// EventCommand; a command may carry a MoveRoute, and every event page carries one of its own.
// Data files hold them in the form read here from the load buffer; save files hold move routes
// in the same field order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/event_command_code.h"

class SaveBuffer;

// The end mark of a command list: the code of its last command after reading.
inline constexpr int32_t kCommandListEndCode = command_code::kEndOfList;
// A move route with more commands than this is refused.
inline constexpr int32_t kMaxMoveRouteCommands = 65536;

// The arguments of a route command, in the manner of a vector. Nearly every command holds a few,
// kept in the command itself, so that routes are built, copied and freed without a block per
// command; longer lists (a stored count goes up to 255) take one from the heap.
class RouteArguments {
 public:
  using value_type = int32_t;
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  RouteArguments() = default;
  RouteArguments(std::initializer_list<int32_t> values) { Assign(values.begin(), values.size()); }
  RouteArguments(const std::vector<int32_t>& values) { Assign(values.data(), values.size()); }
  RouteArguments(const RouteArguments& other) { Assign(other.data(), other.size()); }
  RouteArguments(RouteArguments&& other) noexcept { Take(other); }
  RouteArguments& operator=(const RouteArguments& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }
  RouteArguments& operator=(RouteArguments&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int32_t* data() { return heap_ ? heap_.get() : inline_; }
  const int32_t* data() const { return heap_ ? heap_.get() : inline_; }
  int32_t& operator[](std::size_t index) { return data()[index]; }
  const int32_t& operator[](std::size_t index) const { return data()[index]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  // Arguments added by a resize are 0.
  void resize(std::size_t count);
  void clear() { size_ = 0; }

  friend bool operator==(const RouteArguments& a, const RouteArguments& b);

 private:
  static constexpr std::size_t kInlineCount = 6;
  void Assign(const int32_t* values, std::size_t count);
  void Take(RouteArguments& other) noexcept;

  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCount;
  std::unique_ptr<int32_t[]> heap_;
  int32_t inline_[kInlineCount] = {};
};

struct MoveRouteCommand {
  int32_t Code = 0;  // a byte value 0 to 255
  RouteArguments Arguments;
  std::string Text;  // never converted from the legacy code page

  // mode 0: from the load buffer; mode 1: from the save buffer. False when the item does not
  // fit the data (mode 1 also sets the save buffer's error flag).
  bool Read(int mode);
  // Writes into the save buffer (a text longer than 254 bytes is cut at a character boundary).
  void Save() const;
  // The same on a given save buffer.
  bool ReadFrom(SaveBuffer& buffer);
  void SaveTo(SaveBuffer& buffer) const;
};

struct MoveRoute {
  // Record bytes 0 to 5: movement type, animation speed, move speed, move frequency, option
  // bits, route options (bit 0 repeat, bit 1 skip blocked moves, bit 2 wait for completion).
  // Stored in files in the order 1, 2, 3, 0, 4, 5.
  std::array<uint8_t, 6> Bytes{0, 3, 3, 3, 3, 2};
  std::vector<MoveRouteCommand> Commands;

  // mode 0: from the load buffer; mode 1: from the save buffer. False when the route holds more
  // than kMaxMoveRouteCommands commands (the commands are left as they were) or does not fit
  // (from the save buffer, the commands read up to there are kept).
  bool Read(int mode);
  void Save() const;
  // The save form on a given save buffer.
  bool ReadFrom(SaveBuffer& buffer);
  void SaveTo(SaveBuffer& buffer) const;

  uint8_t MovementType() const { return Bytes[0]; }
  uint8_t AnimationSpeed() const { return Bytes[1]; }
  uint8_t MoveSpeed() const { return Bytes[2]; }
  uint8_t MoveFrequency() const { return Bytes[3]; }
  uint8_t OptionBits() const { return Bytes[4]; }
  uint8_t RouteOptions() const { return Bytes[5]; }
  int OptionBit0() const { return (Bytes[4] >> 0) & 1; }
  int OptionBit1() const { return (Bytes[4] >> 1) & 1; }
  int OptionBit2() const { return (Bytes[4] >> 2) & 1; }
  int OptionBit3() const { return (Bytes[4] >> 3) & 1; }
  int OptionBit4() const { return (Bytes[4] >> 4) & 1; }
  int OptionBit5() const { return (Bytes[4] >> 5) & 1; }
  int OptionBit6() const { return (Bytes[4] >> 6) & 1; }
  int OptionBit7() const { return (Bytes[4] >> 7) & 1; }
};

struct EventCommand {
  EventCommand() : IntArgs(1, 0) {}
  // A command about to be read: no argument yet (the reader fills them).
  struct ToBeRead {};
  explicit EventCommand(ToBeRead) {}
  // A copy keeps the prepared data; operand cells that point at the source's own integer
  // arguments (literal operands) are pointed at the copy's.
  EventCommand(const EventCommand& other);
  EventCommand& operator=(const EventCommand& other);
  EventCommand(EventCommand&&) noexcept = default;
  EventCommand& operator=(EventCommand&&) noexcept = default;

  // Argument 0 is the command code.
  std::vector<int32_t> IntArgs;
  uint8_t Indent = 0;
  std::vector<std::string> StringArgs;
  // Filled by the optimiser: addresses of the int cells the operands name; empty when read.
  std::vector<int32_t*> OperandCells;
  // Empty or one route.
  std::vector<MoveRoute> MoveRoutes;
  // Prepared jumps of the optimiser, and jump data kept by the interpreter; empty when read.
  std::vector<int32_t> JumpData;
  std::vector<int32_t> RuntimeJumpData;
  // Set by the optimiser: what the dispatcher runs for this command (0 the handler of its code)
  // and the optimiser run that prepared it. Prepared data is used only while PreparedRun is the
  // current run (see interpreter/event_optimizer.h); a command read from a file carries 0.
  int32_t PreparedOp = 0;
  uint32_t PreparedRun = 0;

  int32_t Code() const { return IntArgs.empty() ? 0 : IntArgs[0]; }
  // Reads one command from the load buffer (throws DataReadError when it does not fit).
  void Read();

 private:
  // Cells that point at other's own integer arguments are pointed at this command's.
  void PointCellsAtOwnArguments(const EventCommand& other);
};

// Empties the list and reads count commands from the load buffer; the last one's code becomes
// the end mark (a count of 0 leaves the list empty). Throws DataReadError for a negative count
// or one that cannot fit the bytes that remain.
void ReadCommandList(std::vector<EventCommand>& commands, int32_t count);

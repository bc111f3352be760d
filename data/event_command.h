// Event commands and move routes: the scripts of map-event pages and common events are lists of
// EventCommand; a command may carry a MoveRoute, and every event page carries one of its own.
// Data files hold them in the form read here from the load buffer; save files hold move routes
// in the same field order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SaveBuffer;

// The end mark of a command list: the code of its last command after reading.
inline constexpr int32_t kCommandListEndCode = -1;
// A move route with more commands than this is refused.
inline constexpr int32_t kMaxMoveRouteCommands = 65536;

struct MoveRouteCommand {
  int32_t Code = 0;  // a byte value 0 to 255
  std::vector<int32_t> Arguments;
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

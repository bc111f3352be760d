/*
 * Turns stored bytes into event commands and move routes, and writes routes back out for saves.
 * ReadCommandList builds a list one command at a time; a command's route flag leads on to
 * MoveRoute, which reads its own commands in turn. The two sources fail differently: the load
 * buffer throws DataReadError, while reads from a save buffer return false, so callers there must
 * test each result. Counts are tested against the remaining bytes before storage is sized by them.
 * Copying a command also repairs the pointers it holds into its own arguments.
 */
#include "data/event_command.h"

#include <algorithm>
#include <cstring>

#include "base/load_buffer.h"
#include "base/save_buffer.h"

namespace {

// Smallest stored sizes, used to test a count against the bytes that remain before anything is
// allocated: a command is at least its four count and indent bytes, a route command its code,
// argument count and length bytes.
constexpr int64_t kMinCommandBytes = 4;
constexpr int64_t kMinRouteCommandBytes = 3;
// The longest route-command text the save form's length byte can carry with its zero.
constexpr std::size_t kMaxRouteTextBytes = 254;
// The stored argument count is a single byte, so SaveTo drops arguments past this many.
constexpr std::size_t kMaxRouteArguments = 255;

// Stops at the first zero byte, or takes all length bytes when there is none: the three bytes 'A',
// 'B', 0 give "AB".
std::string TextUpToZero(const uint8_t* bytes, std::size_t length) {
  const void* zero = std::memchr(bytes, 0, length);
  std::size_t textLength =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - bytes)
                      : length;
  return std::string(reinterpret_cast<const char*>(bytes), textLength);
}

// Reads `count` little-endian int32 at the load buffer's position into out.
template <typename Values>
void ReadInt32Block(LoadBuffer& buffer, int64_t count, Values& out) {
  buffer.Require(count * 4);
  out.resize(static_cast<std::size_t>(count));
  const uint8_t* p = buffer.Data() + buffer.Position();
  for (int64_t i = 0; i < count; ++i, p += 4) {
    // Put together byte by byte, so neither alignment nor the machine's byte order matters: 2C 01
    // 00 00 gives 300.
    out[static_cast<std::size_t>(i)] = static_cast<int32_t>(
        static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  // The loop read through a raw pointer, so the buffer's position has to be moved past the block
  // here.
  buffer.SetPosition(buffer.Position() + static_cast<int32_t>(count * 4));
}

bool ReadRouteCommandFromLoadBuffer(MoveRouteCommand& command) {
  LoadBuffer& buffer = TheLoadBuffer;
  command.Code = buffer.ReadByte();
  int argumentCount = buffer.ReadByte();
  ReadInt32Block(buffer, argumentCount, command.Arguments);
  int length = buffer.ReadByte();
  buffer.Require(length);
  command.Text = TextUpToZero(buffer.Data() + buffer.Position(), static_cast<std::size_t>(length));
  buffer.SkipBytes(length);
  return true;
}

// Checks the whole command first, so a command that does not fit leaves the target as it was.
bool ReadRouteCommandFromSaveBuffer(MoveRouteCommand& command, SaveBuffer& buffer) {
  uint8_t code = 0;
  uint8_t argumentCount = 0;
  if (!buffer.ReadByte(code) || !buffer.ReadByte(argumentCount)) return false;
  // The whole command must lie within the data before anything of it is stored.
  const int64_t argumentBytes = static_cast<int64_t>(argumentCount) * 4;
  if (!buffer.Require(argumentBytes + 1)) return false;
  // Looks ahead at the length byte without moving: with 2 arguments it lies 8 bytes past the
  // position.
  const uint8_t length = buffer.Data()[buffer.Position() + argumentBytes];
  if (!buffer.Require(argumentBytes + 1 + length)) return false;
  command.Code = code;
  command.Arguments.resize(argumentCount);
  buffer.ReadInt32s(command.Arguments.data(), argumentCount);
  // Steps over the length byte that was already looked at.
  buffer.Skip(1);
  command.Text = TextUpToZero(buffer.Data() + buffer.Position(), length);
  buffer.Skip(length);
  return true;
}

}  // namespace

// Grows to exactly count, with no spare room, and never gives storage back when shrinking. Going
// from 4 to 7 arguments moves the 4 values to a heap block and zeroes the other 3.
void RouteArguments::resize(std::size_t count) {
  if (count > capacity_) {
    std::unique_ptr<int32_t[]> grown(new int32_t[count]);
    std::copy(begin(), end(), grown.get());
    // The old block may be released only now, after its values have been copied.
    heap_ = std::move(grown);
    capacity_ = count;
  }
  // Also clears leftovers of an earlier shrink: sizes 3, 1, 3 in turn leave zeros at indexes 1 and
  // 2.
  if (count > size_) std::fill(data() + size_, data() + count, 0);
  size_ = count;
}

// The old values are not carried over, so values must not point into this object's own storage:
// the reset would free them before the copy.
void RouteArguments::Assign(const int32_t* values, std::size_t count) {
  if (count > capacity_) {
    heap_.reset(new int32_t[count]);
    capacity_ = count;
  }
  std::copy(values, values + count, data());
  size_ = count;
}

// Must not be called with the object itself, which would end up empty; the move operations guard
// against that. The inline copy always fits, since capacity_ is never below kInlineCount.
void RouteArguments::Take(RouteArguments& other) noexcept {
  if (other.heap_) {
    heap_ = std::move(other.heap_);
    capacity_ = other.capacity_;
  } else {
    // Held in the other command itself: copied, into this one's own block if it has one.
    std::copy(other.inline_, other.inline_ + other.size_, data());
  }
  size_ = other.size_;
  other.size_ = 0;
  // With its block gone the source has only its inline room, and its capacity must say so before
  // it is used again.
  other.capacity_ = kInlineCount;
}

bool operator==(const RouteArguments& a, const RouteArguments& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool MoveRouteCommand::Read(int mode) {
  if (mode == 1) return ReadFrom(TheSaveBuffer);
  return ReadRouteCommandFromLoadBuffer(*this);
}

bool MoveRouteCommand::ReadFrom(SaveBuffer& buffer) { return ReadRouteCommandFromSaveBuffer(*this, buffer); }

void MoveRouteCommand::Save() const { SaveTo(TheSaveBuffer); }

void MoveRouteCommand::SaveTo(SaveBuffer& buffer) const {
  buffer.WriteByte(static_cast<uint8_t>(Code));
  std::size_t argumentCount = Arguments.size() < kMaxRouteArguments ? Arguments.size()
                                                                     : kMaxRouteArguments;
  buffer.WriteByte(static_cast<uint8_t>(argumentCount));
  buffer.WriteInt32s(Arguments.data(), argumentCount);
  if (Text.size() <= kMaxRouteTextBytes) {
    // Short enough as it is (the usual case): written without a copy.
    buffer.WriteByte(static_cast<uint8_t>(Text.size() + 1));
    // The length byte counts the closing zero: "abc" is stored as 4, the three letters, then 0,
    // and an empty text as 1, 0.
    buffer.WriteBytes(Text.data(), static_cast<int32_t>(Text.size()));
  } else {
    std::string text = Text;
    TruncateText(text, kMaxRouteTextBytes);
    // Measured after the cut, which can leave fewer than 254 bytes when a character straddles the
    // limit.
    buffer.WriteByte(static_cast<uint8_t>(text.size() + 1));
    buffer.WriteBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  buffer.WriteByte(0);
}

bool MoveRoute::Read(int mode) {
  std::array<uint8_t, 6> stored{};
  int32_t count = 0;
  // Stored order of the record bytes.
  static constexpr int kStoredOrder[6] = {1, 2, 3, 0, 4, 5};
  if (mode == 1) return ReadFrom(TheSaveBuffer);
  LoadBuffer& buffer = TheLoadBuffer;
  // The first stored byte goes to Bytes[1] and the fourth to Bytes[0]; SaveTo must write in this
  // same order.
  for (int index : kStoredOrder) stored[index] = buffer.ReadByte();
  count = buffer.ReadInt32();
  Bytes = stored;
  if (count < 0 || count > kMaxMoveRouteCommands) return false;
  buffer.Require(count * kMinRouteCommandBytes);
  // Read into a separate list, so an exception part way leaves Commands untouched, although Bytes
  // has already been replaced.
  std::vector<MoveRouteCommand> commands(static_cast<std::size_t>(count));
  for (auto& command : commands) command.Read(0);
  Commands = std::move(commands);
  return true;
}

bool MoveRoute::ReadFrom(SaveBuffer& buffer) {
  static constexpr int kStoredOrder[6] = {1, 2, 3, 0, 4, 5};
  std::array<uint8_t, 6> stored{};
  int32_t count = 0;
  for (int index : kStoredOrder) {
    if (!buffer.ReadByte(stored[index])) return false;
  }
  if (!buffer.ReadInt32(count)) return false;
  Bytes = stored;
  if (count < 0 || count > kMaxMoveRouteCommands) return false;
  if (!buffer.Require(count * kMinRouteCommandBytes)) return false;
  // Read in place: a route read over the one it replaces keeps its commands' storage.
  Commands.resize(static_cast<std::size_t>(count));
  for (auto& command : Commands) {
    if (!command.ReadFrom(buffer)) return false;
  }
  return true;
}

void MoveRoute::Save() const { SaveTo(TheSaveBuffer); }

void MoveRoute::SaveTo(SaveBuffer& buffer) const {
  buffer.WriteByte(Bytes[1]);
  buffer.WriteByte(Bytes[2]);
  buffer.WriteByte(Bytes[3]);
  buffer.WriteByte(Bytes[0]);
  buffer.WriteByte(Bytes[4]);
  buffer.WriteByte(Bytes[5]);
  buffer.WriteInt32(static_cast<int32_t>(Commands.size()));
  for (const auto& command : Commands) command.SaveTo(buffer);
}

EventCommand::EventCommand(const EventCommand& other)
    : IntArgs(other.IntArgs),
      Indent(other.Indent),
      StringArgs(other.StringArgs),
      OperandCells(other.OperandCells),
      MoveRoutes(other.MoveRoutes),
      JumpData(other.JumpData),
      RuntimeJumpData(other.RuntimeJumpData),
      PreparedOp(other.PreparedOp),
      PreparedRun(other.PreparedRun) {
  // The copied cells still point into the source here. The defaulted moves need no such step,
  // because a moved vector hands over its block and the addresses stay valid.
  PointCellsAtOwnArguments(other);
}

// Member by member, so that the vectors and texts keep their storage where it is large enough.
EventCommand& EventCommand::operator=(const EventCommand& other) {
  if (this == &other) return *this;
  IntArgs = other.IntArgs;
  Indent = other.Indent;
  StringArgs = other.StringArgs;
  OperandCells = other.OperandCells;
  MoveRoutes = other.MoveRoutes;
  JumpData = other.JumpData;
  RuntimeJumpData = other.RuntimeJumpData;
  PreparedOp = other.PreparedOp;
  PreparedRun = other.PreparedRun;
  PointCellsAtOwnArguments(other);
  return *this;
}

void EventCommand::PointCellsAtOwnArguments(const EventCommand& other) {
  const int32_t* first = other.IntArgs.data();
  const int32_t* end = first + other.IntArgs.size();
  for (int32_t*& cell : OperandCells) {
    // A cell at the source's IntArgs[2] becomes the address of this command's IntArgs[2]; cells
    // outside that range stay shared. IntArgs must already hold its copy.
    if (cell >= first && cell < end) cell = IntArgs.data() + (cell - first);
  }
}

// Counts are signed bytes, so 127 is the highest and a stored 0x80 or above is refused as
// negative. The optimiser's fields are not reset here, which is why ReadCommandList reads into new
// commands.
void EventCommand::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  int argumentCount = buffer.ReadSignedByte();
  if (argumentCount < 0) throw DataReadError{};
  ReadInt32Block(buffer, argumentCount, IntArgs);
  Indent = buffer.ReadByte();
  int stringCount = buffer.ReadSignedByte();
  if (stringCount < 0) throw DataReadError{};
  buffer.Require(static_cast<int64_t>(stringCount) * 4);
  StringArgs.resize(static_cast<std::size_t>(stringCount));
  for (auto& text : StringArgs) text = buffer.ReadString();
  int routeFlag = buffer.ReadSignedByte();
  MoveRoutes.clear();
  if (routeFlag >= 1) {
    MoveRoutes.resize(1);
    // A refused route leaves the read position inside its commands: nothing after it can be
    // read in step, so the file is broken.
    if (!MoveRoutes[0].Read(0)) throw DataReadError{};
  }
}

void ReadCommandList(std::vector<EventCommand>& commands, int32_t count) {
  if (count < 0) throw DataReadError{};
  // A count of 1000 needs at least 4000 remaining bytes; a refused count leaves the old list in
  // place.
  TheLoadBuffer.Require(static_cast<int64_t>(count) * kMinCommandBytes);
  commands.clear();
  commands.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    commands.emplace_back(EventCommand::ToBeRead{});
    commands.back().Read();
  }
  if (!commands.empty()) {
    EventCommand& last = commands.back();
    // A command may be stored without arguments, so a slot for the code is made first.
    if (last.IntArgs.empty()) last.IntArgs.resize(1);
    last.IntArgs[0] = kCommandListEndCode;
  }
}

/*
 * Collects event commands in memory and writes commands and move routes as bytes for tests. Add
 * puts a command at the end with the current indent, which Nest and Unnest change for later
 * commands. Finish and AsRead return copies with an end command, so the builder can go on being
 * used. The write functions take such lists and do not depend on a builder.
 */
#include "tests/support/command_list_builder.h"

#include <utility>

namespace testsupport {

CommandListBuilder& CommandListBuilder::Add(int32_t code, std::vector<int32_t> arguments,
                                            std::vector<std::string> strings) {
  EventCommand command;
  // The code is integer argument 0, so the caller's arguments start at index 1.
  command.IntArgs.assign(1, code);
  command.IntArgs.insert(command.IntArgs.end(), arguments.begin(), arguments.end());
  command.Indent = static_cast<uint8_t>(indent_);
  command.StringArgs = std::move(strings);
  commands_.push_back(std::move(command));
  return *this;
}

CommandListBuilder& CommandListBuilder::AddWithRoute(int32_t code, std::vector<int32_t> arguments,
                                                     const MoveRoute& route) {
  Add(code, std::move(arguments));
  // Add has just put the command at the back, so this gives the route to that one.
  commands_.back().MoveRoutes.assign(1, route);
  return *this;
}

CommandListBuilder& CommandListBuilder::Nest() {
  ++indent_;
  return *this;
}

CommandListBuilder& CommandListBuilder::Unnest() {
  // Stops at 0, so one Unnest too many does not make the indent negative.
  if (indent_ > 0) --indent_;
  return *this;
}

std::vector<EventCommand> CommandListBuilder::Finish() const {
  std::vector<EventCommand> list = commands_;
  EventCommand final;
  final.IntArgs.assign(1, 0);
  final.Indent = 0;
  list.push_back(std::move(final));
  return list;
}

std::vector<EventCommand> CommandListBuilder::AsRead() const {
  std::vector<EventCommand> list = Finish();
  // Finish adds an end command even to an empty list, so back() is valid here; its code 0 is
  // replaced.
  list.back().IntArgs[0] = kCommandListEndCode;
  return list;
}

MoveRoute MakeMoveRoute(std::vector<MoveRouteCommand> commands, std::array<uint8_t, 6> bytes) {
  MoveRoute route;
  route.Bytes = bytes;
  route.Commands = std::move(commands);
  return route;
}

MoveRouteCommand MakeRouteCommand(int32_t code, std::vector<int32_t> arguments, std::string text) {
  MoveRouteCommand command;
  command.Code = code;
  command.Arguments = std::move(arguments);
  command.Text = std::move(text);
  return command;
}

void WriteMoveRoute(ByteWriter& writer, const MoveRoute& route) {
  // Bytes 10, 11, 12, 13, 14, 15 are written as 11, 12, 13, 10, 14, 15.
  static constexpr int kStoredOrder[6] = {1, 2, 3, 0, 4, 5};
  for (int index : kStoredOrder) writer.Byte(route.Bytes[index]);
  writer.Int32(static_cast<int32_t>(route.Commands.size()));
  for (const auto& command : route.Commands) {
    writer.Byte(static_cast<uint8_t>(command.Code));
    // The count is a single byte, so a route command can hold up to 255 arguments.
    writer.Byte(static_cast<uint8_t>(command.Arguments.size()));
    for (int32_t argument : command.Arguments) writer.Int32(argument);
    // Route texts are stored as they are, never converted.
    writer.Byte(static_cast<uint8_t>(command.Text.size() + 1));
    // The length byte before this includes the closing zero: "ab" is written as 3, a, b, 0, and an
    // empty text as 1, 0.
    writer.Bytes(command.Text.data(), command.Text.size());
    writer.Byte(0);
  }
}

void WriteEventCommand(ByteWriter& writer, const EventCommand& command) {
  // The count includes the command code, so a command with one argument writes 2.
  writer.Byte(static_cast<uint8_t>(command.IntArgs.size()));
  for (int32_t argument : command.IntArgs) writer.Int32(argument);
  writer.Byte(command.Indent);
  writer.Byte(static_cast<uint8_t>(command.StringArgs.size()));
  for (const auto& text : command.StringArgs) writer.String(text);
  if (command.MoveRoutes.empty()) {
    writer.Byte(0);
  } else {
    writer.Byte(1);
    // The byte before is a yes or no mark, and one route is written even if the command holds
    // more.
    WriteMoveRoute(writer, command.MoveRoutes.front());
  }
}

void WriteCommands(ByteWriter& writer, const std::vector<EventCommand>& commands) {
  // Neither a count nor an end command is added; the list must bring its own end, as those from
  // Finish do.
  for (const auto& command : commands) WriteEventCommand(writer, command);
}

}  // namespace testsupport

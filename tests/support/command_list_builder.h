// Builds command lists and move routes for fixtures, and writes them in their data-file form.
// The builder keeps the indent: Nest() opens a deeper level for the commands that follow,
// Unnest() closes it. A finished list ends with one more command (code 0, indent 0), which the
// readers turn into the end mark; without it the last real command would be lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/event_command.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

class CommandListBuilder {
 public:
  // Appends a command at the current indent.
  CommandListBuilder& Add(int32_t code, std::vector<int32_t> arguments = {},
                          std::vector<std::string> strings = {});
  // Appends a command that carries a move route.
  CommandListBuilder& AddWithRoute(int32_t code, std::vector<int32_t> arguments,
                                   const MoveRoute& route);
  CommandListBuilder& Nest();
  CommandListBuilder& Unnest();
  int CurrentIndent() const { return indent_; }

  // The commands with the final command appended: what a writer stores.
  std::vector<EventCommand> Finish() const;
  // What the readers give back for the finished list: the final command's code is the end mark.
  std::vector<EventCommand> AsRead() const;

 private:
  std::vector<EventCommand> commands_;
  int indent_ = 0;
};

// Route builder: route commands in order, on top of a route's six bytes.
MoveRoute MakeMoveRoute(std::vector<MoveRouteCommand> commands, std::array<uint8_t, 6> bytes = {0, 3, 3, 3, 3, 2});
MoveRouteCommand MakeRouteCommand(int32_t code, std::vector<int32_t> arguments = {},
                                  std::string text = "");

// Data-file forms (strings converted as the writer is set).
void WriteMoveRoute(ByteWriter& writer, const MoveRoute& route);
void WriteEventCommand(ByteWriter& writer, const EventCommand& command);
// The commands alone (the caller writes the count where the format puts it).
void WriteCommands(ByteWriter& writer, const std::vector<EventCommand>& commands);

}  // namespace testsupport

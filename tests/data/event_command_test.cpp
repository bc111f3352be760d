/*
 * Drives the readers of event commands and move routes with bytes built by hand or by the list
 * builder, then compares the result field by field. Commands come from the global TheLoadBuffer.
 * Routes come from there with Read(0) and from TheSaveBuffer with Read(1). Both buffers are shared
 * state, so a test has to fill the right one before it reads, and StringsAreUtf8 has to match the
 * encoding the bytes were written in. Damaged input is expected to end in DataReadError for
 * command lists and in a false result for routes.
 */
#include "data/event_command.h"

#include <gtest/gtest.h>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "tests/data/data_test_support.h"
#include "tests/support/byte_writer.h"
#include "tests/support/command_list_builder.h"

namespace {

using testsupport::ByteWriter;
using testsupport::CommandListBuilder;
using testsupport::MakeMoveRoute;
using testsupport::MakeRouteCommand;

class EventCommandTest : public datatest::DataFileTest {
 protected:
  // The save form of a route, written through the save buffer.
  static std::vector<uint8_t> SaveRoute(const MoveRoute& route) {
    TheSaveBuffer.BeginWriting(0);
    route.Save();
    std::vector<uint8_t> bytes = TheSaveBuffer.Bytes();
    // Cuts the copy at the write position, so that the exact byte comparisons below see what Save
    // wrote and nothing behind it.
    bytes.resize(static_cast<std::size_t>(TheSaveBuffer.Position()));
    return bytes;
  }
};

// The ASSERT lines leave this function but not the test that called it, so a caller goes on after
// a size mismatch.
void ExpectSameCommands(const std::vector<EventCommand>& read,
                        const std::vector<EventCommand>& expected) {
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].IntArgs, expected[i].IntArgs);
    EXPECT_EQ(read[i].Indent, expected[i].Indent);
    EXPECT_EQ(read[i].StringArgs, expected[i].StringArgs);
    ASSERT_EQ(read[i].MoveRoutes.size(), expected[i].MoveRoutes.size());
    // The sizes were found equal just before, so index 0 exists on both sides. Only the first
    // route is compared.
    if (!read[i].MoveRoutes.empty()) {
      const MoveRoute& a = read[i].MoveRoutes[0];
      const MoveRoute& b = expected[i].MoveRoutes[0];
      EXPECT_EQ(a.Bytes, b.Bytes);
      ASSERT_EQ(a.Commands.size(), b.Commands.size());
      for (std::size_t k = 0; k < a.Commands.size(); ++k) {
        EXPECT_EQ(a.Commands[k].Code, b.Commands[k].Code);
        EXPECT_EQ(a.Commands[k].Arguments, b.Commands[k].Arguments);
        EXPECT_EQ(a.Commands[k].Text, b.Commands[k].Text);
      }
    }
    // These two are checked on the read side alone: reading must leave them empty, whatever the
    // expected list holds.
    EXPECT_TRUE(read[i].OperandCells.empty());
    EXPECT_TRUE(read[i].JumpData.empty());
  }
}

// Covers the awkward contents in one list: control bytes inside a text, an empty string, negative
// arguments, and commands at indent 1 between Nest and Unnest, one of them carrying a route.
CommandListBuilder SampleList() {
  CommandListBuilder builder;
  builder.Add(command_code::kShowMessage, {}, {"こんにちは\x01\x03\x05\x30世界"})
      .Add(command_code::kVariableCondition, {1, 2000000, 5, 0x20})
      .Nest()
      .Add(command_code::kCallCommonEvent, {500001, 2, 7, 8}, {"引数", ""})
      .AddWithRoute(command_code::kMoveRoute, {-1, 0},
                    MakeMoveRoute({MakeRouteCommand(1), MakeRouteCommand(44, {3, -7}, "chara")},
                                  {1, 4, 5, 2, 0x1F, 5}))
      .Unnest()
      .Add(command_code::kBranchEnd);
  return builder;
}

TEST_F(EventCommandTest, ListsRoundTripWithIndentsRoutesAndTheEndMark) {
  CommandListBuilder builder = SampleList();
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 932");
    // The writer's argument and StringsAreUtf8 have to change together: -1 with true for UTF-8, 1
    // with false for code page 932. If they disagreed, the Japanese texts would come back altered.
    ByteWriter writer(utf8 ? -1 : 1);
    const std::vector<EventCommand> stored = builder.Finish();
    testsupport::WriteCommands(writer, stored);
    TheLoadBuffer.LoadBytes(writer.Data());
    StringsAreUtf8 = utf8;
    std::vector<EventCommand> read;
    ReadCommandList(read, static_cast<int32_t>(stored.size()));
    // Nothing left over shows that the route inside the list was read to its exact length. A wrong
    // length would shift the commands behind it.
    EXPECT_EQ(TheLoadBuffer.Remaining(), 0);
    ExpectSameCommands(read, builder.AsRead());
    EXPECT_EQ(read.back().Code(), -1);
    // Index 2 is the common event call, the first command added after Nest.
    EXPECT_EQ(read[2].Indent, 1);
  }
}

// The flag byte is signed and is no count: -3 is stored as 0xFD and means no route, while 5 still
// brings a single route. Read as unsigned, 0xFD would start a route where the data has already
// ended.
TEST_F(EventCommandTest, RouteFlagAboveZeroCarriesOneRoute) {
  for (int flag : {0, -3, 1, 5}) {
    SCOPED_TRACE(flag);
    ByteWriter writer;
    // One argument, the value 150, indent 0, no strings, then the route flag.
    writer.Byte(1);
    writer.Int32(150);
    writer.Byte(0);
    writer.Byte(0);
    writer.Byte(static_cast<uint8_t>(flag));
    if (flag >= 1) testsupport::WriteMoveRoute(writer, MoveRoute());
    TheLoadBuffer.LoadBytes(writer.Data());
    EventCommand command;
    command.Read();
    EXPECT_EQ(command.MoveRoutes.size(), flag >= 1 ? 1u : 0u);
    EXPECT_EQ(TheLoadBuffer.Remaining(), 0);
  }
}

// The fourth stored byte becomes Bytes[0] and the first three move up by one, while the last two
// keep their places: 9 8 7 6 5 4 turns into 6 9 8 7 5 4.
TEST_F(EventCommandTest, RouteBytesAreStoredOutOfOrder) {
  ByteWriter writer;
  for (uint8_t b : {9, 8, 7, 6, 5, 4}) writer.Byte(b);
  writer.Int32(1);
  writer.Byte(3);
  writer.Byte(0);
  // The text length counts the closing zero, so "abc" is stored as 4, and the four bytes written
  // next include the literal's own zero.
  writer.Byte(4);
  writer.Bytes("abc", 4);
  TheLoadBuffer.LoadBytes(writer.Data());
  MoveRoute route;
  ASSERT_TRUE(route.Read(0));
  EXPECT_EQ(route.Bytes, (std::array<uint8_t, 6>{6, 9, 8, 7, 5, 4}));
  // The bits come from Bytes[4], which is 5, binary 101. No other of the six values gives 1, 0, 1
  // for bits 0 to 2.
  EXPECT_EQ(route.OptionBit0(), 1);
  EXPECT_EQ(route.OptionBit1(), 0);
  EXPECT_EQ(route.OptionBit2(), 1);
  EXPECT_EQ(route.Commands[0].Text, "abc");
  // The save form has the same order, the text with its length byte and zero.
  EXPECT_EQ(SaveRoute(route), writer.Data());
}

TEST_F(EventCommandTest, DefaultRouteSavesItsBytesAndNoCommands) {
  // In stored order 3 3 3 0 3 2 stands for Bytes of 0 3 3 3 3 2. The four zeros behind it are the
  // command count as an int32.
  EXPECT_EQ(SaveRoute(MoveRoute()), (std::vector<uint8_t>{3, 3, 3, 0, 3, 2, 0, 0, 0, 0}));
}

// The bound is inclusive: 65536 commands are read, 65537 are refused before the list is touched.
TEST_F(EventCommandTest, RouteOfMoreThan65536CommandsIsRefused) {
  for (int32_t count : {65536, 65537}) {
    SCOPED_TRACE(count);
    ByteWriter writer;
    writer.Zeros(6);
    writer.Int32(count);
    // Three bytes make a whole command, so the data is complete for both counts and the refusal
    // can come only from the count.
    for (int32_t i = 0; i < count; ++i) {
      writer.Byte(1);
      writer.Byte(0);
      writer.Byte(0);
    }
    TheLoadBuffer.LoadBytes(writer.Data());
    MoveRoute route;
    // Two commands put in beforehand show that a refused read leaves the list as it was.
    route.Commands.resize(2);
    bool read = route.Read(0);
    EXPECT_EQ(read, count == 65536);
    EXPECT_EQ(route.Commands.size(), read ? 65536u : 2u);
  }
}

TEST_F(EventCommandTest, SaveFormRoundTripsAndCutsLongTexts) {
  const std::string longText(300, 'x');
  MoveRoute route = MakeMoveRoute({MakeRouteCommand(12, {1, 2, 3}, "ルート"),
                                   MakeRouteCommand(40, {}, longText)},
                                  {1, 2, 3, 4, 0xA5, 6});
  std::vector<uint8_t> bytes = SaveRoute(route);
  TheSaveBuffer.BeginReading(bytes);
  // Read over a longer route, as a loaded character's is: nothing of it stays.
  MoveRoute back = MakeMoveRoute({MakeRouteCommand(5, {9, 9, 9, 9}, "old"),
                                  MakeRouteCommand(6, {8}, "older"), MakeRouteCommand(7)},
                                 {0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(back.Read(1));
  EXPECT_EQ(back.Bytes, route.Bytes);
  ASSERT_EQ(back.Commands.size(), 2u);
  EXPECT_EQ(back.Commands[0].Code, 12);
  EXPECT_EQ(back.Commands[0].Text, "ルート");
  EXPECT_EQ(back.Commands[0].Arguments, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(back.Commands[1].Code, 40);
  EXPECT_TRUE(back.Commands[1].Arguments.empty());
  // The length byte holds at most 255 and counts the closing zero, which leaves 254 characters of
  // the 300.
  EXPECT_EQ(back.Commands[1].Text, std::string(254, 'x'));
  EXPECT_EQ(TheSaveBuffer.Remaining(), 0);

  // Cut anywhere inside, the save form fails and marks the save broken.
  for (std::size_t length = 0; length < bytes.size(); length += 7) {
    SCOPED_TRACE(length);
    TheSaveBuffer.BeginReading(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
    MoveRoute cut;
    EXPECT_FALSE(cut.Read(1));
    EXPECT_EQ(TheSaveBuffer.SaveBroken, 1);
  }
}

// Lists of every length around the few held in the command itself, moved between commands of
// every other length: each ends with exactly the values it was given.
TEST(RouteArgumentsTest, ListsKeepTheirValuesAcrossGrowingCopiesAndMoves) {
  // Gives consecutive values: list(3, -50) is -50, -49, -48. The values from 100 up and those from
  // -50 up do not overlap at the lengths used, so a leftover of the old contents shows.
  auto list = [](std::size_t count, int32_t first) {
    std::vector<int32_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<int32_t>(i);
    return values;
  };
  for (std::size_t a : {0u, 1u, 5u, 6u, 7u, 255u}) {
    for (std::size_t b : {0u, 3u, 6u, 7u, 40u}) {
      SCOPED_TRACE(std::to_string(a) + " over " + std::to_string(b));
      const std::vector<int32_t> from = list(a, 100), over = list(b, -50);
      RouteArguments copied = over, moved = over, source = from;
      copied = source;
      EXPECT_EQ(copied, from);
      EXPECT_EQ(source, from);
      // A move has to leave the source empty, which is checked for short and long lists alike,
      // since the two are held differently.
      moved = std::move(source);
      EXPECT_EQ(moved, from);
      EXPECT_TRUE(source.empty());
      source = over;  // a moved-from list takes values again
      EXPECT_EQ(source, over);
      RouteArguments built(std::move(moved));
      EXPECT_EQ(built, from);

      // A resize keeps what it keeps and adds zeros, also over values held before.
      RouteArguments sized = from;
      // std::vector serves as the model: 7 values resized to 3 keep 100, 101, 102, and 1 value
      // resized to 3 becomes 100, 0, 0.
      sized.resize(b);
      std::vector<int32_t> expected = from;
      expected.resize(b);
      EXPECT_EQ(sized, expected);
      // Shrinking to nothing and growing back must give zeros, not the earlier values that may
      // still lie in the storage.
      sized.resize(0);
      sized.resize(a);
      EXPECT_EQ(sized, std::vector<int32_t>(a, 0));
    }
  }
  // Length counts in the comparison, even when the extra value is zero.
  EXPECT_FALSE(RouteArguments({1, 2}) == RouteArguments({1, 2, 0}));
  EXPECT_FALSE(RouteArguments({1, 2}) == RouteArguments({1, 3}));
}

TEST_F(EventCommandTest, RouteCommandsOfManyArgumentsRoundTripInTheSaveForm) {
  std::vector<int32_t> many(255);
  // The largest value is 254 * 1000003 = 254000762, which fits an int32 and fills its four bytes.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int32_t>(i * 1000003);
  MoveRoute route = MakeMoveRoute({MakeRouteCommand(3, many), MakeRouteCommand(4, {7, 8}),
                                   MakeRouteCommand(5, std::vector<int32_t>(7, -1))},
                                  {1, 2, 3, 4, 5, 6});
  // SaveRoute runs first and returns its own copy, so the same global buffer can then be switched
  // to reading.
  TheSaveBuffer.BeginReading(SaveRoute(route));
  // Read over a route whose commands hold other lengths.
  MoveRoute back = MakeMoveRoute({MakeRouteCommand(9, {1}), MakeRouteCommand(9, many),
                                  MakeRouteCommand(9, {})},
                                 {0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(back.Read(1));
  ASSERT_EQ(back.Commands.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(back.Commands[k].Arguments, route.Commands[k].Arguments) << k;
  // A route's argument count byte is unsigned up to 255, unlike that of an event command, where
  // 0x80 counts as negative.
  EXPECT_EQ(back.Commands[0].Arguments.size(), 255u);
}

TEST_F(EventCommandTest, DamagedCommandsRaiseTheReadError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // A well-formed command up to its route, whose count of 70000 lies above the bound of 65536.
  // Route reading reports that by returning false, and the list reader has to turn it into the
  // exception.
  ByteWriter refusedRoute;
  refusedRoute.Byte(1);
  refusedRoute.Int32(201);
  refusedRoute.Byte(0);
  refusedRoute.Byte(0);
  refusedRoute.Byte(1);
  refusedRoute.Zeros(6);
  refusedRoute.Int32(70000);
  // As signed bytes 0x80 is -128 and 0xFF is -1. The third case claims five arguments, 20 bytes,
  // but holds four.
  const std::vector<Case> cases = {
      {"negative argument count", {0x80, 0, 0, 0, 0}},
      {"negative string count", {0, 0, 0xFF}},
      {"arguments past the end", {5, 1, 0, 0, 0}},
      {"route refused for its length", refusedRoute.Data()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheLoadBuffer.LoadBytes(c.bytes);
    std::vector<EventCommand> list;
    EXPECT_THROW(ReadCommandList(list, 1), DataReadError);
  }
  TheLoadBuffer.LoadBytes({});
  std::vector<EventCommand> list;
  // With no data behind it, the huge count must end in DataReadError. Another exception, such as a
  // failed allocation for two billion commands, would fail the test.
  EXPECT_THROW(ReadCommandList(list, 0x7FFFFFFF), DataReadError);
}

// The mark -1 goes into the first integer argument, where the command's code sits. With no
// argument stored that place has to be created first.
TEST_F(EventCommandTest, LastCommandWithoutArgumentsStillGetsTheEndMark) {
  ByteWriter writer;
  writer.Zeros(4);  // no arguments, indent 0, no strings, no route
  TheLoadBuffer.LoadBytes(writer.Data());
  std::vector<EventCommand> list;
  ReadCommandList(list, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].IntArgs, std::vector<int32_t>{-1});
}

}  // namespace

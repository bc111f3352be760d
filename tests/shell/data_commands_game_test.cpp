// The database, file and chip commands in the running game: an autorun event reads and writes
// database cells by name, inserts entries, exports a CSV file, copies it, overwrites chips and
// changes a chip's flags, and saves a PNG screenshot; the files, the variables and the presented
// frame are checked afterwards. A second game shows that a picture of the screenshot's file shows
// the new screenshot once it is written; the sample game lays its road of chips.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/text_input.h"
#include "platform/time.h"
#include "shell/main/start_up.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::DbFlags;
using testsupport::DbNames;
using testsupport::EventScript;
using testsupport::FrameColour;

constexpr int32_t V0 = 2000000;  // the potion's price, read by name
constexpr int32_t V1 = 2000001;  // the herb count, read by name after the insertion
constexpr int32_t V2 = 2000002;  // the bag's entries
constexpr int32_t kDone = 2000009;
constexpr int32_t S0 = 3000000;  // the potion's description
constexpr int32_t kVariableDb = 0, kUserDb = 2;
constexpr int32_t kWrite = 0, kRead = 1;
constexpr int32_t kAdd = 1;
constexpr int32_t kInsert = 0, kExport = 1;
constexpr int kChip = 32;
// Editor chip numbers of base tiles 4, 5 and 6 (the base sheet's chips count from 8).
constexpr int32_t kChipOfTile4 = 12, kChipOfTile5 = 13, kChipOfTile6 = 14;
constexpr int32_t kFlagAboveCharacters = 0x10;
// Presents of the run: the loading screen takes some, the event about ten frames.
constexpr int kFrameLimit = 150;

class DataCommandsGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }

  std::string ReadText(const std::string& name) {
    std::vector<uint8_t> bytes;
    return kit::ReadWholeFile(folder + name, bytes) ? std::string(bytes.begin(), bytes.end())
                                                    : std::string("<none>");
  }
  // The file's pixels, opaque, decoded by the running kit; empty when it does not load.
  static kit::Surface Decode(const std::string& path) {
    kit::Surface pixels;
    int image = kit::LoadImageFile(path);
    if (image == -1 || !kit::ReadImagePixels(image, pixels)) return kit::Surface();
    kit::DeleteImage(image);
    for (uint32_t& pixel : pixels.pixels) pixel |= 0xFF000000u;
    return pixels;
  }
  bool ErrorLogIsEmpty() const {
    const std::string log = folder + "Game_ErrorLog.txt";
    return !std::filesystem::exists(log) || std::filesystem::file_size(log) == 0;
  }
  // Writes the game with its chip images and runs it until its event has set kDone.
  void RunToTheEnd(const testsupport::TinyGame& game);
};

// The run ends the autorun event by setting kDone.
CommonEvent Autorun(EventScript& script) {
  script.VariableOperation(kDone, 1, 0);
  CommonEvent event = testsupport::MakeCommonEvent("Autorun", script.Finish(), 0x21);
  event.ConditionVariable = kDone;
  event.ConditionValue = 0;
  return event;
}

// A 20 x 15 map of tile 0 on the base sheet; the hero (frames coloured from 200) at (4, 7) and a
// standing walker (frames from 300) at (6, 7).
testsupport::TinyGame ChipGame() {
  testsupport::TinyGame game;
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  MapData& map = game.AddMap(20, 15);
  EventPage walker = testsupport::MakeEventPage({}, 0);
  walker.GraphicName = "CharaChip/Walker.png";
  map.Events.push_back(testsupport::MakeMapEvent(0, "Walker", 6, 7, {walker}));
  game.system.startMap = 0;
  game.system.startX = 4;
  game.system.startY = 7;
  return game;
}

bool WriteChipImages(const std::string& data) {
  testsupport::HeadlessKit writer;
  for (const char* sub : {"MapChip", "CharaChip"}) std::filesystem::create_directories(data + sub);
  return testsupport::WritePng(data + "MapChip/Base.png",
                               testsupport::BaseTilesetSheet(kChip, 8)) &&
         testsupport::WritePng(data + "CharaChip/Hero.png",
                               testsupport::FrameSheet(kChip, kChip, 3, 4, 200)) &&
         testsupport::WritePng(data + "CharaChip/Walker.png",
                               testsupport::FrameSheet(kChip, kChip, 3, 4, 300));
}

void DataCommandsGameTest::RunToTheEnd(const testsupport::TinyGame& game) {
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WriteChipImages(folder + "Data/"));
  kit::headless::SetFrameLimit(kFrameLimit);
  EXPECT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
}

bool IsSheetColour(uint32_t pixel, int first) {
  for (int n = first; n < first + 12; ++n) {
    if (pixel == FrameColour(n)) return true;
  }
  return false;
}

TEST_F(DataCommandsGameTest, AnEventKeepsItsBooksInTheDatabasesFilesAndChips) {
  testsupport::TinyGame game = ChipGame();
  game.userTypes.push_back(testsupport::DbTypeBuilder("Items")
                               .Number("Price", 10)
                               .Text("Description")
                               .Row("Herb", {int32_t{10}, std::string("Green leaves.")})
                               .Row("Potion", {int32_t{50}, std::string("A \"blue\" drink.")}));
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag")
                                   .Number("Count", 5)
                                   .Text("Note")
                                   .Row("Herb", {int32_t{3}, std::string("picked")})
                                   .Row("Potion", {int32_t{1}, std::string("bought")}));

  EventScript script;
  // The potion's price and description by name; the price added to the herbs in the bag.
  script
      .Database(0, 0, 0, DbFlags(0, 0, kUserDb, kRead), V0, "", DbNames{"Items", "Potion", "Price"})
      .Database(0, 0, 0, DbFlags(0, 0, kUserDb, kRead), S0, "",
                DbNames{"Items", "Potion", "Description"})
      .Database(0, 0, 0, DbFlags(0, kAdd, kVariableDb, kWrite), V0, "",
                DbNames{"Bag", "Herb", "Count"})
      // Two new entries in front; the herbs are found by their name where they moved.
      .DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kInsert), 2, DbNames{"Bag"})
      .Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), V1, "", DbNames{"Bag", "Herb", "Count"})
      .Database(0, -1, 0, DbFlags(0, 0, kVariableDb, kRead), V2, "", DbNames{"Bag"})
      // The bag as a CSV file (rows beyond its entries are left out), and a copy of it.
      .DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 10, "books/bag.csv", DbNames{"Bag"})
      .FileOperation(2, "books/bag.csv", "bag copy.csv")
      // Tile 4 over a 3 x 2 block of the lower layer; tile 5 on the middle layer under the hero
      // and beside him, made to lie above the characters; tile 6 under the walker, as loaded.
      .OverwriteChips(1, 10, 2, 3, 2, kChipOfTile4)
      .OverwriteChips(2, 3, 7, 2, 1, kChipOfTile5)
      .OverwriteChips(2, 6, 7, 1, 1, kChipOfTile6)
      .ChipSetting(kChipOfTile5, kFlagAboveCharacters)
      .Wait(10)
      .FileOperation(4, "shot.png");
  game.commonEvents.push_back(Autorun(script));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WriteChipImages(folder + "Data/"));
  std::filesystem::create_directories(folder + "books");

  // The screenshot is taken in the frame's update, from the frame presented just before.
  kit::Surface lastBeforeShot;
  kit::headless::SetPresentHook([&lastBeforeShot](int) {
    if (TheVariableStore.GetInt(kDone) == 0) lastBeforeShot = kit::headless::PresentedFrame();
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);

  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_EQ(TheVariableStore.GetInt(V0), 50);
  EXPECT_EQ(TheVariableStore.GetString(S0), "A \"blue\" drink.");
  EXPECT_EQ(TheVariableStore.GetInt(V1), 53);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 4);
  // Inserted entries take the field defaults; texts are quoted, with their quotes doubled.
  const std::string csv = ReadText("books/bag.csv");
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF\"Count\",\"Note\",\r\n"
            "5,\"\",\r\n"
            "5,\"\",\r\n"
            "53,\"picked\",\r\n"
            "1,\"bought\",\r\n");
  EXPECT_EQ(ReadText("bag copy.csv"), csv);

  // The screenshot holds that frame, pixel for pixel.
  kit::Surface shot = Decode(folder + "shot.png");
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  ASSERT_EQ(lastBeforeShot.width, 640);
  for (uint32_t& pixel : lastBeforeShot.pixels) pixel |= 0xFF000000u;
  EXPECT_TRUE(shot.pixels == lastBeforeShot.pixels) << "the screenshot differs from its frame";

  // The chips in the last frame.
  const kit::Surface& frame = kit::headless::PresentedFrame();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  auto at = [&frame](int cellX, int cellY) {
    return frame.Row(cellY * kChip + kChip / 2)[cellX * kChip + kChip / 2] | 0xFF000000u;
  };

  // The overwritten block and the ground around it.
  for (int x = 10; x < 13; ++x) {
    for (int y = 2; y < 4; ++y) EXPECT_EQ(at(x, y), FrameColour(4)) << x << ", " << y;
  }
  for (auto [x, y] : {std::pair{9, 2}, {13, 3}, {11, 1}, {11, 4}}) {
    EXPECT_EQ(at(x, y), FrameColour(0)) << x << ", " << y;
  }
  // Tile 5 now lies above the hero; the walker still stands on tile 6.
  EXPECT_EQ(at(3, 7), FrameColour(5));
  EXPECT_EQ(at(4, 7), FrameColour(5)) << "the hero shows through the tile above him";
  EXPECT_TRUE(IsSheetColour(at(6, 7), 300)) << std::hex << at(6, 7);
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// Picture 1 shows "../shot.png", a red square in the game folder, at the screen's middle; the
// screenshot then writes the whole screen under that name. The picture shows the new file at once:
// the screen's top-left quarter, the map where the red square was.
TEST_F(DataCommandsGameTest, APictureOfTheScreenshotsFileShowsTheNewScreenshot) {
  testsupport::TinyGame game = ChipGame();
  constexpr int kLeft = 320, kTop = 240;
  constexpr uint32_t kRed = 0xFFFF0000u;
  // 150: show picture 1 from the file in string 0, at once, split 1 x 1, pattern 1, opacity 255,
  // zoom 100.
  EventScript script;
  script.Command(command_code::kPicture, {0, 1, 0, 1, 1, 1, 255, kLeft, kTop, 100}, {"../shot.png"})
      .Wait(5)
      .FileOperation(4, "shot.png")
      .Wait(5);
  game.commonEvents.push_back(Autorun(script));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WriteChipImages(folder + "Data/"));
  {
    testsupport::HeadlessKit writer;
    ASSERT_TRUE(testsupport::WritePng(folder + "shot.png", testsupport::FlatImage(16, 16, kRed)));
  }
  bool redShown = false;
  kit::headless::SetPresentHook([&redShown](int) {
    const kit::Surface& frame = kit::headless::PresentedFrame();
    if (TheVariableStore.GetInt(kDone) == 0 && frame.width == 640 &&
        (frame.Row(kTop + 4)[kLeft + 4] | 0xFF000000u) == kRed) {
      redShown = true;
    }
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_TRUE(redShown) << "the red square was shown before the screenshot";

  kit::Surface shot = Decode(folder + "shot.png");
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  EXPECT_EQ(shot.Row(kTop + 4)[kLeft + 4], kRed) << "the screenshot holds the red square";
  const kit::Surface& frame = kit::headless::PresentedFrame();
  int differing = 0;
  for (int y = 0; y < 480 - kTop; ++y) {
    for (int x = 0; x < 640 - kLeft; ++x) {
      if ((frame.Row(kTop + y)[kLeft + x] | 0xFF000000u) != shot.Row(y)[x]) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "the picture shows the screenshot's top-left quarter";
  EXPECT_EQ(frame.Row(kTop + 4)[kLeft + 4] | 0xFF000000u, FrameColour(0));
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// A Variable DB type grown by an insertion and then reset to its loaded size: a condition that
// the optimiser prepared on a cell of the grown entries reads the cell written after the reset,
// not the storage the reset took away.
TEST_F(DataCommandsGameTest, APreparedConditionReadsTheCellWrittenAfterATypeReset) {
  testsupport::TinyGame game = ChipGame();
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag")
                                   .Number("Count", 5)
                                   .Row("Herb", {int32_t{3}})
                                   .Row("Potion", {int32_t{1}})
                                   .Row("Elixir", {int32_t{0}}));
  constexpr int32_t kCell5 = 1100000000 + 5 * 100;  // type 0, data 5, field 0
  EventScript script;
  // The insertion has the optimiser prepare the lists again in the next frame, now with the
  // cell of entry 5.
  script.DatabaseEntries(0, 3, DbFlags(0, 0, kVariableDb, kInsert), 3)
      .Wait(5)
      .Database(0, -2, 0, DbFlags(0, 0, kVariableDb, kWrite), 0)
      .Database(0, -1, 0, DbFlags(0, 0, kVariableDb, kRead), V2)
      .Database(0, 5, 0, DbFlags(0, 0, kVariableDb, kWrite), 42);
  testsupport::Set(script, V0, 42);
  script.VariableCondition({{V0, kCell5, testsupport::Compare::Equal, false}}).Case(1);
  testsupport::Set(script, V1, 1);
  script.EndBranch();
  // A parallel event: its runner runs the common event's own list, where the optimiser works.
  CommonEvent event = Autorun(script);
  event.ConditionByte = 0x22;
  game.commonEvents.push_back(event);
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(game));
  EXPECT_EQ(TheVariableStore.GetInt(V2), 3) << "the reset takes the type back to its three entries";
  EXPECT_EQ(TheVariableStore.GetInt(kCell5), 42);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 1) << "the condition saw the cell written after the reset";
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// A CSV file that one type was exported to is imported into another from its second entry:
// the type grows to hold the rows, whose texts and numbers arrive as written.
TEST_F(DataCommandsGameTest, AnExportedCsvFileImportsIntoAnotherType) {
  testsupport::TinyGame game = ChipGame();
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag")
                                   .Number("Count", 5)
                                   .Text("Note")
                                   .Row("Herb", {int32_t{3}, std::string("picked")})
                                   .Row("Potion", {int32_t{1}, std::string("bought, \"blue\"")}));
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Shelf")
                                   .Number("Count", 0)
                                   .Text("Note")
                                   .Row("Empty", {int32_t{0}, std::string()}));
  constexpr int32_t kImport = 0;
  constexpr int32_t kShelf = 1100000000 + 1 * 1000000;
  EventScript script;
  script.DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 10, "books/bag.csv")
      .DatabaseCsv(1, 1, DbFlags(0, 0, kVariableDb, kImport), 10, "books/bag.csv")
      .Database(1, -1, 0, DbFlags(0, 0, kVariableDb, kRead), V2)
      .Database(1, 2, 0, DbFlags(0, 0, kVariableDb, kRead), V1)
      .Database(1, 2, 1, DbFlags(0, 0, kVariableDb, kRead), S0);
  game.commonEvents.push_back(Autorun(script));
  std::filesystem::create_directories(folder + "books");
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(game));
  EXPECT_EQ(TheVariableStore.GetInt(V2), 3) << "the shelf grew to its entry and the two rows";
  EXPECT_EQ(TheVariableStore.GetInt(kShelf + 100), 3);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 1);
  EXPECT_EQ(TheVariableStore.GetString(S0), "bought, \"blue\"");
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// A type with a field of neither kind between its number and text fields (a field the editor
// left without a kind) is exported and imported into a type of the same layout: every field
// after it comes back from its own column.
TEST_F(DataCommandsGameTest, AnExportedFieldOfNeitherKindKeepsTheLaterFieldsInPlace) {
  testsupport::TinyGame game = ChipGame();
  for (const char* name : {"Marks", "Copy"}) {
    testsupport::DbTypeBuilder type(name);
    type.Number("A").Number("Gap").Number("B").Text("C");
    if (std::string(name) == "Marks") {
      type.Row("One", {int32_t{7}, int32_t{0}, int32_t{0}, std::string("c, d")})
          .Row("Two", {int32_t{1}, int32_t{0}, int32_t{0}, std::string("e")});
    } else {
      type.Row("Empty");
    }
    game.variableTypes.push_back(type);
  }
  constexpr int32_t kImport = 0;
  EventScript script;
  script.DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 2, "marks.csv")
      .DatabaseCsv(1, 0, DbFlags(0, 0, kVariableDb, kImport), 2, "marks.csv");
  for (int32_t row = 0; row < 2; ++row) {
    script.Database(1, row, 0, DbFlags(0, 0, kVariableDb, kRead), V0 + 2 * row)
        .Database(1, row, 2, DbFlags(0, 0, kVariableDb, kRead), V0 + 2 * row + 1)
        .Database(1, row, 3, DbFlags(0, 0, kVariableDb, kRead), S0 + row);
  }
  game.commonEvents.push_back(Autorun(script));
  ASSERT_TRUE(game.Write(folder));
  // The second field of both types holds neither numbers nor texts.
  Database variables = testsupport::BuildDatabase(game.variableTypes, kVariableDbKind);
  for (DbType& type : variables.Types) type.FieldCodes = {1000, 0, 1001, 2000};
  variables.SetInt(0, 0, 2, -9);
  variables.SetInt(0, 1, 2, 2);
  testsupport::WriteDatabaseFiles(folder + "Data/BasicData/CDataBase", variables);
  ASSERT_TRUE(WriteChipImages(folder + "Data/"));
  kit::headless::SetFrameLimit(kFrameLimit);
  EXPECT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_EQ(ReadText("marks.csv"),
            "\xEF\xBB\xBF\"A\",\"Gap\",\"B\",\"C\",\r\n7,,-9,\"c, d\",\r\n1,,2,\"e\",\r\n");
  const int32_t numbers[] = {7, -9, 1, 2};
  for (int32_t at = 0; at < 4; ++at) EXPECT_EQ(TheVariableStore.GetInt(V0 + at), numbers[at]) << at;
  EXPECT_EQ(TheVariableStore.GetString(S0), "c, d");
  EXPECT_EQ(TheVariableStore.GetString(S0 + 1), "e");
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// A text holding a colour escape whose digit byte equals a double quote (\c[20]: the digits 0, 0
// and 20, each plus 14) is exported and read back whole, and so is every row after it.
TEST_F(DataCommandsGameTest, AnExportedEscapeWhoseDigitIsAQuoteImportsBackWhole) {
  const std::string colour20 = std::string("\x01\x06\x02\x0E\x0E\x22\x01", 7);
  const std::string size20 = std::string("\x01\x05\x03\x0E\x22\x01", 6);
  const std::string red = colour20 + "red \"ink\"";
  const std::string large = "large " + size20 + "print";
  testsupport::TinyGame game = ChipGame();
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Pens")
                                   .Text("Note")
                                   .Number("Count", 0)
                                   .Row("Red", {red, int32_t{4}})
                                   .Row("Large", {large, int32_t{5}})
                                   .Row("Plain", {std::string("plain"), int32_t{6}}));
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Copy")
                                   .Text("Note")
                                   .Number("Count", 0)
                                   .Row("Empty", {std::string(), int32_t{0}}));
  constexpr int32_t kImport = 0;
  EventScript script;
  script.DatabaseCsv(0, 0, DbFlags(0, 0, kVariableDb, kExport), 10, "pens.csv")
      .DatabaseCsv(1, 0, DbFlags(0, 0, kVariableDb, kImport), 10, "pens.csv")
      .Database(1, -1, 0, DbFlags(0, 0, kVariableDb, kRead), V2);
  for (int32_t row = 0; row < 3; ++row) {
    script.Database(1, row, 0, DbFlags(0, 0, kVariableDb, kRead), S0 + row)
        .Database(1, row, 1, DbFlags(0, 0, kVariableDb, kRead), V0 + 3 + row);
  }
  game.commonEvents.push_back(Autorun(script));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(game));
  EXPECT_EQ(TheVariableStore.GetInt(V2), 3);
  EXPECT_EQ(TheVariableStore.GetString(S0), red);
  EXPECT_EQ(TheVariableStore.GetString(S0 + 1), large);
  EXPECT_EQ(TheVariableStore.GetString(S0 + 2), "plain");
  EXPECT_EQ(TheVariableStore.GetInt(V0 + 3), 4);
  EXPECT_EQ(TheVariableStore.GetInt(V0 + 4), 5);
  EXPECT_EQ(TheVariableStore.GetInt(V0 + 5), 6);
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

// An extra wait of an hour: a window closed meanwhile ends the game at once, not an hour later.
TEST_F(DataCommandsGameTest, AClosedWindowEndsAnExtraWaitAtOnce) {
  testsupport::TinyGame game = ChipGame();
  EventScript script;
  script.VariableOperation(V0, 3600000, 0).FileOperation(5, "", "", V0);
  game.commonEvents.push_back(Autorun(script));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WriteChipImages(folder + "Data/"));
  // With a frame limit the player closes the window once a second has passed without a frame.
  kit::headless::SetFrameLimit(kFrameLimit);
  const int64_t start = kit::GetNowMicroseconds();
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_LT(kit::GetNowMicroseconds() - start, int64_t{60} * 1000000) << "the wait went on";
  ShutdownGame();
}

// The sample game's road: three seconds after the map is entered, column 12 from row 1 to 6
// holds the path chip; the clearing above it and the path below it are as the map has them. The
// shopkeeper's prices come from the User DB.
TEST_F(DataCommandsGameTest, TheSampleGameLaysItsRoadAfterThreeSeconds) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  constexpr int32_t kPathTile = 1, kNoTile = 100000;
  auto road = [](int layer, int y) { return TheMap.MapData.Layers[layer][12][y]; };
  int entered = -1, laid = -1;
  int32_t before = -1;
  // The shopkeeper, map event 6, and its self variable 0 on the current map.
  constexpr int32_t kShopkeeper = 6, kShopkeeperSelf0 = 1000000 + kShopkeeper * 10;
  std::pair<int32_t, int32_t> prices{-1, -1};
  kit::headless::SetPresentHook([&](int presented) {
    // The player takes the offered hero name.
    if (kit::IsTextInputActive()) kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
    if (laid != -1 || TheMap.MapId != 0) return;
    if (entered == -1) {
      entered = presented;
      before = road(0, 3);
    }
    bool whole = true;
    for (int y = 1; y <= 6; ++y) whole = whole && road(0, y) == kPathTile;
    if (!whole) return;
    laid = presented;
    // The shopkeeper's page, on an interpreter of its own (the opening may still wait for the
    // player): it looks the prices up by the items' names into its self variables 0 and 1.
    EventInterpreter shopkeeper;
    shopkeeper.StartCommands(TheMap.Events[kShopkeeper].Definition.Pages[0].Commands, kShopkeeper, -1);
    shopkeeper.UpdateFrame();
    prices = {TheVariableStore.GetInt(kShopkeeperSelf0),
              TheVariableStore.GetInt(kShopkeeperSelf0 + 1)};
  });
  kit::headless::SetFrameLimit(400);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_NE(entered, -1);
  ASSERT_NE(laid, -1) << "the road was never laid";
  EXPECT_NE(before, kPathTile) << "grass before the road";
  EXPECT_GE(laid - entered, 175);
  EXPECT_LE(laid - entered, 200);
  EXPECT_EQ(road(0, 0), kNoTile);
  EXPECT_EQ(road(0, 7), kPathTile);
  EXPECT_EQ(prices, (std::pair<int32_t, int32_t>{10, 50})) << "the herb's and the potion's price";
  EXPECT_TRUE(ErrorLogIsEmpty());
  ShutdownGame();
}

}  // namespace

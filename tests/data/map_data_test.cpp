/*
 * Writes map files into the test folder, loads them with LoadMapFile and checks the map as well as
 * the reports made along the way. Failures show up in three places: the returned bool, the
 * recorded message boxes and exitCodes_. For damaged or exaggerated sizes the tests also measure
 * allocation, which has to stay near the file's own length. The last test leaves files aside and
 * evaluates page conditions through the global ConditionVariableReader.
 */
#include "data/map_data.h"

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "tests/data/data_test_support.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/map_writer.h"

namespace {

using testsupport::CommandListBuilder;
using testsupport::FileForm;
using testsupport::MakeEventPage;
using testsupport::MakeMapEvent;
using testsupport::MapFileOptions;

class MapFileTest : public datatest::DataFileTest {
 protected:
  void TearDown() override {
    // The reader set by the conditions test captures that test's locals by reference, so it must
    // not outlive the test. The global is cleared before the base class tears down.
    ConditionVariableReader = nullptr;
    DataFileTest::TearDown();
  }
  // The path is fixed, so a further call in the same test replaces the previous file.
  bool Load(const MapData& source, const MapFileOptions& options, MapData& out) {
    Put("MapData/test.kvmap", testsupport::WriteMapFile(source, options));
    return LoadMapFile(out, "MapData/test.kvmap");
  }
  // Events are listed out of order, and number 2 occurs twice under different names, which lets
  // the tests see both the sorting and its stability.
  static MapData SampleMap() {
    MapData map;
    map.Header.Text = "地図";
    map.Header.TilesetNumber = 2;
    map.Header.Width = 3;
    map.Header.Height = 2;
    // The header's width and height are set separately from the layers, so these numbers have to
    // agree with the ones above.
    map.ResizeLayers(3, 2);
    for (int layer = 0; layer < 3; ++layer) {
      for (int x = 0; x < 3; ++x) {
        // A chip's value spells out its place: layer 1, x 2, y 1 holds 121. Swapped axes or a
        // shifted read therefore show in the value itself.
        for (int y = 0; y < 2; ++y) map.Layers[layer][x][y] = layer * 100 + x * 10 + y;
      }
    }
    CommandListBuilder commands;
    commands.Add(command_code::kShowMessage, {}, {"はい"}).Add(command_code::kPicture, {1, 2});
    EventPage first = MakeEventPage(commands.Finish(), 2);
    first.GraphicNumber = -1;
    first.GraphicName = "CharaChip/勇者.png";
    first.InitialFacing = 8;
    first.Opacity = 128;
    first.Conditions.ConditionBytes = {0x21, 0x00, 0x20, 0x20};
    first.Conditions.VariableNumbers = {2000000, 0, 0, 0};
    first.Conditions.Values = {5, 0, 0, 0};
    first.Route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(1)}, {1, 2, 3, 4, 5, 6});
    first.ByteList = {7, 8, 9, 10};
    EventPage second = MakeEventPage(CommandListBuilder().Add(command_code::kCallCommonEvent, {500000}).Finish());
    map.Events = {MakeMapEvent(5, "五", 1, 1, {first, second}), MakeMapEvent(2, "二a", 0, 0, {first}),
                  MakeMapEvent(9, "九", 2, 1, {second}), MakeMapEvent(2, "二b", 2, 0, {second})};
    map.Events[0].ByteList = {1, 2};
    return map;
  }
};

TEST_F(MapFileTest, RoundTripsInEveryFormAndSortsEventsStably) {
  const MapData source = SampleMap();
  struct Case {
    const char* what;
    FileForm form;
    bool utf8;
    uint8_t formatByte;
  };
  // Format bytes 'e' and 'f' are each tried plain and scrambled, and each with both encodings, so
  // neither byte is tied to one form.
  const std::vector<Case> cases = {{"plain", FileForm::Plain, true, 'f'},
                                   {"scrambled", FileForm::Scrambled, true, 'e'},
                                   {"legacy scrambled", FileForm::Scrambled, false, 'f'},
                                   {"legacy plain", FileForm::Plain, false, 'e'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapFileOptions options;
    options.form = c.form;
    options.utf8 = c.utf8;
    options.formatByte = c.formatByte;
    MapData map;
    ASSERT_TRUE(Load(source, options, map));
    EXPECT_EQ(map.Header.Text, "地図");
    EXPECT_EQ(map.Header.TilesetNumber, 2);
    EXPECT_EQ(map.Header.EventCount, 4);
    EXPECT_EQ(map.Layers, source.Layers);
    ASSERT_EQ(map.Events.size(), 4u);
    std::vector<std::string> names;
    for (const auto& event : map.Events) names.push_back(event.Name);
    // Sorted by number as 2, 2, 5, 9. The two events numbered 2 keep their order from the file,
    // "二a" before "二b".
    EXPECT_EQ(names, (std::vector<std::string>{"二a", "二b", "五", "九"}));
    EXPECT_EQ(map.FindEventIndex(5), 2);
    // With a duplicate number the first match counts, and a number that does not occur gives -1.
    EXPECT_EQ(map.FindEventIndex(2), 0);
    EXPECT_EQ(map.FindEventIndex(7), -1);

    // Event 5 was first in the file and now stands behind the two numbered 2.
    const MapEvent& five = map.Events[2];
    EXPECT_EQ(five.X, 1);
    EXPECT_EQ(five.ByteList, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(five.Pages.size(), 2u);
    const EventPage& page = five.Pages[0];
    EXPECT_EQ(page.GraphicName, "CharaChip/勇者.png");
    EXPECT_EQ(page.InitialFacing, 8);
    EXPECT_EQ(page.Opacity, 128);
    EXPECT_EQ(page.Conditions.TriggerKind, 2);
    EXPECT_EQ(page.Conditions.ConditionBytes, (std::array<uint8_t, 4>{0x21, 0x00, 0x20, 0x20}));
    EXPECT_EQ(page.Route.Bytes, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(page.ByteList, (std::vector<uint8_t>{7, 8, 9, 10}));
    // Two commands were added, and the third is the end mark with code -1.
    ASSERT_EQ(page.Commands.size(), 3u);
    EXPECT_EQ(page.Commands[0].StringArgs, std::vector<std::string>{"はい"});
    // The code is the first integer argument, so the picture command's own arguments 1 and 2 start
    // at index 1.
    EXPECT_EQ(page.Commands[1].IntArgs, (std::vector<int32_t>{150, 1, 2}));
    EXPECT_EQ(page.Commands[2].Code(), -1);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(exitCodes_.empty());
}

// The size still comes from the header, so three columns of two cells are made and filled with
// kEmptyChip. The events behind the layer data must still be found.
TEST_F(MapFileTest, LayerDataOfMinusOneKeepsEmptyChips) {
  MapData source = SampleMap();
  MapFileOptions options;
  options.storeLayers = false;
  MapData map;
  ASSERT_TRUE(Load(source, options, map));
  ASSERT_EQ(map.Layers[2].size(), 3u);
  for (const auto& layer : map.Layers) {
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(2, kEmptyChip));
  }
  EXPECT_EQ(map.Events.size(), 4u);
}

TEST_F(MapFileTest, LayersAreStoredColumnByColumn) {
  MapData source = SampleMap();
  source.Events.clear();
  std::vector<uint8_t> file = testsupport::WriteMapFile(source);
  // After the header string: tileset, width, height, event count, then layer 0 x outer, y inner.
  std::size_t layersAt = 25 + 4 + source.Header.Text.size() + 1 + 16;
  // The index of a chip is (layer * width + x) * height + y. For layer 0, x 2, y 1 that is 2 * 2 +
  // 1 = 5, and layer 1 starts at 6. memcpy is used because the offset need not be aligned for an
  // int32.
  auto chip = [&](std::size_t index) {
    int32_t value;
    std::memcpy(&value, file.data() + layersAt + 4 * index, 4);
    return value;
  };
  EXPECT_EQ(chip(0), 0);    // (x0, y0)
  EXPECT_EQ(chip(1), 1);    // (x0, y1)
  EXPECT_EQ(chip(2), 10);   // (x1, y0)
  EXPECT_EQ(chip(5), 21);   // (x2, y1)
  EXPECT_EQ(chip(6), 100);  // layer 1 (x0, y0)
}

// An event stored without pages comes out with one page, whose graphic number is -1 and whose
// command list has a single entry.
TEST_F(MapFileTest, PageCountOfZeroKeepsTheDefaultPage) {
  MapData source = SampleMap();
  source.Events = {MakeMapEvent(1, "none", 0, 0, {})};
  MapData map;
  ASSERT_TRUE(Load(source, {}, map));
  ASSERT_EQ(map.Events[0].Pages.size(), 1u);
  EXPECT_EQ(map.Events[0].Pages[0].GraphicNumber, -1);
  EXPECT_EQ(map.Events[0].Pages[0].Commands.size(), 1u);
}

TEST_F(MapFileTest, MissingAndUnnamedFilesAndWrongFormatAreReported) {
  MapData map;
  EXPECT_FALSE(LoadMapFile(map, ""));
  EXPECT_FALSE(LoadMapFile(map, "MapData/none.kvmap"));
  MapFileOptions options;
  options.formatByte = 'g';
  EXPECT_FALSE(Load(SampleMap(), options, map));
  // The boxes are kept in the order of the three calls: no name given, file not found, wrong
  // format byte. The indexes below rely on that order.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "マップファイル名が設定されていないマップに移動しようとしました。");
  // The message for a file not found carries the full path with the folder, while the one for the
  // wrong format is searched just for the path as it was passed in.
  EXPECT_NE(Boxes()[1].text.find(folder_ + "MapData/none.kvmap"), std::string::npos);
  EXPECT_EQ(Boxes()[1].style, kit::os::kBoxOkCancel);
  EXPECT_NE(Boxes()[2].text.find("MapData/test.kvmap"), std::string::npos);
  EXPECT_EQ(Boxes()[2].caption, "マップ移動エラー");
}

TEST_F(MapFileTest, EveryTruncationIsReportedBroken) {
  const std::vector<uint8_t> file = testsupport::WriteMapFile(SampleMap());
  // The last length is the whole file, which must load without a box. This proves that the shorter
  // ones fail because of the cut.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    // Cleared in each pass, so that the count below belongs to this length alone.
    kit::os::ClearRecordedMessageBoxes();
    Put("MapData/cut.kvmap", std::vector<uint8_t>(file.begin(), file.begin() + length));
    MapData map;
    // Reset after the file is written, so the test's own copies do not count, and the peak belongs
    // to the load.
    datatest::ResetLargestAllocation();
    bool loaded = LoadMapFile(map, "MapData/cut.kvmap");
    EXPECT_EQ(loaded, length == file.size());
    EXPECT_EQ(Boxes().size(), loaded ? 0u : 1u);
    // Tied to the file's length: a count read from cut data must not decide how much memory is
    // taken.
    EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  }
}

TEST_F(MapFileTest, OversizedCountsAndFlippedCheckByte) {
  MapData source = SampleMap();
  const std::vector<uint8_t> good = testsupport::WriteMapFile(source);
  // The offset skips 25 bytes, the length, the text with its zero and the tileset number: 25 + 4 +
  // 6 + 1 + 4 = 40. Width is at 40, height at 44 and the event count at 48.
  const std::size_t sizeAt = 25 + 4 + source.Header.Text.size() + 1 + 4;
  struct Case {
    const char* what;
    std::size_t at;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {"width", sizeAt, 100000},
      {"height", sizeAt + 4, 0x7FFFFFFF},
      {"negative width", sizeAt, -3},
      {"event count", sizeAt + 8, 50000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ByteWriter patched;
    // Starts again from the intact file, so one wrong number is tested at a time.
    patched.Data() = good;
    patched.PatchInt32(c.at, c.value);
    Put("MapData/big.kvmap", patched.Data());
    MapData map;
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(LoadMapFile(map, "MapData/big.kvmap"));
    EXPECT_LE(datatest::LargestAllocation(), good.size() + datatest::kAllocationSlack);
  }

  // A map without stored layers cannot claim more cells than the bound.
  source.Header.Width = 100000;
  // 100000 * 100000 is 10,000,000,000 cells, more than an int32 holds. Since no layers are stored,
  // the file's length cannot give the claim away, and the bound on cells has to refuse it.
  source.Header.Height = 100000;
  source.Events.clear();
  MapFileOptions noLayers;
  noLayers.storeLayers = false;
  MapData map;
  EXPECT_FALSE(Load(source, noLayers, map));

  MapFileOptions scrambled;
  scrambled.form = FileForm::Scrambled;
  std::vector<uint8_t> file = testsupport::WriteMapFile(SampleMap(), scrambled);
  // One flipped bit in the scrambled header makes the load fail, asks for an exit with code 1 and
  // leaves a file with .broken added to its name.
  file[2] ^= 0x40;
  Put("MapData/flipped.kvmap", file);
  EXPECT_FALSE(LoadMapFile(map, "MapData/flipped.kvmap"));
  // Exactly one exit code also shows that the oversized maps above were refused without ending the
  // program.
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  EXPECT_TRUE(Exists("MapData/flipped.kvmap.broken"));
}

TEST_F(MapFileTest, HostileSizesAreRefusedBeforeTheLayersAreMade) {
  // A small file whose header claims sizes the layers cannot be made for: each side is bounded
  // on its own as well as the cells, and nothing overflows on the way.
  MapData source = SampleMap();
  source.Events.clear();
  const std::size_t sizeAt = 25 + 4 + source.Header.Text.size() + 1 + 4;
  struct Case {
    const char* what;
    int32_t width, height;
    bool storeLayers;
  };
  // With a side of 0 the product is 0, so a bound on cells alone would let two billion columns
  // through. In the last case the cells of one layer still fit 64 bits, but three layers of them,
  // about 3 * 2^62, do not.
  const Case cases[] = {
      {"huge width, height 0, stored layers", 0x7FFFFFFF, 0, true},
      {"width 0, huge height, stored layers", 0, 0x7FFFFFFF, true},
      {"huge width, height 0, no stored layers", 0x7FFFFFFF, 0, false},
      {"4M x 1 without stored layers", 1 << 22, 1, false},
      {"1 x 4M without stored layers", 1, 1 << 22, false},
      {"cells near 2^62", 0x7FFFFFFF, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapFileOptions options;
    options.storeLayers = c.storeLayers;
    testsupport::ByteWriter patched;
    patched.Data() = testsupport::WriteMapFile(source, options);
    // The sizes are patched in after writing, because the writer could not be given layers this
    // large.
    patched.PatchInt32(sizeAt, c.width);
    patched.PatchInt32(sizeAt + 4, c.height);
    Put("MapData/hostile.kvmap", patched.Data());
    kit::os::ClearRecordedMessageBoxes();
    MapData map;
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(LoadMapFile(map, "MapData/hostile.kvmap"));
    EXPECT_LE(datatest::LargestAllocation(), patched.Data().size() + datatest::kAllocationSlack);
    // The total matters beside the largest block: millions of small columns would pass a limit on
    // single allocations.
    EXPECT_LE(datatest::TotalAllocation(), 1024 * 1024u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("が破損しているか"), std::string::npos);
  }
}

TEST_F(MapFileTest, MapsWithoutCellsRoundTrip) {
  // 0 x 0, and columns without cells: nothing is stored for the layers, so the writer uses the
  // form of -1 and the events follow it.
  for (auto [width, height] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 4}}) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    // With events present, a wrong guess about the layer data's length would shift the reading of
    // the events. Without them the plain sizes are tested.
    for (bool withEvents : {false, true}) {
      MapData source = SampleMap();
      source.Header.Width = width;
      source.Header.Height = height;
      source.ResizeLayers(width, height);
      if (!withEvents) source.Events.clear();
      MapData map;
      ASSERT_TRUE(Load(source, MapFileOptions(), map));
      EXPECT_EQ(map.Header.Width, width);
      EXPECT_EQ(map.Header.Height, height);
      // 5 x 0 gives five empty columns and 0 x 4 gives none, so the height of 4 survives only in
      // the header.
      EXPECT_EQ(map.Layers[0].size(), static_cast<std::size_t>(width));
      EXPECT_EQ(map.Events.size(), source.Events.size());
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MapFileTest, PageConditionsRemapSelfVariablesAndCompare) {
  std::map<int32_t, int32_t> variables = {{1000073, 5}, {2000000, 5}, {9100072, 3}};
  std::vector<int32_t> asked;
  // Stands in for the variable store: it notes each number asked for, returns numbers below
  // 1,000,000 as they are and gives 0 for variables not in the table.
  ConditionVariableReader = [&](int32_t number) {
    asked.push_back(number);
    if (number < 1000000) return number;
    auto found = variables.find(number);
    return found == variables.end() ? 0 : found->second;
  };
  EventPage page;
  // The upper half of the byte picks the comparison: 0x21 is kind 2, equal. The 0x00 in second
  // place keeps the two entries behind it from being evaluated.
  page.Conditions.ConditionBytes = {0x21, 0x00, 0x11, 0x11};
  page.Conditions.VariableNumbers = {1000003, 0, 0, 0};
  page.Conditions.Values = {5, 0, 0, 0};
  EXPECT_TRUE(page.TestConditions(7));  // only the first condition is in use
  // For event 7, variable 1000003 becomes 1000000 + 7 * 10 + 3 = 1000073. The variable side is
  // asked first, then the value side, where the plain 5 also goes through the reader.
  EXPECT_EQ(asked, (std::vector<int32_t>{1000073, 5}));

  asked.clear();
  page.Conditions.Values[0] = 1100002;  // the value side remaps from 1,100,000 on
  page.Conditions.ConditionBytes[0] = 0x51;  // V != X
  EXPECT_TRUE(page.TestConditions(7));
  // 1100002 turns into 1000000 + 7 * 10 + 2 = 1000072. That variable is not in the table and reads
  // as 0, so 5 != 0 holds.
  EXPECT_EQ(asked[1], 1000072);
  page.Conditions.VariableNumbers[0] = 9190002;  // then the second range remaps too
  page.Conditions.Values[0] = 3;
  page.Conditions.ConditionBytes[0] = 0x21;
  // 9190002 becomes 9100000 + 7 * 10 + 2 = 9100072, which holds 3 and equals the value 3.
  EXPECT_TRUE(page.TestConditions(7));

  struct Case {
    int kind;
    int32_t value, operand;
    bool holds;
  };
  // The rows sit on the borders: kind 0 fails on equal values where kind 1 holds. Kind 6 behaves
  // as a bit test: 7 contains both bits of 5, 6 lacks the lowest one. Kind 7 fails even for equal
  // values, and kind 15 does not hold either.
  const std::vector<Case> comparisons = {
      {0, 6, 5, true},  {0, 5, 5, false}, {1, 5, 5, true},  {2, 5, 5, true},  {3, 4, 5, true},
      {4, 5, 5, false}, {5, 4, 5, true},  {6, 7, 5, true},  {6, 6, 5, false}, {7, 5, 5, false},
      {15, 1, 0, false}};
  for (const auto& c : comparisons) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(CompareConditionValues(c.kind, c.value, c.operand), c.holds);
  }
}

}  // namespace

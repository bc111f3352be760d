// The variable store's save section: the round trip, the readers of older formats, the sizes a
// running game gives against the saved ones, and damaged sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "data/common_event.h"
#include "interpreter/variable_store.h"
#include "state/engine_random.h"
#include "tests/support/byte_writer.h"
#include "tests/support/save_writer.h"

namespace {

std::vector<uint8_t> SectionOf(const VariableStore& store) {
  return testsupport::SectionBytes([&](SaveBuffer& buffer) { store.Save(buffer); });
}

// The section carries neither its format number nor its text encoding, so both are set on the
// buffer by hand. The defaults, 139 and UTF-8, read back what SectionOf writes; the tests for
// older formats pass their own pair.
SaveBuffer Reading(std::vector<uint8_t> bytes, int format = 139, bool utf8 = true) {
  SaveBuffer buffer;
  buffer.BeginReading(std::move(bytes));
  buffer.SaveFormatNumber = static_cast<uint16_t>(format);
  buffer.SaveIsUtf8 = utf8 ? 1 : 0;
  return buffer;
}

// A store with the given bank sizes, string count and common-event count.
VariableStore StoreOfSize(std::size_t bank0, std::size_t strings, std::size_t commonEvents) {
  VariableStore store{VariableStore::EmptyStoreTag{}};
  // Ten banks are made but just bank 0 gets entries; banks 1 to 9 stay empty until a test fills
  // one.
  store.NumericBanks.assign(10, {});
  store.NumericBanks[0].assign(bank0, 0);
  store.StringVariables.assign(strings, "");
  // The number and string tables get the same length, so one index means the same common event in
  // both.
  store.CommonSelfNumbers.assign(commonEvents, std::vector<int32_t>(kCommonSelfSlotCount, 0));
  store.CommonSelfStrings.assign(commonEvents, std::vector<std::string>(kCommonSelfStringCount));
  return store;
}

// CommonEvents is a global that loading is measured against, so it is set aside and emptied before
// each test and put back afterwards. A test that does not call SetCommonEventCount therefore runs
// as a game with no common events.
class VariableStoreSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCommonEvents_ = CommonEvents;
    CommonEvents = CommonEventList();
  }
  void TearDown() override { CommonEvents = savedCommonEvents_; }

  static void SetCommonEventCount(std::size_t count) { CommonEvents.Events.resize(count); }

  CommonEventList savedCommonEvents_;
};

TEST_F(VariableStoreSaveTest, EveryContainerComesBackWithItsShapeAndTheSeedOnlyWhenAsked) {
  VariableStore store = StoreOfSize(120, 4, 3);
  // The nesting is uneven on purpose: a first map with a filled and an empty list, a second map
  // with nothing, a third with a single value. A reader that assumed equal lengths would lose its
  // place here.
  store.MapSelfVariables = {{{1, 2, 3}, {}}, {}, {{-7}}};
  store.NumericBanks[0][119] = -5;
  store.NumericBanks[9] = {9, 8};
  // The length 7 counts "esc", three control bytes and "z". Format 139 is past the escape upgrade,
  // so these bytes must come back unchanged.
  store.StringVariables = {"plain", std::string("esc\x01\x02\x05z", 7), "", "長い文字列"};
  store.CommonSelfNumbers[2][99] = 42;
  store.CommonSelfStrings[1][4] = "self";
  // Save puts the current seed, 777, in the section. Setting it to 5 afterwards lets the two loads
  // be told apart: with false the generator stays at 5, with true it returns to 777.
  EngineRandom::Next(EngineRandom::kSetSeed, 777);
  std::vector<uint8_t> bytes = SectionOf(store);

  EngineRandom::Next(EngineRandom::kSetSeed, 5);
  VariableStore loaded = StoreOfSize(0, 0, 0);
  SaveBuffer snapshotRead = Reading(bytes);
  ASSERT_TRUE(loaded.Load(snapshotRead, false));
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 5u);
  // Nothing left over means Load took exactly the bytes that Save wrote, so whatever follows this
  // section in a save would be read from the right place.
  EXPECT_EQ(snapshotRead.Remaining(), 0);
  EXPECT_EQ(loaded.MapSelfVariables, store.MapSelfVariables);
  EXPECT_EQ(loaded.NumericBanks, store.NumericBanks);
  EXPECT_EQ(loaded.StringVariables, store.StringVariables);
  EXPECT_EQ(loaded.CommonSelfNumbers, store.CommonSelfNumbers);
  EXPECT_EQ(loaded.CommonSelfStrings, store.CommonSelfStrings);

  SaveBuffer liveRead = Reading(bytes);
  // The store is a temporary because the seed is the one effect looked at here, and it lives
  // outside the store.
  ASSERT_TRUE(StoreOfSize(0, 0, 0).Load(liveRead, true));
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 777u);
}

TEST_F(VariableStoreSaveTest, SizesOfTheRunningGameMeetTheSavedOnes) {
  // Saved: 100 normal variables, 3 strings, 20 common events.
  VariableStore saved = StoreOfSize(100, 3, 20);
  // Slot i holds i + 1, so slot 99 holds 100; no saved value is zero and could pass for filler.
  for (int i = 0; i < 100; ++i) saved.NumericBanks[0][static_cast<std::size_t>(i)] = i + 1;
  saved.StringVariables = {"a", "b", "c"};
  saved.CommonSelfNumbers[19][0] = 19;
  std::vector<uint8_t> bytes = SectionOf(saved);

  // The game grew: 200 variables, 5 strings, 25 common events.
  SetCommonEventCount(25);
  VariableStore grown = StoreOfSize(200, 5, 25);
  // The three marks lie beyond the saved sizes: slot 150 of 100, string 4 of 3, common event 22 of
  // 20. Loading must blank them, or values from before the load would leak into the loaded game.
  grown.NumericBanks[0][150] = 99;
  grown.StringVariables[4] = "old";
  grown.CommonSelfNumbers[22][3] = 5;
  SaveBuffer read = Reading(bytes);
  ASSERT_TRUE(grown.Load(read, false));
  ASSERT_EQ(grown.NumericBanks[0].size(), 200u);
  EXPECT_EQ(grown.NumericBanks[0][99], 100);
  EXPECT_EQ(grown.NumericBanks[0][150], 0);
  EXPECT_EQ(grown.StringVariables, (std::vector<std::string>{"a", "b", "c", "", ""}));
  ASSERT_EQ(grown.CommonSelfNumbers.size(), 25u);
  EXPECT_EQ(grown.CommonSelfNumbers[19][0], 19);
  EXPECT_EQ(grown.CommonSelfNumbers[22], std::vector<int32_t>(kCommonSelfSlotCount, 0));
  EXPECT_EQ(grown.CommonSelfStrings[24], std::vector<std::string>(kCommonSelfStringCount));

  // The game shrank: a larger saved bank keeps its values.
  SetCommonEventCount(0);
  // The larger size wins in both directions: 100 saved entries in a store of 200 gave 200 above,
  // and 200 saved entries in a store of 100 give 200 here, with slot 199 intact.
  VariableStore big = StoreOfSize(200, 0, 0);
  big.NumericBanks[0][199] = 7;
  VariableStore shrunk = StoreOfSize(100, 0, 0);
  SaveBuffer bigRead = Reading(SectionOf(big));
  ASSERT_TRUE(shrunk.Load(bigRead, false));
  ASSERT_EQ(shrunk.NumericBanks[0].size(), 200u);
  EXPECT_EQ(shrunk.NumericBanks[0][199], 7);
}

TEST_F(VariableStoreSaveTest, OlderFormatsAndLegacyCodePages) {
  // The literal is split before "b" because a hex escape takes all the hex digits that follow;
  // "\x05b" in one piece would be the single byte 0x5B. The four bytes are "a", 1, 5 and "b".
  const std::string oldEscape("a\x01\x05" "b", 4);
  // A row gives the text bytes put in the section and the text expected after loading. Formats 124
  // and 125 sit on the two sides of the boundary: the same bytes are upgraded in the first and
  // kept in the second.
  struct Case {
    int format;
    bool utf8;
    std::string stored;
    std::string expected;
  };
  const std::string kanji = "漢字";
  const Case cases[] = {
      {110, true, oldEscape, UpgradeLegacyEscapes(oldEscape)},  // 16-bit lengths, old escapes
      {124, true, oldEscape, UpgradeLegacyEscapes(oldEscape)},
      {125, true, oldEscape, oldEscape},                         // current escapes kept
      {139, false, testsupport::EncodeLegacyText(kanji, 0), kanji},  // converted from CP932
  };
  int savedIndex = CharacterSetIndex;
  // Index 0 matches the one passed to EncodeLegacyText, so the text is decoded with the code page
  // it was encoded in. The setting is global and is put back after the loop.
  CharacterSetIndex = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SaveBuffer read = Reading(testsupport::OldVariableStoreSection(c.format, {4, 5}, {c.stored}),
                              c.format, c.utf8);
    VariableStore store = StoreOfSize(0, 0, 0);
    ASSERT_TRUE(store.Load(read, false));
    EXPECT_EQ(read.Remaining(), 0);
    // The store began with ten banks and ends with one, so the number of banks comes from the
    // section and not from the store being loaded.
    EXPECT_EQ(store.NumericBanks.size(), 1u);
    EXPECT_EQ(store.NumericBanks[0], (std::vector<int32_t>{4, 5}));
    ASSERT_EQ(store.StringVariables.size(), 1u);
    EXPECT_EQ(store.StringVariables[0], c.expected);
  }
  CharacterSetIndex = savedIndex;
}

TEST_F(VariableStoreSaveTest, DamagedSectionsFailWithoutSizingBeyondTheData) {
  std::vector<uint8_t> good = SectionOf(StoreOfSize(50, 2, 1));
  // Every cut fails, with the data run out.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SaveBuffer read = Reading(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    VariableStore store = StoreOfSize(0, 0, 0);
    ASSERT_FALSE(store.Load(read, false)) << cut;
    EXPECT_EQ(read.SaveBroken, 1) << cut;
  }
  // Counts out of their range fail without the run-out mark; a count far beyond the data fails
  // before anything is sized.
  struct Case {
    int32_t mapCount, bankCount;
    bool runOut;
  };
  // With -1 maps, or 10000 or -3 banks, the count itself is refused and SaveBroken stays 0.
  // 0x7FFFFFFF maps is an acceptable count that the few remaining bytes cannot hold, and {0, 1}
  // gets as far as the oversized bank; both set SaveBroken.
  const Case cases[] = {{-1, 1, false}, {0, 10000, false}, {0, -3, false}, {0x7FFFFFFF, 1, true}, {0, 1, true}};
  for (const Case& c : cases) {
    testsupport::ByteWriter out;
    // The integers are in section order: seed, map count, bank count, size of the first bank.
    out.Int32(0);
    out.Int32(c.mapCount);
    out.Int32(c.bankCount);
    out.Int32(0x7FFFFFF0);  // bank size far beyond the data
    SaveBuffer read = Reading(out.Data());
    VariableStore store = StoreOfSize(0, 0, 0);
    EXPECT_FALSE(store.Load(read, false));
    EXPECT_EQ(read.SaveBroken, c.runOut ? 1 : 0);
    // These limits show that no table was sized from a count in the damaged data; following
    // 0x7FFFFFF0 would ask for over two billion entries.
    EXPECT_LE(store.MapSelfVariables.size(), 1u);
    for (const auto& bank : store.NumericBanks) EXPECT_LT(bank.size(), 100u);
  }
  // A negative string length; a common-event count beyond the bytes that follow.
  testsupport::ByteWriter negative;
  // In order: seed, no maps, no banks, one string, and its length of -5. A negative length is a
  // bad value and not missing data, so SaveBroken stays 0.
  for (int32_t value : {0, 0, 0, 1, -5}) negative.Int32(value);
  SaveBuffer negativeRead = Reading(negative.Data());
  EXPECT_FALSE(StoreOfSize(0, 0, 0).Load(negativeRead, false));
  EXPECT_EQ(negativeRead.SaveBroken, 0);
  testsupport::ByteWriter common;
  // Seed, then no maps, banks or strings, then 10001 common events with no bytes behind them. The
  // failure sets SaveBroken, so the count is refused for lack of data and not for its size.
  for (int32_t value : {0, 0, 0, 0, 10001}) common.Int32(value);
  SaveBuffer commonRead = Reading(common.Data());
  VariableStore commonStore = StoreOfSize(0, 0, 0);
  EXPECT_FALSE(commonStore.Load(commonRead, false));
  EXPECT_EQ(commonRead.SaveBroken, 1);
  EXPECT_EQ(commonStore.CommonSelfNumbers.size(), 0u);
}

// A game's common events beyond 10,000 (its own file's or a ".common" file's): the store it
// saves loads back, each entry with its values, into a game that has them or has fewer.
TEST_F(VariableStoreSaveTest, MoreThanTenThousandCommonEventsLoadBack) {
  // The second round runs a game with 10000 common events against 10001 saved ones; the extra
  // saved entry must survive.
  for (std::size_t running : {std::size_t{10001}, std::size_t{10000}}) {
    SetCommonEventCount(running);
    VariableStore store = StoreOfSize(0, 0, 10001);
    // Index 10000 is the last of 10001 entries, and the values sit in its late slots 99 and 4. Any
    // slip in the reader's position along the way would show here, while entry 0 checks the start.
    store.CommonSelfNumbers[10000][99] = 42;
    store.CommonSelfStrings[10000][4] = "last";
    store.CommonSelfNumbers[0][0] = 7;
    SaveBuffer read = Reading(SectionOf(store));
    VariableStore loaded = StoreOfSize(0, 0, 0);
    ASSERT_TRUE(loaded.Load(read, false)) << running;
    EXPECT_EQ(read.SaveBroken, 0);
    ASSERT_EQ(loaded.CommonSelfNumbers.size(), 10001u);
    ASSERT_EQ(loaded.CommonSelfStrings.size(), 10001u);
    EXPECT_EQ(loaded.CommonSelfNumbers[10000][99], 42);
    EXPECT_EQ(loaded.CommonSelfStrings[10000][4], "last");
    EXPECT_EQ(loaded.CommonSelfNumbers[0][0], 7);
  }
}

}  // namespace

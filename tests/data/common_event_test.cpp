/*
 * Writes common events to disk with the test writers, loads them back and checks the global
 * CommonEvents table against what was written. FullEvent builds a record, LoadDat or a writer with
 * Put stores it in the scratch folder, and LoadCommonEventFile or LoadCommonFile reads it, the
 * latter from a given slot on. ExpectSameRecord compares the two sides. Other tests cut or patch
 * the bytes and check the result, the message boxes, the exit codes and the entries left in the
 * table. The last two tests cover condition evaluation and list sizing without any file.
 */
#include "data/common_event.h"

#include <gtest/gtest.h>

#include "data/map_data.h"
#include "platform/os.h"
#include "tests/data/data_test_support.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"

namespace {

using testsupport::CommandListBuilder;
using testsupport::CommonEventFileOptions;
using testsupport::CommonEventSections;
using testsupport::FileForm;
using testsupport::MakeCommonEvent;

class CommonEventTest : public datatest::DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    CommonEvents = CommonEventList();
  }
  void TearDown() override {
    CommonEvents = CommonEventList();
    // The condition test installs a lambda that holds a reference to one of its locals; dropping
    // it here keeps a later call from reaching a variable that is gone.
    ConditionVariableReader = nullptr;
    DataFileTest::TearDown();
  }
  // Returns the loader's own result, so a test can expect a refusal. The table is not reset first:
  // a second call in one test loads over the records of the first.
  bool LoadDat(const std::vector<CommonEvent>& events, const CommonEventFileOptions& options = {}) {
    Put("BasicData/CommonEvent.dat", testsupport::WriteCommonEventDat(events, options));
    return LoadCommonEventFile("BasicData/CommonEvent.dat");
  }

  // Fills fields of every section with values that stand out, such as TableInt 77 and ReturnSlot
  // 12 against the defaults 0 and -1. The stored number is there to be replaced, since loading
  // numbers entries by their position.
  static CommonEvent FullEvent(const std::string& name, int32_t storedNumber) {
    CommonEvent event = MakeCommonEvent(
        name, CommandListBuilder().Add(command_code::kShowMessage, {}, {"こんにちは"}).Add(command_code::kVariableOperation, {2000000, 1, 0, 0}).Finish(),
        0x12);
    event.Number = storedNumber;
    event.ConditionVariable = 2000005;
    event.ConditionValue = 3;
    event.SettingBytes = {4, 5};
    event.ByteList = {1, 2, 3};
    event.ByteListText = "メモ";
    event.ArgumentTexts.assign(12, "引数");
    event.ArgumentBytes.assign(10, 7);
    event.ArgumentTextLists.assign(10, {"a", "選択"});
    // Eleven lists where a default record has ten, so the size alone tells whether the argument
    // section was read.
    event.ArgumentIntLists.assign(11, {1, -2, 3});
    event.ArgumentInts = {9, 8, 7, 6, 5};
    for (int i = 0; i < 100; ++i) event.TextTable[i] = "表" + std::to_string(i);
    event.TableInt = 77;
    event.LaterText = "後";
    event.ReturnSlot = 12;
    event.FinalText = "最後";
    return event;
  }

  // Number is left out because loading replaces it with the table index. Commands are compared by
  // count, by the first command's strings and by the closing code -1.
  static void ExpectSameRecord(const CommonEvent& read, const CommonEvent& written) {
    EXPECT_EQ(read.Name, written.Name);
    EXPECT_EQ(read.ConditionByte, written.ConditionByte);
    EXPECT_EQ(read.ConditionVariable, written.ConditionVariable);
    EXPECT_EQ(read.ConditionValue, written.ConditionValue);
    EXPECT_EQ(read.SettingBytes, written.SettingBytes);
    // A mismatch leaves only this helper, not the calling test, and does so before the commands
    // are indexed.
    ASSERT_EQ(read.Commands.size(), written.Commands.size());
    EXPECT_EQ(read.Commands[0].StringArgs, written.Commands[0].StringArgs);
    EXPECT_EQ(read.Commands.back().Code(), -1);
    EXPECT_EQ(read.ByteList, written.ByteList);
    EXPECT_EQ(read.ByteListText, written.ByteListText);
    EXPECT_EQ(read.ArgumentTexts, written.ArgumentTexts);
    EXPECT_EQ(read.ArgumentBytes, written.ArgumentBytes);
    EXPECT_EQ(read.ArgumentTextLists, written.ArgumentTextLists);
    EXPECT_EQ(read.ArgumentIntLists, written.ArgumentIntLists);
    EXPECT_EQ(read.ArgumentInts, written.ArgumentInts);
    EXPECT_EQ(read.TextTable, written.TextTable);
    EXPECT_EQ(read.TableInt, written.TableInt);
    EXPECT_EQ(read.LaterText, written.LaterText);
    EXPECT_EQ(read.ReturnSlot, written.ReturnSlot);
    EXPECT_EQ(read.FinalText, written.FinalText);
  }
};

TEST_F(CommonEventTest, FileRoundTripsInEveryFormAndEncodingAndRenumbers) {
  // The stored numbers 7, 3 and 12 all differ from the positions 0, 1 and 2, so the check below
  // fails if any of them is kept. The empty name covers a string without text.
  const std::vector<CommonEvent> events = {FullEvent("始まり", 7), FullEvent("", 3),
                                           FullEvent("三番", 12)};
  for (FileForm form : {FileForm::Plain, FileForm::Scrambled, FileForm::Extended}) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " utf8 " << utf8);
      CommonEventFileOptions options;
      options.protection.form = form;
      options.utf8 = utf8;
      // Six loads go into the same table one after another, so each also has to replace the
      // records of the pass before.
      ASSERT_TRUE(LoadDat(events, options));
      ASSERT_EQ(CommonEvents.Count(), 3);
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CommonEvents[i].Number, i);
        ExpectSameRecord(CommonEvents[i], events[i]);
      }
    }
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(exitCodes_.empty());
}

TEST_F(CommonEventTest, SectionBytesEndTheRecordEarly) {
  const CommonEvent full = FullEvent("x", 0);
  const CommonEvent defaults;
  struct Case {
    CommonEventSections sections;
    bool arguments, table, later, final;
  };
  // The sections build on one another: a record that ends after TextTable also holds the
  // arguments, but neither the later nor the final text, hence true, true, false, false.
  const std::vector<Case> cases = {
      {CommonEventSections::ByteList, false, false, false, false},
      {CommonEventSections::Arguments, true, false, false, false},
      {CommonEventSections::TextTable, true, true, false, false},
      {CommonEventSections::LaterText, true, true, true, false},
      {CommonEventSections::Full, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sections));
    CommonEvents = CommonEventList();
    CommonEventFileOptions options;
    options.sections = c.sections;
    // The second of two equal records is the one examined: it reads correctly only if the first
    // ended at the right byte.
    ASSERT_TRUE(LoadDat({full, full}, options));
    const CommonEvent& read = CommonEvents[1];
    EXPECT_EQ(read.ByteListText, full.ByteListText);
    EXPECT_EQ(read.ArgumentTexts, c.arguments ? full.ArgumentTexts : defaults.ArgumentTexts);
    EXPECT_EQ(read.ArgumentIntLists.size(), c.arguments ? 11u : 10u);
    EXPECT_EQ(read.TextTable, c.table ? full.TextTable : defaults.TextTable);
    EXPECT_EQ(read.LaterText, c.later ? full.LaterText : "");
    EXPECT_EQ(read.FinalText, c.final ? full.FinalText : "");
    EXPECT_EQ(read.ReturnSlot, c.final ? 12 : -1);
  }
  EXPECT_TRUE(Boxes().empty());
}

// A data update reads the file again into the table it filled before: a record that now ends
// early, or holds a shorter byte list, keeps nothing of its previous read.
TEST_F(CommonEventTest, ARecordReadAgainKeepsNothingOfItsPreviousRead) {
  ASSERT_TRUE(LoadDat({FullEvent("x", 0)}));
  CommonEvent shorter = MakeCommonEvent("x", CommandListBuilder().Finish(), 0x12);
  // The list shrinks from {1, 2, 3} to {9}; copying over the old list without resizing it would
  // leave 2 and 3 behind.
  shorter.ByteList = {9};
  CommonEventFileOptions options;
  options.sections = CommonEventSections::ByteList;
  ASSERT_TRUE(LoadDat({shorter}, options));
  const CommonEvent defaults;
  const CommonEvent& read = CommonEvents[0];
  EXPECT_EQ(read.ByteList, std::vector<uint8_t>{9});
  EXPECT_EQ(read.TableInt, 0);
  EXPECT_EQ(read.TextTable, defaults.TextTable);
  EXPECT_EQ(read.LaterText, "");
  EXPECT_EQ(read.FinalText, "");
  EXPECT_EQ(read.ReturnSlot, -1);
  EXPECT_EQ(read.ArgumentTexts, defaults.ArgumentTexts);
}

TEST_F(CommonEventTest, UnknownSectionByteIsReportedAndEndsTheRecord) {
  CommonEventFileOptions options;
  options.sections = CommonEventSections::Arguments;
  std::vector<uint8_t> file = testsupport::WriteCommonEventDat({FullEvent("x", 0)}, options);
  file[file.size() - 2] = 0x77;  // the byte after the argument settings, before the closing byte
  Put("BasicData/CommonEvent.dat", file);
  // An unknown section byte is no refusal: the load succeeds, one box reports it, and the argument
  // settings read before it stay in the record.
  ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "読み込み失敗");
  EXPECT_EQ(CommonEvents[0].ArgumentInts, (std::vector<int32_t>{9, 8, 7, 6, 5}));
}

TEST_F(CommonEventTest, RefusedRecordKeepsTheEntriesReadAndReportsTheFile) {
  std::vector<uint8_t> file = testsupport::WriteCommonEventDat(
      {FullEvent("first", 0), FullEvent("second", 1)});
  // Turn the second record's lead byte into 0: find it after the first record.
  testsupport::ByteWriter one;
  // Writing the first record alone gives its length. One byte and the four-byte count stand
  // between the header and the records, so the second begins at header length + 1 + 4 + that
  // length.
  testsupport::WriteCommonEventRecord(one, FullEvent("first", 0));
  file[kDataFileHeaderLength + 1 + 4 + one.Size()] = 0;
  Put("BasicData/CommonEvent.dat", file);
  EXPECT_FALSE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  // The table has its size from the count, not from the records that succeeded, so the refused
  // entry exists and carries its index as its number.
  EXPECT_EQ(CommonEvents.Count(), 2);
  EXPECT_EQ(CommonEvents[0].Name, "first");
  EXPECT_EQ(CommonEvents[1].Number, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_NE(Boxes()[0].text.find("BasicData/CommonEvent.dat"), std::string::npos);
}

// The start-up ends the game on each refusal, so each says why.
TEST_F(CommonEventTest, WrongVersionOrClosingByteIsRefusedWithItsReason) {
  CommonEventFileOptions wrongVersion;
  wrongVersion.versionByte = 0x91;
  EXPECT_FALSE(LoadDat({FullEvent("x", 0)}, wrongVersion));
  // Boxes are not cleared between the three refusals, so the expected size climbs from 1 to 3 and
  // each message is read at its own index.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "読み込み失敗");
  EXPECT_NE(Boxes()[0].text.find("データのバージョンが違う"), std::string::npos) << Boxes()[0].text;
  CommonEventFileOptions wrongClosing;
  wrongClosing.closingByte = 0xC9;  // a version value, not a closing one
  EXPECT_FALSE(LoadDat({FullEvent("x", 0)}, wrongClosing));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].caption, "Error");
  EXPECT_NE(Boxes()[1].text.find("BasicData/CommonEvent.dat"), std::string::npos) << Boxes()[1].text;
  EXPECT_FALSE(LoadCommonEventFile("BasicData/Missing.dat"));
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].text, "コモンイベントデータの読み込みに失敗しました");
}

TEST_F(CommonEventTest, EveryTruncationIsReportedBroken) {
  const std::vector<uint8_t> file = testsupport::WriteCommonEventDat({FullEvent("x", 0)});
  // The last pass, at length == file.size(), has the whole file and must load; each shorter
  // prefix, the empty file included, must be refused.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    Put("BasicData/CommonEvent.dat", std::vector<uint8_t>(file.begin(), file.begin() + length));
    kit::os::ClearRecordedMessageBoxes();
    // Reset after Put, so that writing the fixture does not count. The bound below catches a
    // length field that drives an allocation beyond what the file could fill.
    datatest::ResetLargestAllocation();
    EXPECT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), length == file.size());
    EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  }
}

TEST_F(CommonEventTest, OversizedCountAndFlippedCheckByte) {
  std::vector<uint8_t> file = testsupport::WriteCommonEventDat({FullEvent("x", 0)});
  testsupport::ByteWriter patched;
  patched.Data() = file;
  // The count follows the header and one byte. At 0x7FFFFFFF it has to be rejected before the
  // table is sized by it, which is why Count stays 1 and the allocation stays small.
  patched.PatchInt32(kDataFileHeaderLength + 1, 0x7FFFFFFF);
  Put("BasicData/CommonEvent.dat", patched.Data());
  datatest::ResetLargestAllocation();
  EXPECT_FALSE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  EXPECT_EQ(CommonEvents.Count(), 1);

  CommonEventFileOptions scrambled;
  scrambled.protection.form = FileForm::Scrambled;
  file = testsupport::WriteCommonEventDat({FullEvent("x", 0)}, scrambled);
  // Byte 2 holds the check value. Flipping it leaves the body as it was but makes the check
  // disagree, which ends in exit code 1 and the rename to ".broken".
  file[2] ^= 0xFF;
  Put("BasicData/CommonEvent.dat", file);
  EXPECT_FALSE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  EXPECT_TRUE(Exists("BasicData/CommonEvent.dat.broken"));
}

// LoadCommonFile takes its paths relative to the working folder, which belongs to the whole
// process; this fixture points it at the scratch folder and puts it back.
class CommonFileTest : public CommonEventTest {
 protected:
  void SetUp() override {
    CommonEventTest::SetUp();
    savedFolder_ = kit::os::GetWorkingFolder();
    ASSERT_TRUE(kit::os::SetWorkingFolder(folder_));
  }
  void TearDown() override {
    // Must come before the base TearDown, which deletes the scratch folder the process is still
    // standing in.
    kit::os::SetWorkingFolder(savedFolder_);
    CommonEventTest::TearDown();
  }
  std::string savedFolder_;
};

TEST_F(CommonFileTest, RecordsLandFromTheFirstSlotOn) {
  struct Case {
    int tableSize, slot, records, expectedSize;
  };
  // Three records from slot 10 need 10 + 3 = 13 entries, so a table of 5 grows and the gap from 5
  // to 9 is numbered too. Two records from slot 2 end at 4, so a table of 20 keeps its size.
  const std::vector<Case> cases = {{5, 10, 3, 13}, {20, 2, 2, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    CommonEvents.Resize(c.tableSize);
    std::vector<CommonEvent> records;
    for (int i = 0; i < c.records; ++i) records.push_back(FullEvent("rec" + std::to_string(i), 99));
    Put("Data/extra.common", testsupport::WriteCommonFile(records));
    EXPECT_EQ(LoadCommonFile("Data/extra.common", c.slot), c.records);
    ASSERT_EQ(CommonEvents.Count(), c.expectedSize);
    for (int i = 0; i < c.expectedSize; ++i) EXPECT_EQ(CommonEvents[i].Number, i);
    EXPECT_EQ(CommonEvents[c.slot].Name, "rec0");
    EXPECT_EQ(CommonEvents[c.slot + c.records - 1].Name, "rec" + std::to_string(c.records - 1));
  }
}

TEST_F(CommonFileTest, LegacyMagicReadsTheCodePage) {
  CommonEventFileOptions options;
  // The load call carries no encoding, so the reader has to learn it from the file itself.
  options.utf8 = false;
  Put("legacy.common", testsupport::WriteCommonFile({FullEvent("日本語の名前", 0)}, options));
  ASSERT_EQ(LoadCommonFile("legacy.common", 1), 1);
  ExpectSameRecord(CommonEvents[1], FullEvent("日本語の名前", 0));
}

TEST_F(CommonFileTest, RefusedPathsMagicsAndCountsGiveMinusOne) {
  std::vector<uint8_t> good = testsupport::WriteCommonFile({FullEvent("x", 0)});
  std::vector<uint8_t> otherMagic = good;
  otherMagic[0] ^= 2;
  Put("game/magic.common", otherMagic);
  testsupport::ByteWriter big;
  big.Data() = good;
  // The count follows the four-byte magic. The file cannot hold 0x10000000 records, and the
  // refusal must come without an allocation to match.
  big.PatchInt32(4, 0x10000000);
  Put("game/big.common", big.Data());
  // A file above the working folder, in reach of "../" but outside the game.
  Put("outside.common", good);
  Put("game/good.common", good);
  ASSERT_TRUE(kit::os::SetWorkingFolder(folder_ + "game/"));
  // outside.common holds the same bytes as good.common, so only its path can be the cause of its
  // refusal.
  for (const char* path : {"missing.common", "magic.common", "big.common", "../outside.common",
                           "/etc/passwd"}) {
    SCOPED_TRACE(path);
    datatest::ResetLargestAllocation();
    EXPECT_EQ(LoadCommonFile(path, 1), -1);
    EXPECT_LE(datatest::LargestAllocation(), good.size() + datatest::kAllocationSlack);
  }
  // Slot 1 would need a second entry, so a count of 1 shows that a refusal leaves the table
  // ungrown.
  EXPECT_EQ(CommonEvents.Count(), 1);
  EXPECT_EQ(LoadCommonFile(folder_ + "game/good.common", 1), -1);  // absolute
  EXPECT_EQ(LoadCommonFile("good.common", 1), 1);
}

TEST_F(CommonFileTest, ReadingStopsAtARefusedRecord) {
  std::vector<CommonEvent> records = {FullEvent("a", 0), FullEvent("b", 0), FullEvent("c", 0)};
  std::vector<uint8_t> file = testsupport::WriteCommonFile(records);
  testsupport::ByteWriter one;
  testsupport::WriteCommonEventRecord(one, records[0]);
  // Magic and count take 8 bytes, so this is the lead byte of the second record.
  file[8 + one.Size()] = 0;
  Put("stop.common", file);
  // The result is the count given in the file, not the number of records read: 3, although reading
  // ends after "a".
  EXPECT_EQ(LoadCommonFile("stop.common", 0), 3);
  EXPECT_EQ(CommonEvents.Count(), 3);
  EXPECT_EQ(CommonEvents[0].Name, "a");
  EXPECT_EQ(CommonEvents[2].Name, "");  // never read from misaligned bytes
}

TEST_F(CommonEventTest, ConditionUsesStartKindComparisonAndOwnSelfVariables) {
  std::vector<int32_t> asked;
  ConditionVariableReader = [&](int32_t number) {
    asked.push_back(number);
    return 3;
  };
  CommonEvent event;
  event.Number = 4;
  event.ConditionByte = 0x12;
  // The event's own variable is turned into a full number before the reader is asked: 15000000 + 4
  // * 100 + 5 = 15000405, with 4 from Number and 5 from the end of 1600005.
  event.ConditionVariable = 1600005;
  event.ConditionValue = 3;
  EXPECT_EQ(event.StartKind(), 2);
  EXPECT_TRUE(event.TestCondition());  // 3 >= 3
  EXPECT_EQ(asked, std::vector<int32_t>{15000405});
  // Only the high hex digit changes, from 1 to 7, so another comparison applies and 3 against 3 no
  // longer passes.
  event.ConditionByte = 0x72;
  EXPECT_FALSE(event.TestCondition());
}

TEST(CommonEventListTest, NeverEmptyAndNumberedAfterResize) {
  CommonEventList list;
  EXPECT_EQ(list.Count(), 1);
  list.Resize(4);
  list[3].Number = 77;
  // Resizing numbers the kept entries as well, so the 77 put into entry 3 becomes 3 again.
  list.Resize(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i].Number, i);
  list.Resize(0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].Number, 0);
}

}  // namespace

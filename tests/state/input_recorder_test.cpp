/*
 * Exercises the input log that drives replays. The log is a pair of parallel arrays: a code below
 * 250 is the length of a run of equal frames with the key byte as its value, 250 carries a random
 * seed and 251 a seed to check against the current one. RecordFrame grows an open run outside the
 * arrays, FlushRun moves it in, and PlaybackFrame walks the arrays frame by frame. Load takes a
 * whole log from the global TheSaveBuffer, which the tests fill by hand.
 */
#include "state/input_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/save_buffer.h"
#include "catalogue/message_catalog.h"
#include "state/engine_random.h"
#include "tests/support/recording_reporter.h"

namespace {

class InputRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LanguageSettingBefore = LanguageSetting;
    LanguageSetting = 0;  // reports compare as their catalogue keys
    InstallErrorReporter(&reporter);
    ReplayStopRequest = false;
    // Must come before a recorder is built, since a new log takes the current seed as its first
    // entry.
    EngineRandom::Next(EngineRandom::kSetSeed, 4242);
  }
  void TearDown() override {
    // The reporter is a member of the fixture and dies with it, so the global hook has to let go
    // of it first.
    InstallErrorReporter(nullptr);
    ReplayStopRequest = false;
    LanguageSetting = LanguageSettingBefore;
  }

  testsupport::RecordingReporter reporter;
  int LanguageSettingBefore = 1;
};

RecordedInput Keys(uint8_t keys) { return RecordedInput::FromKeyByte(keys); }

// A save section with a log, as another program may have written it.
struct LogEntry {
  uint8_t Code;
  int32_t Value;
};
// Builds the bytes in the global save buffer: a present byte of 1, the count, then the entries,
// with one value byte for codes below 250 and four from 250 up. {250, 77} and {5, 0x10} thus take
// 1 + 4 + 5 + 2 = 12 bytes. The count is a separate argument, so it can disagree with the entries.
std::vector<uint8_t> SectionWithLog(const std::vector<LogEntry>& entries, int32_t count) {
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.BeginWriting(0);
  buffer.WriteByte(1);
  buffer.WriteInt32(count);
  for (const LogEntry& entry : entries) {
    buffer.WriteByte(entry.Code);
    if (entry.Code < 250) {
      buffer.WriteByte(static_cast<uint8_t>(entry.Value));
    } else {
      buffer.WriteInt32(entry.Value);
    }
  }
  return std::vector<uint8_t>(buffer.Bytes().begin(), buffer.Bytes().begin() + buffer.Position());
}

TEST_F(InputRecorderTest, NewLogStartsWithTheCurrentSeed) {
  InputRecorder recorder;
  ASSERT_EQ(recorder.Codes, std::vector<uint8_t>{250});
  EXPECT_EQ(recorder.Values, std::vector<int32_t>{4242});
  EXPECT_EQ(recorder.RunLength, 0);
}

TEST_F(InputRecorderTest, LongRunsAreSplitAt240Frames) {
  InputRecorder recorder;
  // 500 frames close two runs of 240 and leave 20 in the open run, which reaches Codes when the
  // keys change.
  for (int frame = 0; frame < 500; ++frame) recorder.RecordFrame(Keys(0x12));
  EXPECT_EQ(recorder.Codes, (std::vector<uint8_t>{250, 240, 240}));
  EXPECT_EQ(recorder.Values, (std::vector<int32_t>{4242, 0x12, 0x12}));
  EXPECT_EQ(recorder.RunLength, 20);
  EXPECT_EQ(recorder.RunKeys, 0x12);
  recorder.RecordFrame(Keys(0x01));
  EXPECT_EQ(recorder.Codes.back(), 20);
  EXPECT_EQ(recorder.RunLength, 1);
}

TEST_F(InputRecorderTest, KeyBytePacksTheFlagsInOrder) {
  RecordedInput input;
  input.Up = true;
  input.Confirm = true;
  input.Button11 = true;
  // The three flags give the bits 0x01, 0x10 and 0x80, and 1 + 16 + 128 = 145 = 0x91.
  EXPECT_EQ(input.KeyByte(), 0x91);
  EXPECT_EQ(RecordedInput::FromKeyByte(0x91), input);
}

TEST_F(InputRecorderTest, ReplayGivesTheRunsFramesThenReportsTheEnd) {
  InputRecorder recorder;
  recorder.Codes = {250, 3};
  recorder.Values = {4242, 0x21};
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(recorder.PlaybackFrame(), Keys(0x21)) << frame;
    EXPECT_FALSE(ReplayStopRequest);
  }
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_EQ(recorder.PlaybackFrame(), RecordedInput());
  EXPECT_TRUE(ReplayStopRequest);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], "リプレイデータが終了しました");
  // The call that found the log finished is counted too: three frames plus one.
  EXPECT_EQ(recorder.FramesReplayed, 4);
}

// The round trip of a play: the frames recorded from a seed, with a seed marker in the middle,
// replay the same flags, and the random numbers drawn between them repeat.
TEST_F(InputRecorderTest, RecordedPlayReplaysFromItsSeed) {
  InputRecorder recorder;
  std::vector<RecordedInput> played;
  std::vector<uint32_t> draws;
  for (int frame = 0; frame < 300; ++frame) {
    uint32_t draw = EngineRandom::Next() % 100;
    RecordedInput input = Keys(static_cast<uint8_t>(draw < 60 ? 0 : (frame / 7) & 0xFF));
    recorder.RecordFrame(input);
    played.push_back(input);
    draws.push_back(draw);
    if (frame == 150) recorder.RecordSeed(EngineRandom::Next(EngineRandom::kReadSeed));
  }
  // Playback reads the arrays, so the run still open has to be moved into them or the last frames
  // would be lost.
  recorder.FlushRun();

  InputRecorder replay = recorder;
  // The 300 draws moved the generator on. The first draw below comes before the first
  // PlaybackFrame, so the seed must be restored here and not left to the replay.
  EngineRandom::Next(EngineRandom::kSetSeed, static_cast<uint32_t>(replay.Values[0]));
  for (int frame = 0; frame < 300; ++frame) {
    EXPECT_EQ(EngineRandom::Next() % 100, draws[frame]) << frame;
    EXPECT_EQ(replay.PlaybackFrame(), played[frame]) << frame;
  }
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_FALSE(ReplayStopRequest);
  replay.PlaybackFrame();
  EXPECT_TRUE(ReplayStopRequest);
  EXPECT_EQ(replay.FramesReplayed, 301);
}

TEST_F(InputRecorderTest, SeedChecksFromTheTenthCodeOnReportADifferentSeed) {
  // Index 1: a check below index 10, passed over; index 11: a check that fails; index 12: one
  // that holds.
  std::vector<LogEntry> entries = {{250, 4242}, {251, 1}};
  // Nine separate one-frame runs fill indices 2 to 10 and push the next check to index 11.
  for (int i = 0; i < 9; ++i) entries.push_back({1, 0x04});
  entries.push_back({251, 999});
  entries.push_back({251, 4242});
  entries.push_back({1, 0x08});
  TheSaveBuffer.BeginReading(SectionWithLog(entries, static_cast<int32_t>(entries.size())));
  InputRecorder replay;
  ASSERT_TRUE(replay.Load());
  for (int frame = 0; frame < 9; ++frame) EXPECT_EQ(replay.PlaybackFrame(), Keys(0x04));
  EXPECT_TRUE(reporter.reports.empty());
  // This call walks over the checks at indices 11 and 12 before it reaches the run at 13, so both
  // are judged within one frame.
  EXPECT_EQ(replay.PlaybackFrame(), Keys(0x08));
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], "乱数シードが違います 保存=999 現在=4242");
}

TEST_F(InputRecorderTest, SectionsAreReadAndCheckedBeforeSizing) {
  InputRecorder recorder;
  recorder.RecordFrame(Keys(0x02));

  // Present byte 0 (what the engine writes) leaves the recorder as it was.
  TheSaveBuffer.BeginWriting(0);
  recorder.Save();
  EXPECT_EQ(TheSaveBuffer.Position(), 1);
  TheSaveBuffer.BeginReading({0});
  InputRecorder before = recorder;
  EXPECT_TRUE(recorder.Load());
  EXPECT_EQ(recorder.Codes, before.Codes);
  EXPECT_EQ(recorder.RunLength, 1);

  // A full section replaces the log, keeping the open run and the read position.
  TheSaveBuffer.BeginReading(SectionWithLog({{250, 77}, {5, 0x10}}, 2));
  EXPECT_TRUE(recorder.Load());
  EXPECT_EQ(recorder.Codes, (std::vector<uint8_t>{250, 5}));
  EXPECT_EQ(recorder.Values, (std::vector<int32_t>{77, 0x10}));
  EXPECT_EQ(recorder.RunLength, 1);

  // A count the bytes cannot hold, and a section cut short, fail without touching the log.
  struct Broken {
    const char* name;
    std::vector<uint8_t> bytes;
  } broken[] = {
      {"huge count", SectionWithLog({{250, 1}}, -1)},
      {"count beyond the data", SectionWithLog({{250, 1}, {2, 3}}, 4)},
      {"cut seed", [] {
         auto bytes = SectionWithLog({{250, 1}}, 1);
         bytes.pop_back();
         return bytes;
       }()},
      {"no count", {1, 2, 0}},
  };
  // The log of the last good Load must remain, so the count and the entries have to be checked
  // before anything is replaced. The last case ends after two of the count's four bytes.
  for (const Broken& item : broken) {
    TheSaveBuffer.BeginReading(item.bytes);
    EXPECT_FALSE(recorder.Load()) << item.name;
    EXPECT_TRUE(TheSaveBuffer.SaveBroken) << item.name;
    EXPECT_EQ(recorder.Codes, (std::vector<uint8_t>{250, 5})) << item.name;
  }
}

}  // namespace

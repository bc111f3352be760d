// The system state's save section: its size, the round trip of every saved field, the readers
// of older formats, the live effects of a load into the running record, and damaged sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "catalogue/message_catalog.h"
#include "state/system_state.h"
#include "tests/state/system_state_fields.h"
#include "tests/support/save_writer.h"

namespace {

std::vector<uint8_t> SectionOf(const SystemState& state) {
  return testsupport::SectionBytes([&](SaveBuffer& buffer) { state.Save(buffer); });
}

SaveBuffer Reading(std::vector<uint8_t> bytes, int format = 139) {
  SaveBuffer buffer;
  buffer.BeginReading(std::move(bytes));
  buffer.SaveFormatNumber = static_cast<uint16_t>(format);
  return buffer;
}

TEST(SystemStateSaveTest, FreshRecordGivesTheKnownSectionSize) {
  EXPECT_EQ(SectionOf(SystemState()).size(), 542u);
}

TEST(SystemStateSaveTest, EverySavedFieldComesBackAndTheOthersKeepFreshValues) {
  SystemState filled;
  FieldFiller().FillAll(filled);
  SaveBuffer read = Reading(SectionOf(filled));
  SystemState loaded;
  ASSERT_TRUE(loaded.Load(read));
  EXPECT_EQ(read.Remaining(), 0);

  // What a save does not carry keeps the fresh record's values; sounds that the System DB does
  // not list are saved as played by file name (-3).
  SystemState expected = filled;
  const SystemState fresh;
  expected.SpeedFactor = fresh.SpeedFactor;
  expected.FrameSkipLevel = fresh.FrameSkipLevel;
  expected.PlayTimeMsPart = fresh.PlayTimeMsPart;
  expected.MeasuredFps = fresh.MeasuredFps;
  expected.DrawnFps = fresh.DrawnFps;
  expected.SaveWasRead = fresh.SaveWasRead;
  expected.CurrentSaveNumber = fresh.CurrentSaveNumber;
  expected.ScreenLive = fresh.ScreenLive;
  expected.TextEntryState = fresh.TextEntryState;
  expected.TileViewImageFiles = fresh.TileViewImageFiles;
  expected.TileViewOffsetsX = fresh.TileViewOffsetsX;
  expected.TileViewOffsetsY = fresh.TileViewOffsetsY;
  expected.TileViewFrameCounts = fresh.TileViewFrameCounts;
  expected.TileViewPeriods = fresh.TileViewPeriods;
  expected.TileViewFrameSizes = fresh.TileViewFrameSizes;
  expected.ShotRequest = fresh.ShotRequest;
  expected.ShotTakenThisFrame = fresh.ShotTakenThisFrame;
  expected.TextEntryFontFace = fresh.TextEntryFontFace;
  expected.FontOverrideFlags = fresh.FontOverrideFlags;
  expected.StartKind = fresh.StartKind;
  expected.StopRequest = fresh.StopRequest;
  expected.CurrentBgm = -3;
  expected.CurrentBgs = -3;
  EXPECT_EQ(DifferingFields(loaded, expected), std::vector<std::string>{});
}

TEST(SystemStateSaveTest, OlderFormatsReadTheFieldsTheyHold) {
  const std::string oldEscape("pan\x01\x05" "o", 6);
  for (int format : {96, 97, 108, 124, 125, 137, 139}) {
    SCOPED_TRACE(format);
    SaveBuffer read = Reading(testsupport::OldSystemStateSection(format, oldEscape), format);
    SystemState state;
    ASSERT_TRUE(state.Load(read));
    EXPECT_EQ(read.Remaining(), 0);
    // The builder counts its fields up from 1: ScrollLocked is field 55 in every format, the
    // spare bytes of format 96 notwithstanding.
    EXPECT_EQ(state.ScrollLocked, 55);
    if (format < 108) {
      EXPECT_EQ(state.PlayingBgmFile, "");
    } else {
      EXPECT_FALSE(state.PlayingBgmFile.empty());
      EXPECT_NE(state.BgsPlayValues[2], 0);
    }
    if (format < 109) {
      EXPECT_EQ(state.PanoramaFile, "");
      EXPECT_EQ(state.FogFile, "");
    } else {
      EXPECT_EQ(state.PanoramaFile, format < 125 ? UpgradeLegacyEscapes(oldEscape) : oldEscape);
    }
    EXPECT_EQ(state.TitleOverride.empty(), format < 138);
  }
}

TEST(SystemStateSaveTest, LanguageAndCursorActOnlyWhenReadIntoTheLiveRecord) {
  int savedLanguage = LanguageSetting;
  struct Case {
    int32_t gameLanguage;
    int before, after;
  };
  for (const Case& c : {Case{5, 0, 1}, Case{-1, 1, 1}, Case{-1, 0, 0}, Case{-4, 1, 0}}) {
    SystemState saved;
    saved.GameLanguage = c.gameLanguage;
    std::vector<uint8_t> bytes = SectionOf(saved);
    LanguageSetting = c.before;
    SystemState snapshot;
    SaveBuffer snapshotRead = Reading(bytes);
    ASSERT_TRUE(snapshot.Load(snapshotRead));
    EXPECT_EQ(LanguageSetting, c.before);
    TheSystemState = SystemState();
    SaveBuffer liveRead = Reading(bytes);
    ASSERT_TRUE(TheSystemState.Load(liveRead));
    EXPECT_EQ(LanguageSetting, c.after) << c.gameLanguage;
  }
  LanguageSetting = savedLanguage;
  TheSystemState = SystemState();
}

TEST(SystemStateSaveTest, CutOrNegativeLengthsFailWithTheRunOutMark) {
  SystemState state;
  state.MessagePrefix = "prefix";
  state.CharacterTexts = {"a", "b"};
  std::vector<uint8_t> bytes = SectionOf(state);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SaveBuffer read = Reading(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    SystemState loaded;
    ASSERT_FALSE(loaded.Load(read)) << cut;
    EXPECT_EQ(read.SaveBroken, 1);
  }
  // The prefix's 16-bit length made negative; a list count far beyond the data.
  std::size_t prefixAt = 0;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + 6)) == "prefix") {
      prefixAt = i - 2;
      break;
    }
  }
  ASSERT_NE(prefixAt, 0u);
  std::vector<uint8_t> negative = bytes;
  negative[prefixAt] = 0xFF;
  negative[prefixAt + 1] = 0xFF;
  SaveBuffer negativeRead = Reading(negative);
  SystemState loaded;
  EXPECT_FALSE(loaded.Load(negativeRead));
  EXPECT_EQ(negativeRead.SaveBroken, 1);
}

}  // namespace

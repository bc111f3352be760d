// The system state's save section: its size, the round trip of every saved field, the readers
// of older formats, the live effects of a load into the running record, and damaged sections.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "catalogue/message_catalog.h"
#include "state/system_state.h"
#include "tests/state/system_state_fields.h"
#include "tests/support/save_writer.h"
#include "tests/support/text_code_support.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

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
  expected.FrameInEffectScreen = fresh.FrameInEffectScreen;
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

// An older save in the game's code page holds its file names in the older escape form, whose
// code bytes are no length bytes: they are upgraded before the conversion, which steps over the
// escapes by their length bytes and so keeps their parameter bytes (here a lead byte of the code
// page) as they are.
TEST(SystemStateSaveTest, OlderCodePageTextsAreUpgradedBeforeTheirConversion) {
  const int savedCharacterSet = CharacterSetIndex;
  CharacterSetIndex = 0;
  testsupport::LegacyTextWriter older(LocaleNames[0]);
  older.Escape(5).Text("勇者").Escape(24, {0x82, 0x30, 0x01}).Text("の剣").Escape(31).Text("v");
  const std::string current = Bytes({1, 2, 5}) + "勇者" + Bytes({1, 5, 24, 0x82, 0x30, 1}) +
                              "の剣" + Bytes({1, 2, 1}) + "v";
  SaveBuffer read = Reading(testsupport::OldSystemStateSection(124, older.Bytes()), 124);
  read.SaveIsUtf8 = 0;
  SystemState state;
  ASSERT_TRUE(state.Load(read));
  EXPECT_EQ(state.PanoramaFile, current);
  CharacterSetIndex = savedCharacterSet;
}

TEST(SystemStateSaveTest, LanguageActsOnlyWhenReadIntoTheLiveRecord) {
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

// A short text's length is read as signed: a longer text is saved cut to the longest one it
// reads (at a character boundary), so the save stays readable and the fields after it survive.
TEST(SystemStateSaveTest, LongShortTextsAreCutSoTheSaveStaysReadable) {
  const std::string twoByte = "\xC3\xA9";
  struct Case {
    std::string prefix;
    std::string expected;
  };
  const std::string longest(32766, 'a');
  std::string wide;
  while (wide.size() < 40000) wide += twoByte;
  const Case cases[] = {
      {longest, longest},
      {longest + "b", longest},
      {std::string(65534, 'c'), std::string(32766, 'c')},
      {wide, wide.substr(0, 32766)},
      {"x" + wide, "x" + wide.substr(0, 32764)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix.size());
    SystemState saved;
    saved.MessagePrefix = c.prefix;
    saved.MessageSuffix = "suffix";
    saved.GameLanguage = 1;
    SaveBuffer read = Reading(SectionOf(saved));
    SystemState loaded;
    ASSERT_TRUE(loaded.Load(read));
    EXPECT_EQ(read.SaveBroken, 0);
    EXPECT_EQ(loaded.MessagePrefix, c.expected);
    EXPECT_EQ(loaded.MessageSuffix, "suffix");
    EXPECT_EQ(loaded.GameLanguage, 1);
  }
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

/*
 * Writes BasicData/TileSetData.dat at format levels 1 to 4 and checks the tilesets that
 * LoadTileSetData makes of it. Levels below 4 are widened on loading: empty entries are inserted
 * into tags and flags, and some flags gain a bit, while level 4 comes back unchanged. The level
 * found is left in the global TilesetFormatLevel. Further tests feed wrong bytes, cut files and
 * huge counts, and watch the result, the message boxes and the memory taken.
 */
#include "data/tileset.h"

#include <numeric>

#include <gtest/gtest.h>

#include "tests/data/data_test_support.h"
#include "tests/support/tileset_writer.h"

namespace {

using testsupport::FileForm;
using testsupport::TilesetFileOptions;

class TilesetTest : public datatest::DataFileTest {
 protected:
  bool Load(const std::vector<Tileset>& tilesets, const TilesetFileOptions& options,
            TilesetList& list) {
    Put("BasicData/TileSetData.dat", testsupport::WriteTileSetData(tilesets, options));
    return LoadTileSetData(list);
  }
  // Each tag equals its own index, so after widening a tag's value tells where it came from. The
  // flags start at 0, and the tests set the few they need.
  static Tileset Sample(int tags) {
    Tileset tileset;
    tileset.Name = "草原";
    for (int i = 0; i < kTilesetImageSlots; ++i) {
      tileset.ImageNames[i] = "MapChip/画像" + std::to_string(i) + ".png";
    }
    tileset.Tags.resize(tags);
    std::iota(tileset.Tags.begin(), tileset.Tags.end(), 0);
    tileset.Flags.assign(tags, 0);
    return tileset;
  }
};

TEST_F(TilesetTest, LevelFourRoundTripsInEveryFormAndEncoding) {
  Tileset tileset = Sample(40);
  // The value needs more than one byte, and it has bit 0x100 without 0x200. At an older level the
  // load would add 0x200, so getting it back unchanged shows that level 4 skips that step.
  tileset.Flags[33] = 0x1234567;
  for (FileForm form : {FileForm::Plain, FileForm::Scrambled, FileForm::Extended}) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " utf8 " << utf8);
      TilesetFileOptions options;
      options.protection.form = form;
      options.utf8 = utf8;
      TilesetList list;
      // A second tileset follows the first, so reading the first to a wrong length would spoil the
      // second or the count.
      ASSERT_TRUE(Load({tileset, Sample(32)}, options, list));
      EXPECT_EQ(TilesetFormatLevel, 4);
      ASSERT_EQ(list.Count(), 2);
      EXPECT_EQ(list.Tilesets[0].Name, "草原");
      EXPECT_EQ(list.Tilesets[0].ImageNames, tileset.ImageNames);
      EXPECT_EQ(list.Tilesets[0].Tags, tileset.Tags);  // level 4 is not widened
      EXPECT_EQ(list.Tilesets[0].Flags, tileset.Flags);
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TilesetTest, OlderLevelsAreWidenedToTheNewestLayout) {
  Tileset stored = Sample(40);
  // Two probes for the flag rule. At level 1 the 0x100 is lost because it does not fit one byte.
  // At level 2 it becomes 0x300, and the 0x10 becomes 0x210 at both levels.
  stored.Flags[9] = 0x100;
  stored.Flags[10] = 0x10;
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    TilesetFileOptions options;
    options.level = level;
    TilesetList list;
    ASSERT_TRUE(Load({stored}, options, list));
    EXPECT_EQ(TilesetFormatLevel, level);
    const Tileset& read = list.Tilesets[0];
    // Level 3 stores 16 image names and the older levels 8. The remaining slots have to be empty.
    const int slots = level == 3 ? 16 : 8;
    for (int i = 0; i < kTilesetImageSlots; ++i) {
      EXPECT_EQ(read.ImageNames[i], i < slots ? stored.ImageNames[i] : "") << i;
    }
    std::vector<uint8_t> tags(stored.Tags.begin(), stored.Tags.begin() + 8);
    std::vector<int32_t> storedFlags = stored.Flags;
    if (level == 1) {
      for (auto& flag : storedFlags) flag &= 0xFF;  // one byte per flag at level 1
    }
    std::vector<int32_t> flags(storedFlags.begin(), storedFlags.begin() + 8);
    std::size_t rest = 8;
    // Builds the expected layout by hand. Up to level 2, 8 empty entries go in at index 8 and 16
    // more at index 16, so old entry 8 lands at 32. At level 3 just the 16 go in, and old entry 16
    // lands at 32.
    if (level <= 2) {
      tags.insert(tags.end(), 8, 0);
      flags.insert(flags.end(), 8, 0);
    } else {
      tags.insert(tags.end(), stored.Tags.begin() + 8, stored.Tags.begin() + 16);
      flags.insert(flags.end(), storedFlags.begin() + 8, storedFlags.begin() + 16);
      rest = 16;
    }
    tags.insert(tags.end(), 16, 0);
    flags.insert(flags.end(), 16, 0);
    tags.insert(tags.end(), stored.Tags.begin() + rest, stored.Tags.end());
    flags.insert(flags.end(), storedFlags.begin() + rest, storedFlags.end());
    if (level <= 2) {
      for (auto& flag : flags) {
        // Either of the bits 0x100 and 0x10 is enough to bring in 0x200.
        if (flag & 0x110) flag |= 0x200;
      }
    }
    EXPECT_EQ(read.Tags, tags);
    EXPECT_EQ(read.Flags, flags);
    // 40 + 8 + 16 = 64 entries up to level 2, 40 + 16 = 56 at level 3.
    EXPECT_EQ(read.Tags.size(), level <= 2 ? 64u : 56u);
  }
}

TEST_F(TilesetTest, WideningFlagExamplesAndShortLists) {
  struct Case {
    int level;
    int32_t stored, expected;
  };
  // Level 1 is tried with 0x10 because its flags are one byte wide. Level 3 moves entries but
  // leaves the bits alone, so 0x100 stays 0x100.
  const std::vector<Case> cases = {{1, 0x10, 0x210}, {2, 0x100, 0x300}, {3, 0x100, 0x100},
                                   {4, 0x100, 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Tileset tileset = Sample(40);
    tileset.Flags[30] = c.stored;
    TilesetFileOptions options;
    options.level = c.level;
    TilesetList list;
    ASSERT_TRUE(Load({tileset}, options, list));
    // Index 30 lies behind the insertion points: it moves by 24 up to level 2, by 16 at level 3
    // and not at all at level 4.
    EXPECT_EQ(list.Tilesets[0].Flags[c.level <= 2 ? 54 : c.level == 3 ? 46 : 30], c.expected);
  }
  // Lists shorter than the insertion points are padded first.
  TilesetFileOptions options;
  options.level = 1;
  TilesetList list;
  ASSERT_TRUE(Load({Sample(5)}, options, list));
  // Five entries are padded to 8, then 8 and 16 are inserted, which makes 32. The original tags
  // keep their indexes.
  EXPECT_EQ(list.Tilesets[0].Tags.size(), 32u);
  EXPECT_EQ(list.Tilesets[0].Tags[4], 4);
}

TEST_F(TilesetTest, WrongBytesAreRefusedOrReported) {
  TilesetList list;
  TilesetFileOptions closing;
  closing.closingByte = 0xD2;
  // A wrong closing byte refuses the file and shows a box.
  EXPECT_FALSE(Load({Sample(32)}, closing, list));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "ファイル読み込みエラー");

  kit::os::ClearRecordedMessageBoxes();
  TilesetFileOptions marker;
  marker.recordMarker = 0x00;
  // A wrong record marker is reported too, but the list still counts as loaded.
  EXPECT_TRUE(Load({Sample(32)}, marker, list));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "");

  kit::os::ClearRecordedMessageBoxes();
  TilesetFileOptions version;
  version.level = 5;  // version byte 0xD3
  EXPECT_FALSE(Load({Sample(32)}, version, list));
  std::filesystem::remove(folder_ + "BasicData/TileSetData.dat");
  EXPECT_FALSE(LoadTileSetData(list));
  // Neither the unknown version nor the absent file shows a box: both are told by the return value
  // alone.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TilesetTest, EveryTruncationIsReportedBroken) {
  TilesetFileOptions options;
  options.level = 2;
  const std::vector<uint8_t> file = testsupport::WriteTileSetData({Sample(34)}, options);
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    Put("BasicData/TileSetData.dat", std::vector<uint8_t>(file.begin(), file.begin() + length));
    TilesetList list;
    datatest::ResetLargestAllocation();
    // The full length is part of the loop, so the one successful load proves the uncut file good.
    EXPECT_EQ(LoadTileSetData(list), length == file.size());
    EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  }
}

TEST_F(TilesetTest, OversizedCountsAndFlippedCheckByte) {
  const std::vector<uint8_t> file = testsupport::WriteTileSetData({Sample(32)});
  const std::size_t tagCountAt = kDataFileHeaderLength + 1 + 4 + (4 + 7) /* name */;
  // Two int32 fields are overwritten in turn: the one a single byte past the header, and the one
  // right behind the first tileset's name, whose 4 + 7 bytes are the length and the six bytes of
  // text with a zero.
  for (std::size_t at : {std::size_t{kDataFileHeaderLength + 1}, tagCountAt}) {
    SCOPED_TRACE(at);
    testsupport::ByteWriter patched;
    patched.Data() = file;
    patched.PatchInt32(at, 0x7FFFFFFF);
    Put("BasicData/TileSetData.dat", patched.Data());
    TilesetList list;
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(LoadTileSetData(list));
    EXPECT_LE(datatest::LargestAllocation(), file.size() + datatest::kAllocationSlack);
  }

  TilesetFileOptions scrambled;
  scrambled.protection.form = FileForm::Extended;
  std::vector<uint8_t> protectedFile = testsupport::WriteTileSetData({Sample(32)}, scrambled);
  // One flipped bit in a protected file fails the load, asks for exit code 1 and leaves the
  // .broken file. The single exit code shows that the oversized numbers above did not ask for an
  // exit.
  protectedFile[2] ^= 0x08;
  Put("BasicData/TileSetData.dat", protectedFile);
  TilesetList list;
  EXPECT_FALSE(LoadTileSetData(list));
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  EXPECT_TRUE(Exists("BasicData/TileSetData.dat.broken"));
}

}  // namespace

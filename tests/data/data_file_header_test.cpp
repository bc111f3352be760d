/*
 * Tests how a data file's header is classified, how its body is descrambled and checked, and what
 * happens when the check fails. The scrambler tests compare the library's routines with plain
 * reference versions written here, over many lengths, keys and offsets. The header tests build
 * small files with MakeFile, put them into the global TheLoadBuffer, let ReadDataFileHeader take
 * the header off and then read the body. CheckDataFileBody comes last, once the body has been
 * consumed. Exit codes are recorded by the base fixture, so a failed check does not end the test
 * program.
 */
#include "data/data_file_header.h"

#include <gtest/gtest.h>

#include <random>

#include "base/load_buffer.h"
#include "data/scrambler.h"
#include "tests/data/data_test_support.h"
#include "tests/support/byte_writer.h"

namespace {

using testsupport::ByteWriter;
using testsupport::DataFileProtection;
using testsupport::FileForm;

// Maps the writer's form to the reader's own enum, so that the expected value does not come from
// the code under test.
DataFileHeaderForm FormOf(FileForm form) {
  switch (form) {
    case FileForm::Plain: return DataFileHeaderForm::Plain;
    case FileForm::Extended: return DataFileHeaderForm::Extended;
    default: return DataFileHeaderForm::Scrambled;
  }
}

class DataFileHeaderTest : public datatest::DataFileTest {
 protected:
  // A small data file: an int32 and a string after the header.
  std::vector<uint8_t> MakeFile(FileForm form, const DataFileHeaderRoles& roles, char kind,
                                bool utf8 = true) {
    DataFileProtection protection;
    protection.form = form;
    // The writer's string encoding has to agree with the utf8 flag given to FinishDataFile, or the
    // text would not read back.
    ByteWriter writer(utf8 ? -1 : 1);
    testsupport::BeginDataFile(writer, protection);
    writer.Int32(4242);
    writer.String("本文");
    // Runs after the body is written, because scrambling and the check value need the finished
    // bytes.
    testsupport::FinishDataFile(writer.Data(), roles, kind, utf8, protection);
    return writer.Data();
  }
};

TEST(DataFileHeaderForms, LettersTellTheForm) {
  struct Case {
    const char* what;
    std::array<uint8_t, 10> bytes;
    DataFileHeaderForm form;
  };
  // The first two rows share K, U, V and O but differ at byte 6 and in the kind letter at byte 8.
  // Asked for kind 'C', the second row counts as scrambled, not as an error: whatever matches
  // neither known pattern falls into that form.
  const std::vector<Case> cases = {
      {"plain", {0, 'K', 0, 0, 'U', 'V', 'U', 'O', 'C', 0}, DataFileHeaderForm::Plain},
      {"plain letters, other kind", {0, 'K', 0, 0, 'U', 'V', 0, 'O', 'M', 0},
       DataFileHeaderForm::Scrambled},
      {"extended", {9, 'P', 1, 2, 3, 'T', 4, 'K', 5, 6}, DataFileHeaderForm::Extended},
      {"anything else", {9, 'K', 1, 2, 'U', 'X', 4, 'O', 'C', 6}, DataFileHeaderForm::Scrambled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClassifyDataFileHeader(c.bytes.data(), 'C'), c.form);
  }
}

TEST(Scrambler, PassesAreTheirOwnInverseAndTheCheckSeesOneFlippedBit) {
  std::vector<uint8_t> plain(1001);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> bytes = plain;
  ApplyScramblePass(bytes.data(), bytes.size(), 0x3A);
  EXPECT_NE(bytes, plain);
  std::vector<uint8_t> otherKey = plain;
  ApplyScramblePass(otherKey.data(), otherKey.size(), 0x3B);
  EXPECT_NE(otherKey, bytes);
  // The pass XORs a stream that depends only on key and position, so the same key a second time
  // cancels the first.
  ApplyScramblePass(bytes.data(), bytes.size(), 0x3A);
  EXPECT_EQ(bytes, plain);

  uint8_t check = ComputeCheckValue(plain.data(), plain.size());
  // First, middle and last byte, so that a check which skips either end of the buffer is noticed.
  for (std::size_t at : {std::size_t{0}, std::size_t{500}, plain.size() - 1}) {
    std::vector<uint8_t> flipped = plain;
    flipped[at] ^= 0x10;
    EXPECT_NE(ComputeCheckValue(flipped.data(), flipped.size()), check) << at;
  }
}

// The stream and the check as the scrambler's header states them, byte by byte and bit by bit.
void ReferencePass(std::vector<uint8_t>& bytes, uint8_t key) {
  uint32_t state = ScramblerSeed() ^ (static_cast<uint32_t>(key) * 0x01000193u);
  // A state of zero would stay zero through the shifts and XORs below, and the pass would change
  // nothing.
  if (state == 0) state = 0x6D2B79F5u;
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    // One state serves four bytes, lowest byte first: at j = 5 the second state is in use and its
    // bits 8 to 15 are applied.
    if (j % 4 == 0) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
    }
    bytes[j] ^= static_cast<uint8_t>(state >> (8 * (j % 4)));
  }
}

// A bitwise CRC-8 with polynomial 0x07, highest bit first. With value 0 and the single byte 0x01,
// seven shifts give 0x80 and the eighth gives 0x07. The value parameter lets a check go on from an
// earlier result.
uint8_t ReferenceCheck(const uint8_t* bytes, std::size_t count, uint8_t value = 0x5A) {
  for (std::size_t i = 0; i < count; ++i) {
    value ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80) ? static_cast<uint8_t>((value << 1) ^ 0x07) : static_cast<uint8_t>(value << 1);
    }
  }
  return value;
}

TEST(Scrambler, CombinedPassesAndTheCheckMatchTheirDefinitionAtEveryLength) {
  const std::vector<std::vector<uint8_t>> keySets = {{0x3A}, {1, 2}, {7, 0, 200}, {9, 8, 7, 6}};
  // The lengths sit on and beside multiples of 4, 8 and 16, where a routine working in wider steps
  // has to handle a remainder; 0 covers the empty buffer.
  for (std::size_t length : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 1001, 16384, 70001, 262147}) {
    std::vector<uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(ComputeCheckValue(plain.data(), length), ReferenceCheck(plain.data(), length)) << length;
    const std::size_t half = length / 2;
    // A check continued over the second half must equal one taken in a single run, wherever the
    // split falls: length 7 splits into 3 and 4.
    EXPECT_EQ(ContinueCheckValue(ComputeCheckValue(plain.data(), half), plain.data() + half, length - half),
              ReferenceCheck(plain.data(), length))
        << length;
    for (const std::vector<uint8_t>& keys : keySets) {
      std::vector<uint8_t> expected = plain;
      // The reference applies the keys one after another, while the library takes them in one
      // call. XOR makes the order irrelevant, so both must give the same bytes.
      for (uint8_t key : keys) ReferencePass(expected, key);
      std::vector<uint8_t> bytes = plain;
      ApplyScramblePasses(bytes.data(), length, keys.data(), static_cast<int>(keys.size()));
      EXPECT_EQ(bytes, expected) << length << " bytes, " << keys.size() << " keys";
      std::vector<uint8_t> single = plain;
      ApplyScramblePass(single.data(), length, keys[0]);
      std::vector<uint8_t> singleExpected = plain;
      ReferencePass(singleExpected, keys[0]);
      EXPECT_EQ(single, singleExpected) << length;
    }
  }
}

TEST(Scrambler, TheCheckGoesOnFromAnyRegisterAtAnyOffset) {
  // Random bytes (a pattern with a short period can hide a wrong fold), the check continued from
  // every kind of register, over lengths around the 64-byte steps and from unaligned starts.
  std::mt19937 random(12345);
  std::vector<uint8_t> bytes(200003);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  for (uint8_t start : {0x00, 0x01, 0x5A, 0x80, 0xFF}) {
    for (std::size_t offset : {0, 1, 7, 13}) {
      // The longest length, 200003 - 13, ends exactly at the end of the buffer when the offset is
      // 13, the largest one used.
      for (std::size_t length : {0, 63, 64, 127, 128, 129, 191, 192, 255, 256, 257, 1000, 4099, 200003 - 13}) {
        const uint8_t* p = bytes.data() + offset;
        EXPECT_EQ(ContinueCheckValue(start, p, length), ReferenceCheck(p, length, start))
            << int(start) << " " << offset << " " << length;
      }
    }
  }
}

TEST(Scrambler, AllZeroKeysLeaveTheBytesAndTheCheckByte) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<uint8_t> before = bytes;
  uint8_t keys[3] = {0, 0, 0};
  uint8_t check = 0x77;
  EXPECT_TRUE(DescrambleDataFile(bytes.data(), 10, 12, 3, keys, -1, &check, "none"));
  EXPECT_EQ(bytes, before);
  EXPECT_EQ(check, 0x77);
}

TEST_F(DataFileHeaderTest, EveryFormReadsTheSameBody) {
  struct Case {
    const char* what;
    FileForm form;
    const DataFileHeaderRoles* roles;
    char kind;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {"plain data file", FileForm::Plain, &kDataFileHeaderRoles, 'C', true},
      {"scrambled data file", FileForm::Scrambled, &kDataFileHeaderRoles, 'M', true},
      {"extended data file", FileForm::Extended, &kDataFileHeaderRoles, 'C', true},
      {"scrambled legacy data file", FileForm::Scrambled, &kDataFileHeaderRoles, 'C', false},
      {"plain Game.dat", FileForm::Plain, &kGameDatHeaderRoles, 'M', true},
      {"scrambled Game.dat", FileForm::Scrambled, &kGameDatHeaderRoles, 'M', false},
      {"extended Game.dat", FileForm::Extended, &kGameDatHeaderRoles, 'M', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheLoadBuffer.LoadBytes(MakeFile(c.form, *c.roles, c.kind, c.utf8));
    DataFileHeader header = ReadDataFileHeader(c.kind, *c.roles, "file");
    EXPECT_EQ(header.Form, FormOf(c.form));
    EXPECT_EQ(StringsAreUtf8, c.utf8);
    // A plain data file carries no keys, but Game.dat has them even in its plain form, so the
    // roles count here as well as the form.
    EXPECT_EQ(header.HasKeys(), c.form != FileForm::Plain || c.roles == &kGameDatHeaderRoles);
    EXPECT_EQ(TheLoadBuffer.ReadInt32(), 4242);
    EXPECT_EQ(TheLoadBuffer.ReadString(), "本文");
    if (c.form == FileForm::Extended) {
      EXPECT_EQ(header.ExtraBlock, testsupport::DefaultExtraBlock());
    }
    // A negative checkOffset means that this kind of file has no check byte, so there is nothing
    // to compare.
    if (c.roles->checkOffset >= 0) {
      EXPECT_TRUE(CheckDataFileBody(header, "file"));
    }
  }
  EXPECT_TRUE(exitCodes_.empty());
}

TEST_F(DataFileHeaderTest, ExtraBlockLongerThanTheFileIsAReadError) {
  DataFileProtection protection;
  protection.form = FileForm::Extended;
  ByteWriter writer;
  testsupport::BeginDataFile(writer, protection);
  // Overwrites the length of the extra block before FinishDataFile completes the file, so the
  // length is the only thing wrong. The reader must throw instead of running past the end of the
  // buffer.
  writer.PatchInt32(kDataFileHeaderLength + 5, 0x7FFFFFF0);
  testsupport::FinishDataFile(writer.Data(), kDataFileHeaderRoles, 'C', true, protection);
  TheLoadBuffer.LoadBytes(writer.Data());
  EXPECT_THROW(ReadDataFileHeader('C', kDataFileHeaderRoles, "file"), DataReadError);
}

TEST_F(DataFileHeaderTest, FailedCheckRenamesWithoutReplacingAndExitsWithOne) {
  std::vector<uint8_t> file = MakeFile(FileForm::Scrambled, kDataFileHeaderRoles, 'C');
  file[2] ^= 0x01;  // the check byte
  Put("old.broken", {'o', 'l', 'd'});
  Put("old.brokenx", {'o', 'l', 'd', 'x'});
  const struct {
    const char* name;
    const char* renamedTo;
  } cases[] = {{"a.dat", "a.dat.broken"}, {"old", "old.brokenxx"}};
  // For "old" both old.broken and old.brokenx are taken, so another x is added until a free name
  // is found: old.brokenxx. The exit codes are cleared on each pass because the check adds one
  // every time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exitCodes_.clear();
    std::string path = Put(c.name, file);
    ASSERT_TRUE(TheLoadBuffer.LoadFileWhole(path));
    DataFileHeader header = ReadDataFileHeader('C', kDataFileHeaderRoles, path);
    // Moves to the end of the body, where a loader stands when it asks for the check.
    TheLoadBuffer.SkipBytes(TheLoadBuffer.Remaining());
    EXPECT_FALSE(CheckDataFileBody(header, c.name));
    EXPECT_EQ(exitCodes_, std::vector<int>{1});
    EXPECT_FALSE(Exists(c.name));
    EXPECT_TRUE(Exists(c.renamedTo));
  }
  // The files that already held the names must keep their bytes, since a rename may otherwise
  // replace its target.
  EXPECT_EQ(testsupport::ReadFixtureFile(folder_ + "old.broken"),
            (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(testsupport::ReadFixtureFile(folder_ + "old.brokenx"),
            (std::vector<uint8_t>{'o', 'l', 'd', 'x'}));
}

TEST_F(DataFileHeaderTest, FileThatCannotBeRenamedStillEndsTheProcess) {
  // Not a loose file (as an archive member would be): the rename gives up at once.
  EXPECT_EQ(RenameBrokenFile(folder_ + "nowhere.dat"), "");
  HandleBrokenDataFile(folder_ + "nowhere.dat", "nowhere.dat");
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  // Before the game runs the error band is silent: the message comes as a box instead.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("ファイル nowhere.dat が改竄された"), std::string::npos);
}

}  // namespace

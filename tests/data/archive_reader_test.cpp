/*
 * Takes archives from probing to reading: a data file is classified by its header, a key text is
 * chosen from built-in defaults, environment variables or a key file, and ArchiveReader opens an
 * image with it and decodes the members. Images and key files are built by the test support code,
 * so the tests know the plain content they should get back. A buffer handed to the reader has to
 * live until Close, which undoes what opening changed in it. The probe and key file tests work on
 * real files in a scratch folder, since both look things up by path.
 */
#include "data/archive_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/archive_key_file.h"
#include "data/archive_keys.h"
#include "tests/support/archive_writer.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::ArchiveCoding;
using testsupport::ArchiveOptions;
using testsupport::ArchiveWriter;

// A literal becomes a string_view that ends at its first zero byte, so content passed this way
// cannot hold one: "DX\x08" gives exactly 3 bytes.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testsupport::MakeScratchFolder("archive-reader"); }
  void TearDown() override { testsupport::RemoveScratchFolder(folder_); }
  // File names are appended to it directly, so it has to end with a separator for the files to
  // land inside the folder.
  std::string folder_;
};

TEST_F(ArchiveReaderTest, ProbeClassifiesDataSources) {
  auto archive = [](uint16_t signature, uint16_t version, uint16_t kind) {
    ArchiveOptions options;
    options.Signature = signature;
    options.Version = version;
    options.DataKind = kind;
    ArchiveWriter writer(options);
    writer.AddFile("Game.dat", Bytes("x"));
    return writer.Build();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  };
  // The version is judged before the kind: version 6 gives 9 although its kind 0 would give 10 in
  // version 8. In the last case the bytes 'D' 'X' read as the little-endian signature 0x5844, and
  // 08 with a missing high byte as version 8; the missing kind reads as 0, hence 10.
  const Case cases[] = {
      {"kind 0", archive(0x5844, 8, 0), 10},
      {"kind 300", archive(0x5844, 8, 300), 11},
      {"kind 314", archive(0x5844, 8, 314), 12},
      {"kind 1000", archive(0x5844, 8, 1000), 1000},
      {"unknown kind 5", archive(0x5844, 8, 5), -3},
      {"older version", archive(0x5844, 6, 0), 9},
      {"not an archive", Bytes("PK\x03\x04 a zip file"), -2},
      {"empty file", {}, -2},
      {"header cut short: missing bytes read as zeros", Bytes("DX\x08"), 10},
  };
  // The path is the same for every case, so a difference in the result can only come from the
  // bytes.
  for (const Case& c : cases) {
    std::string path = folder_ + "Data.kuvo";
    ASSERT_TRUE(testsupport::WriteBytesToFile(path, c.bytes));
    EXPECT_EQ(ProbeDataFile(path), c.expected) << c.what;
  }
  // With neither the file nor a folder of its base name the probe gives -1, so this check has to
  // run before the folder is made. The folder "Data" alone then gives 0 for "Data.kuvo".
  std::filesystem::remove(folder_ + "Data.kuvo");
  EXPECT_EQ(ProbeDataFile(folder_ + "Data.kuvo"), -1);
  std::filesystem::create_directories(folder_ + "Data");
  EXPECT_EQ(ProbeDataFile(folder_ + "Data.kuvo"), 0);
  EXPECT_EQ(ProbeDataFile(folder_ + "data.KUVO"), 0);  // names are found in any case
}

TEST_F(ArchiveReaderTest, ImageDecipheredInPlaceIsEncipheredBackOnClose) {
  // K = 1 codes the two ends of the big member; K = 0 leaves every non-empty member raw behind
  // an empty Huffman stream.
  for (uint8_t partialKiB : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "K " << int(partialKiB));
    ArchiveOptions options;
    options.KeyText = "ImageKey";
    options.PartialKiB = partialKiB;
    ArchiveWriter writer(options);
    std::vector<uint8_t> big(5000);
    // Values climb by 7 over 13 bytes (0, 0, 1, 1, 2, 2, ...) and wrap to 0 at i = 476, which
    // leaves repeats for the LZ step to find.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 / 13);
    writer.AddFile("Sub/Big.dat", big, ArchiveCoding::HuffmanLz);
    writer.AddFile("Small.dat", Bytes("huffman"), ArchiveCoding::Huffman);
    writer.AddFile("Plain.dat", Bytes("plain"));
    writer.AddFile("Empty.dat", {}, ArchiveCoding::Lz);
    const std::vector<uint8_t> original = writer.Build();

    // With inPlace the reader deciphers the caller's own buffer, so the image differs from the
    // original while open; without it the buffer is never touched. Each pass starts from a new
    // copy, so a badly restored image cannot affect the next one.
    for (bool inPlace : {true, false}) {
      std::vector<uint8_t> image = original;
      ArchiveReader reader;
      ASSERT_TRUE(reader.OpenFromMemory(image.data(), image.size(), "ImageKey", inPlace));
      EXPECT_EQ(image != original, inPlace);
      // One vector serves all four reads, and each member is shorter than the one before (5000, 7,
      // 5 and 0 bytes), so leftovers from an earlier read would show in the comparisons.
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(reader.ReadMember("sub\\big.DAT", bytes));
      EXPECT_EQ(bytes, big);
      ASSERT_TRUE(reader.ReadMember("Small.dat", bytes));
      EXPECT_EQ(bytes, Bytes("huffman"));
      ASSERT_TRUE(reader.ReadMember("Plain.dat", bytes));
      EXPECT_EQ(bytes, Bytes("plain"));
      ASSERT_TRUE(reader.ReadMember("Empty.dat", bytes));
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(reader.BuildFileKeyText(reader.Index().FindFile("Sub/Big.dat")),
                "ImageKeyBIG.DATSUB");
      reader.Close();
      EXPECT_FALSE(reader.IsOpen());
      EXPECT_EQ(image, original);
    }
    // The wrong key text does not open the image, and leaves it untouched.
    std::vector<uint8_t> image = original;
    ArchiveReader reader;
    EXPECT_FALSE(reader.OpenFromMemory(image.data(), image.size(), "OtherKey"));
    EXPECT_EQ(image, original);
  }
}

// The image is keyed with 63 letters and opened with 70, which works only if the reader drops the
// last 7. The member's key text has to start from the same cut text, or its data would not
// decipher.
TEST_F(ArchiveReaderTest, KeyTextLongerThan63BytesIsCut) {
  const std::string longKey(70, 'k');
  ArchiveOptions options;
  options.KeyText = longKey.substr(0, 63);
  ArchiveWriter writer(options);
  writer.AddFile("Sub/Member.dat", Bytes("keyed member"), ArchiveCoding::Lz);
  std::vector<uint8_t> image = writer.Build();
  const std::vector<uint8_t> original = image;
  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenFromMemory(image.data(), image.size(), longKey));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(reader.ReadMember("Sub/Member.dat", bytes));
  EXPECT_EQ(bytes, Bytes("keyed member"));
  EXPECT_EQ(reader.BuildFileKeyText(reader.Index().FindFile("Sub/Member.dat")),
            longKey.substr(0, 63) + "MEMBER.DATSUB");
  reader.Close();
  EXPECT_EQ(image, original);
}

TEST_F(ArchiveReaderTest, ReaderKeyAlgorithmsAgreeWithTheFormat) {
  uint8_t key[kArchiveKeySize];
  ArchiveReader::MakeKey("KQTRMZWP", 8, key);
  EXPECT_EQ(ArchiveKey(std::to_array(key)), CreateArchiveKey("KQTRMZWP", "KQTRMZWP"));
  EXPECT_EQ(ArchiveReader::Crc32("123456789", 9), 0xCBF43926u);
  // Zero bytes XORed with the key show the key itself: position 10 starts at key byte 10 mod 7 =
  // 3.
  uint8_t data[10] = {};
  ArchiveReader::XorData(data, sizeof(data), 10, key);
  EXPECT_EQ(data[0], key[3]);
  // A reader that probed nothing is empty, and closing it does nothing.
  ArchiveReader empty;
  EXPECT_FALSE(empty.IsOpen());
  empty.Close();
}

// Sets an environment variable for one scope and puts the earlier state back at its end. Guards in
// one scope are destroyed in reverse order, so nested changes of the same name unwind correctly.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the literals used here do. The
  // value needs no such care, because setenv copies it.
  const char* name_;
  std::string old_;
  // Tells a variable that was set to an empty string from one that was not set, so that the
  // destructor restores the first and removes the second.
  bool had_ = false;
};

// The first checks expect the KUVO_ARCHIVE_ variables used below to be unset in the environment
// the tests are started from.
TEST(ArchiveKeySettings, BuiltInKeysAreDefaultsTheEnvironmentOverrides) {
  EXPECT_EQ(DefaultArchiveKeyText(), "KQTRMZWP");
  EXPECT_EQ(ArchiveKeyTextForKind(10).size(), 30u);
  EXPECT_EQ(ArchiveKeyTextForKind(11).size(), 40u);
  EXPECT_EQ(ArchiveKeyTextForKind(12), DrawArchiveKeyText(kDefaultArchiveKindSeed));
  EXPECT_EQ(ArchiveKeyTextForKind(12).size(), 45u);
  EXPECT_EQ(ArchiveKeyTextForKind(1000), "");
  // The generator: the first value for seed 1 is 41 (index 41 is 'p').
  EXPECT_EQ(DrawArchiveKeyText(1)[0], 'p');
  {
    ScopedEnvironment key("KUVO_ARCHIVE_KEY", "OTHERKEY");
    ScopedEnvironment kind10("KUVO_ARCHIVE_KEY_10", "ten");
    ScopedEnvironment seed("KUVO_ARCHIVE_SEED_12", "0x1234");
    EXPECT_EQ(DefaultArchiveKeyText(), "OTHERKEY");
    EXPECT_EQ(ArchiveKeyTextForKind(10), "ten");
    EXPECT_EQ(ArchiveKeyTextForKind(12), DrawArchiveKeyText(0x1234));
    // Set only after the seed has been checked: an explicit key text for kind 12 wins over the
    // seed and would hide its effect.
    ScopedEnvironment kind12("KUVO_ARCHIVE_KEY_12", "twelve");
    EXPECT_EQ(ArchiveKeyTextForKind(12), "twelve");
  }
  {
    // One character more than the 63 a key text may have. Such a value is ignored in favour of the
    // default, not cut as OpenFromMemory does.
    ScopedEnvironment tooLong("KUVO_ARCHIVE_KEY", std::string(64, 'x').c_str());
    EXPECT_EQ(DefaultArchiveKeyText(), "KQTRMZWP");
  }
}

TEST_F(ArchiveReaderTest, KeyFileGivesKeyTextAndExtension) {
  const std::string exe = folder_ + "exe/";
  const std::string data = folder_ + "exe/Data/";
  std::filesystem::create_directories(data);
  std::string extension = ".kuvo";
  EXPECT_EQ(FindArchiveKeyFile(-1, extension, exe, data), "");

  ASSERT_TRUE(testsupport::WriteBytesToFile(exe + "List.data",
                                            testsupport::BuildArchiveKeyFile("list key", 1)));
  ASSERT_TRUE(testsupport::WriteBytesToFile(exe + "game.KUVO",
                                            testsupport::BuildArchiveKeyFile("game key", 2)));
  // Both files are present, and "game.KUVO" wins over "List.data" whatever its letter case. The
  // extension comes from the selector stored in the file, not from the file's name: selector 2
  // gives ".pak" here, and 7 gives ".resource" below.
  EXPECT_EQ(FindArchiveKeyFile(-1, extension, exe, data), "game key");
  EXPECT_EQ(extension, ".pak");
  EXPECT_EQ(FindArchiveKeyFile(3, extension, exe, data), "");  // other modes find nothing
  EXPECT_EQ(FindArchiveKeyFile(0, extension, exe, data), "");  // nothing in the data folder

  // Base names are the outer loop: "Game" with ".data" comes before "List" with ".kuvo".
  std::filesystem::remove(exe + "game.KUVO");
  // Both earlier files have to go: "game.KUVO" would still be found first and hide the order
  // tested next.
  std::filesystem::remove(exe + "List.data");
  ASSERT_TRUE(testsupport::WriteBytesToFile(exe + "Game.data",
                                            testsupport::BuildArchiveKeyFile("Game.data key", 7)));
  ASSERT_TRUE(testsupport::WriteBytesToFile(exe + "List.kuvo",
                                            testsupport::BuildArchiveKeyFile("List.kuvo key", 0)));
  EXPECT_EQ(FindArchiveKeyFile(-1, extension, exe, data), "Game.data key");
  EXPECT_EQ(extension, ".resource");

  // Mode 0 looks in the data folder, so the key files still lying in the exe folder must not be
  // picked up. The 128-byte key comes back whole; the 63-byte cut is not made here.
  ASSERT_TRUE(testsupport::WriteBytesToFile(
      data + "BasicData2.bin", testsupport::BuildArchiveKeyFile(std::string(128, 'k'), 3, 0)));
  EXPECT_EQ(FindArchiveKeyFile(0, extension, exe, data), std::string(128, 'k'));
  EXPECT_EQ(extension, ".bin");
}

TEST(ArchiveKeyFile, DamagedKeyFilesGiveNoKey) {
  struct Case {
    const char* what;
    // Offset 0 means that no byte is changed; the damage is then the selector 8 itself. The other
    // cases use the valid selector 0, so their refusal can only come from the changed byte.
    std::size_t offset;  // a byte changed after the file was made (scrambled)
    int selector;
  };
  const Case cases[] = {
      {"selector outside 0..7", 0, 8},
      {"a changed body byte fails the check", 20, 0},
      {"a changed letter", 1, 0},
      {"a changed marker", 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = testsupport::BuildArchiveKeyFile("key text", c.selector);
    if (c.offset != 0) bytes[c.offset] ^= 0x40;
    std::string key;
    int selector = -1;
    EXPECT_FALSE(ParseArchiveKeyFile(bytes, key, selector)) << c.what;
    EXPECT_EQ(key, "") << c.what;
  }
  // Every cut length reads as no key file, never outside the bytes.
  const std::vector<uint8_t> good = testsupport::BuildArchiveKeyFile("abc", 1);
  // Stops one short of the full length, which is parsed afterwards to show that the cut alone
  // caused the refusals.
  for (std::size_t length = 0; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + length);
    std::string key;
    int selector = -1;
    EXPECT_FALSE(ParseArchiveKeyFile(cut, key, selector)) << length;
  }
  std::vector<uint8_t> whole = good;
  std::string key;
  int selector = -1;
  EXPECT_TRUE(ParseArchiveKeyFile(whole, key, selector));
  EXPECT_EQ(key, "abc");
  EXPECT_EQ(selector, 1);
}

}  // namespace

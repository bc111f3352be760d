/*
 * Writes small archives into a scratch folder and reads their members back through the kit's file
 * functions, under the paths the files would have if they lay loose in the data folder. The
 * archive settings are global to the process, so the fixture sets them before each test and clears
 * up after it. Tests usually build an archive with ArchiveWriter, write it to disk, adjust the
 * settings and compare what ReadThroughKit returns with the bytes packed. Others use up
 * descriptors or handles, or damage an archive byte by byte.
 */
#include "data/archive_file_layer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "data/archive_format.h"
#include "platform/file.h"
#include "platform/kit_options.h"
#include "tests/support/archive_writer.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::ArchiveCoding;
using testsupport::ArchiveOptions;
using testsupport::ArchiveWriter;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The same arguments give the same bytes, because the standard fixes the output of mt19937; a test
// can call this again to get the expected content. With noisy set every byte is random, which
// leaves the coders little to shorten. Otherwise about three steps in four add a whole word, so
// the data repeats itself.
std::vector<uint8_t> GameBytes(std::size_t size, uint32_t seed, bool noisy) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  static const char* words[] = {"Hero ", "Slime ", "Potion ", "宿屋 ", "\r\n", "\x01\x02"};
  while (out.size() < size) {
    if (noisy || random() % 4 == 0) {
      out.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* w = words[random() % 6];
      out.insert(out.end(), w, w + std::strlen(w));
    }
  }
  // The last word may overshoot, so the result is cut to the exact size.
  out.resize(size);
  return out;
}

// A small game's data folder: files of every size class, folders three deep.
const std::map<std::string, std::vector<uint8_t>>& GameFiles() {
  // Built on the first call and kept, so the returned reference stays valid. Each path has a
  // folder in front, which Pack needs when it cuts at the first slash. The empty file and the
  // one-byte file are the smallest members to pack.
  static const std::map<std::string, std::vector<uint8_t>> files = {
      {"BasicData/Game.dat", GameBytes(3000, 1, false)},
      {"BasicData/SysDatabase.dat", GameBytes(40000, 2, false)},
      {"MapData/Map001.mps", GameBytes(9000, 3, false)},
      {"Picture/face/Hero.png", GameBytes(12000, 4, true)},
      {"Sound/silence.ogg", {}},
      {"Data2/readme.txt", Bytes("x")},
  };
  return files;
}

// Failures come back as marker texts, so a comparison with the expected bytes fails and shows the
// reason.
std::vector<uint8_t> ReadThroughKit(const std::string& path) {
  int handle = kit::OpenReadFile(path);
  if (handle == 0) return Bytes("<missing>");
  int64_t size = kit::GetFileSizeByPath(path);
  // The buffer has 16 bytes more than the reported size, so a stream that delivers too much is
  // noticed: a size of 6 gives room for 22 bytes. A negative size counts as 0 here and fails the
  // size comparison below.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<int64_t>(size, 0)) + 16);
  std::size_t done = 0;
  // A read may deliver less than was asked for; the parts are joined until a read returns 0.
  while (std::size_t got = kit::ReadFileData(bytes.data() + done, bytes.size() - done, handle)) {
    done += got;
  }
  kit::CloseReadFile(handle);
  bytes.resize(done);
  if (static_cast<int64_t>(done) != size) return Bytes("<size differs>");
  return bytes;
}

// Gives each test an empty scratch folder and the same settings: access on, extension "kuvo", no
// key string, members before loose files.
class ArchiveLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::MakeScratchFolder("archive");
    kit::SetFileProvider(nullptr);
    // Access is switched off in the kit first because switching it on when it is already on
    // changes nothing. The provider cleared above would then not be put back.
    kit::SetArchiveAccessEnabled(false);
    SetArchiveAccessEnabled(true);
    SetArchiveExtension("kuvo");
    SetArchiveKeyString(nullptr);
    SetArchivePriority(0);
  }
  void TearDown() override {
    // Archives are closed while their files still exist, and none stays open into the next test.
    TheArchiveFileLayer().CloseAllArchives();
    SetArchiveAccessEnabled(false);
    kit::SetFileProvider(nullptr);
    SetArchiveKeyString(nullptr);
    testsupport::RemoveScratchFolder(folder_);
  }
  // Reads a small archive cut at every length and with a bit flipped at every position.
  void DamageArchive(const ArchiveOptions& options);
  std::string folder_;
};

// SingleArchive puts the whole data folder into Data.kuvo. ArchivePerFolder makes one archive for
// each top folder, such as Data/MapData.kuvo. Members are read by the same paths in both.
enum class Layout { SingleArchive, ArchivePerFolder };

// One way of packing the game: how the members are coded, and whether the archive is keyed and its
// tables are compressed.
struct Form {
  ArchiveCoding coding;
  uint8_t partialKiB;
  bool keyed;
  // Empty stands for no key string: the test then passes nullptr to SetArchiveKeyString, and a
  // keyed archive is read with the default key.
  std::string keyText;
  bool tablesCompressed;
};

// Packs the game's files as a layout takes them; returns the archive files written.
std::vector<std::string> Pack(const std::string& game, Layout layout, const Form& form) {
  ArchiveOptions options;
  options.Keyed = form.keyed;
  options.KeyText = form.keyText;
  options.PartialKiB = form.partialKiB;
  options.TablesCompressed = form.tablesCompressed;
  std::map<std::string, ArchiveWriter> writers;
  for (const auto& [path, bytes] : GameFiles()) {
    std::string archive = "Data.kuvo", inner = path;
    if (layout == Layout::ArchivePerFolder) {
      // Only the first slash divides the path: "Picture/face/Hero.png" goes into
      // "Data/Picture.kuvo" as "face/Hero.png".
      std::size_t slash = path.find('/');
      archive = "Data/" + path.substr(0, slash) + ".kuvo";
      inner = path.substr(slash + 1);
    }
    // try_emplace makes a writer for the first file of an archive and returns that same writer for
    // the later ones.
    writers.try_emplace(archive, options).first->second.AddFile(inner, bytes, form.coding);
  }
  std::vector<std::string> written;
  for (const auto& [archive, writer] : writers) {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a vector.
    EXPECT_TRUE(writer.WriteTo(game + archive));
    written.push_back(game + archive);
  }
  return written;
}

// Runs 10 forms with 2 layouts, each with and without preloading, which makes 40 packed games
// compared with one loose copy.
TEST_F(ArchiveLayerTest, PackedGameReadsLikeItsDataFolder) {
  std::string loose = folder_ + "loose/";
  for (const auto& [path, bytes] : GameFiles()) {
    ASSERT_TRUE(testsupport::WriteBytesToFile(loose + "Data/" + path, bytes));
  }
  const Form forms[] = {
      {ArchiveCoding::Plain, 255, false, "", false},
      {ArchiveCoding::Plain, 255, true, "", true},
      {ArchiveCoding::Lz, 255, true, "GameKey-1", true},
      {ArchiveCoding::Huffman, 255, true, "", false},
      {ArchiveCoding::HuffmanLz, 255, false, "", true},
      {ArchiveCoding::Huffman, 1, true, "GameKey-2", true},
      {ArchiveCoding::HuffmanLz, 1, true, "", true},
      // K = 0: every non-empty member is all raw middle behind an empty Huffman stream.
      {ArchiveCoding::Huffman, 0, true, "GameKey-3", true},
      {ArchiveCoding::HuffmanLz, 0, false, "", false},
      {ArchiveCoding::Lz, 255, true, "AB", true},  // a short key, extended by the default
  };
  int game = 0;
  for (const Form& form : forms) {
    for (Layout layout : {Layout::SingleArchive, Layout::ArchivePerFolder}) {
      for (bool preload : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "coding " << static_cast<int>(form.coding)
                                          << " K " << int(form.partialKiB) << " keyed "
                                          << form.keyed << " key '" << form.keyText
                                          << "' layout " << static_cast<int>(layout)
                                          << " preload " << preload);
        // Each run gets a folder of its own, so an archive opened in an earlier run cannot answer
        // for this one.
        std::string packed = folder_ + "game" + std::to_string(game++) + "/";
        std::vector<std::string> archives = Pack(packed, layout, form);
        // The key has to be in place before the archive is preloaded or first read, since an
        // archive cannot be opened with the wrong key.
        SetArchiveKeyString(form.keyText.empty() ? nullptr : form.keyText.c_str());
        if (preload) {
          for (const std::string& archive : archives) ASSERT_EQ(PreloadArchive(archive), 0);
        }
        for (const auto& [path, bytes] : GameFiles()) {
          // The loose copy is read under the same settings, which shows that a key or a preloaded
          // archive does not disturb files outside archives.
          EXPECT_EQ(ReadThroughKit(loose + "Data/" + path), bytes) << path;
          EXPECT_EQ(ReadThroughKit(packed + "Data/" + path), bytes) << path;
        }
        for (const std::string& archive : archives) ReleasePreloadedArchive(archive);
      }
    }
  }
}

// The same spellings are tried on a single archive, an archive per folder and a loose file, so a
// game behaves alike however its data is stored.
TEST_F(ArchiveLayerTest, NamesAreFoundInAnyCaseAndWithBackslashes) {
  ArchiveWriter writer;
  writer.AddFile("BasicData/Game.dat", Bytes("member"), ArchiveCoding::Lz);
  ASSERT_TRUE(writer.WriteTo(folder_ + "packed/Data.kuvo"));
  ArchiveWriter perFolder;
  perFolder.AddFile("Game.dat", Bytes("member"), ArchiveCoding::Huffman);
  ASSERT_TRUE(perFolder.WriteTo(folder_ + "several/Data/BasicData.kuvo"));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder_ + "loose/Data/BasicData/Game.dat",
                                            Bytes("loose")));
  for (const char* path : {"Data/BasicData/Game.dat", "data/basicdata/GAME.DAT",
                           "Data\\BasicData\\game.Dat", "DATA\\basicData/Game.dat"}) {
    EXPECT_EQ(ReadThroughKit(folder_ + "packed/" + path), Bytes("member")) << path;
    EXPECT_EQ(ReadThroughKit(folder_ + "several/" + path), Bytes("member")) << path;
    EXPECT_EQ(ReadThroughKit(folder_ + "loose/" + path), Bytes("loose")) << path;
    // The size is looked up by path, apart from opening the file, so it needs its own check;
    // "member" has 6 bytes.
    EXPECT_EQ(kit::GetFileSizeByPath(folder_ + "packed/" + path), 6) << path;
  }
}

TEST_F(ArchiveLayerTest, NamesInTheArchiveCodePageAreFoundByTheirUtf8Form) {
  for (uint32_t codePage : {932u, 65001u, 1200u}) {
    ArchiveOptions options;
    options.CodePage = codePage;
    ArchiveWriter writer(options);
    // In code page 932 the second byte of "ソ" is 0x5C, the code of a backslash. Splitting the
    // stored name byte by byte would cut it in the middle of that character.
    writer.AddFile("マップ/地図ソ.mps", Bytes("map"), ArchiveCoding::Lz);
    std::string game = folder_ + std::to_string(codePage) + "/";
    ASSERT_TRUE(writer.WriteTo(game + "Data.kuvo"));
    EXPECT_EQ(ReadThroughKit(game + "Data/マップ/地図ソ.MPS"), Bytes("map")) << codePage;
    std::vector<kit::FolderEntry> entries;
    ASSERT_TRUE(kit::ListFolderEntries(game + "Data/マップ", entries)) << codePage;
    ASSERT_EQ(entries.size(), 1u);
    // The file was opened as ".MPS" above, but a listing gives the name in the case it was stored
    // with.
    EXPECT_EQ(entries[0].name, "地図ソ.mps");
  }
}

TEST_F(ArchiveLayerTest, PriorityChoosesBetweenMemberAndLooseFile) {
  ArchiveWriter writer;
  writer.AddFile("Game.dat", Bytes("member"));
  writer.AddFile("OnlyPacked.dat", Bytes("packed"));
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.kuvo"));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder_ + "Data/Game.dat", Bytes("loose")));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder_ + "Data/OnlyLoose.dat", Bytes("alone")));
  struct Case {
    int priority;
    const char* file;
    const char* expected;
  };
  // Priority 0 tries the member first and 1 the loose file. Either way the other is the fallback,
  // so a file present in only one place is found with both settings.
  const Case cases[] = {
      {0, "Game.dat", "member"}, {1, "Game.dat", "loose"},
      {0, "OnlyPacked.dat", "packed"}, {1, "OnlyPacked.dat", "packed"},
      {0, "OnlyLoose.dat", "alone"}, {1, "OnlyLoose.dat", "alone"},
  };
  for (const Case& c : cases) {
    SetArchivePriority(c.priority);
    EXPECT_EQ(ReadThroughKit(folder_ + "Data/" + c.file), Bytes(c.expected))
        << c.priority << " " << c.file;
  }
}

// The same path exists three times. Removing the winner each time shows the next one in line, and
// also that an archive which has just served a read is not used once its file is gone.
TEST_F(ArchiveLayerTest, OutermostArchiveWinsThenInnerThenLooseFile) {
  ArchiveWriter outer;
  outer.AddFile("Sub/File.txt", Bytes("outer"));
  ArchiveWriter inner;
  inner.AddFile("File.txt", Bytes("inner"));
  ASSERT_TRUE(outer.WriteTo(folder_ + "Data.kuvo"));
  ASSERT_TRUE(inner.WriteTo(folder_ + "Data/Sub.kuvo"));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder_ + "Data/Sub/File.txt", Bytes("loose")));
  const std::string path = folder_ + "Data/Sub/File.txt";
  EXPECT_EQ(ReadThroughKit(path), Bytes("outer"));
  std::filesystem::remove(folder_ + "Data.kuvo");
  EXPECT_EQ(ReadThroughKit(path), Bytes("inner"));
  std::filesystem::remove(folder_ + "Data/Sub.kuvo");
  EXPECT_EQ(ReadThroughKit(path), Bytes("loose"));
}

TEST_F(ArchiveLayerTest, MemberStreamSeeksAndStopsAtTheEnd) {
  for (ArchiveCoding coding : {ArchiveCoding::Plain, ArchiveCoding::HuffmanLz}) {
    ArchiveWriter writer;
    writer.AddFile("File.bin", Bytes("0123456789"), coding);
    std::string game = folder_ + std::to_string(static_cast<int>(coding)) + "/";
    ASSERT_TRUE(writer.WriteTo(game + "Data.kuvo"));
    int handle = kit::OpenReadFile(game + "Data/File.bin");
    ASSERT_NE(handle, 0);
    char buffer[16] = {};
    // Position 6 of "0123456789" is the digit 6, so the next three bytes are "678".
    ASSERT_TRUE(kit::SeekFileData(handle, 6));
    EXPECT_EQ(kit::ReadFileData(buffer, 3, handle), 3u);
    EXPECT_EQ(std::string(buffer, 3), "678");
    // Seeking past the end succeeds but stops at the member's size: 500 becomes 10, and the next
    // read returns 0.
    ASSERT_TRUE(kit::SeekFileData(handle, 500));
    EXPECT_EQ(kit::TellFileData(handle), 10);
    EXPECT_EQ(kit::ReadFileData(buffer, sizeof(buffer), handle), 0u);
    kit::CloseReadFile(handle);
  }
}

TEST_F(ArchiveLayerTest, FoldersInsideArchivesAreListed) {
  ArchiveWriter writer;
  writer.AddFile("Picture/face/Hero.png", Bytes("png"));
  writer.AddFile("Picture/Title.png", Bytes("title"));
  // A folder without files appears in the listing only because it has an entry of its own.
  writer.AddFolder("Picture/Empty");
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.kuvo"));
  std::vector<kit::FolderEntry> entries;
  ASSERT_TRUE(kit::ListFolderEntries(folder_ + "data/PICTURE", entries));
  // The expected order puts "face" before "Title.png", which plain byte order would not, as "T"
  // comes before "f" there.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Empty");
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, "face");
  EXPECT_EQ(entries[2].name, "Title.png");
  EXPECT_EQ(entries[2].size, 5);
  // Lists the root of the archive. The same vector is passed again and must end up with one entry,
  // so a listing replaces the old content instead of adding to it.
  ASSERT_TRUE(kit::ListFolderEntries(folder_ + "Data", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Picture");
  EXPECT_FALSE(kit::ListFolderEntries(folder_ + "Data/Nowhere", entries));
}

TEST_F(ArchiveLayerTest, KeyTextDecidesWhetherAnArchiveOpens) {
  // 63 bytes is the longest key string that is kept whole, so the archive is written with exactly
  // that.
  const std::string key63(63, 'k');
  ArchiveOptions options;
  options.KeyText = key63;
  ArchiveWriter writer(options);
  writer.AddFile("Game.dat", Bytes("secret"), ArchiveCoding::Huffman);
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.kuvo"));
  const std::string path = folder_ + "Data/Game.dat";
  EXPECT_EQ(kit::OpenReadFile(path), 0);  // the default key cannot read it
  // A 70-byte key string is cut to its first 63 bytes.
  const std::string key70 = key63 + "EXTRA70";
  SetArchiveKeyString(key70.c_str());
  EXPECT_EQ(kit::GetArchiveKeyString().size(), 63u);
  EXPECT_EQ(ReadThroughKit(path), Bytes("secret"));
  // The archive was read with the right key just before, yet it must not open after the key is
  // taken away: a key change also applies to archives already used.
  SetArchiveKeyString(nullptr);
  EXPECT_EQ(kit::OpenReadFile(path), 0);
}

TEST_F(ArchiveLayerTest, PreloadedArchiveServesFromMemoryUntilReleased) {
  ArchiveWriter writer;
  writer.AddFile("Plain.dat", Bytes("plain"));
  writer.AddFile("Coded.dat", GameBytes(5000, 9, false), ArchiveCoding::HuffmanLz);
  const std::string archive = folder_ + "Data.kuvo";
  ASSERT_TRUE(writer.WriteTo(archive));
  // The name is given in another case than the file's, and the release below uses the original
  // one; both must refer to the same archive.
  EXPECT_EQ(PreloadArchive(folder_ + "data.KUVO"), 0);
  EXPECT_EQ(PreloadArchive(folder_ + "Missing.kuvo"), -1);
  // With the file deleted, the reads that follow can only be served from memory.
  std::filesystem::remove(archive);
  EXPECT_EQ(ReadThroughKit(folder_ + "Data/Plain.dat"), Bytes("plain"));
  EXPECT_EQ(ReadThroughKit(folder_ + "Data/Coded.dat"), GameBytes(5000, 9, false));
  int open = kit::OpenReadFile(folder_ + "Data/Plain.dat");
  ReleasePreloadedArchive(folder_ + "Data.kuvo");
  // A stream that is open keeps its archive alive after the release.
  char buffer[8] = {};
  EXPECT_EQ(kit::ReadFileData(buffer, sizeof(buffer), open), 5u);
  kit::CloseReadFile(open);
  // Neither the file nor the copy in memory is left, so the open fails. The count of 0 below shows
  // that closing the last stream also let go of the archive.
  EXPECT_EQ(kit::OpenReadFile(folder_ + "Data/Plain.dat"), 0);
  EXPECT_EQ(TheArchiveFileLayer().OpenArchiveCount(), 0u);
}

// The kit's log, switched on into the scratch folder for one test.
class KitLogScope {
 public:
  // Written to once, as the start-up of a test play does.
  explicit KitLogScope(const std::string& path) : path_(path) {
    // The path is set before logging is enabled, so the first line already goes to this file.
    kit::SetLogFilePath(path);
    kit::SetLogEnabled(true);
    kit::WriteLog("start\n");
  }
  ~KitLogScope() { kit::SetLogEnabled(false); }
  // How many times the log holds line.
  int Count(const std::string& line) const {
    // The file is read afresh on each call, so Count needs a free descriptor and sees what has
    // been written up to now.
    std::ifstream in(path_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    // The search goes on one byte after the start of a match, so the same match is not counted
    // twice.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }

 private:
  std::string path_;
};

TEST_F(ArchiveLayerTest, OpensPastTheDescriptorLimitFailAndSaySoInTheLog) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers read memory through descriptors of their own, which a process out of
  // descriptors cannot give them: their checks then report objects they could not read.
  GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
  ArchiveWriter writer;
  writer.AddFile("Plain.dat", Bytes("plain"));
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.kuvo"));
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder_ + "loose.txt", Bytes("loose")));
  KitLogScope log(folder_ + "Log.txt");
  // Room for a few dozen more descriptors than the process holds now.
  std::size_t held = 0;
  // The listing itself holds a descriptor while it runs, so the count includes that one.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it) ++held;
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
  // soft one again at the end.
  struct rlimit lowered = saved;
  lowered.rlim_cur = held + 40;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The loop below stops at 200 handles even if no open fails; handle is then not 0 and the check
  // after it reports that the limit had no effect.
  std::vector<int> handles;
  int handle = 0;
  // Each member of an archive on the disk holds a descriptor while it is open.
  while (handles.size() < 200 && (handle = kit::OpenReadFile(folder_ + "Data/Plain.dat")) != 0) {
    handles.push_back(handle);
  }
  // These checks are EXPECT, not ASSERT: returning before setrlimit below would leave the rest of
  // the program with the lowered limit.
  EXPECT_EQ(handle, 0);
  // Shows that a good number of opens worked first, so the failure comes from running out and not
  // from a bad path.
  EXPECT_GT(handles.size(), 10u);
  // A loose file fails the same way.
  EXPECT_EQ(kit::OpenReadFile(folder_ + "loose.txt"), 0);
  for (int open : handles) kit::CloseReadFile(open);
  setrlimit(RLIMIT_NOFILE, &saved);
  // One line for each failed open (the log is read once descriptors are free again).
  EXPECT_EQ(log.Count(kit::kTooManyOpenFilesLog), 2);
  // With descriptors free again the same file opens, and a successful open must add no line: the
  // count stays at 2.
  int reopened = kit::OpenReadFile(folder_ + "loose.txt");
  EXPECT_NE(reopened, 0);
  kit::CloseReadFile(reopened);
  EXPECT_EQ(log.Count(kit::kTooManyOpenFilesLog), 2);
}

TEST_F(ArchiveLayerTest, HandlesPastTheTableFailAndSaySoInTheLog) {
  ArchiveWriter writer;
  writer.AddFile("Plain.dat", Bytes("plain"));
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.kuvo"));
  // Preloaded, the members hold no descriptor: only the table limits them.
  ASSERT_EQ(PreloadArchive(folder_ + "Data.kuvo"), 0);
  KitLogScope log(folder_ + "Log.txt");
  std::vector<int> handles;
  int handle = 0;
  // "<=" allows one handle more than the table holds. If the table did not stop it, the loop would
  // end with a handle that is not 0 and the check below would fail.
  while (handles.size() <= kit::kMaxOpenFiles &&
         (handle = kit::OpenReadFile(folder_ + "Data/Plain.dat")) != 0) {
    handles.push_back(handle);
  }
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(kit::OpenFileCount(), kit::kMaxOpenFiles);
  EXPECT_EQ(log.Count(kit::kTooManyOpenFilesLog), 1);
  // Closing one handle must free exactly the place that the next open needs. The new handle
  // replaces the closed one in the list, so the final loop closes each handle once.
  kit::CloseReadFile(handles.back());
  handles.back() = kit::OpenReadFile(folder_ + "Data/Plain.dat");
  EXPECT_NE(handles.back(), 0);
  for (int open : handles) kit::CloseReadFile(open);
  ReleasePreloadedArchive(folder_ + "Data.kuvo");
}

// An extension of up to 63 bytes is kept. One of 64 is replaced by the default, not cut short as
// an overlong key string is.
TEST_F(ArchiveLayerTest, SettingsFollowTheirLimits) {
  SetArchiveExtension("dat");
  EXPECT_EQ(kit::GetArchiveExtension(), "dat");
  SetArchiveExtension(std::string(63, 'e'));
  EXPECT_EQ(kit::GetArchiveExtension(), std::string(63, 'e'));
  SetArchiveExtension(std::string(64, 'e'));
  EXPECT_EQ(kit::GetArchiveExtension(), kKitDefaultArchiveExtension);
  // Set first so that the empty text has something to replace; after the line above the default
  // was already in place, and a call that did nothing would look the same.
  SetArchiveExtension("pak");
  SetArchiveExtension("");
  EXPECT_EQ(kit::GetArchiveExtension(), kKitDefaultArchiveExtension);

  // Switching on a second time changes nothing: a provider put in place meanwhile stays.
  EXPECT_EQ(kit::GetFileProvider(), &TheArchiveFileLayer());
  kit::SetFileProvider(nullptr);
  SetArchiveAccessEnabled(true);
  EXPECT_EQ(kit::GetFileProvider(), nullptr);
  // Only going from off to on installs the layer as provider, so access is switched off before it
  // is switched on again.
  SetArchiveAccessEnabled(false);
  EXPECT_FALSE(kit::IsArchiveAccessEnabled());
  SetArchiveAccessEnabled(true);
  EXPECT_EQ(kit::GetFileProvider(), &TheArchiveFileLayer());
}

TEST_F(ArchiveLayerTest, ArchiveExtensionSettingNamesTheArchives) {
  ArchiveWriter writer;
  writer.AddFile("Game.dat", Bytes("pak"));
  ASSERT_TRUE(writer.WriteTo(folder_ + "Data.pak"));
  // With the extension "kuvo" the file Data.pak is not looked at. The read after the change must
  // succeed, so the earlier miss may not be remembered.
  EXPECT_EQ(kit::OpenReadFile(folder_ + "Data/Game.dat"), 0);
  SetArchiveExtension("pak");
  EXPECT_EQ(ReadThroughKit(folder_ + "Data/Game.dat"), Bytes("pak"));
  SetArchiveAccessEnabled(false);  // members are served only while access is on
  EXPECT_EQ(kit::OpenReadFile(folder_ + "Data/Game.dat"), 0);
}

// Damaged archives: every cut length and a flipped bit at every position read as missing or
// wrong members, never a crash or a read outside the buffers (run under the sanitizer build).
TEST_F(ArchiveLayerTest, DamagedArchivesNeverCrash) {
  // Keyed with coded tables, and with no key and plain tables, where a flipped bit lands on the
  // offsets, sizes and counts of the tables themselves.
  ArchiveOptions keyed;
  keyed.PartialKiB = 1;
  ArchiveOptions bare = keyed;
  bare.Keyed = false;
  bare.TablesCompressed = false;
  for (const ArchiveOptions& options : {keyed, bare}) {
    SCOPED_TRACE(options.Keyed ? "keyed" : "bare");
    DamageArchive(options);
  }
}

// First reads the intact archive, then each shorter length of it, then each flipped bit. What the
// damaged reads return is not checked, since a missing or wrong member is acceptable; the test is
// that they all come back.
void ArchiveLayerTest::DamageArchive(const ArchiveOptions& options) {
  ArchiveWriter writer(options);
  writer.AddFile("A/Coded.dat", GameBytes(2600, 5, false), ArchiveCoding::HuffmanLz);
  writer.AddFile("A/Lz.dat", GameBytes(300, 6, false), ArchiveCoding::Lz);
  writer.AddFile("A/B/Huffman.dat", GameBytes(200, 7, false), ArchiveCoding::Huffman);
  writer.AddFile("Plain.dat", Bytes("plain bytes"));
  // The intact bytes stay in memory: they restore the file after the cuts and supply the original
  // value of each flipped byte.
  const std::vector<uint8_t> good = writer.Build();
  const std::string archive = folder_ + "Data.kuvo";
  const char* members[] = {"Data/A/Coded.dat", "Data/A/Lz.dat", "Data/A/B/Huffman.dat",
                           "Data/Plain.dat"};
  // Reads every member and lists a folder, from the file or, preloaded, from memory.
  auto readAll = [&](bool preload) {
    // Closes what the previous pass opened, so this one reads the changed file and not tables
    // loaded earlier.
    TheArchiveFileLayer().CloseAllArchives();
    // The result is not looked at, because preloading a damaged archive may fail; the reads are
    // made all the same.
    if (preload) PreloadArchive(archive);
    for (const char* member : members) {
      std::vector<uint8_t> bytes = ReadThroughKit(folder_ + member);
      (void)bytes;
    }
    std::vector<kit::FolderEntry> entries;
    kit::ListFolderEntries(folder_ + "Data/A", entries);
    if (preload) ReleasePreloadedArchive(archive);
  };
  ASSERT_TRUE(testsupport::WriteBytesToFile(archive, good));
  readAll(false);
  // Shows that the path leads to a member. With a wrong path the damaged passes would only find
  // missing files and prove nothing.
  EXPECT_EQ(ReadThroughKit(folder_ + "Data/Plain.dat"), Bytes("plain bytes"));

  // Cuts shrink the file and flips change one byte in place, so no pass rewrites it whole.
  for (std::size_t length = good.size(); length-- > 0;) {
    std::filesystem::resize_file(archive, length);
    readAll(false);
    readAll(true);
  }
  // The last cut left an empty file, so the whole archive is written again before the flips.
  ASSERT_TRUE(testsupport::WriteBytesToFile(archive, good));
  // "r+b" opens for changing in place; "wb" would empty the file.
  std::FILE* file = std::fopen(archive.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  auto put = [&](std::size_t position, uint8_t value) {
    std::fseek(file, static_cast<long>(position), SEEK_SET);
    std::fputc(value, file);
    // The reads go through other file handles, which see the new byte only after it has left this
    // stream's buffer.
    std::fflush(file);
  };
  for (std::size_t position = 0; position < good.size(); ++position) {
    // Bytes of the header get all 8 bits flipped in turn, the others one bit each.
    int bits = position < kArchiveHeaderSize ? 8 : 1;
    for (int b = 0; b < bits; ++b) {
      // The bit depends on the position: at header byte 10 the bits run 2 to 7, then 0 and 1.
      // After the header, neighbouring bytes have different bits flipped. The value starts from
      // the intact byte each time, so one bit is wrong at a time.
      put(position, static_cast<uint8_t>(good[position] ^ (1u << ((position + b) % 8))));
      // Even positions are read from memory and odd ones from the file.
      readAll(position % 2 == 0);
    }
    // The byte is put back before the next position, so damage does not add up.
    put(position, good[position]);
  }
  std::fclose(file);
}

}  // namespace

// A packed game whose archive holds a damaged data file while a good loose copy of it lies beside
// the archive (an author's folder after packing, a game patched with loose files): the game says
// the file is damaged and ends with code 1, as for any damaged data file, and renames nothing,
// since the loose copy is not what it read; nor does a damaged member without a twin. A damaged
// loose file read on its own is renamed, and the report says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/archive_keys.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "tests/support/archive_writer.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_child.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tileset_writer.h"
#include "tests/support/tiny_game.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TinyGame;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// One checked data file of the game: its path in the data folder, its bytes written with keys and
// a check byte that does not match them, and the exit code of a headless run that reads them: 1,
// or 2 when the game runs already (the run stops at the report, before the exit that follows).
struct CheckedFile {
  const char* label;
  std::string path;
  std::function<std::vector<uint8_t>(const TinyGame&)> damaged;
  int exitCode;
};

std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes) {
  bytes[2] ^= 0x5A;  // the check byte
  return bytes;
}

const std::vector<CheckedFile>& CheckedFiles() {
  static const std::vector<CheckedFile> files = {
      {"database", "BasicData/DataBase.dat",
       [](const TinyGame& game) {
         testsupport::DbFileOptions keyed;
         keyed.form = testsupport::DbHeaderForm::Scrambled;
         keyed.keys = {5, 6, 7};
         return Damaged(testsupport::BuildDatFile(
             testsupport::BuildDatabase(game.userTypes, kUserDbKind), keyed));
       },
       1},
      {"common events", "BasicData/CommonEvent.dat",
       [](const TinyGame&) {
         testsupport::CommonEventFileOptions scrambled;
         scrambled.protection.form = testsupport::FileForm::Scrambled;
         return Damaged(testsupport::WriteCommonEventDat({CommonEvent()}, scrambled));
       },
       1},
      {"tilesets", "BasicData/TileSetData.dat",
       [](const TinyGame& game) {
         testsupport::TilesetFileOptions extended;
         extended.protection.form = testsupport::FileForm::Extended;
         return Damaged(testsupport::WriteTileSetData(game.tilesets, extended));
       },
       2},
      {"start map", TinyGame::MapFileName(0),
       [](const TinyGame& game) {
         testsupport::MapFileOptions scrambled;
         scrambled.form = testsupport::FileForm::Scrambled;
         return Damaged(testsupport::WriteMapFile(game.maps[0], scrambled));
       },
       2},
  };
  return files;
}

class DamagedMemberGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("damaged-member");
    game.AddMap(20, 15);
    ASSERT_TRUE(game.Write(folder));
  }
  void TearDown() override { testsupport::RemoveScratchFolder(folder); }

  // Packs the loose data folder into "Data.kuvo", the file at path replaced by bytes; the loose
  // folder stays.
  void PackWith(const std::string& path, const std::vector<uint8_t>& bytes) {
    testsupport::ArchiveOptions options;
    options.KeyText = ArchiveKeyTextForKind(10);
    testsupport::ArchiveWriter writer(options);
    const fs::path root = folder + "Data";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), root).generic_string();
      writer.AddFile(name, name == path ? bytes : ReadBytes(entry.path().string()));
    }
    ASSERT_TRUE(writer.WriteTo(folder + "Data.kuvo"));
  }

  // Plays the game with the built program, which must end after saying that the file may be
  // damaged, and that it was renamed only when it was.
  void ExpectDamagedFileEnd(const CheckedFile& file, bool renamed) {
    const testsupport::GameChildRun run = testsupport::RunGameChild(
        std::string(KUVO_BINARY_DIR) + "/Game", folder, {"KUVO_HEADLESS_FRAMES=600"}, {}, 120.0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, file.exitCode) << run.Describe();
    EXPECT_NE(run.output.find(file.path + " may be corrupted"), std::string::npos)
        << run.Describe();
    EXPECT_EQ(run.output.find("has been renamed") != std::string::npos, renamed) << run.Describe();
  }

  // Every name under the game folder that holds ".broken", relative to it.
  std::vector<std::string> RenamedAside() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().filename().string().find(".broken") == std::string::npos) continue;
      found.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    return found;
  }

  std::string folder;
  TinyGame game;
};

// A damaged member, beside its loose twin or alone, renames nothing, and the report does not say
// that it renamed a file.
TEST_F(DamagedMemberGameTest, DamagedMemberRenamesNotTheLooseFileBesideIt) {
  for (const CheckedFile& file : CheckedFiles()) {
    for (const bool twin : {true, false}) {
      SCOPED_TRACE(std::string(file.label) + (twin ? ", beside its twin" : ", alone"));
      const std::string loose = folder + "Data/" + file.path;
      const std::vector<uint8_t> good = ReadBytes(loose);
      ASSERT_NO_FATAL_FAILURE(PackWith(file.path, file.damaged(game)));
      if (!twin) fs::remove(loose);
      const std::vector<uint8_t> archive = ReadBytes(folder + "Data.kuvo");
      ExpectDamagedFileEnd(file, false);
      EXPECT_EQ(fs::exists(loose), twin);
      if (twin) EXPECT_EQ(ReadBytes(loose), good);
      EXPECT_EQ(ReadBytes(folder + "Data.kuvo"), archive);
      EXPECT_EQ(RenamedAside(), std::vector<std::string>{});
      fs::remove(folder + "Data.kuvo");
      ASSERT_TRUE(testsupport::WriteBytesToFile(loose, good));
    }
  }
}

TEST_F(DamagedMemberGameTest, DamagedLooseFileIsRenamedAside) {
  for (const CheckedFile& file : CheckedFiles()) {
    SCOPED_TRACE(file.label);
    const std::string loose = folder + "Data/" + file.path;
    const std::vector<uint8_t> good = ReadBytes(loose);
    const std::vector<uint8_t> damaged = file.damaged(game);
    ASSERT_TRUE(testsupport::WriteBytesToFile(loose, damaged));
    ExpectDamagedFileEnd(file, true);
    EXPECT_FALSE(fs::exists(loose));
    EXPECT_EQ(RenamedAside(), std::vector<std::string>{"Data/" + file.path + ".broken"});
    EXPECT_EQ(ReadBytes(loose + ".broken"), damaged);
    fs::remove(loose + ".broken");
    ASSERT_TRUE(testsupport::WriteBytesToFile(loose, good));
  }
}

// A damaged loose file that cannot be renamed aside (every name it could take is taken) is
// reported without the rename's line; and so in both languages of the messages.
TEST_F(DamagedMemberGameTest, TheReportSaysRenamedOnlyWhenTheLooseFileWasInEitherLanguage) {
  const CheckedFile& file = CheckedFiles()[0];
  const std::string loose = folder + "Data/" + file.path;
  const std::vector<uint8_t> good = ReadBytes(loose);
  struct Language {
    int8_t setting;
    std::string damaged, renamed;
  };
  const Language languages[] = {
      {1, "The file Data/" + file.path + " may be corrupted or missing.",
       " The file has been renamed."},
      {0, "ファイル Data/" + file.path + " が改竄されたか、破損している可能性があります。",
       "\nファイル名を変更しました。"},
  };
  for (const Language& language : languages) {
    game.gameDat.settingsBytes[BasicData::kByteMessageLanguage] = language.setting;
    ASSERT_TRUE(game.Write(folder));
    for (const bool namesTaken : {false, true}) {
      SCOPED_TRACE(std::string(language.setting == 0 ? "Japanese" : "English") +
                   (namesTaken ? ", every name taken" : ""));
      ASSERT_TRUE(testsupport::WriteBytesToFile(loose, file.damaged(game)));
      std::string taken = loose + ".broken";
      for (int i = 0; namesTaken && i < 64; ++i, taken += "x")
        ASSERT_TRUE(testsupport::WriteBytesToFile(taken, {1}));
      const testsupport::GameChildRun run = testsupport::RunGameChild(
          std::string(KUVO_BINARY_DIR) + "/Game", folder, {"KUVO_HEADLESS_FRAMES=600"}, {}, 120.0);
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, file.exitCode) << run.Describe();
      EXPECT_NE(run.output.find(language.damaged), std::string::npos) << run.Describe();
      EXPECT_EQ(run.output.find(language.damaged + language.renamed) != std::string::npos,
                !namesTaken)
          << run.Describe();
      EXPECT_EQ(fs::exists(loose), namesTaken);
      for (const std::string& name : RenamedAside()) fs::remove(folder + name);
      ASSERT_TRUE(testsupport::WriteBytesToFile(loose, good));
    }
  }
}

}  // namespace

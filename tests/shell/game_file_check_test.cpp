// The build's check that every change of a game file goes through the game-file service
// (scripts/check-layers): run on a small tree of engine files that change files in each form
// the check knows, it names every call made around the service and none made through it or
// named among its exceptions; run on this source tree, it passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class GameFileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { tree = testsupport::MakeScratchFolder("game_file_check"); }
  void TearDown() override { testsupport::RemoveScratchFolder(tree); }

  // Writes a file of the tree (a path relative to it).
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(tree + "/" + relative).parent_path());
    FILE* file = std::fopen((tree + "/" + relative).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }

  // The check of the tree, run from its own copy of the script.
  testsupport::ChildRun Check() {
    fs::create_directories(tree + "/scripts");
    fs::copy_file(std::string(KUVO_SOURCE_DIR) + "/scripts/check-layers",
                  tree + "/scripts/check-layers", fs::copy_options::overwrite_existing);
    for (const char* folder : {"platform", "catalogue", "base", "data", "state", "interpreter",
                               "map", "screen", "sound", "shell"}) {
      fs::create_directories(tree + "/" + folder);
    }
    return testsupport::RunChild({"bash", tree + "/scripts/check-layers"});
  }

  std::string tree;
};

TEST_F(GameFileCheckTest, EveryFormOfChangeAroundTheServiceIsNamed) {
  // Each function makes one change; the name says whether the check must name it.
  Write("screen/forms.cpp", R"(#include <fstream>
void OpensForWriting(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
}
void OpensForAppending(const std::string& path) {
  std::FILE* file = fopen(path.c_str(), "a");
}
void OpensForUpdating(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
}
void OpensForReadingUnnamed(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
}
void WritesAStream(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
}
void ReadsAStreamUnnamed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
}
void MakesAFolder(const std::string& path) {
  kit::os::CreateFolder(path);
}
void MakesFolders(const std::string& path) {
  std::filesystem::create_directories(path);
}
void RemovesAFile(const std::string& path) {
  fs::remove(path);
}
void RemovesWhatAWriteLeft(const std::string& path) {
  kit::os::RemoveLeftoverTemporaries(path);
}
void RemovesWhatTheDownloadLeft() {
  unplaced_.RemoveAll();
}
void RemovesTheDownloadFolder() {
  RemoveDownloadWorkFolder();
}
void SetsABrokenSaveAside(const std::string& path) {
  BrokenSave(path);
}
void SetsASaveAside(const std::string& path) {
  RenameAside(path, ".anotherGame");
}
void SetsADataFileAside(const std::string& path) {
  RenameFileAside(path, ".broken");
}
void ThroughTheServiceUnnamed(const std::string& path) {
  ChangeGameFile(path, [&] {
    std::ofstream out(path);
    return kit::os::CreateFolder(path);
  });
}
// std::ofstream in a comment is no call.
)");
  // An exception for one call of a function leaves its other calls named.
  Write("map/save_file.cpp", R"(bool LoadInside(const std::string& path) {
  if (path.empty()) return BrokenSave(path);
  RenameAside(path, ".elsewhere");
  return true;
}
)");
  const testsupport::ChildRun run = Check();
  ASSERT_TRUE(run.exited) << run.Describe();
  EXPECT_EQ(run.exitCode, 1) << run.Describe();
  const std::vector<std::string> named = {
      "screen/forms.cpp:3 (OpensForWriting)",        "screen/forms.cpp:6 (OpensForAppending)",
      "screen/forms.cpp:9 (OpensForUpdating)",       "screen/forms.cpp:15 (WritesAStream)",
      "screen/forms.cpp:21 (MakesAFolder)",          "screen/forms.cpp:24 (MakesFolders)",
      "screen/forms.cpp:27 (RemovesAFile)",          "screen/forms.cpp:30 (RemovesWhatAWriteLeft)",
      "screen/forms.cpp:33 (RemovesWhatTheDownloadLeft)",
      "screen/forms.cpp:36 (RemovesTheDownloadFolder)",
      "screen/forms.cpp:39 (SetsABrokenSaveAside)",  "screen/forms.cpp:42 (SetsASaveAside)",
      "screen/forms.cpp:45 (SetsADataFileAside)",    "map/save_file.cpp:3 (LoadInside)"};
  for (const std::string& call : named) {
    EXPECT_EQ(testsupport::CountOccurrences(run.output, "game-file check: " + call + " changes"), 1u)
        << call << "\n" << run.Describe();
  }
  EXPECT_EQ(testsupport::CountOccurrences(run.output, "changes a file around"), named.size())
      << run.Describe();
}

TEST_F(GameFileCheckTest, ThisSourceTreePasses) {
  const testsupport::ChildRun run =
      testsupport::RunChild({"bash", std::string(KUVO_SOURCE_DIR) + "/scripts/check-layers"});
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

}  // namespace

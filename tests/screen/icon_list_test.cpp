// The icon list: icons named by the list file, or found in "BasicData", loose or archived.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/archive_file_layer.h"
#include "platform/file.h"
#include "platform/image.h"
#include "screen/font_set.h"
#include "tests/support/archive_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_writer.h"
#include "tests/support/text_box_fixture.h"

namespace {

using testsupport::SolidImage;
using testsupport::TextBoxGame;
using testsupport::TextBoxScene;

// The size of every loaded icon as "number:WxH", in number order.
std::vector<std::string> LoadedIcons() {
  std::vector<std::string> icons;
  const FontSet& fonts = TheFontSet;
  for (std::size_t i = 0; i < fonts.IconImages.size(); ++i) {
    // A handle of 0 or below marks a number without an icon. The handle list has an element for
    // the gaps between the numbers too, so they are passed over here.
    if (fonts.IconImages[i] <= 0) continue;
    icons.push_back(std::to_string(i) + ":" + std::to_string(fonts.IconWidths[i]) + "x" +
                    std::to_string(fonts.IconHeights[i]));
  }
  return icons;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(IconList, TheListFileNamesTheIcons) {
  TextBoxGame game;
  game.images = {{"BasicData/icon0003.png", SolidImage(10, 12, 0xFFFF0000u)},
                 {"BasicData/icon1234.png", SolidImage(16, 8, 0xFF00FF00u)},
                 {"BasicData/icon0007.png", SolidImage(4, 4, 0xFF0000FFu)},  // not listed
                 {"BasicData/sub/icon0005.png", SolidImage(5, 5, 0xFF0000FFu)},
                 {"icon0006.png", SolidImage(6, 6, 0xFF0000FFu)}};
  TextBoxScene scene(game);
  // The list mixes CRLF and LF endings, ends without a newline, and its last line names a file
  // that does not exist. The folder also holds icon0007.png, which no line names, so a scan of the
  // folder would show up in the result.
  testsupport::WriteBytesFile(scene.DataFolder() + "BasicData/EncodedIconList.xxxxx",
                              Bytes("icon0003.png\r\nicon1234.png\r\n\r\nab\nsub/icon0005.png\n"
                                    "../icon0006.png\n..\\icon0006.png\nicon5.png"));
  // Making the scene loads the fonts, but that was before the list was written, so they are loaded
  // again to read it.
  scene.LoadFonts();
  // Too short and missing lines are skipped; a line that leaves the folder is refused. The number
  // is read after the first four characters: "sub/icon0005.png" is icon 0.
  EXPECT_EQ(LoadedIcons(), (std::vector<std::string>{"0:5x5", "3:10x12", "1234:16x8"}));
  // The handle list ends at the highest number, 1234 + 1 = 1235 elements, while the width table
  // has 10000.
  EXPECT_EQ(TheFontSet.IconImages.size(), 1235u);
  EXPECT_EQ(TheFontSet.IconWidths.size(), 10000u);

  // A later line with the same number replaces the earlier icon; a reload releases the old ones.
  int old = TheFontSet.IconImages[3];
  std::filesystem::copy_file(scene.DataFolder() + "BasicData/icon1234.png",
                             scene.DataFolder() + "BasicData/icon0003b.png");
  // After the first four characters both lines read as 3, the second from "0003b.png", so the 16x8
  // copy takes the place of the 10x12 icon.
  testsupport::WriteBytesFile(scene.DataFolder() + "BasicData/EncodedIconList.xxxxx",
                              Bytes("icon0003.png\nicon0003b.png\n"));
  scene.LoadFonts();
  EXPECT_EQ(LoadedIcons(), (std::vector<std::string>{"3:16x8"}));
  int width = 0, height = 0;
  EXPECT_EQ(kit::GetImageSize(old, &width, &height), -1);
}

TEST(IconList, WithoutAListTheFolderIsScanned) {
  TextBoxGame game;
  game.images = {{"BasicData/icon7.png", SolidImage(7, 7, 0xFFFF0000u)},
                 {"BasicData/icon012.png", SolidImage(12, 12, 0xFFFF0000u)},
                 {"BasicData/icon0999.png", SolidImage(9, 9, 0xFFFF0000u)},  // four digits, small
                 {"BasicData/icon1500.png", SolidImage(15, 15, 0xFFFF0000u)},
                 {"BasicData/icon12345.png", SolidImage(3, 3, 0xFFFF0000u)},
                 {"BasicData/icon8.jpg", SolidImage(8, 8, 0xFFFF0000u)}};
  TextBoxScene scene(game);
  // A number padded to three digits is found, as 012 gives 12, but 0999 is not. The five-digit
  // name and the .jpg file are left out too.
  EXPECT_EQ(LoadedIcons(), (std::vector<std::string>{"7:7x7", "12:12x12", "1500:15x15"}));
}

TEST(IconList, AnArchivedGameGetsTheSameIcons) {
  TextBoxGame game;
  TextBoxScene scene(game);
  testsupport::ArchiveWriter archive;
  for (const auto& [name, size] :
       {std::pair<std::string, int>{"icon7.png", 7}, {"icon1500.png", 15}}) {
    // The loose copies go to "made/", outside BasicData, so the icons loaded below can come only
    // from the archive.
    std::string loose = scene.DataFolder() + "made/" + name;
    ASSERT_TRUE(testsupport::WritePng(SolidImage(size, size, 0xFFFF0000u), loose, true));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::ReadWholeFile(loose, bytes));
    archive.AddFile("BasicData/" + name, bytes);
  }
  // Cutting the last five characters off the data folder's path leaves the folder above it, where
  // Data.kuvo belongs.
  std::string game_folder = scene.DataFolder().substr(0, scene.DataFolder().size() - 5);
  ASSERT_TRUE(archive.WriteTo(game_folder + "Data.kuvo"));
  // These settings are global and must be in place before LoadFonts; access is switched off again
  // at the end for the tests that follow.
  SetArchiveAccessEnabled(true);
  SetArchiveExtension("kuvo");
  scene.LoadFonts();
  EXPECT_EQ(LoadedIcons(), (std::vector<std::string>{"7:7x7", "1500:15x15"}));

  testsupport::ArchiveWriter listed;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kit::ReadWholeFile(scene.DataFolder() + "made/icon7.png", bytes));
  // The 7x7 image is stored under number 42, so "42:7x7" proves that both the list and the image
  // came from the new archive.
  listed.AddFile("BasicData/icon0042.png", bytes);
  listed.AddFile("BasicData/EncodedIconList.xxxxx", Bytes("icon0042.png\n"));
  // The first archive is closed before its file is replaced, so that the next load opens the new
  // one.
  TheArchiveFileLayer().CloseAllArchives();
  ASSERT_TRUE(listed.WriteTo(game_folder + "Data.kuvo"));
  scene.LoadFonts();
  EXPECT_EQ(LoadedIcons(), (std::vector<std::string>{"42:7x7"}));
  TheArchiveFileLayer().CloseAllArchives();
  SetArchiveAccessEnabled(false);
}

}  // namespace

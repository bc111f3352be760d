// A kit movie read through the archive file layer, as a packed game's movies are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/archive_file_layer.h"
#include "platform/file.h"
#include "tests/platform/movie_kit_fixture.h"
#include "tests/support/archive_writer.h"

namespace {

using namespace movietest;

// Each kind is written once as a loose file and its same bytes packed, then both are played side
// by side on one clock and compared.
TEST_F(MovieFileTest, MovieInsideAnArchivePlaysAsTheLooseFileDoes) {
  for (const KindCase& kind : {kKinds[0], kKinds[1]}) {
    std::string loose = Write(kind.kind, Spec(), std::string("loose_") + kind.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::ReadWholeFile(loose, bytes));
    // A folder for each kind keeps the second round's Data.kuvo apart from the first's.
    std::string game = folder_ + "packed_" + kind.name + "/";
    testsupport::ArchiveWriter writer;
    writer.AddFile("Movie/clip" + testsupport::MovieExtension(kind.kind), bytes,
                   testsupport::ArchiveCoding::Plain);
    ASSERT_TRUE(writer.WriteTo(game + "Data.kuvo"));
    SetArchiveAccessEnabled(true);
    SetArchiveExtension("kuvo");
    // No loose Data folder is written here: the path's "Data/" stands for Data.kuvo, and the rest
    // is the entry's name.
    int packed = kit::LoadImageFile(game + "Data/Movie/clip" + testsupport::MovieExtension(kind.kind));
    int plain = kit::LoadImageFile(loose);
    ASSERT_NE(packed, -1) << kind.name;
    ASSERT_NE(plain, -1);
    EXPECT_EQ(kit::GetImageMovieValue(packed), kit::GetImageMovieValue(plain));
    kit::PlayImageMovie(packed);
    kit::PlayImageMovie(plain);
    // Frame 12 starts at 12 * 33333 us = 399.996 ms and frame 13 at about 433 ms, so 400 ms shows
    // 12.
    Advance(400);
    EXPECT_EQ(FrameNumberOf(packed), 12);
    EXPECT_EQ(FrameNumberOf(plain), 12);
    kit::DeleteImage(packed);
    kit::DeleteImage(plain);
    // The images go before their archive is closed; TearDown resets none of these settings, which
    // would otherwise carry into the next round.
    TheArchiveFileLayer().CloseAllArchives();
    SetArchiveAccessEnabled(false);
    kit::SetFileProvider(nullptr);
  }
}

}  // namespace

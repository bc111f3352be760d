#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const std::string kGame = std::string(KUVO_BINARY_DIR) + "/Game";

TEST(GameProgram, EndsCleanlyAfterTheHeadlessFrameCount) {
  std::string command = "KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=120 '" + kGame + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// With a window: the program must open it, keep running, and end through its ordinary shutdown
// when asked to (SIGTERM reaches it as a quit event).
TEST(GameProgram, OpensAWindowUnderXvfbAndEndsCleanly) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  std::string command =
      "env -u KUVO_HEADLESS -u KUVO_HEADLESS_FRAMES timeout 60 xvfb-run -a sh -c "
      "'\"$0\" & pid=$!; sleep 1; kill -0 $pid || exit 3; kill -TERM $pid; wait $pid' '" +
      kGame + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace

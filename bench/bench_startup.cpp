// Start-up time: from the start of the start-up to the first frame that loaded the start map
// (the moment that frame runs its parallel common events), headless and outside test play. Each
// repeat runs in a fresh process of this program (started anew, not forked), so one-time set-up
// counts; the figures are the best and the median of 11, the last lines the medians. Two games: the sample game of the build, and a generated large one (a User DB of 100
// types x 1,000 entries x 50 fields, 2,000 common events, 100 tilesets and a 500 x 500 start
// map with 1,000 events).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/large_game.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int kRepeats = 11;
constexpr int kLargeTilesets = 100;
constexpr int kWaitCode = 180;

std::chrono::steady_clock::time_point startTime;
int reportPipe = -1;

// The first wait of a parallel common event runs in the first frame of the map: the time is
// reported and the child ends there.
bool ReportAndEnd(EventInterpreter&) {
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startTime).count();
  if (write(reportPipe, &ms, sizeof ms) != static_cast<ssize_t>(sizeof ms)) _exit(3);
  _exit(0);
}

// The child: the start-up of the game in folder, reporting on the descriptor.
int RunChild(const std::string& folder, int descriptor) {
  reportPipe = descriptor;
  kit::headless::UseHeadlessBackend();
  kit::headless::SetFrameLimit(100000);
  SetCommandEntry(kWaitCode, {CommandKind::kReturn, &ReportAndEnd});
  startTime = std::chrono::steady_clock::now();
  RunGame("", folder);
  return 4;  // the first frame never came
}

// One repeat in a fresh process of this program, so that nothing of this one is shared.
double RunOnce(const std::string& folder) {
  int fds[2];
  if (pipe(fds) != 0) return -1.0;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string descriptor = std::to_string(fds[1]);
    execl("/proc/self/exe", "bench_startup", "--child", folder.c_str(), descriptor.c_str(),
          static_cast<char*>(nullptr));
    _exit(5);
  }
  close(fds[1]);
  double ms = -1.0;
  if (read(fds[0], &ms, sizeof ms) != static_cast<ssize_t>(sizeof ms)) ms = -1.0;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return ms;
}

// The start-up times of the repeats.
std::vector<double> Times(const std::string& folder, const char* name) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    double ms = RunOnce(folder);
    if (ms < 0) {
      std::fprintf(stderr, "bench_startup: the %s game did not reach its first frame\n", name);
      std::exit(1);
    }
    times.push_back(ms);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%s: min %.2f ms, median %.2f ms, max %.2f ms\n", name, sorted.front(),
              sorted[sorted.size() / 2], sorted.back());
  return times;
}

testsupport::TinyGame LargeGame() {
  testsupport::TinyGame game;
  game.userTypes = testsupport::LargeUserDbTypes();
  game.commonEvents = testsupport::LargeCommonEvents();
  // The timing event: parallel, its first command the wait.
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Timer", testsupport::EventScript().Wait(1).Finish(), 0x23));
  while (static_cast<int>(game.tilesets.size()) < kLargeTilesets) game.tilesets.push_back(game.tilesets[0]);
  game.AddMap(1, 1);
  game.maps[0] = testsupport::LargeMap();
  game.system.startX = 10;
  game.system.startY = 10;
  return game;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return RunChild(argv[2], std::atoi(argv[3]));
  // For profiling one start-up by hand: the large game written to a folder that is kept.
  if (argc == 3 && std::string(argv[1]) == "--write-large")
    return LargeGame().Write(argv[2]) ? 0 : 1;
  setenv("KUVO_HEADLESS", "1", 1);
  unsetenv("KUVO_HEADLESS_FRAMES");
  const std::string sample = std::string(KUVO_BINARY_DIR) + "/sample/";
  std::vector<double> sampleMs = {-1.0};
  if (std::filesystem::exists(sample + "Data/BasicData/Game.dat")) {
    const std::string folder = testsupport::MakeScratchFolder("bench-startup-sample");
    std::filesystem::copy(sample + "Data", folder + "Data", std::filesystem::copy_options::recursive);
    sampleMs = Times(folder, "sample");
    testsupport::RemoveScratchFolder(folder);
  } else {
    std::fprintf(stderr, "bench_startup: the sample game is not built\n");
  }
  const std::string folder = testsupport::MakeScratchFolder("bench-startup-large");
  if (!LargeGame().Write(folder)) {
    std::fprintf(stderr, "bench_startup: cannot write the large game\n");
    return 1;
  }
  const std::vector<double> largeMs = Times(folder, "large");
  testsupport::RemoveScratchFolder(folder);
  benchfigures::PrintBestAndMedian("startup_sample_ms", sampleMs, "ms", 2);
  benchfigures::PrintBestAndMedian("startup_large_ms", largeMs, "ms", 2);
  std::printf("RESULT startup_sample_ms %.2f ms\n", benchfigures::Median(sampleMs));
  std::printf("RESULT startup_large_ms %.2f ms\n", benchfigures::Median(largeMs));
  return 0;
}

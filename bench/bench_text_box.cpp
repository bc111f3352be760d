// Text box drawing speed: a 640 x 480 screen at magnification 1 and one message box of four
// lines of 22 full-width characters at text size 22 in the game font, the colour changing every
// few characters, an edge on one line, a text shadow of 2 pixels, one ruby and two 32 x 32 icons,
// fully revealed. The figure is the time of one draw pass (TextBox::Render with drawing on, the
// fonts' glyphs already made by earlier passes) in several runs of many passes each, by the
// thread's processor time: the best and the median run, the last line the median.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "screen/text_box.h"
#include "screen/text_codes.h"
#include "tests/support/image_writer.h"
#include "tests/support/text_box_fixture.h"

namespace {

constexpr int kPassesPerRun = 200;
constexpr int kRuns = 15;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  testsupport::TextBoxGame game;
  game.width = 640;
  game.height = 480;
  game.messageTextSize = 22;
  game.textShadow = 2;
  game.rubyTextSize = 10;
  for (int i = 0; i < 14; ++i) {
    game.colours.push_back({255 - i * 10, 128 + i * 8, 60 + i * 12});
  }
  game.images = {
      {"BasicData/icon1.png", testsupport::CheckerImage(32, 32, 4, 0xFFE04040u, 0xFF4040E0u)},
      {"BasicData/icon2.png", testsupport::SolidImage(32, 32, 0xFF40C040u)}};
  testsupport::TextBoxScene scene(game);
  if (!scene.Started()) {
    std::fprintf(stderr, "bench_text_box: the kit did not start\n");
    return 1;
  }

  // 22 full-width characters a line, counting the ruby's base and each icon as one.
  const std::string written =
      "\\c[1]勇者は\\c[2]王様から\\c[3]伝説の剣を\\c[4]受け取った。\\c[0]旅の始め\n"
      "\\E\\c[5]遠い山の\\c[6]向こうには\\c[7]魔王の城が\\c[8]そびえ立つ。\\c[0]ああ\\N\n"
      "\\c[9]仲間たちと\\c[10]\\r[共,とも]に進め。\\c[11]\\i[1]宝箱を\\c[12]開けると\\i[2]金貨が\n"
      "\\c[1]たくさん\\c[2]入っていた。\\c[3]次の町へ\\c[4]向かおう。\\c[0]出発だ";
  TextBox box;
  box.OriginX = 20;
  box.OriginY = 340;
  box.ShowAtOnce = 1;
  box.SourceText = ExpandTextCodes(written, 0, 0, 0, false);
  scene.Draw(box);
  if (!box.IsFullyShown() || box.LineWidths.size() != 4) {
    std::fprintf(stderr, "bench_text_box: the box was not laid out in four lines\n");
    return 1;
  }
  for (int warm = 0; warm < 20; ++warm) box.Render(true, 0.0, 1.0, 1.0);

  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    double start = ThreadSeconds();
    for (int pass = 0; pass < kPassesPerRun; ++pass) box.Render(true, 0.0, 1.0, 1.0);
    runs.push_back((ThreadSeconds() - start) * 1000.0 / kPassesPerRun);
  }
  std::printf("lines %zu, widest %d units, %zu bytes of text\n", box.LineWidths.size(),
              box.MaxLineWidth, box.Text.size());
  benchfigures::PrintBestAndMedian("textbox_draw_ms", runs, "ms", 3);
  std::printf("RESULT textbox_draw_ms %.3f ms\n", Median(runs));
  return 0;
}

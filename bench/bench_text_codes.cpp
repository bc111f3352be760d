// Text-code expansion speed with the message command's settings (display codes converted, the
// wrap and the at-number line asked for): 1 MiB made by repeating one line of Japanese text
// holding eleven codes, one of them a User DB string cell, so that the second pass runs. The
// figures are input bytes per second (1 MB = 1,000,000 bytes, both passes included) and written
// codes per second, for the best and the median of several runs, the last lines the medians. Runs are timed by the thread's processor time,
// so that other programs on a busy machine do not count.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "screen/text_codes.h"
#include "tests/support/database_writer.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/text_code_support.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{1} << 20;
constexpr int kCodesPerLine = 11;
constexpr int kRuns = 15;

const char* const kLine =
    "\\c[2]勇者は\\c[0]\\v[12]ゴールドと\\s[3]を得た。\\f[24]\\i[5]\\r[漢字,かんじ]<C>"
    "\\udb[3:2:1]\\Eです\\N\n";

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
  testsupport::InterpreterHarness harness;
  testsupport::ReportRecorder reports;
  reports.silent = true;
  std::vector<testsupport::DbTypeBuilder> types(3, testsupport::DbTypeBuilder("type"));
  testsupport::DbTypeBuilder items("Items");
  items.Number("Price").Text("Note");
  items.Row("Herb").Row("Potion").Row("Sword", {int32_t{120}, std::string("よく切れる")});
  types.push_back(items);
  UserDb = testsupport::BuildDatabase(types, kUserDbKind);
  harness.SizeNumericBank(0, 100);
  TheVariableStore.SetInt(2000012, 350);
  TheVariableStore.SetString(3000003, "薬草");

  std::string text;
  std::size_t lines = 0;
  while (text.size() < kTextBytes) {
    text += kLine;
    ++lines;
  }
  const double codes = static_cast<double>(lines * kCodesPerLine);
  std::vector<double> seconds;
  std::size_t resultSize = 0;
  for (int run = 0; run < kRuns; ++run) {
    double start = ThreadSeconds();
    std::string expanded = ExpandTextCodes(text, 0, 0, 0, false, true, "", "", true);
    seconds.push_back(ThreadSeconds() - start);
    resultSize = expanded.size();
  }
  double median = Median(seconds);
  std::printf("%zu input bytes, %zu lines, %.0f codes, %zu bytes out; median of %d runs %.4f s\n",
              text.size(), lines, codes, resultSize, kRuns, median);
  std::vector<double> bytesRates, codeRates;
  for (double s : seconds) {
    bytesRates.push_back(static_cast<double>(text.size()) / s / 1e6);
    codeRates.push_back(codes / s / 1e6);
  }
  using benchfigures::Better;
  benchfigures::PrintBestAndMedian("expand_mbps", bytesRates, "MB/s", 1, Better::Higher);
  benchfigures::PrintBestAndMedian("expand_mcodes", codeRates, "Mcode/s", 2, Better::Higher);
  std::printf("RESULT expand_mbps %.1f MB/s\n", static_cast<double>(text.size()) / median / 1e6);
  std::printf("RESULT expand_mcodes %.2f Mcode/s\n", codes / median / 1e6);
  return 0;
}

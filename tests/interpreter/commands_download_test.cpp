/*
 * Runs the interpreter's download command one list at a time and checks what it makes of its
 * arguments and strings. A recording world takes the place of the network: it keeps the requests
 * and returns a preset answer, so accepted and refused starts can both be played. Where no request
 * may come about, the opened addresses and the error reports are checked instead. The data
 * encoding and the installed world are globals, set before a test and changed again after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "data/basic_data.h"
#include "interpreter/interpreter_world.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/interpreter_harness.h"

namespace {

constexpr int32_t kDownloadCode = command_code::kDownload;
const char kNotHttp[] = "【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。";
const char kOutside[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
const char kStillRunning[] = "前のインターネット接続が未終了です、以下のURLに接続できませんでした";

class DownloadWorld : public testsupport::FakeWorld {
 public:
  // Grows from run to run, so a test empties it before it looks at entry 0 of a new run.
  std::vector<DownloadRequest> Requests;
  int Answer = kDownloadStarted;
  int StartDownload(const DownloadRequest& request) override {
    Requests.push_back(request);
    return Answer;
  }
};

// Gives the expected bytes in code page 932. 日 takes three bytes in UTF-8 and two here, so a wrong
// encoding shows in a plain string comparison.
std::string Legacy(const std::string& utf8) {
  return kit::Utf16ToCodePage(932, kit::Utf8ToUtf16(utf8));
}

class DownloadCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::headless::UseHeadlessBackend();
    kit::headless::Reset();
    SetInterpreterWorld(&world);
    CharacterSetIndex = 0;
    TheBasicData.Utf8Flag = 0;
  }
  void TearDown() override {
    // world is declared after harness and so is destroyed before it; the global has to let go of
    // it here.
    SetInterpreterWorld(&harness.world);
    TheBasicData.Utf8Flag = -1;
    kit::headless::Reset();
  }

  // Runs one download command in the main interpreter (as common event commonEvent when not -1).
  void Run(std::vector<int32_t> arguments, std::vector<std::string> strings,
           int32_t commonEvent = -1) {
    // The first -1 stands where a map event's number would go, so the command runs for no map
    // event.
    harness.Main().StartCommands(
        testsupport::CommandListBuilder().Add(kDownloadCode, arguments, strings).AsRead(), -1,
        commonEvent);
    harness.RunFrame();
  }

  testsupport::InterpreterHarness harness;
  DownloadWorld world;
};

// Bits of the third argument: 1 sends the address in UTF-8, 2 encodes the query, 4 posts the third
// string, 5 keeps that text in UTF-8, 6 encodes it, 8 takes the received text as UTF-8. Bits 1 and
// 8 change nothing while the data is in the legacy code page. Query encoding leaves the path
// alone: the space in "a b.txt" stays, while "a b" after the question mark becomes "a+b".
TEST_F(DownloadCommandTest, OptionBitsConvertAndEncodeTheAddressAndTheBody) {
  struct Case {
    const char* label;
    std::optional<int32_t> options;
    int utf8Game;
    std::vector<std::string> strings;
    std::string url;
    bool post;
    std::string postText;
    bool convert;
  } cases[] = {
      {"no options, legacy data", std::nullopt, 0, {"http://h/日本.txt", ""},
       Legacy("http://h/日本.txt"), false, "", true},
      {"no options, UTF-8 data", std::nullopt, 1, {"http://h/日本.txt", ""},
       Legacy("http://h/日本.txt"), false, "", true},
      {"UTF-8 address in UTF-8 data", 1 << 1, 1, {"http://h/日本.txt", ""}, "http://h/日本.txt",
       false, "", true},
      {"UTF-8 address in legacy data", 1 << 1, 0, {"http://h/日本.txt", ""},
       Legacy("http://h/日本.txt"), false, "", true},
      {"query encoded", 1 << 2, 0, {"http://h/a b.txt?q=a b&r=/", ""},
       "http://h/a b.txt?q=a+b&r=%2F", false, "", true},
      {"query bit without a query", 1 << 2, 0, {"http://h/a b.txt", ""}, "http://h/a b.txt",
       false, "", true},
      {"POST in the code page", 1 << 4, 0, {"http://h/p", "", "x=日"}, "http://h/p", true,
       Legacy("x=日"), true},
      {"POST in UTF-8", (1 << 4) | (1 << 5), 1, {"http://h/p", "", "x=日"}, "http://h/p", true,
       "x=日", true},
      {"POST encoded", (1 << 4) | (1 << 6), 0, {"http://h/p", "", "a b=c"}, "http://h/p", true,
       "a+b=c", true},
      {"POST without its text", 1 << 4, 0, {"http://h/p", ""}, "http://h/p", false, "", true},
      {"received UTF-8 in UTF-8 data", 1 << 8, 1, {"http://h/t", ""}, "http://h/t", false, "",
       false},
      {"received UTF-8 in legacy data", 1 << 8, 0, {"http://h/t", ""}, "http://h/t", false, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    world.Requests.clear();
    TheBasicData.Utf8Flag = c.utf8Game;
    std::vector<int32_t> arguments = {0, 3000001};
    if (c.options) arguments.push_back(*c.options);
    Run(arguments, c.strings);
    ASSERT_EQ(world.Requests.size(), 1u);
    const DownloadRequest& request = world.Requests[0];
    EXPECT_EQ(request.Url, c.url);
    EXPECT_EQ(request.Post, c.post);
    EXPECT_EQ(request.PostText, c.postText);
    EXPECT_EQ(request.ConvertText, c.convert);
    EXPECT_EQ(request.ResultVariable, 3000001);
  }
  EXPECT_TRUE(world.Reports.empty());
}

// In common event 12 the number 1600003 means that event's own variable 3 and becomes 15000000 +
// 12 x 100 + 3 = 15001203 in the request. Flags 3 turn on both the text-only mode and the status
// target; flags 0 leave both off.
TEST_F(DownloadCommandTest, FlagsTargetAndSelfVariableOfTheCommonEvent) {
  Run({3, 1600003}, {"http://h/a.txt", "Data\\texts\\"}, 12);
  ASSERT_EQ(world.Requests.size(), 1u);
  EXPECT_EQ(world.Requests[0].ResultVariable, 15001203);
  EXPECT_TRUE(world.Requests[0].TextOnly);
  EXPECT_EQ(world.Requests[0].StatusTarget, harness.Main().Handle());
  EXPECT_EQ(world.Requests[0].TargetFolder, "Data\\texts\\");

  // The target comes back from the escape form: the escape of a backslash is one again.
  world.Requests.clear();
  Run({0, 0}, {"http://h/a.txt", "Data\x01\x02\x01sub/"});
  ASSERT_EQ(world.Requests.size(), 1u);
  // Only the escape turns into a backslash; the forward slash at the end is kept.
  EXPECT_EQ(world.Requests[0].TargetFolder, "Data\\sub/");

  world.Requests.clear();
  Run({0, -2}, {"http://h/a.zip", ""});
  ASSERT_EQ(world.Requests.size(), 1u);
  EXPECT_EQ(world.Requests[0].StatusTarget, 0);
  EXPECT_FALSE(world.Requests[0].TextOnly);
  EXPECT_EQ(world.Requests[0].ResultVariable, -2);
}

// -4 in the place of the result variable opens the address in the browser and starts no download.
TEST_F(DownloadCommandTest, BrowserModeOpensOnlyWebAddresses) {
  Run({0, -4}, {"https://example.invalid/page?x=1", ""});
  EXPECT_EQ(kit::headless::OpenedWebAddresses(),
            std::vector<std::string>{"https://example.invalid/page?x=1"});
  Run({0, -4}, {"ftp://example.invalid/file?token=secret", ""});
  EXPECT_EQ(kit::headless::OpenedWebAddresses().size(), 1u);
  ASSERT_EQ(world.Reports.size(), 1u);
  EXPECT_EQ(world.Reports[0].line1, kNotHttp);
  // The query is cut off before the address is reported, so the token does not show.
  EXPECT_EQ(world.Reports[0].line2, "ftp://example.invalid/file");
  // The address is reported as written, not in the code page it would be sent in.
  Run({0, -4}, {"ftp://example.invalid/日本.txt", ""});
  ASSERT_EQ(world.Reports.size(), 2u);
  EXPECT_EQ(world.Reports[1].line2, "ftp://example.invalid/日本.txt");
  EXPECT_TRUE(world.Requests.empty());
}

// A target that climbs out with ../ is refused before StartDownload is reached, hence the empty
// request list.
TEST_F(DownloadCommandTest, UnsafeTargetAndRefusedStartAreReported) {
  Run({0, 0}, {"http://h/a.txt", "../up/"});
  ASSERT_EQ(world.Reports.size(), 1u);
  EXPECT_EQ(world.Reports[0].line1, kOutside);
  EXPECT_EQ(world.Reports[0].line2, "../up/");
  EXPECT_TRUE(world.Requests.empty());

  world.Reports.clear();
  world.Answer = kDownloadRefused;
  Run({0, 0}, {"http://user:pass@h/a.txt?key=secret", ""});
  ASSERT_EQ(world.Reports.size(), 1u);
  EXPECT_EQ(world.Reports[0].line1, kStillRunning);
  // User name, password and query are left out of the report; host and path remain.
  EXPECT_EQ(world.Reports[0].line2, "http://h/a.txt");
  EXPECT_EQ(world.Reports[0].line3, "");

  // A start that failed at once for want of a file name has reported itself.
  world.Reports.clear();
  world.Answer = kDownloadNoFileName;
  Run({0, 0}, {"", ""});
  EXPECT_TRUE(world.Reports.empty());
}

TEST_F(DownloadCommandTest, DefaultWorldRefusesDownloads) {
  // With a null pointer installed, TheInterpreterWorld() still returns an object that can be
  // called.
  SetInterpreterWorld(nullptr);
  DownloadRequest request;
  EXPECT_EQ(TheInterpreterWorld().StartDownload(request), kDownloadRefused);
  SetInterpreterWorld(&world);
}

}  // namespace

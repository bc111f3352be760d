/*
 * Drives the download job against an HTTP server run by the tests themselves, and checks the zip
 * extraction and the start-up move that put files into the game folder. A download test calls
 * Start, polls while the worker thread runs, then looks at Progress, the files on disk and the
 * recorded reports. The job, the game folder path, the proxy settings and the error reporter are
 * globals, so the fixture sets them before a test and ends a running job before it puts them back.
 * The extraction tests need no server and compare whole folder trees, so a stray file fails them
 * as a missing one does. The last tests go through the interpreter's download command and the
 * game's own error reporter.
 */
#include "shell/download_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "catalogue/format_text.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "platform/kit_options.h"
#include "platform/new_file.h"
#include "platform/os.h"
#include "shell/download_service.h"
#include "shell/error_reporter.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTextVariable = 3000005;
// These report lines are compared whole, so a change of wording in the job has to be made here
// too.
const char kTempFailure[] = "ネット接続エラー：一時ファイルが作成できませんでした";
// The %s is filled with the bare file name in UTF-8, for example c.bin for
// /short/c.bin?key=secret.
const char kInterrupted[] = "ファイル %s のダウンロードが途中中断されてしまいました";
const char kUnsafeTarget[] = "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
const char kPlacingFailed[] =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";

// Keeps the three lines of each report for the test to count and compare, and drops the flag that
// comes with them. It is installed by address, so it has to be uninstalled before it is destroyed.
class RecordingReporter : public ErrorReporter {
 public:
  std::vector<std::array<std::string, 3>> reports;
  void Report(bool, const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    reports.push_back({line1, line2, line3});
  }
  bool Silent() const override { return false; }
};

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also proves that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders first. An existing file is truncated and rewritten in place, so it
// keeps its permissions and its hard links, and it must be writable.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names under a folder, walked whole (links not followed), relative to it.
std::set<std::string> Tree(const std::string& folder) {
  // Folders are listed as well as files, so an expected set has to name each parent: one file at
  // sub/k.bin gives the two names sub and sub/k.bin.
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    names.insert(fs::relative(it->path(), folder).string());
  }
  return names;
}

// A text in code page 932, as the download command sends a game's address.
std::string Cp932(const std::string& utf8) {
  return kit::Utf16ToCodePage(932, kit::Utf8ToUtf16(utf8));
}

// The i / 251 term shifts the sequence so that it does not repeat every 256 bytes: byte 0 is 0,
// while byte 256 is (1792 + 1) & 0xFF = 1. A block that is lost, doubled or out of order therefore
// changes the file.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The server and its folder are shared by the whole suite, so files served by one test are still
// there for the next, and each test writes what it asks for. The game folder, the reporter and the
// interpreter harness are made anew for each test.
class DownloadJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::headless::UseHeadlessBackend();
    kit::headless::Reset();
    root = testsupport::MakeScratchFolder("download");
    game = root + "game/";
    fs::create_directories(game);
    ExeFolder = game;
    // Keeps a proxy set in the environment from coming between the job and the local server.
    ProxySetting = "NO";
    ProxyPortSetting.clear();
    CharacterSetIndex = 0;
    // A refused target is reported only in test play, and many tests count those reports.
    TestPlayFlag = 1;
    InstallErrorReporter(&reporter);
    // A fatal failure in SetUp skips the test body, so no test goes on to wait for a server that
    // is not there.
    ASSERT_TRUE(server->Started());
  }

  // One server for the suite: starting one takes a while.
  static void SetUpTestSuite() {
    served = testsupport::MakeScratchFolder("download-served");
    server = new testsupport::LocalHttpServer(served);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from.
    delete server;
    server = nullptr;
    testsupport::RemoveScratchFolder(served);
  }

  void TearDown() override {
    // A failed assertion can leave a test early with its download still running. The job is global
    // and refuses a new Start while its worker runs, so it is ended here, before the settings and
    // the folder it works with are taken away.
    if (TheDownloadJob.Busy) {
      TheDownloadJob.Abort();
      Finish();
    }
    // The installed reporter is a member of this fixture and is about to be destroyed.
    InstallErrorReporter(nullptr);
    ResetGameSettings();
    ExeFolder.clear();
    TestPlayFlag = 0;
    testsupport::RemoveScratchFolder(root);
  }

  // Polls frame by frame until the job is idle again (the worker runs on its own thread).
  bool Finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Gives false when the limit passes with the job still busy, so callers assert the result. The
    // steady clock keeps a change of the system time from cutting the wait short or drawing it
    // out.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (TheDownloadJob.Busy) {
      TheDownloadJob.Poll();
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Polls once more although the job is idle. This is also the only poll for a job that Start
    // ended at once, such as a refused target, where the loop does not run.
    TheDownloadJob.Poll();
    return true;
  }

  // Polls frame by frame until the running job has received that many bytes.
  void WaitForData(int32_t bytes) {
    // Polls at least once before looking at the count. Passing the deadline only ends the loop;
    // the expectation after it then fails the test. More bytes than asked for are fine, as a whole
    // block may arrive between two polls.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      TheDownloadJob.Poll();
    } while (TheDownloadJob.Progress[0] < bytes && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(TheDownloadJob.Progress[0], bytes);
  }

  // Downloads a file into the target and waits for the end; the Progress at the end.
  std::array<int32_t, 6> Download(const std::string& url, const std::string& target = "",
                                  int32_t resultVariable = 0, bool textOnly = false) {
    // Start takes textOnly before resultVariable, this helper the other way round. An int and a
    // bool convert to each other silently, so swapped arguments would still compile.
    EXPECT_EQ(TheDownloadJob.Start(url, target, textOnly, resultVariable, 0, false, "", true),
              kDownloadStarted);
    EXPECT_TRUE(Finish());
    // Of these entries the tests read 0, the bytes received; 1, the announced length or -1; and 5,
    // the outcome: 0 while running, 1 when done, -1 when failed. The copy stays as it is when
    // another download starts.
    return TheDownloadJob.Progress;
  }

  std::string Text(const std::string& url, const std::string& postText = "", bool post = false,
                   bool convert = true) {
    // The result travels through the variable store, not the job: Start is told the variable, and
    // its content is read back after the last poll.
    EXPECT_EQ(TheDownloadJob.Start(url, "", true, kTextVariable, 0, post, postText, convert),
              kDownloadStarted);
    EXPECT_TRUE(Finish());
    return TheVariableStore.GetString(kTextVariable);
  }

  testsupport::InterpreterHarness harness;
  RecordingReporter reporter;
  std::string root, game;
  static std::string served;
  static testsupport::LocalHttpServer* server;
};

std::string DownloadJobTest::served;
testsupport::LocalHttpServer* DownloadJobTest::server = nullptr;

TEST_F(DownloadJobTest, FileIsSavedWithAndWithoutAnnouncedLength) {
  // Larger than one block of the server: at 65536 bytes a block, four full blocks and 37856 bytes
  // more. The file has to be put together from several pieces.
  std::string bytes = Pattern(300000);
  WriteFile(served + "a.bin", bytes);
  struct Case {
    const char* route;
    bool lengthKnown;
  } cases[] = {{"/files/a.bin", true}, {"/stream/a.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    // Without this the second route could pass on the file left by the first.
    fs::remove(game + "a.bin");
    std::array<int32_t, 6> progress = Download(server->Url(c.route));
    EXPECT_EQ(ReadFile(game + "a.bin"), bytes);
    EXPECT_EQ(progress[0], 300000);
    // A streamed answer announces no length, which shows as -1 even after all the bytes have
    // arrived.
    EXPECT_EQ(progress[1], c.lengthKnown ? 300000 : -1);
    EXPECT_EQ(progress[4], 0);
    EXPECT_EQ(progress[5], 1);
    EXPECT_EQ(TheEngineState.DownloadStatus, 200);
    // The download is written to a temporary file first; a tree of just a.bin shows that none is
    // left behind.
    EXPECT_EQ(Tree(game), std::set<std::string>{"a.bin"});
  }
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(DownloadJobTest, FileNameComesFromTheAddress) {
  WriteFile(served + "a.txt", "abc");
  // An address that ends in a slash has no last part to name the file, so index.htm is used. The
  // target folder pages does not exist yet and is made by the job.
  Download(server->Url("/dir/"), "pages/");
  EXPECT_EQ(ReadFile(game + "pages/index.htm"), "<html>index</html>");
  // The query has to be cut off before the last slash is looked for: here it holds a slash of its
  // own, and searching the whole address would name the file y.
  Download(server->Url("/files/a.txt?key=1&x=/y"));
  EXPECT_EQ(ReadFile(game + "a.txt"), "abc");
  // A target that does not end in "/" names the file itself.
  Download(server->Url("/files/a.txt"), "sub\\renamed.txt");
  // A backslash in the target separates folders too, so the file is found under sub and not as one
  // long name.
  EXPECT_EQ(ReadFile(game + "sub/renamed.txt"), "abc");
  // A redirect is followed.
  fs::remove(game + "a.txt");
  Download(server->Url("/redirect/a.txt"));
  EXPECT_EQ(ReadFile(game + "a.txt"), "abc");
}

TEST_F(DownloadJobTest, NotFoundFailsWithoutReportAndKeepsItsStatus) {
  // An error status that arrives as a full answer is told through Progress and DownloadStatus
  // alone. This differs from an answer cut short, which also brings a report.
  std::array<int32_t, 6> progress = Download(server->Url("/missing.txt"));
  EXPECT_EQ(progress[5], -1);
  EXPECT_EQ(TheEngineState.DownloadStatus, 404);
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_TRUE(Tree(game).empty());
}

TEST_F(DownloadJobTest, AddressWithoutFileNameHasItsOwnResult) {
  // With no file name Start fails before any worker is started. The caller learns it from the
  // return value and the player from the report, and there is nothing to wait for.
  EXPECT_EQ(TheDownloadJob.Start("", "", false, 0, 0, false, "", true), kDownloadNoFileName);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], "URLにファイル名が指定されていません");
  EXPECT_FALSE(TheDownloadJob.Busy);
}

TEST_F(DownloadJobTest, PostSendsTheBodyWithItsContentType) {
  EXPECT_EQ(Text(server->Url("/echo/e.txt"), "a=1&b=2", true),
            "type=application/x-www-form-urlencoded\nbody=a=1&b=2");
  // A type between the two markers replaces the default one and is taken out of the text, so only
  // hello is sent as the body.
  EXPECT_EQ(Text(server->Url("/echo/e.txt"), "<<CONTENT>>text/plain<<CONTENT_END>>hello", true),
            "type=text/plain\nbody=hello");
  EXPECT_EQ(Text(server->Url("/agent/g.txt")), "agent=KUVO RPG EDITOR\naccept=*/*");
}

TEST_F(DownloadJobTest, TextIsConvertedFromTheGameCodePageWhenAsked) {
  std::string legacy = kit::Utf16ToCodePage(932, kit::Utf8ToUtf16("日本語のテキスト"));
  WriteFile(served + "t.txt", legacy);
  EXPECT_EQ(Text(server->Url("/files/t.txt")), "日本語のテキスト");
  // With the conversion off, the variable gets the bytes just as they were served, still in code
  // page 932.
  EXPECT_EQ(Text(server->Url("/files/t.txt"), "", false, false), legacy);
  // Text only writes no file.
  EXPECT_TRUE(Tree(game).empty());
}

TEST_F(DownloadJobTest, AddressInTheCodePageNamesItsFileInUtf8) {
  // The second byte of "表" and "ソ" in the code page is 0x5C, the byte of a backslash.
  ASSERT_EQ(Cp932("表").back(), '\\');
  ASSERT_EQ(Cp932("ソ").back(), '\\');
  const std::vector<std::string> names = {"セーブ追加.dat", "表.txt", "ソ.txt", "plain.txt"};
  // The server finds a file by the bytes of the request: the address goes out in the code page.
  for (const std::string& name : names) WriteFile(served + Cp932(name), "bytes of " + name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The last argument tells the job that the address is in the code page. The name must then be
    // read by characters: "表" is the bytes 0x95 0x5C, and a search for separators byte by byte
    // would split 表.txt there and leave .txt as the name.
    ASSERT_EQ(TheDownloadJob.Start(server->Url("/files/" + Cp932(name)), "dl/", false, 0, 0, false,
                                   "", true, true),
              kDownloadStarted);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(TheDownloadJob.Progress[5], 1);
    EXPECT_EQ(ReadFile(game + "dl/" + name), "bytes of " + name);
  }
  // The folder and the four files are all that may be in the game folder, so a name cut at a 0x5C
  // byte or a forgotten temporary file would show.
  std::set<std::string> landed = {"dl"};
  for (const std::string& name : names) landed.insert("dl/" + name);
  EXPECT_EQ(Tree(game), landed);
  EXPECT_TRUE(reporter.reports.empty());

  // An address sent in UTF-8 names its file as it is.
  WriteFile(served + "日本.txt", "utf-8");
  // Download leaves the code page argument at its default, so the bytes of the address are taken
  // as UTF-8.
  Download(server->Url("/files/日本.txt"), "u8/");
  EXPECT_EQ(ReadFile(game + "u8/日本.txt"), "utf-8");

  // A failed download reports the name, and the address, in UTF-8.
  ASSERT_EQ(TheDownloadJob.Start(server->Url("/short/" + Cp932("表.txt")), "dl/", false, 0, 0, false,
                                 "", true, true),
            kDownloadStarted);
  ASSERT_TRUE(Finish());
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], FormatText(kInterrupted, "表.txt"));
  EXPECT_EQ(reporter.reports[0][1], server->Url("/short/表.txt"));
  EXPECT_FALSE(fs::exists(game + "表.txt_tmp"));

  // Targets out of the game folder are still refused.
  std::set<std::string> before = Tree(root);
  // The return value does not tell of a refused target: Start still answers kDownloadStarted, but
  // the job is not busy and the report has been made by the time it returns. That is why nothing
  // is polled here.
  for (const std::string target : {"../x/", "..\\x\\", "/tmp/", "C:/x/"}) {
    SCOPED_TRACE(target);
    reporter.reports.clear();
    EXPECT_EQ(TheDownloadJob.Start(server->Url("/files/" + Cp932("表.txt")), target, false, 0, 0,
                                   false, "", true, true),
              kDownloadStarted);
    EXPECT_FALSE(TheDownloadJob.Busy);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0][0], kUnsafeTarget);
    EXPECT_EQ(Tree(root), before);
  }
}

TEST_F(DownloadJobTest, SecondStartIsRefusedAndAbortEndsTheFirst) {
  // The job is given this interpreter's handle and keeps its DownloadWait at 1 while the download
  // runs, then sets it to 0 at the end, after an abort as well.
  EventInterpreter waiter;
  ASSERT_EQ(TheDownloadJob.Start(server->Url("/slow/s.bin"), "", false, 0, waiter.Handle(), false, "",
                                 true),
            kDownloadStarted);
  EXPECT_EQ(waiter.DownloadWait, 1);
  // Wait until data flows, then a second request is refused and the first goes on.
  WaitForData(2);
  EXPECT_EQ(TheDownloadJob.Progress[1], 1000000);
  // The refusal must not touch the running job: its worker goes on and its outcome stays at 0.
  EXPECT_EQ(TheDownloadJob.Start(server->Url("/files/x"), "", false, 0, 0, false, "", true),
            kDownloadRefused);
  EXPECT_TRUE(TheDownloadJob.WorkerRunning());
  EXPECT_EQ(TheDownloadJob.Progress[5], 0);

  // Abort marks the failure at once, without waiting for the worker. The poll that follows must
  // not turn the outcome back to running or done.
  TheDownloadJob.Abort();
  EXPECT_EQ(TheDownloadJob.Progress[5], -1);
  TheDownloadJob.Poll();
  EXPECT_EQ(TheDownloadJob.Progress[5], -1);
  // Until the worker has ended, no new download starts.
  if (TheDownloadJob.WorkerRunning()) {
    EXPECT_EQ(TheDownloadJob.Start(server->Url("/files/x"), "", false, 0, 0, false, "", true),
              kDownloadRefused);
  }
  ASSERT_TRUE(Finish());
  EXPECT_EQ(waiter.DownloadWait, 0);
  EXPECT_EQ(TheDownloadJob.Progress[5], -1);
  // A download that was aborted is no error to tell the player about, and its temporary file is
  // removed.
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_TRUE(Tree(game).empty());
  WriteFile(served + "x", "x");
  // Once the worker has ended, the same job object takes a new download.
  Download(server->Url("/files/x"));
  EXPECT_EQ(ReadFile(game + "x"), "x");
}

TEST_F(DownloadJobTest, StatusTargetGoneMeanwhileIsNotWritten) {
  WriteFile(served + "a.txt", "abc");
  auto waiter = std::make_unique<EventInterpreter>();
  ASSERT_EQ(TheDownloadJob.Start(server->Url("/files/a.txt"), "", false, 0, waiter->Handle(), false,
                                 "", true),
            kDownloadStarted);
  // Destroyed before the first poll, so the job comes to its end with a handle whose interpreter
  // is gone. It has to skip the status and still place the file.
  waiter.reset();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(ReadFile(game + "a.txt"), "abc");
}

TEST_F(DownloadJobTest, BrokenAndOversizedAnswersFailAndLeaveNoFile) {
  struct Case {
    const char* route;
    int32_t variable;
    bool textOnly;
    const char* name;
  } cases[] = {
      {"/short/c.bin?key=secret", 0, false, "c.bin"},     // cut short of its length
      {"/endless/e.bin", 0, true, "e.bin"},               // no length, past the cap
      {"/big-length/b.txt", kTextVariable, true, "b.txt"},  // a text announced past the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    reporter.reports.clear();
    std::array<int32_t, 6> progress = Download(server->Url(c.route), "", c.variable, c.textOnly);
    EXPECT_EQ(progress[5], -1);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0][0], FormatText(kInterrupted, c.name));
    // The address in the report has its query cut off, so keys and the like do not reach the
    // player's screen.
    EXPECT_EQ(reporter.reports[0][1].find("secret"), std::string::npos);
    EXPECT_TRUE(Tree(game).empty());
  }
}

// What the test server sends of an answer at a time.
constexpr int32_t kAnswerBlockBytes = 65536;

TEST_F(DownloadJobTest, AnswerLargerThanTheDiskIsRefusedBeforeItFillsIt) {
  // Zero asks for a plain file and -2 for an archive to unpack; the size check has to stop both.
  for (int32_t mode : {0, -2}) {
    SCOPED_TRACE(mode);
    reporter.reports.clear();
    ASSERT_EQ(TheDownloadJob.Start(server->Url("/huge/h.bin"), "", false, mode, 0, false, "", true),
              kDownloadStarted);
    ASSERT_TRUE(Finish());
    // Refused on its announced length: no more than a block of it was taken in.
    EXPECT_LE(TheDownloadJob.Progress[0], kAnswerBlockBytes) << "bytes received";
    EXPECT_EQ(TheDownloadJob.Progress[5], -1);
    // The server did announce a length, yet -1 is left here, so a length that was refused cannot
    // be read as the size of a download.
    EXPECT_EQ(TheDownloadJob.Progress[1], -1);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0][0], FormatText(kInterrupted, "h.bin"));
    EXPECT_TRUE(Tree(game).empty());
  }
}

TEST_F(DownloadJobTest, TempFileThatCannotBeMadeIsReportedWithItsPath) {
  WriteFile(served + "a.bin", "a");
  // A folder stands at each name the job would try for its temporary file. The first has no
  // number, so the attempts cover a.bin_tmp and then a.bin_tmp1 up to one less than the number of
  // attempts.
  fs::create_directories(game + "a.bin_tmp");
  for (int i = 1; i < DownloadJob::kTempNameAttempts; ++i) {
    fs::create_directories(game + "a.bin_tmp" + std::to_string(i));
  }
  std::array<int32_t, 6> progress = Download(server->Url("/files/a.bin"));
  EXPECT_EQ(progress[5], -1);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], kTempFailure);
  // The report names the first path tried, not the last one.
  EXPECT_EQ(reporter.reports[0][1], game + "a.bin_tmp");
  EXPECT_FALSE(fs::exists(game + "a.bin"));
  // One free name is enough.
  fs::remove(game + "a.bin_tmp4");
  // The names before a.bin_tmp4 are still taken, so the job has to go past them to the freed one.
  // This needs kTempNameAttempts to be at least 5.
  Download(server->Url("/files/a.bin"));
  EXPECT_EQ(ReadFile(game + "a.bin"), "a");
  EXPECT_TRUE(fs::is_directory(game + "a.bin_tmp3"));
}

TEST_F(DownloadJobTest, ProxyOfTheSettingsOrOfTheEnvironmentIsUsed) {
  std::string port = std::to_string(server->Port());
  ProxySetting = "127.0.0.1";
  ProxyPortSetting = port;
  // The .invalid domain is reserved and does not resolve, so the file can only come through the
  // proxy. The server answers with the full address it was asked for, which proves the path taken.
  Download("http://downloads.invalid/p.txt");
  EXPECT_EQ(ReadFile(game + "p.txt"), "proxied http://downloads.invalid/p.txt");

  fs::remove(game + "p.txt");
  // An empty setting hands the choice to the environment, while "NO" shuts the environment out.
  ProxySetting.clear();
  setenv("http_proxy", ("http://127.0.0.1:" + port).c_str(), 1);
  // An exception list in the environment of whoever runs the tests could take the request past the
  // proxy.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  Download("http://downloads.invalid/p.txt");
  EXPECT_EQ(ReadFile(game + "p.txt"), "proxied http://downloads.invalid/p.txt");

  // "NO" ignores the environment: the name does not resolve and the job fails silently.
  fs::remove(game + "p.txt");
  ProxySetting = "NO";
  EXPECT_EQ(Download("http://downloads.invalid/p.txt")[5], -1);
  // The environment belongs to the whole process, so the variable has to go before later tests
  // run.
  unsetenv("http_proxy");
  EXPECT_FALSE(fs::exists(game + "p.txt"));
}

TEST_F(DownloadJobTest, HttpsWithAnUntrustedCertificateFails) {
  std::string certificate, key;
  ASSERT_TRUE(testsupport::MakeTestCertificate(root, certificate, key));
  testsupport::LocalHttpServer secure(served, certificate, key);
  ASSERT_TRUE(secure.Started());
  WriteFile(served + "a.txt", "abc");
  // The server has started with its certificate and key by now, so the two files are no longer
  // needed.
  fs::remove(root + "test-cert.pem");
  fs::remove(root + "test-key.pem");
  // The certificate is made by the test and no authority known to the system vouches for it, so
  // the connection has to fail before the file is asked for.
  EXPECT_EQ(Download(secure.Url("/files/a.txt"))[5], -1);
  EXPECT_TRUE(Tree(game).empty());
}

TEST_F(DownloadJobTest, HostileNamesAndTargetsWriteNothingOutside) {
  WriteFile(served + "a.txt", "abc");
  // A link inside the game folder that leads to the served folder. A target through it looks
  // harmless as text, so the check has to look at the disk and not only at the path.
  fs::create_directory_symlink(served, game + "link");
  struct Case {
    std::string url;
    std::string target;
  } cases[] = {
      {server->Url("/files/.."), ""},
      {server->Url("/files/..\\..\\a.txt"), ""},
      {server->Url("/files/a\\b.txt"), ""},
      {server->Url("/files/c:a.txt"), ""},
      {server->Url("/files/" + std::string(2560, 'n')), ""},
      {server->Url("/files/a.txt"), "../"},
      {server->Url("/files/a.txt"), "..\\"},
      {server->Url("/files/a.txt"), "sub/../../"},
      {server->Url("/files/a.txt"), "/tmp/"},
      {server->Url("/files/a.txt"), "link/"},
      {server->Url("/files/a.txt"), "link/inner/"},
      {server->Url("/files/a.txt"), std::string(2560, 't') + "/"},
  };
  std::set<std::string> outside = Tree(root);
  // Tree does not follow links, so a file written through link/ would not show under the root. The
  // served folder is compared separately for that reason.
  std::set<std::string> servedFiles = Tree(served);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80) + " -> " + c.target.substr(0, 40));
    reporter.reports.clear();
    // As with any refused target, Start answers kDownloadStarted and has already made its report,
    // so no polling is needed.
    EXPECT_EQ(TheDownloadJob.Start(c.url, c.target, false, 0, 0, false, "", true), kDownloadStarted);
    EXPECT_FALSE(TheDownloadJob.Busy);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0][0], kUnsafeTarget);
    EXPECT_EQ(Tree(root), outside);
    EXPECT_EQ(Tree(served), servedFiles);
  }
  // Outside test play the refusal is silent.
  TestPlayFlag = 0;
  reporter.reports.clear();
  TheDownloadJob.Start(server->Url("/files/a.txt"), "../", false, 0, 0, false, "", true);
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_EQ(Tree(root), outside);
}

TEST_F(DownloadJobTest, ReplacedFileIsNewAndNeverExecutable) {
  WriteFile(served + "tool.sh", "echo new");
  WriteFile(game + "tool.sh", "echo old");
  // The old file has mode 0740. Taking over its permissions would leave the new bytes executable.
  fs::permissions(game + "tool.sh", fs::perms::owner_all | fs::perms::group_read);
  Download(server->Url("/files/tool.sh"));
  EXPECT_EQ(ReadFile(game + "tool.sh"), "echo new");
  struct stat status;
  ASSERT_EQ(stat((game + "tool.sh").c_str(), &status), 0);
  // The mask 0111 holds the execute bits of owner, group and others.
  EXPECT_EQ(status.st_mode & 0111, 0u);
}

TEST_F(DownloadJobTest, ReplacedFileIsRenamedIntoPlaceAndAFailureLeavesTheOldOneWhole) {
  // A second name for each old file shows whether the download wrote into it or beside it.
  auto prepare = [&](const std::string& path) {
    // Rewrites the old file and gives it a second name. The link from the round before has to be
    // removed first, because create_hard_link fails on a name that is taken.
    WriteFile(path, "old bytes");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::remove(root + "old-link");
    fs::create_hard_link(path, root + "old-link");
  };
  // True while the path still leads to the very file that was there before; an equal copy does not
  // count.
  auto sameFile = [&](const std::string& path) { return fs::equivalent(path, root + "old-link"); };
  auto modeOf = [](const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  WriteFile(served + "k.bin", "new bytes");
  for (const std::string& target : std::vector<std::string>{"", "sub/", "sub/deeper/"}) {
    SCOPED_TRACE("target \"" + target + "\"");
    const std::string destination = game + target + "k.bin";
    prepare(destination);
    EXPECT_EQ(Download(server->Url("/files/k.bin"), target)[5], 1);
    EXPECT_EQ(ReadFile(destination), "new bytes");
    // The name now leads to a new file, and the old one, reached by its other name, still has its
    // old bytes. Writing into the old file would have changed both names.
    EXPECT_FALSE(sameFile(destination));
    EXPECT_EQ(ReadFile(root + "old-link"), "old bytes");
    EXPECT_EQ(modeOf(destination) & 0111, 0u);
    // The work folder is the game folder: the temporary file went there and is gone.
    EXPECT_FALSE(fs::exists(game + "k.bin_tmp"));
    EXPECT_FALSE(fs::exists(game + target + "k.bin_tmp"));
  }

  struct Failure {
    const char* name;
    std::string route;
  } failures[] = {
      {"cut short", "/short/k.bin"},
      {"not found", "/files/missing/k.bin"},
      {"abandoned", "/slow/k.bin"},
  };
  const std::string destination = game + "sub/k.bin";
  // The three failures come at different times: after part of the data, on the answer's status,
  // and by Abort while data flows. In each the old file must stay the same file with the same
  // bytes and mode.
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    prepare(destination);
    const auto mode = modeOf(destination);
    ASSERT_EQ(TheDownloadJob.Start(server->Url(f.route), "sub/", false, 0, 0, false, "", true),
              kDownloadStarted);
    // True when the route begins with /slow/. Only this case needs an abort; the others end by
    // themselves.
    if (f.route.rfind("/slow/", 0) == 0) {
      // Abandoned once data has reached the temporary file.
      WaitForData(1);
      TheDownloadJob.Abort();
    }
    ASSERT_TRUE(Finish());
    EXPECT_EQ(TheDownloadJob.Progress[5], -1);
    EXPECT_EQ(ReadFile(destination), "old bytes");
    EXPECT_TRUE(sameFile(destination));
    EXPECT_EQ(modeOf(destination), mode);
    EXPECT_FALSE(fs::exists(game + "k.bin_tmp"));
  }
}

// A read-only destination is not replaced, whether a file or an archive's entry lands on it,
// named as it is or in another letter case: the job fails with the placing lines and the file
// keeps its bytes. A writable one so named is replaced under its own name.
TEST_F(DownloadJobTest, ReadOnlyDestinationFailsWithTheReportAndStaysAsItWas) {
  WriteFile(served + "k.bin", "new bytes");
  WriteFile(served + "K.BIN", "new bytes");
  ASSERT_TRUE(testsupport::WriteZipFile(served + "pack.zip", {{"k.bin", "new bytes"}}));
  ASSERT_TRUE(testsupport::WriteZipFile(served + "upper.zip", {{"K.BIN", "new bytes"}}));
  struct Case {
    const char* name;
    std::string route;
    int32_t result;
    bool readOnly;
  } cases[] = {
      {"a file", "/files/k.bin", 0, true},
      {"an archive entry", "/files/pack.zip", -2, true},
      {"a file in another letter case", "/files/K.BIN", 0, true},
      {"an archive entry in another letter case", "/files/upper.zip", -5, true},
      {"a writable file in another letter case", "/files/K.BIN", 0, false},
      {"a writable archive entry in another letter case", "/files/upper.zip", -2, false},
  };
  const std::string destination = game + "sub/k.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reporter.reports.clear();
    fs::create_directories(game + "sub");
    // A read-only case leaves the file unwritable, and WriteFile could not reset it for the next
    // case.
    if (fs::exists(destination)) fs::permissions(destination, fs::perms::owner_write, fs::perm_options::add);
    WriteFile(destination, "old bytes");
    if (c.readOnly) {
      fs::permissions(destination, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    EXPECT_EQ(Download(server->Url(c.route), "sub/", c.result)[5], c.readOnly ? -1 : 1);
    // Old or new bytes are looked for under k.bin even when K.BIN was sent: a name in another
    // letter case means the file that is there.
    EXPECT_EQ(ReadFile(destination), c.readOnly ? "old bytes" : "new bytes");
    if (c.readOnly) {
      ASSERT_EQ(reporter.reports.size(), 1u);
      EXPECT_EQ(reporter.reports[0][0], kPlacingFailed);
    } else {
      EXPECT_TRUE(reporter.reports.empty());
    }
    // There is still one file, so K.BIN was not placed beside k.bin, and no temporary file stayed
    // in either folder.
    EXPECT_EQ(Tree(game), (std::set<std::string>{"sub", "sub/k.bin"}));
  }
  fs::permissions(destination, fs::perms::owner_write, fs::perm_options::add);
}

// The job's placing of an archive, the announcement of each file to its holders included, lists
// no folder for an entry: a job of 1,000 entries lists as many folders as a job of one.
TEST_F(DownloadJobTest, ArchiveOfAThousandEntriesListsNoMoreFoldersThanOneOfOne) {
  std::vector<testsupport::ZipEntrySpec> entries;
  for (int i = 0; i < 1000; ++i) entries.push_back({"Entry" + std::to_string(i) + ".txt", ""});
  ASSERT_TRUE(testsupport::WriteZipFile(served + "many.zip", entries));
  ASSERT_TRUE(testsupport::WriteZipFile(served + "one.zip", {entries.back()}));
  fs::create_directories(game + "sub");
  auto listingsOf = [&](const std::string& route) {
    // Empties the folder so that both archives meet the same state. This is done before the
    // counter is read and so cannot add to the count.
    for (const auto& entry : fs::directory_iterator(game + "sub")) fs::remove(entry.path());
    const int64_t before = kit::os::FolderListingCount();
    EXPECT_EQ(Download(server->Url(route), "sub/", -2)[5], 1);
    return kit::os::FolderListingCount() - before;
  };
  const int64_t one = listingsOf("/files/one.zip");
  // Compared with the job of one entry and not with a fixed number, so the test holds whatever a
  // job lists for itself, as long as it does not grow with the entries.
  EXPECT_EQ(listingsOf("/files/many.zip"), one);
  EXPECT_EQ(Tree(game + "sub").size(), entries.size());
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(DownloadJobTest, RunningExecutableIsNotReplaced) {
  // The test program itself stands in as the running executable.
  std::string executable = kit::os::ExecutablePath();
  std::string folder = executable.substr(0, executable.rfind('/') + 1);
  std::string name = executable.substr(folder.size());
  auto size = fs::file_size(executable);
  auto time = fs::last_write_time(executable);
  WriteFile(served + name, "not a program");
  // Moves the game folder to where the test program lies, so that the download's destination is
  // the program's own file. TearDown clears the path again.
  ExeFolder = folder;
  Download(server->Url("/files/" + name));
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], kPlacingFailed);
  // Size and time together show that the file was neither replaced nor written to, without reading
  // the whole program.
  EXPECT_EQ(fs::file_size(executable), size);
  EXPECT_EQ(fs::last_write_time(executable), time);
  EXPECT_FALSE(fs::exists(folder + name + "_tmp"));
}

TEST_F(DownloadJobTest, ZipArchiveIsUnpackedIntoTheTarget) {
  ASSERT_TRUE(testsupport::WriteZipFile(served + "tree.zip", {{"top.txt", "top"},
                                                              {"nested/", ""},
                                                              {"nested/deeper/file.txt", "deep"},
                                                              {"../escape.txt", "no"}}));
  // The entry that climbs out with ../ is skipped and the job still succeeds. The archive itself
  // is not kept, as the tree below shows.
  std::array<int32_t, 6> progress = Download(server->Url("/files/tree.zip"), "unpacked/", -2);
  EXPECT_EQ(progress[5], 1);
  EXPECT_EQ(ReadFile(game + "unpacked/top.txt"), "top");
  EXPECT_EQ(ReadFile(game + "unpacked/nested/deeper/file.txt"), "deep");
  EXPECT_EQ(Tree(game), (std::set<std::string>{"unpacked", "unpacked/top.txt", "unpacked/nested",
                                                "unpacked/nested/deeper",
                                                "unpacked/nested/deeper/file.txt"}));
  // A damaged archive fails the job with the placing lines.
  WriteFile(served + "bad.zip", "PK not an archive");
  EXPECT_EQ(Download(server->Url("/files/bad.zip"), "unpacked/", -5)[5], -1);
  // The reporter was not cleared in between, so a single report also shows that the first archive,
  // skipped entry and all, brought none.
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0][0], kPlacingFailed);
  EXPECT_FALSE(fs::exists(game + "bad.zip_tmp"));
}

// Calls the extraction and the move of leftovers directly, with the target as the game folder. The
// work folder's name has to match the one RemoveDownloadWorkFolder looks for.
class ZipExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::MakeScratchFolder("zip");
    target = root + "target/";
    work = target + "_NetDownloadData/";
    fs::create_directories(target);
  }
  void TearDown() override { testsupport::RemoveScratchFolder(root); }
  // The start-up's move of the download work folder, the target standing for the game folder.
  std::vector<std::string> MoveWorkFolder() {
    // The path is global and is set just for this call. The result lists the files that could not
    // be moved.
    ExeFolder = target;
    std::vector<std::string> kept = RemoveDownloadWorkFolder();
    ExeFolder.clear();
    return kept;
  }
  std::string root, target, work;
};

TEST_F(ZipExtractionTest, EntriesAreWrittenOrSkippedByTheirNames) {
  std::string cp932Name = kit::Utf16ToCodePage(932, kit::Utf8ToUtf16("表示.txt"));
  testsupport::ZipEntrySpec link{"link", "/etc/passwd"};
  link.symbolicLink = true;
  testsupport::ZipEntrySpec utf8{"ユニ.txt", "u"};
  // The flag says that the name is in UTF-8, so it must not be read in the code page given to the
  // extraction.
  utf8.utf8Name = true;
  testsupport::ZipEntrySpec stored{"stored.txt", "plain bytes"};
  // Names of 511 and 512 bytes, in folders (a single name part holds at most 255 bytes here).
  std::string longFolders;
  // Four folders of 100 letters and a slash make 404 bytes; 107 more give 511 and 108 more give
  // 512. The first length is still accepted, the second is skipped.
  for (int i = 0; i < 4; ++i) longFolders += std::string(100, static_cast<char>('d' + i)) + "/";
  std::string longName511 = longFolders + std::string(107, 'M');
  std::string longName512 = longFolders + std::string(108, 'L');
  stored.compressed = false;
  ASSERT_TRUE(testsupport::WriteZipFile(
      root + "a.zip", {{"plain.txt", "plain"},
                       stored,
                       {"folder/", ""},
                       {"a\\b\\c.txt", "backslashes"},
                       {"../up.txt", "x"},
                       {"..\\up2.txt", "x"},
                       {"/abs.txt", "x"},
                       {"C:\\drive.txt", "x"},
                       {"ok/../../up3.txt", "x"},
                       link,
                       {cp932Name, "sjis"},
                       utf8,
                       {longName512, "x"},
                       {longName511, "m"}}));
  // Skipped entries, such as those with paths out of the target, the link and the name that is too
  // long, do not count as a failure.
  EXPECT_TRUE(ExtractZipToFolder(root + "a.zip", target, 932));
  EXPECT_EQ(ReadFile(target + "plain.txt"), "plain");
  EXPECT_EQ(ReadFile(target + "stored.txt"), "plain bytes");
  EXPECT_EQ(ReadFile(target + "a/b/c.txt"), "backslashes");
  EXPECT_EQ(ReadFile(target + "表示.txt"), "sjis");
  EXPECT_EQ(ReadFile(target + "ユニ.txt"), "u");
  EXPECT_EQ(ReadFile(target + longName511), "m");
  std::set<std::string> expected = {"plain.txt", "stored.txt", "folder", "a", "a/b",
                                    "a/b/c.txt", "表示.txt", "ユニ.txt", longName511};
  // Adds each folder on the way to the long name, since Tree lists folders too. The slashes stand
  // at 100, 201, 302 and 403.
  for (std::size_t slash = longName511.find('/'); slash != std::string::npos;
       slash = longName511.find('/', slash + 1)) {
    expected.insert(longName511.substr(0, slash));
  }
  EXPECT_EQ(Tree(target), expected);
  // Comparing the whole root shows that nothing landed beside the target, where ../up.txt would
  // have gone.
  std::set<std::string> outside = {"a.zip", "target"};
  for (const std::string& name : expected) outside.insert("target/" + name);
  EXPECT_EQ(Tree(root), outside);
}

TEST_F(ZipExtractionTest, CodePageNameEndingInTheByteOfABackslashIsAFile) {
  // "表", "ソ", "十" and "能" end in 0x5C in the code page; so does the folder "予定表" before
  // the backslash that ends its entry.
  ASSERT_TRUE(testsupport::WriteZipFile(root + "j.zip", {{Cp932("表"), "hyo"},
                                                         {Cp932("Data/ソ"), "so"},
                                                         {Cp932("メモ/十"), "ju"},
                                                         {Cp932("能"), "no"},
                                                         {Cp932("予定表\\"), ""}}));
  // The names have to be read as characters of code page 932 before a backslash counts as a
  // separator. Byte by byte, "Data/ソ" would end in a backslash and be taken for a folder.
  EXPECT_TRUE(ExtractZipToFolder(root + "j.zip", target, 932));
  EXPECT_EQ(ReadFile(target + "表"), "hyo");
  EXPECT_EQ(ReadFile(target + "Data/ソ"), "so");
  EXPECT_EQ(ReadFile(target + "メモ/十"), "ju");
  EXPECT_EQ(ReadFile(target + "能"), "no");
  EXPECT_TRUE(fs::is_directory(target + "予定表"));
  EXPECT_EQ(Tree(target),
            (std::set<std::string>{"表", "Data", "Data/ソ", "メモ", "メモ/十", "能", "予定表"}));
}

TEST_F(ZipExtractionTest, BrokenEntriesFailTheExtraction) {
  testsupport::ZipEntrySpec wrong{"wrong.txt", "data with a wrong check"};
  wrong.wrongCrc = true;
  ASSERT_TRUE(testsupport::WriteZipFile(root + "crc.zip", {{"first.txt", "1"}, wrong}));
  WriteFile(target + "wrong.txt", "old");
  // The extraction is not undone as a whole: first.txt was placed before the broken entry was met,
  // and it stays.
  EXPECT_FALSE(ExtractZipToFolder(root + "crc.zip", target, 932));
  EXPECT_EQ(ReadFile(target + "first.txt"), "1");
  // The old file stays whole and no partial file is left.
  EXPECT_EQ(ReadFile(target + "wrong.txt"), "old");
  EXPECT_EQ(Tree(target), (std::set<std::string>{"first.txt", "wrong.txt"}));
  EXPECT_FALSE(ExtractZipToFolder(root + "missing.zip", target, 932));
  // An entry through a link out of the target is skipped.
  fs::create_directory_symlink(root, target + "out");
  ASSERT_TRUE(testsupport::WriteZipFile(root + "l.zip", {{"out/x.txt", "x"}}));
  // Skipped like a path that climbs out, so the result is still true.
  EXPECT_TRUE(ExtractZipToFolder(root + "l.zip", target, 932));
  EXPECT_FALSE(fs::exists(root + "x.txt"));
}

TEST_F(ZipExtractionTest, NamesMeetWhatIsThereWithLetterCaseFolded) {
  WriteFile(target + "Readme.TXT", "old");
  WriteFile(target + "Pictures/kept.png", "kept");
  fs::create_directories(target + "taken");
  ASSERT_TRUE(testsupport::WriteZipFile(root + "c.zip", {{"README.txt", "new"},
                                                         {"pictures/a.png", "a"},
                                                         {"PICTURES/Sub/b.png", "b"},
                                                         {"pictures/SUB/c.png", "c"},
                                                         {"Taken", "a file over a folder"},
                                                         {"fresh/One.txt", "1"},
                                                         {"FRESH/one.TXT", "2"}}));
  EXPECT_TRUE(ExtractZipToFolder(root + "c.zip", target, 932));
  // The new bytes go into the file that is there, and its own spelling of the name is kept.
  EXPECT_EQ(ReadFile(target + "Readme.TXT"), "new");
  EXPECT_EQ(ReadFile(target + "Pictures/a.png"), "a");
  EXPECT_EQ(ReadFile(target + "Pictures/Sub/b.png"), "b");
  // Sub was made by the entry before, so names also have to meet what this same extraction has
  // just written.
  EXPECT_EQ(ReadFile(target + "Pictures/Sub/c.png"), "c");
  // Two entries that differ only in letter case are one file: the first gives the name, the last
  // gives the bytes.
  EXPECT_EQ(ReadFile(target + "fresh/One.txt"), "2");
  EXPECT_EQ(Tree(target), (std::set<std::string>{"Readme.TXT", "Pictures", "Pictures/kept.png",
                                                 "Pictures/a.png", "Pictures/Sub",
                                                 "Pictures/Sub/b.png", "Pictures/Sub/c.png",
                                                 "taken", "fresh", "fresh/One.txt"}));
}

// Listing the folder again for each name, and a sync of the disk for each file, made thousands
// of entries in one folder take half a minute and more: the folder is listed once, and the disk
// synced once a batch of a thousand files.
TEST_F(ZipExtractionTest, ThousandsOfEntriesInOneFolderAreListedOnceAndSyncedByTheBatch) {
  constexpr int kEntries = 5000;
  constexpr int kBatchFiles = 1000;
  std::vector<testsupport::ZipEntrySpec> entries;
  for (int i = 0; i < kEntries; ++i) {
    // Mostly empty: what counts is the names, not the bytes.
    entries.push_back({"Many/File" + std::to_string(i) + ".txt", i % 1000 == 999 ? std::to_string(i) : ""});
  }
  // The folder is there as many while the entries say Many, so its name has to be matched with
  // letter case folded.
  WriteFile(target + "many/old.txt", "old");
  ASSERT_TRUE(testsupport::WriteZipFile(root + "many.zip", entries));
  const int64_t listings = kit::os::FolderListingCount();
  const int64_t syncs = kit::os::DiskSyncCount();
  EXPECT_TRUE(ExtractZipToFolder(root + "many.zip", target, 932));
  // The target and its one folder.
  EXPECT_LE(kit::os::FolderListingCount() - listings, 2);
  // For 5000 files this allows 5000 / 1000 + 1 = 6 syncs: five full batches and one to close.
  EXPECT_LE(kit::os::DiskSyncCount() - syncs, kEntries / kBatchFiles + 1);
  EXPECT_EQ(ReadFile(target + "many/File4999.txt"), "4999");
  // The 5000 files, the folder many and its old.txt.
  EXPECT_EQ(Tree(target).size(), kEntries + 2u);
}

// Asking each entry's destination whether it is write-protected looked every new name up again,
// listing the folder once an entry: the whole placing lists the folder once, and not at all
// where every name is there as written.
TEST_F(ZipExtractionTest, PlacingListsTheFolderOnceForTheWholeArchive) {
  constexpr int kEntries = 1000;
  std::vector<testsupport::ZipEntrySpec> entries;
  // Mostly empty: what counts is the names, not the bytes.
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back({"Entry" + std::to_string(i) + ".txt", i + 1 == kEntries ? "new" : ""});
  }
  ASSERT_TRUE(testsupport::WriteZipFile(root + "many.zip", entries));
  // One name is there as written and the other 999 are new, so the first run has to list the
  // folder; the second finds them all.
  WriteFile(target + "Entry0.txt", "old");
  const int64_t first = kit::os::FolderListingCount();
  EXPECT_TRUE(ExtractZipToFolder(root + "many.zip", target, 932));
  EXPECT_EQ(kit::os::FolderListingCount() - first, 1);
  EXPECT_EQ(Tree(target).size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(ReadFile(target + "Entry999.txt"), "new");
  const int64_t again = kit::os::FolderListingCount();
  EXPECT_TRUE(ExtractZipToFolder(root + "many.zip", target, 932));
  EXPECT_EQ(kit::os::FolderListingCount() - again, 0);
  EXPECT_EQ(Tree(target).size(), static_cast<std::size_t>(kEntries));
}

TEST_F(ZipExtractionTest, LeftoverWorkFolderMovesIntoTheGameFolder) {
  WriteFile(work + "new.txt", "new");
  WriteFile(work + "sub/inner.txt", "inner");
  WriteFile(root + "outside/keep.txt", "keep");
  // The work folder holds a link that leads out of it. Neither the link nor what lies behind it
  // may be moved.
  fs::create_directory_symlink(root + "outside", work + "linked");
  MoveWorkFolder();
  EXPECT_EQ(ReadFile(target + "new.txt"), "new");
  EXPECT_EQ(ReadFile(target + "sub/inner.txt"), "inner");
  EXPECT_FALSE(fs::exists(work));
  // Clearing the work folder removes the link itself and does not reach through it.
  EXPECT_EQ(ReadFile(root + "outside/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(target + "linked"));
}

// Each file of a leftover work folder looked its name up again in the game folder, which the
// file before had changed: a folder listing a file, seconds for some thousands. Each folder is
// listed once, names meeting the game's in another letter case as before.
TEST_F(ZipExtractionTest, LeftoverWorkFolderOfAThousandFilesListsEachFolderOnce) {
  constexpr int kTopFiles = 900;
  constexpr int kInnerFiles = 100;
  for (int i = 0; i < kTopFiles; ++i) WriteFile(work + "Entry" + std::to_string(i) + ".txt", "");
  for (int i = 0; i < kInnerFiles; ++i) WriteFile(work + "Sub/File" + std::to_string(i) + ".txt", "");
  // Rewrites two of the empty files, so that the bytes show which file ended up under the game's
  // own names.
  WriteFile(work + "Entry0.txt", "new top");
  WriteFile(work + "Sub/File0.txt", "new inner");
  // The game's own files and folder, named in other letter cases.
  WriteFile(target + "ENTRY0.TXT", "old top");
  WriteFile(target + "sub/file0.TXT", "old inner");
  const int64_t before = kit::os::FolderListingCount();
  EXPECT_TRUE(MoveWorkFolder().empty());
  // The work folder, its folder and the two folders of the game they go to.
  EXPECT_EQ(kit::os::FolderListingCount() - before, 4);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(ReadFile(target + "ENTRY0.TXT"), "new top");
  EXPECT_EQ(ReadFile(target + "sub/file0.TXT"), "new inner");
  EXPECT_TRUE(fs::exists(target + "Entry899.txt"));
  EXPECT_TRUE(fs::exists(target + "sub/File99.txt"));
  // The 900 files at the top, the folder sub and its 100 files. The two names that differ in
  // letter case are met and not added.
  EXPECT_EQ(Tree(target).size(), static_cast<std::size_t>(kTopFiles + 1 + kInnerFiles));
}

// The game folder's own links are met as its files are: a folder linked from elsewhere, named
// in another letter case, takes what the work folder holds for it.
TEST_F(ZipExtractionTest, LeftoverWorkFolderGoesThroughTheGameFoldersLinks) {
  WriteFile(root + "shared/Old.txt", "old");
  fs::create_directory_symlink(root + "shared", target + "Shared");
  WriteFile(work + "shared/old.TXT", "new");
  WriteFile(work + "shared/added.txt", "added");
  EXPECT_TRUE(MoveWorkFolder().empty());
  // The game folder's own link is followed and the name meets Old.txt there, unlike a link inside
  // the work folder, which is left alone.
  EXPECT_EQ(ReadFile(root + "shared/Old.txt"), "new");
  EXPECT_EQ(ReadFile(root + "shared/added.txt"), "added");
  EXPECT_TRUE(fs::is_symlink(target + "Shared"));
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(ZipExtractionTest, LeftoverWorkFolderKeepsWhatCannotBeMovedAndSaysSo) {
  // A file of the game folder stands where a folder of the work folder would go.
  WriteFile(target + "blocker", "game's own");
  WriteFile(work + "blocker/x.txt", "x");
  WriteFile(work + "pics/a.png", "a");
  WriteFile(work + "z.txt", "z");
  WriteFile(work + ".hidden", "h");
  kit::SetLogFilePath(root + "Log.txt");
  kit::SetLogEnabled(true);
  // The paths that come back start with the work folder's name, so they are relative to the game
  // folder. Logging is on just for this call.
  std::vector<std::string> stayed = MoveWorkFolder();
  kit::SetLogEnabled(false);
  EXPECT_EQ(ReadFile(target + "blocker"), "game's own");
  EXPECT_EQ(ReadFile(target + "pics/a.png"), "a");
  EXPECT_EQ(ReadFile(target + "z.txt"), "z");
  EXPECT_EQ(ReadFile(work + "blocker/x.txt"), "x");
  EXPECT_EQ(ReadFile(work + ".hidden"), "h");
  // One blocked entry does not stop the rest: pics was moved and its emptied folder removed, while
  // the blocked file and the hidden one stay where they were.
  EXPECT_EQ(Tree(work), (std::set<std::string>{".hidden", "blocker", "blocker/x.txt"}));
  EXPECT_EQ(stayed, (std::vector<std::string>{"_NetDownloadData/.hidden", "_NetDownloadData/blocker/x.txt"}));
  std::string log = ReadFile(root + "Log.txt");
  for (const std::string& path : stayed) EXPECT_NE(log.find(path), std::string::npos) << log;
}

}  // namespace

namespace {

// The game world's part in downloads: the command's request goes to the job.
class ForwardingWorld : public testsupport::FakeWorld {
 public:
  // Puts the real job in place of the fake world's answer, so that a command run by the
  // interpreter starts a real download.
  int StartDownload(const DownloadRequest& request) override { return StartDownloadJob(request); }
};

TEST_F(DownloadJobTest, CommandWaitsForTheDownloadAndStoresItsText) {
  ForwardingWorld forwarding;
  SetInterpreterWorld(&forwarding);
  WriteFile(served + "w.txt", "waited for");
  constexpr int32_t kWaitAndTextOnly = 3;
  harness.Main().StartCommands(testsupport::CommandListBuilder()
                                   .Add(command_code::kDownload, {kWaitAndTextOnly, kTextVariable}, {server->Url("/files/w.txt"), ""})
                                   .AsRead(),
                               -1, -1);
  // The first frame runs the command, which starts the job and leaves the interpreter waiting.
  harness.RunFrame();
  EXPECT_EQ(harness.Main().DownloadWait, 1);
  EXPECT_TRUE(TheDownloadJob.Busy);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls and then runs a frame, over and over. The command list has to stay alive while it waits,
  // and the deadline keeps a download that does not end from hanging the test.
  while (harness.Main().DownloadWait != 0 && std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(harness.Main().IsRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TheDownloadJob.Poll();
    harness.RunFrame();
  }
  EXPECT_EQ(harness.Main().DownloadWait, 0);
  EXPECT_EQ(TheVariableStore.GetString(kTextVariable), "waited for");
  // The wait is over, and one more frame lets the list run to its end.
  harness.RunFrame();
  EXPECT_FALSE(harness.Main().IsRunning());
  EXPECT_TRUE(forwarding.Reports.empty());
  // The harness's own world goes back in before the local one is destroyed at the end of the test.
  SetInterpreterWorld(&harness.world);
}

}  // namespace

namespace {

TEST_F(DownloadJobTest, ErrorLogKeepsNoQueryOfAFailedAddress) {
  testsupport::HeadlessKit kit(640, 480);
  // Replaces the recording reporter, since it is the game's reporter that writes the log file read
  // below.
  InstallGameErrorReporter();
  TheEngineState.EngineMode = 1;
  // The player confirms while the report waits.
  constexpr int kConfirmKey = 44;
  kit.Pump();
  TheInputState.Poll();
  // The key has to be down before the download begins: the report comes up while Download is still
  // polling, and nothing could press the key after that.
  kit.SetKey(kConfirmKey, true);
  Download(server->Url("/short/a.txt?key=secret"));
  std::string log = ReadFile(ErrorLogPath());
  // The path stays in the log so that the failed file can be told, and only the query is left out.
  EXPECT_NE(log.find("/short/a.txt"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  InstallErrorReporter(&reporter);
}

}  // namespace

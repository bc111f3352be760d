/*
 * Checks the process-level services of kit::os: message boxes, clipboard, program and working
 * folders, locale, memory, instance lock, web addresses and restart. Tests that would reach the
 * desktop create a HeadlessKit first and then read back what was recorded. The lock and restart
 * tests need a second process, so they run this same executable again with a filter naming a probe
 * test and an environment variable that switches the probe on. In an ordinary run the variable is
 * unset and the probes skip themselves. A probe reports through its exit code, and the restart
 * probe also through a mark file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

TEST(MessageBoxes, AreRecordedInHeadlessWithTheirAnswer) {
  testsupport::HeadlessKit kit;
  const std::string text = "起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。";
  EXPECT_EQ(kit::os::MessageBox(text, "エラー"), kit::os::kAnswerOk);
  // No answer has been set yet, so a yes/no box gives Yes, just as the plain box above gave OK.
  EXPECT_EQ(kit::os::MessageBox("Yes?", "Ask", kit::os::kBoxYesNo), kit::os::kAnswerYes);
  kit.AnswerMessageBoxes(kit::os::kAnswerCancel);
  EXPECT_EQ(kit::os::MessageBox("Go on?", "Ask", kit::os::kBoxOkCancel), kit::os::kAnswerCancel);
  // Must stop the test on failure, since the lines below index entries 0 and 2.
  ASSERT_EQ(kit.MessageBoxes().size(), 3u);
  EXPECT_EQ(kit.MessageBoxes()[0].text, text);
  EXPECT_EQ(kit.MessageBoxes()[0].caption, "エラー");
  EXPECT_EQ(kit.MessageBoxes()[0].style, kit::os::kBoxOk);
  EXPECT_EQ(kit.MessageBoxes()[2].style, kit::os::kBoxOkCancel);
  kit::os::ClearRecordedMessageBoxes();
  EXPECT_TRUE(kit.MessageBoxes().empty());
}

// A "\r\n" pair counts as one break and a lone "\r" or "\n" as one each. So "\n\r\n\r%s\r\n"
// splits into "\n", "\r\n", "\r", the text "%s" and "\r\n", giving three breaks, an untouched "%s"
// and one more break.
TEST(MessageBoxes, ShowCarriageReturnsAsLineBreaks) {
  struct Case {
    const char* given;
    const char* shown;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"\n\r\n\r%s\r\n", "\n\n\n%s\n"},
      {"end\r", "end\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::backend::NormalizeLineBreaks(c.given), c.shown) << c.given;
}

TEST(Clipboard, RoundTripsInHeadless) {
  testsupport::HeadlessKit kit;
  EXPECT_FALSE(kit::os::HasClipboardText());
  EXPECT_EQ(kit::os::GetClipboardText(), "");
  ASSERT_TRUE(kit::os::SetClipboardText("コピー\nline 2"));
  EXPECT_TRUE(kit::os::HasClipboardText());
  EXPECT_EQ(kit::os::GetClipboardText(), "コピー\nline 2");
}

TEST(ProcessFolders, ExecutableAndWorkingFolderEndInASlash) {
  std::string path = kit::os::ExecutablePath();
  ASSERT_FALSE(path.empty());
  // The expected name is fixed here, so renaming the test executable means changing it in this
  // test too.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
  std::string folder = kit::os::ExecutableFolder();
  EXPECT_EQ(folder + "test_platform", path);
  // The running program under its name in any letter case; no other file.
  EXPECT_TRUE(kit::os::IsRunningProgram(folder + "TEST_platform"));
  EXPECT_FALSE(kit::os::IsRunningProgram(folder));
  EXPECT_FALSE(kit::os::IsRunningProgram(folder + "no such program"));

  std::string before = kit::os::GetWorkingFolder();
  ASSERT_EQ(before.back(), '/');
  std::string scratch = testsupport::MakeScratchFolder("workdir");
  ASSERT_TRUE(kit::os::SetWorkingFolder(scratch));
  EXPECT_EQ(kit::os::GetWorkingFolder(), scratch);
  EXPECT_FALSE(kit::os::SetWorkingFolder(scratch + "missing/"));
  // The working folder belongs to the whole process, so it is put back before the scratch folder
  // is removed and before later tests run.
  EXPECT_TRUE(kit::os::SetWorkingFolder(before));
  testsupport::RemoveScratchFolder(scratch);
}

// The language part alone picks the name: territory, encoding and "@" modifier make no difference
// in these cases. "C" and "POSIX" count as English, and an unknown language gives an empty name.
TEST(Locale, LanguageNamesInEnglish) {
  struct Case {
    const char* locale;
    const char* name;
  } cases[] = {
      {"ja_JP.UTF-8", "Japanese"}, {"ja_JP.eucJP", "Japanese"}, {"ja", "Japanese"},
      {"en_US.UTF-8", "English"},  {"C", "English"},           {"POSIX", "English"},
      {"C.UTF-8", "English"},      {"de_DE@euro", "German"},   {"ko_KR.UTF-8", "Korean"},
      {"zh_TW.UTF-8", "Chinese"},  {"xx_YY", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::os::LanguageNameOfLocale(c.locale), c.name) << c.locale;
}

// Sets environment variables for one test and puts them back after it.
class Environment {
 public:
  // A null value unsets the variable. The old value is copied into a string before the change,
  // because the pointer from getenv may not survive setenv or unsetenv.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    // Undone newest first, so a name set twice ends at its original value. LC_MESSAGES below is
    // saved first as the caller had it and then as unset; going backwards applies the unset state
    // first and the caller's value last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name, value;
    // Tells a variable that was unset from one that was set to an empty string.
    bool existed;
  };
  std::vector<Saved> saved_;
};

TEST(Locale, TheFirstSetVariableDecides) {
  Environment environment;
  // Both stronger variables are cleared first, or the machine's own settings could hide LANG. Each
  // later step sets a stronger one while the weaker stay set: LC_MESSAGES beats LANG, and LC_ALL
  // beats both.
  environment.Set("LC_ALL", nullptr);
  environment.Set("LC_MESSAGES", nullptr);
  environment.Set("LANG", "ja_JP.UTF-8");
  EXPECT_EQ(kit::os::LocaleLanguageName(), "Japanese");
  environment.Set("LC_MESSAGES", "fr_FR.UTF-8");
  EXPECT_EQ(kit::os::LocaleLanguageName(), "French");
  environment.Set("LC_ALL", "en_GB.UTF-8");
  EXPECT_EQ(kit::os::LocaleLanguageName(), "English");
}

TEST(Memory, FiguresAreSane) {
  uint64_t total = kit::os::TotalPhysicalMemory();
  uint64_t free = kit::os::FreePhysicalMemory();
  uint64_t used = kit::os::ProcessMemoryUsage();
  EXPECT_GT(total, 0u);
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, total);
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, total);
}

// Runs this test program again as a second process that tries to take the lock of a folder;
// true when the other process got it.
bool LockTakenByAnotherProcess(const std::string& folder) {
  testsupport::ChildOptions options;
  // The name must match the one the probe reads. Without it the probe would skip, and a skipped
  // gtest run also exits with 0, the code for a lock taken.
  options.set = {{"KUVO_LOCK_PROBE_FOLDER", folder}};
  const testsupport::ChildRun run = testsupport::RunChild(
      {kit::os::ExecutablePath(), "--gtest_filter=InstanceLock.ProbeFromAnotherProcess"}, options);
  // A probe that could not run to its answer (0 taken, 3 refused) says nothing about the lock.
  EXPECT_TRUE(run.exited && (run.exitCode == 0 || run.exitCode == 3)) << run.Describe();
  return run.Succeeded();
}

TEST(InstanceLock, ProbeFromAnotherProcess) {
  const char* folder = std::getenv("KUVO_LOCK_PROBE_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the second process of InstanceLock tests";
  // Ends the process at once, so the exit code is the lock's answer and not gtest's own result.
  std::_Exit(kit::os::AcquireInstanceLock(folder) ? 0 : 3);
}

TEST(InstanceLock, ASecondProcessIsRefusedWhileTheLockIsHeld) {
  std::string folder = testsupport::MakeScratchFolder("lock");
  ASSERT_TRUE(kit::os::AcquireInstanceLock(folder));
  EXPECT_TRUE(kit::os::AcquireInstanceLock(folder));  // holding it already
  EXPECT_FALSE(LockTakenByAnotherProcess(folder));
  std::string other = testsupport::MakeScratchFolder("lock-other");
  EXPECT_TRUE(LockTakenByAnotherProcess(other));  // the lock is per folder
  kit::os::ReleaseInstanceLock();
  // The same probe that was refused above now succeeds, which ties the refusal to the held lock.
  EXPECT_TRUE(LockTakenByAnotherProcess(folder));
  testsupport::RemoveScratchFolder(folder);
  testsupport::RemoveScratchFolder(other);
}

TEST(WebAddress, OnlyHttpAndHttpsAreOpened) {
  testsupport::HeadlessKit kit;
  struct Case {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://example.com/page?a=1", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"/usr/bin/xterm", false},
      {"-e http://example.com", false},
      {"http://example.com/ --help", false},
      {"http://example.com/\nrm", false},
      {"", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(kit::os::OpenWebAddress(c.address), c.opened) << c.address;
    if (c.opened) expected.push_back(c.address);
  }
  // Accepted addresses are recorded unchanged and in table order, upper-case scheme included, and
  // refused ones leave no entry.
  EXPECT_EQ(kit::headless::OpenedWebAddresses(), expected);
}

}  // namespace

namespace {

// The second process of the restart test: its first run restarts itself with the same arguments,
// its second run leaves a mark and ends.
TEST(RestartProgram, ProbeFromAnotherProcess) {
  const char* mark = std::getenv("KUVO_RESTART_PROBE_MARK");
  if (mark == nullptr) GTEST_SKIP() << "runs only as the second process of RestartProgram tests";
  // The mark file tells the two runs apart: missing in the first, present after the restart.
  std::ifstream existing(mark);
  if (!existing) {
    // The temporary stream closes at the end of this statement, so the mark is on disk before the
    // process is replaced.
    std::ofstream(mark) << "first";
    // The process replacement itself (headless runs only record a restart).
    kit::backend::ReplaceProcess(kit::os::ProgramArguments());
    std::_Exit(4);  // only reached when the restart failed
  }
  // Opening the file again truncates it, so "first" is gone and the parent reads this text alone.
  std::ofstream(mark) << "restarted with " << kit::os::ProgramArguments().size() << " "
                      << kit::os::ProgramArguments().front();
  std::_Exit(0);
}

TEST(RestartProgram, RunsTheSameExecutableWithTheSameArguments) {
  std::string folder = testsupport::MakeScratchFolder("restart");
  std::string mark = folder + "mark";
  testsupport::ChildOptions options;
  options.set = {{"KUVO_RESTART_PROBE_MARK", mark}};
  const testsupport::ChildRun run = testsupport::RunChild(
      {kit::os::ExecutablePath(), "--gtest_filter=RestartProgram.ProbeFromAnotherProcess"}, options);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  std::ifstream result(mark);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  // The count of 1 shows that ProgramArguments leaves out the program's own name.
  EXPECT_EQ(text, "restarted with 1 --gtest_filter=RestartProgram.ProbeFromAnotherProcess");
  testsupport::RemoveScratchFolder(folder);
}

}  // namespace

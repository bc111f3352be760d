// The system half of the OS services: message boxes, clipboard, the executable and the working
// folder, locale, memory, the single-instance lock, web addresses and the program restart.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/backend.h"
#include "platform/os.h"

extern char** environ;

namespace kit {
namespace os {
namespace {

// The lock file of the single-instance lock, in the locked folder.
constexpr const char* kInstanceLockName = ".Game.lock";

struct InstanceLock {
  int descriptor = -1;
  std::string folder;
};

InstanceLock& TheLock() {
  static InstanceLock lock;
  return lock;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A tiny FNV-1a hash for naming the fallback lock file of a folder.
uint64_t HashText(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, int style) {
  if (style != kBoxOk && style != kBoxOkCancel && style != kBoxYesNo) style = kBoxOk;
  if (IsEndSignalled()) {
    // The program is ending at the system's request: a box would wait for a player who is gone.
    backend::PrintMessageBox(text, caption);
    return style == kBoxYesNo ? kAnswerYes : kAnswerOk;
  }
  return backend::Current().ShowMessageBox(text, caption, style);
}

bool SetClipboardText(const std::string& text) { return backend::Current().SetClipboardText(text); }

std::string GetClipboardText() {
  std::string text;
  if (!backend::Current().GetClipboardText(text)) return std::string();
  return text;
}

bool HasClipboardText() {
  std::string text;
  return backend::Current().GetClipboardText(text) && !text.empty();
}

std::string ExecutablePath() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return std::string();
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return GetWorkingFolder();
  return path.substr(0, slash + 1);
}

std::string GetWorkingFolder() {
  std::string folder(4096, '\0');
  if (getcwd(folder.data(), folder.size()) == nullptr) return std::string();
  folder.resize(std::strlen(folder.c_str()));
  return WithSlash(folder);
}

bool SetWorkingFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  return chdir(path.c_str()) == 0;
}

std::string LanguageNameOfLocale(const std::string& locale) {
  // "ll_CC.codeset@modifier": only the language part counts.
  std::string language = locale.substr(0, locale.find_first_of("_.@-"));
  language = Lowercase(language);
  if (language == "c" || language == "posix") return "English";
  static const struct {
    const char* code;
    const char* name;
  } kLanguages[] = {
      {"ja", "Japanese"},   {"en", "English"},    {"ko", "Korean"},     {"zh", "Chinese"},
      {"de", "German"},     {"fr", "French"},     {"es", "Spanish"},    {"it", "Italian"},
      {"pt", "Portuguese"}, {"ru", "Russian"},    {"nl", "Dutch"},      {"sv", "Swedish"},
      {"nb", "Norwegian"},  {"no", "Norwegian"},  {"da", "Danish"},     {"fi", "Finnish"},
      {"pl", "Polish"},     {"cs", "Czech"},      {"hu", "Hungarian"},  {"tr", "Turkish"},
      {"el", "Greek"},      {"th", "Thai"},       {"vi", "Vietnamese"}, {"id", "Indonesian"},
      {"ar", "Arabic"},     {"he", "Hebrew"},     {"uk", "Ukrainian"},  {"ro", "Romanian"},
  };
  for (const auto& entry : kLanguages)
    if (language == entry.code) return entry.name;
  return std::string();
}

std::string LocaleLanguageName() {
  // The locale the environment gives the process: LC_ALL over LC_MESSAGES over LANG.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageNameOfLocale(value);
  }
  return "English";
}

uint64_t FreePhysicalMemory() {
  // "MemAvailable" counts the caches the system gives up on demand, as Windows counts them.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

uint64_t TotalPhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

uint64_t ProcessMemoryUsage() {
  std::ifstream statm("/proc/self/statm");
  uint64_t totalPages = 0;
  uint64_t residentPages = 0;
  if (!(statm >> totalPages >> residentPages)) return 0;
  return residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

bool AcquireInstanceLock(const std::string& folder) {
  InstanceLock& lock = TheLock();
  std::string target = WithSlash(folder);
  if (lock.descriptor >= 0) {
    if (lock.folder == target) return true;
    ReleaseInstanceLock();
  }
  int descriptor = OpenLockFile(target + kInstanceLockName);
  if (descriptor < 0) {
    // A folder we may not write to: lock a file named after it in the user's runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return true;  // nothing to lock with: let it run
    char name[64];
    std::snprintf(name, sizeof name, "/kuvo-instance-%016llx.lock",
                  static_cast<unsigned long long>(HashText(target)));
    descriptor = OpenLockFile(std::string(runtime) + name);
    if (descriptor < 0) return true;
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return false;
  }
  lock.descriptor = descriptor;
  lock.folder = target;
  return true;
}

void ReleaseInstanceLock() {
  InstanceLock& lock = TheLock();
  if (lock.descriptor < 0) return;
  flock(lock.descriptor, LOCK_UN);
  close(lock.descriptor);
  lock = InstanceLock();
}

bool IsWebAddress(const std::string& address) {
  std::string lower = Lowercase(address.substr(0, 8));
  std::size_t rest;
  if (lower.rfind("http://", 0) == 0) {
    rest = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    rest = 8;
  } else {
    return false;
  }
  if (address.size() <= rest) return false;
  // No blanks or control characters: the address goes to the opener as one word.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  return backend::Current().OpenWebAddress(address);
}

bool OpenFileWithSystem(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  return backend::Current().OpenFile(path);
}

std::vector<std::string> ProgramArguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> words;
  std::string word;
  while (std::getline(cmdline, word, '\0')) words.push_back(word);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

bool RestartProgram(const std::vector<std::string>& arguments) {
  return backend::Current().RestartProgram(arguments);
}

}  // namespace os

namespace backend {

bool ReplaceProcess(const std::vector<std::string>& arguments) {
  std::string path = os::ExecutablePath();
  if (path.empty()) return false;
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = arguments;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(path.c_str(), argv.data());
  return false;
}

bool LaunchWithSystemOpener(const std::string& address) {
  std::string program = "xdg-open";
  std::string word = address;
  char* argv[] = {program.data(), word.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener hands the address on and ends; collect it so it leaves no zombie behind.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace backend

}  // namespace kit

/*
 * Keeps the kit's settings in one record built on first use and appends log text through a file
 * handle held open between writes. Setters store into that record and getters read it back, while
 * WriteLog also consults it for the switch and the path. Turning the log off, changing its path or
 * resetting the options closes the handle, and the next write that needs it opens it again. The
 * log's mutex covers the handle and the path it was opened with, not the options.
 */
#include "platform/kit_options.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/backend.h"
#include "platform/os.h"

namespace kit {
namespace {

constexpr int kUtf8CodePage = 65001;

// These initial values are also the reset state, since ResetKitOptions assigns a fresh record.
struct KitOptions {
  bool logEnabled = false;
  std::string logPath;
  int characterSet = kUtf8CodePage;
  int windowIcon = 0;
  int useDirectInput = 1;
  int useHardwareRendering = 1;
  int graphicsOptionA = 0;
  int graphicsOptionB = 0;
  int allowDirect3D11 = 1;
  int graphicsApi = 0;
  int imageCreateOption = 0;
  std::function<void()> restoreCallback;
};

KitOptions& Options() {
  static KitOptions options;
  return options;
}

}  // namespace

namespace {

// The log file stays open while the log is on, so that the line saying a process has run out of
// descriptors can still be written. It is opened again when the file at its path is another one.
struct LogFile {
  std::mutex lock;
  std::FILE* file = nullptr;
  std::string path;
};

LogFile& TheLogFile() {
  static LogFile log;
  return log;
}

// Takes the lock itself, and std::mutex is not recursive, so a caller must not already hold it.
void CloseLogFile() {
  LogFile& log = TheLogFile();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.file != nullptr) std::fclose(log.file);
  log.file = nullptr;
}

// Device and inode together identify a file, so a log that was renamed, deleted or replaced under
// the same name gives false. The handle must not be null.
bool IsOpenAt(std::FILE* file, const std::string& path) {
  struct stat named {}, open {};
  return stat(path.c_str(), &named) == 0 && fstat(fileno(file), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

void SetLogEnabled(bool enabled) {
  Options().logEnabled = enabled;
  if (!enabled) CloseLogFile();
}
bool IsLogEnabled() { return Options().logEnabled; }

void SetLogFilePath(const std::string& path) {
  CloseLogFile();
  Options().logPath = path;
}

const std::string& GetLogFilePath() {
  KitOptions& options = Options();
  // An empty path stands for the default, which is worked out on the first request and then
  // stored.
  if (options.logPath.empty()) options.logPath = os::ExecutableFolder() + "Log.txt";
  return options.logPath;
}

bool WriteLog(std::string_view text) {
  if (!Options().logEnabled) return true;
  const std::string& path = GetLogFilePath();
  LogFile& log = TheLogFile();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.file != nullptr && (log.path != path || !IsOpenAt(log.file, path))) {
    std::fclose(log.file);
    log.file = nullptr;
  }
  if (log.file == nullptr) {
    // Append mode creates a missing file and keeps what an existing one holds.
    log.file = std::fopen(path.c_str(), "ab");
    if (log.file == nullptr) return false;
    log.path = path;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), log.file) == text.size();
  // The flush comes first in the condition so that it runs even after a short write.
  return std::fflush(log.file) == 0 && written;
}

int SetKitCharacterSet(int codePage) {
  if (codePage != kUtf8CodePage) return -1;
  Options().characterSet = codePage;
  return 0;
}
int GetKitCharacterSet() { return Options().characterSet; }

int SetWindowIcon(int resource) {
  Options().windowIcon = resource;
  return 0;
}
int GetWindowIcon() { return Options().windowIcon; }

int SetUseDirectInput(int use) {
  Options().useDirectInput = use;
  return 0;
}
int SetUseHardwareRendering(int use) {
  Options().useHardwareRendering = use;
  return 0;
}
int SetGraphicsOptionA(int option) {
  Options().graphicsOptionA = option;
  return 0;
}
int SetGraphicsOptionB(int option) {
  Options().graphicsOptionB = option;
  return 0;
}
int SetAllowDirect3D11(int allow) {
  Options().allowDirect3D11 = allow;
  return 0;
}
int SetGraphicsApi(int api) {
  Options().graphicsApi = api;
  return 0;
}
int GetUseHardwareRendering() { return Options().useHardwareRendering; }
int GetGraphicsApi() { return Options().graphicsApi; }
int SetImageCreateOption(int option) {
  Options().imageCreateOption = option;
  return 0;
}
int GetImageCreateOption() { return Options().imageCreateOption; }

void SetGraphicsRestoreCallback(std::function<void()> callback) {
  Options().restoreCallback = std::move(callback);
}

void RunGraphicsRestoreCallback() {
  // Calling an empty std::function throws, hence the test.
  if (Options().restoreCallback) Options().restoreCallback();
}

void SleepCoarse(int64_t microseconds) {
  if (microseconds > 0) backend::Current().SleepMicroseconds(microseconds);
}

void ResetKitOptions() {
  // The handle lives outside the options record, so the assignment below would leave it open.
  CloseLogFile();
  Options() = KitOptions();
}

}  // namespace kit

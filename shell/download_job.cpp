#include "shell/download_job.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/codepage.h"
#include "platform/http.h"
#include "platform/new_file.h"
#include "platform/os.h"
#include "platform/time.h"
#include "platform/zip.h"
#include "shell/game_file_service.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"

DownloadJob& TheDownloadJob = *new DownloadJob();

namespace {

constexpr char kAgent[] = "KUVO RPG EDITOR";
constexpr char kDefaultContentType[] = "application/x-www-form-urlencoded";
constexpr char kContentMark[] = "<<CONTENT>>";
constexpr char kContentEndMark[] = "<<CONTENT_END>>";
constexpr char kIndexFileName[] = "index.htm";
constexpr char kTempSuffix[] = "_tmp";
// Not in the message catalogue: shown as written in every language.
constexpr char kPlacingFailed[] =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
// Zip entries: the longest name taken, the block size of writing, and the room left on the disk.
constexpr std::size_t kMaxEntryNameBytes = 511;
constexpr std::size_t kZipBlockBytes = 81920;
constexpr uint64_t kDiskReserveBytes = 64ull * 1024 * 1024;

std::string Localized(const char* key) { return GetLocalizedText(key); }

std::string Localized(const char* key, const std::string& value) {
  return FormatText(GetLocalizedText(key), value.c_str());
}

// "\" read as "/", "//" collapsed.
std::string NormalisedRelative(const std::string& path) {
  std::string result;
  for (char c : path) {
    char next = c == '\\' ? '/' : c;
    if (next == '/' && !result.empty() && result.back() == '/') continue;
    result += next;
  }
  return result;
}

bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// One plain name: no separator, drive, NUL or control byte, not "." or "..".
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > DownloadJob::kMaxNameBytes) return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return !HasControlBytes(name);
}

// The file name of an address: the text after its last "/" (the first character not counted)
// with the query cut; "index.htm" for an address ending in "/".
std::string FileNameOfUrl(const std::string& url) {
  std::string path = url.substr(0, url.find('?'));
  if (path.empty()) return std::string();
  if (path.back() == '/') return kIndexFileName;
  std::size_t slash = path.size() > 1 ? path.rfind('/') : std::string::npos;
  if (slash == 0) slash = std::string::npos;
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int CodePageOfLocale(const char* locale) {
  std::string name = locale != nullptr ? locale : "";
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) return 932;
  int value = std::atoi(name.c_str() + dot + 1);
  return value > 0 ? value : 932;
}

std::string CodePageToUtf8(int codePage, const std::string& bytes) {
  if (codePage == kit::kCodePageUtf8) return bytes;
  return kit::Utf16ToUtf8(kit::CodePageToUtf16(codePage, bytes));
}

int32_t ClampToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool SamePath(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && kit::os::IsInsideFolder(a, b);
}

// The checked name of a zip entry relative to the target folder; "" when it is skipped.
std::string ZipEntryName(const kit::zip::Entry& entry, int codePage) {
  if (entry.name.empty() || entry.name.size() > kMaxEntryNameBytes) return std::string();
  if (entry.name.find('\0') != std::string::npos) return std::string();
  std::string name = entry.utf8 ? entry.name : CodePageToUtf8(codePage, entry.name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || HasControlBytes(name) || name[0] == '/') return std::string();
  if (name.size() >= 2 && name[1] == ':') return std::string();
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return std::string();
    start = end + 1;
  }
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Unpacked files written under their temporary names and put in place a batch at a time: one
// sync of the disk per batch instead of one per file, and still no old file is replaced before
// the new bytes are on the disk.
class PendingPlacements {
 public:
  PendingPlacements(std::string folder, std::vector<std::string>* placed)
      : folder_(std::move(folder)), placed_(placed) {}
  ~PendingPlacements() {
    for (const Placement& placement : placements_) kit::os::DeleteFile(placement.temp);
  }
  PendingPlacements(const PendingPlacements&) = delete;
  PendingPlacements& operator=(const PendingPlacements&) = delete;

  // True when writing destination (through its temporary name) would touch a pending file.
  bool Touches(const std::string& destination) const {
    return paths_.count(destination) != 0 || paths_.count(destination + kTempSuffix) != 0;
  }
  void Add(const std::string& temp, const std::string& destination, uint64_t bytes) {
    placements_.push_back({temp, destination});
    paths_.insert(temp);
    paths_.insert(destination);
    bytes_ += bytes;
  }
  bool Full() const { return placements_.size() >= kBatchFiles || bytes_ >= kBatchBytes; }
  // Syncs the disk and renames every pending file into place; false when one could not be
  // placed (its temporary file is removed).
  bool PlaceAll() {
    bool ok = placements_.empty() || kit::os::SyncFilesOnDisk(folder_);
    for (const Placement& placement : placements_) {
      if (ok && kit::os::ReplaceFile(placement.temp, placement.destination)) {
        if (placed_) placed_->push_back(placement.destination);
        continue;
      }
      kit::os::DeleteFile(placement.temp);
      ok = false;
    }
    placements_.clear();
    paths_.clear();
    bytes_ = 0;
    return ok;
  }

 private:
  static constexpr std::size_t kBatchFiles = 1000;
  static constexpr uint64_t kBatchBytes = 256ull * 1024 * 1024;
  struct Placement {
    std::string temp, destination;
  };
  std::string folder_;
  std::vector<std::string>* placed_;
  std::vector<Placement> placements_;
  std::unordered_set<std::string> paths_;
  uint64_t bytes_ = 0;
};

// Writes the open entry to a new file beside destination and leaves it for placing; false on
// any failure.
bool WriteZipEntry(kit::zip::Reader& reader, const kit::zip::Entry& entry,
                   const std::string& destination, std::vector<char>& block,
                   PendingPlacements& pending) {
  if (!reader.OpenEntry()) return false;
  kit::os::NewFile file;
  if (!file.Create(destination + kTempSuffix)) return false;
  uint64_t written = 0;
  for (;;) {
    long count = reader.Read(block.data(), block.size());
    if (count < 0) return false;
    if (count == 0) break;
    written += static_cast<uint64_t>(count);
    if (written > entry.size || !file.Write(block.data(), static_cast<std::size_t>(count))) return false;
  }
  if (!reader.CloseEntry() || written != entry.size) return false;
  if (!file.FinishUnsynced()) return false;
  pending.Add(file.Path(), destination, written);
  return true;
}

}  // namespace

bool FileExists(const std::string& path) { return kit::os::PathExists(path); }

bool CreateDirectoryPath(const std::string& folder, const std::string& relativePath) {
  for (std::size_t slash = relativePath.find('/'); slash != std::string::npos;
       slash = relativePath.find('/', slash + 1)) {
    std::string part = relativePath.substr(0, slash);
    if (part.empty()) continue;
    std::string resolved = kit::os::ResolveInsideFolder(folder, part);
    if (resolved.empty()) return false;
    if (kit::os::IsFolder(resolved)) continue;
    if (FileExists(resolved) || !kit::os::CreateFolder(resolved)) return false;
  }
  return true;
}

bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        std::vector<std::string>* placed) {
  kit::zip::Reader reader;
  if (!reader.Open(zipPath)) return false;
  uint64_t freeSpace = kit::os::FreeDiskSpace(folder);
  bool spaceKnown = freeSpace != 0;
  uint64_t room = freeSpace > kDiskReserveBytes ? freeSpace - kDiskReserveBytes : 0;
  std::string executable = kit::os::ExecutablePath();
  // Names are met with what the extraction itself has written: no folder is listed twice.
  kit::os::FolderIndex names;
  if (!names.Open(folder)) return false;
  std::vector<char> block(kZipBlockBytes);
  PendingPlacements pending(folder, placed);
  // What was unpacked before a failure is put in place, as each file would have been on its own.
  auto fail = [&] {
    pending.PlaceAll();
    return false;
  };
  for (bool more = reader.First(); more; more = reader.Next()) {
    kit::zip::Entry entry;
    if (!reader.Describe(entry)) return fail();
    if (entry.isSymbolicLink) continue;
    std::string name = ZipEntryName(entry, codePage);
    if (name.empty()) continue;
    if (entry.isFolder) {
      names.MakeFolders(name + "/");
      continue;
    }
    if (!names.MakeFolders(name)) continue;
    std::string destination = names.FileDestination(name);
    if (destination.empty()) continue;
    if (kit::os::IsSameFile(executable, destination)) return fail();
    if (spaceKnown && entry.size > room) return fail();
    if ((pending.Touches(destination) || pending.Full()) && !pending.PlaceAll()) return false;
    if (!WriteZipEntry(reader, entry, destination, block, pending)) return fail();
    room -= entry.size;
  }
  return pending.PlaceAll();
}

int DownloadJob::Start(const std::string& url, const std::string& targetFolder, bool textOnly,
                       int32_t resultVariable, InterpreterHandle statusTarget, bool post,
                       const std::string& postText, bool convertText) {
  // 1. One job at a time.
  if (Busy) return kDownloadRefused;
  kit::http::InitializeHttp();
  Busy = true;
  aborted_ = false;
  Cancel.store(false);
  {
    std::lock_guard<std::mutex> hold(tempLock_);
    leaving_ = false;
  }
  StatusTarget = statusTarget;
  if (EventInterpreter* target = FindInterpreter(StatusTarget)) target->DownloadWait = 1;
  Url = url;
  TextOnly = textOnly;
  Post = post;
  PostText = postText;
  ConvertText = convertText;
  HttpStatus.store(-1);
  TheEngineState.DownloadStatus = -1;

  // 2. The file name.
  std::string fileName = FileNameOfUrl(url);
  if (fileName.empty()) {
    Fail(Localized("URLにファイル名が指定されていません"),
         FormatText("URL : %s", kit::http::AddressForReport(url).c_str()), "");
    return kDownloadNoFileName;
  }

  // 3. The target, and the file name, must stay inside the executable's folder.
  WorkFolder = ExeFolder;
  std::string target = NormalisedRelative(targetFolder);
  std::string destination = target.empty() || target.back() == '/' ? target + fileName : target;
  bool safe = IsPlainFileName(fileName) && targetFolder.size() <= kMaxNameBytes &&
              IsSafeRelativePath(targetFolder, 1) && !WorkFolder.empty() &&
              !kit::os::ResolveInsideFolder(WorkFolder, destination).empty() &&
              CreateDirectoryPath(WorkFolder, destination);
  bool unpack = resultVariable == -5 || resultVariable == -2;
  if (safe && unpack && !target.empty()) {
    std::string folder = kit::os::ResolveInsideFolder(WorkFolder, target);
    safe = !folder.empty() && (kit::os::IsFolder(folder) || kit::os::CreateFolder(folder));
  }
  if (!safe) {
    if (TestPlayFlag) {
      Fail(Localized("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
           Localized("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
           RunningEventPosition());
    } else {
      Fail("", "", "");
    }
    return kDownloadStarted;
  }

  // 4. The record for the worker.
  FileName = fileName;
  TargetText = targetFolder;
  TargetPath = target;
  DestinationPath = destination;
  ResultVariable = resultVariable;
  CodePage = CodePageOfLocale(LocaleNameForIndex(CharacterSetIndex));
  Proxy = ProxySetting;
  ProxyPort = ProxyPortSetting;
  ExecutablePath = kit::os::ExecutablePath();

  // 5. The statistics, and the worker.
  StartTick = kit::GetNowMilliseconds();
  BytesReceived.store(0);
  TotalBytes.store(0);
  BytesPerSecond.store(0);
  ElapsedSeconds.store(0);
  SecondsLeft.store(0);
  Status.store(0);
  TempPath = WorkFolder + FileName + kTempSuffix;
  ErrorLine1.clear();
  ErrorLine2.clear();
  ResultText.clear();
  PlacedFiles.clear();
  Ended.store(false);
  try {
    worker_ = std::thread(&DownloadJob::Run, this);
  } catch (const std::system_error&) {
    Ended.store(true);
    Fail(Localized("ファイル %s のダウンロードに失敗しました", FileName),
         kit::http::AddressForReport(Url), "");
  }
  return kDownloadStarted;
}

void DownloadJob::Run() {
  Transfer();
  {
    std::lock_guard<std::mutex> hold(tempLock_);
    liveTemp_.clear();
  }
  Ended.store(true, std::memory_order_release);
}

void DownloadJob::DiscardTemporaryFile() {
  std::lock_guard<std::mutex> hold(tempLock_);
  leaving_ = true;
  if (!liveTemp_.empty()) kit::os::DeleteFile(liveTemp_);
  liveTemp_.clear();
}

bool DownloadJob::PutTemporaryFile(const std::string& destination) {
  std::lock_guard<std::mutex> hold(tempLock_);
  if (leaving_ || !kit::os::ReplaceFile(TempPath, destination)) return false;
  liveTemp_.clear();
  return true;
}

void DownloadJob::Transfer() {
  std::string reportedUrl = kit::http::AddressForReport(Url);
  auto failWith = [&](const std::string& line1, const std::string& line2) {
    ErrorLine1 = line1;
    ErrorLine2 = line2;
    Status.store(-1);
  };
  std::string interrupted = Localized("ファイル %s のダウンロードが途中中断されてしまいました", FileName);

  // The temporary file, under the first of the numbered names that can be made.
  kit::os::NewFile temp;
  if (!TextOnly) {
    std::string firstName = TempPath;
    for (int attempt = 0; attempt < kTempNameAttempts && !temp.IsOpen(); ++attempt) {
      std::string name = FileName + kTempSuffix + (attempt == 0 ? "" : std::to_string(attempt));
      std::string path = kit::os::ResolveInsideFolder(WorkFolder, name);
      std::lock_guard<std::mutex> hold(tempLock_);
      if (leaving_) break;
      if (!path.empty() && temp.Create(path)) {
        TempPath = path;
        liveTemp_ = path;
      }
    }
    if (!temp.IsOpen()) {
      failWith(Localized("ネット接続エラー：一時ファイルが作成できませんでした"), firstName);
      return;
    }
  }

  kit::http::Request request;
  request.url = Url;
  request.agent = kAgent;
  if (Proxy == "NO") {
    request.proxyMode = kit::http::ProxyMode::kDirect;
  } else if (Proxy.empty()) {
    request.proxyMode = kit::http::ProxyMode::kEnvironment;
  } else {
    request.proxyMode = kit::http::ProxyMode::kNamed;
    request.proxy = Proxy + ":" + ProxyPort;
  }
  if (Post) {
    request.post = true;
    std::string contentType = kDefaultContentType;
    request.body = PostText;
    std::size_t mark = PostText.find(kContentMark);
    std::size_t endMark = mark == std::string::npos ? std::string::npos
                                                    : PostText.find(kContentEndMark, mark + sizeof(kContentMark) - 1);
    if (endMark != std::string::npos) {
      std::size_t typeStart = mark + sizeof(kContentMark) - 1;
      contentType = PostText.substr(typeStart, endMark - typeStart);
      request.body = PostText.substr(endMark + sizeof(kContentEndMark) - 1);
    }
    request.headers.push_back("Content-Type: " + contentType);
  } else {
    request.headers.push_back("Accept: */*");
  }

  bool keepText = ResultVariable >= 1;
  bool lengthKnown = false;
  bool overCap = false;
  bool writeFailed = false;
  std::string data;
  int64_t received = 0;
  int64_t announced = 0;
  // What the temporary file may take of the disk, keeping the zip extraction's reserve.
  int64_t room = INT64_MAX;
  kit::http::Callbacks callbacks;
  callbacks.cancel = &Cancel;
  callbacks.onAnswer = [&](int status, int64_t length) {
    HttpStatus.store(status);
    if (status != 200) return false;
    lengthKnown = length >= 0;
    announced = length;
    if (!TextOnly) {
      uint64_t freeSpace = kit::os::FreeDiskSpace(WorkFolder);
      if (freeSpace != 0) {
        uint64_t usable = freeSpace > kDiskReserveBytes ? freeSpace - kDiskReserveBytes : 0;
        room = static_cast<int64_t>(std::min<uint64_t>(usable, INT64_MAX));
      }
    }
    if (lengthKnown && ((keepText && length > kSizeCap) || length > room)) {
      overCap = true;
      return false;
    }
    TotalBytes.store(lengthKnown ? length : kSizeCap);
    Status.store(0);
    return true;
  };
  callbacks.onData = [&](const char* bytes, std::size_t size) {
    received += static_cast<int64_t>(size);
    bool pastLength = lengthKnown ? received > announced : received > kSizeCap;
    if (pastLength || (keepText && received > kSizeCap) || received > room) {
      overCap = true;
      return false;
    }
    if (keepText) data.append(bytes, size);
    if (!TextOnly && !temp.Write(bytes, size)) {
      writeFailed = true;
      return false;
    }
    int elapsed = (kit::GetNowMilliseconds() - StartTick) / 1000;
    int64_t perSecond = received / std::max(1, elapsed);
    BytesReceived.store(received);
    ElapsedSeconds.store(elapsed);
    BytesPerSecond.store(ClampToInt(perSecond));
    if (lengthKnown) {
      SecondsLeft.store(ClampToInt((TotalBytes.load() - received) / std::max<int64_t>(1, perSecond)));
    }
    return true;
  };
  kit::http::Result result = kit::http::Perform(request, callbacks);

  switch (result.outcome) {
    case kit::http::Outcome::kDone:
      break;
    case kit::http::Outcome::kStopped:
      if (overCap || writeFailed) {
        failWith(interrupted, reportedUrl);
      } else {
        failWith("", "");
      }
      return;
    case kit::http::Outcome::kInterrupted:
      failWith(interrupted, reportedUrl);
      return;
    case kit::http::Outcome::kUnavailable:
      failWith(Localized("ファイル %s のダウンロードに失敗しました", FileName), reportedUrl);
      return;
    case kit::http::Outcome::kCancelled:
    case kit::http::Outcome::kBadAddress:
    case kit::http::Outcome::kNoConnection:
      failWith("", "");
      return;
  }

  // The end of the data.
  if (keepText) {
    data.resize(std::min(data.size(), data.find('\0')));
    ResultText = ConvertText ? CodePageToUtf8(CodePage, data) : data;
  }
  if (!TextOnly && !temp.Finish()) {
    failWith(interrupted, reportedUrl);
    return;
  }
  Place();
}

void DownloadJob::Place() {
  if (TextOnly) {
    Status.store(1);
    return;
  }
  auto placingFailed = [&](const std::string& what) {
    kit::os::DeleteFile(TempPath);
    ErrorLine1 = kPlacingFailed;
    ErrorLine2 = what;
    Status.store(-1);
  };
  if (ResultVariable == -5 || ResultVariable == -2) {
    std::string folder = TargetPath.empty() ? WorkFolder : kit::os::ResolveInsideFolder(WorkFolder, TargetPath);
    std::vector<std::string> placed;
    bool unpacked = !folder.empty() && ExtractZipToFolder(TempPath, folder, CodePage, &placed);
    // Named as the game names them, under the executable's folder as given.
    for (const std::string& path : placed) {
      PlacedFiles.push_back(path.compare(0, folder.size(), folder) == 0
                                ? WorkFolder + TargetPath + "/" + path.substr(folder.size())
                                : path);
    }
    if (!unpacked) {
      placingFailed(WorkFolder + TargetPath);
      return;
    }
    kit::os::DeleteFile(TempPath);
    Status.store(1);
    return;
  }
  std::string destination = kit::os::ResolveInsideFolder(WorkFolder, DestinationPath);
  if (destination.empty() || SamePath(ExecutablePath, destination) ||
      !PutTemporaryFile(destination)) {
    placingFailed(WorkFolder + DestinationPath);
    return;
  }
  PlacedFiles.push_back(WorkFolder + DestinationPath);
  Status.store(1);
}

void DownloadJob::PublishProgress() {
  int64_t total = TotalBytes.load();
  Progress[0] = ClampToInt(BytesReceived.load());
  Progress[1] = total == kSizeCap ? -1 : ClampToInt(total);
  Progress[2] = BytesPerSecond.load();
  Progress[3] = ElapsedSeconds.load();
  Progress[4] = SecondsLeft.load();
  Progress[5] = aborted_ ? -1 : Status.load();
}

void DownloadJob::Poll() {
  PublishProgress();
  if (!Busy) return;
  TheEngineState.DownloadStatus = HttpStatus.load();
  if (!Ended.load(std::memory_order_acquire)) return;
  if (worker_.joinable()) worker_.join();
  // Whatever the job put in place, also before a failure, replaced what the folder held.
  for (const std::string& placed : PlacedFiles) GameFileChanged(placed);
  PlacedFiles.clear();
  if (aborted_) {
    Fail("", "", "");
  } else if (Status.load() != 1) {
    Fail(ErrorLine1, ErrorLine2, "");
  } else {
    if (ResultVariable >= 1) TheVariableStore.SetString(ResultVariable, ResultText);
    ResultText.clear();
    Busy = false;
    ReleaseStatusTarget();
  }
  PublishProgress();
}

void DownloadJob::Abort() {
  if (!Busy || !WorkerRunning()) return;
  kit::SleepMilliseconds(kAbortPauseMilliseconds);
  aborted_ = true;
  Cancel.store(true);
  Progress[5] = -1;
  kit::SleepMilliseconds(kAbortPauseMilliseconds);
}

void DownloadJob::Fail(const std::string& line1, const std::string& line2, const std::string& line3) {
  if (!line1.empty() || !line2.empty() || !line3.empty()) TestPlayError(false, line1, line2, line3);
  ResultText.clear();
  TotalBytes.store(-1);
  BytesReceived.store(-1);
  Status.store(-1);
  Busy = false;
  ReleaseStatusTarget();
  PublishProgress();
}

void DownloadJob::ReleaseStatusTarget() {
  if (EventInterpreter* target = FindInterpreter(StatusTarget)) target->DownloadWait = 0;
  StatusTarget = 0;
}

#include "shell/download_job.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unordered_map>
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

// An address in the code page, in UTF-8; as it is when the code page cannot be read.
std::string AddressInUtf8(int codePage, const std::string& url) {
  std::string text = CodePageToUtf8(codePage, url);
  return text.empty() ? url : text;
}

int32_t ClampToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The checked name of a zip entry relative to the target folder; "" when it is skipped. A name
// that ends in a separator once read in its code page is a folder's.
std::string ZipEntryName(const kit::zip::Entry& entry, int codePage, bool& isFolder) {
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
  isFolder = name.back() == '/';
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// The temporary name of an unpacked file: destination + "_tmp", numbered when that name is
// already a pending file's temporary name or destination (placing that file would replace it).
std::string UnpackTempName(const std::string& destination,
                           const std::unordered_set<std::string>& pendingPaths) {
  std::string name = destination + kTempSuffix;
  for (int number = 1; pendingPaths.count(name) != 0; ++number) {
    name = destination + kTempSuffix + std::to_string(number);
  }
  return name;
}

// Writes the open entry to a new file at temp; false on any failure (the file is removed), or
// when files asks to stop before the file is made.
bool WriteZipEntry(kit::zip::Reader& reader, const kit::zip::Entry& entry, const std::string& temp,
                   std::vector<char>& block, UnplacedFiles& files, bool& stopped) {
  if (!reader.OpenEntry()) return false;
  kit::os::NewFile file;
  {
    std::lock_guard<std::mutex> hold(files.lock);
    if (files.Stopped()) {
      stopped = true;
      return false;
    }
    if (!file.Create(temp)) return false;
    files.writing = temp;
  }
  auto done = [&](bool written) {
    std::lock_guard<std::mutex> hold(files.lock);
    files.writing.clear();
    if (!written) file.Discard();
    return written;
  };
  uint64_t written = 0;
  for (;;) {
    long count = reader.Read(block.data(), block.size());
    if (count < 0) return done(false);
    if (count == 0) break;
    written += static_cast<uint64_t>(count);
    if (written > entry.size || !file.Write(block.data(), static_cast<std::size_t>(count))) {
      return done(false);
    }
  }
  if (!reader.CloseEntry() || written != entry.size) return done(false);
  return done(file.FinishUnsynced());
}

// The request of a job: its address, agent and proxy, and a post's body with the content type
// its marks name (the default type without them).
kit::http::Request RequestOf(const DownloadJob& job) {
  kit::http::Request request;
  request.url = job.Url;
  request.agent = kAgent;
  if (job.Proxy == "NO") {
    request.proxyMode = kit::http::ProxyMode::kDirect;
  } else if (job.Proxy.empty()) {
    request.proxyMode = kit::http::ProxyMode::kEnvironment;
  } else {
    request.proxyMode = kit::http::ProxyMode::kNamed;
    request.proxy = job.Proxy + ":" + job.ProxyPort;
  }
  if (!job.Post) {
    request.headers.push_back("Accept: */*");
    return request;
  }
  request.post = true;
  std::string contentType = kDefaultContentType;
  request.body = job.PostText;
  std::size_t mark = job.PostText.find(kContentMark);
  std::size_t endMark = mark == std::string::npos ? std::string::npos
                                                  : job.PostText.find(kContentEndMark, mark + sizeof(kContentMark) - 1);
  if (endMark != std::string::npos) {
    std::size_t typeStart = mark + sizeof(kContentMark) - 1;
    contentType = job.PostText.substr(typeStart, endMark - typeStart);
    request.body = job.PostText.substr(endMark + sizeof(kContentEndMark) - 1);
  }
  request.headers.push_back("Content-Type: " + contentType);
  return request;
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

void UnplacedFiles::RemoveAll() {
  if (!received.empty()) kit::os::DeleteFile(received);
  received.clear();
  if (!writing.empty()) kit::os::DeleteFile(writing);
  writing.clear();
  for (const File& file : ready) {
    if (!file.temp.empty()) kit::os::DeleteFile(file.temp);
  }
  ready.clear();
}

bool UnpackZipEntries(const std::string& zipPath, const std::string& folder, int codePage,
                      UnplacedFiles& files) {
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
  // The temporary names and destinations of the files written, and where each destination's
  // file stands in files.ready.
  std::unordered_set<std::string> pendingPaths;
  std::unordered_map<std::string, std::size_t> readyIndex;
  // What was unpacked before a failure is written out to the disk at once, to be placed as
  // each file would have been on its own; a stop removes everything.
  bool stopped = false;
  auto finish = [&](bool ok) {
    std::lock_guard<std::mutex> hold(files.lock);
    if (stopped || files.Stopped()) {
      files.RemoveAll();
      return false;
    }
    if (!files.ready.empty() && !kit::os::SyncFilesOnDisk(folder)) {
      files.RemoveAll();
      return false;
    }
    return ok;
  };
  for (bool more = reader.First(); more; more = reader.Next()) {
    {
      std::lock_guard<std::mutex> hold(files.lock);
      if (files.Stopped()) stopped = true;
    }
    if (stopped) return finish(false);
    kit::zip::Entry entry;
    if (!reader.Describe(entry)) return finish(false);
    if (entry.isSymbolicLink) continue;
    bool isFolder = false;
    std::string name = ZipEntryName(entry, codePage, isFolder);
    if (name.empty()) continue;
    if (isFolder) {
      names.MakeFolders(name + "/");
      continue;
    }
    if (!names.MakeFolders(name)) continue;
    std::string destination = names.FileDestination(name);
    if (destination.empty()) continue;
    if (kit::os::IsSameFile(executable, destination)) return finish(false);
    if (spaceKnown && entry.size > room) return finish(false);
    std::string temp = UnpackTempName(destination, pendingPaths);
    if (!WriteZipEntry(reader, entry, temp, block, files, stopped)) return finish(false);
    room -= entry.size;
    pendingPaths.insert(temp);
    pendingPaths.insert(destination);
    std::lock_guard<std::mutex> hold(files.lock);
    // An entry met again replaces the file written for it before.
    auto earlier = readyIndex.find(destination);
    if (earlier != readyIndex.end()) {
      kit::os::DeleteFile(files.ready[earlier->second].temp);
      files.ready[earlier->second].temp.clear();
    }
    readyIndex[destination] = files.ready.size();
    files.ready.push_back({temp, destination});
  }
  return finish(true);
}

bool PlaceUnpackedFiles(UnplacedFiles& files, std::vector<std::string>* placed) {
  std::lock_guard<std::mutex> hold(files.lock);
  bool ok = !files.leaving;
  for (const UnplacedFiles::File& file : files.ready) {
    if (file.temp.empty()) continue;
    // A write-protected file is not replaced, as by every other writer of the game folder. The
    // destination is the name the unpacking found (in any letter case): it is asked as it is,
    // which lists no folder for a name that is new.
    if (ok && !kit::os::IsWriteProtectedAsGiven(file.destination) &&
        kit::os::ReplaceFile(file.temp, file.destination)) {
      if (placed) placed->push_back(file.destination);
      continue;
    }
    kit::os::DeleteFile(file.temp);
    ok = false;
  }
  files.ready.clear();
  return ok;
}

bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        std::vector<std::string>* placed) {
  UnplacedFiles files;
  const bool unpacked = UnpackZipEntries(zipPath, folder, codePage, files);
  return PlaceUnpackedFiles(files, placed) && unpacked;
}

int DownloadJob::Start(const std::string& url, const std::string& targetFolder, bool textOnly,
                       int32_t resultVariable, InterpreterHandle statusTarget, bool post,
                       const std::string& postText, bool convertText, bool urlInCodePage) {
  // 1. One job at a time.
  if (Busy) return kDownloadRefused;
  kit::http::InitializeHttp();
  Busy = true;
  aborted_ = false;
  Cancel.store(false);
  {
    std::lock_guard<std::mutex> hold(unplaced_.lock);
    unplaced_.leaving = false;
    unplaced_.cancel = &Cancel;
    unplaced_.RemoveAll();
  }
  readyToPlace_ = false;
  unpackFailed_ = false;
  StatusTarget = statusTarget;
  if (EventInterpreter* target = FindInterpreter(StatusTarget)) target->DownloadWait = 1;
  Url = url;
  TextOnly = textOnly;
  Post = post;
  PostText = postText;
  ConvertText = convertText;
  HttpStatus.store(-1);
  TheEngineState.DownloadStatus = -1;

  // 2. The file name. The address goes out as given; the name it gives, and the address in
  // the reports, are its UTF-8 form, as every other name of a file.
  CodePage = CodePageOfLocale(LocaleNameForIndex(CharacterSetIndex));
  const std::string utf8Url = urlInCodePage ? AddressInUtf8(CodePage, url) : url;
  ReportedUrl = kit::http::AddressForReport(utf8Url);
  std::string fileName = FileNameOfUrl(utf8Url);
  if (fileName.empty()) {
    Fail(Localized("URLにファイル名が指定されていません"), FormatText("URL : %s", ReportedUrl.c_str()),
         "");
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
    Fail(Localized("ファイル %s のダウンロードに失敗しました", FileName), ReportedUrl, "");
  }
  return kDownloadStarted;
}

void DownloadJob::Run() {
  Transfer();
  Ended.store(true, std::memory_order_release);
}

void DownloadJob::DiscardTemporaryFile() {
  std::lock_guard<std::mutex> hold(unplaced_.lock);
  unplaced_.leaving = true;
  unplaced_.RemoveAll();
}

void DownloadJob::Transfer() {
  const std::string& reportedUrl = ReportedUrl;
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
      std::lock_guard<std::mutex> hold(unplaced_.lock);
      if (unplaced_.leaving) break;
      if (!path.empty() && temp.Create(path)) {
        TempPath = path;
        unplaced_.received = path;
      }
    }
    if (!temp.IsOpen()) {
      failWith(Localized("ネット接続エラー：一時ファイルが作成できませんでした"), firstName);
      return;
    }
  }

  const kit::http::Request request = RequestOf(*this);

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
  if (TextOnly) {
    Status.store(1);
  } else if (ResultVariable == -5 || ResultVariable == -2) {
    Unpack();
  } else {
    readyToPlace_ = true;
  }
}

void DownloadJob::Unpack() {
  std::string folder = TargetPath.empty() ? WorkFolder : kit::os::ResolveInsideFolder(WorkFolder, TargetPath);
  unpackFailed_ = folder.empty() || !UnpackZipEntries(TempPath, folder, CodePage, unplaced_);
  std::lock_guard<std::mutex> hold(unplaced_.lock);
  if (!unplaced_.received.empty()) kit::os::DeleteFile(unplaced_.received);
  unplaced_.received.clear();
  readyToPlace_ = true;
}

void DownloadJob::Place() {
  readyToPlace_ = false;
  auto placingFailed = [&](const std::string& what) {
    ErrorLine1 = kPlacingFailed;
    ErrorLine2 = what;
    Status.store(-1);
  };
  if (ResultVariable == -5 || ResultVariable == -2) {
    std::string folder = TargetPath.empty() ? WorkFolder : kit::os::ResolveInsideFolder(WorkFolder, TargetPath);
    // Named as the game names them, under the executable's folder as given.
    auto gameName = [&](const std::string& path) {
      return !folder.empty() && path.compare(0, folder.size(), folder) == 0
                 ? WorkFolder + TargetPath + "/" + path.substr(folder.size())
                 : path;
    };
    std::vector<std::string> names;
    {
      std::lock_guard<std::mutex> hold(unplaced_.lock);
      for (const UnplacedFiles::File& file : unplaced_.ready) {
        if (!file.temp.empty()) names.push_back(gameName(file.destination));
      }
    }
    std::vector<std::string> placed;
    // What was unpacked before a failure is put in place, as each file would have been alone.
    const bool allPlaced =
        ChangeGameFiles(names, [&] { return PlaceUnpackedFiles(unplaced_, &placed); });
    for (const std::string& path : placed) PlacedFiles.push_back(gameName(path));
    if (unpackFailed_ || !allPlaced) {
      placingFailed(WorkFolder + TargetPath);
      return;
    }
    Status.store(1);
    return;
  }
  // The destination in the letter case it has on the disk; the running program, under any name
  // or link, is never replaced, as in the unpacking.
  std::string destination = kit::os::ResolveInsideFolder(WorkFolder, DestinationPath);
  if (destination.empty() || kit::os::IsSameFile(ExecutablePath, destination)) {
    std::lock_guard<std::mutex> hold(unplaced_.lock);
    unplaced_.RemoveAll();
    placingFailed(WorkFolder + DestinationPath);
    return;
  }
  const std::string name = WorkFolder + DestinationPath;
  const bool placed = ChangeGameFile(name, [&] {
    std::lock_guard<std::mutex> hold(unplaced_.lock);
    // A write-protected destination (the name found above) is not replaced, as by every other
    // writer of the game folder: the rename would ask only its folder.
    const bool put = !unplaced_.leaving && unplaced_.received == TempPath &&
                     !kit::os::IsWriteProtectedAsGiven(destination) && kit::os::ReplaceFile(TempPath, destination);
    if (put) unplaced_.received.clear();
    unplaced_.RemoveAll();
    return put;
  });
  if (!placed) {
    placingFailed(name);
    return;
  }
  PlacedFiles.push_back(name);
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
  // What the worker left is put in place between the frame's steps, through the game-file
  // service; an abandoned job places nothing, and nothing the job wrote outlives it but what it
  // put in place.
  PlacedFiles.clear();
  if (!aborted_ && readyToPlace_) Place();
  {
    std::lock_guard<std::mutex> hold(unplaced_.lock);
    unplaced_.RemoveAll();
  }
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

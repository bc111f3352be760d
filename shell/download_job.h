// The download job: the one download that can run at a time. Start checks the request on the
// main thread and starts a worker thread that fetches the address over HTTP or HTTPS into a
// temporary file beside the executable (or into memory for a text), and unpacks a zip archive
// into temporary files beside the entries' destinations; Poll, every frame, publishes the
// progress and finishes the job once the worker has ended: on the main thread, through the
// game-file service, the file or the unpacked entries are put in place, or the text stored
// into a string variable. Every path stays inside the executable's folder, where the game's
// commands read and write.
//
// Threads: the worker and the main thread share only this record. The worker's progress values
// are atomics; the temporary files not in place yet are shared under one lock with the exit,
// which removes them; everything else the worker writes is read on the main thread only after
// Ended, and the status target is written on the main thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/event_interpreter.h"

// The temporary files a job has written and not put in place yet, shared by the worker that
// writes them, the main thread that places them and the exit that removes them; every member
// is used under lock.
struct UnplacedFiles {
  struct File {
    std::string temp, destination;
  };
  std::mutex lock;
  // The exit's mark: no file is made or placed from then on.
  bool leaving = false;
  // Raised to stop the worker's unpacking (the job's Cancel); may be null.
  const std::atomic<bool>* cancel = nullptr;
  // The download's own temporary file until it is placed or unpacked.
  std::string received;
  // The file being written, and the files written, in the order they are to be placed (an
  // entry met again leaves an empty temp in its first place).
  std::string writing;
  std::vector<File> ready;

  // True once the exit or the cancel asks the work to stop (under lock).
  bool Stopped() const { return leaving || (cancel != nullptr && cancel->load()); }
  // Deletes every file not in place (under lock).
  void RemoveAll();
};

class DownloadJob {
 public:
  // A text, and any answer without an announced length, holds at most this many bytes; an
  // answer without a length shows it as its total. A file also fits the free disk, less the
  // reserve the zip extraction keeps, and an answer never outgrows its announced length.
  static constexpr int64_t kSizeCap = 100000000;
  // File names and target folders are at most this many bytes.
  static constexpr std::size_t kMaxNameBytes = 2559;
  // Numbered names tried for the temporary file.
  static constexpr int kTempNameAttempts = 10;
  static constexpr int kAbortPauseMilliseconds = 200;

  DownloadJob() = default;
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  // Starts a download (main thread); a DownloadStartResult. The address is sent as given; with
  // urlInCodePage it is in the game's code page, and the file name it gives, the reports and
  // every path are made of its UTF-8 form.
  int Start(const std::string& url, const std::string& targetFolder, bool textOnly,
            int32_t resultVariable, InterpreterHandle statusTarget, bool post,
            const std::string& postText, bool convertText, bool urlInCodePage = false);
  // Every frame (main thread): publishes Progress and the HTTP status, and finishes a job whose
  // worker has ended.
  void Poll();
  // Abandons a running download (main thread): the game sees status -1 at once; the job stays
  // busy until its worker has ended and Poll has finished it.
  void Abort();
  // At exit (main thread), after Abort: removes every temporary file of the job not in place
  // yet, without waiting for a worker that has not ended, and keeps the job from making or
  // placing any file from then on.
  void DiscardTemporaryFile();
  // Ends the job as failed; the lines (when any is not empty) are reported.
  void Fail(const std::string& line1, const std::string& line2, const std::string& line3);

  // True while a worker thread exists that has not ended.
  bool WorkerRunning() const { return worker_.joinable() && !Ended.load(std::memory_order_acquire); }

  // Set by Start, read and written on the main thread.
  bool Busy = false;
  bool Post = false;
  bool TextOnly = false;
  bool ConvertText = true;
  std::string FileName;
  std::string TargetText;
  std::string Url;
  // The address as the reports show it: in UTF-8, without its query or user.
  std::string ReportedUrl;
  std::string PostText;
  int32_t ResultVariable = 0;
  // The target relative to WorkFolder ("\" read as "/", "//" collapsed), and the file or folder
  // the data goes to, relative to WorkFolder.
  std::string TargetPath;
  std::string DestinationPath;
  std::string WorkFolder;
  std::string TempPath;
  InterpreterHandle StatusTarget = 0;
  // The code page of received texts and of zip entry names without the UTF-8 mark.
  int CodePage = 932;
  // Proxy of "Game.ini".
  std::string Proxy;
  std::string ProxyPort;
  std::string ExecutablePath;

  // Written by the worker while it runs.
  std::atomic<int32_t> Status{-1};
  std::atomic<int64_t> BytesReceived{0};
  std::atomic<int64_t> TotalBytes{0};
  std::atomic<int32_t> BytesPerSecond{0};
  std::atomic<int32_t> ElapsedSeconds{0};
  std::atomic<int32_t> SecondsLeft{0};
  std::atomic<int32_t> HttpStatus{-1};
  std::atomic<bool> Ended{true};
  // Raised by Abort; the transfer stops at its next progress check.
  std::atomic<bool> Cancel{false};
  int StartTick = 0;
  // Read on the main thread once Ended is set.
  std::string ErrorLine1;
  std::string ErrorLine2;
  std::string ResultText;
  // The full paths of the files put in place (main thread).
  std::vector<std::string> PlacedFiles;

  // The six values the game reads: bytes received, total (-1 without an announced length),
  // bytes per second, seconds elapsed, seconds left, status.
  std::array<int32_t, 6> Progress{0, 0, 0, 0, 0, 0};

 private:
  void Run();
  void Transfer();
  // On the worker, once the data is in: a zip archive unpacked into temporary files.
  void Unpack();
  // On the main thread, once the worker has ended: what the worker left is put in place.
  void Place();
  void PublishProgress();
  void ReleaseStatusTarget();

  bool aborted_ = false;
  // Set by the worker before Ended: the temporary file, or the unpacked entries, wait for Place.
  bool readyToPlace_ = false;
  // The unpacking failed after the entries before the failure were written.
  bool unpackFailed_ = false;
  UnplacedFiles unplaced_;
  std::thread worker_;
};

// The job of the process. Never destroyed: the process may end while a worker runs.
extern DownloadJob& TheDownloadJob;

// Unpacks every safe entry of a zip archive into folder (an existing folder): names with "\"
// read as "/", turned into UTF-8 from codePage unless marked UTF-8; entries whose name is
// empty, absolute, climbs out, holds control bytes or is longer than 511 bytes are skipped, as
// are symbolic links. Each file is written new beside its destination, its size and CRC
// checked, and added to files.ready; the disk is synced once at the end. False when the archive
// cannot be opened, or an entry cannot be read, fails its check, cannot be written or would
// fill the disk (what was written before stays ready), and when files asks to stop before an
// entry (every file not in place is then removed).
bool UnpackZipEntries(const std::string& zipPath, const std::string& folder, int codePage,
                      UnplacedFiles& files);
// Renames every ready file over its destination, in order, unless files is leaving; false when
// one could not be placed (it and the rest are removed). The destinations placed are added to
// placed when it is given.
bool PlaceUnpackedFiles(UnplacedFiles& files, std::vector<std::string>* placed);
// Both at once, on the calling thread.
bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        std::vector<std::string>* placed = nullptr);
// Creates under folder every folder named before a "/" of relativePath; false when one cannot
// be made or would lie outside folder.
bool CreateDirectoryPath(const std::string& folder, const std::string& relativePath);
bool FileExists(const std::string& path);

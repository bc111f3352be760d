#include "shell/download_service.h"

#include <chrono>
#include <thread>

#include "base/game_folders.h"
#include "base/utilities.h"
#include "interpreter/interpreter_world.h"
#include "platform/kit_options.h"
#include "platform/new_file.h"
#include "platform/os.h"
#include "shell/download_job.h"
#include "state/play_holders.h"

namespace {

constexpr char kWorkFolderName[] = "_NetDownloadData";
// How long a new play waits for the old play's abandoned worker to end, and how often it looks.
constexpr auto kWorkerEndWait = std::chrono::seconds(5);
constexpr auto kWorkerEndPoll = std::chrono::milliseconds(10);

// A download the old play started ends with it, as at the reset key and every way out:
// abandoned, or (when its worker had ended already) finished into the old play's store, before
// that store is replaced. The worker notices the abandon within a second; once it has, the job
// is free for the new play's first download. The data update keeps the play, and its download.
void LetTheOldPlayGo(PlayEvent event) {
  if (event == PlayEvent::kDataUpdate) return;
  // The reset key has abandoned it already before its restart.
  if (!TheDownloadJob.Cancel.load()) AbortDownload();
  // The worker's time is the machine's, not the game's: the wait does not move the game clock.
  const auto deadline = std::chrono::steady_clock::now() + kWorkerEndWait;
  while (TheDownloadJob.WorkerRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kWorkerEndPoll);
  }
  PollDownload();
}

const bool kDownloadRegistered = RegisterPlayHolder({"download", LetTheOldPlayGo, nullptr});

// Removes the links and the folders left empty under the folder name (relative to the
// executable's folder), the folder too when it is left empty; the files that remain are added
// to kept.
void RemoveEmptyFolders(const std::string& name, std::vector<std::string>& kept) {
  for (const kit::os::FoundFile& entry : kit::os::FindFiles(ExeFolder + name + "/*")) {
    std::string inner = name + "/" + entry.name;
    if (kit::os::IsSymbolicLink(ExeFolder + inner)) {
      kit::os::DeleteFile(ExeFolder + inner);
    } else if (entry.isFolder) {
      RemoveEmptyFolders(inner, kept);
    } else {
      kept.push_back(inner);
    }
  }
  kit::os::RemoveFolder(ExeFolder + name);
}

}  // namespace

std::vector<std::string> RemoveDownloadWorkFolder() {
  std::vector<std::string> kept;
  if (ExeFolder.empty()) return kept;
  std::string work = ExeFolder + kWorkFolderName;
  if (kit::os::IsSymbolicLink(work) || !kit::os::IsFolder(work)) return kept;
  // A file that cannot be moved (a folder of the game stands in its way, say) must not be lost
  // with the work folder: the move goes on past it, and only what is left empty is removed.
  MoveFolderContents(work + "/", ExeFolder, MoveFailure::kGoOn);
  // Emptied by the move, the folder goes without another listing.
  if (kit::os::RemoveFolder(work)) return kept;
  RemoveEmptyFolders(kWorkFolderName, kept);
  for (const std::string& name : kept) {
    kit::WriteLog("Kept in the download work folder, could not be moved: " + name + "\n");
  }
  return kept;
}

void PollDownload() { TheDownloadJob.Poll(); }

void AbortDownload() { TheDownloadJob.Abort(); }

void AbortDownloadForExit() {
  TheDownloadJob.Abort();
  TheDownloadJob.DiscardTemporaryFile();
}

int StartDownloadJob(const DownloadRequest& request) {
  return TheDownloadJob.Start(request.Url, request.TargetFolder, request.TextOnly,
                              request.ResultVariable, request.StatusTarget, request.Post,
                              request.PostText, request.ConvertText, request.UrlInCodePage);
}

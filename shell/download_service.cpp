#include "shell/download_service.h"

#include "base/game_folders.h"
#include "base/utilities.h"
#include "interpreter/interpreter_world.h"
#include "platform/kit_options.h"
#include "platform/new_file.h"
#include "platform/os.h"
#include "shell/download_job.h"

namespace {

constexpr char kWorkFolderName[] = "_NetDownloadData";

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
                              request.PostText, request.ConvertText);
}

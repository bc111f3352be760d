#include "shell/download_service.h"

#include "base/game_folders.h"
#include "base/utilities.h"
#include "interpreter/interpreter_world.h"
#include "platform/new_file.h"
#include "platform/os.h"
#include "shell/download_job.h"

namespace {

constexpr char kWorkFolderName[] = "_NetDownloadData";

}  // namespace

void RemoveDownloadWorkFolder() {
  if (ExeFolder.empty()) return;
  std::string work = ExeFolder + kWorkFolderName;
  if (kit::os::IsSymbolicLink(work) || !kit::os::IsFolder(work)) return;
  MoveFolderContents(work + "/", ExeFolder);
  kit::os::RemoveFolderTree(work);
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

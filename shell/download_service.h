// What the start-up, the frame, the shutdown and the reset ask of the download job.
#pragma once

#include <string>
#include <vector>

struct DownloadRequest;

// Moves what an earlier run left in the download work folder "_NetDownloadData/" of the
// executable's folder into that folder and removes the work folder. Symbolic links inside it
// are not followed (they are removed). What cannot be moved stays, with the folders that hold
// it, and is named in the kit's log; the result lists it, relative to the executable's folder.
std::vector<std::string> RemoveDownloadWorkFolder();
// Every frame: publishes the download's progress and finishes a download whose worker ended.
void PollDownload();
// The reset: abandons a running download.
void AbortDownload();
// The shutdown: abandons a running download and removes its temporary file at once, since the
// process ends before the worker would.
void AbortDownloadForExit();
// The download command's request handed to the job: what the game world's StartDownload does.
int StartDownloadJob(const DownloadRequest& request);

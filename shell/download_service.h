// What the start-up, the frame and the shutdown ask of the download job.
#pragma once

// Moves what an earlier run left in the download work folder into the game folder and removes
// the folder. Downloads do not exist yet, so no run leaves one: nothing to do for now.
void RemoveDownloadWorkFolder();
// Once per frame: takes over what the download worker finished.
void PollDownload();
// Abandons a running download: its connection is closed so that the worker ends by itself.
void AbortDownload();

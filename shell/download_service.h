// What the start-up and the shutdown ask of the download job.
#pragma once

// Moves what an earlier run left in the download work folder into the game folder and removes
// the folder. Downloads do not exist yet, so no run leaves one: nothing to do for now.
void RemoveDownloadWorkFolder();

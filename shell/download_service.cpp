#include "shell/download_service.h"

void RemoveDownloadWorkFolder() {}
// Least bodies: the download job's own work fills them in (no download runs yet).
void PollDownload() {}
void AbortDownload() {}

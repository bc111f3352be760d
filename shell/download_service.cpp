#include "shell/download_service.h"

void RemoveDownloadWorkFolder() {}

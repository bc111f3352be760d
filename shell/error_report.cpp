#include "shell/error_report.h"

#include <cstdio>

// Until the on-screen reporter exists the report goes to standard error.
void TestPlayError(bool writePendingSaves, const std::string& line1, const std::string& line2,
                   const std::string& line3) {
  (void)writePendingSaves;
  std::fprintf(stderr, "%s\n%s\n%s\n--------------------\n", line1.c_str(), line2.c_str(),
               line3.c_str());
}

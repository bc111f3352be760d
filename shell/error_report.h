// The run-time error report: up to three lines of text, appended to the error log, shown to the
// player and waited on. Every subsystem reports through here.
#pragma once

#include <string>

// The report. writePendingSaves asks for the save files marked for writing to be written first.
void TestPlayError(bool writePendingSaves, const std::string& line1, const std::string& line2 = "",
                   const std::string& line3 = "");

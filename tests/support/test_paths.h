// Folders for tests: a fresh scratch folder per test, removed at the end.
#pragma once

#include <string>

namespace testsupport {

// Creates an empty folder under the system's temporary folder, unique to this process and call.
std::string MakeScratchFolder(const std::string& label);
// Removes a folder tree made by MakeScratchFolder.
void RemoveScratchFolder(const std::string& folder);

}  // namespace testsupport

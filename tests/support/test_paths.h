// Folders for tests: a fresh scratch folder per test, removed at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// Creates an empty folder under the system's temporary folder, unique to this process and call.
std::string MakeScratchFolder(const std::string& label);
// Removes a folder tree made by MakeScratchFolder.
void RemoveScratchFolder(const std::string& folder);
// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// How many times part occurs in text (occurrences may overlap).
std::size_t CountOccurrences(const std::string& text, const std::string& part);

}  // namespace testsupport

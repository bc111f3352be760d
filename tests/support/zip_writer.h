// Writes zip archives for tests (minizip's writer): any stored name, with or without the UTF-8
// mark, Unix link entries, and entries whose CRC is wrong.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ZipEntrySpec {
  std::string name;  // stored as these bytes
  std::string data;
  bool utf8Name = false;       // sets the UTF-8 mark of the name
  bool symbolicLink = false;   // made on Unix with a link mode; data is the link's target
  bool wrongCrc = false;       // the stored CRC does not match the data
  bool compressed = true;      // deflated, else stored
};

// False when the archive cannot be written.
bool WriteZipFile(const std::string& path, const std::vector<ZipEntrySpec>& entries);

}  // namespace testsupport

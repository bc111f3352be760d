// Picture records as save files of every format lay them out, written from the layout table of
// the picture section (not from the reader), for the reader's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/picture.h"

namespace testsupport {

// A record whose saved fields all hold distinct values (a file picture unless text is set):
// whole numbers for the double fields, own-screen operations of five values.
Picture DistinctSavedPicture(const std::string& source, bool text = false);

// The items of the record that a save of the format holds, in file order; the text or source
// name is written as the bytes given (already in the save's encoding).
std::vector<uint8_t> SavedPictureRecord(const Picture& picture, int format,
                                        const std::string& textBytes);
// The same with the record's own text or source name as UTF-8.
std::vector<uint8_t> SavedPictureRecord(const Picture& picture, int format);

// A picture section: the signed 16-bit count, then the records as given.
std::vector<uint8_t> PictureSection(const std::vector<std::vector<uint8_t>>& records);

}  // namespace testsupport

// The image cache: every image file the game shows, loaded once by name and split into frames
// (the graphic list), and the images loaded for a caller that keeps them itself.
//
// Graphic-list entries are numbered in load order; the four lists below are parallel and grow by
// one entry at a time. Entry n of GraphicHandleLists holds the whole image at item 0, then one
// handle per frame, row by row: frame (row, column) is item 1 + row x GraphicSplitX[n] + column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The file name exactly as the caller gave it (relative to the data folder, letter case kept) to
// its entry number.
extern std::map<std::string, int32_t> GraphicIndexByName;
extern std::vector<std::vector<int32_t>> GraphicHandleLists;
// Per entry: frames across and frames down, as the entry's first load split it (taken again as
// that load asked when the file is replaced by an image of another size).
extern std::vector<int32_t> GraphicSplitX;
extern std::vector<int32_t> GraphicSplitY;

// The entry number of a name, -1 when it is not in the list.
int32_t GraphicEntry(const std::string& name);
// The handle list of an entry (whole image first), nullptr for no entry or an emptied one.
const std::vector<int32_t>* GraphicFrames(int32_t entry);

// Whoever took an entry's handles, sizes or frame counts watches its file with MeasuredFiles
// (base/measured_files.h): the list tells it when a file of the list was cut into frames again
// (the game replaced it by an image of another size, or every handle was made anew), or a file
// the list does not hold (one whose load failed) was replaced.

class ImageCache {
 public:
  // Frees every handle of the graphic list and empties it; always true.
  static bool Clear();
  // Drops the cached entries of one file (name relative to the data folder, in any spelling of
  // the same file: letter case, "\" or "/") and loads it again into every picture that shows
  // it; true.
  static bool DropFile(const std::string& name);
  // A file (a full path) replaced or deleted under the running game. Replaced: the graphic-list
  // entries of the file are refilled in place from the file as it is now (every handle stays
  // valid, as the map view and the text boxes hold them; an image of another size is cut into
  // frames again as its first load did, with new frame handles, and its measurers hear of it
  // through MeasuredFiles), and its picture images are dropped and
  // loaded again into the pictures that show it (DropFile). Deleted: the graphic-list entries
  // keep what they show, the pictures that show the file keep their image, and the picture
  // images of the file that no picture shows are released, so that a later show reads the
  // folder as it is now.
  static void FileChanged(const std::string& path);
  // A picture source's use mark: mode -1 the name is shown again; any other mode makes it a
  // release candidate, with mode 0 owned by the picture of that number.
  static void MarkUsed(const std::string& name, int mode, int pictureNumber);
  // Releases the picture images of candidates that no picture shows any more; the marks empty.
  static void ReleaseUnused();
};

// Loads a file of the data folder into the graphic list unless its name is there already (the
// entry keeps the split of its first load). With sizesFlag 1, x and y are one frame's width and
// height in pixels; otherwise the frames across and down. True for an empty name, a cached name
// or a load; false (reported, nothing added) when the file is missing or no image.
bool LoadGraphic(int x, int y, int sizesFlag, const std::string& name);

// Loads every entry of the graphic list again from its file, names in byte order: mode 0 refills
// the whole images in place (every handle stays valid; an image of another size is cut again),
// mode 1 makes new handles cut as each entry's first load asked. A file that cannot be opened or
// is no image is reported and its entry keeps its handles; the entries after it are still
// loaded. False when one could not be opened.
bool ReLoadGraphic(int mode);

// Loads a file of the data folder without caching; the whole image handle, or -1 (reported, the
// missing file only when not quiet). With a list and a split of more than one frame the list is
// emptied (its old handles are not freed) and, on success, receives the whole image followed by
// the frames row by row; otherwise the list is left as it is. The caller frees every handle.
int LoadDividedGraphic(int across, int down, std::vector<int32_t>* list, bool quiet,
                       const std::string& name);
// Refills the image handle (and the sub-images that share its pixels) in place from a file of
// the data folder as it is now; false, the image kept, when the file is missing or no image.
bool RefillImageFromFile(int handle, const std::string& name);
// True when name (relative to the data folder) is the file of path (a full path), in any
// spelling of the same file.
bool NamesGameFile(const std::string& name, const std::string& path);

// Why the bytes of a file made no image, for its report: the kind of file it is (damaged or of
// a kind not read), or that it is none of the image formats read.
std::string NoImageReason(const void* bytes, std::size_t size);

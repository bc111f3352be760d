// The picture image list: the kit images of the pictures' sources, one entry per source name and
// split asked for, shared by every picture that shows that source; and the use marks that
// release an entry at the end of the frame in which its last picture stopped showing it. It
// belongs to the image cache (screen/image_cache.h), apart from the graphic list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The two screenshot sources; their whole images belong to the system state.
inline constexpr char kScreenshotSource[] = "<SCREENSHOT>";
inline constexpr char kMapScreenshotSource[] = "<MAP_SCREENSHOT>";

struct PictureImageEntry {
  // The source name as the picture command gave it.
  std::string Name;
  // The split asked for (not clamped).
  int32_t SplitX = 1;
  int32_t SplitY = 1;
  // Row by row.
  std::vector<int32_t> Frames;
  // Bit 0 a movie, bit 1 a looping movie.
  int32_t MovieFlags = 0;
  int32_t Handle = -1;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
};

class Picture;

// Appended and erased only whole entries.
extern std::vector<PictureImageEntry> PictureImages;
// Names a picture stopped showing this frame (value 1), and the picture that did, when it said.
extern std::map<std::string, int32_t> ImageReleaseCandidates;
extern std::map<std::string, int32_t> ImageReleaseOwners;

// True for the two screenshot names.
bool IsScreenshotSource(const std::string& name);
// Whether a picture shows a whole image: a live picture of an image (not a text, not a drawn
// shape) that draws it, or that keeps it under its own filtered copy (its own screen) to go back
// to when the filter is taken off and to copy from. Every release of a picture image asks this.
bool PictureShowsImage(const Picture& picture, int32_t handle);
// Whether a picture of the table shows an entry's image.
bool PictureImageShown(const PictureImageEntry& entry);
// Gives an entry a new whole image, its frames cut from it as the entry's split asks, and only
// then deletes the images it had. False, the entry as it was, when there is no new image (the
// kit's failure value: the file is gone or holds no image).
bool RenewPictureImage(PictureImageEntry& entry, int32_t whole);
// Deletes an entry's frames and, unless a screenshot's (the system state's), its whole image.
void DeletePictureImages(const PictureImageEntry& entry);
// Deletes the images of every entry and empties the list.
void ClearPictureImages();
// The file behind a key (FilePathKey of its full path) changed: every entry of the file is
// dropped and every picture that shows it loads it again. A picture whose load fails (the file
// now holds no image) keeps the image it showed, and so does the list.
void DropPictureImages(const std::string& key);
// The file behind a key is gone: the entries of the file that no picture shows are released;
// the pictures that show it keep their image.
void DropUnshownPictureImages(const std::string& key);
// Pauses every cached movie that no picture shows any more. An erase without a fade leaves the
// movie in the list (a copy onto the erased number shows it again at once), and its sound must
// not go on playing for a picture that is gone; the next show starts it again.
void PauseUnshownMovies();

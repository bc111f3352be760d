#include "screen/picture_image_list.h"

#include <algorithm>

#include "base/game_folders.h"
#include "base/utilities.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"

std::vector<PictureImageEntry> PictureImages;
std::map<std::string, int32_t> ImageReleaseCandidates;
std::map<std::string, int32_t> ImageReleaseOwners;

namespace {

// The key of a source name: the names of one file compare equal, whatever their letter case
// and separators.
std::string SourceKey(const std::string& name) { return FilePathKey(GameFolderPath + name); }

// Erases the entries of the file that keep says may go, deleting their images.
template <typename Keep>
void EraseEntries(const std::string& key, Keep keep) {
  auto dropped = std::remove_if(PictureImages.begin(), PictureImages.end(),
                                [&](const PictureImageEntry& entry) {
                                  if (SourceKey(entry.Name) != key || keep(entry)) return false;
                                  DeletePictureImages(entry);
                                  return true;
                                });
  PictureImages.erase(dropped, PictureImages.end());
}

}  // namespace

bool IsScreenshotSource(const std::string& name) {
  return name == kScreenshotSource || name == kMapScreenshotSource;
}

void DeletePictureImages(const PictureImageEntry& entry) {
  for (int32_t frame : entry.Frames) kit::DeleteImage(frame);
  // A screenshot's whole image is the system state's, which releases it when it replaces it.
  if (!IsScreenshotSource(entry.Name)) kit::DeleteImage(entry.Handle);
}

void ClearPictureImages() {
  for (const PictureImageEntry& entry : PictureImages) DeletePictureImages(entry);
  PictureImages.clear();
}

void PauseUnshownMovies() {
  const std::vector<Picture>& pictures = ThePictureTable.Pictures();
  for (const PictureImageEntry& entry : PictureImages) {
    if (!(entry.MovieFlags & 1) || kit::IsImageMoviePlaying(entry.Handle) != 1) continue;
    const bool shown = std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
      return !p.Freed && p.ImageHandle == entry.Handle;
    });
    if (!shown) kit::PauseImageMovie(entry.Handle, 0);
  }
}

void ImageCache::MarkUsed(const std::string& name, int mode, int pictureNumber) {
  if (name.empty()) return;
  if (mode == -1) {
    ImageReleaseCandidates.erase(name);
    return;
  }
  ImageReleaseCandidates[name] = 1;
  if (mode == 0) ImageReleaseOwners[name] = pictureNumber;
}

void ImageCache::ReleaseUnused() {
  const std::vector<Picture>& pictures = ThePictureTable.Pictures();
  for (const auto& candidate : ImageReleaseCandidates) {
    // A plain reference: the lambdas below capture it, which clang 14 refuses for a binding.
    const std::string& name = candidate.first;
    // An erased picture still holds its name but shows nothing; another picture of the same
    // number (a copy onto it) does show the image.
    const bool shown = std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
      return p.SourceName == name && !p.Freed;
    });
    if (shown) continue;
    auto unused = std::remove_if(PictureImages.begin(), PictureImages.end(),
                                 [&](const PictureImageEntry& entry) {
                                   if (entry.Name != name) return false;
                                   DeletePictureImages(entry);
                                   return true;
                                 });
    PictureImages.erase(unused, PictureImages.end());
  }
  ImageReleaseCandidates.clear();
  ImageReleaseOwners.clear();
}

bool ImageCache::DropFile(const std::string& name) {
  DropPictureImages(SourceKey(name));
  return true;
}

void DropPictureImages(const std::string& key) {
  EraseEntries(key, [](const PictureImageEntry&) { return false; });
  for (Picture& picture : ThePictureTable.Pictures()) {
    // An erased record shows nothing and must not get an image back (see ReloadImages).
    if (!picture.Freed && SourceKey(picture.SourceName) == key) picture.ReloadSourceImage();
  }
}

void DropUnshownPictureImages(const std::string& key) {
  const std::vector<Picture>& pictures = ThePictureTable.Pictures();
  EraseEntries(key, [&](const PictureImageEntry& entry) {
    return std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
      return !p.Freed && p.ImageHandle == entry.Handle;
    });
  });
}

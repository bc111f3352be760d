#include "screen/picture_image_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/game_folders.h"
#include "base/utilities.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "screen/image_cache.h"
#include "screen/picture_math.h"
#include "screen/picture_table.h"

std::vector<PictureImageEntry> PictureImages;
std::map<std::string, int32_t> ImageReleaseCandidates;
std::map<std::string, int32_t> ImageReleaseOwners;

namespace {

// The key of a source name: the names of one file compare equal, whatever their letter case
// and separators.
std::string SourceKey(const std::string& name) { return FilePathKey(GameFolderPath + name); }

// Cuts an entry's frames from its whole image, refusing a split larger than the image as the
// loader does.
void CutFrames(PictureImageEntry& entry) {
  int width = 0, height = 0;
  kit::GetImageSize(entry.Handle, &width, &height);
  entry.Width = width;
  entry.Height = height;
  int32_t splitX = std::max(entry.SplitX, 1), splitY = std::max(entry.SplitY, 1);
  if (splitX > width || splitY > height) splitX = splitY = 1;
  entry.FrameWidth = width / splitX;
  entry.FrameHeight = height / splitY;
  entry.Frames = picture_math::SubImageGrid(entry.Handle, splitX, splitY, entry.FrameWidth,
                                            entry.FrameHeight);
}

}  // namespace

bool IsScreenshotSource(const std::string& name) {
  return name == kScreenshotSource || name == kMapScreenshotSource;
}

bool PictureShowsImage(const Picture& picture, int32_t handle) {
  if (handle == -1 || handle == 0 || picture.Freed || picture.IsText || picture.ShapeKind >= 0) {
    return false;
  }
  return picture.ImageHandle == handle ||
         (picture.OwnScreenHandle != -1 && picture.SavedImageHandle == handle);
}

bool PictureImageShown(const PictureImageEntry& entry) {
  const std::vector<Picture>& pictures = std::as_const(ThePictureTable).Pictures();
  return std::any_of(pictures.begin(), pictures.end(),
                     [&](const Picture& p) { return PictureShowsImage(p, entry.Handle); });
}

bool RenewPictureImage(PictureImageEntry& entry, int32_t whole) {
  if (whole == -1) return false;
  DeletePictureImages(entry);
  entry.Handle = whole;
  CutFrames(entry);
  return true;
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
  for (const PictureImageEntry& entry : PictureImages) {
    if (!(entry.MovieFlags & 1) || kit::IsImageMoviePlaying(entry.Handle) != 1) continue;
    if (!PictureImageShown(entry)) kit::PauseImageMovie(entry.Handle, 0);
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
  for (const auto& candidate : ImageReleaseCandidates) {
    // A plain reference: the lambdas below capture it, which clang 14 refuses for a binding.
    const std::string& name = candidate.first;
    // The splits of a name go together: while a picture shows one of them, all stay. An erased
    // picture still holds its name but shows nothing; another picture of the same number (a
    // copy onto it) does show the image.
    const bool shown = std::any_of(PictureImages.begin(), PictureImages.end(),
                                   [&](const PictureImageEntry& entry) {
                                     return entry.Name == name && PictureImageShown(entry);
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
  // The entries of the file are set aside, so that the pictures load the file as it is now.
  std::vector<PictureImageEntry> former;
  auto dropped = std::stable_partition(
      PictureImages.begin(), PictureImages.end(),
      [&](const PictureImageEntry& entry) { return SourceKey(entry.Name) != key; });
  std::move(dropped, PictureImages.end(), std::back_inserter(former));
  PictureImages.erase(dropped, PictureImages.end());
  for (Picture& picture : ThePictureTable.Pictures()) {
    // An erased record shows nothing and must not get an image back (see ReloadImages).
    if (!picture.Freed && SourceKey(picture.SourceName) == key) picture.ReloadSourceImage();
  }
  // What a picture still shows (its load failed) stays in the list, after any new entry of the
  // same name and split; the rest goes.
  for (PictureImageEntry& entry : former) {
    if (PictureImageShown(entry)) {
      PictureImages.push_back(std::move(entry));
    } else {
      DeletePictureImages(entry);
    }
  }
}

void DropUnshownPictureImages(const std::string& key) {
  auto dropped = std::remove_if(PictureImages.begin(), PictureImages.end(),
                                [&](const PictureImageEntry& entry) {
                                  if (SourceKey(entry.Name) != key || PictureImageShown(entry)) {
                                    return false;
                                  }
                                  DeletePictureImages(entry);
                                  return true;
                                });
  PictureImages.erase(dropped, PictureImages.end());
}

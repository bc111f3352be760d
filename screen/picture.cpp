/*
 * Gives a picture record its image and keeps its image, frames and filtered copy in step.
 * LoadImage looks in the shared list PictureImages first; on a miss it takes a screenshot handle
 * or decodes a file, cuts it into frames and adds an entry. LoadImageForOwnScreen decodes anew and
 * leaves the list alone. Both change the record only after decoding has succeeded, so a failed
 * load leaves the picture as it was. ReloadSourceImage builds on LoadImage, then replays the
 * recorded filters. The other methods reset the record, count down its change and keep its two
 * queues at equal length.
 */
#include "screen/picture.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "platform/file.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "screen/image_cache.h"
#include "screen/picture_image_list.h"
#include "screen/picture_math.h"
#include "state/system_state.h"

namespace {

constexpr char kReadErrorTitle[] = "【ピクチャ表示】ファイル読み込みエラー";
constexpr char kNotFoundText[] = "%s が見つかりません";
constexpr char kNoImageText[] = "%s を読み込みましたが画像データにできませんでした（%s）";
constexpr char kNoMovieText[] = "動画として再生できないファイルです";
// The four %d take the split across, the split down, the width and the height, in that order; a
// localized text has to keep it.
constexpr char kSplitTooLargeText[] =
    "分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d";
// The text a failed string lookup yields; that lookup has reported it already.
constexpr char kLookupErrorName[] = "<<ERROR>>";

const char* Localized(const char* text) { return GetLocalizedText(std::string_view(text)); }

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The suffix must be given in upper case, as only the path's letters a to z are raised: "a.mp4"
// matches ".MP4".
bool EndsWithUpper(const std::string& path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = path[path.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool IsMovieExtension(const std::string& path) {
  return EndsWithUpper(path, ".MP4") || EndsWithUpper(path, ".OGV") ||
         EndsWithUpper(path, ".MPG") || EndsWithUpper(path, ".AVI");
}

// The loop mark is looked for in the file's own name, not in the folders above it.
bool HasLoopMark(const std::string& path) {
  // Both separators count, so "clips_loop.old/a.mp4" is searched as "a.mp4" and has no mark. The
  // mark is matched in all-lower or all-upper case only.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  return file.find("_loop.") != std::string::npos || file.find("_LOOP.") != std::string::npos;
}

void ReportMissing(const std::string& name, const std::string& path) {
  // An empty name stays silent, and a failed lookup is not reported a second time.
  if (name.empty() || name == kLookupErrorName) return;
  TestPlayError(true, Localized(kReadErrorTitle), FormatText(Localized(kNotFoundText), path.c_str()),
                RunningEventPosition());
}

// Opens and decodes an image file of the game folder; -1 after the report.
int LoadSourceFile(const std::string& name, const std::string& path) {
  // Names starting with '<' are special sources, not files; LoadImage takes the screenshot ones
  // out before it comes here.
  if (name.empty() || name[0] == '<' || !IsInsideGameFolder(name)) {
    ReportMissing(name, path);
    return -1;
  }
  const int file = kit::OpenReadFile(path);
  if (file == 0) {
    ReportMissing(name, path);
    return -1;
  }
  int handle = -1;
  std::vector<unsigned char> bytes;
  // In test play a still image is decoded from memory, so that on failure the whole file is at
  // hand for NoImageReason. Movies are opened by path in either mode.
  if (TestPlayFlag && !IsMovieExtension(path)) {
    const int64_t size = kit::GetFileDataSize(file);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    // Shrinks the buffer to the bytes actually read, so a short read passes no padding to the
    // decoder.
    bytes.resize(kit::ReadFileData(bytes.data(), bytes.size(), file));
    handle = kit::CreateImageFromFileImage(bytes.data(), bytes.size());
  } else {
    handle = kit::LoadImageFile(path);
    if (handle == -1) {
      // The first bytes tell what kind of file it is.
      bytes.resize(16);
      bytes.resize(kit::ReadFileData(bytes.data(), bytes.size(), file));
    }
  }
  // Closed before the failure report, so the success and failure paths both release the file.
  kit::CloseReadFile(file);
  if (handle == -1) {
    TestPlayError(true, Localized(kReadErrorTitle),
                  FormatText(Localized(kNoImageText), path.c_str(),
                             IsMovieExtension(path)
                                 ? Localized(kNoMovieText)
                                 : NoImageReason(bytes.data(), bytes.size()).c_str()),
                  RunningEventPosition());
  }
  return handle;
}

// The frames of an image split as asked, row by row; a split larger than the image is reported
// and the image taken as one frame (splitX and splitY become 1).
std::vector<int32_t> SplitFrames(int handle, int width, int height, int32_t& splitX,
                                 int32_t& splitY, int32_t& frameWidth, int32_t& frameHeight) {
  if (splitX > width || splitY > height) {
    TestPlayError(true,
                  FormatText(Localized(kSplitTooLargeText), splitX, splitY, width, height),
                  RunningEventPosition(), "");
    splitX = splitY = 1;
  }
  // Whole division drops the remainder: a width of 100 split in 3 gives frames of 33 and leaves
  // one pixel over. The lower bound of 1 guards against dividing by zero.
  frameWidth = width / std::max(splitX, 1);
  frameHeight = height / std::max(splitY, 1);
  return picture_math::SubImageGrid(handle, splitX, splitY, frameWidth, frameHeight);
}


}  // namespace

Picture::Picture() = default;

void Picture::Reset() {
  // Whatever is not carried over below returns to its default member initializer, so a new field
  // that must survive a reset has to be added to this list.
  Picture fresh;
  // What a reset keeps.
  fresh.TextPart = std::move(TextPart);
  fresh.FrameHandles = std::move(FrameHandles);
  fresh.PreviousFrameHandles = std::move(PreviousFrameHandles);
  fresh.PreviousSourceName = std::move(PreviousSourceName);
  fresh.SourceName = std::move(SourceName);
  fresh.OwnScreenOps = std::move(OwnScreenOps);
  fresh.PendingOwnScreenOps = std::move(PendingOwnScreenOps);
  fresh.SavedFrameHandles = std::move(SavedFrameHandles);
  fresh.CornerXOrigin = CornerXOrigin;
  fresh.CornerYOrigin = CornerYOrigin;
  fresh.DrawnCornerX = DrawnCornerX;
  fresh.DrawnCornerY = DrawnCornerY;
  fresh.MovieVolume = MovieVolume;
  fresh.MovieSpeed = MovieSpeed;
  fresh.ReloadPending = ReloadPending;
  *this = std::move(fresh);
}

bool Picture::CountDownMove() {
  // With Remaining 1 and FrameUnit 2 the result is -1. Draw treats counts below 0 as 0, so the
  // destination values are then shown.
  Remaining = std::max(Remaining - FrameUnit, -1);
  return true;
}

void Picture::AppendQueued(std::vector<int32_t> ints, std::vector<std::string> strings) {
  QueuedInts.push_back(std::move(ints));
  QueuedStrings.push_back(std::move(strings));
}

void Picture::RemoveQueued(std::size_t index) {
  // An index past the end is ignored. Only QueuedInts is checked, which is enough because both
  // queues have the same length.
  if (index >= QueuedInts.size()) return;
  QueuedInts.erase(QueuedInts.begin() + static_cast<std::ptrdiff_t>(index));
  QueuedStrings.erase(QueuedStrings.begin() + static_cast<std::ptrdiff_t>(index));
}

void Picture::ClearQueued() {
  QueuedInts.clear();
  QueuedStrings.clear();
}

bool Picture::LoadImage(int32_t splitX, int32_t splitY, const std::string& name) {
  const std::string path = GameFolderPath + name;
  auto found = std::find_if(PictureImages.begin(), PictureImages.end(),
                            [&](const PictureImageEntry& entry) {
                              return entry.Name == name && entry.SplitX == splitX &&
                                     entry.SplitY == splitY;
                            });
  // SplitFrames may lower these copies to 1, while the list entry keeps the split asked for, since
  // that is what the search above compares.
  int32_t takenSplitX = splitX, takenSplitY = splitY;
  if (found == PictureImages.end()) {
    int handle = -1;
    if (StartsWith(name, kScreenshotSource)) {
      handle = TheSystemState.ShotImage;
    } else if (StartsWith(name, kMapScreenshotSource)) {
      handle = TheSystemState.MapShotImage;
    } else {
      handle = LoadSourceFile(name, path);
      if (handle == -1) return false;
    }
    if (handle == kNoKitHandle) {
      // A screenshot not taken yet (a game loaded with such a picture): the picture has no
      // image until the next drawn frame takes the screenshot, which reloads the pictures of
      // its source. Nothing is split, so nothing is reported.
      ImageHandle = kNoKitHandle;
      PreviousFrameHandles = std::move(FrameHandles);
      FrameHandles.clear();
      PreviousFrameWidth = FrameWidth;
      PreviousFrameHeight = FrameHeight;
      ImageWidth = ImageHeight = FrameWidth = FrameHeight = 0;
      IsMovie = MovieLoop = 0;
      ShapeKind = -1;
      ShapeFilled = 1;
      // Nothing was added to the list, so a later load looks for the screenshot again; the split
      // asked for is kept for that reload.
      SplitX = splitX;
      SplitY = splitY;
      return true;
    }
    IsMovie = IsMovieFile(path) ? 1 : 0;
    int32_t movieFlags = IsMovie;
    // A result of -1 means there is nothing to play, as with a still image, and the movie fields
    // stay untouched.
    if (kit::PlayImageMovie(handle, 1, 0) != -1) {
      kit::SeekImageMovie(handle, 0);
      kit::PlayImageMovie(handle, 1, 0);
      kit::SetImageMovieVolume(picture_math::MovieVolume(100, TheSystemState.BgmVolumeCorrection), handle);
      MovieLoop = HasLoopMark(path) ? 1 : 0;
      MoviePosition = 0;
      MoviePlaying = 1;
      MovieVolume = 100;
      MovieSpeed = 100;
      // Bit 0 says movie and bit 1 says loop, so a looping movie file is stored as 3; the
      // assignments to IsMovie and MovieLoop at the end take the bits apart again.
      if (MovieLoop) movieFlags |= 2;
    }
    PictureImageEntry entry;
    entry.Name = name;
    entry.SplitX = splitX;
    entry.SplitY = splitY;
    entry.MovieFlags = movieFlags;
    entry.Handle = handle;
    kit::GetImageSize(handle, &entry.Width, &entry.Height);
    entry.Frames = SplitFrames(handle, entry.Width, entry.Height, takenSplitX, takenSplitY,
                               entry.FrameWidth, entry.FrameHeight);
    PictureImages.push_back(std::move(entry));
    // The search had ended at end(), and push_back may invalidate iterators, so the new entry is
    // fetched afresh.
    found = PictureImages.end() - 1;
  }
  const PictureImageEntry& entry = *found;
  ImageHandle = entry.Handle;
  // The old frames and size move to the Previous fields before the new ones overwrite them. The
  // entry's frame list is copied, because the list goes on serving other pictures.
  PreviousFrameHandles = std::move(FrameHandles);
  FrameHandles = entry.Frames;
  PreviousFrameWidth = FrameWidth;
  PreviousFrameHeight = FrameHeight;
  ImageWidth = entry.Width;
  ImageHeight = entry.Height;
  FrameWidth = entry.FrameWidth;
  FrameHeight = entry.FrameHeight;
  IsMovie = entry.MovieFlags & 1;
  MovieLoop = (entry.MovieFlags >> 1) & 1;
  ShapeKind = -1;
  ShapeFilled = 1;
  SplitX = takenSplitX;
  SplitY = takenSplitY;
  return true;
}

bool Picture::LoadImageForOwnScreen(int32_t splitX, int32_t splitY, const std::string& name) {
  const std::string path = GameFolderPath + name;
  const int handle = LoadSourceFile(name, path);
  if (handle == -1) return false;
  int width = 0, height = 0;
  kit::GetImageSize(handle, &width, &height);
  int32_t frameWidth = 0, frameHeight = 0;
  // The split parameters are passed by reference, so SplitX and SplitY below receive 1 when the
  // split was too large.
  std::vector<int32_t> frames =
      SplitFrames(handle, width, height, splitX, splitY, frameWidth, frameHeight);
  ImageHandle = handle;
  PreviousFrameHandles = std::move(FrameHandles);
  FrameHandles = std::move(frames);
  PreviousFrameWidth = FrameWidth;
  PreviousFrameHeight = FrameHeight;
  ImageWidth = width;
  ImageHeight = height;
  FrameWidth = frameWidth;
  FrameHeight = frameHeight;
  SplitX = splitX;
  SplitY = splitY;
  IsMovie = IsMovieFile(path) ? 1 : 0;
  ShapeKind = -1;
  ShapeFilled = 1;
  return true;
}

bool Picture::ReloadSourceImage() {
  // The filtered copy of the former image, let go only once the new image is there.
  const int32_t ownScreen = OwnScreenHandle;
  // Copied before LoadImage moves FrameHandles away, so that the old copy's frames can still be
  // deleted afterwards.
  const std::vector<int32_t> ownFrames =
      ownScreen != -1 ? FrameHandles : std::vector<int32_t>();
  // A window frame is loaded in its nine pieces and keeps its size as its split.
  const int32_t splitX = SplitX, splitY = SplitY;
  const bool loaded = IsShape ? LoadImage(3, 3, SourceName) : LoadImage(SplitX, SplitY, SourceName);
  // LoadImage has written 3 into both split fields, but the placement reads them as a window
  // frame's size: a 320 x 100 window would be drawn as 3 x 3.
  if (IsShape) {
    SplitX = splitX;
    SplitY = splitY;
  }
  // No new image: the picture goes on showing what it showed, filtered copy and all.
  if (!loaded) return false;
  // OwnScreenHandle has to be -1 before the filters are replayed: CreateOwnScreen does nothing
  // while a copy exists, so they would be applied to a deleted image.
  if (ownScreen != -1) {
    for (int32_t frame : ownFrames) kit::DeleteImage(frame);
    kit::DeleteImage(ownScreen);
    OwnScreenHandle = -1;
    SavedImageHandle = -1;
    SavedFrameHandles.clear();
  }
  // LoadImage has set the full frame size again. With a CutWidth of 64, a new frame 100 wide is
  // limited to 64, and one 40 wide stays 40.
  if (Cut) {
    FrameWidth = std::min(FrameWidth, CutWidth);
    FrameHeight = std::min(FrameHeight, CutHeight);
  }
  // Comes last because each filter works on a copy of the newly loaded image, in the order
  // recorded.
  for (const auto& operation : OwnScreenOps) RedrawOwnScreen(operation);
  return true;
}

#include "screen/picture_table.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "map/current_map.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "screen/picture_image_list.h"
#include "screen/screen_filters.h"
#include "screen/screen_mask.h"
#include "state/system_state.h"

PictureTable ThePictureTable;

namespace {

constexpr char kRangeWarningText[] =
    "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！";

// The bands by number.
bool InBand(int band, int32_t number) {
  switch (band) {
    case 1: return number >= 100000;
    case 0: return number >= 0 && number < 100000;
    case -1: return number >= -99999 && number < 0;
    case -2: return number <= -100000;
    default: return false;
  }
}

// A freed record goes once no delayed operation waits on it.
bool IsRemovable(const Picture& picture) { return picture.Freed && picture.QueuedInts.empty(); }

}  // namespace

std::size_t PictureTable::FindStart(int32_t number) const {
  std::size_t position = 0;
  for (int i = 0; i < kPictureIndexBuckets; ++i) {
    if (buckets_[i] >= number) break;
    position = static_cast<std::size_t>(indexCount_) * (i + 1) / 32;
  }
  const std::size_t count = pictures_.size();
  if (NumbersMatch()) {
    while (position < count && numbers_[position] < number) ++position;
    return position;
  }
  while (position < count && pictures_[position].Number < number) ++position;
  return position;
}

void PictureTable::MatchNumbers() {
  if (NumbersMatch()) return;
  numbers_.resize(pictures_.size());
  for (std::size_t i = 0; i < pictures_.size(); ++i) numbers_[i] = pictures_[i].Number;
}

void PictureTable::RebuildBuckets() {
  indexCount_ = static_cast<int32_t>(numbers_.size());
  if (indexCount_ <= 0) return;
  for (int i = 0; i < kPictureIndexBuckets; ++i) {
    buckets_[i] = numbers_[static_cast<std::size_t>(indexCount_) * (i + 1) / 32];
  }
}

void PictureTable::RebuildIndex() {
  numbers_.clear();
  MatchNumbers();
  RebuildBuckets();
}

std::string PictureTable::GetFileName(int32_t number) const {
  const std::size_t position = FindStart(number);
  if (position >= pictures_.size() || pictures_[position].Number != number) {
    return "<<NotFound>>";
  }
  const Picture& picture = pictures_[position];
  return picture.IsText ? picture.TextPart.SourceText : picture.SourceName;
}

void PictureTable::Clear(int all) {
  // The live records own their own screens, so a restored game leaks none. A snapshot's copy of
  // the table shares the live table's handles and frees none of them.
  if (this == &ThePictureTable) {
    for (Picture& picture : pictures_) picture.ReleaseImages();
  }
  pictures_.clear();
  numbers_.clear();
  indexCount_ = 0;
  buckets_.fill(0);
  if (all) ClearPictureImages();
}

void PictureTable::WriteShowContext(Picture& picture) {
  picture.ShowMapId = TheMap.MapId;
  picture.ShowMapEvent = RunningMapEventId;
  picture.ShowCommonEvent = RunningCommonEventId;
  picture.ShowLine = RunningLine;
}

void PictureTable::PlaceMerged(std::size_t start, std::size_t end, std::vector<Picture>&& merged) {
  if (merged.size() != end - start) {
    pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(start),
                    pictures_.begin() + static_cast<std::ptrdiff_t>(end));
    pictures_.insert(pictures_.begin() + static_cast<std::ptrdiff_t>(start),
                     std::make_move_iterator(merged.begin()),
                     std::make_move_iterator(merged.end()));
    numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(start),
                    merged.size() - (end - start), 0);
    for (std::size_t i = start; i < start + merged.size(); ++i) numbers_[i] = pictures_[i].Number;
  } else {
    std::move(merged.begin(), merged.end(),
              pictures_.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

template <typename Show>
void PictureTable::ShowOnRange(int32_t first, int32_t last, Show&& show) {
  const int64_t span = static_cast<int64_t>(last) - first;
  if (span >= kPictureRangeWarning || -span >= kPictureRangeWarning) {
    TestPlayError(true, GetLocalizedText(std::string_view(kRangeWarningText)),
                  std::to_string(first) + " - " + std::to_string(last), RunningEventPosition());
  }
  if (span < 0) return;
  const int64_t lastShown = std::min<int64_t>(last, first + kMaxPicturesPerShow - 1);

  // Every missing number gets a new record at its sorted place, in one merge of the range.
  const std::size_t start = MergeRange(
      first, lastShown, [](int32_t n, std::vector<Picture>& merged, auto begin, auto end) {
        if (begin == end) merged.emplace_back().Number = n;
        for (; begin != end; ++begin) merged.push_back(std::move(*begin));
      });

  // Then each number's first record is shown, in ascending order. Records stay in place while
  // they are shown: a show inserts nothing.
  int64_t previous = static_cast<int64_t>(first) - 1;
  for (std::size_t i = start; i < pictures_.size() && pictures_[i].Number <= lastShown; ++i) {
    Picture& picture = pictures_[i];
    if (picture.Number == previous) continue;
    previous = picture.Number;
    show(picture);
    WriteShowContext(picture);
  }
  RebuildBuckets();
}

void PictureTable::ShowRange(int32_t first, int32_t last, const std::string& name,
                             int32_t splitX, int32_t splitY, int32_t x, int32_t y,
                             int32_t pattern, int32_t opacity, int32_t blendAndFlags,
                             int32_t time, int32_t zoomX, int32_t zoomY, int32_t angle,
                             int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                             int32_t windowMode) {
  const int32_t mode = windowMode ? kQueuedShowShape : kQueuedShowFile;
  ShowOnRange(first, last, [&](Picture& picture) {
    picture.ShowFile(splitX, splitY, x, y, pattern, opacity, blendAndFlags, time, zoomX, zoomY,
                     angle, anchor, colour, delay, relative, mode, name);
  });
}

void PictureTable::ShowRangeFourCorners(int32_t first, int32_t last, const std::string& name,
                                        int32_t splitX, int32_t splitY,
                                        const std::array<int32_t, 8>& c, int32_t pattern,
                                        int32_t opacity, int32_t blendAndFlags, int32_t time,
                                        int32_t zoomX, int32_t zoomY, int32_t angle,
                                        int32_t anchor, int32_t colour, int32_t delay,
                                        int32_t relative) {
  ShowOnRange(first, last, [&](Picture& picture) {
    picture.ShowFourCorners(splitX, splitY, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                            pattern, opacity, blendAndFlags, time, zoomX, zoomY, angle, anchor,
                            colour, delay, relative, kQueuedShowFourCorners, name);
  });
}

void PictureTable::ShowRangeText(int32_t first, int32_t last, const std::string& text,
                                 int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                                 int32_t blendAndFlags, int32_t time, int32_t zoomX,
                                 int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour,
                                 int32_t delay, int32_t relative) {
  ShowOnRange(first, last, [&](Picture& picture) {
    picture.ShowText(x, y, pattern, opacity, blendAndFlags, time, zoomX, zoomY, angle, anchor,
                     colour, delay, relative, text);
  });
}

void PictureTable::WriteMoveContext(Picture& picture) {
  picture.MoveMapId = TheMap.MapId;
  picture.MoveMapEvent = RunningMapEventId;
  picture.MoveCommonEvent = RunningCommonEventId;
  picture.MoveLine = RunningLine;
}

void PictureTable::MoveRange(int32_t first, int32_t last, int32_t x, int32_t y,
                             int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                             int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
                             int32_t delay, bool relative) {
  ForEachInRange(first, last, [&](Picture& picture) {
    picture.Move(x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay,
                 relative);
    WriteMoveContext(picture);
  });
}

void PictureTable::MoveRangeFourCorners(int32_t first, int32_t last,
                                        const std::array<int32_t, 8>& c, int32_t pattern,
                                        int32_t opacity, int32_t blend, int32_t frames,
                                        int32_t zoomX, int32_t zoomY, int32_t angle,
                                        int32_t colour, int32_t delay, bool relative) {
  ForEachInRange(first, last, [&](Picture& picture) {
    picture.MoveFourCorners(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], pattern, opacity,
                            blend, frames, zoomX, zoomY, angle, colour, delay, relative);
    WriteMoveContext(picture);
  });
}

void PictureTable::EraseRange(int32_t first, int32_t last, int32_t fadeFrames, int32_t delay,
                              int32_t colour) {
  ForEachInRange(first, last,
                 [&](Picture& picture) { picture.BeginErase(fadeFrames, delay, colour); });
}

void PictureTable::ClearDelayedOps(int32_t first, int32_t last) {
  ForEachInRange(first, last, [](Picture& picture) { picture.ClearQueued(); });
}

void PictureTable::UpdateAll() {
  // Every record is updated before any is removed: an update may walk the table (a delayed
  // screenshot show reloads every picture of its source), and finds it whole.
  std::size_t firstRemoved = pictures_.size();
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    Picture& picture = pictures_[i];
    picture.Update();
    if (!IsRemovable(picture)) continue;
    // An effect may have filtered the record after its erase: its own screen goes with it.
    picture.ReleaseImages();
    firstRemoved = std::min(firstRemoved, i);
  }
  // Then the records that stay after the first removed one close up in one pass, in their
  // order: each moves at most once, however the removed ones lie.
  recordsMoved_ = 0;
  MatchNumbers();
  std::size_t kept = firstRemoved;
  for (std::size_t i = firstRemoved; i < pictures_.size(); ++i) {
    if (IsRemovable(pictures_[i])) continue;
    numbers_[kept] = numbers_[i];
    pictures_[kept++] = std::move(pictures_[i]);
    ++recordsMoved_;
  }
  pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(kept), pictures_.end());
  numbers_.resize(kept);
  RebuildBuckets();
  ImageCache::ReleaseUnused();
  PauseUnshownMovies();
}

void PictureTable::DrawBand(int band) {
  for (Picture& picture : pictures_) {
    if (InBand(band, picture.Number)) picture.Draw(true);
  }
  TheScreenMask.SetUse(-1);
}

void PictureTable::ReloadImages(int flag) {
  for (PictureImageEntry& entry : PictureImages) {
    // No file: the entry is made again from the system state's new screenshot image below.
    if (IsScreenshotSource(entry.Name)) continue;
    const std::string path = GameFolderPath + entry.Name;
    if (flag == 0) {
      kit::ReloadImageFile(path, entry.Handle);
      continue;
    }
    // A file the game deleted while a picture shows it is not there to load: the entry keeps
    // the image it has.
    RenewPictureImage(entry, kit::LoadImageFile(path));
  }
  // An erased record waits only to be removed, or for a delayed show that starts it afresh: it
  // holds no image, and giving it one would turn that show into a change of a shown picture.
  for (Picture& picture : pictures_) {
    if (!picture.Freed && picture.MoviePosition >= 0) picture.MovieRestorePending = 1;
  }
  CaptureScreenshot(TheSystemState, 99);
  if (flag == 1) {
    // The screenshot entries own their frames of the new images, as file entries do, so that
    // they are deleted with the entry and a new picture of the source finds live frames.
    for (PictureImageEntry& entry : PictureImages) {
      if (!IsScreenshotSource(entry.Name)) continue;
      RenewPictureImage(entry, entry.Name == kScreenshotSource
                                   ? static_cast<int32_t>(TheSystemState.ShotImage)
                                   : static_cast<int32_t>(TheSystemState.MapShotImage));
    }
    // Every picture of a file or a screenshot takes its entry's new frames; other sources
    // beginning with "<" (shapes, gradients) have no image to reload.
    for (Picture& picture : pictures_) {
      const std::string& name = picture.SourceName;
      if (picture.Freed || name.empty() || (name[0] == '<' && !IsScreenshotSource(name))) continue;
      picture.ReloadSourceImage();
    }
  }
  TheScreenMask.Replay();
}

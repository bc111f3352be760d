// The numbered pictures of the game, drawn in four bands: -2 behind the lower tiles, -1 between
// the lower tiles and the characters, 0 below the windows, 1 above them.
//
// The records stay sorted by number; a freed record stays until the next frame update removes
// it. Records move when one is inserted, so nothing may hold a reference into the table across a
// show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen/picture.h"

// A show over more numbers than this shows only this many (a range read from variables could
// otherwise fill the memory).
inline constexpr int64_t kMaxPicturesPerShow = 100000;
// A show over a range this wide or wider is reported (and carried out).
inline constexpr int64_t kPictureRangeWarning = 10000;
inline constexpr int kPictureIndexBuckets = 31;

class SaveBuffer;

class PictureTable {
 public:
  PictureTable() { Clear(0); }
  void MoveAssign(PictureTable&& other) { *this = std::move(other); }

  // The position of the first record whose number is not below the number (the count when
  // there is none); right also after inserts made since the last rebuild.
  std::size_t FindStart(int32_t number) const;
  // Builds the index again from the records.
  void RebuildIndex();
  // The picture's file name, or its text for a string picture; "<<NotFound>>" without one.
  std::string GetFileName(int32_t number) const;

  // Removes every picture, releasing their own screens; with all also deletes the picture image
  // list's images.
  void Clear(int all);
  // Writes the signed 16-bit record count (at most 32,767, the first by number) and the
  // records. True.
  bool Save(SaveBuffer& buffer) const;
  // Reads a table written by Save into this cleared table, drops its freed records and rebuilds
  // the index; restore as for Picture::Load. False for a missing or negative count or a record
  // that does not fit.
  bool Load(SaveBuffer& buffer, bool restore);
  // The picture records hold a running change's remaining and total frames and its targets,
  // not where it started: the starts of the changes that run, as a tagged list of values that a
  // save keeps where the file has room for them (the map section's reserved list). Empty when
  // no change runs.
  std::vector<int32_t> ChangeOriginRecord() const;
  static bool IsChangeOriginRecord(const std::vector<int32_t>& values);
  // The length of the change-origin record that starts at values[at]; 0 when none starts there.
  static std::size_t ChangeOriginRecordLength(const std::vector<int32_t>& values, std::size_t at);
  // The operations the pictures hold back for a delay (with the texts they carry), kept the same
  // way after the change origins. Empty when no picture holds one.
  std::vector<int32_t> QueuedOperationRecord() const;
  static bool IsQueuedOperationRecord(const std::vector<int32_t>& values);
  // Gives each picture of such a record its operations (a number the table lacks gets a record
  // of its own); false (nothing taken) when the values are not one.
  bool TakeQueuedOperationRecord(const std::vector<int32_t>& values);
  // Gives the pictures whose change runs the starts such a record holds; false (nothing taken)
  // when the values are not one.
  bool TakeChangeOriginRecord(const std::vector<int32_t>& values);
  // Shows a file (or with windowMode a shape, gradient or window frame) on every number from
  // first to last; the arguments are those of Picture::ShowFile.
  void ShowRange(int32_t first, int32_t last, const std::string& name, int32_t splitX,
                 int32_t splitY, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blendAndFlags, int32_t time, int32_t zoomX, int32_t zoomY,
                 int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                 int32_t windowMode);
  // Shows a four-corner picture on every number from first to last; corners holds x1, y1 to
  // x4, y4, the other arguments are those of Picture::ShowFourCorners.
  void ShowRangeFourCorners(int32_t first, int32_t last, const std::string& name,
                            int32_t splitX, int32_t splitY, const std::array<int32_t, 8>& corners,
                            int32_t pattern, int32_t opacity, int32_t blendAndFlags,
                            int32_t time, int32_t zoomX, int32_t zoomY, int32_t angle,
                            int32_t anchor, int32_t colour, int32_t delay, int32_t relative);
  // Shows a text on every number from first to last, as Picture::ShowText.
  void ShowRangeText(int32_t first, int32_t last, const std::string& text, int32_t x,
                     int32_t y, int32_t pattern, int32_t opacity, int32_t blendAndFlags,
                     int32_t time, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                     int32_t colour, int32_t delay, int32_t relative);
  // Moves every existing picture from first to last (freed ones included) and writes where the
  // command ran into its move context; the arguments are those of Picture::Move.
  void MoveRange(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern,
                 int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY,
                 int32_t angle, int32_t colour, int32_t delay, bool relative);
  // The same by four corners; corners holds x1, y1 to x4, y4.
  void MoveRangeFourCorners(int32_t first, int32_t last, const std::array<int32_t, 8>& corners,
                            int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                            int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
                            int32_t delay, bool relative);
  // Starts the erase of every existing picture from first to last.
  void EraseRange(int32_t first, int32_t last, int32_t fadeFrames, int32_t delay,
                  int32_t colour);
  // An effect on every existing picture from first to last: 15 copies picture p1 onto the
  // range, 16 copies and erases it, 1001 and 1002 switch mask use on and off, any other type is
  // Picture::SetEffect.
  void ApplyEffect(int32_t first, int32_t last, int32_t type, int32_t p1, int32_t p2,
                   int32_t p3, int32_t n);
  // Copies the source picture onto every number from first to last (at most
  // kMaxPicturesPerShow): a live record of the number is erased at once and the copy inserted
  // before it; own screens are rebuilt by replaying their filters. The index is not rebuilt.
  void CopyToRange(int32_t first, int32_t last, int32_t source, bool move);
  // A property of a picture; -1 without one (0 for "shown").
  int32_t GetValue(int32_t number, int32_t code);
  // Drops the queued delayed operations of the pictures from first to last.
  void ClearDelayedOps(int32_t first, int32_t last);
  // Calls handle on every record whose number lies from first to last (freed ones included),
  // in order; nothing is inserted.
  template <typename Handle>
  void ForEachInRange(int32_t first, int32_t last, Handle&& handle) {
    for (std::size_t i = FindStart(first); i < pictures_.size(); ++i) {
      if (pictures_[i].Number > last) break;
      handle(pictures_[i]);
    }
  }
  // One frame of every picture, then freed records without queued operations are removed and
  // the images no picture shows any more are released.
  void UpdateAll();
  // The records the last UpdateAll moved to close up the removed ones.
  std::size_t RecordsMovedByLastUpdate() const { return recordsMoved_; }
  void DrawBand(int band);
  // Loads every picture's image again: 0 after the kit lost its graphics, 1 after a change of
  // the window mode or scale.
  void ReloadImages(int flag);

  // A holder that changes the records through Pictures() calls RebuildIndex after (the lookup
  // stays right across inserts without it, not across numbers changed in place). The records
  // handed out to be changed may change in any way: the list of their numbers is dropped, the
  // lookup walks the records, and the table's next change takes the numbers from them again.
  const std::vector<Picture>& Pictures() const { return pictures_; }
  std::vector<Picture>& Pictures() {
    numbers_.clear();
    return pictures_;
  }
  int32_t IndexCount() const { return indexCount_; }
  const std::array<int32_t, kPictureIndexBuckets>& BucketNumbers() const { return buckets_; }

 private:
  // Inserts a record for every missing number of the range (at most kMaxPicturesPerShow), then
  // calls show on each number's record and writes its show context.
  template <typename Show>
  void ShowOnRange(int32_t first, int32_t last, Show&& show);
  // Merges the records of the numbers first to last in one pass: for each number, after the
  // records below it, place(number, merged, begin, end) puts into merged what the number is to
  // hold, the table's records of it (begin to end, moved from) among them. Returns where the
  // range starts.
  template <typename Place>
  std::size_t MergeRange(int32_t first, int64_t last, Place&& place) {
    MatchNumbers();
    const std::size_t start = FindStart(first);
    std::size_t end = start;
    while (end < pictures_.size() && pictures_[end].Number <= last) ++end;
    std::vector<Picture> merged;
    merged.reserve(end - start + static_cast<std::size_t>(last - first + 1));
    std::size_t existing = start;
    for (int64_t n = first; n <= last; ++n) {
      while (existing < end && pictures_[existing].Number < n) {
        merged.push_back(std::move(pictures_[existing++]));
      }
      std::size_t after = existing;
      while (after < end && pictures_[after].Number == n) ++after;
      place(static_cast<int32_t>(n), merged,
            pictures_.begin() + static_cast<std::ptrdiff_t>(existing),
            pictures_.begin() + static_cast<std::ptrdiff_t>(after));
      existing = after;
    }
    while (existing < end) merged.push_back(std::move(pictures_[existing++]));
    PlaceMerged(start, end, std::move(merged));
    return start;
  }
  // Puts the merged records, which take in every record from start to end and add new ones, in
  // place of those records, and the numbers with them.
  void PlaceMerged(std::size_t start, std::size_t end, std::vector<Picture>&& merged);
  // Writes where the running command is into the record's show or move context.
  static void WriteShowContext(Picture& picture);
  static void WriteMoveContext(Picture& picture);
  // True while numbers_ holds every record's number.
  bool NumbersMatch() const { return numbers_.size() == pictures_.size(); }
  // Takes the numbers from the records when a holder had them through Pictures(); the buckets
  // stay as they are.
  void MatchNumbers();
  // The buckets from the numbers.
  void RebuildBuckets();

  std::vector<Picture> pictures_;
  // The records' numbers in their order, for the lookup to walk: a record is over a kilobyte,
  // so a walk over the records reads a cache line for every number it passes (and, the record
  // being a whole number of cache lines, crowds those lines into a part of the cache). Every
  // operation of the table that inserts, removes or loads records keeps it in step; from a
  // holder's Pictures() to the table's next change it is empty, and the lookup walks the
  // records.
  std::vector<int32_t> numbers_;
  int32_t indexCount_ = 0;
  std::array<int32_t, kPictureIndexBuckets> buckets_{};
  std::size_t recordsMoved_ = 0;
};

extern PictureTable ThePictureTable;

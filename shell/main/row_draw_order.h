// The order in which the map's characters and upper tile rows are drawn: three sets of buckets
// by screen row (below the others, ordinary with the upper tile rows between them, above
// everything), rebuilt at every drawn frame and walked by Next.
#pragma once

#include <cstdint>
#include <vector>

class Game_Character;

// Item codes of Next besides the map-event indexes (0 and up).
inline constexpr int kDrawOrderEnd = -1;
inline constexpr int kDrawOrderHero = -10;
inline constexpr int kDrawOrderFirstFollower = -11;
inline constexpr int kDrawOrderUpperRowBase = -1000;
// The upper-row code of a row that does not exist.
inline constexpr int kDrawOrderNoRow = -2;

// What the order reads of the game, gathered so that a test can give it directly.
struct RowDrawInput {
  struct Character {
    int32_t ScreenBaseY = 0;
    int32_t GraphicHeight = 0;
    bool Below = false;
    bool Top = false;
  };
  int32_t GameHeight = 480;      // ScreenHeight / Magnification
  int32_t ChipSize = 32;
  int32_t ChipSetting = 32;      // Game.dat settings byte 0
  int32_t MapHeight = 15;        // cells
  bool LoopY = false;
  bool LapsShownY = false;       // the view shows the map more than once down
  int32_t LapMiddleY = 0;        // then the middle of the copy the characters are drawn in
  int32_t RestingFootY = 0;      // the foot line of a character resting on the map's first row
  bool Zoomed = false;           // the system state's zoom flag is 1
  int32_t ViewMode = 0;          // the system state's map-view mode
  int32_t ZoomPercent = 100;
  int32_t* UpperMargin = nullptr;  // the engine state's upper margin (may be lowered)
  int32_t ScrollY = 0;           // the scroll y in pixels the order's Next is given
  std::vector<Character> Events;
  Character Hero;
  std::vector<Character> Followers;  // 0 to 4
};

class RowDrawOrder {
 public:
  // Fills the bucket sets for the frame; the unit follows the chip setting (16, 32, 40: the
  // setting / 8; 48: 4). Any other setting takes the chip size in use for both.
  void Build(const RowDrawInput& input);
  // The next item code for the map's scroll y in pixels.
  int Next(int32_t y);

  int32_t Unit() const { return unit_; }
  int32_t RowOffset() const { return rowOffset_; }
  const std::vector<std::vector<int>>& Set(int index) const { return sets_[index]; }

 private:
  void Add(int set, int code, const RowDrawInput::Character& character, bool testVisible);
  // The bucket line of a foot line in pixels, before the row offset.
  int32_t LineOf(int32_t footLine) const;

  std::vector<std::vector<int>> sets_[3];
  int cursorRow_ = 0;
  int cursorPosition_ = 0;
  int cursorSet_ = 0;
  bool rowReturned_ = false;
  int32_t unit_ = 4;
  int32_t rowOffset_ = 0;
  // Values of the last Build that Next and Add use.
  int32_t chip_ = 32;
  int32_t setting_ = 32;
  int32_t bucketsPerChip_ = 8;
  int32_t buckets_ = 1;
  int32_t rows_ = 0;
  int32_t gameHeight_ = 480;
  int32_t mapHeight_ = 15;
  int32_t zoom_ = 100;
  bool zoomed_ = false;
  bool loopY_ = false;
  bool lapsShownY_ = false;
  int32_t phase_ = 0;  // the phase of the upper rows for the scroll y
  // Where the view shows the map more than once down: the foot line the order's lap begins at,
  // the lines its characters are moved up by, and the pixels the rows' codes are named on by.
  int64_t cutLine_ = 0, lineShift_ = 0;
  int32_t rowShift_ = 0;
};

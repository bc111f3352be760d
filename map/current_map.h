// The running map: the tileset and the map file it was loaded from, its scroll position and
// looping, the map's events as characters, the common-event runners, the map-wide effects
// (scroll command, shake, zoom) and its update of one frame. One instance, TheMap; a restart
// assigns a fresh map to it, and a saved-state snapshot holds another by value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/map_data.h"
#include "data/tileset.h"
#include "interpreter/common_event_runner.h"
#include "map/game_event.h"

class Database;

class SaveBuffer;

inline constexpr int kAutotileImageCount = 32;
// The frame counter wraps here.
inline constexpr int32_t kMapFrameCounterWrap = 2400000;

// One axis of the map shake.
struct ShakeAxis {
  int32_t Strength = 0;
  int32_t Speed = 0;
  int32_t FramesLeft = 0;
  // In 1/128 of the strength unit.
  int32_t Offset = 0;
  int32_t Sign = 0;
};

class CurrentMap {
 public:
  CurrentMap();
  void MoveAssign(CurrentMap&& other) { *this = std::move(other); }

  // No map: ID -1, scroll and effects at rest, no events and no runners.
  void Reset();
  // Loads a map and builds its events (and, when there are none yet, the runners). A map that
  // cannot be read sets the engine mode to -1 and changes nothing else.
  void LoadMap(int32_t mapId);
  // The map file the map list names for a map ("" when the list has no such entry or name).
  static std::string FileNameOf(int32_t mapId);
  // The same in the map list of the given System DB.
  static std::string FileNameOf(Database& systemDb, int32_t mapId);
  // Re-reads the map file and takes its three tile layers with their width and height.
  void ReloadLayers(int32_t mapId);
  // Starts the map's BGM and BGS.
  void PlayMapSounds();
  // Page refresh of every event and runner; clears the refresh request.
  void RefreshEvents();
  // One frame of the map.
  void Update();
  // The scroll command: distances in quarter pixels, speed 0 to 15 (8 is instant).
  void StartScroll(int32_t dx, int32_t dy, int32_t speed);
  bool IsScrolling() const;
  // Kind 0 the vertical shake, 1 the horizontal one; strength and speed are powers of 2.
  void StartShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames);
  void StopShake();
  void UpdateShake();
  // Zoom to percent around (x, y) in screen pixels over frames.
  void StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames);

  // The map's section of a save file. Restore returns false (with SaveBroken set) when the data
  // ran out or a size or count does not fit in what is left; intoGame loads the saved map first.
  // layersNotSaved is the setting of the game being saved (its system state's), which leaves
  // the tile layers out.
  void Save(SaveBuffer& buffer, bool layersNotSaved) const;
  bool Restore(SaveBuffer& buffer, bool intoGame);
  // The save names the chip images, not the tileset: when the images saved are those of one
  // tileset of the list other than the map's own (the game had switched to it), its tags and
  // initial flags are the map's. The first autotiles images are compared.
  void TakeTilesetOfImages(int autotiles);

  // The map's size in cells and the scroll steps (quarter pixels), which keep the scroll inside
  // the map unless it loops.
  int32_t Width() const;
  int32_t Height() const;
  void ScrollLeft(int32_t step);
  void ScrollRight(int32_t step);
  void ScrollUp(int32_t step);
  void ScrollDown(int32_t step);

  // Half-cell positions compared on this map: every test of where one character stands against
  // another or against a place asks these, so that a looping map has no seam at any lap. WrapX
  // brings a column into 0..2W - 1 by whole laps on a looping axis and leaves it as it is on the
  // other; DifferenceX is from - to, on a looping axis the lap-shifted difference nearest 0 (the
  // one of from - to's sign on a tie: half a lap either way); SameX tells the same column. Y the
  // same with rows. Values far out (a position a game wrote) are taken whole, in 64 bits; a
  // difference beyond the 32-bit range stops at its end. An axis that does not loop costs no
  // more than the clamp, and places on a looping map or a lap off it take no division.
  int32_t WrapX(int64_t x) const { return WrapAlong(x, LoopX != 0, MapData.Header.Width); }
  int32_t WrapY(int64_t y) const { return WrapAlong(y, LoopY != 0, MapData.Header.Height); }
  int32_t DifferenceX(int64_t from, int64_t to) const {
    return DifferenceAlong(from, to, LoopX != 0, MapData.Header.Width);
  }
  int32_t DifferenceY(int64_t from, int64_t to) const {
    return DifferenceAlong(from, to, LoopY != 0, MapData.Header.Height);
  }
  bool SameX(int64_t a, int64_t b) const { return DifferenceX(a, b) == 0; }
  bool SameY(int64_t a, int64_t b) const { return DifferenceY(a, b) == 0; }

  // Tile lookup and passability at half-cell positions. TileIndexAt wraps the position into the
  // map (looping or not) and gives the index into TileFlags and TileTags: autotile kind k gives
  // k - 1, base tile t gives t + 32; -1 outside. A map of width or height 0 has no tile.
  int32_t TileIndexAt(int32_t x, int32_t y, int layer) const;
  // The X limit is 2W - 1: a character stands on two half cells.
  bool InBounds(int32_t x, int32_t y) const;
  // May a character at (x, y) leave through side d (2, 4, 6, 8; any other value tests only the
  // tiles' solidity and closed quarters); mode is its step size 1 or 2.
  bool IsPassable(int32_t x, int32_t y, int32_t d, int32_t mode) const;
  bool IsHalfCellPassable(int32_t x, int32_t y) const;
  uint8_t TileTagAt(int32_t x, int32_t y) const;
  bool IsBushAt(int32_t x, int32_t y) const;
  bool IsCounterAt(int32_t x, int32_t y) const;
  // The flags of a tile index; false when it lies beyond the flag list.
  bool TileFlagsOf(int32_t index, int32_t& flags) const;

  // The list index of an event ID; -1 when no event has it.
  int FindMapEventIndex(int32_t eventId) const;

  ::Tileset Tileset;
  // The loaded map file. Its event records give their pages to the events built from them and
  // keep their ids, names and places.
  ::MapData MapData;
  int32_t MapId = -1;
  // Map position of the screen's top-left corner in quarter pixels.
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  // One lap of the scroll, the map's size in quarter pixels, on a looping axis; 0 on one that
  // does not loop.
  int64_t ScrollLapX() const;
  int64_t ScrollLapY() const;
  // The scroll as the view draws it: on a looping axis brought by whole laps into the map's first
  // lap (0 .. size - 1), so that a scroll any number of laps out shows what the first lap shows.
  int32_t ViewScrollX() const;
  int32_t ViewScrollY() const;
  // That scroll in whole pixels, rounded down: the one pixel the tiles, the characters' row
  // order, the scroll follow and the pointer take, so that all of them keep one phase.
  int32_t ViewScrollPixelX() const;
  int32_t ViewScrollPixelY() const;
  // A looping axis on which the map is smaller than what the view shows of it (the game screen,
  // widened or narrowed by the map zoom), which then shows it more than once.
  bool LapsWithinScreenX() const;
  bool LapsWithinScreenY() const;
  // The copy of the map a place on the screen is drawn in: a cell's middle, in game pixels of
  // the screen before the zoom, moved by whole laps. On a map smaller than the view it is the
  // copy nearest where the camera holds the hero (the screen's middle moved by the hero-centre
  // offset) that the view shows whole; in a zoomed view of a larger map the one that covers all
  // the view shows. Nothing on an axis that does not loop, nor on an unzoomed map at least as
  // large as the screen, where the caller's own wrap stands.
  std::optional<int64_t> InDrawnLapX(int64_t middle) const;
  std::optional<int64_t> InDrawnLapY(int64_t middle) const;
  // The middle of that copy on the screen, where the copy is taken; nothing where the caller's
  // own wrap stands.
  std::optional<int64_t> DrawnLapMiddleX() const;
  std::optional<int64_t> DrawnLapMiddleY() const;
  // The point of the unzoomed screen (game pixels) that the zoomed view shows at a point.
  int64_t UnzoomedX(int64_t x) const;
  int64_t UnzoomedY(int64_t y) const;
  // Scroll command: directions (4 left, 6 right; 8 up, 2 down), distances left and steps.
  int32_t ScrollDirectionX = 0;
  int32_t ScrollDirectionY = 0;
  int32_t ScrollDistanceX = 0;
  int32_t ScrollDistanceY = 0;
  int32_t ScrollStepX = 4;
  int32_t ScrollStepY = 4;
  std::string BaseChipImage;
  std::vector<std::string> AutotileImages = std::vector<std::string>(kAutotileImageCount);
  uint8_t MapRefreshRequest = 0;
  std::vector<uint8_t> TileTags;
  std::vector<int32_t> TileFlags;
  std::vector<int32_t> InitialTileFlags;
  std::vector<Game_Event> Events;
  std::vector<CommonEventRunner> Runners;
  int32_t FrameCounter = 0;
  uint8_t LoopX = 0;
  uint8_t LoopY = 0;
  // Pixels added by everything that draws the map.
  int32_t ShakeOffsetX = 0;
  int32_t ShakeOffsetY = 0;
  ShakeAxis ShakeHorizontal;
  ShakeAxis ShakeVertical;
  // Saved and restored with the map; nothing else reads or writes it.
  std::vector<int32_t> ReservedValues;
  ::TilesetList TilesetList;
  // Zoom: centre in screen pixels (before Magnification) and percentage, target, start and the
  // values shown now.
  int32_t ZoomTargetX = 0;
  int32_t ZoomStartX = 0;
  int32_t ZoomTargetY = 0;
  int32_t ZoomStartY = 0;
  int32_t ZoomTargetPercent = 100;
  int32_t ZoomStartPercent = 100;
  int32_t ZoomTotalFrames = 0;
  int32_t ZoomFramesLeft = 0;
  int32_t ZoomX = 0;
  int32_t ZoomY = 0;
  int32_t ZoomPercent = 100;
  std::map<std::string, int32_t> EventNameIndex;

 private:
  static int32_t Clamped(int64_t value) {
    return static_cast<int32_t>(value < INT32_MIN   ? INT32_MIN
                                : value > INT32_MAX ? INT32_MAX
                                                    : value);
  }
  // A position along an axis of 2 x cells half cells, wrapped by whole laps when the axis loops.
  static int32_t WrapAlong(int64_t value, bool loops, int32_t cells) {
    const int64_t lap = int64_t{2} * cells;
    if (!loops || lap <= 0) return Clamped(value);
    if (value >= 0 && value < lap) return static_cast<int32_t>(value);
    if (value < 0 && value >= -lap) return static_cast<int32_t>(value + lap);
    if (value >= lap && value < 2 * lap) return static_cast<int32_t>(value - lap);
    return WrapByLaps(value, lap);
  }
  // from - to along such an axis; on a looping one the lap-shifted difference nearest 0.
  static int32_t DifferenceAlong(int64_t from, int64_t to, bool loops, int32_t cells) {
    const int64_t d = from - to;
    const int64_t lap = int64_t{2} * cells;
    if (!loops || lap <= 0) return Clamped(d);
    // Less than a lap apart (two places on the map): one lap at most takes it nearest 0.
    if (d > -lap && d < lap) {
      return static_cast<int32_t>(2 * d > lap ? d - lap : 2 * d < -lap ? d + lap : d);
    }
    return NearestDifferenceByLaps(d, lap);
  }
  // The two above for values further out, by a division.
  static int32_t WrapByLaps(int64_t value, int64_t lap);
  static int32_t NearestDifferenceByLaps(int64_t d, int64_t lap);
};

extern CurrentMap TheMap;

// No map event that would block the hero stands on half cell (x, y).
bool IsCellFreeOfEvents(int32_t x, int32_t y);

// The running game's answers to the variable operation plus and the string operation: the
// current map's tiles, tags and passability, the tile view's autotile information, the map
// events' pages, names and graphics, the characters' screen places and sprites, the event under
// the mouse, the tileset list's chip images and the pictures' file names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/game_data_version.h"
#include "map/character_sprite.h"
#include "map/current_map.h"
#include "map/current_map_geometry.h"
#include "map/game_event.h"
#include "map/tile_map_view.h"
#include "screen/picture_table.h"
#include "shell/main/game_world.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/settings_bytes.h"

namespace {

// From this data version a map event without an active page reads -1 as its page.
constexpr int kNoPageMinusOneVersion = 230;
// Game.dat's settings byte of the extra animation patterns of "TX" sheets.
constexpr int kFirstBaseTileIndex = 32;
const std::string kNoPicture = "<<NotFound>>";

const Game_Event* MapEventAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= TheMap.Events.size()) return nullptr;
  return &TheMap.Events[static_cast<std::size_t>(index)];
}

// value mod size into 0 .. size - 1.
int32_t WrapInto(int64_t value, int64_t size) {
  return static_cast<int32_t>(((value % size) + size) % size);
}

// The character's walk animation runs: it moves, steps in place or is animated as walking.
bool IsAnimated(const Game_Character& character) {
  return character.IsMoving() || character.SteppingAnimation != 0 ||
         character.AnimateAsWalking == 1;
}

// The animation frame by the sheet layout: plain sheets give the pattern, "T" sheets the pattern
// + 1 while animated (0 standing), "TX" sheets the extra patterns on top while animated.
int32_t AnimationFrame(const Game_Character& character) {
  switch (character.SheetLayout) {
    case 0: return character.Pattern;
    case 1: return IsAnimated(character) ? character.Pattern + 1 : 0;
    case 2:
      return IsAnimated(character)
                 ? character.Pattern + SettingsByte(BasicData::kByteAnimationPatterns)
                 : character.Pattern;
    default: return 0;
  }
}

// The sprite's chip layout after its chips are brought up to date: 0 the frames per row, 1 the
// rows, 2 the frame shown; a tile graphic is one frame.
int32_t SpriteLayoutValue(CharacterSprite& sprite, int32_t code) {
  sprite.LoadChips();
  const bool tile = sprite.GraphicNumber >= 0;
  switch (code) {
    case 0: return tile ? 1 : sprite.Columns;
    case 1: return tile ? 1 : 4;
    default: return sprite.Frame;
  }
}

}  // namespace

int32_t GameWorld::FirstLayerWidth() {
  const auto& columns = TheMap.MapData.Layers[0];
  return TheMap.MapId < 0 ? 0 : static_cast<int32_t>(columns.size());
}

int32_t GameWorld::FirstLayerHeight() {
  const auto& columns = TheMap.MapData.Layers[0];
  return TheMap.MapId < 0 || columns.empty() ? 0 : static_cast<int32_t>(columns[0].size());
}

int32_t GameWorld::MapTilesetNumber() {
  return TheMap.MapId < 0 ? 0 : TheMap.MapData.Header.TilesetNumber;
}

int32_t GameWorld::MapDifference(int32_t from, int32_t to, bool horizontal) {
  return horizontal ? TheMap.DifferenceX(from, to) : TheMap.DifferenceY(from, to);
}

int32_t GameWorld::TileTagAt(int32_t halfX, int32_t halfY) { return TheMap.TileTagAt(halfX, halfY); }

int32_t GameWorld::TileIndexAt(int layer, int32_t halfX, int32_t halfY) {
  return TheMap.TileIndexAt(halfX, halfY, layer);
}

int32_t GameWorld::LayerTileTagAt(int layer, int32_t halfX, int32_t halfY) {
  const int32_t index = TheMap.TileIndexAt(halfX, halfY, layer);
  if (index < 0 || static_cast<std::size_t>(index) >= TheMap.TileTags.size()) return 0;
  return TheMap.TileTags[static_cast<std::size_t>(index)];
}

bool GameWorld::TileFlagsAt(int layer, int32_t halfX, int32_t halfY, uint32_t& flags) {
  int32_t value = 0;
  if (!TheMap.TileFlagsOf(TheMap.TileIndexAt(halfX, halfY, layer), value)) return false;
  flags = static_cast<uint32_t>(value);
  return true;
}

// An autotile of kind k has the tile index k - 1; base tiles begin at index 32.
int32_t GameWorld::AutotileKindAt(int layer, int32_t halfX, int32_t halfY) {
  const int32_t index = TheMap.TileIndexAt(halfX, halfY, layer);
  return index >= 0 && index < kFirstBaseTileIndex ? index + 1 : 0;
}

int GameWorld::IsPassable(int32_t halfX, int32_t halfY) {
  return TheMap.IsPassable(halfX, halfY, 0, MovesByWholeCells() ? 2 : 1) ? 1 : 0;
}

int GameWorld::IsHalfCellPassable(int32_t halfX, int32_t halfY) {
  return TheMap.IsHalfCellPassable(halfX, halfY) ? 1 : 0;
}

int GameWorld::IsCellFreeOfEvents(int32_t halfX, int32_t halfY) {
  return ::IsCellFreeOfEvents(halfX, halfY) ? 1 : 0;
}

int32_t GameWorld::QueryTile(int32_t code, int layer, int32_t x, int32_t y, bool halfCells) {
  const TileMapView* view = TheEngineState.TileView;
  if (!view) return -1;
  const int32_t halfX = halfCells ? x : static_cast<int32_t>(static_cast<uint32_t>(x) * 2u);
  const int32_t halfY = halfCells ? y : static_cast<int32_t>(static_cast<uint32_t>(y) * 2u);
  return view->QueryTile(code, TheMap.TileIndexAt(halfX, halfY, layer), halfX, halfY, layer,
                         halfCells);
}

int32_t GameWorld::CharacterProperty(CharacterAccess& access, bool isEvent, int32_t property) {
  auto* bound = dynamic_cast<GameCharacterAccess*>(&access);
  Game_Character* character = bound ? bound->Character() : nullptr;
  if (!character) return 0;
  const Game_Event* event = isEvent ? dynamic_cast<const Game_Event*>(character) : nullptr;
  // The hero and the followers show no page; a map event shows its active page or none.
  const bool withoutPage = event && event->PageIndex < 0;
  CharacterSprite* sprite = character->SpriteRef;
  switch (property) {
    case 6: return character->ScreenX(TheMap.LoopX != 0);
    case 7: return character->ScreenY(TheMap.LoopY != 0);
    case 9: return character->TileTagHere();
    case 12: return event ? event->PageIndex + 1 : 0;
    case 13:
      if (!event) return 0;
      if (withoutPage) return GameDataVersion() >= kNoPageMinusOneVersion ? -1 : 0;
      return event->PageIndex;
    case 14: case 15:
      if (!event || withoutPage || event->ActivePage().ByteList.size() < 3) return 0;
      return event->ActivePage().ByteList[property == 14 ? 1 : 2];
    case 16: return withoutPage ? 0 : AnimationFrame(*character);
    case 17: return !withoutPage && (character->IsMoving() || character->RouteRunning) ? 1 : 0;
    case 18: case 19: case 20: return sprite ? SpriteLayoutValue(*sprite, property - 18) : 0;
    case 21: return sprite ? character->FrameWidth : 0;
    case 22: return sprite ? character->FrameHeight : 0;
    default: return 0;
  }
}

// The pointer's half cell on the map (the pointer taken back through the map zoom, the scroll
// taken into account, wrapped over the map); an event holds the lower half row of its cell, or
// both rows when it stands two half rows tall, in its two half columns. Where the view shows the
// map more than once, only the copy the event is drawn in holds it. The smallest ID wins.
int32_t GameWorld::MapEventUnderMouse() {
  const int64_t columns = 2 * static_cast<int64_t>(TheMap.Width());
  const int64_t rows = 2 * static_cast<int64_t>(TheMap.Height());
  const int64_t half = ChipSize / 2;
  if (TheMap.MapId < 0 || columns <= 0 || rows <= 0 || half <= 0) return -1;
  auto halfCellOf = [&](int64_t pixels, int64_t count) {
    int64_t cell = pixels >= 0 ? pixels / half : -((-pixels + half - 1) / half);
    return WrapInto(cell, count);
  };
  const int64_t mouseX = TheMap.UnzoomedX(TheInputState.MouseX);
  const int64_t mouseY = TheMap.UnzoomedY(TheInputState.MouseY);
  const int64_t scrollX = TheMap.ViewScrollPixelX(), scrollY = TheMap.ViewScrollPixelY();
  const int32_t x = halfCellOf(scrollX + mouseX, columns);
  const int32_t y = halfCellOf(scrollY + mouseY, rows);
  const std::optional<int64_t> middleX = TheMap.DrawnLapMiddleX();
  const std::optional<int64_t> middleY = TheMap.DrawnLapMiddleY();
  const int64_t lapX = int64_t{TheMap.Width()} * ChipSize, lapY = int64_t{TheMap.Height()} * ChipSize;
  int32_t found = -1;
  for (const Game_Event& event : TheMap.Events) {
    const int32_t ex = WrapInto(event.X, columns);
    const int32_t ey = WrapInto(event.Y, rows);
    bool column = x == ex || x == WrapInto(ex + 1, columns);
    bool row = y == WrapInto(ey + 1, rows) || (event.TwoRows && y == ey);
    if (middleX) {
      // The middle of its two half columns on the screen, in the copy it is drawn in.
      const int64_t middle = NearestByLaps(ex * half + half - scrollX, *middleX, lapX);
      column = mouseX >= middle - half && mouseX < middle + half;
    }
    if (middleY) {
      // Its foot line, half a chip below its cell's middle.
      const int64_t foot = NearestByLaps((ey + 1) * half - scrollY, *middleY, lapY) + half;
      row = mouseY < foot && mouseY >= foot - (event.TwoRows ? 2 : 1) * half;
    }
    if (column && row && (found == -1 || event.Id < found)) found = event.Id;
  }
  return found;
}

std::string GameWorld::MapEventName(int index) {
  const Game_Event* event = MapEventAt(index);
  return event ? event->Definition.Name : std::string();
}

bool GameWorld::PictureFileName(int32_t picture, std::string& name) {
  std::string found = ThePictureTable.GetFileName(picture);
  if (found == kNoPicture) return false;
  name = found;
  return true;
}

bool GameWorld::TilesetChipFileName(int32_t tileset, std::string& name) {
  if (tileset < 0 || tileset >= TheMap.TilesetList.Count()) return false;
  name = TheMap.TilesetList.Tilesets[static_cast<std::size_t>(tileset)].ImageNames[0];
  return true;
}

bool GameWorld::MapEventGraphic(int32_t eventId, int32_t& graphicNumber, std::string& name,
                                std::vector<std::string>& subGraphics) {
  for (const Game_Event& event : TheMap.Events) {
    if (event.Id != eventId) continue;
    graphicNumber = event.GraphicNumber;
    name = event.GraphicName;
    subGraphics = event.SubGraphics;
    return true;
  }
  return false;
}

bool GameWorld::ForcedEnter() { return TheInputState.ForcedEnter != 0; }
bool GameWorld::EscapePressed() { return TheInputState.EscapePressed != 0; }

// A map file: its header (size and tileset), three layers of tile chips and the map's events,
// each with its pages. LoadMapFile reads one into a MapData; the current map builds its events
// from the MapEvents.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/event_command.h"

// The chip of an empty cell.
inline constexpr int32_t kEmptyChip = 100000;
inline constexpr int kMapLayerCount = 3;

struct MapHeader {
  MapHeader();
  std::string Text;  // kept; unused by the engine
  int32_t TilesetNumber = 0;
  int32_t Width = 20;
  int32_t Height = 15;
  int32_t EventCount = 0;

  void Read();
};

struct EventPageConditions {
  // 0 action key, 1 autorun, 2 parallel, 3 hero touch, 4 event touch.
  uint8_t TriggerKind = 0;
  // Bit 0: the condition is in use; high four bits: the comparison (0 V > X, 1 V >= X, 2 V = X,
  // 3 V <= X, 4 V < X, 5 V != X, 6 (V & X) = X; 7 and above never hold).
  std::array<uint8_t, 4> ConditionBytes{0x20, 0x20, 0x20, 0x20};
  std::array<int32_t, 4> VariableNumbers{};
  std::array<int32_t, 4> Values{};

  void Read();
};

struct EventPage {
  EventPage();
  int32_t GraphicNumber = -1;  // -1: the graphic is the file named by GraphicName
  std::string GraphicName;
  uint8_t InitialFacing = 2;
  uint8_t InitialPattern = 1;
  uint8_t Opacity = 255;
  uint8_t BlendType = 0;
  EventPageConditions Conditions;
  MoveRoute Route;
  int32_t CommandCount = 0;
  std::vector<EventCommand> Commands;
  std::vector<uint8_t> ByteList{0, 0, 0};

  void ReadHead();
  void Read();
  // The page's conditions hold for the event with this ID (variables read through the variable
  // store).
  bool TestConditions(int32_t eventId) const;
};

struct MapEvent {
  int32_t Id = -1;
  std::string Name;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t PageCount = 1;
  std::vector<uint8_t> ByteList;
  std::vector<EventPage> Pages{EventPage()};

  void ReadHead();
  void Read();
};

struct MapData {
  MapHeader Header;
  // Layers[layer][x][y].
  std::array<std::vector<std::vector<int32_t>>, kMapLayerCount> Layers;
  // Sorted by ID after a load (equal IDs keep their file order).
  std::vector<MapEvent> Events;

  MapData();
  // The list index of the first event with this ID, -1 when none.
  int FindEventIndex(int32_t id) const;
  // Rebuilds the layers for the header's size.
  void Clear();
  // Three layers of width x height chips, every chip kEmptyChip.
  void ResizeLayers(int32_t width, int32_t height);
};

// Reads a map file; fileName is relative to the game folder. False (after its message box) when
// the file is missing or broken.
bool LoadMapFile(MapData& map, const std::string& fileName);
// Why a map file cannot be opened, in the reader's own words: no file name set, or no file of
// that name (as a loose file or an archive member). Empty when the file is there.
std::string MissingMapFileText(const std::string& fileName);

// The comparison of page and common-event conditions: kind = the high four bits of a condition
// byte.
bool CompareConditionValues(int kind, int32_t value, int32_t operand);
// Where page and common-event conditions read their variables. Set by the variable store
// (VariableStore::GetInt); until then every variable reads 0.
extern std::function<int32_t(int32_t variableNumber)> ConditionVariableReader;

// The variable operation plus (124): one value read from the running game (a character, a map
// position, the sound, the mouse, the memory, a picture) combined into a variable.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/game_data_version.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/tile_numbers.h"
#include "interpreter/variable_store.h"
#include "platform/os.h"
#include "sound/sound_entries.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

using namespace engine_arithmetic;

// Runs one event command that reads a value from the live game and combines it with a variable.
// CmdVariableOperationPlus unpacks a flag word, takes the value from one of four sources through
// the helpers below, then applies the chosen operator to the destination's old value and stores
// the result. Positions are looked up in half cells, two to a map cell on each axis, so cell
// coordinates are doubled first. Many failed lookups come back as -1, which is then stored or
// calculated with like any other number. The flag declared here stays set once the off-map warning
// has appeared, so later commands skip it.
bool OffMapWarningShown = false;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

constexpr uint32_t kValueLimitBit = 0x1;
constexpr uint32_t kDestinationIndirectBit = 0x10;
// Set when the x and y operands already count half cells; only the position source looks at it.
constexpr uint32_t kHalfCellBit = 0x20;
enum Source { kCharacter = 1, kPosition = 2, kOther = 3, kPicture = 4 };
// The data version from which the off-map warning is shown and tag reads of half cells use the
// map's own tag.
constexpr int kOffMapWarningVersion = 230;
// Below this version a half-cell tag read takes the tag of the topmost layer that has a tile
// there.
constexpr int kLayeredTagVersion = 203;
constexpr int kLayerCount = 3;
// The settings byte that makes the cell passability test look at both half rows, and the one
// that gives the animation's extra pattern count.
// Item 24: a code for each character-set setting.
constexpr int32_t kCharacterSetCodes[] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0, 5};
constexpr int32_t kCommonEventOperandBase = 500000;
constexpr uint64_t kMegabyte = 1u << 20;

// r mod m toward zero, 0 when m is 0 (a map without cells).
int32_t WrapInto(int64_t value, int64_t size) {
  // The remainder keeps the sign of value, so callers add one whole map size first: with size 20,
  // cell -1 becomes 19, and cell 20 becomes 40 and then 0.
  return size == 0 ? 0 : static_cast<int32_t>(value % size);
}

// A character that can't be resolved gives -1 whatever the property. The resolved id, not the raw
// operand, separates map events (0 and up) from party members (negative), so operand -1 counts as
// an event.
int32_t CharacterValue(EventInterpreter& interpreter, int32_t operand, int32_t property) {
  int32_t id = 0;
  CharacterAccess* character = interpreter.ResolveCharacter(interpreter.ResolveInt(operand), &id);
  if (!character) return -1;
  InterpreterWorld& world = TheInterpreterWorld();
  bool isEvent = id >= 0;
  int64_t w = world.MapWidth();
  int64_t h = world.MapHeight();
  int64_t x = character->HalfCellX();
  int64_t y = character->HalfCellY();
  switch (property) {
    case 0: return WrapInto(x / 2 + w, w);
    case 1: return WrapInto(y / 2 + h, h);
    // Half-cell coordinates wrap at twice the map size: on a map 20 cells wide, -1 gives 39.
    case 2: return WrapInto(x + 2 * w, 2 * w);
    case 3: return WrapInto(y + 2 * h, 2 * h);
    case 4: return character->Height();
    case 5: return character->Direction();
    case 8: return character->HasShadowNumber() ? character->ShadowNumber() : -1;
    case 10: return id;
    case 11: {
      int64_t c = ChipSize;
      // Any zero here would make the remainders below divide by zero, so the character counts as
      // off screen.
      if (w == 0 || h == 0 || c == 0) return 0;
      int64_t sx = world.CharacterProperty(*character, isEvent, 6) % (w * c);
      int64_t sy = world.CharacterProperty(*character, isEvent, 7) % (h * c);
      int64_t magnification = Magnification > 0 ? Magnification : 1;
      // The screen is measured in unmagnified pixels, with a margin of one chip, or two at the
      // bottom. For a 640 by 480 screen, magnification 2 and chips of 32, sx must be within -31 to
      // 351 and sy within -31 to 303.
      bool inside = -c < sx && sx < ScreenWidth / magnification + c && -c < sy &&
                    sy < ScreenHeight / magnification + 2 * c;
      return inside ? 1 : 0;
    }
    // Only map events have these four properties; a party member reads as 0.
    case 12: case 13: case 14: case 15:
      return isEvent ? world.CharacterProperty(*character, true, property) : 0;
    case 6: case 7: case 9: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
      return world.CharacterProperty(*character, isEvent, property);
    default: return 0;
  }
}

// The top layer (2, 1, 0) for which test holds; -1 when none.
template <typename Test>
int TopLayer(Test test) {
  for (int layer = kLayerCount - 1; layer >= 0; --layer) {
    if (test(layer)) return layer;
  }
  return -1;
}

int32_t PositionValue(int32_t query, int32_t x, int32_t y, bool halfCells) {
  InterpreterWorld& world = TheInterpreterWorld();
  // The half cell that a cell position stands for.
  int32_t hx = halfCells ? x : WrapMultiply(x, 2);
  int32_t hy = halfCells ? y : WrapMultiply(y, 2);
  auto hasTile = [&](int layer) { return world.TileIndexAt(layer, hx, hy) > 0; };
  // Gives 1 for blocked and 0 for open; any answer from the world other than 1 counts as blocked.
  // Under the two-row setting a cell is open only if its upper half row and the one above that
  // both pass: for cell y 5, half rows 10 and 9.
  auto blocked = [&]() -> int32_t {
    if (halfCells) return world.IsHalfCellPassable(x, y) != 1 ? 1 : 0;
    if (SettingsByte(BasicData::kByteTwoRows) == 1) {
      return world.IsPassable(hx, hy) == 1 && world.IsPassable(hx, hy - 1) == 1 ? 0 : 1;
    }
    return world.IsPassable(hx, hy) != 1 ? 1 : 0;
  };
  switch (query) {
    case 0: {
      if (!halfCells || GameDataVersion() >= kLayeredTagVersion) return world.TileTagAt(hx, hy);
      int layer = TopLayer(hasTile);
      return world.LayerTileTagAt(layer < 0 ? 0 : layer, x, y);
    }
    case 1:
      // The first match in list order wins when several events share the place; events being
      // erased are passed over.
      for (int index = 0; index < world.MapEventCount(); ++index) {
        if (world.MapEventBeingErased(index)) continue;
        int32_t id = world.MapEventId(index);
        CharacterAccess* character = world.MapEventCharacter(id);
        if (!character) continue;
        // The event's place against the one asked, on the map's loop: a cell holds the two
        // half cells 2x and 2x + 1.
        const int32_t ex = character->HalfCellX();
        const int32_t ey = character->HalfCellY();
        auto on = [&](int32_t e, int32_t p, bool horizontal) {
          // A half-cell query needs an exact match, while cell 5 accepts an event at half cell 10
          // or 11.
          if (halfCells) return world.MapDifference(e, p, horizontal) == 0;
          const int32_t first = WrapMultiply(p, 2);
          return world.MapDifference(e, first, horizontal) == 0 || world.MapDifference(e, WrapAdd(first, 1), horizontal) == 0;
        };
        if (on(ex, x, true) && on(ey, y, false)) return id;
      }
      return -1;
    case 2: return blocked();
    case 3: return blocked() == 1 || world.IsCellFreeOfEvents(hx, hy) != 1 ? 1 : 0;
    case 4: {
      int layer = TopLayer(hasTile);
      // With no tile on any layer, number 0 goes through the same conversion.
      return ConvertTileNumber(layer < 0 ? 0 : world.TileIndexAt(layer, hx, hy), -1);
    }
    case 5: case 6: case 7: return ConvertTileNumber(world.TileIndexAt(query - 5, hx, hy), -1);
    case 8: case 9: case 10: {
      int layer = query - 8;
      if (halfCells) return world.LayerTileTagAt(layer, x, y);
      // Tags are read from the lower half row of the cell, left and right, and the larger wins: 3
      // and 5 give 5.
      int32_t right = world.LayerTileTagAt(layer, hx + 1, hy + 1);
      int32_t left = world.LayerTileTagAt(layer, hx, hy + 1);
      return right >= left ? right : left;
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
      // Layers whose kind lies outside 1 to 31 are skipped, so this may pick a lower layer than
      // the topmost tile.
      int layer = TopLayer([&](int l) {
        int32_t kind = world.AutotileKindAt(l, hx, hy);
        return kind >= 1 && kind <= 31;
      });
      if (layer < 0) return -1;
      int32_t value = world.QueryTile(query - 11, layer, x, y, halfCells);
      // The failure value must leave before the conversion, which would otherwise treat -1 as a
      // tile number.
      if (value == -1) return -1;
      return query == 16 ? ConvertTileNumber(value, -1) : value;
    }
    case 17: case 18: case 19: {
      uint32_t f = 0;
      if (!world.TileFlagsAt(query - 17, hx, hy, f)) return -1;
      // Packs five flag bits into 0 to 31: bits 6-7 move to 3-4, bits 8-9 to 1-2, and bit 4 to 0.
      // For f = 0x150 that is 8 + 2 + 1 = 11.
      return static_cast<int32_t>((((f >> 6) & 3u) << 3) | (((f >> 8) & 3u) << 1) |
                                  ((f >> 4) & 1u));
    }
    default: return 0;
  }
}

// Shows the off-map warning of test play once per run.
void WarnOffMap(int32_t x, int32_t y, bool halfCells) {
  // Stays silent outside test play, after the first showing, or when bit 0 of the stop bits is
  // set. The position is read afterwards in every case.
  if (!TestPlayFlag || OffMapWarningShown || (PosErrorStopBits & 1) != 0) return;
  if (GameDataVersion() < kOffMapWarningVersion) return;
  InterpreterWorld& world = TheInterpreterWorld();
  int64_t limitX = world.FirstLayerWidth();
  int64_t limitY = world.FirstLayerHeight();
  // The limits must be in the same unit as x and y: a map 20 cells wide allows half cells 0 to 39.
  if (halfCells) {
    limitX *= 2;
    limitY *= 2;
  }
  if (x >= 0 && y >= 0 && x < limitX && y < limitY) return;
  OffMapWarningShown = true;
  ReportEventError(
      Text("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
      FormatText(Text("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y,
                 static_cast<int>(limitX), static_cast<int>(limitY)),
      CurrentPositionText());
}

// A press outranks a hold, so a button with both set reads 2 rather than 1.
int32_t MouseButton(uint8_t pressed, uint8_t held) { return pressed ? 2 : held ? 1 : 0; }

// The number of a BGM (kind 0) or BGS (kind 1), -1 when none plays or it is beyond the list.
int32_t PlayingNumber(int32_t number, int kind) {
  return number < 0 || number >= sound_entries::ListSize(kind) ? -1 : number;
}

int32_t OtherValue(EventInterpreter& interpreter, int32_t item) {
  InterpreterWorld& world = TheInterpreterWorld();
  const InputState& input = TheInputState;
  switch (item) {
    case 0:
      // While a transfer is pending, the destination map is reported instead of the current one.
      return TheEngineState.TransferPending ? TheEngineState.TransferMap : world.CurrentMapId();
    case 1: return PlayingNumber(TheSystemState.CurrentBgm, 0);
    case 2: return PlayingNumber(TheSystemState.CurrentBgs, 1);
    case 3: return TheSoundManager.CurrentPositionMs(0);
    case 4: return TheSoundManager.CurrentPositionMs(1);
    case 5: return TheSoundManager.CurrentLengthMs(0);
    case 6: return TheSoundManager.CurrentLengthMs(1);
    case 7: return MouseButton(input.MouseLeftPressed, input.MouseLeftHeld);
    case 8: return MouseButton(input.MouseRightPressed, input.MouseRightHeld);
    case 9: return MouseButton(input.MouseMiddlePressed, input.MouseMiddleHeld);
    case 10: return input.MouseWheel;
    case 11: return input.MouseMoveX;
    case 12: return input.MouseMoveY;
    case 13: return world.MapEventUnderMouse();
    case 14: return interpreter.EventId;
    case 15: return world.MapWidth();
    case 16: return world.MapHeight();
    case 17: return interpreter.CommonEventId;
    case 18: case 19: {
      const EventInterpreter* running = &TheMainInterpreter;
      if (!running->IsRunning()) return -1;
      while (!running->Children.empty()) running = &running->Children.back();
      if (item == 19) return running->Line;
      // The offset keeps common events apart from map events: common event 12 reads as 500012.
      return running->CommonEventId >= 0 ? running->CommonEventId + kCommonEventOperandBase
                                         : running->EventId;
    }
    case 20: return input.MouseX;
    case 21: return input.MouseY;
    case 22: return static_cast<int32_t>(kit::os::ProcessMemoryUsage() / kMegabyte);
    case 23: return static_cast<int32_t>(kit::os::FreePhysicalMemory() / kMegabyte);
    case 24: {
      // Only the last two decimal digits select the code, so 102 picks entry 2, which is 6; an
      // index beyond the table gives 0.
      int index = SettingsByte(BasicData::kByteCharacterSet) % 100;
      constexpr int count = sizeof(kCharacterSetCodes) / sizeof(kCharacterSetCodes[0]);
      return index >= 0 && index < count ? kCharacterSetCodes[index] : 0;
    }
    case 25: return world.MapTilesetNumber();
    case 26: return world.MapEventCount();
    default: return 0;
  }
}

}  // namespace

// Turns an operand into a character: 0 and up is a map event, -1 this interpreter's own event, -2
// party member 0, and -3 to -7 members 1 to 5. The id is written even when the result is null, so
// callers must test the pointer.
CharacterAccess* EventInterpreter::ResolveCharacter(int32_t operand, int32_t* id) {
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t characterId = operand;
  CharacterAccess* character = nullptr;
  if (operand <= -3) {
    // Followers -3 to -7 (those the party has); below them nobody.
    if (operand >= -7) character = world.PartyMember(-2 - operand);
  } else if (operand == -2) {
    character = world.PartyMember(0);
  } else {
    if (operand == -1) characterId = EventId;
    if (characterId >= 0) character = world.MapEventCharacter(characterId);
  }
  if (id) *id = characterId;
  return character;
}

// The flag word holds the operator in bits 8-11, the source in bits 12-15 and the position query
// in bits 16-23. For example, 0x22110 adds the passability answer (query 2) to a destination given
// indirectly.
bool EventInterpreter::CmdVariableOperationPlus() {
  uint32_t flags = static_cast<uint32_t>(IntArgument(2));
  int32_t destination = IntArgument(1);
  int64_t d = ResolveInt(destination);
  // The variable's value names the real destination, and a small number is shifted into the
  // numeric variable range. The old value must then be read again, since d still holds the
  // pointer.
  if (flags & kDestinationIndirectBit) {
    int32_t n = static_cast<int32_t>(d);
    destination = n < kFirstVariableNumber ? WrapAdd(n, variable_number::kNumericFirst) : n;
    d = ResolveInt(destination);
  }

  int32_t v = 0;
  switch ((flags >> 12) & 0xF) {
    case kCharacter: v = CharacterValue(*this, IntArgument(3), IntArgument(4)); break;
    case kPosition: {
      bool halfCells = (flags & kHalfCellBit) != 0;
      int32_t x = ResolveInt(IntArgument(3));
      int32_t y = ResolveInt(IntArgument(4));
      WarnOffMap(x, y, halfCells);
      v = PositionValue(static_cast<int32_t>((flags >> 16) & 0xFF), x, y, halfCells);
      break;
    }
    case kOther: v = OtherValue(*this, IntArgument(3)); break;
    case kPicture:
      v = TheInterpreterWorld().PictureValue(ResolveInt(IntArgument(3)), IntArgument(4));
      break;
    // An unknown source leaves the variable untouched and requests no refresh, whereas an unknown
    // operator below leaves after the request.
    default: return true;
  }
  TheInterpreterWorld().RequestMapRefresh();

  int64_t result = 0;
  switch ((flags >> 8) & 0xF) {
    case 0: result = v; break;
    // The old value is held in 64 bits, so the calculation is done wide and clamped before it is
    // narrowed.
    case 1: result = ClampVariableResult(d + v); break;
    case 2: result = ClampVariableResult(d - v); break;
    case 3: result = ClampVariableResult(d * v); break;
    // A zero divisor is replaced by 1, so dividing 7 by 0 leaves 7 and the remainder is 0.
    case 4: result = d / (v == 0 ? 1 : v); break;
    case 5: result = d % (v == 0 ? 1 : v); break;
    case 6: result = d > v ? d : v; break;
    case 7: result = d < v ? d : v; break;
    // Ignores the old value. Widening before the negation matters because the lowest 32-bit number
    // has no positive 32-bit counterpart.
    case 8: result = v < 0 ? -static_cast<int64_t>(v) : v; break;
    default: return true;
  }
  AssignInt(destination, LowBits(ApplyValueLimit((flags & kValueLimitBit) != 0, result)));
  return true;
}

// The party and effect commands: the character operation on the hero and the five followers,
// the map shake, the map scroll, and the effects on pictures, one character, the map and its
// screen filters, and the screen mask.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/process_globals.h"
#include "base/text_escapes.h"
#include "catalogue/message_catalog.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "map/current_map_geometry.h"
#include "screen/screen_mask.h"
#include "state/system_state.h"

using namespace engine_arithmetic;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// The hero plus five followers; the member loops run from 1 to this number and the remembered
// names are sized by it.
constexpr int32_t kPartySize = 6;
// With this bit of argument 1 set, the graphic name comes from the string that argument 3 refers
// to, otherwise from string argument 0.
constexpr uint32_t kGraphicFromStringBit = 0x100;
// A string lookup that yields exactly this text makes the character operation try argument 3 a
// second way.
const std::string kNoStringText = "<<ERROR>>";

// The party of the character operation: member 1 the hero, 2 to 6 the followers.
CharacterAccess* Member(int32_t m) { return TheInterpreterWorld().PartyMember(m - 1); }

// A missing member and a member without a graphic both give an empty name, so callers cannot tell
// them apart.
std::string MemberName(int32_t m) {
  CharacterAccess* member = Member(m);
  return member ? member->GraphicName() : std::string();
}

// A missing member is skipped silently, so a name moved onto it is lost.
void SetMemberName(int32_t m, const std::string& name) {
  if (CharacterAccess* member = Member(m)) member->SetGraphicName(name);
}

// A graphic name as the editor stores it: the escape of a backslash and a doubled backslash
// are each one backslash.
std::string UnescapeGraphicName(const std::string& name) {
  // The escapes are replaced in a pass of their own, so a backslash that came from an escape can
  // still pair with a neighbouring one in the second pass.
  std::string single;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, "\x01\x02\x01") == 0) {
      single += '\\';
      i += 2;
    } else {
      single += name[i];
    }
  }
  std::string result;
  for (std::size_t i = 0; i < single.size(); ++i) {
    result += single[i];
    // The second backslash of a pair is skipped after the first is copied, so four in a row become
    // two, and three also become two.
    if (single[i] == '\\' && i + 1 < single.size() && single[i + 1] == '\\') ++i;
  }
  return result;
}

// The operation is a four-bit number from the command's flags; values above 10 do nothing.
void PartyOperation(int32_t operation) {
  InterpreterWorld& world = TheInterpreterWorld();
  switch (operation) {
    case 0: {  // close ranks
      // The names are collected before any is written, since writing moves them forward over
      // members not yet read. With A, empty, B and three empty members the result is A, B and four
      // empty ones; the order is kept.
      std::vector<std::string> names;
      for (int32_t m = 1; m <= kPartySize; ++m) {
        std::string name = MemberName(m);
        if (!name.empty()) names.push_back(name);
      }
      if (names.empty()) break;
      for (int32_t m = 1; m <= kPartySize; ++m) {
        SetMemberName(m, static_cast<std::size_t>(m) <= names.size() ? names[m - 1] : "");
      }
      break;
    }
    case 1:
      for (int32_t m = 1; m <= kPartySize; ++m) SetMemberName(m, "");
      break;
    case 2: world.GatherFollowers(); break;
    case 3: world.SetFollowersMimic(true); break;
    case 4: world.SetFollowersMimic(false); break;
    case 5:
    case 6:
      // The hero is included: operation 5 makes all six members fully transparent, operation 6
      // fully opaque.
      for (int32_t m = 1; m <= kPartySize; ++m) {
        if (CharacterAccess* member = Member(m)) member->SetOpacity(operation == 5 ? 0 : 255);
      }
      break;
    case 7: {
      // This is a reference into the system state, so the names outlive the command. The assign
      // makes exactly six entries and drops what was remembered before.
      std::vector<std::string>& remembered = TheSystemState.CharacterTexts;
      remembered.assign(kPartySize, std::string());
      for (int32_t m = 1; m <= kPartySize; ++m) remembered[m - 1] = MemberName(m);
      break;
    }
    case 8: {
      const std::vector<std::string>& remembered = TheSystemState.CharacterTexts;
      for (int32_t m = 1; m <= kPartySize; ++m) {
        // The list is only read, so the same party can be restored repeatedly. Members beyond the
        // end of a shorter list are cleared; if nothing was remembered, the whole party is.
        SetMemberName(m, static_cast<std::size_t>(m) <= remembered.size() ? remembered[m - 1] : "");
      }
      break;
    }
    case 9: TheSystemState.CharacterFlag = 1; break;
    case 10: TheSystemState.CharacterFlag = 0; break;
    default: break;
  }
}

// Red, green and blue each limited to -100..100 and packed as (r + 100, g + 100, b + 100).
int32_t PackCharacterColour(int32_t red, int32_t green, int32_t blue) {
  // Each channel ends up in 0..200 and fits its own byte, so none carries into the next. For 100,
  // 0 and -150 the channels are 200, 100 and 0, packed as 13132800.
  auto channel = [](int32_t value) { return std::clamp(value, -100, 100) + 100; };
  return channel(red) * 65536 + channel(green) * 256 + channel(blue);
}

// The smaller and the larger of two values.
std::pair<int32_t, int32_t> Ordered(int32_t a, int32_t b) { return {std::min(a, b), std::max(a, b)}; }

// The two ends lie one inside the limits of a 32-bit integer and together stand for all pictures
// when the mask is reset.
constexpr int32_t kEveryPictureFirst = -2147483647;
constexpr int32_t kEveryPictureLast = 2147483646;
// Both numbers lie above 255, the largest effect the command's eight-bit field can hold, so
// picture effects chosen directly by a command cannot collide with them.
constexpr int32_t kMaskOnEffect = 1001;
constexpr int32_t kMaskOffEffect = 1002;

// Sets the mask flag of the characters by range: the followers by their IDs -3 to -7, the hero
// as -2, the interpreter's own map event as -1 and the map events by their IDs.
void MarkCharactersForMask(const EventInterpreter& interpreter, int32_t lo, int32_t hi,
                           int32_t value);

}  // namespace

// The low four bits of argument 1 choose the operation: 0 to 2 need a member number, 1 to 3 a
// graphic, and 4 hands the next four bits to PartyOperation. A refused member number is reported
// and the command still returns true, with no name changed.
bool EventInterpreter::CmdCharacterOperation() {
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int32_t kind = static_cast<int32_t>(flags & 0xF);

  // 1. Every follower shows the hero's shadow again.
  for (int32_t m = 2; m <= kPartySize; ++m) {
    // This runs for every kind of operation, before the member number is checked, so a refused
    // command resets the shadows too.
    if (CharacterAccess* follower = Member(m)) {
      follower->SetLoadedShadow(-1);
      follower->SetShadowNumber(static_cast<uint8_t>(TheSystemState.HeroShadow));
    }
  }

  // 2. The member number.
  int32_t m = 0;
  // Kinds 3 and 4 work on the whole party and never use m, so it stays 0 for them.
  if (kind <= 2) {
    m = ResolveInt(IntArgument(2));
    if (m < 1) {
      ReportEventError(Text("キャラ操作エラー：「0」人目以下の値が指定されました"),
                       Text("この指定は「1」人目以上でなければなりません"), CurrentPositionText());
      return true;
    }
    if (m > kPartySize) {
      ReportEventError(Text("キャラ操作エラー：「7」人目以上の値が指定されました"),
                       Text("この指定は「6」人目以下でなければなりません"), CurrentPositionText());
      return true;
    }
  }

  // 3. The graphic.
  std::string graphic;
  if (kind >= 1 && kind <= 3) {
    if (flags & kGraphicFromStringBit) {
      std::string text = ResolveString(IntArgument(3));
      // Argument 3 is first taken as a string reference itself; if that gives the error text, it
      // is resolved to a number and that number is used as the reference.
      graphic = text == kNoStringText ? ResolveString(ResolveInt(IntArgument(3))) : text;
    } else {
      graphic = StringArgument(0);
    }
    // Names from either source are unescaped here, before they are stored or compared with the
    // members' names.
    graphic = UnescapeGraphicName(graphic);
  }

  // 4. The operation.
  switch (kind) {
    // The member keeps an empty place; closing the gap is a separate party operation.
    case 0: SetMemberName(m, ""); break;
    case 1:
      // The shift runs from the back so each name is read before it is overwritten. Inserting at 3
      // moves 5 to 6, 4 to 5 and 3 to 4, and the old name of member 6 drops out. At 6 nothing
      // shifts and the name is replaced.
      for (int32_t j = kPartySize; j >= m + 1; --j) SetMemberName(j, MemberName(j - 1));
      SetMemberName(m, graphic);
      break;
    case 2: SetMemberName(m, graphic); break;
    case 3:
      // An empty name would match every member that has no graphic, so there is nothing to remove.
      if (graphic.empty()) break;
      for (int32_t j = 1; j <= kPartySize; ++j) {
        // Each member with exactly this name is cleared, not just the first, and the gaps stay.
        if (MemberName(j) == graphic) SetMemberName(j, "");
      }
      break;
    case 4: PartyOperation(static_cast<int32_t>((flags >> 4) & 0xF)); break;
    default: break;
  }
  return true;
}

// Argument 1 holds three four-bit fields. 0x125 gives strength 5, speed 2 and action 1, which
// starts a shake; action 2 stops it and higher actions do nothing.
bool EventInterpreter::CmdMapEffect() {
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int32_t strength = static_cast<int32_t>(flags & 0xF);
  const int32_t speed = static_cast<int32_t>((flags >> 4) & 0xF);
  const int32_t action = static_cast<int32_t>((flags >> 8) & 0xF);
  const int32_t frames = ResolveInt(IntArgument(2));
  if (action == 0 || action == 1) {
    TheInterpreterWorld().StartMapShake(strength, speed, action, frames);
  } else if (action == 2) {
    TheInterpreterWorld().StopMapShake();
  }
  return true;
}

bool EventInterpreter::CmdScrollScreen() {
  InterpreterWorld& world = TheInterpreterWorld();
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int32_t kind = static_cast<int32_t>(flags & 0xF);
  const int32_t speed = static_cast<int32_t>((flags >> 4) & 0xF);
  const bool wait = (flags & 0x100) != 0;
  const bool pixels = (flags & 0x200) != 0;
  const int32_t x = ResolveInt(IntArgument(2));
  const int32_t y = ResolveInt(IntArgument(3));

  switch (kind) {
    case 0: {
      // Quarter pixels: 4 per pixel, 4 x ChipSize per cell.
      int32_t divisor = pixels && ChipSize != 0 ? ChipSize : 1;
      // For a ChipSize of 16, a value of 3 gives 3 x 16 x 2 x 2 = 192 quarter pixels in cells, and
      // 96 / 16 x 2 = 12 in pixel mode. Multiplying before dividing keeps the pixel result exact
      // while the product fits. A ChipSize of 0 leaves the divisor at 1, so nothing is divided by
      // zero.
      auto distance = [divisor](int32_t value) {
        return WrapMultiply(WrapDivide(WrapMultiply(WrapMultiply(value, ChipSize), 2), divisor), 2);
      };
      world.StartMapScroll(distance(x), distance(y), speed);
      // The flag is assigned either way, so a scroll without the wait bit also ends a wait set by
      // an earlier one.
      WaitScroll = wait;
      break;
    }
    case 1: {
      // The scroll that puts the hero in the middle of the screen, kept on the map (limited with
      // the screen the game has, as the hero's own centring is) unless the map loops; on a
      // looping axis the way there is the short way round.
      CharacterAccess* hero = world.PartyMember(0);
      int32_t heroX = hero ? hero->HalfCellX() : 0;
      int32_t heroY = hero ? hero->HalfCellY() : 0;
      // Limiting this to 1 prevents a division by zero below, where the screen size is turned into
      // map pixels.
      int32_t magnification = std::max(Magnification, 1);
      auto distance = [](int32_t half, int32_t screen, int32_t offset, int32_t cells, bool loops,
                         int32_t scroll) {
        // The hero's centre is (half + 1) x ChipSize / 2 pixels; taking off half the screen and
        // the offset, then multiplying by 4, gives this formula. With half 40, ChipSize 16, screen
        // 320 and no offset it is 2 x (656 - 320) = 672 quarter pixels, or 168 pixels. The sum is
        // done in 64 bits before it is narrowed.
        int32_t value = LowBits(2 * ((static_cast<int64_t>(half) + 1) * ChipSize - screen -
                                     2 * static_cast<int64_t>(offset)));
        if (!loops) {
          // The upper limit comes first and 0 last, so a map smaller than the screen, whose upper
          // limit is negative, ends at 0.
          value = std::min(value, LowBits((static_cast<int64_t>(cells) * ChipSize - screen) * 4));
          value = std::max(value, 0);
          // StartMapScroll takes a distance, so the current scroll is taken off the target
          // position.
          return WrapSubtract(value, scroll);
        }
        // One lap is the map's length in quarter pixels. With a lap of 1280, a target of 1200 and
        // a scroll of 40, going forward would take 1160, so the short way is -120.
        const int64_t lap = static_cast<int64_t>(cells) * ChipSize * 4;
        return LowBits(NearestByLaps(static_cast<int64_t>(value) - scroll, 0, lap));
      };
      int32_t dx = distance(heroX, ScreenWidth / magnification, TheSystemState.HeroCentreOffsetX,
                            world.MapWidth(), world.MapLoopsX(), world.MapScrollX());
      int32_t dy = distance(heroY, ScreenHeight / magnification, TheSystemState.HeroCentreOffsetY,
                            world.MapHeight(), world.MapLoopsY(), world.MapScrollY());
      world.StartMapScroll(dx, dy, speed);
      WaitScroll = wait;
      break;
    }
    case 2: TheSystemState.ScrollLocked = 1; break;
    case 3: TheSystemState.ScrollLocked = 0; break;
    default: break;
  }
  return true;
}

namespace {

// The existing characters are tested against the range instead of counting from lo to hi, so a
// huge range costs no more than a small one. Characters that cannot be reached are skipped.
void MarkCharactersForMask(const EventInterpreter& interpreter, int32_t lo, int32_t hi,
                           int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  auto inRange = [lo, hi](int32_t id) { return lo <= id && id <= hi; };
  for (int32_t id = -7; id <= -3; ++id) {
    if (!inRange(id)) continue;
    // Party index 0 is the hero, so ID -3 becomes index 1 and ID -7 index 5.
    if (CharacterAccess* follower = world.PartyMember(-2 - id)) follower->SetMaskFlag(value);
  }
  if (inRange(-2)) {
    if (CharacterAccess* hero = world.PartyMember(0)) hero->SetMaskFlag(value);
  }
  if (inRange(-1) && interpreter.EventId != -1) {
    // The event must be in the current map's list before its character is asked for.
    int index = world.FindMapEventIndex(interpreter.EventId);
    if (index >= 0 && index < world.MapEventCount()) {
      if (CharacterAccess* own = world.MapEventCharacter(interpreter.EventId)) own->SetMaskFlag(value);
    }
  }
  // If the range covers both -1 and the interpreter's own event ID, that event is set twice to the
  // same value, which changes nothing.
  for (int index = 0; index < world.MapEventCount(); ++index) {
    int32_t id = world.MapEventId(index);
    if (!inRange(id)) continue;
    if (CharacterAccess* event = world.MapEventCharacter(id)) event->SetMaskFlag(value);
  }
}

}  // namespace

// Bits 0 to 3 of argument 1 choose the target and bits 4 to 11 the effect: 0x321 is target 1, a
// character, with effect 50, a new graphic. Arguments 5 to 7 are resolved up front, and their
// meaning depends on the effect.
bool EventInterpreter::CmdEffect() {
  InterpreterWorld& world = TheInterpreterWorld();
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int32_t target = static_cast<int32_t>(flags & 0xF);
  const int32_t effect = static_cast<int32_t>((flags >> 4) & 0xFF);
  const int32_t frames = ResolveInt(IntArgument(2));
  const int32_t p5 = ResolveInt(IntArgument(5));
  const int32_t p6 = ResolveInt(IntArgument(6));
  const int32_t p7 = ResolveInt(IntArgument(7));

  switch (target) {
    case 0: {
      // The ends may be given in either order: 9 and 3 cover 3 to 9.
      auto [lo, hi] = Ordered(ResolveInt(IntArgument(3)), ResolveInt(IntArgument(4)));
      world.ApplyPictureEffect(lo, hi, effect, p5, p6, p7, frames);
      LogPictureWatch(lo, hi, "Effect", 0);
      break;
    }
    case 1: {
      const int32_t operand = ResolveInt(IntArgument(3));
      CharacterAccess* character = ResolveCharacter(operand);
      if (!character) break;
      // A graphic's text may read other characters, each through one of the world's few
      // handles: the character is taken again once the text is expanded.
      std::string graphic;
      // Only these two effects use the string argument, so the others neither expand it nor look
      // up the character again.
      if (effect == 50 || effect == 51) {
        graphic = FileNameOfText(
            world.ExpandTextCodes(StringArgument(0), EventId, CommonEventId, MapId, false));
        character = ResolveCharacter(operand);
        if (!character) break;
      }
      int32_t colour = PackCharacterColour(p5, p6, p7);
      switch (effect) {
        case 0: character->StartColorChange(colour, frames); break;
        case 1: character->StartShake(p5, p6, p7, frames); break;
        case 2: character->StartFlash(colour, 0, frames); break;
        case 3: character->StartFlash(colour, 1, frames); break;
        case 4: character->StartOpacityChange(p5, frames); break;
        case 5: character->SetDrawModeValue(p5); break;
        case 6: character->SetHeightOffset(p5); break;
        case 7: character->ShiftByPixels(p5, p6); break;
        // This takes the argument as written in the command, not the resolved p5, and limits it: 5
        // counts as 1 and -3 as 0.
        case 8: character->SetAnimateAsWalking(std::clamp(IntArgument(5), 0, 1)); break;
        case 50:
          character->SetGraphicName(graphic);
          break;
        case 51:
          character->SetSubGraphic(p5, graphic);
          break;
        default: break;
      }
      break;
    }
    case 2:
      if (effect == 0) {
        // The third value is kept at 1 or more, so a zoom of zero or below cannot be requested.
        world.StartMapZoom(p5, p6, std::max(1, p7), frames);
      } else if (effect == 10) {
        TheSystemState.SetScreenFilter(-1, 0, 0, 0, 0);
      } else if ((effect >= 11 && effect <= 13) || (effect >= 16 && effect <= 18)) {
        // Effects 11 to 13 become filters 1 to 3, and 16 to 18 become 6 to 8; 14 and 15 do
        // nothing.
        TheSystemState.SetScreenFilter(effect - 10, p5, p6, p7, frames);
      }
      break;
    case 3: {
      auto [lo, hi] = Ordered(ResolveInt(IntArgument(3)), ResolveInt(IntArgument(4)));
      switch (effect) {
        case 0:
          // The given range is ignored here: the mask effect is taken off all pictures along with
          // the reset of the screen mask.
          world.ApplyPictureEffect(kEveryPictureFirst, kEveryPictureLast, kMaskOffEffect, p5, p6,
                                   p7, frames);
          TheScreenMask.Reset();
          break;
        case 1: world.ApplyPictureEffect(lo, hi, kMaskOnEffect, p5, p6, p7, frames); break;
        case 2: world.ApplyPictureEffect(lo, hi, kMaskOffEffect, p5, p6, p7, frames); break;
        case 3: TheScreenMask.Fill(0); break;
        case 4: TheScreenMask.Fill(1); break;
        case 5:
        case 6:
          // Effects 5 and 6 share this call and differ only in the third value, 0 or 1.
          TheScreenMask.DrawMaskFile(p5, p6, effect - 5, IntArgument(7),
                                     FileNameOfText(world.ExpandTextCodes(
                                         StringArgument(0), EventId, CommonEventId, MapId, true)));
          break;
        // Here the range means character IDs, not pictures: -7 to -2 marks the hero and all
        // followers.
        case 7: MarkCharactersForMask(*this, lo, hi, 1); break;
        case 8: MarkCharactersForMask(*this, lo, hi, 0); break;
        case 9: TheSystemState.MapMaskUse = 1; break;
        case 10: TheSystemState.MapMaskUse = 0; break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return true;
}

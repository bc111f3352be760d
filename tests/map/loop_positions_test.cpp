// Positions compared on a looping map: the map's own distance, sameness and wrap by whole laps,
// and every test of where one character stands against another that asks them (the standing,
// touch and action-key triggers, the counter, blocking, approach and flee, facing the hero, the
// jump, the free-cell query). Each meeting is played in the middle of a 20 x 15 map that loops
// both ways and again across each of its four seams: the two must end alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "map/current_map.h"
#include "map/character_access.h"
#include "map/current_map_geometry.h"
#include "map/game_event.h"
#include "map/game_player.h"
#include "state/system_state.h"
#include "tests/support/map_builder.h"

namespace {

using testsupport::AddEvent;
using testsupport::InstallMap;
using testsupport::MakeCharacterEvent;

constexpr int32_t kWidth = 20, kHeight = 15;
constexpr int32_t kLapX = 2 * kWidth, kLapY = 2 * kHeight;

TEST(LoopPositionsTest, DistanceSamenessAndWrapByWholeLaps) {
  struct Case {
    bool loops;
    int64_t from, to;
    int32_t difference, wrapped;
  };
  // Controls on a map that does not loop, then the same values on one that does: near, across
  // the seam, half a lap either way, laps away, and far out in 64 bits.
  const std::vector<Case> cases = {
      {false, 5, 3, 2, 5},          {false, 0, 39, -39, 0},        {false, -1, 0, -1, -1},
      {false, 45, 0, 45, 45},       {true, 5, 3, 2, 5},            {true, 0, 39, 1, 0},
      {true, 39, 0, -1, 39},        {true, -1, 0, -1, 39},         {true, 40, 0, 0, 0},
      {true, 20, 0, 20, 20},        {true, 0, 20, -20, 0},         {true, 60, 0, 20, 20},
      {true, -60, 0, -20, 20},      {true, 123, 2, 1, 3},          {true, -81, 0, -1, 39},
      {true, int64_t{1} << 40, 0, 16, 16},
  };
  for (const Case& c : cases) {
    InstallMap(kWidth, kHeight, c.loops, c.loops);
    SCOPED_TRACE(std::to_string(c.from) + " - " + std::to_string(c.to) + (c.loops ? " looping" : ""));
    EXPECT_EQ(TheMap.DifferenceX(c.from, c.to), c.difference);
    EXPECT_EQ(TheMap.WrapX(c.from), c.wrapped);
    EXPECT_EQ(TheMap.SameX(c.from, c.to), c.difference == 0);
  }
  // Rows, with their lap of 30 half rows; an axis that does not loop beside one that does.
  InstallMap(kWidth, kHeight, false, true);
  EXPECT_EQ(TheMap.DifferenceY(0, 29), 1);
  EXPECT_EQ(TheMap.DifferenceY(44, 0), 14);
  EXPECT_EQ(TheMap.DifferenceY(45, 0), 15);
  EXPECT_EQ(TheMap.DifferenceY(-15, 0), -15);
  EXPECT_EQ(TheMap.WrapY(-1), 29);
  EXPECT_TRUE(TheMap.SameY(30, 0));
  EXPECT_EQ(TheMap.DifferenceX(0, 39), -39);
  EXPECT_EQ(TheMap.WrapX(-1), -1);
  InstallMap(kWidth, kHeight, true, false);
  EXPECT_EQ(TheMap.DifferenceY(0, 29), -29) << "an axis that does not loop";
  EXPECT_EQ(TheMap.DifferenceX(0, 39), 1);
}

// One meeting: the hero at (hx, hy), one event at (hx + ox, hy + oy) (wrapped onto the map as
// the map holds it), and what the meeting gives.
struct Meeting {
  std::string name;
  // The event's place from the hero, in steps of the step size along the meeting's direction.
  int32_t steps;
  std::function<int(Game_Event& event, int32_t d, int32_t s)> play;
};

void Place(Game_Character& character, int32_t x, int32_t y) {
  character.X = x;
  character.Y = y;
  character.DrawX = HalfCellToQuarterPixels(x);
  character.DrawY = HalfCellToQuarterPixels(y);
}

int32_t UnitX(int32_t d) { return d == 4 ? -1 : d == 6 ? 1 : 0; }
int32_t UnitY(int32_t d) { return d == 8 ? -1 : d == 2 ? 1 : 0; }

// Sets up the map (step size s), the hero at (hx, hy) and an event of the given trigger kind
// and graphic meeting.steps steps from it in direction d, and plays the meeting.
int PlayMeeting(const Meeting& meeting, int32_t d, int32_t s, int32_t hx, int32_t hy, uint8_t kind,
                const std::string& graphic) {
  InstallMap(kWidth, kHeight, true, true);
  TheBasicData.SettingsBytes[BasicData::kByteMovementUnit] = s == 2 ? 1 : 0;
  TheBasicData.SettingsBytes[BasicData::kByteMoveDirections] = 8;
  TheHero.ApplyMovementSettings();
  Place(TheHero, hx, hy);
  TheHero.Direction = static_cast<int16_t>(d);
  Game_Event& event = AddEvent(MakeCharacterEvent(1, 0, 0, graphic, kind));
  event.ApplyMovementSettings();
  event.PassThrough = 0;
  const int32_t reach = meeting.steps * s;
  Place(event, TheMap.WrapX(hx + reach * UnitX(d)), TheMap.WrapY(hy + reach * UnitY(d)));
  return meeting.play(event, d, s);
}

TriggerKinds Kinds(int kind) {
  TriggerKinds kinds{};
  kinds[static_cast<std::size_t>(kind)] = 1;
  return kinds;
}

// The meetings, by kind of test; each gives a number that the seam must not change.
std::vector<std::pair<Meeting, std::pair<uint8_t, std::string>>> Meetings() {
  using Kind = std::pair<uint8_t, std::string>;
  std::vector<std::pair<Meeting, Kind>> meetings;
  // The hero touches a solid event it steps into: it starts, and the hero stays.
  meetings.push_back({{"hero touch", 1,
                       [](Game_Event& event, int32_t d, int32_t) {
                         const int32_t x = TheHero.X, y = TheHero.Y;
                         TheHero.StepWithTouch(d, true);
                         return event.StartRequested * 10 + (TheHero.X == x && TheHero.Y == y);
                       }},
                      Kind{3, "Rock.png"}});
  // An event of the event-touch kind steps into the hero.
  meetings.push_back({{"event touch by a step", 1,
                       [](Game_Event& event, int32_t d, int32_t) {
                         event.StepWithTouch(10 - d, true);
                         return static_cast<int>(event.StartRequested);
                       }},
                      Kind{4, "Rock.png"}});
  // An event-touch event without graphic under the hero starts by the overlap.
  meetings.push_back({{"event touch by overlap", 0,
                       [](Game_Event& event, int32_t, int32_t) {
                         event.CheckTouchOrAutorun();
                         return static_cast<int>(event.StartRequested);
                       }},
                      Kind{4, ""}});
  // A plate under the hero and one a step away (which must not start).
  for (int32_t steps : {0, 1}) {
    meetings.push_back({{"standing, " + std::to_string(steps) + " away", steps,
                         [](Game_Event& event, int32_t, int32_t) {
                           TheHero.CheckTriggersHere(Kinds(3));
                           return static_cast<int>(event.StartRequested);
                         }},
                        Kind{3, ""}});
  }
  // The action key starts the event in front, and not one a step further.
  for (int32_t steps : {1, 2}) {
    meetings.push_back({{"action key, " + std::to_string(steps) + " ahead", steps,
                         [](Game_Event& event, int32_t, int32_t) {
                           TheHero.CheckActionFront(Kinds(0));
                           return static_cast<int>(event.StartRequested);
                         }},
                        Kind{0, "Shop.png"}});
  }
  // A counter in front: the event behind it starts.
  meetings.push_back({{"counter", 1,
                       [](Game_Event& event, int32_t d, int32_t s) {
                         const int32_t fx = TheMap.WrapX(TheHero.X + s * UnitX(d));
                         const int32_t fy = TheMap.WrapY(TheHero.Y + s * UnitY(d));
                         testsupport::SetTile(0, fx / 2, fy / 2, 1, 0x80);
                         Place(event, TheMap.WrapX(fx + 2 * UnitX(d)), TheMap.WrapY(fy + 2 * UnitY(d)));
                         TheHero.CheckActionFront(Kinds(0));
                         return static_cast<int>(event.StartRequested);
                       }},
                      Kind{0, "Shop.png"}});
  // Approach, flee and facing the hero from three steps: the direction taken.
  meetings.push_back({{"approach", 3,
                       [](Game_Event& event, int32_t, int32_t) {
                         event.StepTowardHero();
                         return static_cast<int>(event.Direction);
                       }},
                      Kind{0, "Walker.png"}});
  meetings.push_back({{"approach with touch", 3,
                       [](Game_Event& event, int32_t, int32_t) {
                         event.StepTowardHeroWithTouch();
                         return static_cast<int>(event.Direction);
                       }},
                      Kind{0, "Walker.png"}});
  meetings.push_back({{"flee", 3,
                       [](Game_Event& event, int32_t, int32_t) {
                         event.StepAwayFromHero();
                         return static_cast<int>(event.Direction);
                       }},
                      Kind{0, "Walker.png"}});
  meetings.push_back({{"face the hero", 3,
                       [](Game_Event& event, int32_t, int32_t) {
                         event.FaceHero();
                         return static_cast<int>(event.Direction);
                       }},
                      Kind{0, "Walker.png"}});
  // A jump of one step onto the event is refused; with the event three steps away it lands.
  for (int32_t steps : {1, 3}) {
    meetings.push_back({{"jump " + std::to_string(steps), steps,
                         [](Game_Event&, int32_t d, int32_t) {
                           const int32_t x = TheHero.X, y = TheHero.Y;
                           TheHero.Jump(UnitX(d), UnitY(d));
                           return static_cast<int>(TheHero.X != x || TheHero.Y != y);
                         }},
                        Kind{0, "Rock.png"}});
  }
  // The free-cell query of the half cell the event stands on and the one right of it.
  meetings.push_back({{"free cell", 1,
                       [](Game_Event& event, int32_t, int32_t) {
                         return IsCellFreeOfEvents(event.X, event.Y) * 10 +
                                IsCellFreeOfEvents(TheMap.WrapX(event.X + 1), event.Y) * 2 +
                                IsCellFreeOfEvents(TheMap.WrapX(event.X + 2), event.Y);
                       }},
                      Kind{0, "Rock.png"}});
  return meetings;
}

TEST(LoopPositionsTest, EveryMeetingAcrossEachSeamEndsAsAwayFromIt) {
  // What the meetings give in the middle of the map (the control); a seam must give the same.
  // Step size 0: both.
  struct Expected {
    std::string name;
    int32_t s;
    int value;
  };
  const std::vector<Expected> expected = {
      {"hero touch", 0, 11},         {"event touch by a step", 0, 1}, {"event touch by overlap", 0, 1},
      {"standing, 0 away", 0, 1},    {"standing, 1 away", 0, 0},      {"action key, 1 ahead", 0, 1},
      {"action key, 2 ahead", 2, 0}, {"counter", 0, 1},               {"jump 1", 0, 0},
      {"jump 3", 0, 1},              {"free cell", 0, 1},
  };
  for (const auto& [meeting, kind] : Meetings()) {
    for (int32_t s : {1, 2}) {
      for (int32_t d : {2, 4, 6, 8}) {
        SCOPED_TRACE(meeting.name + ", direction " + std::to_string(d) + ", step size " + std::to_string(s));
        const int control = PlayMeeting(meeting, d, s, 20, 14, kind.first, kind.second);
        for (const Expected& e : expected) {
          if (e.name == meeting.name && (e.s == 0 || e.s == s)) EXPECT_EQ(control, e.value) << "away from the seam";
        }
        if (meeting.name == "approach" || meeting.name == "approach with touch" || meeting.name == "face the hero")
          EXPECT_EQ(control, 10 - d);
        if (meeting.name == "flee") EXPECT_EQ(control, d);
        // The hero at the seam the meeting looks across; for a meeting in place, just past it (a
        // step across that has not been wrapped yet).
        const int32_t reach = meeting.steps * s;
        const int32_t hx = d == 4 ? (reach == 0 ? -1 : reach / 2) : d == 6 ? (reach == 0 ? kLapX : kLapX - 1 - reach / 2) : 20;
        const int32_t hy = d == 8 ? (reach == 0 ? -1 : reach / 2) : d == 2 ? (reach == 0 ? kLapY : kLapY - 1 - reach / 2) : 14;
        EXPECT_EQ(PlayMeeting(meeting, d, s, hx, hy, kind.first, kind.second), control)
            << "across the seam, hero at " << hx << ", " << hy;
      }
    }
  }
}

}  // namespace

namespace {

// A character moved by pixels a few pixels past a seam stands one half cell off the map with a
// pixel shift; once the move rests it is put back by a lap, the shift and the place on the screen
// kept: the hero (with the scroll, and with the scroll locked), a follower and a map event.
TEST(LoopPositionsTest, APixelMovePastASeamWrapsOntoTheMap) {
  struct Case {
    bool scrollLocked;
    int32_t dx, dy;
  };
  // Left and up from the first half cell; right and down from the last one, shifted 14 pixels
  // (a half cell is 16) before the move.
  std::vector<Case> cases;
  for (bool locked : {false, true})
    for (int32_t d : {-4, 4}) cases.insert(cases.end(), {Case{locked, d, 0}, Case{locked, 0, d}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + (c.scrollLocked ? ", scroll locked" : ""));
    InstallMap(kWidth, kHeight, true, true);
    TheSystemState.ScrollLocked = c.scrollLocked ? 1 : 0;
    const int32_t startX = c.dx > 0 ? kLapX - 1 : 0, startY = c.dy > 0 ? kLapY - 1 : 0;
    TheHero.PlaceAt(startX, startY);
    TheHero.GatherFollowers();
    TheHero.FollowersMimic = 1;
    Game_Event& event = AddEvent(MakeCharacterEvent(1, 5, 5, ""));
    Place(event, startX, startY);
    if (c.dx > 0 || c.dy > 0) {
      TheHero.ShiftByPixels(c.dx > 0 ? 14 : 0, c.dy > 0 ? 14 : 0);
      event.ShiftByPixels(c.dx > 0 ? 14 : 0, c.dy > 0 ? 14 : 0);
      testsupport::RunFrames(1);
    }
    const int32_t onScreenX = TheHero.ScreenX(true);
    const int32_t onScreenY = TheHero.ScreenY(true);
    TheHero.ShiftByPixels(c.dx, c.dy);
    event.ShiftByPixels(c.dx, c.dy);
    testsupport::RunFrames(1);
    const int32_t x = c.dx < 0 ? kLapX - 1 : 0;
    const int32_t y = c.dy < 0 ? kLapY - 1 : 0;
    for (const Game_Character* character : {static_cast<const Game_Character*>(&TheHero),
                                            static_cast<const Game_Character*>(&TheHero.Followers[0]),
                                            static_cast<const Game_Character*>(&TheMap.Events[0])}) {
      SCOPED_TRACE(character->Id);
      EXPECT_EQ(character->X, x);
      EXPECT_EQ(character->Y, y);
      EXPECT_EQ(character->PixelShiftX, c.dx < 0 ? 12 : c.dx > 0 ? 2 : 0);
      EXPECT_EQ(character->PixelShiftY, c.dy < 0 ? 12 : c.dy > 0 ? 2 : 0);
      EXPECT_TRUE(character->RestsAtX() && character->RestsAtY()) << "the shift is kept with the wrap";
    }
    if (!c.scrollLocked) {
      // The scroll follows: the hero stays where it was on the screen (a lap of the map apart
      // is the same place there).
      EXPECT_EQ((TheHero.ScreenX(true) - onScreenX) % (32 * kWidth), 0);
      EXPECT_EQ((TheHero.ScreenY(true) - onScreenY) % (32 * kHeight), 0);
    }
  }
}

// The frame's wrap of the hero, a follower and an event, along each axis, of a place a game has
// written: one laps off the map comes onto it by whole laps in that frame, at rest (a place kept
// by a save) or written while the character stood elsewhere, which then glides there the short
// way round (with the scroll locked the hero is put there); the 32-bit ends as well. The controls: a step just over the seam wraps one lap, as
// it always did, a place on the map stays, and a map that does not loop keeps the place written.
TEST(LoopPositionsTest, APlaceWrittenLapsOffComesOntoTheMapInOneFrame) {
  struct Case {
    const char* name;
    bool loops;
    int32_t value;
    bool atRest;  // else the drawn position stays at half cell 6 of the axis
  };
  const Case cases[] = {
      {"a step over the left seam", true, -1, true},
      {"a step over the right seam", true, 0, true},  // at the lap, set below
      {"on the map", true, 5, true},
      {"far right, at rest", true, 1000000, true},
      {"far left, at rest", true, -1000001, true},
      {"far right, written", true, 1000000, false},
      {"far left, written", true, -1000001, false},
      {"the top of the range", true, INT32_MAX, true},
      {"the bottom of the range", true, INT32_MIN, false},
      {"no loop, far right", false, 1000000, true},
      {"no loop, far left, written", false, -1000001, false},
  };
  enum Who { kHero, kFollower, kEvent, kHeroScrollLocked };
  for (int who : {kHero, kFollower, kEvent, kHeroScrollLocked}) {
    for (bool alongX : {true, false}) {
      for (const Case& c : cases) {
        const int32_t cells = alongX ? kWidth : kHeight;
        const int32_t lap = 2 * cells;
        const int32_t value = std::string(c.name) == "a step over the right seam" ? lap : c.value;
        SCOPED_TRACE(std::string(c.name) + (alongX ? ", X" : ", Y") + ", character " + std::to_string(who));
        InstallMap(kWidth, kHeight, c.loops, c.loops);
        TheSystemState.ScrollLocked = who == kHeroScrollLocked ? 1 : 0;
        TheHero.PlaceAt(10, 10);
        TheHero.GatherFollowers();
        Game_Event& event = AddEvent(MakeCharacterEvent(1, 5, 5, ""));
        Game_Character& character = who == kHero || who == kHeroScrollLocked ? static_cast<Game_Character&>(TheHero)
                                    : who == kFollower ? TheHero.Followers[0]
                                                       : static_cast<Game_Character&>(event);
        int32_t& position = alongX ? character.X : character.Y;
        int32_t& drawn = alongX ? character.DrawX : character.DrawY;
        position = value;
        drawn = HalfCellToQuarterPixels(c.atRest ? value : 6);
        const int64_t screenBefore = alongX ? TheHero.ScreenX(true) : TheHero.ScreenY(true);
        testsupport::RunFrames(1);
        if (!c.loops) {
          EXPECT_EQ(position, value) << "kept as written";
          continue;
        }
        const int64_t quarterLap = int64_t{cells} * ChipSize * 4;
        const int32_t onMap = static_cast<int32_t>(IntoFirstLap(value, lap));
        EXPECT_EQ(position, onMap);
        if (c.atRest && value != INT32_MAX) {
          EXPECT_EQ(drawn, HalfCellToQuarterPixels(onMap)) << "rests there";
          if (who == kHero) {
            const int64_t screenAfter = alongX ? TheHero.ScreenX(true) : TheHero.ScreenY(true);
            EXPECT_EQ((screenAfter - screenBefore) % (quarterLap / 4), 0) << "the scroll follows";
          }
        } else {
          EXPECT_LE(std::abs(int64_t{drawn} - HalfCellToQuarterPixels(onMap)), quarterLap / 2)
              << "glides there the short way round";
        }
        testsupport::RunFrames(1);
        EXPECT_EQ(position, onMap) << "and stays";
      }
    }
  }
  TheSystemState.ScrollLocked = 0;
}

// Every place from three laps left of the map to three laps right of it, written through the
// game's property write for the hero, a follower and an event along each axis, on a map that
// loops and one smaller than the screen: in the frame after the write the place is on the map,
// the character glides there at most half a lap and stays on the map all the way, and the hero
// does not jump on the screen. A map that does not loop keeps the place written.
TEST(LoopPositionsTest, AWrittenPlaceComesOntoTheMapAtOnceAndGlidesAtMostHalfALap) {
  enum Who { kHero, kFollower, kEvent };
  struct Map {
    int32_t width, height;
    bool loops;
  };
  for (const Map& m : {Map{kWidth, kHeight, true}, Map{3, 2, true}, Map{kWidth, kHeight, false}}) {
    for (int who : {kHero, kFollower, kEvent}) {
      for (bool alongX : {true, false}) {
        const int32_t cells = alongX ? m.width : m.height;
        const int32_t lap = 2 * cells;
        for (int32_t value = -3 * lap; value <= 3 * lap; ++value) {
          SCOPED_TRACE(std::to_string(m.width) + " x " + std::to_string(m.height) + (m.loops ? " looping" : "") +
                       (alongX ? ", X " : ", Y ") + std::to_string(value) + ", character " + std::to_string(who));
          InstallMap(m.width, m.height, m.loops, m.loops);
          TheHero.PlaceAt(1, 1);
          TheHero.GatherFollowers();
          Game_Event& event = AddEvent(MakeCharacterEvent(1, 0, 0, ""));
          Game_Character& character = who == kHero ? static_cast<Game_Character&>(TheHero)
                                      : who == kFollower ? TheHero.Followers[0]
                                                         : static_cast<Game_Character&>(event);
          const int32_t& position = alongX ? character.X : character.Y;
          const int32_t& drawn = alongX ? character.DrawX : character.DrawY;
          const int32_t screenBefore = alongX ? TheHero.ScreenX(true) : TheHero.ScreenY(true);
          GameCharacterAccess access;
          access.Bind(&character);
          if (alongX) {
            access.SetHalfCellX(value);
          } else {
            access.SetHalfCellY(value);
          }
          if (!m.loops) {
            testsupport::RunFrames(1);
            EXPECT_EQ(position, value) << "kept as written";
            continue;
          }
          if (who == kHero) {
            EXPECT_EQ(alongX ? TheHero.ScreenX(true) : TheHero.ScreenY(true), screenBefore) << "the hero stays put";
          }
          const int32_t onMap = static_cast<int32_t>(IntoFirstLap(value, lap));
          const int64_t halfLap = int64_t{cells} * ChipSize * 2;
          int64_t glide = 0;
          int32_t last = drawn;
          for (int frame = 0; frame < 200 && (frame == 0 || !(alongX ? character.RestsAtX() : character.RestsAtY()));
               ++frame) {
            testsupport::RunFrames(1);
            ASSERT_EQ(position, onMap) << "on the map from the frame after the write; frame " << frame;
            glide += std::abs(int64_t{drawn} - last);
            last = drawn;
          }
          EXPECT_TRUE(alongX ? character.RestsAtX() : character.RestsAtY()) << "arrived";
          EXPECT_LE(glide, halfLap) << "the short way round";
        }
      }
    }
  }
}

}  // namespace

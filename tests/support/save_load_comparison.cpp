/*
 * Plays a game once while recording, at each present, the input given, the live state as bytes and
 * a screen hash, then plays it again for each save point with the recorded input and a save and
 * load in the middle. Recording and comparing both happen in the present hook, where input comes
 * first, the state is taken next and the save comes last. The runs share the process-wide game
 * objects, so each one starts from FreshProcess. Compare turns a pair of frames into named
 * differences, which Describe prints.
 */
#include "tests/support/save_load_comparison.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "base/save_buffer.h"
#include "data/database.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text_input.h"
#include "platform/window.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "state/engine_random.h"
#include "state/system_state.h"

namespace testsupport {

namespace {

// A slot the games compared here never use themselves.
constexpr int kSlot = 97;
const char kSavePrefix[] = "Save/SaveData";

using Parts = std::map<std::string, std::vector<uint8_t>>;

// The bytes a section writer gives (one measuring pass, one writing pass).
template <typename Write>
std::vector<uint8_t> Bytes(Write write) {
  // The writer runs twice and must give the same bytes both times, because the position after the
  // measuring pass sizes the writing pass and the result.
  SaveBuffer buffer;
  buffer.BeginMeasuring();
  write(buffer);
  const int32_t size = buffer.Position();
  buffer.BeginWriting(size);
  write(buffer);
  std::vector<uint8_t> bytes = buffer.Bytes();
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

// The Variable DB's cells (its save section writes through the process-wide buffer).
std::vector<uint8_t> VariableDbBytes() {
  std::vector<uint8_t> bytes;
  auto put = [&](const void* data, std::size_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
  };
  for (const DbType& type : VariableDb.Types) {
    // The entry count goes in front so that an added row shows even in a type whose rows hold no
    // values.
    const uint32_t entries = static_cast<uint32_t>(type.DataEntries.size());
    put(&entries, 4);
    for (const DbData& entry : type.DataEntries) {
      put(entry.Ints.data(), entry.Ints.size() * 4);
      // The terminating zero is kept, so that the texts "a", "bc" and "ab", "c" give different
      // bytes.
      for (const std::string& text : entry.Strings) put(text.c_str(), text.size() + 1);
    }
  }
  return bytes;
}

}  // namespace

// The live game as the save sections write it, part by part.
Parts LiveSaveParts() {
  Parts parts;
  // Until the first map is loaded the objects of an earlier run may still be there.
  if (TheMap.MapId < 0) {
    // Two runs that are both still loading compare equal here; a loading run against one with a
    // map has different part names and is noted as "parts".
    parts["loading"] = {};
    return parts;
  }
  // A copy, so that clearing the events leaves the live map alone. It outlives the call and is
  // overwritten by the next one.
  static CurrentMap head;
  head = TheMap;
  head.Events.clear();
  parts["map"] = Bytes([&](SaveBuffer& b) { head.Save(b, TheSystemState.MapLayersNotSaved != 0); });
  for (std::size_t i = 0; i < TheMap.Events.size(); ++i) {
    const Game_Event& event = TheMap.Events[i];
    parts["event " + std::to_string(i)] =
        Bytes([&](SaveBuffer& b) { event.Save(b); });
  }
  parts["system"] = Bytes([&](SaveBuffer& b) { TheSystemState.Save(b); });
  // The section begins with the random seed: a part of its own.
  std::vector<uint8_t> variables = Bytes([&](SaveBuffer& b) { TheVariableStore.Save(b); });
  // Split off so that a differing seed does not mark the whole variable store as different; the
  // minimum keeps the split inside a section shorter than four bytes.
  const std::size_t seed = std::min<std::size_t>(4, variables.size());
  parts["random seed"].assign(variables.begin(), variables.begin() + seed);
  parts["variables"].assign(variables.begin() + seed, variables.end());
  parts["hero"] = Bytes([&](SaveBuffer& b) { TheHero.Save(b); });
  for (const Picture& picture : ThePictureTable.Pictures()) {
    parts["picture " + std::to_string(picture.Number)] =
        Bytes([&](SaveBuffer& b) { picture.Save(b); });
  }
  parts["variable db"] = VariableDbBytes();
  return parts;
}

// Hashes in the manner of FNV-1a, but a whole pixel at a time: each is xored in before the
// multiplication, so the order of the pixels counts as well as their colours.
uint64_t PresentedScreenHash() {
  const kit::Surface& frame = kit::headless::PresentedFrame();
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    for (int x = 0; x < frame.width; ++x) {
      hash ^= row[x] | 0xFF000000u;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

namespace {

struct Frame {
  Parts State;
  uint64_t Screen = 0;
};

// Brings the process back to one common starting point. The game of the run before is shut down
// first, while the kit under it is still up; the first run has none, hence afterRun.
void FreshProcess(const std::string& folder, bool afterRun) {
  if (afterRun) ShutdownGame();
  kit::headless::UseHeadlessBackend();
  kit::ShutdownKit();
  kit::headless::Reset();
  ResetStartUpState();
  // Files left by one run would be there for the next, which would then start differently. A name
  // that does not exist is no error for remove_all.
  for (const char* name : {"Save", "Game.ini", "Game_ErrorLog.txt", "Log.txt"})
    std::filesystem::remove_all(std::filesystem::path(folder) / name);
  // The runs draw the same random numbers.
  EngineRandom::Next(EngineRandom::kSetSeed, 20061);
}

// Replays one present's presses in the order recorded, through the same headless calls that Key
// and TextEnter made. A negative scan code is the text entry's Enter, for which Held is not looked
// at.
void Apply(const PlayerInput& input) {
  for (const PlayerInput::Press& press : input.Presses) {
    if (press.ScanCode < 0) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
    } else {
      kit::headless::SetKey(press.ScanCode, press.Held);
    }
  }
}

// Compares two frames' parts into outcome at offset after the save point.
void Compare(const Frame& straight, const Frame& loaded, int offset, SavePointOutcome& outcome) {
  // Offsets must come in ascending order, since Last is simply overwritten: differences at 3, 4
  // and 9 give First 3, Last 9 and Count 3.
  auto note = [&](const std::string& part) {
    PartDifference& difference = outcome.Differences[part];
    if (difference.Count == 0) difference.First = offset;
    difference.Last = offset;
    ++difference.Count;
  };
  if (straight.Screen != loaded.Screen) note("screen");
  // The sizes alone are not enough: with pictures 1 and 2 against 1 and 3 they agree, and only the
  // failed lookup of picture 2 tells.
  bool sameParts = straight.State.size() == loaded.State.size();
  for (const auto& [name, bytes] : straight.State) {
    auto other = loaded.State.find(name);
    if (other == loaded.State.end()) {
      sameParts = false;
      continue;
    }
    if (other->second != bytes) {
      note(name);
      // KUVO_COMPARISON_BYTES=1 tells where each part first differed, for finding the field.
      if (std::getenv("KUVO_COMPARISON_BYTES") && outcome.Differences[name].Count == 1) {
        // Ends at the first unequal byte, or at the shorter length when one part is the beginning
        // of the other.
        std::size_t at = 0;
        while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at]) ++at;
        std::fprintf(stderr, "%s +%d: first differs at byte %zu of %zu/%zu:", name.c_str(), offset,
                     at, bytes.size(), other->second.size());
        // At most twelve pairs, straight run first; past the end of the loaded run's bytes 00 is
        // printed.
        for (std::size_t i = at; i < at + 12 && i < bytes.size(); ++i)
          std::fprintf(stderr, " %02x/%02x", bytes[i], i < other->second.size() ? other->second[i] : 0);
        std::fprintf(stderr, "\n");
      }
    }
  }
  if (!sameParts) note("parts");
}

}  // namespace

// Records the key and also sets it at once, so the straight run gets it at the same present as the
// replays will.
void PlayerInput::Key(int scanCode, bool held) {
  Presses.push_back({scanCode, held});
  kit::headless::SetKey(scanCode, held);
}

void PlayerInput::TextEnter() {
  Presses.push_back({-1, true});
  kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
}

SaveLoadOutcome CompareSaveAndLoad(const SaveLoadSpec& spec) {
  SaveLoadOutcome outcome;
  std::vector<Frame> straight;
  std::vector<PlayerInput> inputs;

  FreshProcess(spec.Folder, false);
  kit::headless::SetPresentHook([&](int presented) {
    if (spec.Outside) spec.Outside(presented);
    PlayerInput input;
    if (spec.Player) spec.Player(presented, input);
    inputs.push_back(std::move(input));
    // Taken after the player's input, as in the replays. Both vectors grow by one per present, so
    // present 1 is at index 0.
    straight.push_back({LiveSaveParts(), PresentedScreenHash()});
  });
  kit::headless::SetFrameLimit(spec.Frames);
  RunGame("", spec.Folder);
  // The hook refers to locals of this function, so it is taken off as soon as the run ends.
  kit::headless::SetPresentHook(nullptr);
  outcome.StraightFrames = static_cast<int>(straight.size());

  for (int point : spec.SavePoints) {
    SavePointOutcome result;
    result.SavePoint = point;
    FreshProcess(spec.Folder, true);
    kit::headless::SetPresentHook([&](int presented) {
      if (spec.Outside) spec.Outside(presented);
      const std::size_t index = static_cast<std::size_t>(presented - 1);
      if (index < inputs.size()) Apply(inputs[index]);
      // A replay that outlasts the straight run has nothing to compare with. A save point out
      // there is never reached either, and Loaded stays false.
      if (index >= straight.size()) return;
      const Frame now{LiveSaveParts(), PresentedScreenHash()};
      if (presented <= point) {
        // A scratch outcome, so that differences before the save stay out of the result. Only the
        // first such present is kept, with the part whose name sorts first.
        SavePointOutcome before;
        Compare(straight[index], now, 0, before);
        if (result.DifferedBefore.empty() && !before.Differences.empty())
          result.DifferedBefore = before.Differences.begin()->first + " at present " +
                                  std::to_string(presented);
      } else {
        // With save point 12, present 13 is offset 1.
        Compare(straight[index], now, presented - point, result);
      }
      // The save follows the comparison, so present K itself still counts as before the save.
      if (presented == point) {
        // As the save and load command bodies run them.
        InterpreterWorld& world = TheInterpreterWorld();
        world.FlushPendingSaves();
        if (world.SaveGame(kSlot, kSavePrefix)) {
          world.FlushPendingSaves();
          result.Loaded = world.LoadSaveFile(kSlot, true, false, kSavePrefix);
        }
      }
    });
    kit::headless::SetFrameLimit(spec.Frames);
    RunGame("", spec.Folder);
    kit::headless::SetPresentHook(nullptr);
    outcome.Points.push_back(std::move(result));
  }
  ShutdownGame();
  return outcome;
}

// Gives for example "save point 12: [hero +1..+3 x2]": the hero differed at two presents, the
// first one and the last three after the save.
std::string Describe(const SavePointOutcome& outcome) {
  std::ostringstream text;
  text << "save point " << outcome.SavePoint << (outcome.Loaded ? "" : " (not loaded)") << ":";
  if (!outcome.DifferedBefore.empty()) text << " differed before the save: " << outcome.DifferedBefore;
  for (const auto& [part, difference] : outcome.Differences) {
    text << " [" << part << " +" << difference.First << "..+" << difference.Last << " x"
         << difference.Count << "]";
  }
  return text.str();
}

}  // namespace testsupport

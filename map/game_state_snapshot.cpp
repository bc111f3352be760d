#include "map/game_state_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/load_buffer.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "data/common_event.h"
#include "map/scrolling_layer.h"
#include "screen/font_set.h"
#include "screen/screen_transition.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/play_holders.h"

namespace {

// The hero with the followers.
void SaveHeroSection(const Game_Player& hero, SaveBuffer& buffer) { hero.Save(buffer); }
bool LoadHeroSection(Game_Player& hero, SaveBuffer& buffer) { return hero.Load(buffer); }

bool LoadDatabaseSection(Database& database) {
  bool useSaveBuffer = DbUseSaveBuffer;
  Database* links[3] = {database.SystemDbLink, database.UserDbLink, database.VariableDbLink};
  bool ok = database.LoadFromSave() && !TheSaveBuffer.SaveBroken;
  database.SystemDbLink = links[0];
  database.UserDbLink = links[1];
  database.VariableDbLink = links[2];
  DbUseSaveBuffer = useSaveBuffer;
  return ok;
}

// The store a first reading of the section gave, when reading it again now would give the same:
// the section lies where the live reading stands and the common events it was sized by are as
// many. The engine random source takes the saved seed as the reading would; the buffer is moved
// past the section.
bool TakeReadVariablesSection(const FirstReading* reading, SaveBuffer& buffer) {
  if (reading == nullptr || reading->Lent == nullptr || reading->VariablesStart != buffer.Position() ||
      reading->CommonEventCount != CommonEvents.Count()) {
    return false;
  }
  int32_t seed = 0;
  if (!buffer.ReadInt32(seed)) return false;
  EngineRandom::Next(EngineRandom::kSetSeed, static_cast<uint32_t>(seed));
  TheVariableStore = std::move(reading->Lent->Variables);
  buffer.SetPosition(reading->VariablesEnd);
  return true;
}

// The Variable DB a first reading of the section gave, when reading it again now would give the
// same: the section lies where the live reading stands and the Variable DB file it was read
// against is the one loaded now. The buffer is moved past the section.
bool TakeReadDatabaseSection(const FirstReading* reading, Database& database, SaveBuffer& buffer) {
  if (reading == nullptr || reading->Lent == nullptr || reading->DatabaseStart != buffer.Position()) {
    return false;
  }
  VariableDbSectionContext context = CurrentVariableDbSectionContext();
  if (!(context == reading->DatabaseContext)) return false;
  database.Types = std::move(reading->Lent->VariableDatabase.Types);
  database.Definitions = std::move(reading->Lent->VariableDatabase.Definitions);
  // As the reading leaves them: the file's string form stays in force.
  if (context.FileFactsKnown) StringsAreUtf8 = context.StringsAreUtf8;
  buffer.SetPosition(reading->DatabaseEnd);
  return true;
}

// The face names the game had chosen, slot by slot, on the font set made afresh for the loaded
// game. A shorter list from the file is filled up, so that every slot a game may name exists.
void ApplySavedFontFaces() {
  std::vector<std::string>& faces = TheSystemState.FontFaceOverrides;
  if (faces.size() < static_cast<std::size_t>(kFontOverrideCount)) faces.resize(kFontOverrideCount);
  const std::vector<std::string> saved(faces.begin(), faces.begin() + kFontOverrideCount);
  for (int slot = 0; slot < kFontOverrideCount; ++slot) {
    TheFontSet.SetFaceName(slot, saved[static_cast<std::size_t>(slot)]);
  }
}

// The record of the ".common" files' slots: the tag, the number of values after the first two,
// the number of files, then per file its first slot, its record count and its name.
constexpr int32_t kCommonFileSlotsTag = 0x6C536643;

std::vector<int32_t> CommonFileSlotsRecord(const std::map<std::string, VariableStore::CommonFileSlots>& files) {
  if (files.empty()) return {};
  std::vector<int32_t> values = {kCommonFileSlotsTag, 0, static_cast<int32_t>(files.size())};
  for (const auto& [name, slots] : files) {
    values.push_back(slots.First);
    values.push_back(slots.Count);
    AppendPackedText(values, name);
  }
  values[1] = static_cast<int32_t>(values.size() - 2);
  return values;
}

std::size_t CommonFileSlotsRecordLength(const std::vector<int32_t>& values, std::size_t at) {
  if (values.size() < at + 2 || values[at] != kCommonFileSlotsTag || values[at + 1] < 0) return 0;
  const std::size_t length = 2 + static_cast<std::size_t>(values[at + 1]);
  return length <= values.size() - at ? length : 0;
}

// The files' slots a record holds; none when it says what no play writes, a slot among them
// past the self variables the same save holds.
std::map<std::string, VariableStore::CommonFileSlots> CommonFileSlotsOf(
    const std::vector<int32_t>& record, const VariableStore& saved) {
  const int64_t covered = static_cast<int64_t>(
      std::max(saved.CommonSelfNumbers.size(), saved.CommonSelfStrings.size()));
  std::map<std::string, VariableStore::CommonFileSlots> files;
  if (record.size() < 3) return files;
  std::size_t at = 3;
  for (int32_t i = 0; i < record[2]; ++i) {
    if (record.size() - at < 2) return {};
    VariableStore::CommonFileSlots slots{record[at], record[at + 1]};
    at += 2;
    std::string name;
    if (!ReadPackedText(record.data(), record.size(), at, name)) return {};
    if (slots.First < 0 || slots.Count < 0 || int64_t{slots.First} + slots.Count > covered)
      return {};
    files[name] = slots;
  }
  return files;
}

// This program's records in the map section's reserved list, which other programs' saves may
// fill with values of their own: the Variable DB's corrected data-name index, then the starts
// of the pictures' running changes, then the ".common" files' slots, then the pictures' delayed
// operations; each may be absent (older saves hold no delayed operations).
struct OwnReservedRecords {
  std::vector<int32_t> DataNames;
  std::vector<int32_t> PictureOrigins;
  std::vector<int32_t> CommonFiles;
  std::vector<int32_t> LayerLaps;
  std::vector<int32_t> PictureQueues;
};

// Splits a reserved list into this program's records; false when it holds anything else.
bool SplitOwnRecords(const std::vector<int32_t>& values, OwnReservedRecords& records) {
  records = OwnReservedRecords();
  const auto from = [&](std::size_t at) { return values.begin() + static_cast<std::ptrdiff_t>(at); };
  const std::size_t names = DataNameIndexRecordLength(values);
  const std::size_t origins = PictureTable::ChangeOriginRecordLength(values, names);
  const std::size_t files = CommonFileSlotsRecordLength(values, names + origins);
  const std::size_t laps = LayerLapsRecordLength(values, names + origins + files);
  std::vector<int32_t> queues(from(names + origins + files + laps), values.end());
  if (!queues.empty() && !PictureTable::IsQueuedOperationRecord(queues)) return false;
  records.DataNames.assign(values.begin(), from(names));
  records.PictureOrigins.assign(from(names), from(names + origins));
  records.CommonFiles.assign(from(names + origins), from(names + origins + files));
  records.LayerLaps.assign(from(names + origins + files), from(names + origins + files + laps));
  records.PictureQueues = std::move(queues);
  return true;
}

// The pictures' records of a reserved list given to the table.
void GiveOwnRecords(const OwnReservedRecords& own, PictureTable& pictures) {
  if (!own.PictureOrigins.empty()) pictures.TakeChangeOriginRecord(own.PictureOrigins);
  if (!own.PictureQueues.empty()) pictures.TakeQueuedOperationRecord(own.PictureQueues);
}

}  // namespace

GameStateSnapshot::GameStateSnapshot() { PointStoreAtOwnState(); }

GameStateSnapshot::GameStateSnapshot(const GameStateSnapshot& other)
    : Map(other.Map),
      System(other.System),
      Variables(other.Variables),
      Hero(other.Hero),
      Pictures(other.Pictures),
      VariableDatabase(other.VariableDatabase),
      Recorder(other.Recorder),
      Seed(other.Seed),
      LayerLaps(other.LayerLaps) {
  PointStoreAtOwnState();
}

GameStateSnapshot& GameStateSnapshot::operator=(const GameStateSnapshot& other) {
  if (this != &other) {
    GameStateSnapshot copy(other);
    *this = std::move(copy);
  }
  return *this;
}

GameStateSnapshot::GameStateSnapshot(GameStateSnapshot&& other) noexcept
    : Map(std::move(other.Map)),
      System(std::move(other.System)),
      Variables(std::move(other.Variables)),
      Hero(std::move(other.Hero)),
      Pictures(std::move(other.Pictures)),
      VariableDatabase(std::move(other.VariableDatabase)),
      Recorder(std::move(other.Recorder)),
      Seed(other.Seed),
      LayerLaps(std::move(other.LayerLaps)) {
  PointStoreAtOwnState();
}

GameStateSnapshot& GameStateSnapshot::operator=(GameStateSnapshot&& other) noexcept {
  Map = std::move(other.Map);
  System = std::move(other.System);
  Variables = std::move(other.Variables);
  Hero = std::move(other.Hero);
  Pictures = std::move(other.Pictures);
  VariableDatabase = std::move(other.VariableDatabase);
  Recorder = std::move(other.Recorder);
  Seed = other.Seed;
  LayerLaps = std::move(other.LayerLaps);
  PointStoreAtOwnState();
  return *this;
}

GameStateSnapshot GameStateSnapshot::OfLiveGame() {
  GameStateSnapshot snapshot;
  snapshot.AssignLiveGame();
  return snapshot;
}

void GameStateSnapshot::AssignLiveGame() {
  Map = TheMap;
  // A character the running event turned to the hero is held as the save writes it, turned back.
  for (Game_Event& event : Map.Events) event.RestoreFacing();
  // The live map's list holds nothing or another program's values: the data-name index
  // corrected in play goes in only where it holds nothing.
  if (Map.ReservedValues.empty()) Map.ReservedValues = CorrectedDataNameIndexRecord();
  System = TheSystemState;
  SaveLayerRequests(System);
  Variables = TheVariableStore;
  Hero = TheHero;
  // As the file gives them back: the shadows the system state sets the party to.
  Hero.TakeShadowsFrom(System);
  Pictures = ThePictureTable;
  VariableDatabase = VariableDb;
  Recorder = InputRecorder();
  // The seed of the moment of the copy, which its file holds (a flush later writes the same).
  Seed = static_cast<int32_t>(EngineRandom::Next(EngineRandom::kReadSeed));
  LayerLaps = LayerLapsRecord();
  PointStoreAtOwnState();
}

void GameStateSnapshot::Serialize(SaveBuffer& buffer) {
  // Each save by its own setting: a cached save written again keeps its layers in or out. The
  // starts of the pictures' running changes go where the file has room, the map's reserved
  // list, after the data-name index the list may hold, unless it holds values of another
  // program.
  const std::vector<int32_t> reserved = Map.ReservedValues;
  OwnReservedRecords own;
  if (SplitOwnRecords(reserved, own)) {
    const std::vector<int32_t> origins = Pictures.ChangeOriginRecord();
    const std::vector<int32_t> files = CommonFileSlotsRecord(Variables.CommonFiles);
    const std::vector<int32_t> queues = Pictures.QueuedOperationRecord();
    Map.ReservedValues = std::move(own.DataNames);
    Map.ReservedValues.insert(Map.ReservedValues.end(), origins.begin(), origins.end());
    Map.ReservedValues.insert(Map.ReservedValues.end(), files.begin(), files.end());
    Map.ReservedValues.insert(Map.ReservedValues.end(), LayerLaps.begin(), LayerLaps.end());
    Map.ReservedValues.insert(Map.ReservedValues.end(), queues.begin(), queues.end());
  }
  Map.Save(buffer, System.MapLayersNotSaved != 0);
  Map.ReservedValues = reserved;
  System.Save(buffer);
  Variables.Save(buffer, Seed);
  SaveHeroSection(Hero, buffer);
  Pictures.Save(buffer);
  bool useSaveBuffer = DbUseSaveBuffer;
  VariableDatabase.Save();
  DbUseSaveBuffer = useSaveBuffer;
  TheInputRecorder.Save();
  System.SaveWasRead = 1;
}

bool GameStateSnapshot::Restore(SaveBuffer& buffer, FirstReading* reading) {
  FirstReading unused;
  FirstReading& found = reading != nullptr ? *reading : unused;
  Map.Reset();
  Pictures.Clear(0);
  Seed.reset();
  LayerLaps.clear();
  bool ok = Map.Restore(buffer, false) && System.Load(buffer);
  found.VariablesStart = buffer.Position();
  found.CommonEventCount = CommonEvents.Count();
  int32_t seed = 0;
  ok = ok && Variables.Load(buffer, false, &seed);
  if (ok) Seed = seed;
  found.VariablesEnd = buffer.Position();
  ok = ok && LoadHeroSection(Hero, buffer) && Pictures.Load(buffer, false);
  // The hero section holds no shadow numbers: the party takes them as the load into the game
  // does.
  if (ok) Hero.TakeShadowsFrom(System);
  // The pictures take their record; the data-name index stays with the map, for a write of
  // this snapshot again and for the load into the game.
  OwnReservedRecords own;
  if (ok && SplitOwnRecords(Map.ReservedValues, own)) {
    GiveOwnRecords(own, Pictures);
    Variables.CommonFiles = CommonFileSlotsOf(own.CommonFiles, Variables);
    LayerLaps = std::move(own.LayerLaps);
    Map.ReservedValues = std::move(own.DataNames);
  }
  found.DatabaseStart = buffer.Position();
  if (ok && reading != nullptr) found.DatabaseContext = CurrentVariableDbSectionContext();
  ok = ok && LoadDatabaseSection(VariableDatabase);
  found.DatabaseEnd = buffer.Position();
  ok = ok && Recorder.Load() && !buffer.SaveBroken;
  PointStoreAtOwnState();
  return ok;
}

bool GameStateSnapshot::RestoreIntoGame(SaveBuffer& buffer, const FirstReading* reading) {
  // The screens shown and held (a transition's old screen, the frozen screen, the last frame)
  // outlive the release of every image, for the load's own fade and a transition running.
  KeptScreens screens = KeepScreens(TheEngineState, TheSystemState);
  // The running game gives way to fresh objects, which the sections are then read into.
  ReplaceRunningGame(GameReplacement::kLoad);

  bool ok = TheMap.Restore(buffer, true) && TheSystemState.Load(buffer) &&
            (TakeReadVariablesSection(reading, buffer) || TheVariableStore.Load(buffer, true));
  TheVariableStore.SystemStateRef = &TheSystemState;
  ok = ok && LoadHeroSection(TheHero, buffer) && ThePictureTable.Load(buffer, true) &&
       (TakeReadDatabaseSection(reading, VariableDb, buffer) || LoadDatabaseSection(VariableDb));
  OwnReservedRecords own;
  const bool ownRecords = ok && SplitOwnRecords(TheMap.ReservedValues, own);
  if (ownRecords) {
    GiveOwnRecords(own, ThePictureTable);
    TheVariableStore.CommonFiles = CommonFileSlotsOf(own.CommonFiles, TheVariableStore);
    TheMap.ReservedValues.clear();
  }

  TheMap.MapRefreshRequest = 1;
  TheHero.TakeShadowsFrom(TheSystemState);
  ApplySavedFontFaces();
  TakeSavedLayers(own.LayerLaps);
  // The transition the game set: one the System DB lost since was reported when it was set.
  TheEngineState.LoadTransitionImage(TheSystemState.TransitionNumber,
                                     TheSystemState.TransitionFrames,
                                     TheSystemState.TransitionHoldFlag, true);
  PutBackScreens(std::move(screens), TheEngineState, TheSystemState);
  // The name indexes describe the Variable DB the save brought, not the file's; where play had
  // corrected the data names (entries inserted or removed), the save holds them as they were
  // (older saves: the names as the files give them).
  LinkDatabases();
  if (ownRecords && !own.DataNames.empty()) TakeDataNameIndexRecord(own.DataNames);
  ok = ok && TheInputRecorder.Load() && !buffer.SaveBroken;
  TheSystemState.SaveWasRead = 1;
  // What is kept outside the records (the kit's cursor, the window title) follows the save's.
  PlayRecordsStand(PlayEvent::kLoad);
  return ok;
}

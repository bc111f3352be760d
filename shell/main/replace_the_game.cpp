#include "shell/main/replace_the_game.h"

#include <string>
#include <utility>
#include <vector>

#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "data/tileset.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file_cache.h"
#include "platform/image.h"
#include "platform/os.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/frame_skip.h"
#include "state/game_settings.h"
#include "state/input_recorder.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/system_state.h"

namespace {

// Game.dat text that names the hero's graphic.
constexpr int kTextHeroGraphic = 7;

// The interpreter that runs the load command may belong to the old game (a runner, a map event,
// a common event called by the main interpreter) and goes on running to the end of its handler:
// the old objects are kept until the next load into the game, or the next restart.
struct RetiredGame {
  std::vector<Game_Event> Events;
  std::vector<CommonEventRunner> Runners;
  SystemState System{SystemState::BeforeStartTag{}};
  EventInterpreter MainInterpreter;
};

RetiredGame& Retired() {
  static RetiredGame retired;
  return retired;
}

// Every interpreter of the running game and of the one kept aside: the main interpreter, each
// map event's and each runner's, with their children.
template <typename Visit>
void ForEachInterpreter(Visit visit) {
  visit(TheMainInterpreter);
  visit(Retired().MainInterpreter);
  for (std::vector<Game_Event>* events : {&TheMap.Events, &Retired().Events}) {
    for (Game_Event& event : *events)
      if (EventInterpreter* interpreter = event.Interpreter()) visit(*interpreter);
  }
  for (std::vector<CommonEventRunner>* runners : {&TheMap.Runners, &Retired().Runners}) {
    for (CommonEventRunner& runner : *runners)
      if (EventInterpreter* interpreter = runner.Interpreter()) visit(*interpreter);
  }
}

// The values of the system state a game sets that belong to the process rather than to one play
// (system variables 21 to 23 and 120, system string 60): the restart builds the system state
// afresh, and these come through it; a load reads them from its save. (The engine state's are
// taken through by its renewal.)
struct ProcessValues {
  int32_t StartKind = 0;
  int32_t TextShadow = 0;
  int32_t ChoiceCursorMode = 0;
  int32_t RubyTextSize = 0;
  std::string TitleOverride;

  static ProcessValues Take() {
    const SystemState& system = TheSystemState;
    return {system.StartKind, system.TextShadow, system.ChoiceCursorMode, system.RubyTextSize,
            system.TitleOverride};
  }
  void GiveBack() const {
    SystemState& system = TheSystemState;
    system.StartKind = StartKind;
    system.TextShadow = TextShadow;
    system.ChoiceCursorMode = ChoiceCursorMode;
    system.RubyTextSize = RubyTextSize;
    system.TitleOverride = TitleOverride;
  }
};

// The start position: System DB type 7, data 0, fields map, x, y (in cells).
constexpr int32_t kStartPositionType = 7;

int32_t StartPosition(int32_t field) {
  const int32_t* cell = SystemDb.GetIntCell(kStartPositionType, 0, field);
  return cell ? *cell : 0;
}

// The engine state of a fresh play, the same after a restart and a load: no save holds any of
// it (the last message and choices, the last error text, the cursor confinement, the
// transition under way, ...). What comes through belongs to the run, not to the play: the engine
// mode, the scene's layers, the clock settings the game chose (system variables 75 and 83, which
// outlive a restart), and the bookkeeping of the frame a load is made in (its start and draw
// times, the commands run in it, the interpreter running, the extra wait that paces the loop).
// The window title's mode is the player's (F8) across a load; a restart shows the game's title
// again (the frame-rate line in test play). The transfer target is the start position: the
// restart's first frame goes there, a load restores its own map and goes nowhere.
void RenewEngineState(PlayEvent event) {
  const EngineState& old = TheEngineState;
  EngineState fresh;
  fresh.EngineMode = old.EngineMode;
  fresh.Panorama = old.Panorama;
  fresh.Fog = old.Fog;
  fresh.TileView = old.TileView;
  fresh.DateUsesUtc = old.DateUsesUtc;
  fresh.ClockOffset = old.ClockOffset;
  fresh.FrameStartTimes = old.FrameStartTimes;
  fresh.FrameDrawTimes = old.FrameDrawTimes;
  fresh.FrameStartMs = old.FrameStartMs;
  fresh.CommandsThisFrame = old.CommandsThisFrame;
  fresh.RunningInterpreter = old.RunningInterpreter;
  fresh.ExtraWait = old.ExtraWait;
  fresh.TransferMap = StartPosition(0);
  fresh.TransferX = StartPosition(1) * 2;
  fresh.TransferY = StartPosition(2) * 2;
  fresh.TitleBarMode = event == PlayEvent::kLoad ? old.TitleBarMode : TestPlayFlag ? 1 : -10;
  TheEngineState = std::move(fresh);
}

// The first seed of the replayed log; 0 when it holds none.
uint32_t FirstReplaySeed() {
  const InputRecorder& recorder = TheInputRecorder;
  for (std::size_t i = 0; i < recorder.Codes.size() && i < recorder.Values.size(); ++i) {
    if (recorder.Codes[i] == InputRecorder::kSeedMarker) return static_cast<uint32_t>(recorder.Values[i]);
  }
  return 0;
}

class Replacement {
 public:
  Replacement(GameReplacement event, const ReplacementCalls& calls) : event_(event), calls_(calls) {}

  void Run() {
    EndPlay(PlayEventOf(event_));
    EndOldInterpreters();
    ReloadCommonEvents();
    BuildTitle();
    ResetSound();
    RenewInputLog();
    ReloadDatabases();
    RebuildScreen();
    RenewGameObjects();
    BeginPlay(PlayEventOf(event_));
    // A load's records stand once its sections are read, after this sequence.
    if (!Is(GameReplacement::kLoad)) PlayRecordsStand(PlayEventOf(event_));
  }

 private:
  bool Is(GameReplacement event) const { return event_ == event; }
  void Progress(int value) const {
    if (calls_.Progress) calls_.Progress(value);
  }

  // 1. A text entry open in the old game ends without handing its text to anyone: the store it
  // was opened for is going away, and the next one belongs to another game. Then the restart
  // drops every interpreter, a load keeps them aside (its own still runs), and the data update
  // ends the runners (their common events are read again).
  void EndOldInterpreters() {
    if (Is(GameReplacement::kDataUpdate)) {
      TheMap.Runners.clear();
      return;
    }
    ForEachInterpreter([](EventInterpreter& interpreter) { interpreter.AbandonTextEntries(); });
    TextEntryActive = 0;
    RetiredGame& retired = Retired();
    if (Is(GameReplacement::kLoad)) {
      retired.Events = std::move(TheMap.Events);
      retired.Runners = std::move(TheMap.Runners);
      retired.MainInterpreter = std::move(TheMainInterpreter);
    } else {
      retired.Events.clear();
      retired.Runners.clear();
      retired.MainInterpreter = EventInterpreter();
      TheMainInterpreter = EventInterpreter();
      // A failed database read whose command ended the game is reported by no frame of it; the
      // new game's first commands must not take it for theirs.
      DbAccessErrorFlag = 0;
    }
    TheMap.Events.clear();
    TheMap.Runners.clear();
  }

  // 2. A load outside test play keeps the table: the frame's re-initialisation reads it again.
  void ReloadCommonEvents() {
    if (Is(GameReplacement::kLoad) && !TestPlayFlag) return;
    if (!Is(GameReplacement::kRestart)) {
      ReloadCommonEventTable(Is(GameReplacement::kLoad));
      return;
    }
    CommonFileIndexByName.clear();
    CommonEventIndexByName.clear();
    CommonEvents = CommonEventList();
    Progress(33);
    if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) ExitGame(1);
    Progress(37);
    RebuildCommonEventIndexByName();
    Progress(40);
  }

  // The restart's window title, once the common events are read: the loading title with two
  // gauge cells filled.
  void BuildTitle() const {
    if (Is(GameReplacement::kRestart)) BuildWindowTitle(calls_.FirstPass, 2);
  }

  // 3. The restart and a load begin a fresh play: everything stops, and every sound of the old
  // play ends (the stops leave a fade-out or a paused MIDI song as it is) into a fresh manager,
  // so that no slot keeps a handle of the old play (its sounds by name among them). The data
  // update resets the manager of the play it keeps, which ends its sounds too.
  void ResetSound() {
    SoundManager& sound = TheSoundManager;
    if (Is(GameReplacement::kDataUpdate)) {
      sound.Reset();
      return;
    }
    for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) sound.Play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) sound.Update();
    Progress(45);
    sound.EndEverySound();
    sound.MoveAssign(SoundManager());
    sound.Init();
    sound.Update();
    Progress(50);
  }

  // 4. A restart begins a new input log, unless a replay runs: its log stays and gives the seed.
  // A load reads its log with the sections.
  void RenewInputLog() {
    if (!Is(GameReplacement::kRestart)) return;
    SaveLoadedFlag = false;
    if (!ReplayMode) {
      TheInputRecorder = InputRecorder();
    } else {
      EngineRandom::Next(EngineRandom::kSetSeed, FirstReplaySeed());
    }
  }

  // 5. The restart's indexes are built at its end, once its Variable DB is made; a load builds
  // them again once the save's Variable DB is read. The data update keeps the Variable DB.
  void ReloadDatabases() {
    switch (event_) {
      case GameReplacement::kRestart:
        if (!calls_.FirstPass || TestPlayFlag) LoadAllDatabases(false);
        Progress(55);
        break;
      case GameReplacement::kLoad:
        LoadAllDatabases(false);
        LinkDatabases();
        // The manager's tables follow the sound lists as read now, not as the old play left
        // them.
        TheSoundManager.Init();
        break;
      case GameReplacement::kDataUpdate:
        LoadAllDatabases(true);
        LinkDatabasesKeepingVariableDbNames();
        // The sound lists may have grown: the manager's tables follow them (and the by-name
        // entries begin after them, once the new play begins).
        TheSoundManager.Init();
        break;
    }
  }

  // 6. The restart has freed the images with its loading screen; a load frees them here. The
  // transition buffers are made with the fresh engine state (step 7).
  void RebuildScreen() {
    switch (event_) {
      case GameReplacement::kRestart:
        CreateGameFonts();
        Progress(63);
        LoadIconList();
        Progress(67);
        break;
      case GameReplacement::kLoad:
        ImageCache::Clear();
        kit::DeleteAllImages(0);
        CreateGameFonts();
        LoadIconList();
        break;
      case GameReplacement::kDataUpdate:
        break;
    }
  }

  // 7. The old game's interpreters are gone by now (step 1): nothing ends into the new store.
  void RenewGameObjects() {
    switch (event_) {
      case GameReplacement::kRestart: RenewForRestart(); break;
      case GameReplacement::kLoad: RenewForLoad(); break;
      case GameReplacement::kDataUpdate: RenewForDataUpdate(); break;
    }
  }

  // Every global object of the game made afresh, but for what belongs to the process. The old
  // engine state's images went with every image at the restart point; the fresh one gets its
  // transition buffers here, once.
  void RenewForRestart() {
    const ProcessValues processValues = ProcessValues::Take();
    MakePlayObjectsAfresh(PlayEvent::kRestart);
    TheEngineState.CreateTransitionBuffers();
    Progress(71);
    VariableDb = Database();
    VariableDb.Load("BasicData/CDataBase");
    processValues.GiveBack();
    const std::vector<std::string>& texts = TheBasicData.Texts;
    TheHero.SetGraphicName(kTextHeroGraphic < static_cast<int>(texts.size()) ? texts[kTextHeroGraphic]
                                                                              : std::string());
    TheInputState.Reset();
    Progress(77);
    for (int32_t number = 1; number <= 4; ++number) TheVariableStore.SetSystemVariable(number, -1);
    TheHero.ApplyMovementSettings();
    TheSystemState.FrameSkipLevel = FrameSkipSetting;
    SetFrameSkip(FrameSkipSetting);
    Progress(80);
  }

  // The objects the save's sections are read into, in a fresh play: the engine state as the
  // restart makes it. The Variable DB is the fresh one step 5 loaded; the save cache is emptied
  // once the load has succeeded.
  void RenewForLoad() {
    RenewEngineState(PlayEvent::kLoad);
    TheEngineState.CreateTransitionBuffers();
    TheMap.Reset();
    Retired().System = std::move(TheSystemState);
    TheSystemState = SystemState();
    ResetMainInterpreter();
    TheVariableStore = VariableStore();
    TheVariableStore.SystemStateRef = &TheSystemState;
    // The fresh hero takes the game's movement settings (graphic directions, patterns, two
    // rows) before its section is read: the sprite cuts the sheet by them, and no save holds
    // them.
    TheHero.MoveAssign(Game_Player());
    TheHero.ApplyMovementSettings();
    ThePictureTable.Clear(1);
    if (TestPlayFlag) TheVariableStore.EventOptimizer();
    TheSystemState.FrameSkipLevel = FrameSkipSetting;
    SetFrameSkip(FrameSkipSetting);
  }

  // The running game stays, on the data as read now: its map is made again from its file, at
  // the scroll position it had.
  void RenewForDataUpdate() {
    const int32_t scrollX = TheMap.ScrollX;
    const int32_t scrollY = TheMap.ScrollY;
    TheSystemState.PanoramaNumber = -1;
    TheVariableStore.EventOptimizer();
    LoadTheGameTilesets();
    TheMainInterpreter.Begin(true);
    PointDatabasesAtEachOther();
    TheMap.LoadMap(TheMap.MapId);
    TheMap.PlayMapSounds();
    TheMap.ScrollX = scrollX;
    TheMap.ScrollY = scrollY;
  }

  GameReplacement event_;
  const ReplacementCalls& calls_;
};

// The load of a save, below this layer, replaces the game through the sequence registered here.
const bool kReplacerRegistered = [] {
  SetGameReplacer([](GameReplacement event) { ReplaceTheGame(event); });
  return true;
}();

}  // namespace

void ReplaceTheGame(GameReplacement event, const ReplacementCalls& calls) {
  Replacement(event, calls).Run();
}

void MakePlayObjectsAfresh(PlayEvent event) {
  if (event == PlayEvent::kStartUp) {
    TheEngineState = EngineState();
  } else {
    RenewEngineState(event);
  }
  TheVariableStore = VariableStore();
  TheSystemState = SystemState();
  TheVariableStore.SystemStateRef = &TheSystemState;
  ResetMainInterpreter();
  TheHero.MoveAssign(Game_Player());
  TheMap.MoveAssign(CurrentMap());
  ThePictureTable.MoveAssign(PictureTable());
  // A write still waiting for its next try belongs to the disk, not to the play: it outlives a
  // restart. A new run of the process starts with none.
  if (event == PlayEvent::kStartUp) {
    SaveCache.MoveAssign(SaveFileCache());
  } else {
    SaveCache.Renew();
  }
}

void ReloadCommonEventTable(bool freshTable) {
  CommonFileIndexByName.clear();
  CommonEventIndexByName.clear();
  if (freshTable) {
    CommonEvents = CommonEventList();
  } else {
    CommonEvents.EnsureOneEntry();
  }
  // The loader has reported the failure; a game without its common events cannot go on.
  if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) ExitGame(1);
  RebuildCommonEventIndexByName();
  // A ".common" file's kept slots that the game's own common events now reach (an update added
  // some) are theirs: the file moves with its self variables, and takes its new slots when next
  // called.
  TheVariableStore.SettleCommonFiles();
}

void LoadTheGameTilesets() {
  bool reported = false;
  if (LoadTileSetData(TheMap.TilesetList, &reported) || reported) return;
  kit::os::MessageBox(GetLocalizedText("タイルセットデータの読み込みに失敗しました"),
                      GetLocalizedText("読み込みエラー"), kit::os::kBoxOk);
}

void PointDatabasesAtEachOther() {
  for (Database* database : {&SystemDb, &UserDb, &VariableDb}) {
    database->SystemDbLink = &SystemDb;
    database->UserDbLink = &UserDb;
    database->VariableDbLink = &VariableDb;
  }
}

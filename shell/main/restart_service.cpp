#include "shell/main/restart_service.h"

#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file_cache.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/sound.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/font_set.h"
#include "screen/image_cache.h"
#include "screen/picture_table.h"
#include "screen/screen_mask.h"
#include "shell/loading_screen.h"
#include "shell/main/map_scene.h"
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
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

constexpr int kFadeStepMilliseconds = 16;
constexpr int kRestartFadeIn[] = {-100, -67, -34, -1};
constexpr int kFadeOut[] = {100, 130, 160, 190};
// Game.dat settings read here.
constexpr int kTextHeroGraphic = 7;
// The start position: System DB type 7, data 0, fields map, x, y (in cells).
constexpr int32_t kStartPositionType = 7;

void ShowWithPause(int value) {
  DrawStartupImage(value);
  kit::SleepMilliseconds(kFadeStepMilliseconds);
}

int32_t StartPosition(int32_t field) {
  const int32_t* cell = SystemDb.GetIntCell(kStartPositionType, 0, field);
  return cell ? *cell : 0;
}

// The first seed of the replayed log; 0 when it holds none.
uint32_t FirstReplaySeed() {
  const InputRecorder& recorder = TheInputRecorder;
  for (std::size_t i = 0; i < recorder.Codes.size() && i < recorder.Values.size(); ++i) {
    if (recorder.Codes[i] == InputRecorder::kSeedMarker) return static_cast<uint32_t>(recorder.Values[i]);
  }
  return 0;
}

void LinkThreeDatabases() {
  for (Database* database : {&SystemDb, &UserDb, &VariableDb}) {
    database->SystemDbLink = &SystemDb;
    database->UserDbLink = &UserDb;
    database->VariableDbLink = &VariableDb;
  }
}

// The values a game sets that belong to the process rather than to one play (system variables
// 21 to 23, 75, 83 and 120, system string 60): the restart builds the engine and system state
// afresh, and these come through it.
struct ProcessValues {
  int32_t StartKind = 0;
  int32_t TextShadow = 0;
  int32_t ChoiceCursorMode = 0;
  int32_t RubyTextSize = 0;
  std::string TitleOverride;
  int32_t DateUsesUtc = 0;
  int32_t ClockOffset = 0;

  static ProcessValues Take() {
    const SystemState& system = TheSystemState;
    return {system.StartKind,     system.TextShadow,          system.ChoiceCursorMode,
            system.RubyTextSize,  system.TitleOverride,       TheEngineState.DateUsesUtc,
            TheEngineState.ClockOffset};
  }
  void GiveBack() const {
    SystemState& system = TheSystemState;
    system.StartKind = StartKind;
    system.TextShadow = TextShadow;
    system.ChoiceCursorMode = ChoiceCursorMode;
    system.RubyTextSize = RubyTextSize;
    system.TitleOverride = TitleOverride;
    TheEngineState.DateUsesUtc = DateUsesUtc;
    TheEngineState.ClockOffset = ClockOffset;
  }
};

}  // namespace

void RunRestartPoint(MapScene& scene, bool firstPass) {
  // The loading screen again, over a clean slate of images.
  kit::SetDrawTargetImage(kit::kBackBuffer);
  DrawStartupImage(-999);
  ImageCache::Clear();
  kit::DeleteAllImages(0);
  kit::DeleteAllSoftImages();
  TheScreenMask.Reset();
  DrawStartupImage(-1000);
  if (!firstPass) {
    for (int value : kRestartFadeIn) ShowWithPause(value);
  }
  DrawStartupImage(20);
  TheEngineState.CreateTransitionBuffers();
  ThePictureTable.Clear(1);
  scene.Reset();

  // Game.dat again: from the data, else from beside the executable.
  if (!LoadGameDat(ExeFolder + DataPrefix + "BasicData/" + "Game.dat", false))
    LoadGameDat(ExeFolder + "Game.dat", true);
  SampleFilterSetting = UnsignedSettingsByte(BasicData::kByteSampleFilter);
  DrawStartupImage(30);
  RunWhenInactiveSetting = UnsignedSettingsByte(BasicData::kByteRunWhenInactive);
  kit::SetRunWhenInactive(RunWhenInactiveSetting != 0);
  kit::ShowMouseCursor(TheSystemState.MouseCursorShown != 0);

  CommonFileIndexByName.clear();
  CommonEventIndexByName.clear();
  CommonEvents = CommonEventList();
  DrawStartupImage(33);
  if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) ExitGame(1);
  DrawStartupImage(37);
  RebuildCommonEventIndexByName();
  DrawStartupImage(40);
  BuildWindowTitle(firstPass, 2);

  for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) TheSoundManager.Play(kind, -1, 0, 0, -1);
  for (int i = 0; i < 3; ++i) TheSoundManager.Update();
  DrawStartupImage(45);
  kit::DeleteAllSounds(0);
  TheSoundManager.MoveAssign(SoundManager());
  TheSoundManager.Init();
  TheSoundManager.Update();
  DrawStartupImage(50);

  SaveLoadedFlag = false;
  if (!ReplayMode) {
    TheInputRecorder = InputRecorder();
  } else {
    EngineRandom::Next(EngineRandom::kSetSeed, FirstReplaySeed());
  }
  // The first pass uses the databases the start-up has just loaded.
  if (!firstPass || TestPlayFlag) LoadAllDatabases(false);
  DrawStartupImage(55);
  CreateGameFonts();
  DrawStartupImage(63);
  LoadIconList();
  TheEngineState.CreateTransitionBuffers();
  DrawStartupImage(67);

  // Every global object of the game made afresh, but for what belongs to the process. The fresh
  // engine state holds no transition images: those made above are released first, or they would
  // stay for the whole game.
  const ProcessValues processValues = ProcessValues::Take();
  kit::DeleteImage(TheEngineState.TransitionImage);
  kit::DeleteImage(TheEngineState.HeldScreenImage);
  TheEngineState = EngineState();
  SetSoundListLimits(TheEngineState);
  DrawStartupImage(71);
  VariableDb = Database();
  VariableDb.Load("BasicData/CDataBase");
  TheVariableStore = VariableStore();
  TheSystemState = SystemState();
  ResetMainInterpreter();
  processValues.GiveBack();
  TheHero.MoveAssign(Game_Player());
  const std::vector<std::string>& texts = TheBasicData.Texts;
  TheHero.SetGraphicName(kTextHeroGraphic < static_cast<int>(texts.size()) ? texts[kTextHeroGraphic] : std::string());
  TheMap.MoveAssign(CurrentMap());
  ThePictureTable.MoveAssign(PictureTable());
  TheInputState.Reset();
  DrawStartupImage(77);
  TheVariableStore.SystemStateRef = &TheSystemState;
  for (int32_t number = 1; number <= 4; ++number) TheVariableStore.SetSystemVariable(number, -1);
  TheHero.ApplyMovementSettings();
  TheSystemState.FrameSkipLevel = FrameSkipSetting;
  SetFrameSkip(FrameSkipSetting);
  DrawStartupImage(80);
  SaveCache.MoveAssign(SaveFileCache());

  // The first frame loads the start map.
  TheEngineState.EngineMode = 1;
  TheEngineState.TransferPending = 0;
  TheMap.MapId = -1;
  TheEngineState.TransferMap = StartPosition(0);
  TheEngineState.TransferX = StartPosition(1) * 2;
  TheEngineState.TransferY = StartPosition(2) * 2;
  TheEngineState.CreateTransitionBuffers();
  LoadTileSetData(TheMap.TilesetList);
  DrawStartupImage(85);
  // The name indexes are built again from the databases as loaded, in every mode: the previous
  // play's entry insertions and removals shifted them.
  LinkDatabases();
  TheEngineState.TitleBarMode = TestPlayFlag ? 1 : -10;
  BuildWindowTitle(firstPass, 3);
  DrawStartupImage(90);
  TheVariableStore.EventOptimizer();
  DrawStartupImage(100);
  BuildWindowTitle(firstPass, 4);
  TheMainInterpreter.Begin(true);
  LinkThreeDatabases();
  for (int value : kFadeOut) ShowWithPause(value);
  DrawStartupImage(-999);
}

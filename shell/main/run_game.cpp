#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/archive_file_layer.h"
#include "data/archive_key_file.h"
#include "data/archive_keys.h"
#include "data/archive_reader.h"
#include "data/basic_data.h"
#include "data/data_file_header.h"
#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/system_variables.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/heap.h"
#include "platform/kit_options.h"
#include "platform/midi.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/font_set.h"
#include "shell/debug_window.h"
#include "shell/download_service.h"
#include "shell/error_reporter.h"
#include "shell/loading_screen.h"
#include "shell/main/end_of_run.h"
#include "shell/main/game_world.h"
#include "shell/main/map_scene.h"
#include "shell/main/replace_the_game.h"
#include "shell/main/restart_service.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "sound/midi_player.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

constexpr std::size_t kMaxCommandWords = 50;
constexpr std::size_t kExaminedCommandWords = 40;
constexpr std::size_t kMaxCommandWordBytes = 255;
constexpr int kUtf8CodePage = 65001;
constexpr int kWindowIconResource = 100;
constexpr int kRefreshRate = 60;
// The heap room mapped at the start: the loading screen, the screen buffers and a small game's
// data fit in it.
constexpr uint64_t kStartupHeapBytes = uint64_t{16} << 20;
// Game.dat settings of the screen.
constexpr int kOlderVolumeCurveVersion = 210;
constexpr int kMinimumSettingsByte = 4;
constexpr std::size_t kMaxMonitors = 32;
constexpr int kFadeStepMilliseconds = 16;
// The archive data kinds the probe can report.
constexpr int kFirstArchiveKind = 10;
constexpr int kLastArchiveKind = 1999;
constexpr int kKeyFileArchiveKind = 1000;
// Game.dat settings of the MIDI player.
// Archive preload: the budget's cap and the largest archive held in memory.
constexpr int64_t kPreloadBudgetCap = 3145728000;
constexpr int64_t kPreloadSizeLimit = 134217728;

// Shows a refusal of the start. Captions "Error!" are the program's own and not translated.
void Refuse(const std::string& text, const std::string& caption = "Error!") {
  kit::os::MessageBox(text, caption);
}

std::string Format1(const char* key, const std::string& value) {
  return FormatText(GetLocalizedText(key), value.c_str());
}

const char kFolderMissing[] =
    "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s";
const char kLoadFailed[] = "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s";
const char kTwoKinds[] =
    "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータ"
    "を読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s";
const char kUnknownKind[] =
    "以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込め"
    "ません。\r\n起動を中断します。\r\n\r\n %s";
const char kTooOldFormat[] =
    "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動"
    "を中断します。\r\n\r\n %s";
const char kNotRecognised[] =
    "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした"
    "。起動を中止します。\r\n\r\n %s";
const char kKitFailed[] =
    "起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上に"
    "もGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってく"
    "ださい。";
const char kPreviousStartFailed[] =
    "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のど"
    "ちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェア"
    "モード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に"
    "書き替える。";
const char kMidiMissing[] =
    "MIDIの再生に使うSoundFont（.sf2）が見つかりませんでした。\r\n環境変数 KUVO_SOUNDFONT "
    "でファイルを指定するか、システムのパッケージ（fluid-soundfont-gm か timgm6mb-soundfont）"
    "を入れるか、\r\nゲームのフォルダに .sf2 ファイルを置いてください。\r\nMIDI再生なしで起動"
    "します。";
const char k24BitNotice[] =
    "24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で"
    "起動します。";

int Setting16(int index) {
  const std::vector<int16_t>& values = TheBasicData.Settings16;
  return index >= 0 && index < static_cast<int>(values.size()) ? values[index] : 0;
}

// Overwrites the key text where it was held, so that it does not stay in memory.
void WipeKey(std::string& key) {
  std::rand();
  volatile char* bytes = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) bytes[i] = static_cast<char>(std::rand() % 255);
  std::rand();
  key.assign(key.size(), '\0');
  key.clear();
}

// The data source: the single archive named after the data prefix, or the archives of the data
// folder, or the plain folder. False after a refusal (its message box was shown). The kind
// found only chooses the key: a probe's -1 for the last archive of the folder (one that cannot be
// read, without a folder of its name) leaves the plain folder, as any kind without a key does.
bool FindGameData(std::string& keyBuffer) {
  std::string prefixStem = DataPrefix.substr(0, DataPrefix.empty() ? 0 : DataPrefix.size() - 1);
  std::string singleArchive = ExeFolder + prefixStem + ArchiveExtension;
  int kind = ProbeDataFile(singleArchive);
  std::string failurePath = singleArchive;
  if (kind == -1) {
    Refuse(Format1(kFolderMissing, ExeFolder + DataPrefix));
    return false;
  }
  if (kind == -3) {
    Refuse(Format1(kLoadFailed, singleArchive));
    return false;
  }
  if (kind == 0) {
    FindArchiveKeyFile(0, ArchiveExtension, ExeFolder, GameFolderPath);
    // The listing is sorted by name, and the kind is judged over every archive of the folder:
    // files that are not archives are passed over wherever they lie.
    std::vector<kit::os::FoundFile> files = kit::os::FindFiles(GameFolderPath + "*" + ArchiveExtension);
    int foundKind = 0;
    std::string foundName;
    int lastResult = 0;
    for (const kit::os::FoundFile& file : files) {
      if (file.isFolder) continue;
      int result = ProbeDataFile(GameFolderPath + file.name);
      lastResult = result;
      failurePath = DataPrefix + file.name;
      if (result == -2) continue;
      if (result >= kFirstArchiveKind && result <= kLastArchiveKind) {
        if (foundKind != 0 && result != foundKind) {
          Refuse(FormatText(GetLocalizedText(kTwoKinds), foundName.c_str(), file.name.c_str()));
          return false;
        }
        foundKind = result;
        foundName = file.name;
      } else if (result == -3) {
        Refuse(Format1(kUnknownKind, file.name));
        return false;
      } else if (result == 9) {
        Refuse(Format1(kTooOldFormat, file.name));
        return false;
      }
    }
    kit::os::SetWorkingFolder(ExeFolder);
    kind = foundKind != 0 ? foundKind : lastResult;
  }

  if (kind == 10 || kind == 11 || kind == 12) {
    keyBuffer = ArchiveKeyTextForKind(kind);
  } else if (kind == kKeyFileArchiveKind) {
    if (keyBuffer.empty()) keyBuffer = FindArchiveKeyFile(0, ArchiveExtension, ExeFolder, GameFolderPath);
    if (keyBuffer.empty()) {
      Refuse(Format1(kLoadFailed, prefixStem + ArchiveExtension), GetLocalizedText("読み込みエラー"));
      return false;
    }
  } else if (kind == -2 || kind == 9) {
    Refuse(Format1(kNotRecognised, failurePath));
    return false;
  }
  return true;
}

// The rectangle of the monitor under the mouse cursor.
kit::Rect MonitorUnderCursor() {
  std::vector<kit::Rect> monitors = kit::GetMonitorRects();
  if (monitors.size() > kMaxMonitors) monitors.resize(kMaxMonitors);
  kit::Point cursor;
  if (!kit::GetCursorDesktopPosition(cursor)) return kit::Rect();
  kit::Rect nearest = kit::GetMonitorRectNearest(cursor.x, cursor.y);
  for (const kit::Rect& monitor : monitors) {
    if (monitor == nearest) return monitor;
  }
  return kit::Rect();
}

void ShowWithPause(int value) {
  DrawStartupImage(value);
  kit::SleepMilliseconds(kFadeStepMilliseconds);
}

// Font files beside the executable and in the data folder, registered for this process. The
// names are stored relative to the executable's folder, where the shutdown removes them.
void RegisterPrivateFonts() {
  PrivateFontFiles.clear();
  struct Folder {
    std::string path;
    std::string storedPrefix;
  };
  for (const Folder& folder : {Folder{ExeFolder, ""}, Folder{GameFolderPath, DataPrefix}}) {
    kit::os::SetWorkingFolder(folder.path);
    for (const char* pattern : {"*.ttf", "*.ttc"}) {
      for (const kit::os::FoundFile& file : kit::os::FindFiles(folder.path + pattern)) {
        if (file.isFolder) continue;
        kit::AddPrivateFont(file.name);
        PrivateFontFiles.push_back(folder.storedPrefix + file.name);
      }
    }
  }
  kit::os::SetWorkingFolder(ExeFolder);
}

// Archives held in memory while 60% of the free memory allows: the single archive named after
// the data prefix (the path the data probe used), or else every archive of the data folder.
void PreloadArchives() {
  PreloadedArchives.clear();
  int64_t budget = static_cast<int64_t>(static_cast<double>(kit::os::FreePhysicalMemory()) * 0.6);
  budget = std::min(budget, kPreloadBudgetCap);
  auto fits = [&](int64_t size) { return budget > size && size < kPreloadSizeLimit && size != 0; };
  std::string prefixStem = DataPrefix.substr(0, DataPrefix.empty() ? 0 : DataPrefix.size() - 1);
  std::string single = ExeFolder + prefixStem + ArchiveExtension;
  if (kit::os::PathExists(single)) {
    int64_t size = kit::GetFileSizeByPath(single);
    if (fits(size) && PreloadArchive(single) >= 0) PreloadedArchives.push_back(single);
    return;
  }
  kit::os::SetWorkingFolder(GameFolderPath);
  for (const kit::os::FoundFile& file : kit::os::FindFiles(GameFolderPath + "*" + ArchiveExtension)) {
    if (file.isFolder) continue;
    std::string path = GameFolderPath + file.name;
    int64_t size = kit::GetFileSizeByPath(path);
    if (!fits(size)) continue;
    budget -= size;
    if (PreloadArchive(path) >= 0) PreloadedArchives.push_back(path);
    kit::PumpWindowMessages();
  }
  kit::os::SetWorkingFolder(ExeFolder);
}

// The MIDI player, when Game.dat asks for MIDI: without it the game runs on without MIDI.
void StartMidi() {
  if (UnsignedSettingsByte(BasicData::kByteMidiUse) != 1) return;
  kit::SetGameSoundFontFolder(ExeFolder);
  if (LoadMidiPlayer() != 0) {
    kit::os::MessageBox(GetLocalizedText(kMidiMissing), GetLocalizedText("初期化失敗"),
                        kit::os::kBoxOkCancel);
    MidiAvailable = 0;
    return;
  }
  TheMidiPlayer().OpenDevice(UnsignedSettingsByte(BasicData::kByteMidiDevice) == 0 ? -1 : -1100);
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < commandLine.size() && words.size() < kMaxCommandWords) {
    while (i < commandLine.size() && blank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    std::size_t start = i;
    while (i < commandLine.size() && !blank(commandLine[i])) ++i;
    std::string word = commandLine.substr(start, i - start);
    if (word.size() > kMaxCommandWordBytes) word.resize(kMaxCommandWordBytes);
    words.push_back(word);
  }
  words.resize(kMaxCommandWords);
  return words;
}

namespace {

// The stages of the start-up, in the order StartGame runs them.

// The heap and the reporters before anything is loaded. The loads below free and allocate much;
// what they free serves the next ones, and the room that a small game's whole start-up needs is
// mapped in one step.
void PrepareProcess() {
  kit::KeepFreedMemory();
  kit::PrepareHeap(kStartupHeapBytes);
  InstallGameErrorReporter();
  InstallInterpreterPosition();
}

// 1. The command line: the test-play word and the data folder after "-f".
void ReadCommandLine(const std::string& commandLine) {
  CommandLineText = commandLine;
  TestPlayFlag = 0;
  if (commandLine.empty()) return;
  std::vector<std::string> words = SplitCommandLine(commandLine);
  for (std::size_t i = 0; i < kExaminedCommandWords; ++i) {
    if (words[i].empty()) break;
    if (words[i] == "Test_Of_Main") {
      TestPlayFlag = 1;
    } else if (words[i] == "-f") {
      DataPrefix = words[i + 1] + "/";
      ++i;
    }
  }
}

// 2. The executable's folder with forward slashes and a trailing "/", and the kit's options that
// must be set before its start.
void PrepareKit(const std::string& exeFolder) {
  ExeFolder = exeFolder;
  for (char& c : ExeFolder) {
    if (c == '\\') c = '/';
  }
  if (!ExeFolder.empty() && ExeFolder.back() != '/') ExeFolder += '/';
  kit::SetLogFilePath(ExeFolder + "Log.txt");
  kit::SetLogEnabled(TestPlayFlag != 0);
  kit::SetKitCharacterSet(kUtf8CodePage);
  kit::SetSoundOutputOption(1);
}

// 3. The message language until Game.dat gives its own.
void ChooseMessageLanguage() {
  LanguageSetting = 1;
  std::string language = kit::os::LocaleLanguageName();
  if (!language.empty() && language == "Japanese") LanguageSetting = 0;
}

// 4..8. The window's options, the data folder and the test play's stop file. Gives the desktop's
// colour depth, which the screen mode and the player's settings depend on.
int PrepareWindowAndFolders() {
  int desktopDepth = kit::GetDesktopColorDepth();
  if (TestPlayFlag) kit::WriteLog(GetLocalizedText("Main 初期化開始\n"));
  kit::SetUseDirectInput(1);
  kit::SetWindowIcon(kWindowIconResource);
  kit::SetUseHardwareRendering(1);
  GameFolderPath = ExeFolder + DataPrefix;
  // Every archive member read from the disk holds a descriptor of its own while it is open.
  kit::os::RaiseOpenFileLimit();
  if (TestPlayFlag && kit::os::PathExists(ExeFolder + "Game_PosErrorStop.txt")) PosErrorStopBits |= 1;
  return desktopDepth;
}

// 9..15. The game data and the archive settings. False after a refusal (its message box was
// shown); the key text is wiped either way.
bool OpenGameData() {
  SetArchiveAccessEnabled(true);
  RemoveDownloadWorkFolder();
  std::string keyBuffer = FindArchiveKeyFile(-1, ArchiveExtension, ExeFolder, GameFolderPath);
  if (!FindGameData(keyBuffer)) {
    WipeKey(keyBuffer);
    return false;
  }
  std::string extension = ArchiveExtension;
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  SetArchiveExtension(extension);
  SetArchiveKeyString(keyBuffer.empty() ? nullptr : keyBuffer.c_str());
  SetArchivePriority(0);
  WipeKey(keyBuffer);
  return true;
}

// 16..18. Game.dat; a failed load keeps the defaults.
void LoadBasicData() {
  std::string basicDataPath = FormatText("%s%sBasicData/%s", ExeFolder.c_str(), DataPrefix.c_str(), "Game.dat");
  LoadGameDat(basicDataPath, true);
  kit::SetGraphicsOptionA(0);
  kit::SetVolumeCurveOption(Setting16(BasicData::kSetting16DataVersion) <= kOlderVolumeCurveVersion ? 1 : 0);
  kit::SetRunWhenInactive(true);
  MidiAvailable = 1;
  for (int index : {15, 16}) {
    if (index < static_cast<int>(TheBasicData.SettingsBytes.size()) &&
        TheBasicData.SettingsBytes[index] < kMinimumSettingsByte)
      TheBasicData.SettingsBytes[index] = kMinimumSettingsByte;
  }
  if (TestPlayFlag) kit::WriteLog(GetLocalizedText("ゲーム基本情報ファイル読み込み完了\n"));
}

// 19, 20. The screen mode of Game.dat: chip size, game size, magnification and frame rate.
void SetGameScreenMode(int desktopDepth) {
  int bits = desktopDepth == 16 ? 16 : 32;
  int chip = UnsignedSettingsByte(BasicData::kByteChipSize);
  if (chip == 48 || chip == 40 || chip == 32 || chip == 16) ChipSize = chip;
  int gameWidth = Setting16(BasicData::kSetting16ScreenWidth);
  int gameHeight = Setting16(BasicData::kSetting16ScreenHeight);
  if (gameWidth < 1 || gameHeight < 1) {
    gameWidth = 640;
    gameHeight = 480;
  }
  // A stored magnification below 1 would give an empty window.
  Magnification = std::max(1, UnsignedSettingsByte(BasicData::kByteMagnification));
  if (UnsignedSettingsByte(BasicData::kByteFreeScreenSize) == 1 && gameWidth == 320 &&
      gameHeight == 240)
    Magnification = 2;
  ScreenWidth = gameWidth * Magnification;
  ScreenHeight = gameHeight * Magnification;
  // A window larger than the kit can open (a damaged magnification) would leave the kit's screen
  // and the game's apart, with buffers of gigabytes: the game size stands for it.
  if (kit::SetScreenMode(ScreenWidth, ScreenHeight, bits, kRefreshRate) != 0) {
    Magnification = 1;
    ScreenWidth = gameWidth;
    ScreenHeight = gameHeight;
    kit::SetScreenMode(ScreenWidth, ScreenHeight, bits, kRefreshRate);
  }
  kit::SetWindowResizable(true, true);
  kit::SetFullScreenScaling(UnsignedSettingsByte(BasicData::kByteSampleFilter) == 1 ? 0 : 1, 0);
  // A frame rate above 60 still moves the game on by a whole frame per frame.
  FrameUnit = std::max(1, 60 / std::max(1, UnsignedSettingsByte(BasicData::kByteFramesPerSecond)));
  TheSystemState.Reset();
}

// 21..26. The player's settings of Game.ini: window or full screen, the display, the graphics
// way, the warning after a failed start, and the soft mode.
void ApplyPlayerSettings(int desktopDepth) {
  int start = 0, softMode = 0, windowMode = 1, soundMode = 3, frameSkip = 0;
  ReadGameIni(&start, &softMode, &windowMode, &soundMode, &frameSkip);
  if (desktopDepth == 24 && WindowModeSetting == 1) {
    WindowModeSetting = 0;
    kit::os::MessageBox(GetLocalizedText(k24BitNotice), GetLocalizedText("画面モード調整"));
  }
  kit::GetDisplayCount();
  if (DisplayNumberSetting >= 1) {
    kit::SetDisplayIndex(DisplayNumberSetting - 1);
  } else {
    kit::SetDisplayIndex(-1);
    CursorMonitorRect = MonitorUnderCursor();
  }
  kit::SetWindowedMode(WindowModeSetting == 1);
  if (OldDirectXSetting == 1) kit::SetGraphicsApi(1);
  if (start == 1) {
    WindowModeSetting = 1;
    kit::SetWindowedMode(true);
    kit::os::MessageBox(GetLocalizedText(kPreviousStartFailed),
                        GetLocalizedText("起動中です、初期化処理を行っています"));
  }
  if (SoftModeSetting == 1) {
    kit::SetUseHardwareRendering(0);
    kit::SetAllowDirect3D11(0);
    kit::SetGraphicsOptionB(0);
  } else {
    // The mark stays if the kit's start crashes, and the next start warns; the player's other
    // values stay as they were.
    WriteGameIni(1, FrameSkipSetting);
  }
}

// 27, 28. The kit's window and its start. False after a failed start (its message box was shown;
// the start mark in Game.ini is taken back).
bool StartKitWindow() {
  kit::SetWindowStyle(kit::kWindowStyleFramed);
  BuildWindowTitle(true, -1);
  kit::SetWindowScale(1.0, 1.0);
  if (kit::StartKit() == -1) {
    kit::os::MessageBox(GetLocalizedText(kKitFailed), GetLocalizedText("エラー"));
    WriteGameIni(0, FrameSkipSetting);
    return false;
  }
  return true;
}

}  // namespace

int StartGame(const std::string& commandLine, const std::string& exeFolder) {
  PrepareProcess();
  ReadCommandLine(commandLine);
  PrepareKit(exeFolder);
  ChooseMessageLanguage();
  const int desktopDepth = PrepareWindowAndFolders();
  if (!OpenGameData()) return -1;
  LoadBasicData();
  SetGameScreenMode(desktopDepth);
  ApplyPlayerSettings(desktopDepth);
  if (!StartKitWindow()) return -1;
  return 0;
}

int RunGame(const std::string& commandLine, const std::string& exeFolder) {
  // The run ends through ExitGame; a library that ends the process by exit() instead finds the
  // game's globals leaving it as they are.
  WatchForProcessExit();
  if (StartGame(commandLine, exeFolder) == -1) return -1;

  // The loading screen while the rest of the game is made ready.
  BuildWindowTitle(true, 0);
  DrawStartupImage(-1000);
  for (int value = -100; value <= 0; value += 10) ShowWithPause(value);
  RegisterPrivateFonts();
  PreloadArchives();

  DrawStartupImage(7);
  MainWindowHandle = kit::GetMainWindowHandle();
  kit::SetWindowStateHook(TrackWindowMaximize);
  kit::SetImageCreateOption(0);
  RemoveErrorLog();
  BuildWindowTitle(true, 1);
  if (WindowModeSetting != 0) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    for (std::size_t i = 0; i < kExaminedCommandWords && !words[i].empty(); ++i) {
      if (words[i] == "Use_Debug_Window") DebugWindow::Open();
    }
  }
  StartMidi();
  WriteGameIni(0, FrameSkipSetting);
  StartupClipboardText = kit::os::GetClipboardText();
  DrawStartupImage(12);

  // A data file that cannot be read ends the run through the ordinary shutdown, also at a
  // restart while other threads run.
  DbExitProcess = [](int code) { ExitGame(code); };
  SetDataFileExitHook([](int code) { ExitGame(code); });
  SetInterpreterWorld(&TheGameWorld());
  ConnectVariableStore();
  LoadAllDatabases(false);
  LinkDatabases();
  MapScene scene;
  kit::SetGraphicsRestoreCallback(RestoreGraphics);
  DrawStartupImage(17);
  if (TestPlayFlag) kit::WriteLog(GetLocalizedText("タイトル処理開始\n"));

  RunRestartPoint(scene, true);
  RunApplicationLoop(scene);
  // Whether the kit is ending or the game ended, the caller ends the process next (ExitGame),
  // through the one end of the run; its game part runs here, while a test may still look at
  // the kit.
  scene.Release();
  EndGameRun();
  kit::SetGraphicsRestoreCallback(nullptr);
  SetInterpreterWorld(nullptr);
  return 0;
}

void RunApplicationLoop(MapScene& scene) {
  for (;;) {
    if (kit::PumpWindowMessages() != 0) return;
    scene.RunCurrentMode();
    if (TheEngineState.EngineMode == 0) {
      // A return to the title: the game is made again from the restart point.
      TheEngineState.ReinitPending = 1;
      RunRestartPoint(scene, false);
      continue;
    }
    if (TheEngineState.EngineMode == -1) return;
  }
}

void ResetStartUpState() {
  // What the last run's play held outside the objects below lets it go first.
  EndPlay(PlayEvent::kStartUp);
  ResetProcessGlobals();
  ResetGameSettings();
  ResetSystemKeys();
  ResetLoadingScreen();
  ResetFrameCounter();
  ResetInputHistory();
  ResetSystemValueGlobals();
  TheInputState = InputState();
  ResetNotBuiltReports();
  TestPlayFlag = 0;
  FrameUnit = 1;
  LanguageSetting = 1;
  DataPrefix = "Data/";
  ExeFolder.clear();
  GameFolderPath.clear();
  TheBasicData = BasicData();
  // The fonts of the last run were the kit's that ended with it.
  TheFontSet = FontSet();
  SystemDb = Database();
  UserDb = Database();
  VariableDb = Database();
  CommonEvents = CommonEventList();
  CommonEventIndexByName.clear();
  CommonFileIndexByName.clear();
  // The objects a restart makes afresh, as it makes them (after the data they are sized by).
  MakePlayObjectsAfresh(PlayEvent::kStartUp);
  SaveLoadedFlag = false;
  DbExitProcess = ShutdownAndExit;
  SetDataFileExitHook(nullptr);
  SetInterpreterWorld(nullptr);
  kit::ResetKitOptions();
  BeginPlay(PlayEvent::kStartUp);
}

// The engine's run state: the one record through which the frame loop, the event interpreters,
// the map and the message and choice windows exchange what is happening now (the engine mode,
// the pending message and choices and the interpreters waiting on them, the map transfer, the
// screen transition, frame timings and one-frame requests). It is not saved with the game.
//
// A restart replaces the whole record by a freshly built one (TheEngineState = EngineState());
// the transition images are made again after that, because a fresh record holds none.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "state/interpreter_registry.h"
#include "state/system_state.h"

class PanoramaLayer;
class FogLayer;
class TileMapView;

// What the operating system reports about itself. The text box consults the platform id; this
// system always reports the NT family (2), so the old-platform text path is never taken.
struct WindowsVersionRecord {
  uint32_t Size = 0;
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
  char ServicePack[128] = {};
};

inline constexpr uint32_t kWindowsVersionRecordSize = 148;
static_assert(sizeof(WindowsVersionRecord) == kWindowsVersionRecordSize);

// The tile view's cached draw values hold this when nothing is cached.
inline constexpr int32_t kNoTileViewValue = -99999;
// The entry of the tile view's cached range (first column, column end, first row, row end,
// column offset, row offset) that holds its first visible row.
inline constexpr int kTileViewFirstRow = 2;
// The transition countdown rests here when no transition runs.
inline constexpr int32_t kTransitionCountdownFloor = -10;
inline constexpr int kChoiceRowTextCount = 10;
inline constexpr int kFrameTimeHistory = 5;

class EngineState {
 public:
  // A record with its initial values and the transient defaults for the loaded game data.
  EngineState();
  // The global's state before start-up: the initial values without reading the game data,
  // which does not exist yet while globals are being built.
  struct BeforeStartTag {};
  explicit EngineState(BeforeStartTag);

  // 1 running, 0 restart the game, -1 quit.
  int32_t EngineMode = 0;
  // The pending or open message; empty when there is none.
  std::string MessageText;
  // Path of the transition mask image.
  std::string TransitionImageFile;
  // The choice rows, each followed by a line break.
  std::string ChoiceText;
  // 1 while an interpreter waits on the message window, -1 when none does.
  int32_t MessageOwnerKind = -1;
  int32_t ChoiceCount = 0;
  int32_t ChoiceCancelRow = 0;
  int32_t ChoiceFlags = 0;
  // Indent of the choice command whose interpreter waits (the branch slot that gets the
  // result); -1 when none.
  int32_t ChoiceOwnerIndent = -1;
  // The common event reserved to run next; -1 none.
  int32_t ReservedCommonEvent = -1;
  // The message or choice window is up.
  uint8_t WindowOpen = 0;
  uint8_t TransferPending = 0;
  uint8_t TransitionRunning = 0;
  int32_t TransferMap = 0;
  // Target position in half cells.
  int32_t TransferX = 0;
  int32_t TransferY = 0;
  int32_t TransferDirection = 0;
  // The interpreters waiting on the windows, by handle: an interpreter destroyed while it
  // waits (a map event's, on a map change) is simply not found any more.
  InterpreterHandle MessageOwner = 0;
  InterpreterHandle ChoiceOwner = 0;
  uint8_t ChoiceFollowsMessage = 0;
  uint8_t ChoiceAfterMessageClosed = 0;
  uint8_t TransitionPrepared = 0;
  uint8_t TransitionHoldsEvents = 0;
  uint8_t TransitionPlainFade = 1;
  int32_t TransitionDuration = 20;
  // Kit images; the record does not release them (the kit's free-all at a restart does). A
  // mask image of 0 or below is none (-1: the file could not be loaded).
  int32_t TransitionMaskImage = 0;
  int32_t TransitionImage = 0;
  uint8_t TransitionRecapture = 0;
  // A re-initialisation is pending; the next frame carries it out.
  uint8_t ReinitPending = 0;
  int32_t HeldScreenImage = 0;
  // 1 while the message window shows a message.
  int32_t MessageShowing = 0;
  uint8_t MessageComplete = 0;
  uint8_t MessageCloseRequested = 0;
  // The window title: 0 plain, 1 with frame rates, -10 rebuild it plain, -11 with frame rates.
  int32_t TitleBarMode = 0;
  // Cursor row of the choice window; -1 none.
  int32_t ChoiceCursorRow = -1;
  uint8_t ChoiceCloseRequested = 0;
  float SpeedAccumulator = 0.0f;
  uint8_t TilesetReloadPending = 0;
  // Microsecond start times of the last five frames, newest first.
  std::array<int64_t, kFrameTimeHistory> FrameStartTimes{};
  // The first holds the last frame's draw duration in microseconds.
  std::array<int64_t, kFrameTimeHistory> FrameDrawTimes{};
  WindowsVersionRecord WindowsVersion;
  std::string LastMessageText;
  // A string variable or the tileset changed; the map events' graphics are evaluated again.
  uint8_t StringVariablesChanged = 0;
  std::array<std::string, kChoiceRowTextCount> ChoiceRowTexts;
  int32_t StringOperationFlag = 0;
  // Sound manager: the MIDI list item in use (slot + 1) and whether MIDI is paused.
  int32_t MidiListItem = -1;
  uint8_t MidiPaused = 0;
  // 1: the date and time system values are taken in UTC.
  int32_t DateUsesUtc = 0;
  // Seconds added to the clock of the date and time system values.
  int32_t ClockOffset = 0;
  // Per sound kind (BGM, BGS, SE): the System DB data count minus 10, where the entries of
  // sounds played by file name begin.
  std::array<int32_t, 3> SoundListLimits{};
  // Per sound kind: the next by-name entry to use, 0 to 9.
  std::array<int32_t, 3> SoundByNameRing{};
  uint8_t PanoramaReloadPending = 0;
  uint8_t FogReloadPending = 0;
  // The scene's panorama and fog, published by its view reset; nullptr before.
  PanoramaLayer* Panorama = nullptr;
  FogLayer* Fog = nullptr;
  // The scene's tile map view, published likewise; nullptr before.
  const TileMapView* TileView = nullptr;
  // Sound manager: field 1 of the current BGM's and BGS's System DB entry; 0 none.
  int32_t BgmVolumeSetting = 0;
  int32_t BgsVolumeSetting = 0;
  // Commands run by all interpreters in this frame.
  int32_t CommandsThisFrame = 0;
  // 1 for game data of version 2.02 and below.
  int32_t LegacyTextLayout = 0;
  // Sound manager: the volume given with the last sound named by file.
  int32_t LastByNameVolume = 0;
  // 0 or 1: the cursor is to be held inside the window.
  int32_t MouseConfined = 1;
  // The game allows the confinement.
  int32_t MouseConfineAllowed = 0;
  // The download worker's status of the last request.
  int32_t DownloadStatus = 0;
  // A restored map had no saved layers; the frame reloads them.
  uint8_t MapLayersReloadPending = 0;
  std::string LastErrorText;
  // Flag of the chip-overwrite and tileset commands.
  uint8_t TilesetCommandFlag = 1;
  // The interpreter being run; error locations name it.
  InterpreterHandle RunningInterpreter = 0;
  // Stored by the tile view's draw, read by the variable operation.
  int32_t TileViewValue = 0;
  // Extra wait in milliseconds; the game loop consumes it.
  int32_t ExtraWait = 0;
  std::array<int32_t, 6> TileViewCache{};
  // The rows the map's draw order keeps above the screen while zoomed, as a row number (-1 or
  // below); it only goes down.
  int32_t ZoomedUpperMargin = -1;
  // Millisecond time of the frame start.
  int32_t FrameStartMs = 0;
  int32_t RunningTransitionKind = -1;
  int32_t RunningTransitionMask = -1;
  int32_t TransitionCountdown = -1;
  int32_t RunningTransitionDuration = -1;
  // Set by the system keys, handled and cleared by the next frame.
  int32_t KeyRequest = 0;
  // Stored by the scene's view reset, read by the system values.
  int32_t ViewValueX = 0;
  int32_t ViewValueY = 0;
  // What HeldScreenImage was captured with, so that the frames of a frozen screen draw over it
  // only what it lacks: the tone shown then, and (HeldScreenFiltered 1) the map filter the
  // captured frame went through.
  std::array<int16_t, 3> HeldScreenTone{};
  uint8_t HeldScreenFiltered = 0;
  ScreenFilterSet HeldScreenMapFilter;

  // The defaults of the transient window values.
  void ResetTransientState();
  // -1 keeps MouseConfined, any other value sets it clamped to 0..1; then holds the cursor
  // inside the window or lets it go.
  void ConfineMouse(int32_t setting);
  // The window title is set again at the next title update, in the mode it shows (the game's
  // title, or the frame-rate line the player chose).
  void RebuildTitleBar();
  // Once per updated frame: the transition countdown, then the cursor confinement.
  void UpdateTimers();

  // Screen transitions. The images are made again by every caller that lost or replaced them:
  // TransitionImage and HeldScreenImage at the screen size in whole magnification steps; also
  // clears ReservedCommonEvent.
  void CreateTransitionBuffers();
  // Applies a transition setting: n >= 0 the mask of System DB type 11 entry n, over frames,
  // holding the interpreters when hold is set; -2 loads the stored mask again (after the kit
  // lost its images) and changes nothing else; any other n a plain fade. An entry the System DB
  // does not have is reported as any read of it is, unless quiet (a load reading back what the
  // game set and reported then): it gives what the failed read gives, without the report.
  void LoadTransitionImage(int32_t n, int32_t frames, uint8_t hold, bool quiet = false);
  // Frees the mask image of the setting (not one a running transition still uses) and clears it.
  void ReleaseTransitionMask();
  // Starts the transition of the current setting over the captured screen (drawn by
  // screen/screen_transition.h).
  void StartTransition();
  // Stops a running transition at once.
  void CancelTransition();
  // A running transition keeps the interpreters from starting commands.
  bool TransitionHoldsInterpreters() const;
};

extern EngineState TheEngineState;

// The message language from a game's language value (system variable 141, kept in saves): 0
// Japanese, 1 and up English, -1 the language the game's data starts in; the window title follows.
void ApplyGameLanguage(int32_t gameLanguage);

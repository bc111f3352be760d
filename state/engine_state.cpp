#include "state/engine_state.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "data/game_data_version.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/window.h"
#include "state/game_settings.h"

namespace {

// Game data of this version and below lays texts out the old way.
constexpr int kLastLegacyTextLayoutVersion = 202;
// The NT family's platform id; the old-platform text path is taken below it.
constexpr uint32_t kPlatformIdNt = 2;
constexpr int32_t kTransitionMaskType = 11;
// What a read of a cell the database does not have gives.
constexpr const char* kFailedReadText = "<<ERROR>>";
constexpr int32_t kReloadTransition = -2;

// Transition masks are named by the game data; a name that leaves the game folder loads nothing,
// as a missing file does.
int LoadTransitionMask(const std::string& path) {
  if (path.compare(0, GameFolderPath.size(), GameFolderPath) != 0) return -1;
  if (!IsInsideGameFolder(path.substr(GameFolderPath.size()))) return -1;
  return kit::LoadBlendImage(path);
}

WindowsVersionRecord ThisSystemsVersion() {
  WindowsVersionRecord version;
  version.Size = kWindowsVersionRecordSize;
  version.MajorVersion = 6;
  version.MinorVersion = 2;
  version.BuildNumber = 9200;
  version.PlatformId = kPlatformIdNt;
  return version;
}

}  // namespace

EngineState TheEngineState{EngineState::BeforeStartTag{}};

namespace {

// The transition mask's file replaced by the game or a download: the setting's mask is read
// from it again.
void TransitionMaskFileChanged(const std::string& path) {
  EngineState& engine = TheEngineState;
  if (engine.TransitionImageFile.empty() ||
      FilePathKey(engine.TransitionImageFile) != FilePathKey(path)) {
    return;
  }
  engine.LoadTransitionImage(kReloadTransition, 0, 0);
}

const bool kTransitionMaskHearsFiles =
    RegisterGameFileHolder("transition mask", {nullptr, TransitionMaskFileChanged});

}  // namespace

EngineState::EngineState(BeforeStartTag) {
  WindowsVersion = ThisSystemsVersion();
  TileViewCache.fill(kNoTileViewValue);
}

EngineState::EngineState() : EngineState(BeforeStartTag{}) { ResetTransientState(); }

void EngineState::ResetTransientState() {
  MessageText.clear();
  MessageOwnerKind = -1;
  ChoiceCount = 0;
  ChoiceCancelRow = 0;
  ChoiceFlags = 0;
  ChoiceOwnerIndent = -1;
  BgmVolumeSetting = 0;
  BgsVolumeSetting = 0;
  WindowOpen = 0;
  ReservedCommonEvent = -1;
  MessageOwner = 0;
  ChoiceOwner = 0;
  ChoiceCursorRow = -1;
  ChoiceCloseRequested = 0;
  MessageCloseRequested = 0;
  LegacyTextLayout = GameDataVersion() <= kLastLegacyTextLayoutVersion ? 1 : 0;
  DateUsesUtc = 0;
  ClockOffset = 0;
  TileViewCache.fill(kNoTileViewValue);
}

void EngineState::ConfineMouse(int32_t setting) {
  if (setting != -1) MouseConfined = std::clamp(setting, 0, 1);
  if (WindowModeSetting != 0 && MouseConfined != 0 && MouseConfineAllowed != 0) {
    kit::Point origin = kit::GetClientOrigin();
    double scale = kit::GetWindowScale();
    kit::Rect clip;
    clip.left = origin.x;
    clip.top = origin.y;
    clip.right = static_cast<int>(std::trunc(origin.x + scale * ScreenWidth));
    clip.bottom = static_cast<int>(std::trunc(origin.y + scale * ScreenHeight));
    kit::ConfineCursor(clip);
  } else {
    kit::ReleaseCursor();
  }
}

void EngineState::RebuildTitleBar() {
  constexpr int32_t kRebuildPlain = -10, kRebuildWithRates = -11;
  TitleBarMode = TitleBarMode == 1 || TitleBarMode == kRebuildWithRates ? kRebuildWithRates
                                                                       : kRebuildPlain;
}

void EngineState::UpdateTimers() {
  // A countdown set from a variable may lie anywhere in the int range.
  TransitionCountdown = static_cast<int32_t>(std::max<int64_t>(
      kTransitionCountdownFloor, static_cast<int64_t>(TransitionCountdown) - FrameUnit));
  if (kit::IsWindowActive()) ConfineMouse(-1);
}

void EngineState::CreateTransitionBuffers() {
  kit::DeleteImage(TransitionImage);
  kit::DeleteImage(HeldScreenImage);
  TransitionImage = HeldScreenImage = 0;
  ReservedCommonEvent = -1;
  const int magnification = std::max(Magnification, 1);
  const int width = ScreenWidth / magnification * magnification;
  const int height = ScreenHeight / magnification * magnification;
  TransitionImage = kit::CreateBlankImage(width, height, 0);
  HeldScreenImage = kit::CreateBlankImage(width, height, 0);
}

void EngineState::ReleaseTransitionMask() {
  // A running transition keeps its own mask until it ends.
  if (TransitionMaskImage >= 1 && TransitionMaskImage != RunningTransitionMask) {
    kit::DeleteImage(TransitionMaskImage);
  }
  TransitionMaskImage = 0;
}

void EngineState::LoadTransitionImage(int32_t n, int32_t frames, uint8_t hold, bool quiet) {
  if (n == kReloadTransition) {
    // The stored mask read again: one that cannot be read now (damaged, deleted) keeps what it
    // held, and is read again when the game replaces its file.
    if (TransitionImageFile.empty()) return;
    const int fresh = LoadTransitionMask(TransitionImageFile);
    if (fresh < 1) return;
    ReleaseTransitionMask();
    TransitionMaskImage = fresh;
    return;
  }
  ReleaseTransitionMask();
  if (n >= 0) {
    const bool missing =
        n >= SystemDb.GetDataCount(kTransitionMaskType) || SystemDb.GetFieldCount(kTransitionMaskType) < 1;
    TransitionImageFile =
        GameFolderPath + (quiet && missing ? std::string(kFailedReadText) : SystemDb.GetString(kTransitionMaskType, n, 0));
    TransitionMaskImage = LoadTransitionMask(TransitionImageFile);
    TransitionPlainFade = 0;
    TransitionDuration = frames;
    TransitionHoldsEvents = hold;
  } else {
    TransitionImageFile.clear();
    TransitionPlainFade = 1;
    TransitionDuration = frames;
    TransitionHoldsEvents = hold;
  }
}

void EngineState::StartTransition() {
  TransitionPrepared = 0;
  TransitionRunning = 1;
  if (RunningTransitionMask != TransitionMaskImage) kit::DeleteImage(RunningTransitionMask);
  RunningTransitionKind = TransitionPlainFade;
  RunningTransitionMask = TransitionMaskImage;
  RunningTransitionDuration = TransitionCountdown = TransitionDuration;
}

void EngineState::CancelTransition() {
  TransitionRecapture = 0;
  TransitionRunning = 0;
  RunningTransitionKind = -1;
  if (RunningTransitionMask != TransitionMaskImage) {
    kit::DeleteImage(RunningTransitionMask);
    RunningTransitionMask = -1;
  }
}

bool EngineState::TransitionHoldsInterpreters() const {
  return TransitionRunning && (TransitionHoldsEvents || TransitionRecapture);
}

void ApplyGameLanguage(int32_t gameLanguage) {
  LanguageSetting = gameLanguage == -1 ? StartLanguage(TheBasicData) : (gameLanguage <= 0 ? 0 : 1);
  TheEngineState.RebuildTitleBar();
}

/*
 * Builds the running map from the map list, the map file and a tileset, advances it frame by
 * frame, and writes it to or reads it back from a save. LoadMap creates the events that Update
 * steps and that Restore later overlays with saved state. The start calls for scroll, shake and
 * zoom record targets and rates, and Update turns these into movement and shown values. Loading
 * and map sounds pass their results on through the shared engine and system state, where a failed
 * load shows as engine mode -1.
 */
#include "map/current_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

CurrentMap TheMap;

namespace {

constexpr int32_t kMapListType = 0;
// Column numbers in the map list. A database may have fewer columns, so the sound and panorama
// code compares the field count before it trusts the later ones.
enum MapListField : int32_t {
  kFieldFileName = 0,
  kFieldBgm = 1,
  kFieldBgs = 2,
  kFieldLoop = 3,
  kFieldPanorama = 4,
  kFieldBgmFile = 5,
  kFieldBgsFile = 6,
  kFieldPanoramaText = 7,
};
// In a BGM or BGS cell this value means that the sound is named by the text column instead of by
// number.
constexpr int32_t kSoundByFileName = -3;
constexpr int32_t kPanoramaByText = -3;
constexpr int kMapSoundFade = 5;
constexpr int32_t kFullMapVolume = 100;
constexpr int kInstantScrollSpeed = 8;
// A shake with at least this many frames left is not counted down, so it runs until it is stopped
// or replaced.
constexpr int32_t kEndlessShakeFrames = 100000;
// Save formats whose layout differs.
constexpr int kFormatIntFlags = 100;
constexpr int kFormatLayers = 105;
constexpr int kFormatZoom = 114;
constexpr int kFormatOwnFlags = 115;
constexpr int kFormat32Autotiles = 138;
// Before format 138 the flag list had 16 entries ahead of the base tiles; now it has 32.
constexpr int kLegacyAutotileSlots = 16;
// Written where the first tile would stand, so Restore can tell the two layouts apart by reading
// one integer.
constexpr int32_t kLayersNotSaved = -1;
constexpr int kZoomValueCount = 11;
// Layers that were not saved are still sized by the saved width and height: bounded by this many
// tiles instead of by the bytes left (the map file reader's bound for maps without layers).
constexpr int64_t kMaxUnsavedLayerTiles = (int64_t{1} << 22) * kMapLayerCount;

// Keeps the low 32 bits: 2147483648 becomes -2147483648.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A cell of the map list read without a report: the fallback when the entry or field is missing.
int32_t MapListInt(int32_t mapId, int32_t field, int32_t fallback = 0) {
  const int32_t* cell = SystemDb.GetIntCell(kMapListType, mapId, field);
  return cell ? *cell : fallback;
}

std::string MapListString(Database& systemDb, int32_t mapId, int32_t field) {
  if (mapId < 0 || mapId >= systemDb.GetDataCount(kMapListType)) return std::string();
  if (field >= systemDb.GetFieldCount(kMapListType)) return std::string();
  return systemDb.GetString(kMapListType, mapId, field);
}

std::string MapListString(int32_t mapId, int32_t field) { return MapListString(SystemDb, mapId, field); }

// Negative exponents truncate to 0 and exponents from 31 up stop at 2147483647, so the cast back
// to 32 bits stays in range.
int32_t PowerOfTwo(int32_t exponent) {
  double value = std::trunc(std::pow(2.0, exponent));
  return static_cast<int32_t>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Speed 7 gives 256 and speed 9 gives 512; speed 8 between them is the instant one and scales with
// the distance instead.
int32_t ScrollBaseStep(int32_t speed, int32_t distance) {
  if (speed == kInstantScrollSpeed) {
    const int32_t twoChips = 2 * std::max(1, ChipSize);
    // The distance is capped before multiplying so the product stays within 2000000000: with a
    // chip size of 16, twoChips is 32 and the cap is 62500000.
    return twoChips * std::min(distance, 2000000000 / twoChips);
  }
  return PowerOfTwo(speed < kInstantScrollSpeed ? speed + 1 : speed);
}

// Swings the offset back and forth between plus and minus Strength * 128. With Strength 4, Speed 8
// and FrameUnit 16 a step is 4 * 8 * 64 / 16 / 10 = 12, and the direction turns once the offset
// passes 512.
void StepShakeAxis(ShakeAxis& axis) {
  if (axis.FramesLeft <= 0 && axis.Offset == 0) return;
  // In 128 bits, wrapped to 32 as the event arithmetic is: the largest strength and speed
  // together pass even 64 bits.
  const __int128 product = static_cast<__int128>(axis.Speed) * axis.Strength * axis.Sign * 64;
  const __int128 step = product / std::max(1, FrameUnit) / 10;
  const int32_t increment = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(step)));
  const int64_t offset = axis.Offset;
  // Once the frames are used up the offset keeps moving until a step would reach or cross 0, then
  // rests there, so the picture glides back instead of jumping.
  if (axis.FramesLeft > 1 || offset * (offset + increment) > 0) {
    axis.Offset = Wrap32(offset + increment);
  } else {
    axis.Offset = 0;
  }
  const int64_t limit = static_cast<int64_t>(axis.Strength) * 128;
  if (axis.Offset > limit) axis.Sign = -1;
  if (axis.Offset < -limit) axis.Sign = 1;
  if (axis.FramesLeft >= 1 && axis.FramesLeft < kEndlessShakeFrames) --axis.FramesLeft;
}

// Interpolates backwards from the target, so 0 frames left gives exactly the target whatever the
// division rounds. From 100 to 200 over 10 frames, 9 left gives 200 - 9 * 100 / 10 = 110.
int32_t ZoomValue(int32_t target, int32_t start, int32_t framesLeft, int32_t total) {
  return Wrap32(target - static_cast<int64_t>(framesLeft) * (static_cast<int64_t>(target) - start) /
                             std::max(1, total));
}

// Reads a count and checks that count items of itemSize bytes fit in what is left.
bool ReadCount(SaveBuffer& buffer, int32_t& count, int64_t itemSize) {
  if (!buffer.ReadInt32(count)) return false;
  // Callers size their lists by this count, so it has to be checked before any allocation.
  if (count < 0 || !buffer.Require(static_cast<int64_t>(count) * itemSize)) {
    buffer.SaveBroken = 1;
    return false;
  }
  return true;
}

// A number outside the list yields a shared empty tileset, so the caller gets a valid reference
// either way.
const ::Tileset& TilesetAt(const ::TilesetList& list, int32_t number) {
  static const ::Tileset empty;
  if (number < 0 || number >= list.Count()) return empty;
  return list.Tilesets[static_cast<std::size_t>(number)];
}

}  // namespace

CurrentMap::CurrentMap() { Reset(); }

// Leaves the map data, tileset and tile flags alone; LoadMap replaces those.
void CurrentMap::Reset() {
  MapId = -1;
  ScrollX = ScrollY = 0;
  ZoomTargetX = ZoomStartX = ZoomTargetY = ZoomStartY = 0;
  ZoomTotalFrames = ZoomFramesLeft = ZoomX = ZoomY = 0;
  // The target has to be 100 as well as the shown value, because Update copies the target over the
  // shown value when no zoom is running.
  ZoomTargetPercent = ZoomStartPercent = ZoomPercent = 100;
  MapRefreshRequest = 0;
  FrameCounter = 0;
  ShakeHorizontal = ShakeAxis();
  ShakeVertical = ShakeAxis();
  ShakeOffsetX = ShakeOffsetY = 0;
  Events.clear();
  Runners.clear();
  ReservedValues.clear();
}

// The index also fits Events, since LoadMap builds one event per record in the same order.
int CurrentMap::FindMapEventIndex(int32_t eventId) const { return MapData.FindEventIndex(eventId); }

void CurrentMap::LoadMap(int32_t mapId) {
  // Set before the file is read, so after a failed load it already names the new map while the map
  // data is still the old one.
  MapId = mapId;
  ::MapData loaded;
  if (!LoadMapFile(loaded, MapListString(mapId, kFieldFileName))) {
    TheEngineState.EngineMode = -1;
    return;
  }
  MapData = std::move(loaded);
  Tileset = TilesetAt(TilesetList, MapData.Header.TilesetNumber);
  BaseChipImage = Tileset.ImageNames[0];
  // Image 0 of the tileset is the base chip image, so autotile image i comes from tileset image i
  // + 1.
  for (int i = 0; i + 1 < kAutotileImageCount; ++i) AutotileImages[i] = Tileset.ImageNames[i + 1];
  TileFlags = Tileset.Flags;
  // A second copy of the tileset's flags, which stays as it is when Restore overwrites TileFlags
  // with saved ones.
  InitialTileFlags = TileFlags;
  TileTags = Tileset.Tags;
  ScrollX = ScrollY = 0;
  MapRefreshRequest = 0;

  Events.clear();
  Events.reserve(MapData.Events.size());
  // Each event takes the pages of its record; the map keeps the records' ids, names and places.
  for (MapEvent& record : MapData.Events) {
    // The pages are moved out before the record is copied, so the copy is made without them. The
    // record's list is then cleared because a moved-from vector has no specified content.
    std::vector<EventPage> pages = std::move(record.Pages);
    record.Pages.clear();
    MapEvent definition = record;
    definition.Pages = std::move(pages);
    Events.emplace_back(mapId, std::move(definition));
  }
  // Runners live on across map changes until the list is emptied.
  if (Runners.empty()) {
    // Only common events of start kind 2 or 3 get a runner.
    for (int32_t number = 0; number < CommonEvents.Count(); ++number) {
      int kind = CommonEvents[static_cast<std::size_t>(number)].StartKind();
      if (kind == 2 || kind == 3) Runners.emplace_back(number);
    }
  }
  // Ends a scroll command still under way from the previous map.
  ScrollDirectionX = ScrollDirectionY = 0;
  ScrollDistanceX = ScrollDistanceY = 0;
  ScrollStepX = ScrollStepY = 4;

  const int32_t fields = SystemDb.GetFieldCount(kMapListType);
  if (fields > kFieldPanorama) {
    int32_t panorama = MapListInt(mapId, kFieldPanorama, -2);
    // From -1 up the cell is a panorama number, -3 takes the text column, and other values,
    // including the fallback -2, leave the current panorama.
    if (panorama >= -1) {
      TheSystemState.PanoramaNumber = panorama;
    } else if (panorama == kPanoramaByText && fields > kFieldPanoramaText) {
      // Carriage returns are dropped so that splitting at line feeds also works for text with CRLF
      // line ends.
      std::string text;
      for (char c : MapListString(mapId, kFieldPanoramaText))
        if (c != '\r') text += c;
      std::vector<std::string> lines;
      std::size_t from = 0;
      // The text "sky.png", "2", "0", "4" on four lines gives the file sky.png, scroll values 2
      // and 0, and divisor 4.
      while (!text.empty()) {
        std::size_t at = text.find('\n', from);
        lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
      }
      // A missing line or one without a number counts as 0.
      auto number = [&](std::size_t line) {
        return line < lines.size() ? static_cast<int32_t>(std::strtol(lines[line].c_str(), nullptr, 10)) : 0;
      };
      TheSystemState.PanoramaFile = lines.empty() ? std::string() : lines[0];
      TheSystemState.PanoramaScrollX = number(1);
      TheSystemState.PanoramaScrollY = number(2);
      TheSystemState.PanoramaScrollDivisor = number(3);
      TheEngineState.PanoramaReloadPending = 1;
      // Without a file name there is nothing to reload, so the request just made is withdrawn.
      if (TheSystemState.PanoramaFile.empty()) {
        TheEngineState.PanoramaReloadPending = 0;
        TheSystemState.PanoramaNumber = -1;
      }
    }
  }
  // 1 loops along X, 2 along Y, 3 along both; any other value loops neither.
  const int32_t loop = MapListInt(mapId, kFieldLoop);
  LoopX = (loop == 1 || loop == 3) ? 1 : 0;
  LoopY = (loop == 2 || loop == 3) ? 1 : 0;

  EventNameIndex.clear();
  // When several events share a name, the last one in the map file keeps the entry.
  for (const MapEvent& event : MapData.Events) EventNameIndex[event.Name] = event.Id;
}

std::string CurrentMap::FileNameOf(int32_t mapId) { return MapListString(mapId, kFieldFileName); }

std::string CurrentMap::FileNameOf(Database& systemDb, int32_t mapId) {
  return MapListString(systemDb, mapId, kFieldFileName);
}

// Takes only the size and layers from the file; events, scroll and tile flags stay, which is what
// a restored save without layers needs.
void CurrentMap::ReloadLayers(int32_t mapId) {
  MapId = mapId;
  ::MapData loaded;
  if (!LoadMapFile(loaded, MapListString(mapId, kFieldFileName))) {
    TheEngineState.EngineMode = -1;
    return;
  }
  // The layers with the size they were drawn at: the author may have resized the map since
  // the save, and the saved size no longer matches the file's layers.
  MapData.Header.Width = loaded.Header.Width;
  MapData.Header.Height = loaded.Header.Height;
  MapData.Layers = std::move(loaded.Layers);
}

void CurrentMap::PlayMapSounds() {
  const int32_t fields = SystemDb.GetFieldCount(kMapListType);
  // The map's volume is full unless a sound named by file gave its own.
  int32_t bgmVolume = kFullMapVolume;
  // The fallback -2 matches neither branch below, so a missing cell starts no new BGM.
  const int32_t bgm = MapListInt(MapId, kFieldBgm, -2);
  if (bgm == kSoundByFileName && fields > kFieldBgmFile) {
    int slot = TheSoundManager.LoadFileSound(kSoundBgm, kMapSoundFade, 0, kFullMapVolume, 100, 0,
                                             MapListString(MapId, kFieldBgmFile));
    if (slot != kSoundPlayedByName) TheSoundManager.Play(kSoundBgm, slot, kMapSoundFade, 0, -1);
    bgmVolume = TheEngineState.LastByNameVolume;
  } else if (bgm >= -1) {
    TheSoundManager.Play(kSoundBgm, bgm, kMapSoundFade, 0, -1);
  }
  // Reached whichever branch ran: even a cell that starts nothing sets the BGM volume, to 100.
  TheSystemState.BgmPlayValues[0] = bgmVolume;
  TheSoundManager.ChangeVolume(kSoundBgm, bgmVolume, TheSystemState.BgmVolumeCorrection);

  int32_t bgsVolume = kFullMapVolume;
  const int32_t bgs = MapListInt(MapId, kFieldBgs, -2);
  if (bgs == kSoundByFileName && fields > kFieldBgsFile) {
    int slot = TheSoundManager.LoadFileSound(kSoundBgs, kMapSoundFade, 0, kFullMapVolume, 100, 0,
                                             MapListString(MapId, kFieldBgsFile));
    // As for the BGM, the answer -10 means the sound plays already (or nothing is to play).
    if (slot != kSoundPlayedByName) TheSoundManager.Play(kSoundBgs, slot, kMapSoundFade, 0, -1);
    bgsVolume = TheEngineState.LastByNameVolume;
  } else if (bgs >= -1) {
    TheSoundManager.Play(kSoundBgs, bgs, kMapSoundFade, 0, -1);
  }
  TheSystemState.BgsPlayValues[0] = bgsVolume;
  TheSoundManager.ChangeVolume(kSoundBgs, bgsVolume, TheSystemState.BgsVolumeCorrection);
}

void CurrentMap::RefreshEvents() {
  if (MapId >= 0) {
    for (Game_Event& event : Events) event.Refresh();
    for (CommonEventRunner& runner : Runners) runner.Refresh();
  }
  // Cleared after the refreshes, so a request raised by one of them is dropped too and causes no
  // second pass. With no map loaded the request is cleared without any refresh.
  MapRefreshRequest = 0;
}

// Pending page refreshes come first, so the events update with their current pages; scroll, shake
// and zoom are settled before the events run.
void CurrentMap::Update() {
  TheEngineState.CommandsThisFrame = 0;
  if (MapRefreshRequest) RefreshEvents();
  if (ScrollDistanceX > 0) {
    // The last step is cut to what is left, so the scroll covers exactly its distance: 10 at step
    // 4 goes 4, 4, 2.
    int32_t step = std::clamp(ScrollStepX, -ScrollDistanceX, ScrollDistanceX);
    if (ScrollDirectionX == 4) ScrollLeft(step);
    if (ScrollDirectionX == 6) ScrollRight(step);
    // Counted down by the step asked for, even if the map edge held the scroll back, so a scroll
    // against the edge still ends.
    ScrollDistanceX = std::max(0, ScrollDistanceX - step);
  }
  if (ScrollDistanceY > 0) {
    int32_t step = std::clamp(ScrollStepY, -ScrollDistanceY, ScrollDistanceY);
    if (ScrollDirectionY == 8) ScrollUp(step);
    if (ScrollDirectionY == 2) ScrollDown(step);
    ScrollDistanceY = std::max(0, ScrollDistanceY - step);
  }
  UpdateShake();
  // The stored chip-size byte, signed, not the chip size in use.
  const int64_t chipByte = SettingsByte(BasicData::kByteChipSize);
  // With a chip byte of 16, an offset of 512 (the limit at Strength 4) gives 16 * 512 / 2048 = 4
  // pixels.
  ShakeOffsetX = Wrap32(chipByte * ShakeHorizontal.Offset / 2048);
  ShakeOffsetY = Wrap32(chipByte * ShakeVertical.Offset / 2048);

  if (ZoomFramesLeft < 1) {
    ZoomX = ZoomTargetX;
    ZoomY = ZoomTargetY;
    ZoomPercent = ZoomTargetPercent;
  } else {
    // Counted down before the values are computed, so the last frame of the zoom shows the target
    // itself.
    --ZoomFramesLeft;
    if (ZoomFramesLeft == 0) ZoomStartPercent = ZoomTargetPercent;
    ZoomX = ZoomValue(ZoomTargetX, ZoomStartX, ZoomFramesLeft, ZoomTotalFrames);
    ZoomY = ZoomValue(ZoomTargetY, ZoomStartY, ZoomFramesLeft, ZoomTotalFrames);
    ZoomPercent = ZoomValue(ZoomTargetPercent, ZoomStartPercent, ZoomFramesLeft, ZoomTotalFrames);
  }

  for (std::size_t i = 0; i < Events.size(); ++i) {
    Events[i].Update();
    // A stop request leaves the remaining events and the frame counter untouched for this frame.
    if (ReplayStopRequest) return;
  }
  FrameCounter = (FrameCounter + 1) % kMapFrameCounterWrap;
}

void CurrentMap::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
  // A distance of 0 also gets a direction, but Update ignores an axis with nothing left to scroll.
  ScrollDirectionX = dx > 0 ? 6 : 4;
  ScrollDirectionY = dy > 0 ? 2 : 8;
  // Widened first, because the absolute value of the smallest 32-bit number does not fit in 32
  // bits.
  const int64_t absX = std::llabs(static_cast<int64_t>(dx));
  const int64_t absY = std::llabs(static_cast<int64_t>(dy));
  ScrollDistanceX = Wrap32(absX);
  ScrollDistanceY = Wrap32(absY);
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  // Without a distance there is no direction to split the speed along, and the division below
  // would be by 0.
  if (length == 0.0) {
    ScrollStepX = ScrollStepY = 1;
    return;
  }
  auto step = [&](int64_t distance) {
    // Each axis gets its share of the speed so that both end together. For dx 300, dy 400 and
    // speed 3 the base is 16 and the length 500, giving steps of 9 and 12, and each axis takes 34
    // frames.
    double value = std::trunc(ScrollBaseStep(speed, Wrap32(distance)) * (static_cast<double>(distance) / length));
    // At least 1, or a nearly straight scroll could never finish its shorter axis.
    return value < 1.0 ? 1 : static_cast<int32_t>(std::min(value, 2147483647.0));
  };
  ScrollStepX = step(absX);
  ScrollStepY = step(absY);
}

bool CurrentMap::IsScrolling() const { return ScrollDistanceX > 0 || ScrollDistanceY > 0; }

void CurrentMap::StartShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) {
  // Any other kind is ignored.
  ShakeAxis* axis = kind == 0 ? &ShakeVertical : kind == 1 ? &ShakeHorizontal : nullptr;
  if (!axis) return;
  axis->Strength = PowerOfTwo(strength);
  axis->Speed = PowerOfTwo(speed);
  // One more than asked, because StepShakeAxis starts to settle the shake when a single frame is
  // left: 10 frames give 10 free steps first. Asking for 99999 or more therefore reaches the
  // endless range.
  axis->FramesLeft = Wrap32(static_cast<int64_t>(frames) + 1);
  axis->Sign = 1;
}

// Only the frame counts are cleared. Strength and speed stay, since StepShakeAxis still needs them
// to bring the offset back to 0.
void CurrentMap::StopShake() {
  ShakeHorizontal.FramesLeft = 0;
  ShakeVertical.FramesLeft = 0;
}

void CurrentMap::UpdateShake() {
  StepShakeAxis(ShakeHorizontal);
  StepShakeAxis(ShakeVertical);
}

void CurrentMap::StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
  const int32_t total = std::max(1, ZoomTotalFrames);
  // The new zoom starts from the value the old one has reached, so replacing a running zoom causes
  // no jump: 100 to 200 with half the frames left starts at 150. The old targets are needed here
  // and so are overwritten only afterwards.
  ZoomStartPercent = ZoomValue(ZoomTargetPercent, ZoomStartPercent, ZoomFramesLeft, total);
  // At 100 percent the centre makes no visible difference, so the zoom starts at the new centre
  // rather than sliding there from the old one.
  if (ZoomStartPercent == 100) {
    ZoomStartX = x;
    ZoomStartY = y;
  } else {
    ZoomStartX = ZoomValue(ZoomTargetX, ZoomStartX, ZoomFramesLeft, total);
    ZoomStartY = ZoomValue(ZoomTargetY, ZoomStartY, ZoomFramesLeft, total);
  }
  ZoomTargetX = x;
  ZoomTargetY = y;
  ZoomTargetPercent = percent;
  // With 0 frames the next Update shows the target at once.
  ZoomTotalFrames = ZoomFramesLeft = frames;
}

// Restore reads these values back in the same order, so a change here needs its counterpart there
// and a format check for older saves.
void CurrentMap::Save(SaveBuffer& buffer, bool layersNotSaved) const {
  buffer.WriteInt32(MapId);
  buffer.WriteInt32(ScrollX);
  buffer.WriteInt32(ScrollY);
  // The size comes from the layer itself rather than the header, so it agrees with the tiles
  // written. Tiles go out column by column.
  const int32_t width = static_cast<int32_t>(MapData.Layers[0].size());
  const int32_t height = width > 0 ? static_cast<int32_t>(MapData.Layers[0][0].size()) : 0;
  buffer.WriteInt32(width);
  buffer.WriteInt32(height);
  if (layersNotSaved) {
    buffer.WriteInt32(kLayersNotSaved);
  } else {
    for (const auto& layer : MapData.Layers)
      for (const auto& column : layer) buffer.WriteInt32s(column.data(), column.size());
  }
  buffer.WriteString32(BaseChipImage);
  for (int i = 0; i + 1 < kAutotileImageCount; ++i) buffer.WriteString32(AutotileImages[i]);
  buffer.WriteInt32(static_cast<int32_t>(TileFlags.size()));
  buffer.WriteInt32s(TileFlags.data(), TileFlags.size());
  buffer.WriteInt32(static_cast<int32_t>(Events.size()));
  for (const Game_Event& event : Events) event.Save(buffer);
  for (int32_t value : {ZoomTargetX, ZoomStartX, ZoomTargetY, ZoomStartY, ZoomTargetPercent,
                        ZoomStartPercent, ZoomTotalFrames, ZoomFramesLeft, ZoomX, ZoomY, ZoomPercent})
    buffer.WriteInt32(value);
  buffer.WriteInt32(static_cast<int32_t>(ReservedValues.size()));
  for (int32_t value : ReservedValues) buffer.WriteInt32(value);
}

bool CurrentMap::Restore(SaveBuffer& buffer, bool intoGame) {
  const int format = buffer.SaveFormatNumber;
  int32_t mapId = 0;
  if (!buffer.ReadInt32(mapId)) return false;
  // Has to come before the reads below: it resets the scroll and rebuilds the events and flags
  // that the saved values then overwrite.
  if (intoGame) LoadMap(mapId);
  MapId = mapId;
  if (!buffer.ReadInt32(ScrollX) || !buffer.ReadInt32(ScrollY)) return false;

  // Older saves hold no size or layers, so the map keeps the ones it has.
  if (format >= kFormatLayers) {
    int32_t width = 0, height = 0, first = 0;
    if (!buffer.ReadInt32(width) || !buffer.ReadInt32(height)) return false;
    if (width < 0 || height < 0 || !buffer.ReadInt32(first)) {
      buffer.SaveBroken = 1;
      return false;
    }
    // Cells of one layer: below 2^62, so the limits are compared by division, never by a
    // product that could pass 64 bits.
    const int64_t cells = int64_t{width} * height;
    if (first != kLayersNotSaved) {
      // The sizes must fit in what is left before anything is sized by them.
      buffer.SetPosition(buffer.Position() - 4);
      // A cell takes 4 bytes in each layer; with three layers, 120 bytes left allow at most 10
      // cells.
      if (cells > buffer.Remaining() / (4 * kMapLayerCount)) {
        buffer.SaveBroken = 1;
        return false;
      }
    } else if (cells > kMaxUnsavedLayerTiles / kMapLayerCount) {
      buffer.SaveBroken = 1;
      return false;
    }
    MapData.Header.Width = width;
    MapData.Header.Height = height;
    // A map without cells (one side 0) keeps no columns and no rows, whatever its other side
    // says.
    const std::size_t columns = cells > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t rows = cells > 0 ? static_cast<std::size_t>(height) : 0;
    // Layers that were not saved stay filled with 0 until they are reloaded from the map file.
    for (auto& layer : MapData.Layers) layer.assign(columns, std::vector<int32_t>(rows, 0));
    // Only the running game's map asks the next re-initialisation for the layers of its file;
    // a copy read into the save cache leaves that request alone.
    if (first == kLayersNotSaved) {
      if (intoGame) TheEngineState.MapLayersReloadPending = 1;
    } else {
      for (auto& layer : MapData.Layers)
        for (auto& column : layer)
          if (!buffer.ReadInt32s(column.data(), column.size())) return false;
      if (intoGame) TheEngineState.MapLayersReloadPending = 0;
    }
  }

  if (!buffer.ReadString32(BaseChipImage)) return false;
  // The number of autotile names in the save depends on its format, and reading a different number
  // would shift everything after them.
  const int autotiles = format >= kFormat32Autotiles ? 31 : format >= kFormatOwnFlags ? 15 : 7;
  for (int i = 0; i < autotiles; ++i)
    if (!buffer.ReadString32(AutotileImages[i])) return false;

  int32_t flagCount = 0;
  const bool intFlags = format >= kFormatIntFlags;
  if (!ReadCount(buffer, flagCount, intFlags ? 4 : 1)) return false;
  // Resizing keeps the flags already present, whose upper bits the byte-sized format below relies
  // on.
  TileFlags.resize(static_cast<std::size_t>(flagCount), 0);
  for (int32_t& flag : TileFlags) {
    if (intFlags) {
      if (!buffer.ReadInt32(flag)) return false;
    } else {
      uint8_t low = 0;
      if (!buffer.ReadByte(low)) return false;
      // Old saves hold just the low byte, so the upper bits come from the flag already there:
      // 0x1234 with a saved 0x0F becomes 0x120F.
      flag = static_cast<int32_t>((static_cast<uint32_t>(flag) & ~0xFFu) | low);
    }
  }
  // Makes room for the 16 added autotile entries, moving the first base tile from index 16 to 32,
  // where TileIndexAt expects it.
  if (flagCount > kLegacyAutotileSlots && format < kFormat32Autotiles)
    TileFlags.insert(TileFlags.begin() + kLegacyAutotileSlots, kLegacyAutotileSlots, 0);

  int32_t eventCount = 0;
  if (!ReadCount(buffer, eventCount, Game_Character::MinimumSaveSize(format))) return false;
  // The list grows but never shrinks: events beyond the saved count keep the state they had before
  // the restore.
  if (static_cast<int32_t>(Events.size()) < eventCount) {
    Events.resize(static_cast<std::size_t>(eventCount));
    if (intoGame) {
      TestPlayError(true,
                    GetLocalizedText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                    GetLocalizedText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                    GetLocalizedText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
  // The qualified call picks Game_Character's loader even if Game_Event has one of its own.
  for (int32_t i = 0; i < eventCount; ++i)
    if (!Events[static_cast<std::size_t>(i)].Game_Character::Load(buffer)) return false;

  if (format >= kFormatZoom) {
    int32_t* zoom[kZoomValueCount] = {&ZoomTargetX, &ZoomStartX, &ZoomTargetY, &ZoomStartY,
                                      &ZoomTargetPercent, &ZoomStartPercent, &ZoomTotalFrames,
                                      &ZoomFramesLeft, &ZoomX, &ZoomY, &ZoomPercent};
    for (int32_t* value : zoom)
      if (!buffer.ReadInt32(*value)) return false;
  }
  int32_t reservedCount = 0;
  if (!ReadCount(buffer, reservedCount, 4)) return false;
  ReservedValues.assign(static_cast<std::size_t>(reservedCount), 0);
  for (int32_t& value : ReservedValues)
    if (!buffer.ReadInt32(value)) return false;

  // For these formats the saved flags were read just to get past them; the tileset named by the
  // map header supplies the flags instead.
  if (format < kFormatOwnFlags) {
    Tileset = TilesetAt(TilesetList, MapData.Header.TilesetNumber);
    TileFlags = Tileset.Flags;
  } else if (intoGame) {
    // Passing the count read above limits the comparison to names this save really holds.
    TakeTilesetOfImages(autotiles);
  }
  return true;
}

// Tries in turn the current tileset with matching images and flags, a single other such tileset,
// the current one by images alone, and a single one by images alone. If none fits, the tileset
// stays.
void CurrentMap::TakeTilesetOfImages(int autotiles) {
  auto shows = [&](const ::Tileset& tileset) {
    if (tileset.ImageNames[0] != BaseChipImage) return false;
    for (int i = 0; i < autotiles && i + 1 < kAutotileImageCount; ++i)
      if (tileset.ImageNames[i + 1] != AutotileImages[i]) return false;
    return true;
  };
  // Among tilesets with the same images (a variant with other tags or passability) the saved chip
  // flags tell which one the game had switched to, unless the game changed chips since. The map
  // view lengthens the flags to one per chip of the base image, with zeros: a list and its
  // lengthened form are the same flags.
  auto holds = [&](const ::Tileset& tileset) {
    if (!shows(tileset)) return false;
    const std::vector<int32_t>& own = tileset.Flags;
    const std::size_t common = std::min(own.size(), TileFlags.size());
    const auto zero = [](int32_t flag) { return flag == 0; };
    // {1, 2} and {1, 2, 0, 0} count as equal, {1, 2} and {1, 2, 3} do not.
    return std::equal(own.begin(), own.begin() + common, TileFlags.begin()) &&
           std::all_of(own.begin() + common, own.end(), zero) &&
           std::all_of(TileFlags.begin() + common, TileFlags.end(), zero);
  };
  // Gives the number of the one tileset that fits, or -1 when none or more than one does, so an
  // ambiguous match is never taken.
  auto only = [&](const auto& fits) {
    int32_t found = -1;
    for (int32_t number = 0; number < TilesetList.Count(); ++number) {
      if (!fits(TilesetList.Tilesets[static_cast<std::size_t>(number)])) continue;
      if (found >= 0) return -1;
      found = number;
    }
    return found;
  };
  if (holds(Tileset)) return;
  int32_t found = only(holds);
  if (found < 0) {
    if (shows(Tileset)) return;
    // Two tilesets with the same images and neither with the saved flags: the save does not
    // tell which.
    found = only(shows);
  }
  if (found < 0) return;
  // TileFlags is left out on purpose: it holds the saved flags, which may differ from the
  // tileset's own.
  Tileset = TilesetList.Tilesets[static_cast<std::size_t>(found)];
  InitialTileFlags = Tileset.Flags;
  TileTags = Tileset.Tags;
}

#include "map/scrolling_layer.h"

#include <algorithm>
#include <cstdlib>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "map/current_map.h"
#include "map/current_map_geometry.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kLayerImageType = 13;
constexpr int32_t kNoLayer = -1;
constexpr int32_t kLayerFromText = -2;
constexpr int32_t kDivisorLimit = 999;

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

struct Messages {
  const char* missingByNumber;
  const char* missingByText;
  const char* tooSmall;
};

constexpr Messages kPanoramaMessages = {
    "遠景画像%d番に変更されましたが、画像がありません！",
    "遠景画像が変更されましたが、以下の画像はありません！",
    "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
constexpr Messages kFogMessages = {
    "フォグ画像%d番に変更されましたが、画像がありません！",
    "フォグ画像が変更されましたが、以下の画像はありません！",
    "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};

// The wrapped offset of one axis, keeping the accumulator small. The offset lies within the
// image even while a far parallax keeps the total below 0 (the accumulator catches up by the
// image's size each frame): an offset below 0 would leave that much of the screen uncovered.
int32_t WrapAxis(int32_t& accumulator, int32_t shifted, int32_t size8) {
  const int32_t total = shifted + size8;
  const int32_t offset = total % size8;
  if (total > size8) accumulator -= total - offset;
  return offset < 0 ? offset + size8 : offset;
}

// Beyond this a parallax is taken back by whole image sizes, which draws the same offset: a
// camera laps out on a looping map would leave 32 bits.
constexpr int64_t kParallaxBound = int64_t{1} << 29;

int32_t Parallax(int64_t camera, int32_t divisor, int32_t size8) {
  if (divisor == 0) return 0;
  int64_t parallax = -2 * camera / divisor;
  if (parallax > kParallaxBound || parallax < -kParallaxBound) parallax %= size8;
  return static_cast<int32_t>(parallax);
}

// The camera on one axis after the map scroll moved to scroll: on a looping axis (lap > 0) the
// camera goes the short way round to the scroll or one of its laps, elsewhere it is the scroll.
int64_t FollowScroll(int64_t camera, bool known, int32_t scroll, int64_t lap) {
  return known && lap > 0 ? NearestByLaps(scroll, camera, lap) : scroll;
}

// A zoomed corner: c in pixels, or the offset corner given in eighths.
int32_t ZoomedCorner(int32_t pixels, int32_t firstTerm, int32_t centre, int32_t zoom) {
  return firstTerm + (pixels - centre) * (zoom - 100) * Magnification / 100;
}

}  // namespace

// The system-state fields of one layer.
struct ScrollingLayer::Settings {
  int32_t& Number;
  std::string& Text;
  int32_t& SpeedX;
  int32_t& SpeedY;
  int32_t& Divisor;
  uint8_t& ReloadPending;
  const Messages& Reports;
};

ScrollingLayer::Settings ScrollingLayer::Fields() const {
  SystemState& s = TheSystemState;
  EngineState& e = TheEngineState;
  if (kind_ == ScrollingLayerKind::Panorama) {
    return {s.PanoramaNumber, s.PanoramaFile, s.PanoramaScrollX, s.PanoramaScrollY,
            s.PanoramaScrollDivisor, e.PanoramaReloadPending, kPanoramaMessages};
  }
  return {s.FogNumber, s.FogFile, s.FogScrollX, s.FogScrollY, s.FogScrollDivisor,
          e.FogReloadPending, kFogMessages};
}

namespace {

void SaveLayerRequest(int32_t& number, std::string& text, uint8_t pending) {
  if (pending) {
    number = kNoLayer;
    return;
  }
  // No layer and no request: the text is what a layer the game took away (a map without one)
  // left, which no load brings back.
  if (number == kNoLayer) text.clear();
}

}  // namespace

void SaveLayerRequests(SystemState& saved) {
  const EngineState& e = TheEngineState;
  SaveLayerRequest(saved.PanoramaNumber, saved.PanoramaFile, e.PanoramaReloadPending);
  SaveLayerRequest(saved.FogNumber, saved.FogFile, e.FogReloadPending);
}

namespace {

// "LyLp": the first value of a layer laps record, then the count of values after the first two.
constexpr int32_t kLayerLapsTag = 0x704C794C;
constexpr int32_t kLayerLapsValues = 4;

// The whole laps the camera stands from the scroll on one axis; 0 off a looping axis.
int32_t CameraLaps(const ScrollingLayer& layer, int64_t camera, int32_t scroll, int64_t lap) {
  if (!layer.CameraKnown || lap <= 0) return 0;
  const int64_t difference = camera - scroll;
  const int64_t laps = (difference - NearestByLaps(difference, 0, lap)) / lap;
  return static_cast<int32_t>(std::clamp<int64_t>(laps, INT32_MIN, INT32_MAX));
}

}  // namespace

std::vector<int32_t> LayerLapsRecord() {
  std::vector<int32_t> values = {kLayerLapsTag, kLayerLapsValues};
  bool any = false;
  const ScrollingLayer* layers[] = {TheEngineState.Panorama, TheEngineState.Fog};
  for (const ScrollingLayer* layer : layers) {
    const int32_t x = layer ? CameraLaps(*layer, layer->CameraX, TheMap.ScrollX, TheMap.ScrollLapX()) : 0;
    const int32_t y = layer ? CameraLaps(*layer, layer->CameraY, TheMap.ScrollY, TheMap.ScrollLapY()) : 0;
    values.push_back(x);
    values.push_back(y);
    any = any || x != 0 || y != 0;
  }
  if (!any) values.clear();
  return values;
}

std::size_t LayerLapsRecordLength(const std::vector<int32_t>& values, std::size_t at) {
  if (at + 2 > values.size() || values[at] != kLayerLapsTag || values[at + 1] != kLayerLapsValues) return 0;
  const std::size_t length = 2 + kLayerLapsValues;
  return length <= values.size() - at ? length : 0;
}

void TakeSavedLayers(const std::vector<int32_t>& lapsRecord) {
  const SystemState& s = TheSystemState;
  EngineState& e = TheEngineState;
  e.PanoramaReloadPending = s.PanoramaNumber == kNoLayer && !s.PanoramaFile.empty() ? 1 : 0;
  e.FogReloadPending = s.FogNumber == kNoLayer && !s.FogFile.empty() ? 1 : 0;
  const bool laps = LayerLapsRecordLength(lapsRecord, 0) == lapsRecord.size() && !lapsRecord.empty();
  std::size_t at = 2;
  ScrollingLayer* layers[] = {e.Panorama, e.Fog};
  const int32_t numbers[] = {s.PanoramaNumber, s.FogNumber};
  for (std::size_t i = 0; i < 2; ++i) {
    ScrollingLayer* layer = layers[i];
    if (layer != nullptr) {
      layer->Restored = true;
      // The camera where the saving game's stood, laps from the scroll on a looping axis: it
      // follows the scroll from there until the layer's load by number takes it.
      const int64_t lapsX = laps ? lapsRecord[at] : 0, lapsY = laps ? lapsRecord[at + 1] : 0;
      layer->CameraKnown = numbers[i] != kNoLayer;
      layer->CameraX = int64_t{TheMap.ScrollX} + lapsX * TheMap.ScrollLapX();
      layer->CameraY = int64_t{TheMap.ScrollY} + lapsY * TheMap.ScrollLapY();
    }
    at += 2;
  }
}

LayerText ParseLayerText(const std::string& text) {
  LayerText parsed;
  if (text.find('\n') == std::string::npos) {
    parsed.FileName = text;
    return parsed;
  }
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = plain.find('\n', start);
    lines.push_back(plain.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  parsed.FileName = lines[0];
  parsed.LineCount = static_cast<int>(lines.size());
  parsed.HasSettings = true;
  auto number = [&lines](std::size_t i) {
    return i < lines.size() ? static_cast<int32_t>(std::atoi(lines[i].c_str())) : 0;
  };
  parsed.SpeedX = number(1);
  parsed.SpeedY = number(2);
  parsed.Divisor = std::clamp(number(3), -kDivisorLimit, kDivisorLimit);
  return parsed;
}

void ScrollingLayer::Reset(bool keepRestored) {
  if (!keepRestored) Restored = false;
  Number = kNoLayer;
  Image = -1;
  Width = Height = 0;
  ScrollX = ScrollY = DrawX = DrawY = 0;
  if (!Restored) CameraKnown = false;
}

int ScrollingLayer::WholeHandle() const {
  const std::vector<int32_t>* list = GraphicFrames(Image);
  return list ? (*list)[0] : -1;
}

void ScrollingLayer::Load() { LoadByNumber(false); }

void ScrollingLayer::LoadByNumber(bool restored) {
  Settings f = Fields();
  Restored = false;
  ScrollX = ScrollY = DrawX = DrawY = 0;
  // A saved game's layer keeps the camera it has followed since the load.
  const bool keepCamera = restored && CameraKnown;
  CameraKnown = false;
  Image = -1;
  Width = Height = 2;
  const int32_t number = f.Number;
  if (number == kNoLayer) {
    f.Text.clear();
    Number = kNoLayer;
    return;
  }
  std::string file;
  if (number == kLayerFromText) {
    // The text may still hold the settings lines after the name (a restored game does).
    file = FileNameOfText(ParseLayerText(f.Text).FileName);
  } else if (number >= 0) {
    file = SystemDb.GetString(kLayerImageType, number, 0);
    // A saved game's layer keeps the speeds the game had set after the number.
    if (!restored) {
      f.SpeedX = SystemDb.GetInt(kLayerImageType, number, 1);
      f.SpeedY = SystemDb.GetInt(kLayerImageType, number, 2);
      if (SystemDb.GetFieldCount(kLayerImageType) > 3) {
        f.Divisor = SystemDb.GetInt(kLayerImageType, number, 3);
      }
    }
  }
  Measured.Clear();
  Measured.Add(file);
  if (!file.empty()) {
    if (!LoadGraphic(1, 1, 0, file)) {
      TestPlayError(true, FormatText(Text(f.Reports.missingByNumber), number), file);
      f.Text.clear();
      Number = number;
      return;
    }
    Image = GraphicEntry(file);
    kit::GetImageSize(WholeHandle(), &Width, &Height);
    // The text form stays as the game wrote it, settings lines and all.
    if (number != kLayerFromText) f.Text = file;
  }
  Number = number;
  // The kept camera stands where the saving game's stood at this frame's scroll of the layers.
  CameraKnown = keepCamera;
  Advance(!keepCamera);
}

void ScrollingLayer::LoadFromText() {
  Settings f = Fields();
  f.ReloadPending = 0;
  Restored = false;
  const LayerText parsed = ParseLayerText(f.Text);
  if (parsed.HasSettings) {
    if (parsed.LineCount > 1) f.SpeedX = parsed.SpeedX;
    if (parsed.LineCount > 2) f.SpeedY = parsed.SpeedY;
    if (parsed.LineCount > 3) f.Divisor = parsed.Divisor;
  }
  const std::string file = FileNameOfText(parsed.FileName);
  Measured.Clear();
  Measured.Add(file);
  if (file.empty()) {
    f.Number = kNoLayer;
    return;
  }
  if (!LoadGraphic(1, 1, 0, file)) {
    TestPlayError(true, Text(f.Reports.missingByText), file);
    Image = -1;
    return;
  }
  Image = GraphicEntry(file);
  kit::GetImageSize(WholeHandle(), &Width, &Height);
  const int32_t magnification = std::max(1, Magnification);
  const int32_t needWidth = ScreenWidth / magnification, needHeight = ScreenHeight / magnification;
  if (Width < needWidth || Height < needHeight) {
    TestPlayError(true, FormatText(Text(f.Reports.tooSmall), Width, Height, needWidth, needHeight),
                  Text("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"),
                  file);
  }
  ScrollX = ScrollY = DrawX = DrawY = 0;
  CameraKnown = false;
  f.Number = Number = kLayerFromText;
}

void ScrollingLayer::Scroll() { Advance(true); }

void ScrollingLayer::FollowCamera() {
  CameraX = FollowScroll(CameraX, CameraKnown, TheMap.ScrollX, TheMap.ScrollLapX());
  CameraY = FollowScroll(CameraY, CameraKnown, TheMap.ScrollY, TheMap.ScrollLapY());
  CameraKnown = true;
}

void ScrollingLayer::Advance(bool followCamera) {
  Settings f = Fields();
  if (f.Number == kNoLayer || Image == -1 || Width <= 0 || Height <= 0) {
    // A saved game's layer not loaded yet: its camera moves as the saving game's did.
    if (Restored && CameraKnown) FollowCamera();
    return;
  }
  const int32_t width8 = Width * 8, height8 = Height * 8;
  if (kind_ == ScrollingLayerKind::Panorama) {
    ScrollX += f.SpeedX * FrameUnit + width8;
    ScrollY += f.SpeedY * FrameUnit + height8;
  } else {
    const int32_t unit = std::max(1, FrameUnit);
    ScrollX += f.SpeedX / unit + width8;
    ScrollY += f.SpeedY / unit + height8;
  }
  // The layer moves as the camera does: the wrap of a looping map's scroll by whole laps is no
  // move of the camera.
  if (followCamera) FollowCamera();
  DrawX = WrapAxis(ScrollX, ScrollX + Parallax(CameraX, f.Divisor, width8) + TheMap.ShakeOffsetX,
                   width8);
  DrawY = WrapAxis(ScrollY, ScrollY + Parallax(CameraY, f.Divisor, height8) + TheMap.ShakeOffsetY,
                   height8);
}

void ScrollingLayer::Draw() {
  Settings f = Fields();
  // An image the game replaced by one of another size (or one that failed to load and was
  // replaced) is loaded and measured again, as at the layer's first load.
  const bool fileChanged = Measured.Changed();
  if (f.Number != Number || (fileChanged && Number != kLayerFromText)) LoadByNumber(Restored);
  Restored = false;
  if (f.ReloadPending || (fileChanged && Number == kLayerFromText)) LoadFromText();
  const int handle = WholeHandle();
  if (Number == kNoLayer || handle == -1) return;
  int transparent = 1;
  if (kind_ == ScrollingLayerKind::Panorama) {
    transparent = 0;
    if (SoftModeSetting == 1) {
      kit::SetBlendMode(1, 254);
    } else {
      kit::SetBlendMode(0, 255);
    }
  } else {
    const int32_t opacity = std::max(0, std::min(TheSystemState.FogOpacity, 255 - SoftModeSetting));
    const int32_t type = TheSystemState.FogBlend;
    const int mode = type <= 0 ? 1 : type == 1 ? 2 : type == 2 ? 3 : 4;
    kit::SetBlendMode(mode, opacity);
  }
  DrawPieces(handle, transparent);
}

void ScrollingLayer::DrawPieces(int handle, int transparent) {
  const int32_t w = Width, h = Height;
  const int32_t zoom = TheMap.ZoomPercent;
  // Unscaled only where nothing scales, as the tiles and the sprites are.
  if (Magnification == 1 && zoom == 100) {
    const int32_t ox = DrawX / 8, oy = DrawY / 8;
    kit::DrawImageRegion(ox, oy, 0, 0, w - ox, h - oy, handle, transparent);
    kit::DrawImageRegion(0, 0, w - ox, h - oy, ox, oy, handle, transparent);
    kit::DrawImageRegion(0, oy, w - ox, 0, ox, h - oy, handle, transparent);
    kit::DrawImageRegion(ox, 0, 0, h - oy, w - ox, oy, handle, transparent);
    return;
  }
  // Under zoom a part-pixel offset of half a pixel or more is drawn as a whole pixel.
  if (DrawX >= 4 && DrawX <= 7) DrawX = 8;
  if (DrawY >= 4 && DrawY <= 7) DrawY = 8;
  const int32_t ox = DrawX / 8, oy = DrawY / 8;
  const int32_t cx = TheMap.ZoomX, cy = TheMap.ZoomY, m = Magnification;
  const int32_t x0 = ZoomedCorner(0, 0, cx, zoom), xo = ZoomedCorner(ox, DrawX * m / 8, cx, zoom),
                xw = ZoomedCorner(w, w * m, cx, zoom);
  const int32_t y0 = ZoomedCorner(0, 0, cy, zoom), yo = ZoomedCorner(oy, DrawY * m / 8, cy, zoom),
                yh = ZoomedCorner(h, h * m, cy, zoom);
  kit::DrawImageRegionStretched(xo, yo, xw, yh, 0, 0, w - ox, h - oy, handle, transparent);
  kit::DrawImageRegionStretched(x0, y0, xo, yo, w - ox, h - oy, ox, oy, handle, transparent);
  kit::DrawImageRegionStretched(x0, yo, xo, yh, w - ox, 0, ox, h - oy, handle, transparent);
  kit::DrawImageRegionStretched(xo, y0, xw, yo, 0, h - oy, w - ox, oy, handle, transparent);
}

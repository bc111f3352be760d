#include "screen/font_set.h"

#include <algorithm>
#include <cstdint>

#include "base/error_report.h"
#include "data/basic_data.h"
#include "platform/font.h"
#include "screen/system_state.h"

FontSet TheFontSet;

namespace {

constexpr int kUtf8CharacterSet = 7;
constexpr int kUtf8CodePage = 65001;
constexpr int kFontOption = 170;
// The Game.dat texts that hold the faces of slots 0..3.
constexpr int kFirstFaceText = 3;
constexpr int kByteRenderMode = 14;

int DefaultCountInstalled(std::string_view face, int characterSet) {
  return kit::CountInstalledFonts(face, characterSet);
}

int DefaultCreateFont(std::string_view face, int size, int thickness, int type, int characterSet,
                      int edgeWidth) {
  return kit::CreateFontHandle(face, size, thickness, type, characterSet, edgeWidth, 0, -1);
}

std::string GameFaceText(int slot) {
  std::size_t index = static_cast<std::size_t>(kFirstFaceText + slot);
  return index < TheBasicData.Texts.size() ? TheBasicData.Texts[index] : std::string();
}

int GameSettingsByte(int number) {
  const auto& bytes = TheBasicData.SettingsBytes;
  return number < static_cast<int>(bytes.size()) ? bytes[number] : 0;
}

// The fallback candidates by the game's character set; the last one is taken untested.
const std::vector<std::string>* FallbackCandidates(int characterSet) {
  static const std::vector<std::string> kJapanese{"Meiryo", "MS UI Gothic"};
  static const std::vector<std::string> kKorean{"Malgun Gothic", "Batang", "Gulim",
                                                "Malgun Gothic"};
  static const std::vector<std::string> kTraditional{"Microsoft JhengHei", "微軟正黑體",
                                                     "PMingLiu", "新細明體",
                                                     "Microsoft JhengHei"};
  static const std::vector<std::string> kSimplified{
      "Microsoft YaHei", "黑体", "SimHei",      "KaiTi",    "楷体",
      "SimSun",          "宋体", "SimSun-ExtB", "中易宋体", "Microsoft YaHei"};
  static const std::vector<std::string> kWestern{"Arial",   "Segoe UI", "Times New Roman",
                                                 "MS Serif", "System",  "Arial"};
  static const std::vector<std::string> kOther{"Segoe UI", "Times New Roman", "MS Serif",
                                               "Arial"};
  if (characterSet <= 1) return &kJapanese;
  switch (characterSet) {
    case 2: return &kKorean;
    case 3: return &kTraditional;
    case 4: return &kSimplified;
    case 5: return &kWestern;
    case 6:
    case 7: return &kOther;
    default: return nullptr;
  }
}

}  // namespace

FontSet::FontSet()
    : FontHandleCache(kCacheListCount),
      FaceNames(kSlotCount),
      CountInstalled(DefaultCountInstalled),
      CreateFont(DefaultCreateFont) {}

void FontSet::ClearCache() {
  kit::DeleteAllFonts();
  CreatedCount = 0;
  FontHandleCache.assign(kCacheListCount, std::vector<int>(kClearedListLength, 0));
}

int FontSet::CreateCached(int slot, int size, int thickness, int type, int edge, int list) {
  int handle = CreateFont(FaceNames[slot], size, thickness, type, CharacterSetBySlot[slot], edge);
  // Only a live handle is kept: a stored failure would be taken as a font by every later call.
  if (handle > 0) {
    auto& entries = FontHandleCache[list];
    if (static_cast<int>(entries.size()) <= size) entries.resize(size + 1, 0);
    entries[size] = handle;
  }
  return handle;
}

int FontSet::GetFont(int slot, int size, int thickness, int edge, int mode) {
  kit::SetFontOption(kFontOption);
  int plainType = DefaultTypePlain, edgedType = DefaultTypeEdged, group = DefaultGroup;
  if (mode == 0) {
    plainType = kit::kFontTypePlain, edgedType = kit::kFontTypePlainEdge, group = 0;
  } else if (mode == 1) {
    plainType = kit::kFontTypeSmooth, edgedType = kit::kFontTypeSmoothEdge, group = 1;
  }
  group = std::clamp(group, 0, 1);
  slot = std::clamp(slot, 0, kSlotCount - 1);
  edge = std::clamp(edge, 0, 9);
  // A size the kit cannot make is taken as the nearest it can, so that a game value never
  // indexes or grows a list without bound.
  size = std::clamp(size, kMinFontPixels, kMaxFontPixels);
  if (CreatedCount > kCreationLimit) ClearCache();
  if (static_cast<int>(FontHandleCache.size()) < kCacheListCount) {
    FontHandleCache.resize(kCacheListCount);
  }
  int list = CacheListIndex(slot, edge, group);
  auto& entries = FontHandleCache[list];
  if (static_cast<int>(entries.size()) <= size) entries.resize(size + 1, 0);
  if (entries[size] != 0) return entries[size];

  int type = edge == 0 ? plainType : edgedType;
  int handle = CreateCached(slot, size, thickness, type, edge, list);
  if (handle <= 0) {
    ClearCache();
    handle = CreateCached(slot, size, thickness, type, edge, list);
    if (handle <= 0) {
      TestPlayError(false, FaceNames[slot], "This font was not generable.", "");
      FaceNames[slot] = FallbackFace;
      handle = CreateCached(slot, size, thickness, type, edge, list);
    }
  }
  ++CreatedCount;
  return handle;
}

bool FontSet::SetFaceName(int slot, const std::string& name) {
  if (slot < 0 || slot >= kFontOverrideCount) return false;
  auto& system = TheSystemState;
  system.FontFaceOverrides[slot] = name;
  if (!name.empty() && CountInstalled(name, kUtf8CharacterSet) != 0) {
    system.FontOverrideFlags[slot] = 1;
    if (slot < kSlotCount) {
      FaceNames[slot] = name;
    } else {
      system.TextEntryFontFace = name;
    }
  } else {
    system.FontOverrideFlags[slot] = name.empty() ? 0 : -1;
    if (slot < kSlotCount) {
      std::string face = GameFaceText(slot);
      FaceNames[slot] = face.empty() ? FallbackFace : face;
    } else {
      system.TextEntryFontFace = FallbackFace;
    }
  }
  ClearCache();
  return true;
}

void CreateGameFonts() {
  FontSet& fonts = TheFontSet;
  fonts.FaceNames.assign(FontSet::kSlotCount, std::string());
  for (int slot = 0; slot < FontSet::kSlotCount; ++slot) fonts.FaceNames[slot] = GameFaceText(slot);
  kit::SetDefaultFontSize(10);
  kit::SetDefaultFontThickness(5);

  int characterSet = static_cast<int8_t>(GameSettingsByte(BasicData::kByteCharacterSet)) % 100;
  if (const auto* candidates = FallbackCandidates(characterSet)) {
    for (std::size_t i = 0; i < candidates->size(); ++i) {
      const std::string& face = (*candidates)[i];
      if (i + 1 == candidates->size() || fonts.CountInstalled(face, -1) != 0) {
        fonts.FallbackFace = face;
        break;
      }
    }
  }

  TheSystemState.TextEntryFontFace = fonts.FallbackFace;
  fonts.TextCodePage = kUtf8CodePage;
  kit::SetDefaultFontName(fonts.FallbackFace, kUtf8CharacterSet);
  for (auto& face : fonts.FaceNames) {
    if (face.empty()) face = fonts.FallbackFace;
  }
  fonts.CharacterSetBySlot.assign(FontSet::kSlotCount, kUtf8CharacterSet);
  fonts.ClearCache();

  fonts.RenderScale = 100;
  switch (GameSettingsByte(kByteRenderMode)) {
    case 0:
      fonts.DefaultTypePlain = kit::kFontTypeSmooth;
      fonts.DefaultTypeEdged = kit::kFontTypeSmoothEdge;
      fonts.DefaultGroup = 1;
      break;
    case 2:
      fonts.RenderScale = 200;
      [[fallthrough]];
    case 1:
      fonts.DefaultTypePlain = kit::kFontTypePlain;
      fonts.DefaultTypeEdged = kit::kFontTypePlainEdge;
      fonts.DefaultGroup = 0;
      break;
    default:
      break;
  }
}

// The icon list is loaded with the graphic list's loader; until then no icon is shown.
void LoadIconList() {}

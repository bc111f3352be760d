/*
 * Hands out font handles by slot, pixel size, edge and smoothing, and loads the numbered icon
 * images, all kept in the shared TheFontSet. CreateGameFonts comes first, once the game's texts
 * and settings are loaded, as it fills the faces and character sets that GetFont reads. GetFont
 * makes a font on first demand and caches its handle, while SetFaceName swaps a face and empties
 * the cache. ClearCache deletes the fonts behind all handles given out, and a full cache, a failed
 * creation or an icon reload also leads to it, so callers should ask GetFont again rather than
 * keep a handle.
 */
#include "screen/font_set.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/utilities.h"
#include "data/basic_data.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/os.h"
#include "screen/image_cache.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

FontSet TheFontSet;

namespace {

constexpr int kUtf8CharacterSet = 7;
constexpr int kUtf8CodePage = 65001;
constexpr int kFontOption = 170;
// The Game.dat texts that hold the faces of slots 0..3.
constexpr int kFirstFaceText = 3;

int DefaultCountInstalled(std::string_view face, int characterSet) {
  return kit::CountInstalledFonts(face, characterSet);
}

int DefaultCreateFont(std::string_view face, int size, int thickness, int type, int characterSet,
                      int edgeWidth) {
  return kit::CreateFontHandle(face, size, thickness, type, characterSet, edgeWidth, 0, -1);
}

// Slot 2 reads text 3 + 2 = 5. Data with fewer texts gives an empty name, which the callers
// replace by the fallback face.
std::string GameFaceText(int slot) {
  std::size_t index = static_cast<std::size_t>(kFirstFaceText + slot);
  return index < TheBasicData.Texts.size() ? TheBasicData.Texts[index] : std::string();
}

// The fallback candidates by the game's character set; the last one is taken untested.
const std::vector<std::string>* FallbackCandidates(int characterSet) {
  static const std::vector<std::string> kJapanese{"Meiryo", "MS UI Gothic"};
  // The first name stands again at the end: it is tested first, and if no candidate is installed
  // it is still the one taken, since the last is not tested.
  static const std::vector<std::string> kKorean{"Malgun Gothic", "Batang", "Gulim",
                                                "Malgun Gothic"};
  static const std::vector<std::string> kTraditional{"Microsoft JhengHei", "微軟正黑體", "PMingLiu",
                                                     "新細明體", "Microsoft JhengHei"};
  static const std::vector<std::string> kSimplified{
      "Microsoft YaHei", "黑体", "SimHei",      "KaiTi",    "楷体",
      "SimSun",          "宋体", "SimSun-ExtB", "中易宋体", "Microsoft YaHei"};
  static const std::vector<std::string> kWestern{"Arial",    "Segoe UI", "Times New Roman",
                                                 "MS Serif", "System",   "Arial"};
  static const std::vector<std::string> kOther{"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
  // Negative values land here too, because the caller reads the setting as a signed byte.
  if (characterSet <= 1) return &kJapanese;
  switch (characterSet) {
    case 2:
      return &kKorean;
    case 3:
      return &kTraditional;
    case 4:
      return &kSimplified;
    case 5:
      return &kWestern;
    case 6:
    case 7:
      return &kOther;
    default:
      // With no list the caller leaves FallbackFace as it was.
      return nullptr;
  }
}

}  // namespace

FontSet::FontSet()
    : FontHandleCache(kCacheListCount),
      FaceNames(kSlotCount),
      CountInstalled(DefaultCountInstalled),
      CreateFont(DefaultCreateFont) {}

// A 0 in a list means "not made yet", so after this each size is created again on its next
// request.
void FontSet::ClearCache() {
  kit::DeleteAllFonts();
  CreatedCount = 0;
  FontHandleCache.assign(kCacheListCount, std::vector<int>(kClearedListLength, 0));
}

// The list is looked up by its index here, not passed as a reference, because ClearCache between
// two tries replaces the lists.
int FontSet::CreateCached(int slot, int size, int thickness, int type, int edge, int list) {
  int handle = CreateFont(FaceNames[slot], size, thickness, type, CharacterSetBySlot[slot], edge);
  // Only a live handle is kept: a stored failure would be taken as a font by every later call.
  if (handle > 0) {
    auto& entries = FontHandleCache[list];
    // GetFont has already grown the list, but a ClearCache before a retry cuts it back to
    // kClearedListLength, and a larger size would then be written past its end.
    if (static_cast<int>(entries.size()) <= size) entries.resize(size + 1, 0);
    entries[size] = handle;
  }
  return handle;
}

int FontSet::GetFont(int slot, int size, int thickness, int edge, int mode) {
  kit::SetFontOption(kFontOption);
  // The group goes with the type: it selects the cache list, so a smooth and a plain font of the
  // same slot, size and edge do not take each other's place. A mode other than 0 or 1 keeps the
  // game's defaults.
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
  // This comes before the lookup, as a clear after it would leave the found handle dead.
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
  // A failure is met in three steps: empty the cache and try again, then report it and try the
  // fallback face. The slot keeps the fallback from then on, so later sizes do not repeat the
  // failing face. If that fails too, the bad handle is returned but not cached, and the next call
  // tries anew.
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

// Slots below kSlotCount are drawing faces, those above set the text entry face. The wish is
// stored even if the font is not installed, and the result is still true; false means only a slot
// out of range.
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
    // The flag tells three states apart: 1 for an installed override, 0 for none, -1 for a name
    // that is not installed. In the last two the slot returns to the game's own face, or to the
    // fallback if the game names none.
    system.FontOverrideFlags[slot] = name.empty() ? 0 : -1;
    if (slot < kSlotCount) {
      std::string face = GameFaceText(slot);
      FaceNames[slot] = face.empty() ? FallbackFace : face;
    } else {
      system.TextEntryFontFace = FallbackFace;
    }
  }
  // Cached handles of this slot were made with the old face and would otherwise still be found by
  // size.
  ClearCache();
  return true;
}

void CreateGameFonts() {
  FontSet& fonts = TheFontSet;
  fonts.FaceNames.assign(FontSet::kSlotCount, std::string());
  for (int slot = 0; slot < FontSet::kSlotCount; ++slot) fonts.FaceNames[slot] = GameFaceText(slot);
  kit::SetDefaultFontSize(10);
  kit::SetDefaultFontThickness(5);

  // Only the remainder counts: 103 gives 3, the traditional Chinese list. A byte of 200 reads as
  // -56 and takes the Japanese one.
  int characterSet = static_cast<int8_t>(SettingsByte(BasicData::kByteCharacterSet)) % 100;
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
  // This has to follow the choice of the fallback, which fills the slots the game left empty.
  for (auto& face : fonts.FaceNames) {
    if (face.empty()) face = fonts.FallbackFace;
  }
  // The game's character set has only picked the fallback face; the fonts themselves are all
  // created with the UTF-8 set.
  fonts.CharacterSetBySlot.assign(FontSet::kSlotCount, kUtf8CharacterSet);
  fonts.ClearCache();

  fonts.RenderScale = 100;
  switch (SettingsByte(BasicData::kByteRenderMode)) {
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
    // Another value keeps the types and group set before; only the scale has gone back to 100.
    default:
      break;
  }
}

namespace {

const char kIconFolder[] = "BasicData/";
const char kIconListFile[] = "EncodedIconList.xxxxx";

// The decimal number at the start of a text, up to its first non-digit (0 for none).
int LeadingNumber(std::string_view text) {
  // Callers pass at most four characters, so the sum cannot overflow: "012." gives 12.
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

// An icon file of the game (its path below the data folder) as an image handle, 0 when it
// cannot be loaded.
int LoadIconImage(const std::string& path) {
  int image = LoadDividedGraphic(1, 1, nullptr, true, path);
  return image > 0 ? image : 0;
}

// The icon files and their numbers: the list file's lines, or else the icons found in the folder.
std::vector<std::pair<std::string, int>> IconFiles() {
  std::vector<std::pair<std::string, int>> files;
  std::vector<uint8_t> bytes;
  // A readable list file decides alone: even if it yields no icon, the folder is not scanned.
  if (kit::ReadWholeFile(GameFolderPath + kIconFolder + kIconListFile, bytes)) {
    std::string text(bytes.begin(), bytes.end());
    text = ReplaceAll(text, "\r", "");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      // The length test also guards the substr below, which throws when its start lies beyond the
      // end of the line.
      if (line.size() < 4 || !IsInsideGameFolder(kIconFolder + line)) continue;
      // The first four characters are skipped unchecked: "icon012.png" leaves "012." and gives 12,
      // "icon1234.png" gives 1234.
      files.emplace_back(kIconFolder + line, LeadingNumber(std::string_view(line).substr(4, 4)));
    }
    return files;
  }
  std::vector<kit::FolderEntry> entries;
  if (!kit::ListFolderEntries(GameFolderPath + kIconFolder, entries)) return files;
  // Three digits first; four digits only for the numbers the first scan cannot name.
  for (const char* pattern : {"icon???.png", "icon????.png"}) {
    bool four = pattern == std::string_view("icon????.png");
    for (const auto& entry : entries) {
      if (entry.isFolder || !kit::os::MatchesWildcard(entry.name, pattern) ||
          !IsInsideGameFolder(entry.name)) {
        continue;
      }
      int number = LeadingNumber(std::string_view(entry.name).substr(4, four ? 4 : 3));
      // "icon0012.png" would give 12, a number that belongs to the three-digit names, so it is
      // passed over.
      if (four && number <= 999) continue;
      files.emplace_back(kIconFolder + entry.name, number);
    }
  }
  return files;
}

}  // namespace

namespace {

// A file of the icon folder changed (an icon or the list of them): the icons are read again.
void IconFileChanged(const std::string& path) {
  const std::string folder = FilePathKey(GameFolderPath + kIconFolder);
  const std::string key = FilePathKey(path);
  // The length test keeps the index in range, and the '/' keeps out a neighbour folder whose name
  // merely begins the same. Any file below the folder passes, not just icons.
  if (key.size() <= folder.size() || key.compare(0, folder.size(), folder) != 0 || key[folder.size()] != '/') {
    return;
  }
  LoadIconList();
}

// Initialising this constant registers the callback while the program's globals are built, so no
// start-up call is needed.
const bool kIconsHearFiles = RegisterGameFileHolder("icons", {nullptr, IconFileChanged});

}  // namespace

void LoadIconList() {
  FontSet& fonts = TheFontSet;
  fonts.ClearCache();
  for (int image : fonts.IconImages) {
    if (image > 0) kit::DeleteImage(image);
  }
  fonts.IconImages.clear();
  // The sizes always span kIconLimit entries, but IconImages reaches only to the highest number
  // loaded, so its length must be checked before indexing it.
  fonts.IconWidths.assign(FontSet::kIconLimit, 0);
  fonts.IconHeights.assign(FontSet::kIconLimit, 0);
  for (const auto& [path, number] : IconFiles()) {
    if (number < 0 || number >= FontSet::kIconLimit) continue;
    int image = LoadIconImage(path);
    // Skipping here leaves an earlier image of the same number in place when the later file cannot
    // be loaded.
    if (image <= 0) continue;
    // If icon 12 comes first, the list grows to 13 entries and 0 to 11 hold 0, meaning no image.
    if (static_cast<int>(fonts.IconImages.size()) <= number) fonts.IconImages.resize(number + 1, 0);
    // A later entry with the same number replaces the earlier one.
    if (fonts.IconImages[number] > 0) kit::DeleteImage(fonts.IconImages[number]);
    fonts.IconImages[number] = image;
    kit::GetImageSize(image, &fonts.IconWidths[number], &fonts.IconHeights[number]);
  }
}

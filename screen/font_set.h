// The game's fonts and the icons of the icon text code: the face names of the four game font
// slots, a cache of kit font handles by slot, edge width, smoothing and size, the game's text
// rendering mode and the icon images. One instance, TheFontSet, lives for the whole run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class FontSet {
 public:
  static constexpr int kSlotCount = 4;
  static constexpr int kCacheListCount = 100;
  static constexpr int kClearedListLength = 500;
  // More creations than this since the last clear empty the cache first.
  static constexpr int kCreationLimit = 100;
  // Icon numbers run below this; the width and height lists hold as many entries.
  static constexpr int kIconLimit = 10000;
  // The kit's font sizes in pixels.
  static constexpr int kMinFontPixels = 1;
  static constexpr int kMaxFontPixels = 512;

  FontSet();

  // The cached kit font of a slot (0..3), size in pixels, thickness, edge width (0..9) and mode
  // (0 plain, 1 smoothed, other: the game's default); created on first use.
  int GetFont(int slot, int size, int thickness, int edge, int mode);
  // Releases every kit font and empties the cache.
  void ClearCache();
  // Sets the face of a slot 0..4 as a game asks for it (slot 4: the text entry font); true.
  bool SetFaceName(int slot, const std::string& name);

  // The cache list of a slot, edge width and group.
  static int CacheListIndex(int slot, int edge, int group) { return slot * 20 + edge * 2 + group; }

  std::vector<std::vector<int>> FontHandleCache;
  int DefaultTypePlain = 0;
  int DefaultTypeEdged = 0;
  int CreatedCount = 0;
  std::vector<int> CharacterSetBySlot = std::vector<int>(kSlotCount, 0);
  int DefaultGroup = 0;
  std::string FallbackFace;
  std::vector<std::string> FaceNames;
  std::vector<int> IconImages;
  std::vector<int> IconWidths;
  std::vector<int> IconHeights;
  int RenderScale = 0;
  int TextCodePage = 0;

  // The installed-face query and the font creation, the kit's unless a test replaces them.
  std::function<int(std::string_view face, int characterSet)> CountInstalled;
  std::function<int(std::string_view face, int size, int thickness, int type, int characterSet,
                    int edgeWidth)>
      CreateFont;

 private:
  int CreateCached(int slot, int size, int thickness, int type, int edge, int list);
};

extern FontSet TheFontSet;

// Chooses the faces of the game fonts for the game's character set, sets the rendering mode and
// resets the font cache.
void CreateGameFonts();
// Loads the icon images used by the icon text codes again.
void LoadIconList();

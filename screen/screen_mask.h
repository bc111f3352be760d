// The screen mask: the engine's manager of the kit's one screen-sized mask layer. The game
// stamps grey mask images onto the layer or fills it, and the parts that draw switch mask use on
// and off. Mask files are loaded once per name, and again after the game replaced the file;
// every stamp and fill is recorded, so the layer can be built again after the kit has lost its
// graphics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The x that marks a fill in the replay list; stamps never lie further left than one more.
inline constexpr int32_t kMaskFillMark = -9999;
// The replay list is folded into a copy of the layer when it grows beyond this many entries.
inline constexpr std::size_t kMaskReplayLimit = 256;

class ScreenMask {
 public:
  // Removes the kit's layer and masks; it runs before the kit starts, which allows both.
  ScreenMask();
  // No kit calls: the kit may be gone when the process ends.
  ~ScreenMask() = default;
  ScreenMask(const ScreenMask&) = delete;
  ScreenMask& operator=(const ScreenMask&) = delete;

  // Appends to the replay list while recording is on: kind -1 a fill of value (which clears the
  // list first), kind 1 a stamp at (x, y) with mode value of the named file.
  void Record(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string& name);
  // Releases every loaded mask and, when the layer exists, clears it; the layer stays.
  void Reset();
  // Back to the manager a fresh process has: every loaded mask released, the layer's record
  // emptied, mask use off and the layer the game made forgotten (the kit's layer, when there is
  // one, is cleared to 0), so that no draw is held back by it until the game makes one again.
  void Clear();
  // A file (a full path, in any spelling of the same file) was replaced or deleted: its mask, or
  // the failure to load it, is let go, and its next stamp reads the file as it is then.
  void ForgetFile(const std::string& path);
  // Creates the layer and records a fill of 0.
  void Create();
  // Stamps the named mask file (relative to the game folder) at (x, y) in game pixels, centred
  // on that point when centre is 1, with mode 0 (opens the layer) or 1 (closes it).
  void DrawMaskFile(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name);
  // Fills the layer with 0 or 1.
  void Fill(int32_t value);
  // Mask use of the following draws: 0 or -1 off, 1 on, once the layer was made here.
  void SetUse(int32_t mode);
  // After the screen mode changed or the kit restored its graphics: the masks are read again
  // from their files (one that cannot be read keeps what it held) and the layer keeps its
  // values; a layer the kit lost is built again from the recorded fill and stamps. Only when
  // this manager made a layer: a game that never stamped nor filled keeps the kit's layer as it
  // is.
  void Replay();

  int32_t MaskLayerExists = 0;
  // File name as the command passed it -> kit mask handle (-1 when it could not be loaded).
  std::map<std::string, int32_t> MaskFiles;
  // (kMaskFillMark, -1, value) for a fill, (x, y, mode) in screen pixels for a stamp.
  std::vector<std::array<int32_t, 3>> ReplayList;
  // The stamp's file name for each entry of ReplayList, empty for a fill.
  std::vector<std::string> ReplayNames;
  // The layer's values (ReplayBaseWidth x ReplayBaseHeight, row by row) that the list starts
  // from instead of a fill, once the list grew long: the stamps made until then are folded into
  // this copy, so that a game stamping every frame keeps a bounded record. Empty otherwise.
  std::vector<uint8_t> ReplayBase;
  int ReplayBaseWidth = 0;
  int ReplayBaseHeight = 0;
  int32_t RecordingOn = 1;

 private:
  // The handle of a mask file, loaded (and reported when it fails) on first use.
  int32_t MaskOf(const std::string& name);
  // A mask file loaded afresh; -1 when it cannot be read or lies outside the game folder.
  static int32_t LoadMaskNamed(const std::string& name);
  static void ReportMissing(const std::string& name);
  // Replaces the replay list by a copy of the layer.
  void FoldReplayList();
};

extern ScreenMask TheScreenMask;

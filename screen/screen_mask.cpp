#include "screen/screen_mask.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "platform/handles.h"
#include "platform/mask.h"
#include "state/play_holders.h"

namespace {

constexpr int32_t kRecordFill = -1;
constexpr int32_t kRecordStamp = 1;
constexpr int32_t kLeftmostStamp = kMaskFillMark + 1;
constexpr char kLoadErrorText[] = "■LoadGraphic error:以下のファイルが見つかりません";
constexpr char kReadErrorText[] =
    "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります";

}  // namespace

ScreenMask TheScreenMask;

namespace {

// No save holds the layer: a new play, loaded or begun, starts without the old play's.
void LetTheOldPlayGo(PlayEvent event) {
  if (event != PlayEvent::kDataUpdate) TheScreenMask.Clear();
}

const bool kScreenMaskRegistered = RegisterPlayHolder({"screen mask", LetTheOldPlayGo, nullptr});

// A mask file the game replaced or deleted is read again at its next stamp (and at a replay).
void MaskFileChanged(const std::string& path) { TheScreenMask.ForgetFile(path); }

const bool kScreenMaskHearsFiles = RegisterGameFileHolder("screen mask", {nullptr, MaskFileChanged});

}  // namespace

ScreenMask::ScreenMask() {
  kit::RemoveMaskLayer();
  kit::DeleteAllMasks();
}

void ScreenMask::Record(int32_t kind, int32_t x, int32_t y, int32_t value,
                        const std::string& name) {
  if (RecordingOn <= 0) return;
  if (kind == kRecordFill) {
    ReplayList.clear();
    ReplayNames.clear();
    ReplayBase.clear();
    ReplayBaseWidth = ReplayBaseHeight = 0;
    ReplayList.push_back({kMaskFillMark, -1, value});
    ReplayNames.emplace_back();
  } else if (kind == kRecordStamp) {
    ReplayList.push_back({x, y, value});
    ReplayNames.push_back(name);
    if (ReplayList.size() > kMaskReplayLimit) FoldReplayList();
  }
}

void ScreenMask::FoldReplayList() {
  // The layer as the recorded commands left it stands for them all.
  std::vector<uint8_t> values;
  int width = 0, height = 0;
  if (kit::ReadMaskLayer(&values, &width, &height) != 0) return;
  ReplayBase = std::move(values);
  ReplayBaseWidth = width;
  ReplayBaseHeight = height;
  ReplayList.clear();
  ReplayNames.clear();
}

void ScreenMask::Reset() {
  for (const auto& [name, handle] : MaskFiles) kit::CloseKitHandle(handle);
  MaskFiles.clear();
  if (MaskLayerExists == 1) {
    kit::FillMaskLayer(0);
    Record(kRecordFill, -1, -1, 0, std::string());
  }
}

void ScreenMask::ForgetFile(const std::string& path) {
  const std::string key = FilePathKey(path);
  for (auto entry = MaskFiles.begin(); entry != MaskFiles.end();) {
    if (entry->first.empty() || FilePathKey(GameFolderPath + entry->first) != key) {
      ++entry;
      continue;
    }
    kit::CloseKitHandle(entry->second);
    entry = MaskFiles.erase(entry);
  }
}

void ScreenMask::Clear() {
  for (const auto& [name, handle] : MaskFiles) kit::CloseKitHandle(handle);
  MaskFiles.clear();
  kit::FillMaskLayer(0);
  kit::SetMaskEnabled(0);
  MaskLayerExists = 0;
  ReplayList.clear();
  ReplayNames.clear();
  ReplayBase.clear();
  ReplayBaseWidth = ReplayBaseHeight = 0;
  RecordingOn = 1;
}

void ScreenMask::Create() {
  kit::CreateMaskLayer();
  MaskLayerExists = 1;
  Record(kRecordFill, -1, -1, 0, std::string());
}

void ScreenMask::Fill(int32_t value) {
  if (MaskLayerExists == 0) Create();
  kit::FillMaskLayer(value);
  Record(kRecordFill, -1, -1, value, std::string());
}

int32_t ScreenMask::LoadMaskNamed(const std::string& name) {
  // The name comes from the event script: one that leaves the game folder opens nothing and is
  // reported as a file that cannot be found.
  return IsInsideGameFolder(name) ? kit::LoadMaskFile(GameFolderPath + name) : -1;
}

void ScreenMask::ReportMissing(const std::string& name) {
  TestPlayError(true, GetLocalizedText(kLoadErrorText), name, GetLocalizedText(kReadErrorText));
}

int32_t ScreenMask::MaskOf(const std::string& name) {
  auto found = MaskFiles.find(name);
  if (found != MaskFiles.end()) return found->second;
  const int32_t handle = LoadMaskNamed(name);
  MaskFiles.emplace(name, handle);
  if (handle == -1) ReportMissing(name);
  return handle;
}

void ScreenMask::DrawMaskFile(int32_t x, int32_t y, int32_t mode, int32_t centre,
                              const std::string& name) {
  if (MaskLayerExists == 0) Create();
  const int32_t handle = MaskOf(name);
  // Positions from the script may be anywhere in the int range.
  const int64_t magnification = Magnification;
  int64_t px = x * magnification, py = y * magnification;
  if (centre == 1) {
    int width = 0, height = 0;
    kit::GetMaskDimensions(&width, &height, handle);
    px -= width / 2;
    py -= height / 2;
  }
  px = std::max<int64_t>(px, kLeftmostStamp);
  if (mode != 0 && mode != 1) return;
  const auto stampX = static_cast<int32_t>(std::min<int64_t>(px, INT32_MAX));
  const auto stampY = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
  kit::StampMask(stampX, stampY, handle, mode);
  Record(kRecordStamp, stampX, stampY, mode, name);
}

void ScreenMask::SetUse(int32_t mode) {
  if (MaskLayerExists != 1) return;
  if (mode == 0 || mode == -1) {
    kit::SetMaskEnabled(0);
  } else if (mode == 1) {
    kit::SetMaskEnabled(1);
  }
}

void ScreenMask::Replay() {
  // Rebuilding a layer the game never made would give it one that holds back every draw with
  // mask use on.
  if (MaskLayerExists != 1) return;
  RecordingOn = 0;
  // The masks are read again from their files; one that cannot be read now (damaged, deleted)
  // keeps what it held, and its file is read again when the game replaces it (ForgetFile).
  std::map<std::string, int32_t> held = std::move(MaskFiles);
  MaskFiles.clear();
  for (const auto& [name, handle] : held) {
    const int32_t fresh = LoadMaskNamed(name);
    if (fresh != -1 || handle == -1 || kit::GetMaskDimensions(nullptr, nullptr, handle) != 0) {
      kit::CloseKitHandle(handle);
      MaskFiles.emplace(name, fresh);
    } else {
      MaskFiles.emplace(name, handle);
    }
    if (fresh == -1) ReportMissing(name);
  }
  // What the layer held stays: the stamps were made with the masks as they were then, and a
  // change of the screen mode is no reason for them to change. Only a layer the kit lost is
  // built again from the record.
  std::vector<uint8_t> layer;
  int width = 0, height = 0;
  const bool layerKept = kit::ReadMaskLayer(&layer, &width, &height) == 0;
  kit::RemoveMaskLayer();
  MaskLayerExists = 0;
  Create();
  if (layerKept) {
    kit::WriteMaskLayer(layer, width, height);
  } else {
    if (!ReplayBase.empty()) kit::WriteMaskLayer(ReplayBase, ReplayBaseWidth, ReplayBaseHeight);
    for (std::size_t i = 0; i < ReplayList.size(); ++i) {
      const auto& [x, y, value] = ReplayList[i];
      if (x == kMaskFillMark) {
        Fill(value);
      } else {
        // Recorded positions are already magnified and centred.
        const std::string name = i < ReplayNames.size() ? ReplayNames[i] : std::string();
        kit::StampMask(x, y, MaskOf(name), value);
      }
    }
  }
  RecordingOn = 1;
}

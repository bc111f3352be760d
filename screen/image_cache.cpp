#include "screen/image_cache.h"

#include <algorithm>
#include <cctype>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/measured_files.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "platform/file.h"
#include "platform/handles.h"
#include "platform/image.h"
#include "screen/picture_image_list.h"

std::map<std::string, int32_t> GraphicIndexByName;
std::vector<std::vector<int32_t>> GraphicHandleLists;
std::vector<int32_t> GraphicSplitX;
std::vector<int32_t> GraphicSplitY;

namespace {

// Per graphic-list entry, how its first load asked for it to be cut: x and y with the sizes
// flag, so that an image replaced by one of another size is cut again the same way.
struct CutRequest {
  int x = 1, y = 1, sizesFlag = 0;
};
std::vector<CutRequest> GraphicCutRequests;

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

constexpr char kReadErrorText[] = "ファイル読み込みエラー";

// Opens a file of the data folder through the kit file layer; 0 when it is missing or its name
// reaches outside the game folder (game data names it, so such a name is reported as missing).
int OpenGameFile(const std::string& name) {
  if (!IsInsideGameFolder(name)) return 0;
  return kit::OpenReadFile(GameFolderPath + name);
}

// Reads an open file whole and closes it. Its size is the open file's: a name looked up again
// may be another file (the loose one beside a member that did not open).
std::vector<uint8_t> ReadAndClose(int file) {
  std::vector<uint8_t> bytes;
  const int64_t size = kit::GetFileDataSize(file);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    bytes.resize(kit::ReadFileData(bytes.data(), bytes.size(), file));
  }
  kit::CloseKitHandle(file);
  return bytes;
}

int ImageFromBytes(const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? -1 : kit::CreateImageFromFileImage(bytes.data(), bytes.size());
}

// The frames across and down of a whole image cut as requested.
void SplitOf(const CutRequest& request, int whole, int& across, int& down) {
  across = request.x;
  down = request.y;
  if (request.sizesFlag != 1) return;
  int width = 0, height = 0;
  kit::GetImageSize(whole, &width, &height);
  // A frame size of 0 makes no frames rather than dividing by it.
  across = request.x > 0 ? width / request.x : 0;
  down = request.y > 0 ? height / request.y : 0;
}

// Appends across x down frames of the whole image, row by row; none for a count of 0 or less.
void AppendFrames(std::vector<int32_t>& list, int whole, int across, int down) {
  if (across <= 0 || down <= 0) return;
  int width = 0, height = 0;
  kit::GetImageSize(whole, &width, &height);
  const int frameWidth = width / across, frameHeight = height / down;
  for (int row = 0; row < down; ++row) {
    for (int column = 0; column < across; ++column) {
      list.push_back(kit::CreateSubImage(column * frameWidth, row * frameHeight, frameWidth,
                                         frameHeight, whole));
    }
  }
}

bool NamesMovie(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ending == ".MP4" || ending == ".OGV" || ending == ".MPG" || ending == ".AVI";
}

void ReportMissing(const std::string& path) {
  TestPlayError(true, Text("■LoadGraphic error:以下のファイルが見つかりません"),
                FormatText(Text("■エラー:「%s」が見つかりません\n"), path.c_str()),
                Text("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}

// The report of a file that was read but made no image: what kind of file it is, damaged or of
// a kind not read, or that it is none of the image formats read.
void ReportNoImage(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (NamesMovie(name)) {
    TestPlayError(true, Text("■LoadGraphic error:動画ファイルは読み込めません"), name);
    return;
  }
  TestPlayError(true, Text("【画像読み込みエラー】ファイルを画像にできませんでした"),
                NoImageReason(bytes.data(), bytes.size()), name);
}

void DeleteHandles(std::vector<int32_t>& list) {
  for (int32_t handle : list) kit::DeleteImage(handle, 0);
  list.clear();
}

// Cuts entry n's frames from its whole image (item 0) as its first load did: the frames it had
// are released and made anew, its split taken again.
void CutEntry(std::size_t n) {
  std::vector<int32_t>& list = GraphicHandleLists[n];
  for (std::size_t i = 1; i < list.size(); ++i) kit::DeleteImage(list[i], 0);
  list.resize(1);
  int across = 0, down = 0;
  SplitOf(GraphicCutRequests[n], list[0], across, down);
  GraphicSplitX[n] = across;
  GraphicSplitY[n] = down;
  AppendFrames(list, list[0], across, down);
}

// Gives entry n a new whole image, cut as its first load asked: the handles it had are freed
// only now that the new image is made, and whoever took them or the entry's sizes takes them
// again.
void RebuildEntry(std::size_t n, const std::string& name, int whole) {
  std::vector<int32_t>& list = GraphicHandleLists[n];
  DeleteHandles(list);
  list.push_back(whole);
  CutEntry(n);
  MarkMeasuredFileChanged(GameFolderPath + name);
}

// Refills entry n's whole image in place from a file's bytes, every handle kept. An image of
// another size is cut again, and whoever measured the entry hears of it
// (MarkMeasuredFileChanged); one of the same size keeps its frames. An entry without handles is
// built anew, as its first load built it. Bytes that make no image leave the entry as it is.
void RefillEntry(std::size_t n, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::vector<int32_t>& list = GraphicHandleLists[n];
  if (bytes.empty()) return;
  if (list.empty()) {
    const int whole = ImageFromBytes(bytes);
    if (whole != -1) RebuildEntry(n, name, whole);
    return;
  }
  int oldWidth = 0, oldHeight = 0, width = 0, height = 0;
  kit::GetImageSize(list[0], &oldWidth, &oldHeight);
  if (kit::RecreateImageFromFileImage(bytes.data(), bytes.size(), list[0]) != 0) return;
  kit::GetImageSize(list[0], &width, &height);
  if (width == oldWidth && height == oldHeight) return;
  CutEntry(n);
  MarkMeasuredFileChanged(GameFolderPath + name);
}

}  // namespace

int32_t GraphicEntry(const std::string& name) {
  auto found = GraphicIndexByName.find(name);
  return found == GraphicIndexByName.end() ? -1 : found->second;
}

const std::vector<int32_t>* GraphicFrames(int32_t entry) {
  if (entry < 0 || static_cast<std::size_t>(entry) >= GraphicHandleLists.size()) return nullptr;
  const std::vector<int32_t>& list = GraphicHandleLists[static_cast<std::size_t>(entry)];
  return list.empty() ? nullptr : &list;
}

bool LoadGraphic(int x, int y, int sizesFlag, const std::string& name) {
  if (GraphicIndexByName.count(name) != 0 || name.empty()) return true;
  const std::string path = GameFolderPath + name;
  const int file = OpenGameFile(name);
  if (file == 0) {
    ReportMissing(path);
    return false;
  }
  const std::vector<uint8_t> bytes = ReadAndClose(file);
  const int whole = ImageFromBytes(bytes);
  if (whole == -1) {
    ReportNoImage(name, bytes);
    return false;
  }
  const CutRequest request{x, y, sizesFlag};
  int across = 0, down = 0;
  SplitOf(request, whole, across, down);
  GraphicIndexByName.emplace(name, static_cast<int32_t>(GraphicHandleLists.size()));
  GraphicCutRequests.push_back(request);
  GraphicSplitX.push_back(across);
  GraphicSplitY.push_back(down);
  GraphicHandleLists.push_back({whole});
  AppendFrames(GraphicHandleLists.back(), whole, across, down);
  return true;
}

bool ReLoadGraphic(int mode) {
  bool allFound = true;
  for (const auto& [name, entry] : GraphicIndexByName) {
    if (name.empty()) continue;
    const std::string path = GameFolderPath + name;
    const int file = OpenGameFile(name);
    if (file == 0) {
      TestPlayError(true,
                    FormatText(Text("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                               path.c_str(), name.c_str()),
                    Text(kReadErrorText));
      // The game may have deleted one file: the entries after it are still read again.
      allFound = false;
      continue;
    }
    const auto n = static_cast<std::size_t>(entry);
    const std::vector<uint8_t> bytes = ReadAndClose(file);
    if (mode == 0) {
      RefillEntry(n, name, bytes);
    } else if (mode == 1) {
      const int whole = ImageFromBytes(bytes);
      if (whole == -1) {
        // The file is no image now (a download that saved an error page): the entry keeps
        // what it showed, and a refill once the good file is back renews it.
        ReportNoImage(name, bytes);
        continue;
      }
      RebuildEntry(n, name, whole);
    }
  }
  return allFound;
}

void ImageCache::FileChanged(const std::string& path) {
  const std::string key = FilePathKey(path);
  if (!kit::FileExists(path)) {
    DropUnshownPictureImages(key);
    return;
  }
  bool held = false;
  for (const auto& [name, entry] : GraphicIndexByName) {
    if (name.empty() || FilePathKey(GameFolderPath + name) != key) continue;
    held = true;
    const int file = OpenGameFile(name);
    if (file == 0) continue;
    RefillEntry(static_cast<std::size_t>(entry), name, ReadAndClose(file));
  }
  // A file the list does not hold may be one whose load failed: who remembers the failure tries
  // again.
  if (!held) MarkMeasuredFileChanged(path);
  DropPictureImages(key);
}

namespace {

// The graphic list's images and the pictures' images of a changed file are read afresh.
const bool kImageCacheHearsFiles =
    RegisterGameFileHolder("image cache", {nullptr, ImageCache::FileChanged});

}  // namespace

bool RefillImageFromFile(int handle, const std::string& name) {
  if (handle <= 0 || name.empty()) return false;
  const int file = OpenGameFile(name);
  if (file == 0) return false;
  const std::vector<uint8_t> bytes = ReadAndClose(file);
  return !bytes.empty() && kit::RecreateImageFromFileImage(bytes.data(), bytes.size(), handle) == 0;
}

std::string NoImageReason(const void* bytes, std::size_t size) {
  const std::string kind = kit::ImageFileKind(bytes, size);
  if (kind.empty()) return Text("読み込める画像形式（PNG・JPEG・BMP・TIFF）のファイルではありません");
  return FormatText(Text("%s のファイルですが、壊れているか読み込めない種類です"), kind.c_str());
}

bool NamesGameFile(const std::string& name, const std::string& path) {
  return !name.empty() && FilePathKey(GameFolderPath + name) == FilePathKey(path);
}

bool ImageCache::Clear() {
  for (std::vector<int32_t>& list : GraphicHandleLists) DeleteHandles(list);
  GraphicHandleLists.clear();
  GraphicIndexByName.clear();
  GraphicCutRequests.clear();
  GraphicSplitX.clear();
  GraphicSplitY.clear();
  return true;
}

int LoadDividedGraphic(int across, int down, std::vector<int32_t>* list, bool quiet,
                       const std::string& name) {
  const bool split = list != nullptr && (across > 1 || down > 1);
  // On every failure a split caller's list is emptied, so it never keeps handles it freed.
  auto fail = [&] {
    if (split) list->clear();
    return -1;
  };
  if (name.empty()) return fail();
  const std::string path = GameFolderPath + name;
  const int file = OpenGameFile(name);
  if (file == 0) {
    if (!quiet) {
      TestPlayError(true,
                    FormatText(Text("■ファイル %s (分割 %d,%d)が見つかりません\n"), path.c_str(),
                               across, down),
                    Text(kReadErrorText));
    }
    return fail();
  }
  int whole = -1;
  if (TestPlayFlag == 1) {
    whole = ImageFromBytes(ReadAndClose(file));
  } else {
    whole = kit::LoadImageFile(path, 0);
    kit::CloseKitHandle(file);
  }
  if (whole == -1) {
    TestPlayError(true,
                  FormatText(Text("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
                             name.c_str()),
                  "", RunningEventPosition());
    return fail();
  }
  if (split) {
    list->clear();
    list->push_back(whole);
    AppendFrames(*list, whole, across, down);
  }
  return whole;
}

#include "map/save_file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/data_file_header.h"
#include "data/database.h"
#include "data/map_data.h"
#include "data/scrambler.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "platform/os.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"

namespace {

constexpr int kKeyOffsets[3] = {0, 3, 9};
constexpr int kCheckOffset = 2;
constexpr int kZeroOffset = 8;
constexpr int kUtf8MarkOffset = 6;
constexpr uint8_t kUtf8Mark = 'U';
constexpr int32_t kSpareBytes = 100;

const char* Text(std::string_view key) { return GetLocalizedText(key); }

bool bufferInUse = false;

std::function<std::array<uint8_t, 3>()>& KeySource() {
  static std::function<std::array<uint8_t, 3>()> source;
  return source;
}

std::function<uint64_t(const std::string&)>& FreeSpaceQuery() {
  static std::function<uint64_t(const std::string&)> query;
  return query;
}

std::function<bool(const std::string&, const void*, std::size_t)>& FileWriter() {
  static std::function<bool(const std::string&, const void*, std::size_t)> writer;
  return writer;
}

// The writer's own generator of key and header bytes, seeded from the clock once.
std::mt19937& Generator() {
  static std::mt19937 generator(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
  return generator;
}

uint8_t RandomByte() { return static_cast<uint8_t>(Generator()() >> 24); }

std::array<uint8_t, 3> DrawKeys() {
  if (KeySource()) return KeySource()();
  std::array<uint8_t, 3> keys{RandomByte(), RandomByte(), RandomByte()};
  if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) keys = {RandomByte(), RandomByte(), RandomByte()};
  return keys;
}

// Reports made while a save or a load holds the buffer wait until it is released: the
// reporter writes pending saves first, which needs the buffer.
class DeferringReporter : public ErrorReporter {
 public:
  explicit DeferringReporter(ErrorReporter& target) : target_(target) {}
  void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    reports_.push_back({writePendingSaves, line1, line2, line3});
  }
  bool Silent() const override { return target_.Silent(); }
  void Replay() {
    for (const Held& held : reports_) target_.Report(held.flush, held.line1, held.line2, held.line3);
    reports_.clear();
  }

 private:
  struct Held {
    bool flush;
    std::string line1, line2, line3;
  };
  ErrorReporter& target_;
  std::vector<Held> reports_;
};

// One save or load holding the buffer; on release the buffer is freed and the reports made.
class BufferUse {
 public:
  BufferUse() : previous_(TheErrorReporter()), deferring_(previous_) {
    bufferInUse = true;
    InstallErrorReporter(&deferring_);
  }
  ~BufferUse() {
    TheSaveBuffer.Free();
    bufferInUse = false;
    InstallErrorReporter(&previous_);
    deferring_.Replay();
  }
  BufferUse(const BufferUse&) = delete;
  BufferUse& operator=(const BufferUse&) = delete;

 private:
  ErrorReporter& previous_;
  DeferringReporter deferring_;
};

const std::string& GameTitle() {
  static const std::string empty;
  const std::vector<std::string>& texts = TheBasicData.Texts;
  return BasicData::kTextTitle < static_cast<int>(texts.size()) ? texts[BasicData::kTextTitle] : empty;
}

// The folder part of a path ("" for none).
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates the folders of a save path below the executable's folder.
void CreateSaveFolders(const std::string& path) {
  if (path.compare(0, ExeFolder.size(), ExeFolder) != 0) return;
  std::string relative = path.substr(ExeFolder.size());
  std::string folder = ExeFolder;
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    folder += relative.substr(start, slash - start + 1);
    kit::os::CreateFolder(folder);
  }
}

// One pass of the writer over the snapshot.
void WritePass(GameStateSnapshot& snapshot) {
  TheSaveBuffer.SetPosition(kSaveHeaderLength);
  TheSaveBuffer.WriteByte(kSaveFrameByte);
  WriteSaveHeader();
  snapshot.Serialize(TheSaveBuffer);
  TheSaveBuffer.WriteByte(kSaveFrameByte);
}

// Renames the file being loaded aside: the new name, "" when it could not be renamed (the running
// program's own file never is).
std::string RenamedAside(const std::string& path, const char* suffix) {
  return MayChangeGameFile(path) ? RenameFileAside(path, suffix) : std::string();
}

// The same, for a report: the new name, or the old one when it could not be renamed.
std::string RenameAside(const std::string& path, const char* suffix) {
  std::string renamed = RenamedAside(path, suffix);
  return renamed.empty() ? path : renamed;
}

// A save that cannot be read is renamed aside, so that the next start does not meet it again; a
// save that cannot be renamed (a folder the player may not write, a file inside an archive)
// keeps its name, and the report says so.
bool BrokenSave(const std::string& path) {
  SaveCache.Snapshots[path] = GameStateSnapshot();
  if (RenamedAside(path, ".broken").empty()) {
    TestPlayError(true, Text("セーブデータが破損していますが、ファイル名を変更できませんでした"), path);
  } else {
    TestPlayError(true, Text("セーブデータが破損しています、.brokenファイルに置き換えました"), path);
  }
  return false;
}

bool WriteSnapshotFile(bool reportErrors, const std::string& path, GameStateSnapshot& snapshot);

enum class LoadResult { kFailed, kLoaded, kNoVariableDb };

// The number of Variable DB types the save's own section holds (the reading adds the types the
// game has and the save lacks): the int32 after the section's marker byte.
int32_t SavedVariableDbTypes(SaveBuffer& buffer, const FirstReading& reading) {
  if (reading.DatabaseStart < 0 || reading.DatabaseStart + 5 > buffer.End()) return 0;
  const uint8_t* at = buffer.Data() + reading.DatabaseStart + 1;
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                              (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24));
}

// What in a staged save the load into the game, or the first frames after it, would end the game
// on, besides its map number: a negative tile number in a saved layer (drawing it ends the
// process). A number the game's data has no entry for (a transition, a panorama or a fog the
// author removed from the System DB since) is no fault of the save: the game wrote it, and the
// loaded game meets it as the running one did. The line that says what; "" when nothing.
std::string StagedValueFault(const GameStateSnapshot& staging) {
  const CurrentMap& map = staging.Map;
  for (std::size_t layer = 0; layer < map.MapData.Layers.size(); ++layer) {
    const auto& columns = map.MapData.Layers[layer];
    for (std::size_t x = 0; x < columns.size(); ++x) {
      for (std::size_t y = 0; y < columns[x].size(); ++y) {
        if (columns[x][y] >= 0) continue;
        return FormatText(Text("セーブデータのマップに存在しないタイル番号 %d があります　座標(レイヤー%d X:%d Y:%d)"),
                          columns[x][y], static_cast<int>(layer + 1), static_cast<int>(x), static_cast<int>(y));
      }
    }
  }
  return std::string();
}

// The check of a staged save before the running game gives way to it: what the load into the
// game needs besides the file's own bytes. A save that holds a value the game cannot go on with
// (a map number below -1, StagedValueFault) is refused with its report and the game goes on;
// the file stays as it is (the game's data may have changed since it was saved). A save made
// before the first map (map number -1) holds no Variable DB either: one that holds a Variable DB
// with no map is no save the game made, and its load would move to a map with no file; it is
// refused the same way. A save that holds no Variable DB holds no game to go on with (the game
// ends) when it has no map either (a save made from nothing by a variable write) or when the
// game defines Variable DB types; a game that defines none saves none. A save whose map has no
// file can be loaded once the file is back: it is refused with the map's message and the game
// goes on; the file stays as it is (it is not damaged). The map list is the one the load reads:
// the System DB as its files hold it now, which an update of the game may have changed since it
// was loaded (a map taken out of the list).
LoadResult CheckStagedSave(const GameStateSnapshot& staging, int32_t savedVariableDbTypes,
                           const std::string& path) {
  auto refuse = [&path](const std::string& fault) {
    TestPlayError(true, Text("【ロードエラー】セーブデータがこのゲームのデータと合わないため、ロードしませんでした"),
                  fault, path);
    return LoadResult::kFailed;
  };
  const bool hasMap = staging.Map.MapId >= 0;
  // Only -1 means a save made before the first map, and such a save holds no Variable DB.
  if (staging.Map.MapId < -1 || (!hasMap && savedVariableDbTypes > 0)) {
    return refuse(FormatText(Text("セーブデータのマップ番号 %d は使えません"), staging.Map.MapId));
  }
  const bool gameHasVariableDb = !VariableDbLayoutKinds.empty();
  if (savedVariableDbTypes <= 0 && (gameHasVariableDb || !hasMap)) return LoadResult::kNoVariableDb;
  const std::string fault = StagedValueFault(staging);
  if (!fault.empty()) return refuse(fault);
  if (!hasMap) return LoadResult::kLoaded;
  Database systemDb = SystemDbAsItsFilesHoldIt();
  const std::string missing = MissingMapFileText(CurrentMap::FileNameOf(systemDb, staging.Map.MapId));
  if (!missing.empty()) {
    TestPlayError(true, missing, path, RunningEventPosition());
    return LoadResult::kFailed;
  }
  return LoadResult::kLoaded;
}

// Reads and validates the file into a staging snapshot, and, when asked and good, into the game.
LoadResult LoadInside(const std::string& path, std::vector<uint8_t> bytes, bool intoGame) {
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.BeginReading(std::move(bytes));
  // A file too short to hold its start byte is no save at all.
  if (buffer.End() <= kSaveHeaderLength) {
    buffer.SaveBroken = 1;
    return LoadResult::kFailed;
  }
  uint8_t* data = buffer.Data();
  uint8_t keys[3] = {data[kKeyOffsets[0]], data[kKeyOffsets[1]], data[kKeyOffsets[2]]};
  DescrambleDataFile(data, kSaveHeaderLength, buffer.End(), 3, keys, 0, nullptr, path);
  buffer.SaveIsUtf8 = data[kUtf8MarkOffset] == kUtf8Mark ? 1 : 0;
  buffer.SetPosition(kSaveHeaderLength);
  uint8_t start = 0;
  buffer.ReadByte(start);
  if (start != kSaveFrameByte) return BrokenSave(path), LoadResult::kFailed;
  if (!CheckSaveOwner()) return LoadResult::kFailed;

  TheEngineState.RunningInterpreter = 0;
  int32_t sectionsStart = buffer.Position();
  GameStateSnapshot staging;
  FirstReading reading;
  bool readOk = staging.Restore(buffer, &reading);
  int32_t endPosition = buffer.Position();
  if (readOk && !buffer.SaveBroken && buffer.Remaining() <= 0) {
    buffer.SaveBroken = 1;
    return LoadResult::kFailed;
  }
  bool broken = !readOk || buffer.SaveBroken || buffer.Remaining() > kMaxTrailingSaveBytes + 1 ||
                data[endPosition] != kSaveFrameByte;
  if (!broken && (keys[0] != 0 || keys[1] != 0 || keys[2] != 0)) {
    uint8_t check = ComputeCheckValue(data + kSaveHeaderLength,
                                      static_cast<std::size_t>(endPosition + 1 - kSaveHeaderLength));
    broken = check != data[kCheckOffset];
  }
  if (broken) return BrokenSave(path), LoadResult::kFailed;

  staging.System.SaveWasRead = 1;
  if (intoGame) {
    LoadResult staged = CheckStagedSave(staging, SavedVariableDbTypes(buffer, reading), path);
    if (staged != LoadResult::kLoaded) return staged;
  }
  SaveCache.ReadMarks[path] = 1;
  if (!intoGame) {
    SaveCache.Snapshots[path] = std::move(staging);
    return LoadResult::kLoaded;
  }
  // The cache is emptied once the game is loaded. Until then the path's entry is read only by a
  // flush, when the path waits for a write: it then holds what was read; otherwise the live game
  // takes what was read here instead of reading it again.
  auto pending = SaveCache.PendingWrites.find(path);
  if (pending != SaveCache.PendingWrites.end() && pending->second == 1) {
    SaveCache.Snapshots[path] = std::move(staging);
    PutBackPendingChanges(path);
  } else {
    SaveCache.Snapshots.erase(path);
    reading.Lent = &staging;
  }
  buffer.SaveBroken = 0;
  buffer.SetPosition(sectionsStart);
  GameStateSnapshot::RestoreIntoGame(buffer, &reading);
  return LoadResult::kLoaded;
}

// LoadSaveFile at a full path.
bool LoadSavePath(const std::string& path, int32_t slot, bool intoGame, bool startReplay) {
  const bool intoCache = !intoGame && !startReplay;
  if (intoCache && (SaveCache.IsRead(path) || SaveCache.IsMissing(path))) {
    // While a save or a load holds the buffer the copy at hand serves.
    if (bufferInUse || !SaveCache.ChangedOutside(path)) return SaveCache.IsRead(path);
    // Someone else replaced, changed, made or deleted the file since: it is read again.
    SaveCache.Snapshots.erase(path);
    SaveCache.ReadMarks.erase(path);
    SaveCache.MissingMarks.erase(path);
  }
  if (bufferInUse) return false;
  // The running program's own file holds no save: reading it as one would rename it aside.
  if (!MayChangeGameFile(path)) {
    SaveCache.MissingMarks[path] = 1;
    return false;
  }
  SaveCache.PathBeingLoaded = path;
  TheSaveBuffer.SaveBroken = 0;
  // The file is read into the buffer's kept storage. Its stamp is taken before, so that a change
  // made while it is read is seen at the next use.
  std::vector<uint8_t> bytes;
  bytes.swap(TheSaveBuffer.Bytes());
  SaveCache.NoteFile(path);
  if (!kit::ReadWholeFile(path, bytes)) {
    SaveCache.MissingMarks[path] = 1;
    if (!intoCache) return false;
    PutBackPendingChanges(path);
    return SaveCache.IsRead(path);
  }
  SaveCache.MissingMarks.erase(path);

  LoadResult result;
  {
    BufferUse use;
    result = LoadInside(path, std::move(bytes), intoGame);
  }
  if (result == LoadResult::kNoVariableDb) {
    // The game cannot go on without its Variable DB.
    TheEngineState.ReinitPending = 0;
    TheEngineState.EngineMode = 1;
    TestPlayError(true, Text("マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
                  RunningEventPosition());
    TheEngineState.EngineMode = -1;
    return false;
  }
  if (intoCache) {
    PutBackPendingChanges(path);
    return SaveCache.IsRead(path);
  }
  if (result != LoadResult::kLoaded) return false;

  if (startReplay) {
    TheEngineState.EngineMode = 0;
    ReplayMode = true;
    ReplayStopRequest = false;
    TheInputRecorder = SaveCache.Snapshots[path].Recorder;
  } else if (intoGame) {
    TheSystemState.CurrentSaveNumber = slot;
    SaveCache.Clear();
    // Last, so that the reports of the load were shown: the next frame re-initialises.
    TheEngineState.ReinitPending = 1;
  }
  return true;
}

}  // namespace

std::string NamedSaveFilePath(int32_t slot, const std::string& name) {
  std::string relative = slot >= 1 ? FormatText("%s%.2i.sav", name.c_str(), slot) : name;
  relative = ReplaceAll(relative, "\\", "/");
  if (relative.empty() || !IsSafeRelativePath(relative, 1)) return "";
  return ExeFolder + relative;
}

std::string SaveFilePath(int32_t slot, const std::string& name) {
  std::string path = NamedSaveFilePath(slot, name);
  if (path.empty() || kit::os::ResolveInsideFolder(ExeFolder, path.substr(ExeFolder.size())).empty()) return "";
  return path;
}

namespace {

// The report of a load or a read refused at a save path that leads outside the game folder.
void ReportUnreachableSave(const std::string& path) {
  TestPlayError(true, Text("【ロードエラー】セーブデータがゲームフォルダの外を指しているため、読み込めませんでした"), path,
                RunningEventPosition());
}

}  // namespace

void ReportUnwritableSave(const std::string& path) {
  TestPlayError(false, Text("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                path, RunningEventPosition());
}

bool SaveBufferInUse() { return bufferInUse; }

void SetSaveKeyBytes(std::function<std::array<uint8_t, 3>()> source) {
  KeySource() = std::move(source);
}

void SetSaveFreeSpaceQuery(std::function<uint64_t(const std::string& folder)> query) {
  FreeSpaceQuery() = std::move(query);
}

void SetSaveFileWriter(
    std::function<bool(const std::string& path, const void* bytes, std::size_t size)> writer) {
  FileWriter() = std::move(writer);
}

void WriteSaveHeader() {
  TheSaveBuffer.WriteString16(GameTitle());
  TheSaveBuffer.WriteInt16(static_cast<int16_t>(SaveBuffer::kCurrentSaveFormat));
  TheSaveBuffer.SaveFormatNumber = SaveBuffer::kCurrentSaveFormat;
}

bool SaveGame(int32_t slot, const std::string& name) {
  if (ReplayMode) return true;
  if (slot == 0 && (name.find(':') != std::string::npos || name.find("..") != std::string::npos)) {
    if (TestPlayFlag) {
      TestPlayError(true, Text("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                    Text("ゲームフォルダ外部にはファイル出力できません。"), RunningEventPosition());
    }
    return false;
  }
  if (bufferInUse) return false;
  std::string path = SaveFilePath(slot, name);
  if (path.empty()) {
    // A name that leads out of the game folder through a link: the file cannot be written.
    const std::string named = NamedSaveFilePath(slot, name);
    if (!named.empty()) ReportUnwritableSave(named);
    return false;
  }
  // The live game is written from the cache's staging copy; the slot's entry takes it only once
  // the file holds it. A save that fails leaves the entry (and its read mark) as the file is: the
  // old save, which later reads and writes of its variables go on from.
  GameStateSnapshot& staged = SaveCache.SaveStaging;
  staged.AssignLiveGame();
  TheSystemState.CurrentSaveNumber = slot;
  staged.System.CurrentSaveNumber = slot;
  if (!WriteSnapshotFile(true, path, staged)) return false;
  // The entry's storage becomes the next save's staging copy.
  std::swap(SaveCache.Entry(path), staged);
  return true;
}

bool WriteSaveFile(bool reportErrors, const std::string& path) {
  auto found = SaveCache.Snapshots.find(path);
  if (found == SaveCache.Snapshots.end() || bufferInUse) return false;
  return WriteSnapshotFile(reportErrors, path, found->second);
}

namespace {

bool WriteSnapshotFile(bool reportErrors, const std::string& path, GameStateSnapshot& snapshot) {
  if (bufferInUse) return false;
  bool written = false;
  {
    BufferUse use;
    SaveBuffer& buffer = TheSaveBuffer;
    // One writing pass into a block of the last save's size and the spare bytes (it grows when
    // the writers need more): the bytes a measuring pass and an exact block would give.
    static int32_t lastSize = 0;
    buffer.BeginWriting(lastSize + kSpareBytes);
    WritePass(snapshot);
    const int32_t size = buffer.Position();
    lastSize = size;

    std::array<uint8_t, 3> keys = DrawKeys();
    uint8_t* data = buffer.Data();
    uint8_t check = 0;
    DescrambleDataFile(data, kSaveHeaderLength, size, 3, keys.data(), -1, &check, path);
    for (int i = 0; i < kSaveHeaderLength; ++i) data[i] = RandomByte();
    for (int i = 0; i < 3; ++i) data[kKeyOffsets[i]] = keys[i];
    data[kCheckOffset] = check;
    data[kZeroOffset] = 0;
    data[kUtf8MarkOffset] = kUtf8Mark;

    CreateSaveFolders(path);
    // What an earlier write of this slot left when it was cut off (it may hold as much disk as
    // the save itself).
    kit::os::RemoveLeftoverTemporaries(path);
    std::string folder = FolderOf(path);
    uint64_t freeSpace = FreeSpaceQuery() ? FreeSpaceQuery()(folder) : kit::os::FreeDiskSpace(folder);
    if (freeSpace < static_cast<uint64_t>(size)) {
      if (reportErrors) {
        TestPlayError(true, Text("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                      Text("不要なデータを削除して、ファイル容量を増やしてください"),
                      RunningEventPosition());
      }
    } else {
      // The running program's own file is refused as a file that cannot be written.
      written = MayChangeGameFile(path) &&
                (FileWriter() ? FileWriter()(path, data, static_cast<std::size_t>(size))
                              : kit::os::WriteFileAtomically(path, data, static_cast<std::size_t>(size)));
      if (!written && reportErrors) ReportUnwritableSave(path);
    }
  }
  if (written) {
    SaveCache.ReadMarks[path] = 1;
    SaveCache.MissingMarks[path] = 0;
    SaveCache.PendingWrites.erase(path);
    SaveCache.FailedFlushes.erase(path);
    SaveCache.PendingChanges.erase(path);
    SaveCache.NoteFile(path);
  }
  return written;
}

}  // namespace

bool CheckSaveOwner() {
  SaveBuffer& buffer = TheSaveBuffer;
  std::string title;
  uint16_t format = 0;
  if (!buffer.ReadRawString16(title) || !buffer.ReadUint16(format)) return BrokenSave(SaveCache.PathBeingLoaded);
  // The title comes before the format number: it is only converted.
  title = UpgradeSavedText(std::move(title), kFirstCurrentEscapeSaveFormat, buffer.SaveIsUtf8 != 0);
  buffer.SaveFormatNumber = format;
  const std::string& path = SaveCache.PathBeingLoaded;
  if (title != GameTitle()) {
    std::string renamed = RenameAside(path, ".anotherGame");
    TestPlayError(true, Text("【セーブエラー】"),
                  FormatText(Text("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                             title.c_str()),
                  FormatText(Text("ファイル 「%s」 を削除して下さい"), renamed.c_str()));
    return false;
  }
  if (format >= kFirstUnknownSaveFormat) {
    std::string renamed = RenameAside(path, ".anotherGame");
    TestPlayError(true, Text("【セーブエラー】"),
                  "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
                  "読み込めないためセーブファイル名を変更します。",
                  FormatText(Text("ファイル 「%s」 を削除して下さい"), renamed.c_str()));
    return false;
  }
  return true;
}

bool LoadSaveFile(int32_t slot, bool intoGame, bool startReplay, const std::string& name) {
  std::string path = SaveFilePath(slot, name);
  if (path.empty()) {
    const std::string named = NamedSaveFilePath(slot, name);
    if (named.empty()) return false;
    // A name that leads out of the game folder through a link. A read out of the save reports it
    // once, as the cache reads a file once; a load reports it each time.
    const bool intoCache = !intoGame && !startReplay;
    if (!intoCache || !SaveCache.IsMissing(named)) ReportUnreachableSave(named);
    if (intoCache) SaveCache.MissingMarks[named] = 1;
    return false;
  }
  return LoadSavePath(path, slot, intoGame, startReplay);
}

bool ReadSaveIntoCache(const std::string& path) { return LoadSavePath(path, 0, false, false); }

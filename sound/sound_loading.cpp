// Loading sound files into the manager's slots, the sounds given by file name, the Ogg loop tags
// and the releasing of sounds.
#include <algorithm>
#include <cstdlib>

#include "base/game_folders.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "sound/midi_player.h"
#include "sound/sound_entries.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

using namespace sound_entries;

namespace {

// The loop tags are looked for in the first bytes of the file only, where the comment header of
// an ordinary Ogg file lies.
constexpr std::size_t kLoopTagSearchBytes = 1000;

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

// The kind whose sounds a name map holds.
int KindOfClass(int fileClass) {
  return fileClass == FileClass(kSoundSe) ? kSoundSe
         : fileClass == FileClass(kSoundBgs) ? kSoundBgs
                                             : kSoundBgm;
}

bool Contains(const std::string& text, const char* a, const char* b) {
  return text.find(a) != std::string::npos || text.find(b) != std::string::npos;
}

// ".mid" or ".MID" within the last five characters of a name.
bool NamesMidi(const std::string& name) {
  std::size_t from = name.size() >= 5 ? name.size() - 5 : 0;
  return name.find(".mid", from) != std::string::npos || name.find(".MID", from) != std::string::npos;
}

// Reads a whole file of the data folder through the kit file layer; false when it cannot be
// opened or its name reaches outside the game folder.
bool ReadSoundFile(const std::string& name, std::vector<uint8_t>& bytes) {
  if (!IsInsideGameFolder(name)) return false;
  int file = kit::OpenReadFile(DataPrefix + name);
  if (file == 0) return false;
  int64_t size = kit::GetFileDataSize(file);
  bytes.resize(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
  std::size_t got = bytes.empty() ? 0 : kit::ReadFileData(bytes.data(), bytes.size(), file);
  bytes.resize(got);
  kit::CloseReadFile(file);
  return true;
}

void SetLoadOptions(int kind) {
  kit::SetSoundLoadOption(kind == kSoundSe ? 1 : 0);
  kit::SetSoundLoadDataType(kind == kSoundSe ? 0 : 2);
}

// The decimal digits at a position; 0 when there are none.
long long DigitsAt(const std::vector<uint8_t>& image, std::size_t at) {
  long long value = 0;
  for (int n = 0; at < image.size() && image[at] >= '0' && image[at] <= '9' && n < 12; ++at, ++n)
    value = value * 10 + (image[at] - '0');
  return value;
}

}  // namespace

void ReadOggLoopTags(SoundManager& manager, int handle, const std::vector<uint8_t>& image) {
  static const std::string kStart = "LOOPSTART=";
  static const std::string kLength = "LOOPLENGTH=";
  long long start = 0, length = 0;
  std::size_t end = std::min(image.size(), kLoopTagSearchBytes);
  for (std::size_t at = 0; at < end; ++at) {
    if (image.size() - at >= kStart.size() &&
        std::equal(kStart.begin(), kStart.end(), image.begin() + static_cast<std::ptrdiff_t>(at)))
      start = DigitsAt(image, at + kStart.size());
    if (image.size() - at >= kLength.size() &&
        std::equal(kLength.begin(), kLength.end(), image.begin() + static_cast<std::ptrdiff_t>(at)))
      length = DigitsAt(image, at + kLength.size());
  }
  if (start > 0) manager.LoopStartSamples[handle] = static_cast<int>(start);
  if (length > 0) manager.LoopEndSamples[handle] = static_cast<int>(start + length);
}

void SoundManager::PrepareTables() {
  if (MidiFlag.empty()) Init();
  for (int slot = 0; slot < ListSize(kSoundBgm); ++slot) {
    std::string name = EntryName(kSoundBgm, slot);
    if (EndsWith(name, ".ogg", ".OGG")) SetFlag(BgmOggFlag, slot, 1);
    if (!EndsWith(name, ".mid", ".MID")) continue;
    SetFlag(MidiFlag, slot, 1);
    if (MidiAvailable != 1) continue;
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(name, bytes)) {
      if (!name.empty()) {
        Report(Text("MIDI読み込みエラー"),
               FormatText(Text("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"),
                          ListType(kSoundBgm), slot, name.c_str()));
      }
      SetFlag(MidiFlag, slot, -1);
      continue;
    }
    if (!ListMidiSong(slot, bytes, name)) SetFlag(MidiFlag, slot, -1);
  }
  for (int slot = 0; slot < ListSize(kSoundBgs); ++slot)
    if (EndsWith(EntryName(kSoundBgs, slot), ".ogg", ".OGG")) SetFlag(BgsOggFlag, slot, 1);
  Prepared = true;
}

bool SoundManager::LoadSound(int kind, int slot) {
  if (kind < kSoundBgm || kind > kSoundSe) return false;
  if (slot < 0 || !KindAllowed(kind) || slot >= SoundState.SoundListLimits[kind] ||
      HandleOf(kind, slot) != 0)
    return true;
  if (kind == kSoundBgm && FlagAt(MidiFlag, slot) != 0) return false;
  SetLoadOptions(kind);
  const std::string name = EntryName(kind, slot);
  const std::string path = DataPrefix + name;
  std::vector<uint8_t> bytes;
  if (name.empty() || !ReadSoundFile(name, bytes)) {
    Report(Text("音声ファイル読み込みエラー"),
           name.empty()
               ? FormatText(Text("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。"
                                 "ファイル名を設定してください。"),
                            ListType(kind), slot)
               : FormatText(Text("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), ListType(kind), slot,
                            path.c_str()));
    return false;
  }
  if (kind != kSoundBgm && Contains(path, ".mid", ".MID")) {
    Report(Text(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                  : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
           path);
    return false;
  }
  int handle = kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3);
  if (handle == -1) return true;  // undecodable: the slot stays without a sound
  HandleBySlot[kind][slot] = handle;
  BaseFrequency[handle] = kit::GetSoundFrequency(handle);
  ReadOggLoopTags(*this, handle, bytes);
  return true;
}

void SoundManager::LoadSoundFile(int kind, int slot, const std::string& name) {
  if (kind < kSoundBgm || kind > kSoundSe) return;
  const std::string path = DataPrefix + name;
  const int fileClass = FileClass(kind);
  if (kind == kSoundBgm && NamesMidi(name)) {
    SetFlag(MidiFlag, slot, 1);
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(name, bytes)) {
      if (!name.empty())
        Report(Text("音声ファイル読み込みエラー"),
               FormatText(Text("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()));
      // The item may still hold the song an earlier sound of this slot named; it must not play
      // in place of the missing one.
      TheMidiPlayer().DeleteListItem(slot + 1);
      return;
    }
    if (MidiAvailable == 1) ListMidiSong(slot, bytes, name);
    return;
  }
  if (kind == kSoundBgm) {
    SetFlag(MidiFlag, slot, 0);
    TheMidiPlayer().DeleteListItem(slot + 1);
  }
  if (kind != kSoundSe && EndsWith(name, ".ogg", ".OGG"))
    SetFlag(kind == kSoundBgm ? BgmOggFlag : BgsOggFlag, slot, 1);
  if (SoundSlotByFileName[fileClass].count(path)) return;
  if (Contains(name, ".png", ".PNG") || Contains(name, ".jpg", ".JPG"))
    Report(FormatText(Text("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), name.c_str()),
           Text("音声ファイル読み込みエラー　強制終了の可能性があります"));
  std::vector<uint8_t> bytes;
  if (name.empty() || !ReadSoundFile(name, bytes)) {
    if (!name.empty())
      Report(Text("音声ファイル読み込みエラー"),
             FormatText(Text("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()));
    return;
  }
  SetLoadOptions(kind);
  int handle = kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3);
  if (handle == -1) return;
  SoundSlotByFileName[fileClass][path] = handle;
  BaseFrequency[handle] = kit::GetSoundFrequency(handle);
  if (kind != kSoundSe) ReadOggLoopTags(*this, handle, bytes);
}

int SoundManager::LoadFileSound(int kind, int fadeFrames, int loopStart, int volume,
                                int frequency, int startPosition, const std::string& text,
                                int extra) {
  (void)extra;
  if (kind < kSoundBgm || kind > kSoundSe) return -1;
  if (text == "INITIALIZE") {
    Play(kSoundBgm, -1, 0, 0, -1);
    Play(kSoundBgs, -1, 0, 0, -1);
    Reset();
    return kSoundPlayedByName;
  }
  // The lists are prepared before the entry is written: preparing them at the play that follows
  // would take the entry for one of the System DB's and report its file a second time.
  if (!Prepared && KindAllowed(kind)) PrepareTables();
  *SoundState.LastByNameVolume = volume;
  int& ring = SoundState.SoundByNameRing[kind];
  ring = ((ring % kSoundByNameSlots) + kSoundByNameSlots) % kSoundByNameSlots;
  const int base = std::max(0, SoundState.SoundListLimits[kind]);
  // The slot of the BGM or BGS in force is passed over: a new sound put there would be taken
  // for the one that plays and never start.
  int* const inForce = InForce(kind);
  const bool passedOver = inForce != nullptr && base + ring == *inForce;
  if (passedOver) ring = (ring + 1) % kSoundByNameSlots;
  const int slot = base + ring;
  if (ListSize(kind) < slot + 1) SystemDb.ResizeData(ListType(kind), slot + 1);

  std::string body;
  for (char c : text)
    if (c != '\r') body += c;
  std::size_t firstBreak = body.find('\n');
  // A text without a file name (empty, or a first line empty or of one character, which the
  // loader takes as none): nothing plays, and the command ends. The slot would still hold the
  // sound given ten names before.
  if (body.empty() || firstBreak == 0 || firstBreak == 1) return kSoundPlayedByName;
  std::string name = body;
  if (firstBreak != std::string::npos) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (true) {
      std::size_t at = body.find('\n', from);
      lines.push_back(body.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
    name = lines[0];
    if (lines.size() > 1) volume = std::atoi(lines[1].c_str());
    if (lines.size() > 2) frequency = std::atoi(lines[2].c_str());
    if (lines.size() > 3) loopStart = std::atoi(lines[3].c_str());
  }

  const int type = ListType(kind);
  SystemDb.SetInt(type, slot, 1, volume);
  SystemDb.SetInt(type, slot, 2, frequency);
  SystemDb.SetInt(type, slot, 3, loopStart);
  SystemDb.SetString(type, slot, 0, name);
  // The entry passed over is the sound in force, which keeps its name.
  int previous = base + (ring + kSoundByNameSlots - 1) % kSoundByNameSlots;
  if (!passedOver && previous < ListSize(kind)) SystemDb.SetString(type, previous, 0, std::string());
  ring = (ring + 1) % kSoundByNameSlots;

  if (startPosition != 0) ForgetFile(kind, DataPrefix + name, true);
  const int handle = TakeFile(kind, slot, name);

  // The sound in force given again plays on with the entry's new values.
  bool same = false;
  if (kind == kSoundBgm && FlagAt(MidiFlag, slot) == 1)
    same = BgmIsMidi && FilePathKey(name) == FilePathKey(*SoundState.PlayingBgmFile);
  else if (kind != kSoundSe)
    same = handle != 0 && handle == (kind == kSoundBgm ? BgmHandle : BgsHandle);
  if (same) {
    TakeOverInForce(kind, slot, handle);
    PlayAgain(kind, slot, fadeFrames, startPosition);
    return kSoundPlayedByName;
  }
  return slot;
}

int SoundManager::TakeFile(int kind, int slot, const std::string& name) {
  if (kind < kSoundBgm || kind > kSoundSe) return 0;
  LoadSoundFile(kind, slot, name);
  const SoundNameMap& names = SoundSlotByFileName[FileClass(kind)];
  auto found = names.find(DataPrefix + name);
  const int handle = found == names.end() ? 0 : found->second;
  HoldInSlot(kind, slot, handle);
  return handle;
}

void SoundManager::HoldInSlot(int kind, int slot, int handle) {
  const int old = HandleOf(kind, slot);
  if (handle != 0)
    HandleBySlot[kind][slot] = handle;
  else
    HandleBySlot[kind].erase(slot);
  if (old == 0 || old == handle) return;
  // An effect that still plays from the slot ends as a replaced effect.
  if (kind == kSoundSe && kit::IsSoundPlaying(old) == 1 &&
      std::find(ReplacedEffects.begin(), ReplacedEffects.end(), old) == ReplacedEffects.end())
    ReplacedEffects.push_back(old);
  ReleaseIfUnheld(kind, old, false);
}

void SoundManager::ReleaseIfUnheld(int kind, int handle, bool keepNamed) {
  if (handle <= 0 || InUse(handle)) return;
  for (const auto& slots : HandleBySlot)
    for (const auto& [slot, held] : slots)
      if (held == handle) return;
  if (keepNamed)
    for (const auto& names : SoundSlotByFileName)
      for (const auto& [path, held] : names)
        if (held == handle) return;
  ReleaseOne(kind, handle);
}

void SoundManager::DropStopped(int kind, int handle) {
  if (handle == 0) return;
  int oldSlot = -1;
  for (const auto& [s, h] : HandleBySlot[kind])
    if (h == handle) oldSlot = s;
  kit::StopSound(handle);
  if (oldSlot >= SoundState.SoundListLimits[kind]) {
    HandleBySlot[kind].erase(oldSlot);
    ReleaseIfUnheld(kind, handle, true);
  } else {
    ReleaseHandle(kind, handle);
  }
}

int* SoundManager::InForce(int kind) {
  if (kind == kSoundBgm) return SoundState.CurrentBgm;
  if (kind == kSoundBgs) return SoundState.CurrentBgs;
  return nullptr;
}

void SoundManager::TakeOverInForce(int kind, int slot, int handle) {
  int& inForce = *InForce(kind);
  // The slot that held the sound so far gives it up: its entry has lost its name, and the
  // sound lives on in the new slot.
  if (inForce != slot && inForce >= SoundState.SoundListLimits[kind] && handle != 0 &&
      HandleOf(kind, inForce) == handle)
    HandleBySlot[kind].erase(inForce);
  inForce = slot;
}

void SoundManager::ReleaseOne(int kind, int handle) {
  for (auto& slots : HandleBySlot)
    for (auto it = slots.begin(); it != slots.end();)
      it = it->second == handle ? slots.erase(it) : std::next(it);
  kit::StopSound(handle);
  kit::DeleteSound(handle);
  BaseFrequency.erase(handle);
  LoopStartSamples.erase(handle);
  LoopEndSamples.erase(handle);
  auto& names = SoundSlotByFileName[FileClass(kind)];
  for (auto it = names.begin(); it != names.end();)
    it = it->second == handle ? names.erase(it) : std::next(it);
}

void SoundManager::ReleaseHandle(int kind, int handle) {
  if (handle == 0 || handle == -1) return;
  if (kind == kSoundBgm && handle == BgmHandle) return;
  if (kind == kSoundBgs && handle == BgsHandle) return;
  ReleaseOne(kind, handle);
}

void SoundManager::ReleaseSound(int kind, int slot) {
  if (kind < kSoundBgm || kind > kSoundSe) return;
  int handle = HandleOf(kind, slot);
  // BGM and BGS given by the same file name share one handle, so either current one is kept.
  if (handle != 0 && (handle == BgmHandle || handle == BgsHandle)) return;
  if (handle != 0) ReleaseOne(kind, handle);
  if (slot >= SoundState.SoundListLimits[kind]) {
    auto& names = SoundSlotByFileName[FileClass(kind)];
    auto it = names.find(DataPrefix + EntryName(kind, slot));
    if (it != names.end()) {
      int named = it->second;
      names.erase(it);
      if (named != BgmHandle && named != BgsHandle) ReleaseOne(kind, named);
    }
  }
}

void SoundManager::ReleaseSounds(bool all) {
  if (all) {
    for (auto& slots : HandleBySlot) {
      for (const auto& [slot, handle] : slots) {
        kit::StopSound(handle);
        kit::DeleteSound(handle);
      }
      slots.clear();
    }
    kit::DeleteAllSounds(0);
    BaseFrequency.clear();
    LoopStartSamples.clear();
    LoopEndSamples.clear();
    for (auto& names : SoundSlotByFileName) names.clear();
    return;
  }
  auto keep = [&](int handle) {
    return handle == BgmHandle || handle == BgsHandle || handle == BgmFadingHandle ||
           handle == BgsFadingHandle || kit::IsSoundPlaying(handle) == 1 ||
           std::find(EffectHandles.begin(), EffectHandles.end(), handle) != EffectHandles.end();
  };
  for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
    std::vector<int> idle;
    for (const auto& [slot, handle] : HandleBySlot[kind])
      if (!keep(handle)) idle.push_back(handle);
    for (const auto& [path, handle] : SoundSlotByFileName[FileClass(kind)])
      if (!keep(handle)) idle.push_back(handle);
    for (int handle : idle) ReleaseOne(kind, handle);
  }
}

void SoundManager::FileChanged(const std::string& path) {
  const std::string key = FilePathKey(path);
  for (int fileClass = 0; fileClass < static_cast<int>(SoundSlotByFileName.size()); ++fileClass) {
    auto& names = SoundSlotByFileName[fileClass];
    std::vector<int> idle;
    for (auto it = names.begin(); it != names.end();) {
      if (FilePathKey(ExeFolder + it->first) != key) {
        ++it;
        continue;
      }
      if (!InUse(it->second)) idle.push_back(it->second);
      it = names.erase(it);
    }
    for (int handle : idle) ReleaseOne(KindOfClass(fileClass), handle);
  }
}

bool SoundManager::EntryNamesFile(int kind, int slot, const std::string& key) const {
  return slot < ListSize(kind) && FilePathKey(ExeFolder + DataPrefix + EntryName(kind, slot)) == key;
}

void SoundManager::SlotFileChanged(const std::string& path) {
  const std::string key = FilePathKey(path);
  auto inUse = [&](int handle) {
    return handle == BgmHandle || handle == BgsHandle || handle == BgmFadingHandle ||
           handle == BgsFadingHandle || kit::IsSoundPlaying(handle) == 1 ||
           std::find(EffectHandles.begin(), EffectHandles.end(), handle) != EffectHandles.end();
  };
  // An effect that still plays ends as the replaced effects of a slot do.
  for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
    std::vector<int> loaded;
    for (auto it = HandleBySlot[kind].begin(); it != HandleBySlot[kind].end();) {
      if (!EntryNamesFile(kind, it->first, key)) {
        ++it;
        continue;
      }
      loaded.push_back(it->second);
      it = HandleBySlot[kind].erase(it);
    }
    for (int handle : loaded) {
      if (!inUse(handle)) {
        ReleaseOne(kind, handle);
      } else if (kind == kSoundSe &&
                 std::find(ReplacedEffects.begin(), ReplacedEffects.end(), handle) == ReplacedEffects.end()) {
        ReplacedEffects.push_back(handle);
      }
    }
  }
}

void SoundManager::MidiListFileChanged(const std::string& path) {
  const std::string key = FilePathKey(path);
  for (int slot = 0; slot < static_cast<int>(MidiFlag.size()); ++slot) {
    if (FlagAt(MidiFlag, slot) == 0 || !EntryNamesFile(kSoundBgm, slot, key)) continue;
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(EntryName(kSoundBgm, slot), bytes)) {
      TheMidiPlayer().DeleteListItem(slot + 1);
      SetFlag(MidiFlag, slot, -1);
      continue;
    }
    SetFlag(MidiFlag, slot, 1);
    if (MidiAvailable == 1 && !ListMidiSong(slot, bytes, EntryName(kSoundBgm, slot)))
      SetFlag(MidiFlag, slot, -1);
  }
}

bool SoundManager::ListMidiSong(int slot, const std::vector<uint8_t>& bytes,
                                const std::string& name) {
  if (TheMidiPlayer().AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), slot + 1) ==
      0)
    return true;
  // The item may still hold an earlier song of the slot, which must not play in its place.
  TheMidiPlayer().DeleteListItem(slot + 1);
  Report(Text("サウンドデータを正常に読み込めませんでした"), name);
  return false;
}

void SoundManager::ForgetFile(int kind, const std::string& path, bool keepPlaying) {
  const int effects = FileClass(kSoundSe);
  for (int fileClass = 0; fileClass < static_cast<int>(SoundSlotByFileName.size()); ++fileClass) {
    if (fileClass != FileClass(kind) && fileClass != effects) continue;
    auto& names = SoundSlotByFileName[fileClass];
    auto it = names.find(path);
    if (it == names.end()) continue;
    int handle = it->second;
    names.erase(it);
    // A sound of the file that plays or fades out (the BGM given again with a start position,
    // or the BGS of the same file) goes on to its end and is released there.
    if (keepPlaying && InUse(handle)) continue;
    ReleaseOne(KindOfClass(fileClass), handle);
  }
}

bool SoundManager::InUse(int handle) const {
  return handle == BgmHandle || handle == BgsHandle || handle == BgmFadingHandle ||
         handle == BgsFadingHandle || kit::IsSoundPlaying(handle) == 1 ||
         std::find(EffectHandles.begin(), EffectHandles.end(), handle) != EffectHandles.end() ||
         std::find(ReplacedEffects.begin(), ReplacedEffects.end(), handle) != ReplacedEffects.end();
}

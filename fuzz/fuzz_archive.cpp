// An archive: opened from memory (deciphered in place and as read), then from its file through
// the kit file layer, then preloaded; each time every folder is listed and every member read.
#include <vector>

#include "data/archive_file_layer.h"
#include "data/archive_reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/file.h"

namespace {

// Bounds on what one run walks, so that a run stays short whatever the tables claim.
constexpr int kMaxFolderDepth = 16;
constexpr int kMaxMembersRead = 256;

// The member's path inside the archive, from its folders' names.
std::string MemberPath(const ArchiveIndex& index, int entry) {
  const auto& entries = index.Entries();
  const auto& directories = index.Directories();
  std::string path = entries[entry].StoredName;
  int directory = entries[entry].Directory;
  for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
    if (directory < 0 || directory >= static_cast<int>(directories.size())) break;
    int own = directories[directory].OwnEntry;
    if (own < 0 || own >= static_cast<int>(entries.size())) break;
    path = entries[own].StoredName + "/" + path;
    directory = directories[directory].Parent;
  }
  return path;
}

void ReadFromMemory(const uint8_t* data, std::size_t size, bool decipherInPlace) {
  std::vector<uint8_t> image(data, data + size);
  ArchiveReader reader;
  if (!reader.OpenFromMemory(image.data(), image.size(), "", decipherInPlace)) return;
  const ArchiveIndex& index = reader.Index();
  int read = 0;
  for (int entry = 0; entry < static_cast<int>(index.Entries().size()) && read < kMaxMembersRead;
       ++entry) {
    if (index.Entries()[entry].File.IsDirectory()) continue;
    std::vector<uint8_t> bytes;
    reader.ReadMember(MemberPath(index, entry), bytes);
    ++read;
  }
  reader.Close();
}

void WalkFolder(const std::string& folder, int depth, int& read) {
  std::vector<kit::FolderEntry> entries;
  if (depth > kMaxFolderDepth || !kit::ListFolderEntries(folder, entries)) return;
  for (const kit::FolderEntry& entry : entries) {
    if (read >= kMaxMembersRead) return;
    std::string path = folder + "/" + entry.name;
    if (entry.isFolder) {
      WalkFolder(path, depth + 1, read);
    } else {
      std::vector<uint8_t> bytes;
      kit::ReadWholeFile(path, bytes);
      ++read;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  ReadFromMemory(data, size, true);
  ReadFromMemory(data, size, false);

  SetArchiveAccessEnabled(true);
  SetArchiveExtension("kuvo");
  SetArchiveKeyString(nullptr);
  SetArchivePriority(0);
  const std::string archive = fuzz::PutFile("Data.kuvo", data, size);
  const std::string folder = fuzz::GameFolder() + "Data";
  int read = 0;
  WalkFolder(folder, 0, read);
  TheArchiveFileLayer().CloseAllArchives();
  if (PreloadArchive(archive) == 0) {
    read = 0;
    WalkFolder(folder, 0, read);
    ReleasePreloadedArchive(archive);
  }
  TheArchiveFileLayer().CloseAllArchives();
  return 0;
}

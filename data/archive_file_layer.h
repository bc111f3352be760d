// The archive file layer: makes each ".kuvo" archive look like the folder it is named after. It
// is the kit file layer's provider of archive members: once archive access is on, every open,
// size query and folder listing of the kit asks it first (priority 0) or after the loose files
// (priority 1).
//
// A path is resolved by walking it from the start: at each separator the part before it, plus
// "." and the archive extension, is tried as an archive file (found with letter case folded, as
// loose files are); the first archive that opens wins and the rest of the path names its member.
// Member names are matched with ASCII letter case folded and "\" read as "/".
//
// Archives stay open (cached by their file's path) after their last member closes, until the
// table is full, a preloaded archive is released, or the layer is closed. An archive whose file
// changed on disk, or that was opened with another key text, is opened again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

inline constexpr std::size_t kMaxOpenArchives = 4096;
inline constexpr int64_t kMaxArchiveExtensionCharacters = 63;
// The kit's own extension when a game sets none.
inline constexpr char kKitDefaultArchiveExtension[] = "kuvo";

class ArchiveFileLayer : public kit::FileProvider {
 public:
  ArchiveFileLayer();
  ~ArchiveFileLayer() override;

  std::unique_ptr<kit::FileStream> Open(const std::string& path) override;
  int64_t SizeOf(const std::string& path) override;
  bool ListFolder(const std::string& folder, std::vector<kit::FolderEntry>& entries) override;

  // Reads an archive file whole into memory and deciphers it once, so that its members are
  // served from memory; it stays open until released. 0, or -1 when it cannot be opened.
  int PreloadArchive(const std::string& archivePath);
  // Drops one preload reference of an archive and closes every archive nobody uses. 0.
  int ReleasePreloadedArchive(const std::string& archivePath);
  // Closes every archive (live member streams keep theirs until they close).
  void CloseAllArchives();
  // Archives open in the table now.
  std::size_t OpenArchiveCount();

  struct Archive;

 private:
  struct Resolved;
  bool Resolve(const std::string& path, bool wholePathIsFolder, Resolved& resolved);
  std::shared_ptr<Archive> FindOrOpenArchive(const std::string& archiveFile, bool intoMemory);
  void CloseUnreferenced();

  std::mutex lock_;
  std::vector<std::shared_ptr<Archive>> archives_;
  // The last archive a path resolved to, and the folded full path of the folder it stands for.
  std::string cachedPrefix_;
  std::string cachedExtension_;
  std::weak_ptr<Archive> cachedArchive_;
};

// The process's layer.
ArchiveFileLayer& TheArchiveFileLayer();

// Archive settings, handed by the start-up to the layer; each returns 0.
// The extension without its dot, 1 to 63 characters; an empty or longer one clears it (the kit's
// own default then serves).
int SetArchiveExtension(std::string_view extension);
// The key text (cut to its first 63 bytes); nullptr clears it, and the default key text serves.
int SetArchiveKeyString(const char* text);
// 0: a member of an archive is preferred to a loose file of the same path; 1: the loose file.
int SetArchivePriority(int priority);
// Switches archive access; the layer registers itself with the kit file layer when switched on.
// Nothing happens when the state does not change.
int SetArchiveAccessEnabled(bool enabled);
// Preloading through the process's layer, by archive file path.
int PreloadArchive(const std::string& archivePath);
int ReleasePreloadedArchive(const std::string& archivePath);

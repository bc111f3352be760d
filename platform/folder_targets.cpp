// The entries of a folder that a walk copies many files into, each folder listed once.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os.h"

namespace kit::os {
namespace {

namespace fs = std::filesystem;

std::string Folded(std::string name) {
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// As the letter-case lookup asks: something is there, links followed.
bool LeadsSomewhere(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

}  // namespace

void FolderTargets::Open(const std::string& folder, bool empty) {
  folder_ = folder;
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  listed_ = empty;
  byFolded_.clear();
}

std::string FolderTargets::Destination(const std::string& name, bool& there) {
  const std::string asGiven = folder_ == "/" ? "/" + name : folder_ + "/" + name;
  there = LeadsSomewhere(asGiven);
  if (there) return asGiven;
  if (!listed_) {
    listed_ = true;
    // Counted with the other listings; "*" takes every name.
    for (const FoundFile& entry : FindFiles(folder_ + "/*")) {
      auto [known, added] = byFolded_.try_emplace(Folded(entry.name), entry.name);
      if (!added && entry.name < known->second) known->second = entry.name;
    }
  }
  auto [match, added] = byFolded_.try_emplace(Folded(name), name);
  if (!added) {
    const std::string other = folder_ == "/" ? "/" + match->second : folder_ + "/" + match->second;
    if (LeadsSomewhere(other)) {
      there = true;
      return other;
    }
    // An entry given out that is not there (its copy failed) gives way to this one; a link that
    // leads nowhere stays first when it comes first.
    std::error_code error;
    if (fs::symlink_status(other, error).type() == fs::file_type::not_found ||
        name < match->second) {
      match->second = name;
    }
  }
  return asGiven;
}

bool CopyFileAsGiven(const std::string& from, const std::string& to, bool replace) {
  if (from.empty() || to.empty()) return false;
  std::error_code error;
  if (!fs::is_regular_file(from, error)) return false;
  if (fs::exists(to, error) && fs::equivalent(from, to, error)) return false;
  fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none,
                error);
  return !error;
}

bool CreateFolderAsGiven(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  if (fs::is_directory(path, error)) return true;
  fs::create_directory(path, error);
  return !error && fs::is_directory(path, error);
}

}  // namespace kit::os

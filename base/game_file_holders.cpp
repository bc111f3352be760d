#include "base/game_file_holders.h"

#include <utility>

namespace {

struct NamedHolder {
  std::string name;
  GameFileHolder holder;
};

// Built at its first use: holders register during the start of the program, in any order of
// the units that build them.
std::vector<NamedHolder>& Holders() {
  static std::vector<NamedHolder>* holders = new std::vector<NamedHolder>();
  return *holders;
}

}  // namespace

bool RegisterGameFileHolder(const std::string& name, GameFileHolder holder) {
  for (NamedHolder& known : Holders()) {
    if (known.name == name) {
      known.holder = std::move(holder);
      return true;
    }
  }
  Holders().push_back({name, std::move(holder)});
  return true;
}

std::vector<std::string> GameFileHolderNames() {
  std::vector<std::string> names;
  for (const NamedHolder& known : Holders()) names.push_back(known.name);
  return names;
}

void PrepareGameFileChange() {
  for (const NamedHolder& known : Holders()) {
    if (known.holder.beforeChange) known.holder.beforeChange();
  }
}

void AnnounceGameFileChanged(const std::string& path) {
  for (const NamedHolder& known : Holders()) {
    if (known.holder.changed) known.holder.changed(path);
  }
}

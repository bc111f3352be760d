// Kit handles: every object the kit hands out (image, font, sound, file, mask, movie, ...) is a
// plain int. A live handle is never 0 or -1, and no number is handed out twice in one process:
// the number carries the object's kind in its top bits and a per-kind serial below them.
// Deleting -1, 0, an unknown or an already deleted handle does nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace kit {

enum class HandleKind : int {
  Image = 1,
  Font = 2,
  Sound = 3,
  File = 4,
  Mask = 5,
  Movie = 6,
  SoftImage = 7,
  Midi = 8,
  Other = 9,
};

constexpr int kHandleKindShift = 27;
constexpr int kHandleSerialMask = (1 << kHandleKindShift) - 1;

// The next unused number of a kind; -1 once a kind has used up its 134 million serials.
int NewHandleNumber(HandleKind kind);
// The kind of a handle number, or 0 for a number that no handle can have.
int HandleKindOf(int handle);

// The closer that CloseKitHandle uses for handles of one kind (each domain registers its own).
void RegisterHandleCloser(HandleKind kind, std::function<bool(int)> closer);
// Releases any kit handle through its kind's closer; false when nothing was released.
bool CloseKitHandle(int handle);

// Live objects of one kind by handle.
template <class T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : kind_(kind) {}

  // Stores the object and returns its new handle; -1 when the kind's numbers are used up.
  int Add(T value) {
    int handle = NewHandleNumber(kind_);
    if (handle == -1) return -1;
    objects_.emplace(handle, std::move(value));
    return handle;
  }
  // The live object, or nullptr.
  T* Find(int handle) {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
  }
  const T* Find(int handle) const {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
  }
  // Forgets the object; false for a handle that is not live.
  bool Remove(int handle) { return objects_.erase(handle) > 0; }
  void Clear() { objects_.clear(); }
  std::size_t Count() const { return objects_.size(); }
  template <class F>
  void ForEach(F&& visit) {
    for (auto& [handle, object] : objects_) visit(handle, object);
  }
  HandleKind Kind() const { return kind_; }

 private:
  HandleKind kind_;
  std::unordered_map<int, T> objects_;
};

}  // namespace kit

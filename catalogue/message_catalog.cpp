#include "catalogue/message_catalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/message_rows.h"

int LanguageSetting = 1;

namespace {

constexpr char kErrorString[] = "<ERROR STRING>";
constexpr char16_t kErrorStringWide[] = u"<ERROR STRING>";
constexpr int kResultRingSize = 30;

// Both languages share the keys, and the Japanese text of a row is its key, so one sorted index
// per key form serves both: the language only selects which text of the found row is handed
// out. The index is built once, under the one-time initialisation of a local static, and never
// changes afterwards, so lookups need no lock on any thread and a change of language takes
// effect at the next lookup.
class MessageIndex {
 public:
  MessageIndex() {
    const std::span<const MessageRow> rows = MessageRows();
    byWide_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) byWide_[i] = static_cast<uint32_t>(i);
    byUtf8_ = byWide_;
    std::sort(byWide_.begin(), byWide_.end(),
              [&](uint32_t a, uint32_t b) { return rows[a].key < rows[b].key; });
    std::sort(byUtf8_.begin(), byUtf8_.end(),
              [&](uint32_t a, uint32_t b) { return rows[a].keyUtf8 < rows[b].keyUtf8; });
  }

  const MessageRow* Find(std::u16string_view key) const {
    const std::span<const MessageRow> rows = MessageRows();
    auto it = std::lower_bound(byWide_.begin(), byWide_.end(), key,
                               [&](uint32_t a, std::u16string_view k) { return rows[a].key < k; });
    if (it == byWide_.end() || rows[*it].key != key) return nullptr;
    return &rows[*it];
  }

  const MessageRow* Find(std::string_view key) const {
    const std::span<const MessageRow> rows = MessageRows();
    auto it = std::lower_bound(byUtf8_.begin(), byUtf8_.end(), key,
                               [&](uint32_t a, std::string_view k) { return rows[a].keyUtf8 < k; });
    if (it == byUtf8_.end() || rows[*it].keyUtf8 != key) return nullptr;
    return &rows[*it];
  }

 private:
  std::vector<uint32_t> byWide_;
  std::vector<uint32_t> byUtf8_;
};

const MessageIndex& Index() {
  static const MessageIndex index;
  return index;
}

// Each thread hands out its UTF-8 results from a ring of its own, so that a worker thread never
// overwrites a result the main thread still holds.
struct ResultRing {
  std::array<std::string, kResultRingSize> slots;
  int index = 0;
};

const char* StoreInRing(std::string_view text) {
  thread_local ResultRing ring;
  ring.index = (ring.index + 1) % kResultRingSize;
  std::string& slot = ring.slots[ring.index];
  slot.assign(text.data(), text.size());
  return slot.c_str();
}

// The language is read once per lookup, and atomically, because the download worker looks up
// texts while the main thread may be changing it.
bool JapaneseSelected() {
  return std::atomic_ref<int>(LanguageSetting).load(std::memory_order_relaxed) == 0;
}

std::atomic<int64_t> lookups{0};

const char* Utf8Result(const MessageRow* row) {
  lookups.fetch_add(1, std::memory_order_relaxed);
  if (row == nullptr) return kErrorString;
  return StoreInRing(JapaneseSelected() ? row->keyUtf8 : row->englishUtf8);
}

const char16_t* WideResult(const MessageRow* row) {
  lookups.fetch_add(1, std::memory_order_relaxed);
  if (row == nullptr) return kErrorStringWide;
  return JapaneseSelected() ? row->key.data() : row->english.data();
}

}  // namespace

const char* GetLocalizedText(std::u16string_view japaneseKey) {
  return Utf8Result(Index().Find(japaneseKey));
}

const char* GetLocalizedText(std::string_view utf8Key) {
  return Utf8Result(Index().Find(utf8Key));
}

const char16_t* GetLocalizedTextW(std::u16string_view japaneseKey) {
  return WideResult(Index().Find(japaneseKey));
}

const char16_t* GetLocalizedTextW(std::string_view utf8Key) {
  return WideResult(Index().Find(utf8Key));
}

int64_t CatalogueLookupCount() { return lookups.load(std::memory_order_relaxed); }

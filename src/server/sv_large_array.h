#pragma once
// A fixed array of plain records for the server's large rings (walked through every frame),
// allocated once and kept, on huge pages where the system allows them only when asked: far fewer
// address-translation misses than on small pages.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "universal/universal_public.h"

template <typename T>
class large_array_t {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "the pages come zeroed; no constructor runs");

 public:
  void resize(size_t count, const char *name) {
    if (items_) return;
    void *block = Z_HugePageAlloc(count * sizeof(T));
    if (!block) Com_Error(ERR_FATAL, "could not allocate %zu bytes for %s", count * sizeof(T), name);
    items_ = static_cast<T *>(block);
    count_ = count;
  }
  bool empty() const { return !items_; }
  size_t size() const { return count_; }
  T *data() { return items_; }
  T &operator[](size_t i) { return items_[i]; }
  const T &operator[](size_t i) const { return items_[i]; }
  T *begin() { return items_; }
  T *end() { return items_ + count_; }

 private:
  T *items_ = nullptr;
  size_t count_ = 0;
};

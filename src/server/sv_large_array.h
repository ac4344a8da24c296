#pragma once
// A fixed array of plain records for the server's large rings (walked through every frame),
// allocated once and kept, on huge pages where the system allows them only when asked: far fewer
// address-translation misses than on small pages.
#include <sys/mman.h>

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
    constexpr size_t huge = size_t{2} << 20;
    const size_t bytes = (count * sizeof(T) + huge - 1) / huge * huge;
    // A huge page's room to spare lets the block start on a huge-page boundary; the pages are
    // advised before anything touches them.
    void *mapped = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Com_Error(ERR_FATAL, "could not allocate %zu bytes for %s", bytes, name);
    void *block = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(mapped) + huge - 1) & ~uintptr_t{huge - 1});
#ifdef MADV_HUGEPAGE
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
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

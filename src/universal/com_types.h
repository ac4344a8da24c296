#pragma once
// Basic types shared by every subsystem.
#include <cstddef>
#include <cstdint>

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];

#if defined(__GNUC__)
#define VK_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define VK_NORETURN [[noreturn]]
#else
#define VK_PRINTF(fmt, first)
#define VK_NORETURN [[noreturn]]
#endif

template <typename T, size_t N>
constexpr size_t ARRAY_COUNT(const T (&)[N]) {
  return N;
}

// A nesting depth counted up for a scope and down on every way out of it, an error's unwinding
// too: the guard of runs that outside data can nest without end.
class scoped_depth_t {
 public:
  explicit scoped_depth_t(int &depth) : depth_(depth) { ++depth_; }
  ~scoped_depth_t() { --depth_; }
  scoped_depth_t(const scoped_depth_t &) = delete;
  scoped_depth_t &operator=(const scoped_depth_t &) = delete;

 private:
  int &depth_;
};

/*
 * Runs strtol with errno cleared first, then rejects empty, trailing, overflowing or out-of-range
 * input, leaving the output untouched on failure.
 */
#include "cli_number.h"

#include <cerrno>
#include <cstdlib>

namespace cli {

bool ParseNumber(const char *text, long min, long max, int base, long *out) {
  char *end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, base);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace cli

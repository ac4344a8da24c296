// The system's random source, for values that a peer must not be able to predict.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "sys/sys_public.h"

void Sys_RandomBytes(void *buffer, size_t length) {
  auto *out = static_cast<uint8_t *>(buffer);
  size_t filled = 0;
  while (filled < length) {
    const ssize_t n = getrandom(out + filled, length - filled, 0);
    if (n > 0) {
      filled += static_cast<size_t>(n);
      continue;
    }
    // Interrupted waits are retried; the source never runs dry once the system has seeded it.
    if (n < 0 && errno == EINTR) continue;
    Com_Error(ERR_FATAL, "Sys_RandomBytes: %s", strerror(errno));
  }
}

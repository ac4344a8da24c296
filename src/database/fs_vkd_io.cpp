// The zip reader's file access for archives: positioned reads through a small window, so that
// seeking costs nothing and the reader's many small header reads cost one system call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "database/fs_local.h"
#include "universal/universal_public.h"

namespace {
constexpr size_t WINDOW_SIZE = 2048;

// One open archive. pos is where the next read starts and is kept here, because the descriptor's
// own offset plays no part in reading. window holds windowLength bytes of the file from
// windowStart on; a length of 0 means it holds nothing yet.
struct vkd_stream_t {
  int fd;
  int error;
  ZPOS64_T pos;
  ZPOS64_T size;
  ZPOS64_T windowStart;
  size_t windowLength;
  unsigned char window[WINDOW_SIZE];
};

voidpf ZCALLBACK StreamOpen(voidpf, const void *filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  // Non-blocking, so that a FIFO or device named like an archive cannot stall the open; only a
  // regular file is read as an archive.
  const int fd = open(static_cast<const char *>(filename), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Measures the file for StreamSeek. The descriptor is left at the end, which does not matter
  // because ArchivePread passes its own position.
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    close(fd);
    return nullptr;
  }
  auto *stream = new (std::nothrow) vkd_stream_t;
  if (!stream) {
    close(fd);
    return nullptr;
  }
  stream->fd = fd;
  stream->error = 0;
  stream->pos = 0;
  stream->size = static_cast<ZPOS64_T>(end);
  stream->windowStart = 0;
  stream->windowLength = 0;
  return stream;
}

// Every read of the archive file; a test can make one fail as the disk would.
ssize_t ArchivePread(int fd, void *buf, size_t size, ZPOS64_T pos) {
  if (Fault_Hit(FAULT_FS_ARCHIVE_READ)) {
    errno = EIO;
    return -1;
  }
  return pread(fd, buf, size, static_cast<off_t>(pos));
}

// Returns the number of bytes delivered. A short count means the end of the file or a failed read,
// and StreamError tells the two apart.
uLong ZCALLBACK StreamRead(voidpf, voidpf opaque, void *buf, uLong size) {
  auto *s = static_cast<vkd_stream_t *>(opaque);
  auto *out = static_cast<unsigned char *>(buf);
  uLong done = 0;
  while (done < size) {
    // The part the window already holds is copied first. With windowStart 4096, 2048 bytes held,
    // pos 6000 and 300 wanted, offset is 1904 and 144 bytes are copied; the next pass finds pos at
    // 6144, outside the window, and refills it for the remaining 156.
    if (s->pos >= s->windowStart && s->pos < s->windowStart + s->windowLength) {
      const size_t offset = static_cast<size_t>(s->pos - s->windowStart);
      size_t n = s->windowLength - offset;
      if (n > size - done) n = size - done;
      memcpy(out + done, s->window + offset, n);
      done += n;
      s->pos += n;
      continue;
    }
    // A remainder at least as large as the window goes straight into the caller's buffer. The
    // window keeps its old bytes, which still match windowStart.
    if (size - done >= WINDOW_SIZE) {
      const ssize_t got = ArchivePread(s->fd, out + done, size - done, s->pos);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) s->error = errno;
        break;
      }
      done += static_cast<uLong>(got);
      s->pos += static_cast<ZPOS64_T>(got);
      continue;
    }
    const ssize_t got = ArchivePread(s->fd, s->window, WINDOW_SIZE, s->pos);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) s->error = errno;
      break;
    }
    s->windowStart = s->pos;
    s->windowLength = static_cast<size_t>(got);
  }
  return done;
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf opaque) { return static_cast<vkd_stream_t *>(opaque)->pos; }

// Moves pos without touching the file or the window. A position past the end is accepted, and the
// next read there delivers nothing.
long ZCALLBACK StreamSeek(voidpf, voidpf opaque, ZPOS64_T offset, int origin) {
  auto *s = static_cast<vkd_stream_t *>(opaque);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->size;
      break;
    default:
      return -1;
  }
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK StreamClose(voidpf, voidpf opaque) {
  auto *s = static_cast<vkd_stream_t *>(opaque);
  const int result = close(s->fd);
  delete s;
  return result;
}

int ZCALLBACK StreamError(voidpf, voidpf opaque) { return static_cast<vkd_stream_t *>(opaque)->error; }
}  // namespace

// unzOpen2_64 passes osPath on to StreamOpen as its filename. Closing the returned handle runs
// StreamClose, which frees the stream.
unzFile FS_OpenVkdReader(const char *osPath) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = StreamOpen;
  functions.zread_file = StreamRead;
  functions.zwrite_file = StreamWrite;
  functions.ztell64_file = StreamTell;
  functions.zseek64_file = StreamSeek;
  functions.zclose_file = StreamClose;
  functions.zerror_file = StreamError;
  functions.opaque = nullptr;
  return unzOpen2_64(osPath, &functions);
}

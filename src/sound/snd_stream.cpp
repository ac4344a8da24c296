// Sound streaming: the stream records of the 10 stream channels and the pool of 20 read windows.
// The main thread requests, stops and consumes streams, the mixing thread hands played parts back
// and the stream thread loads windows; every stream field is touched under the stream's lock, except
// the returned slots, which the mixing thread fills with a compare-and-swap.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "sound/snd_local.h"

namespace {
snd_stream_memory_t g_streamMemory;
const uint8_t *g_streamMemoryBlock;
// One load at a time: the window pool's names and the open-file cache belong to whoever holds it
// (the stream thread, a test driving the loads itself, the file-system restart).
std::mutex g_streamUpdateLock;

snd_stream_t *Stream(int stream) {
  if (!g_streamMemory.streams || stream < 0 || stream >= SND_STREAM_CHANNELS) return nullptr;
  return &g_streamMemory.streams[stream];
}

bool Covers(const snd_stream_window_t *window, uint32_t pos) {
  return pos >= window->offset && pos - window->offset < window->size;
}

void ReleaseWindow(snd_stream_window_t *window) { window->refCount.fetch_sub(1, std::memory_order_acq_rel); }

void ResetStream(snd_stream_t &s) {
  s.name[0] = 0;
  s.file.looping = false;
  s.file.headerValid = false;
  s.file.error = false;
  s.file.dataEnd = 0;
  s.readPos = SND_STREAM_HEADER_SIZE;
  s.loadPos = 0;
  s.window[0] = s.window[1] = nullptr;
  s.windowOut[0] = s.windowOut[1] = 0;
  s.primeSize = 0;
  s.primeData = nullptr;
  s.outstanding = 0;
  s.requested = false;
  s.ended = false;
}

// Under the stream's lock.
void ProcessReturned(snd_stream_t &s, int stream) {
  for (std::atomic<const uint8_t *> &slot : s.returned) {
    const uint8_t *part = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (!part || !s.requested) continue;
    if (s.primeData && part >= s.primeData && part < s.primeData + s.primeSize) {
      if (s.outstanding > 0) --s.outstanding;
      SND_WakeStream(stream);
      continue;
    }
    for (int w = 0; w < 2; ++w) {
      snd_stream_window_t *window = s.window[w];
      if (!window || part < window->buffer || part >= window->buffer + SND_STREAM_WINDOW_SIZE) continue;
      if (s.windowOut[w] > 0) --s.windowOut[w];
      if (s.outstanding > 0) --s.outstanding;
      // Windows of a stream that fits its two stay until it stops, so it is read once.
      if (s.windowOut[w] == 0 && s.file.dataEnd > SND_STREAM_TWO_WINDOWS && !Covers(window, s.readPos)) {
        ReleaseWindow(window);
        s.window[w] = nullptr;
        SND_WakeStream(stream);
      }
      break;
    }
  }
}

// The next window offset a stream wants, under its lock; false when it wants none.
bool WantedOffset(const snd_stream_t &s, uint32_t *offset) {
  if (!s.requested || s.file.error || (s.window[0] && s.window[1])) return false;
  const bool known = s.file.headerValid && s.file.dataEnd;
  if (known && s.loadPos >= s.file.dataEnd && !s.file.looping) return false;
  const uint32_t at = known && s.loadPos >= s.file.dataEnd ? 0 : s.loadPos;
  for (const snd_stream_window_t *window : s.window)
    if (window && window->offset == at) return false;
  *offset = at;
  return true;
}

struct read_request_t {
  bool wanted;
  uint32_t offset;
  int64_t urgency;
  char name[SND_STREAM_NAME_SIZE];
};

read_request_t BuildRequest(int stream) {
  snd_stream_t &s = *Stream(stream);
  SpinLockGuard hold(&s.lock);
  ProcessReturned(s, stream);
  read_request_t request{};
  request.wanted = WantedOffset(s, &request.offset);
  if (!request.wanted) return request;
  I_strncpyz(request.name, s.name, sizeof(request.name));
  int64_t urgency = 1;
  if (s.window[0] && int64_t{s.readPos} - s.window[0]->offset > 1) urgency = int64_t{s.readPos} - s.window[0]->offset;
  if (s.window[1]) urgency = std::max(urgency, int64_t{s.readPos} - s.window[1]->offset);
  if (!s.window[0] && !s.window[1] && s.primeData) urgency = SND_STREAM_TWO_WINDOWS;
  request.urgency = urgency;
  return request;
}

// Attaches a referenced window, or drops the reference when the stream no longer wants it.
void AttachWindow(int stream, snd_stream_window_t *window) {
  snd_stream_t &s = *Stream(stream);
  SpinLockGuard hold(&s.lock);
  uint32_t offset = 0;
  if (I_stricmp(s.name, window->name) || !WantedOffset(s, &offset) || offset != window->offset) {
    ReleaseWindow(window);
    return;
  }
  const int slot = s.window[0] ? 1 : 0;
  s.window[slot] = window;
  s.windowOut[slot] = 0;
  s.loadPos = window->offset + window->size;
  if (!s.file.headerValid && window->offset == 0) {
    if (window->size < static_cast<uint32_t>(SND_STREAM_HEADER_SIZE)) {
      Com_Printf(CON_CHANNEL_SOUND, "### Could not open streaming sound %s\n", s.name);
      s.file.error = true;
      return;
    }
    SND_ValidateStreamHeader(window->buffer, &s.file, s.name, window->fileLength);
  }
}

void FailIfStillWanted(int stream, const char *name, uint32_t offset) {
  snd_stream_t &s = *Stream(stream);
  SpinLockGuard hold(&s.lock);
  uint32_t wanted = 0;
  if (!I_stricmp(s.name, name) && WantedOffset(s, &wanted) && wanted == offset) s.file.error = true;
}

snd_stream_window_t *FindLoadedWindow(const char *name, uint32_t offset) {
  for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) {
    snd_stream_window_t &window = g_streamMemory.windowTable[i];
    if (window.name[0] && window.offset == offset && !I_stricmp(window.name, name)) return &window;
  }
  return nullptr;
}

// Never-used buffers first (the last in table order), then the free buffer of the largest file.
snd_stream_window_t *ChooseFreeWindow() {
  snd_stream_window_t *unused = nullptr, *largest = nullptr;
  for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) {
    snd_stream_window_t &window = g_streamMemory.windowTable[i];
    if (window.refCount.load(std::memory_order_acquire) != 0) continue;
    if (!window.name[0]) unused = &window;
    else if (window.fileLength > (largest ? largest->fileLength : 0)) largest = &window;
  }
  return unused ? unused : largest;
}

// False when no buffer was free (the request waits); a failed read marks the stream.
bool LoadWindow(int stream, const read_request_t &request) {
  snd_stream_window_t *window = ChooseFreeWindow();
  if (!window) {
    Com_Printf(CON_CHANNEL_SOUND, "### Could not find a free streaming buffer\n");
    return false;
  }
  snd_stream_file_t *file = SND_OpenStreamFile(request.name);
  bool loaded = false;
  if (file) {
    // A file shorter than its header region, or a window past its end, is not a stream.
    if (file->fileLength < static_cast<uint32_t>(SND_STREAM_HEADER_SIZE) || request.offset >= file->fileLength) {
      Com_Printf(CON_CHANNEL_SOUND, "### Could not open streaming sound %s\n", request.name);
    } else {
      const uint32_t size = std::min(file->fileLength - request.offset, SND_STREAM_WINDOW_SIZE);
      window->name[0] = 0;
      if (SND_ReadStreamFile(file, request.name, request.offset, window->buffer, size)) {
        I_strncpyz(window->name, request.name, sizeof(window->name));
        window->offset = request.offset;
        window->size = size;
        window->fileLength = file->fileLength;
        window->refCount.store(1, std::memory_order_release);
        loaded = true;
      }
    }
  }
  if (loaded) AttachWindow(stream, window);
  else FailIfStillWanted(stream, request.name, request.offset);
  return true;
}
}  // namespace

void SND_InitStreamMemory() {
  PMem_Init();
  // Once per process: a second start-up (a sound restart) keeps the buffers it has.
  if (g_streamMemory.windows && g_streamMemoryBlock == g_physicalMemory.buf) return;
  // Each size is rounded up to its alignment; the worst case of the alignments counts too, so the
  // check never passes a request that PMem_Alloc would refuse.
  const size_t records = (SND_STREAM_RECORD_BYTES + 127) / 128 * 128;
  const size_t windowRecords = (SND_STREAM_WINDOW_RECORD_BYTES + 127) / 128 * 128;
  const size_t need = SND_STREAM_WINDOW_BYTES + 4095 + records + 127 + windowRecords + 127;
  const size_t high = PMem_StackPos(PHYS_ALLOC_HIGH), low = PMem_StackPos(PHYS_ALLOC_LOW);
  if (high < low || high - low < need) Sys_OutOfMemError("universal\\physicalmemory", 1000);
  std::lock_guard<std::mutex> hold(g_streamUpdateLock);
  g_streamMemory.windows = static_cast<uint8_t *>(PMem_Alloc(SND_STREAM_WINDOW_BYTES, 4096, PHYS_ALLOC_HIGH));
  void *streams = PMem_Alloc(records, 128, PHYS_ALLOC_HIGH);
  void *windows = PMem_Alloc(windowRecords, 128, PHYS_ALLOC_HIGH);
  g_streamMemory.streamRecords = static_cast<uint8_t *>(streams);
  g_streamMemory.windowRecords = static_cast<uint8_t *>(windows);
  g_streamMemory.streams = static_cast<snd_stream_t *>(streams);
  g_streamMemory.windowTable = static_cast<snd_stream_window_t *>(windows);
  for (int i = 0; i < SND_STREAM_CHANNELS; ++i) {
    snd_stream_t &s = *new (&g_streamMemory.streams[i]) snd_stream_t;
    for (std::atomic<const uint8_t *> &slot : s.returned) slot.store(nullptr);
    ResetStream(s);
  }
  for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) {
    snd_stream_window_t &window = *new (&g_streamMemory.windowTable[i]) snd_stream_window_t;
    window.buffer = g_streamMemory.windows + size_t{SND_STREAM_WINDOW_SIZE} * i;
    window.refCount.store(0);
    window.name[0] = 0;
    window.offset = window.size = window.fileLength = 0;
  }
  g_streamMemoryBlock = g_physicalMemory.buf;
}

const snd_stream_memory_t &SND_StreamMemory() { return g_streamMemory; }

void SND_WakeStream(int stream) { Sys_PostStreamRequest(stream); }

void SND_RequestStream(int stream, const char *path, bool looping, uint32_t primeSize, const uint8_t *primeData) {
  snd_stream_t *s = Stream(stream);
  if (!s) return;
  {
    SpinLockGuard hold(&s->lock);
    ProcessReturned(*s, stream);
    for (snd_stream_window_t *&window : s->window)
      if (window) ReleaseWindow(window);
    ResetStream(*s);
    s->requested = true;
    s->file.looping = looping;
    // Alias files may name folders with either separator; game paths use '/'.
    std::string name = path ? path : "";
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!SND_IsStreamPathAllowed(name.c_str())) {
      Com_Printf(CON_CHANNEL_SOUND, "### Could not open streaming sound %s\n", name.c_str());
      s->file.error = true;
      return;
    }
    I_strncpyz(s->name, name.c_str(), sizeof(s->name));
    // Prime data shorter than the header region holds no header to start from.
    if (primeData && primeSize >= static_cast<uint32_t>(SND_STREAM_HEADER_SIZE)) {
      s->primeData = primeData;
      s->primeSize = primeSize;
      SND_ValidateStreamHeader(primeData, &s->file, s->name, 0);
      if (s->file.error || !s->file.headerValid) {
        // The header will come from the file.
        s->file.error = false;
        s->file.headerValid = false;
        s->file.dataEnd = 0;
        s->primeData = nullptr;
        s->primeSize = 0;
      }
    }
  }
  SND_WakeStream(stream);
}

void SND_StopStream(int stream) {
  snd_stream_t *s = Stream(stream);
  if (!s) return;
  SpinLockGuard hold(&s->lock);
  ProcessReturned(*s, stream);
  for (snd_stream_window_t *window : s->window)
    if (window) ReleaseWindow(window);
  ResetStream(*s);
}

int SND_GetStreamState(int stream) {
  snd_stream_t *s = Stream(stream);
  if (!s) return SND_STREAM_IDLE;
  SpinLockGuard hold(&s->lock);
  if (!s->requested) return SND_STREAM_IDLE;
  if (s->file.error) return SND_STREAM_FAILED;
  if (s->ended) return SND_STREAM_ENDED;
  if (s->window[0] || s->window[1]) return SND_STREAM_DATA;
  if (!s->primeData || s->primeSize < s->readPos) return SND_STREAM_WAITING;
  return SND_STREAM_DATA;
}

const snd_stream_header_record_t *SND_GetStreamHeader(int stream) {
  snd_stream_t *s = Stream(stream);
  if (!s) return nullptr;
  SpinLockGuard hold(&s->lock);
  return s->requested && s->file.headerValid ? &s->file : nullptr;
}

int SND_HasStreamCapacity(int stream) {
  snd_stream_t *s = Stream(stream);
  if (!s) return 0;
  SpinLockGuard hold(&s->lock);
  return SND_STREAM_MAX_OUTSTANDING - s->outstanding;
}

int SND_GetStreamData(int stream, const uint8_t **data, uint32_t *size, uint32_t *offset) {
  *data = nullptr;
  *size = 0;
  *offset = 0;
  snd_stream_t *s = Stream(stream);
  if (!s) return SND_STREAM_FAILED;
  SpinLockGuard hold(&s->lock);
  ProcessReturned(*s, stream);
  if (s->file.error) return SND_STREAM_FAILED;
  if (s->ended) return SND_STREAM_ENDED;
  if (!s->requested || !s->file.headerValid) return SND_STREAM_WAITING;
  const uint32_t dataEnd = s->file.dataEnd;
  const uint32_t readPos = s->readPos;
  // A stream with no data at all has nothing to deliver, looping or not.
  if (readPos >= dataEnd) {
    s->ended = true;
    return SND_STREAM_ENDED;
  }
  int from = -1;
  for (int w = 0; w < 2 && from < 0; ++w)
    if (s->window[w] && Covers(s->window[w], readPos)) {
      const snd_stream_window_t &window = *s->window[w];
      from = w;
      *data = window.buffer + (readPos - window.offset);
      *size = std::min(window.offset + window.size - readPos, SND_STREAM_PART_MAX);
    }
  // A long looping file's last window runs on into padding that repeats the data's beginning.
  if (from < 0 && s->file.looping && dataEnd > SND_STREAM_TWO_WINDOWS) {
    for (int w = 0; w < 2 && from < 0; ++w) {
      const snd_stream_window_t *window = s->window[w];
      if (!window || window->offset >= dataEnd || dataEnd - window->offset >= SND_STREAM_WINDOW_SIZE) continue;
      if (window->size != SND_STREAM_WINDOW_SIZE || readPos >= window->offset + SND_STREAM_WINDOW_SIZE - dataEnd)
        continue;
      from = w;
      *data = window->buffer + (readPos - SND_STREAM_HEADER_SIZE) + (dataEnd - window->offset);
      *size = std::min(window->offset + SND_STREAM_WINDOW_SIZE + SND_STREAM_HEADER_SIZE - dataEnd - readPos,
                       SND_STREAM_PART_MAX);
    }
  }
  if (from >= 0) {
    ++s->windowOut[from];
  } else if (s->primeData && readPos < s->primeSize) {
    *data = s->primeData + readPos;
    *size = std::min(s->primeSize - readPos, SND_STREAM_PART_MAX);
  } else {
    SND_WakeStream(stream);
    return SND_STREAM_WAITING;
  }
  ++s->outstanding;
  *offset = from >= 0 ? readPos - SND_STREAM_HEADER_SIZE : 0;
  s->readPos += *size;
  if (s->readPos >= dataEnd) {
    // Nothing past the data's end is sound.
    *size -= s->readPos - dataEnd;
    if (s->file.looping) {
      s->readPos = SND_STREAM_HEADER_SIZE;
      SND_WakeStream(stream);
    } else {
      s->ended = true;
    }
  }
  return SND_STREAM_DATA;
}

void SND_ReturnStreamBuffer(const uint8_t *data, int stream) {
  snd_stream_t *s = Stream(stream);
  if (!s || !data) return;
  bool stored = false;
  for (std::atomic<const uint8_t *> &slot : s->returned) {
    const uint8_t *expected = nullptr;
    if (slot.compare_exchange_strong(expected, data, std::memory_order_acq_rel)) {
      stored = true;
      break;
    }
  }
  if (!stored) Com_Printf(CON_CHANNEL_SOUND, "ran out of window return buffers\n");
  SND_WakeStream(stream);
}

void SND_StreamUpdate() {
  std::lock_guard<std::mutex> hold(g_streamUpdateLock);
  if (!g_streamMemory.streams) return;
  for (;;) {
    int best = -1;
    read_request_t bestRequest{};
    for (int stream = 0; stream < SND_STREAM_CHANNELS; ++stream) {
      read_request_t request = BuildRequest(stream);
      if (!request.wanted) continue;
      // A window another stream holds, or one still cached, serves without a read.
      for (int attached = 0; attached < 2 && request.wanted; ++attached) {
        snd_stream_window_t *window = FindLoadedWindow(request.name, request.offset);
        if (!window) break;
        window->refCount.fetch_add(1, std::memory_order_acq_rel);
        AttachWindow(stream, window);
        request = BuildRequest(stream);
      }
      if (!request.wanted) continue;
      if (best < 0 || request.urgency > bestRequest.urgency) {
        best = stream;
        bestRequest = request;
      }
    }
    if (best < 0) return;
    if (!LoadWindow(best, bestRequest)) return;
  }
}

void SND_ForgetPackStreamFiles(int fd) {
  std::lock_guard<std::mutex> hold(g_streamUpdateLock);
  SND_DropPackStreamFiles(fd);
}

// The stream side of the file-system restart.
void SND_CloseStreamFiles() {
  if (!g_streamMemory.streams) return;
  for (;;) {
    bool idle = true;
    for (int stream = 0; stream < SND_STREAM_CHANNELS; ++stream) idle = idle && SND_GetStreamState(stream) == 0;
    if (idle) break;
    Sys_Sleep(1);
  }
  std::lock_guard<std::mutex> hold(g_streamUpdateLock);
  for (int stream = 0; stream < SND_STREAM_CHANNELS; ++stream)
    Sys_SpinLockAcquire(&g_streamMemory.streams[stream].lock);
  SND_CloseStreamFileCache();
  // The files behind the names may change with the restart: no window is found by its old name.
  for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) {
    snd_stream_window_t &window = g_streamMemory.windowTable[i];
    if (window.refCount.load(std::memory_order_acquire) == 0) window.name[0] = 0;
  }
  for (int stream = 0; stream < SND_STREAM_CHANNELS; ++stream)
    Sys_SpinLockRelease(&g_streamMemory.streams[stream].lock);
}

// The video decoder over libvpx (VP9 pictures, alpha as a second stream) and libopus (track 0's
// sound). Streaming keeps whole frames in a read-ahead buffer of the open's I/O size, filled by a
// reader thread while background reads are started.
#include <fcntl.h>
#include <opus/opus.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cinema/cinema_public.h"

namespace {

// Longest Opus packet: 120 ms at 48 kHz, per channel.
constexpr int kMaxOpusSamples = 5760;

// Plays a video one frame at a time, taking packets from the caller's memory or from a reader and
// decoding them into the caller's planes and an internal sound buffer. Both open paths go through
// ReadLayout, which checks the header and every index entry before the codecs start, so later code
// uses the index without checking again. For streams, a reader thread queues whole frames and
// TakeFrameBytes drains them. Decoding does not advance: the caller tests whether a frame is due,
// decodes it, then steps with Cinema_NextFrame. Finish ends playback for good.
struct buffered_frame_t {
  uint32_t frame = 0;
  std::vector<uint8_t> bytes;
};

}  // namespace

// The mutex guards the read-ahead queue and the flags that steer the reader thread, and loop is
// written under it because that thread reads it. Header, index, source and ioSize are set before
// the thread starts and stay fixed. The codecs, sound, frame, paused, finished, volume and error
// belong to the calling side; the reader thread does not touch them.
struct cinema_t {
  cinema_header_t header;
  std::vector<cinema_index_entry_t> index;
  // Memory playback: the caller's bytes.
  const uint8_t *memory = nullptr;
  // Streaming: the file and the read-ahead buffer.
  cinema_reader_t source;
  bool hasSource = false;
  size_t ioSize = 0;
  // Mutable so that queries taking a const video can still lock.
  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<buffered_frame_t> buffer;
  // Sum of the sizes of the queued frames; it has to change with every push and pop, since the
  // reader's room test depends on it.
  size_t bufferedBytes = 0;
  // The frame the reader fetches next, which runs ahead of the playback position in frame.
  uint32_t readNext = 0;
  bool readsDone = false;  // the reader has reached the end (non-looping)
  // Stays set once a background read fails and parks the reader; TakeFrameBytes can still read
  // directly.
  bool readFailed = false;
  bool reading = false;
  bool quit = false;
  std::thread reader;

  vpx_codec_ctx_t video{};
  vpx_codec_ctx_t alpha{};
  // The ready flags tell Cinema_Close which contexts were really started, as StartCodecs can stop
  // halfway.
  bool videoReady = false;
  bool alphaReady = false;
  OpusDecoder *opus = nullptr;
  std::vector<int16_t> sound;
  // Valid samples in sound, counted over all channels; the vector itself keeps its full size.
  size_t soundSamples = 0;

  uint32_t frame = 0;
  bool loop = false;
  bool paused = false;
  bool finished = false;
  // 32768 is full volume, leaving samples unchanged.
  int volume[CINEMA_TRACK_COUNT] = {32768, 0, 0, 0, 0};
  std::string error;
};

namespace {

// The first reason is kept, so a later failure cannot hide the cause.
void Finish(cinema_t *v, std::string reason) {
  v->finished = true;
  if (v->error.empty()) v->error = std::move(reason);
}

bool ReadAt(const cinema_reader_t &source, uint64_t offset, void *dest, size_t size) {
  return source.read(source.context, offset, dest, size);
}

// pread takes its own offset, so the reader thread and the caller can share one descriptor without
// disturbing a file position. Short reads are continued and an interrupted call is repeated; end
// of file before size bytes counts as failure.
bool ReadFd(void *context, uint64_t offset, void *dest, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
  auto *out = static_cast<uint8_t *>(dest);
  while (size) {
    const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

size_t FrameBytes(const cinema_index_entry_t &e) {
  return static_cast<size_t>(e.videoSize) + e.alphaSize + e.audioSize;
}

void ReaderThread(cinema_t *v) {
  std::unique_lock hold(v->lock);
  for (;;) {
    // A frame is fetched only if it fits, or if the buffer is empty, so one larger than ioSize
    // still gets through. With ioSize 1000 and 900 bytes queued, a 300-byte frame waits until the
    // decoder takes something.
    v->wake.wait(hold, [v] {
      return v->quit || (v->reading && !v->readsDone && !v->readFailed &&
                         (v->buffer.empty() || v->bufferedBytes + FrameBytes(v->index[v->readNext]) <= v->ioSize));
    });
    if (v->quit) return;
    const uint32_t frame = v->readNext;
    const cinema_index_entry_t entry = v->index[frame];
    // The lock is dropped for the slow read so the decoder can take queued frames meanwhile; frame
    // and entry were copied while it was held.
    hold.unlock();
    buffered_frame_t item{frame, std::vector<uint8_t>(FrameBytes(entry))};
    const bool ok = ReadAt(v->source, entry.offset, item.bytes.data(), item.bytes.size());
    hold.lock();
    if (!ok) {
      v->readFailed = true;
      // Back at the wait, readFailed keeps the thread asleep until quit.
      continue;
    }
    // A seek while reading (the decoder took the frame itself) makes this frame stale.
    if (frame != v->readNext) continue;
    v->bufferedBytes += item.bytes.size();
    v->buffer.push_back(std::move(item));
    if (frame + 1 < v->header.frameCount) {
      v->readNext = frame + 1;
    } else if (v->loop) {
      // Frame 0 is queued right behind the last frame, so the queue stays in playback order across
      // the loop.
      v->readNext = 0;
    } else {
      v->readsDone = true;
    }
    v->wake.notify_all();
  }
}

// Each ready flag is set right after its decoder starts; on failure the caller runs Cinema_Close,
// which frees just those.
bool StartCodecs(cinema_t *v, std::string *error) {
  vpx_codec_dec_cfg_t cfg{};
  cfg.threads = 1;
  cfg.w = v->header.width;
  cfg.h = v->header.height;
  if (vpx_codec_dec_init(&v->video, vpx_codec_vp9_dx(), &cfg, 0) != VPX_CODEC_OK) {
    *error = "video decoder start failed";
    return false;
  }
  v->videoReady = true;
  if (v->header.flags & CINEMA_FLAG_ALPHA) {
    if (vpx_codec_dec_init(&v->alpha, vpx_codec_vp9_dx(), &cfg, 0) != VPX_CODEC_OK) {
      *error = "alpha decoder start failed";
      return false;
    }
    v->alphaReady = true;
  }
  if (v->header.flags & CINEMA_FLAG_AUDIO) {
    int status = 0;
    v->opus = opus_decoder_create(static_cast<opus_int32>(v->header.audioRate),
                                  static_cast<int>(v->header.audioChannels), &status);
    if (!v->opus || status != OPUS_OK) {
      *error = "sound decoder start failed";
      return false;
    }
    // Room for the longest packet: stereo needs 5760 * 2 = 11520 samples.
    v->sound.resize(static_cast<size_t>(kMaxOpusSamples) * v->header.audioChannels);
  }
  return true;
}

// Header and index checks shared by both opens; `bytes` holds at least the header and index.
bool ReadLayout(cinema_t *v, std::span<const uint8_t> bytes, uint64_t fileSize, std::string *error) {
  if (!Cinema_ReadHeader(bytes, &v->header, error)) return false;
  // Tested before the resize, so the index is allocated only for a count the file has room for.
  if (Cinema_IndexEnd(v->header) > fileSize) {
    *error = "frame index cut short";
    return false;
  }
  v->index.resize(v->header.frameCount);
  for (uint32_t i = 0; i < v->header.frameCount; ++i)
    if (!Cinema_ReadIndexEntry(bytes, v->header, i, fileSize, &v->index[i], error)) return false;
  // The open still succeeds; the video is simply finished from the start, with this as its error
  // text.
  if (v->header.rateNumerator == 0 || v->header.rateDivisor == 0) Finish(v, "frame rate of 0");
  return StartCodecs(v, error);
}

// The frame's bytes: from memory, from the read-ahead buffer, or read now when not buffered.
bool TakeFrameBytes(cinema_t *v, std::vector<uint8_t> *storage, const uint8_t **bytes) {
  const cinema_index_entry_t &entry = v->index[v->frame];
  if (v->memory) {
    *bytes = v->memory + entry.offset;
    return true;
  }
  std::unique_lock hold(v->lock);
  // Frames the caller stepped past without decoding are still at the front; they are dropped and
  // their bytes given back to the budget.
  while (!v->buffer.empty() && v->buffer.front().frame != v->frame) {
    v->bufferedBytes -= v->buffer.front().bytes.size();
    v->buffer.pop_front();
  }
  if (!v->buffer.empty()) {
    *storage = std::move(v->buffer.front().bytes);
    // The size comes from storage because the queued vector has just been moved from.
    v->bufferedBytes -= storage->size();
    v->buffer.pop_front();
    v->wake.notify_all();
    *bytes = storage->data();
    return true;
  }
  // Not buffered: read it here and let the reader go on after it.
  storage->resize(FrameBytes(entry));
  // The lock stays held during this read. If the reader thread is fetching the same frame, it then
  // finds readNext moved on and discards its copy.
  if (!ReadAt(v->source, entry.offset, storage->data(), storage->size())) return false;
  // With 10 frames, taking frame 4 sends the reader to 5. Taking frame 9 sends it to 0, and
  // readsDone then parks it unless the video loops.
  v->readNext = v->frame + 1 < v->header.frameCount ? v->frame + 1 : 0;
  v->readsDone = v->frame + 1 >= v->header.frameCount && !v->loop;
  v->wake.notify_all();
  *bytes = storage->data();
  return true;
}

// Expects one picture per packet. The image belongs to the codec context and is valid only until
// that context decodes again, so callers copy the planes at once.
bool DecodeImage(vpx_codec_ctx_t *ctx, const uint8_t *data, uint32_t size, const cinema_header_t &h,
                 vpx_image_t **out) {
  if (vpx_codec_decode(ctx, data, size, nullptr, 0) != VPX_CODEC_OK) return false;
  vpx_codec_iter_t iter = nullptr;
  vpx_image_t *img = vpx_codec_get_frame(ctx, &iter);
  // The target planes are laid out from the header, so a picture of another size or chroma format
  // would not fit the copies that follow.
  if (!img || img->fmt != VPX_IMG_FMT_I420 || img->d_w != h.width || img->d_h != h.height) return false;
  *out = img;
  return true;
}

// A null destination skips the plane. Rows are copied one by one because the two pitches may
// differ from each other and from the width.
void CopyPlane(const uint8_t *src, int srcPitch, uint8_t *dest, size_t destPitch, uint32_t w, uint32_t h) {
  if (!dest) return;
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(dest + row * destPitch, src + static_cast<ptrdiff_t>(row) * srcPitch, w);
}

}  // namespace

cinema_t *Cinema_OpenMemory(const uint8_t *bytes, size_t size, std::string *error) {
  auto *v = new cinema_t;
  v->memory = bytes;
  if (!ReadLayout(v, std::span<const uint8_t>(bytes, size), size, error)) {
    // Cinema_Close copes with a partly built video, so it serves as cleanup for every failed open.
    Cinema_Close(v);
    return nullptr;
  }
  return v;
}

cinema_t *Cinema_OpenFile(const char *path, size_t ioSize, std::string *error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "Open failed";
    return nullptr;
  }
  struct stat st {};
  cinema_reader_t reader;
  // The descriptor travels in the context pointer itself, with nothing allocated.
  // Cinema_OpenReader owns it from here and closes it on failure as well.
  reader.context = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
  reader.read = ReadFd;
  reader.close = [](void *context) { close(static_cast<int>(reinterpret_cast<intptr_t>(context))); };
  // A failed fstat gives size 0, which Cinema_OpenReader refuses.
  reader.size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return Cinema_OpenReader(reader, ioSize, error);
}

cinema_t *Cinema_OpenReader(const cinema_reader_t &reader, size_t ioSize, std::string *error) {
  auto *v = new cinema_t;
  // Stored before any check, so that every failure path closes the reader through Cinema_Close.
  v->source = reader;
  v->hasSource = true;
  v->ioSize = ioSize;
  std::vector<uint8_t> head(CINEMA_HEADER_BYTES);
  cinema_header_t header;
  if (reader.size == 0) {
    *error = "Zero file size";
  } else if (reader.size < CINEMA_HEADER_BYTES || !ReadAt(reader, 0, head.data(), head.size())) {
    *error = "file shorter than its header";
  } else if (Cinema_ReadHeader(head, &header, error)) {
    if (Cinema_IndexEnd(header) > reader.size) {
      *error = "frame index cut short";
    } else {
      // The first read gets only the fixed header, which tells how long the index is; the second
      // reads both together, 100 bytes for 3 frames.
      head.resize(Cinema_IndexEnd(header));
      if (!ReadAt(reader, 0, head.data(), head.size())) {
        *error = "frame index cut short";
      } else if (ReadLayout(v, head, reader.size, error)) {
        // Started last, because the thread uses index and source without setting them up. It
        // sleeps until Cinema_StartBackgroundReads.
        v->reader = std::thread(ReaderThread, v);
        return v;
      }
    }
  }
  Cinema_Close(v);
  return nullptr;
}

// The thread is joined before the source is closed and the video deleted, since it may be in the
// middle of a read.
void Cinema_Close(cinema_t *v) {
  if (!v) return;
  if (v->reader.joinable()) {
    {
      std::lock_guard hold(v->lock);
      // Set under the lock, so the thread cannot miss it between testing its condition and going
      // to sleep.
      v->quit = true;
    }
    v->wake.notify_all();
    v->reader.join();
  }
  if (v->hasSource && v->source.close) v->source.close(v->source.context);
  if (v->videoReady) vpx_codec_destroy(&v->video);
  if (v->alphaReady) vpx_codec_destroy(&v->alpha);
  if (v->opus) opus_decoder_destroy(v->opus);
  delete v;
}

const cinema_header_t &Cinema_Header(const cinema_t *v) { return v->header; }

cinema_planes_desc_t Cinema_PlanesDesc(const cinema_t *v) {
  cinema_planes_desc_t d;
  d.width = v->header.width;
  d.height = v->header.height;
  // Rounds up for odd sizes: a width of 641 gives 321 chroma samples.
  d.chromaWidth = (v->header.width + 1) / 2;
  d.chromaHeight = (v->header.height + 1) / 2;
  d.hasAlpha = (v->header.flags & CINEMA_FLAG_ALPHA) != 0;
  return d;
}

uint32_t Cinema_FrameNumber(const cinema_t *v) { return v->frame; }
uint32_t Cinema_FrameCount(const cinema_t *v) { return v->header.frameCount; }

bool Cinema_FrameDue(const cinema_t *v, uint64_t timeMs) {
  if (v->finished || v->paused) return false;
  return Cinema_FrameTimeMs(v->header, v->frame) <= timeMs;
}

// Any failure finishes the video, though planes copied before it keep the new picture. Success
// leaves the frame number alone.
bool Cinema_DecodeFrame(cinema_t *v, const cinema_plane_targets_t &t) {
  if (v->finished) return false;
  std::vector<uint8_t> storage;
  const uint8_t *bytes = nullptr;
  if (!TakeFrameBytes(v, &storage, &bytes)) {
    Finish(v, "frame read failed");
    return false;
  }
  const cinema_index_entry_t &entry = v->index[v->frame];
  vpx_image_t *img = nullptr;
  if (!DecodeImage(&v->video, bytes, entry.videoSize, v->header, &img)) {
    Finish(v, "corrupt video frame");
    return false;
  }
  const cinema_planes_desc_t d = Cinema_PlanesDesc(v);
  CopyPlane(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], t.y, t.yPitch, d.width, d.height);
  // V goes to cr and U to cb; swapping them would exchange red and blue tints.
  CopyPlane(img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], t.cr, t.crPitch, d.chromaWidth, d.chromaHeight);
  CopyPlane(img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U], t.cb, t.cbPitch, d.chromaWidth, d.chromaHeight);
  if (v->alphaReady) {
    if (!DecodeImage(&v->alpha, bytes + entry.videoSize, entry.alphaSize, v->header, &img)) {
      Finish(v, "corrupt alpha frame");
      return false;
    }
    // Only the luminance of the second stream carries alpha; its chroma is ignored.
    CopyPlane(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], t.a, t.aPitch, d.width, d.height);
  }
  // Cleared first, so a frame without an audio packet yields an empty span instead of repeating
  // the previous sound.
  v->soundSamples = 0;
  if (v->opus && entry.audioSize) {
    const int got = opus_decode(v->opus, bytes + entry.videoSize + entry.alphaSize,
                                static_cast<opus_int32>(entry.audioSize), v->sound.data(), kMaxOpusSamples, 0);
    if (got < 0) {
      Finish(v, "corrupt audio frame");
      return false;
    }
    // opus_decode returns samples per channel, hence the multiplication.
    v->soundSamples = static_cast<size_t>(got) * v->header.audioChannels;
    // The product is an int of at most 32768 * 32768 in magnitude, which fits. A sample of 1000 at
    // volume 16384 becomes 500.
    for (size_t i = 0; i < v->soundSamples; ++i) v->sound[i] = static_cast<int16_t>(v->sound[i] * v->volume[0] / 32768);
  }
  return true;
}

void Cinema_NextFrame(cinema_t *v) {
  if (v->frame + 1 < v->header.frameCount) {
    ++v->frame;
  } else if (v->loop) {
    v->frame = 0;
  }
}

bool Cinema_AtLastFrame(const cinema_t *v) { return v->frame + 1 >= v->header.frameCount; }

void Cinema_SetLoop(cinema_t *v, bool loop) {
  std::lock_guard hold(v->lock);
  v->loop = loop;
  // A reader that had stopped at the end resumes at frame 0, which follows the last frame it
  // queued.
  if (loop && v->readsDone) {
    v->readsDone = false;
    v->readNext = 0;
  }
  v->wake.notify_all();
}

void Cinema_Pause(cinema_t *v, bool paused) { v->paused = paused; }
bool Cinema_Paused(const cinema_t *v) { return v->paused; }
bool Cinema_Finished(const cinema_t *v) { return v->finished; }

int Cinema_ReadAheadLevel(const cinema_t *v) {
  if (v->memory) return 100;
  std::lock_guard hold(v->lock);
  // After a read failure nothing more comes: the frame path reads and fails for itself.
  if (v->readsDone || v->readFailed || v->ioSize == 0) return 100;
  // Full: the next frame does not fit.
  if (!v->buffer.empty() && v->bufferedBytes + FrameBytes(v->index[v->readNext]) > v->ioSize) return 100;
  // ioSize is not 0 here, so the division is defined; 300 bytes of 1200 give 25.
  return static_cast<int>(std::min<size_t>(100, v->bufferedBytes * 100 / v->ioSize));
}

void Cinema_StartBackgroundReads(cinema_t *v) {
  if (v->memory) return;
  std::lock_guard hold(v->lock);
  v->reading = true;
  v->wake.notify_all();
}

// A read already under way still completes and is queued, and buffered frames stay usable.
void Cinema_StopBackgroundReads(cinema_t *v) {
  if (v->memory) return;
  std::lock_guard hold(v->lock);
  v->reading = false;
}

bool Cinema_BackgroundReading(const cinema_t *v) {
  std::lock_guard hold(v->lock);
  return v->reading;
}

void Cinema_SetTrackVolume(cinema_t *v, int track, int volume) {
  if (track < 0 || track >= CINEMA_TRACK_COUNT) return;
  // Takes effect from the next decoded frame; sound already decoded is not rescaled.
  v->volume[track] = std::clamp(volume, 0, 32768);
}

int Cinema_TrackVolume(const cinema_t *v, int track) {
  return track >= 0 && track < CINEMA_TRACK_COUNT ? v->volume[track] : 0;
}

// The span points into the video's own buffer, so it is overwritten by the next decode and dies
// with Cinema_Close.
std::span<const int16_t> Cinema_FrameSound(const cinema_t *v) {
  return std::span<const int16_t>(v->sound.data(), v->soundSamples);
}

const std::string &Cinema_ErrorText(const cinema_t *v) { return v->error; }

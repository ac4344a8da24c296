// The video decoder and its file: lossless round trips compared plane by plane, streaming with and
// without background reads, playback controls, frame times, sound, and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "fixtures/cinema_fixture.h"
#include "fixtures/tool_run.h"
#include "platform/cinema/cinema_public.h"

namespace {

// Lets a unique_ptr close the video on every way out of a test. unique_ptr calls its deleter only
// for a non-null pointer, so a refused open is not closed.
struct CloseVideo {
  void operator()(cinema_t *v) const { Cinema_Close(v); }
};
using video_ptr = std::unique_ptr<cinema_t, CloseVideo>;

// Planes with a pitch wider than the rows, so that row addressing is checked too.
struct Planes {
  // The 0xEE fill keeps pixels that the decoder leaves unwritten from passing as zeros. Luminance
  // and alpha rows get 5 spare bytes and chroma rows 3: a 16x16 video has a luminance plane of 21
  // * 16 = 336 bytes.
  explicit Planes(const cinema_planes_desc_t &d)
      : desc(d),
        y(static_cast<size_t>(d.width + 5) * d.height, 0xEE),
        cr(static_cast<size_t>(d.chromaWidth + 3) * d.chromaHeight, 0xEE),
        cb(cr.size(), 0xEE),
        a(d.hasAlpha ? y.size() : 0, 0xEE) {}
  // The pointers lead into this object's vectors, so they hold only while it lives. The pitches
  // must agree with the sizes the constructor gave the vectors and with those ExpectFrame passes
  // on.
  cinema_plane_targets_t Targets() {
    cinema_plane_targets_t t;
    t.y = y.data();
    t.yPitch = desc.width + 5;
    t.cr = cr.data();
    t.crPitch = desc.chromaWidth + 3;
    t.cb = cb.data();
    t.cbPitch = desc.chromaWidth + 3;
    // Without alpha the vector is empty, and the alpha target stays as the struct sets it up.
    if (desc.hasAlpha) {
      t.a = a.data();
      t.aPitch = desc.width + 5;
    }
    return t;
  }
  cinema_planes_desc_t desc;
  // The order of declaration counts: members are initialized in it, and cb and a take their sizes
  // from cr and y.
  std::vector<uint8_t> y, cr, cb, a;
};

// Compares only the w visible bytes of each row. Decoded rows are pitch bytes apart while the
// wanted ones are packed w apart, so row 2 of an 18-pixel plane starts at 46 in one and 36 in the
// other. The assertion stops this function at the first bad row but does not stop its caller.
void ExpectPlane(const std::vector<uint8_t> &got, size_t pitch, const std::vector<uint8_t> &want, uint32_t w,
                 uint32_t h, const char *what, uint32_t frame) {
  for (uint32_t r = 0; r < h; ++r)
    ASSERT_EQ(0, std::memcmp(got.data() + r * pitch, want.data() + r * w, w))
        << what << " of frame " << frame << " differs in row " << r;
}

void ExpectFrame(Planes &p, const vkvwriter::Frame &f, uint32_t frame) {
  const cinema_planes_desc_t &d = p.desc;
  ExpectPlane(p.y, d.width + 5, f.y, d.width, d.height, "luminance", frame);
  ExpectPlane(p.cr, d.chromaWidth + 3, f.cr, d.chromaWidth, d.chromaHeight, "red chroma", frame);
  ExpectPlane(p.cb, d.chromaWidth + 3, f.cb, d.chromaWidth, d.chromaHeight, "blue chroma", frame);
  if (d.hasAlpha) ExpectPlane(p.a, d.width + 5, f.a, d.width, d.height, "alpha", frame);
}

// Needs a video that stands at frame 0 with looping off. Each pass checks the number, decodes,
// compares and steps on. The step after the last frame stays on it, which is why the video ends at
// its last frame and yet is not finished. A failed assertion leaves only this function.
void PlayAll(cinema_t *v, const vkvwriter::Video &video) {
  Planes p(Cinema_PlanesDesc(v));
  for (uint32_t f = 0; f < video.frames.size(); ++f) {
    ASSERT_EQ(f, Cinema_FrameNumber(v));
    ASSERT_TRUE(Cinema_DecodeFrame(v, p.Targets())) << Cinema_ErrorText(v);
    ExpectFrame(p, video.frames[f], f);
    Cinema_NextFrame(v);
  }
  EXPECT_TRUE(Cinema_AtLastFrame(v));
  EXPECT_FALSE(Cinema_Finished(v));
}

struct Shape {
  uint32_t width, height, frames;
  bool alpha;
};
// Even sizes, a size that is no multiple of 16 with alpha, odd sizes whose chroma must round up,
// and a single pixel.
const Shape kShapes[] = {{16, 16, 4, false}, {18, 10, 3, true}, {17, 9, 3, false}, {1, 1, 2, true}};

TEST(CinemaDecode, MemoryPlanesEqualTheEncodedFrames) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << (s.alpha ? " alpha" : ""));
    const vkvwriter::Video video = cinema_fixture::PatternVideo(s.width, s.height, s.frames, s.alpha);
    const std::vector<uint8_t> file = cinema_fixture::FileBytes(video);
    std::string error;
    // The bytes are declared before the handle, so they outlive the video opened on them.
    video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
    ASSERT_TRUE(v) << error;
    const cinema_planes_desc_t d = Cinema_PlanesDesc(v.get());
    EXPECT_EQ(s.width, d.width);
    // Rounds up: 17x9 has 9x5 chroma, and 1x1 still has one chroma sample.
    EXPECT_EQ((s.width + 1) / 2, d.chromaWidth);
    EXPECT_EQ((s.height + 1) / 2, d.chromaHeight);
    EXPECT_EQ(s.alpha, d.hasAlpha);
    // With the whole file in memory there is nothing left to read ahead, so the level is full from
    // the start.
    EXPECT_EQ(100, Cinema_ReadAheadLevel(v.get()));
    PlayAll(v.get(), video);
  }
}

TEST(CinemaDecode, StreamingWithAndWithoutBackgroundReads) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(24, 16, 6, true);
  const std::string path = cinema_fixture::WriteTemp("stream.vkv", cinema_fixture::FileBytes(video));
  // The file is opened anew for each mode, so both play from frame 0.
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background reads" : "reads on demand");
    std::string error;
    video_ptr v(Cinema_OpenFile(path.c_str(), 4096, &error));
    ASSERT_TRUE(v) << error;
    EXPECT_FALSE(Cinema_BackgroundReading(v.get()));
    if (background) {
      Cinema_StartBackgroundReads(v.get());
      EXPECT_TRUE(Cinema_BackgroundReading(v.get()));
    }
    PlayAll(v.get(), video);
    // Also called in the round that started none, where it must simply leave background reading
    // off.
    Cinema_StopBackgroundReads(v.get());
    EXPECT_FALSE(Cinema_BackgroundReading(v.get()));
  }
}

TEST(CinemaDecode, ReadAheadLevelFollowsTheBuffer) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(32, 32, 8, false);
  const std::vector<uint8_t> bytes = cinema_fixture::FileBytes(video);
  const std::string path = cinema_fixture::WriteTemp("level.vkv", bytes);
  std::string error;
  // A buffer as large as the file: once started it holds the rest, and the level reaches 100.
  video_ptr v(Cinema_OpenFile(path.c_str(), bytes.size(), &error));
  ASSERT_TRUE(v) << error;
  // Opening alone reads no frames ahead.
  EXPECT_EQ(0, Cinema_ReadAheadLevel(v.get()));
  Cinema_StartBackgroundReads(v.get());
  // The buffer fills on its own time, so the level is polled, for at least 2 s before giving up.
  for (int i = 0; i < 2000 && Cinema_ReadAheadLevel(v.get()) < 100; ++i) usleep(1000);
  EXPECT_EQ(100, Cinema_ReadAheadLevel(v.get()));
  PlayAll(v.get(), video);
}

// A reader that takes its time, as a busy disk would, and stalls past a given number of reads until
// the test lets it go on: the buffer fills only while background reads are started, and stopping
// them stops the reads.
struct SlowReader {
  std::vector<uint8_t> bytes;
  // Guards the three counters. The bytes are not under it: they are filled before the video is
  // opened and only read after that.
  std::mutex lock;
  std::condition_variable wake;
  int started = 0;  // reads begun, stalled ones included
  // Reads let past the stall. Counted before the range check, so a read that then fails counts as
  // well.
  int reads = 0;
  // The total of reads that may pass since the reader was made, not a further number; 1 << 30 is
  // in effect no limit.
  int allowed = 1 << 30;
  // A static function with a context pointer, because cinema_reader_t carries the two separately.
  // Each call raises started, waits until reads is below allowed, then raises reads. With 3 reads
  // allowed the fourth shows as started 4 and reads 3 until Allow raises the limit.
  static bool Read(void *context, uint64_t offset, void *dest, size_t size) {
    auto *self = static_cast<SlowReader *>(context);
    // Sleeps before taking the lock, so the test can look at the counters meanwhile.
    usleep(2000);
    {
      std::unique_lock hold(self->lock);
      ++self->started;
      // One condition variable serves the stalled reader and both kinds of waiting test, so all
      // are woken and each looks at its own condition.
      self->wake.notify_all();
      self->wake.wait(hold, [self] { return self->reads < self->allowed; });
      ++self->reads;
      self->wake.notify_all();
    }
    // Subtracts rather than adding offset and size, whose sum could overflow. The first half keeps
    // the subtraction from going below zero.
    if (offset > self->bytes.size() || size > self->bytes.size() - offset) return false;
    std::memcpy(dest, self->bytes.data() + offset, size);
    return true;
  }
  int Reads() {
    std::lock_guard hold(lock);
    return reads;
  }
  void Allow(int count) {
    std::lock_guard hold(lock);
    allowed = count;
    wake.notify_all();
  }
  // Stops waiting after 10 s without reporting anything; the caller's own check of the count has
  // to catch that.
  void WaitForReads(int count) {
    std::unique_lock hold(lock);
    wake.wait_for(hold, std::chrono::seconds(10), [&] { return reads >= count; });
  }
  void WaitForStarted(int count) {
    std::unique_lock hold(lock);
    wake.wait_for(hold, std::chrono::seconds(10), [&] { return started >= count; });
  }
};

TEST(CinemaDecode, SlowReaderFillsTheBufferOnlyWhileStarted) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(32, 32, 12, false);
  SlowReader slow;
  // Filled before the reader is described, since its size is taken from these bytes. The reader
  // object is declared before the video handle and so is destroyed after it.
  slow.bytes = cinema_fixture::FileBytes(video);
  cinema_reader_t reader;
  reader.context = &slow;
  reader.read = SlowReader::Read;
  reader.size = slow.bytes.size();
  std::string error;
  video_ptr v(Cinema_OpenReader(reader, slow.bytes.size(), &error));
  ASSERT_TRUE(v) << error;
  // Reads made by the opening itself are the baseline; the counts below are relative to it.
  const int opened = slow.Reads();
  // Ten times the reader's own delay, long enough for an unwanted background read to be counted.
  usleep(20000);
  EXPECT_EQ(opened, slow.Reads());
  EXPECT_EQ(0, Cinema_ReadAheadLevel(v.get()));
  // Three frames arrive; the fourth read stalls, and the reads are stopped while it does.
  slow.Allow(opened + 3);
  Cinema_StartBackgroundReads(v.get());
  slow.WaitForStarted(opened + 4);
  // The fourth read is still stalled here and is released only by the next line, so stopping must
  // not wait for it to end; if it did, the test would hang at this call.
  Cinema_StopBackgroundReads(v.get());
  slow.Allow(1 << 30);
  slow.WaitForReads(opened + 4);
  usleep(20000);
  // The read already under way completes, and no fifth one follows it.
  EXPECT_EQ(opened + 4, slow.Reads());
  const int level = Cinema_ReadAheadLevel(v.get());
  // At most four of the twelve frames are in, so the level lies strictly between empty and full.
  EXPECT_GT(level, 0);
  EXPECT_LT(level, 100);
  Cinema_StartBackgroundReads(v.get());
  for (int i = 0; i < 5000 && Cinema_ReadAheadLevel(v.get()) < 100; ++i) usleep(1000);
  EXPECT_EQ(100, Cinema_ReadAheadLevel(v.get()));
  // One read per frame: four before the stop and the other eight after the restart, with none
  // repeated.
  EXPECT_EQ(opened + 12, slow.Reads());
  PlayAll(v.get(), video);
}

TEST(CinemaDecode, LastFrameStaysAndLoopStartsAgain) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(16, 8, 3, false);
  const std::vector<uint8_t> file = cinema_fixture::FileBytes(video);
  std::string error;
  video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
  ASSERT_TRUE(v) << error;
  Planes p(Cinema_PlanesDesc(v.get()));
  // Five steps on three frames: the number stops at 2, the last index.
  for (int i = 0; i < 5; ++i) Cinema_NextFrame(v.get());
  EXPECT_EQ(2u, Cinema_FrameNumber(v.get()));
  EXPECT_TRUE(Cinema_AtLastFrame(v.get()));
  Cinema_SetLoop(v.get(), true);
  // With looping on, the same step from the last frame leads to frame 0.
  Cinema_NextFrame(v.get());
  EXPECT_EQ(0u, Cinema_FrameNumber(v.get()));
  // Twice round: the stream starts again at its key frame and decodes exactly.
  for (uint32_t n = 0; n < 6; ++n) {
    ASSERT_TRUE(Cinema_DecodeFrame(v.get(), p.Targets())) << Cinema_ErrorText(v.get());
    ExpectFrame(p, video.frames[n % 3], n % 3);
    Cinema_NextFrame(v.get());
  }
}

TEST(CinemaDecode, FrameDueByTimeAndPause) {
  struct Case {
    uint32_t numerator, divisor;
    int64_t frame;
    uint64_t ms;
  };
  // The time is frame * 1000 * divisor / numerator, rounded down: 30 * 1000 * 1001 / 30000 = 1001,
  // and 1000 / 24 = 41.67 gives 41. A frame before the first gives 0.
  const Case cases[] = {{30, 1, 3, 100}, {30000, 1001, 30, 1001}, {24, 1, 1, 41}, {30, 1, -1, 0}, {30, 1, 0, 0}};
  for (const Case &c : cases) {
    cinema_header_t h;
    h.rateNumerator = c.numerator;
    h.rateDivisor = c.divisor;
    EXPECT_EQ(c.ms, Cinema_FrameTimeMs(h, c.frame)) << c.numerator << "/" << c.divisor << " frame " << c.frame;
  }
  // Ten frames per second, so frame 1 falls due at 100 ms exactly.
  const vkvwriter::Video video = cinema_fixture::PatternVideo(8, 8, 3, false, 10, 1);
  const std::vector<uint8_t> file = cinema_fixture::FileBytes(video);
  std::string error;
  video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
  ASSERT_TRUE(v) << error;
  Cinema_NextFrame(v.get());
  EXPECT_FALSE(Cinema_FrameDue(v.get(), 99));
  EXPECT_TRUE(Cinema_FrameDue(v.get(), 100));
  Cinema_Pause(v.get(), true);
  EXPECT_TRUE(Cinema_Paused(v.get()));
  // Long past its time, yet a paused video has nothing due; after the pause the same time answers
  // true.
  EXPECT_FALSE(Cinema_FrameDue(v.get(), 500));
  Cinema_Pause(v.get(), false);
  EXPECT_TRUE(Cinema_FrameDue(v.get(), 500));
}

TEST(CinemaDecode, SoundOnTrackZeroFollowsItsVolume) {
  vkvwriter::Video video = cinema_fixture::PatternVideo(8, 8, 5, false, 25, 1);
  cinema_fixture::AddTone(&video, 48000, 2);
  const std::vector<uint8_t> file = cinema_fixture::FileBytes(video);
  std::string error;
  video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
  ASSERT_TRUE(v) << error;
  // 32768 is full volume. Only track 0 starts there; the others start silent.
  EXPECT_EQ(32768, Cinema_TrackVolume(v.get(), 0));
  for (int t = 1; t < CINEMA_TRACK_COUNT; ++t) EXPECT_EQ(0, Cinema_TrackVolume(v.get(), t));
  Planes p(Cinema_PlanesDesc(v.get()));
  ASSERT_TRUE(Cinema_DecodeFrame(v.get(), p.Targets())) << Cinema_ErrorText(v.get());
  // 40 ms of a frame at 25 per second: two 20 ms packets, both channels.
  const std::span<const int16_t> loud = Cinema_FrameSound(v.get());
  // 48000 / 25 = 1920 samples per channel for one frame, and two channels interleaved make 3840.
  ASSERT_EQ(2u * 1920, loud.size());
  int peak = 0;
  // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
  for (int16_t s : loud) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 4000);
  // Volumes are clamped to 0 through 32768: -5 becomes 0 and 99999 becomes 32768.
  Cinema_SetTrackVolume(v.get(), 0, -5);
  EXPECT_EQ(0, Cinema_TrackVolume(v.get(), 0));
  Cinema_SetTrackVolume(v.get(), 0, 99999);
  EXPECT_EQ(32768, Cinema_TrackVolume(v.get(), 0));
  // Set before the next frame is decoded, so that frame's sound must already follow it.
  Cinema_SetTrackVolume(v.get(), 0, 0);
  Cinema_NextFrame(v.get());
  ASSERT_TRUE(Cinema_DecodeFrame(v.get(), p.Targets())) << Cinema_ErrorText(v.get());
  for (int16_t s : Cinema_FrameSound(v.get())) ASSERT_EQ(0, s);
}

// Overwrites four bytes in place, lowest first: 0x12345678 becomes 78 56 34 12. The vector is not
// grown and the index is not checked, so at + 4 must lie within the file.
void PutU32(std::vector<uint8_t> *file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(CinemaFile, DamagedHeadersAndIndexesAreRefused) {
  const std::vector<uint8_t> good = cinema_fixture::FileBytes(cinema_fixture::PatternVideo(8, 8, 2, false));
  struct Case {
    const char *what;
    size_t at;  // byte offset of the u32 to change; SIZE_MAX cuts the file instead
    uint32_t value;
    const char *reason;
  };
  // The header fills bytes 0 to 39 and the index follows. Its first entry has the frame's offset
  // in two words at 40 and 44, then the video, alpha and audio sizes at 48, 52 and 56. A cut to 39
  // bytes is therefore one short of the header, and a cut to 50 ends inside the first entry.
  const Case cases[] = {
      {"magic", 0, 0x12345678, "not a video file"},
      {"version", 4, 2, "unknown video file version"},
      {"zero width", 8, 0, "video size out of range"},
      {"huge height", 12, CINEMA_MAX_SIZE + 1, "video size out of range"},
      {"no frames", 24, 0, "frame count out of range"},
      {"frames beyond the index", 24, 1000, "frame index cut short"},
      {"unknown flags", 28, 0x80, "unknown flags"},
      {"audio without a rate", 28, CINEMA_FLAG_AUDIO, "audio rate out of range"},
      {"alpha without packets", 28, CINEMA_FLAG_ALPHA, "empty alpha packet"},
      {"offset inside the index", 40, 4, "frame bytes outside the file"},
      {"offset past the end", 40, 0xFFFFFFF0, "frame bytes outside the file"},
      {"offset high word", 44, 0xFFFFFFFF, "frame bytes outside the file"},
      {"video size past the end", 48, 0xFFFFFFFF, "frame bytes outside the file"},
      {"empty video packet", 48, 0, "empty video packet"},
      {"alpha bytes without alpha", 52, 1, "alpha packet without alpha"},
      {"audio bytes without audio", 56, 1, "audio packet without audio"},
      {"header cut", SIZE_MAX, 39, "file shorter than its header"},
      {"index cut", SIZE_MAX, 50, "frame index cut short"},
  };
  for (const Case &c : cases) {
    // A fresh copy each time, so that a case carries its own damage and no other.
    std::vector<uint8_t> file = good;
    // For the cuts, value is the new length of the file rather than a word to store.
    if (c.at == SIZE_MAX) file.resize(c.value);
    else PutU32(&file, c.at, c.value);
    std::string error;
    video_ptr memory(Cinema_OpenMemory(file.data(), file.size(), &error));
    EXPECT_FALSE(memory) << c.what;
    EXPECT_EQ(c.reason, error) << c.what;
    const std::string path = cinema_fixture::WriteTemp("damaged.vkv", file);
    // Cleared so that the message left by the memory open cannot satisfy the check of the file
    // open.
    error.clear();
    video_ptr streamed(Cinema_OpenFile(path.c_str(), 1024, &error));
    EXPECT_FALSE(streamed) << c.what;
    EXPECT_EQ(c.reason, error) << c.what;
  }
  std::string error;
  EXPECT_EQ(nullptr, Cinema_OpenFile((testing::TempDir() + "/missing.vkv").c_str(), 1024, &error));
  EXPECT_EQ("Open failed", error);
  const std::string empty = cinema_fixture::WriteTemp("empty.vkv", {});
  EXPECT_EQ(nullptr, Cinema_OpenFile(empty.c_str(), 1024, &error));
  EXPECT_EQ("Zero file size", error);
}

// A frame rate of 0 opens but is finished at once: nothing is ever due, so nothing waits for it.
TEST(CinemaFile, FrameRateOfZeroFinishes) {
  // The offsets of the two numbers that make up the frame rate, zeroed one at a time.
  for (const size_t at : {16u, 20u}) {
    std::vector<uint8_t> file = cinema_fixture::FileBytes(cinema_fixture::PatternVideo(8, 8, 2, false));
    PutU32(&file, at, 0);
    std::string error;
    video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
    ASSERT_TRUE(v) << error;
    EXPECT_TRUE(Cinema_Finished(v.get()));
    EXPECT_EQ("frame rate of 0", Cinema_ErrorText(v.get()));
    // Not due even at the latest time that can be asked about.
    EXPECT_FALSE(Cinema_FrameDue(v.get(), UINT64_MAX));
    Planes p(Cinema_PlanesDesc(v.get()));
    EXPECT_FALSE(Cinema_DecodeFrame(v.get(), p.Targets()));
  }
}

TEST(CinemaFile, CorruptFrameFinishesPlayback) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(16, 16, 3, true);
  std::vector<vkvwriter::Packets> packets;
  std::string error;
  // Encoded to packets first and laid out later, so that the damage sits in a packet while the
  // header and index around it stay valid.
  ASSERT_TRUE(vkvwriter::Encode(video, &packets, &error)) << error;
  struct Case {
    const char *what;
    bool alpha;
    const char *reason;
  };
  for (const Case c : {Case{"video", false, "corrupt video frame"}, Case{"alpha", true, "corrupt alpha frame"}}) {
    std::vector<vkvwriter::Packets> damaged = packets;
    // Index 1 is the second frame; the first stays whole and must still decode.
    std::vector<uint8_t> &packet = c.alpha ? damaged[1].alpha : damaged[1].video;
    // Zeroed without changing the length, so the sizes in the index still fit and the file opens.
    // Only decoding can find the damage.
    std::fill(packet.begin(), packet.end(), 0);
    const std::vector<uint8_t> file = vkvwriter::Layout(video, damaged);
    video_ptr v(Cinema_OpenMemory(file.data(), file.size(), &error));
    ASSERT_TRUE(v) << error;
    Planes p(Cinema_PlanesDesc(v.get()));
    EXPECT_TRUE(Cinema_DecodeFrame(v.get(), p.Targets())) << c.what;
    Cinema_NextFrame(v.get());
    EXPECT_FALSE(Cinema_DecodeFrame(v.get(), p.Targets())) << c.what;
    EXPECT_TRUE(Cinema_Finished(v.get())) << c.what;
    EXPECT_EQ(c.reason, Cinema_ErrorText(v.get())) << c.what;
    EXPECT_FALSE(Cinema_FrameDue(v.get(), UINT64_MAX));
  }
}

TEST(CinemaFile, FileCutWhileStreamingFinishes) {
  const vkvwriter::Video video = cinema_fixture::PatternVideo(16, 16, 3, false);
  const std::vector<uint8_t> bytes = cinema_fixture::FileBytes(video);
  const std::string path = cinema_fixture::WriteTemp("cut.vkv", bytes);
  std::string error;
  video_ptr v(Cinema_OpenFile(path.c_str(), 64, &error));
  ASSERT_TRUE(v) << error;
  // Cut after the open has already accepted the header and index. One byte of frame data is left,
  // so the first frame's read runs past the new end.
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(Cinema_IndexEnd(Cinema_Header(v.get())) + 1)));
  Planes p(Cinema_PlanesDesc(v.get()));
  EXPECT_FALSE(Cinema_DecodeFrame(v.get(), p.Targets()));
  EXPECT_TRUE(Cinema_Finished(v.get()));
  EXPECT_EQ("frame read failed", Cinema_ErrorText(v.get()));
}

}  // namespace

// The video writer refuses the sizes, counts and rates the player would refuse, or that are not
// whole numbers, with its usage text and status 2, never an abort.
TEST(CinemaWriterTool, RefusesWhatThePlayerRefusesWithItsUsage) {
  // Arguments in order: path, width, height, frames, rate and an optional last word. The rows
  // cover signs, zeros, a number too large for 32 bits, trailing text, an unknown last word and
  // missing arguments. The directory does not exist.
  const std::vector<std::vector<std::string>> refused = {
      {"/nonexistent/a.vkv", "-64", "36", "2", "30"},        {"/nonexistent/a.vkv", "64", "-1", "2", "30"},
      {"/nonexistent/a.vkv", "4097", "36", "2", "30"},       {"/nonexistent/a.vkv", "64", "99999999999", "2", "30"},
      {"/nonexistent/a.vkv", "0", "36", "2", "30"},          {"/nonexistent/a.vkv", "64x", "36", "2", "30"},
      {"/nonexistent/a.vkv", "64", "36", "-3", "30"},        {"/nonexistent/a.vkv", "64", "36", "2", "0"},
      {"/nonexistent/a.vkv", "64", "36", "2", "30", "loud"}, {"/nonexistent/a.vkv", "64"},
  };
  for (const auto &args : refused) {
    const vkfixture::ToolResult r = vkfixture::RunTool("vkvwriter", args);
    // Each row has at least a path and a width, so args[1] exists even in the shortest.
    EXPECT_EQ(r.status, 2) << args[1] << " " << r.output;
    EXPECT_NE(r.output.find("usage: "), std::string::npos) << r.output;
  }
}

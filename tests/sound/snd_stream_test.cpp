// Streamed sounds through the read windows, the stream thread's loads and the stream channels'
// voices, heard on the recording audio device: whole streams in order, loops through their padding,
// shared and cached windows, prime data before the first window, a full window pool, pack files,
// refused and broken files, and the file-system restart.
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snd_stream_fixture.h"

namespace {
using sndtest::Level;
using sndtest::Pattern;
using sndtest::SoundStream;

// Plays generated samples through streamed aliases or direct stream requests and compares what the
// null device renders, sample for sample, with what was written. A typical test writes its files,
// calls Begin with the alias rows, plays, then repeats pump, sound frame and render until enough
// is heard. The stream thread may load at the same time as the pump, so checks count reads and
// held windows instead of asking which thread did the work. Read counts are differences from a
// value taken before the play. Most tests end by checking that windows, channels or file handles
// were given back.
const char *kAliasHeader = "name,file,spatialized,loop,bus,vol_min,vol_max,type\n";

// Samples per window of mono 16-bit data, and of the data in a long file's first two windows.
constexpr size_t kThreeWindowSamples = 600000;  // 1,200,000 bytes: windows at 0, 536,576, 1,073,152

void ExpectHeard(const std::vector<float> &heard, const std::vector<int16_t> &samples, size_t count, const char *what) {
  ASSERT_GE(heard.size(), count) << what;
  for (size_t i = 0; i < count; ++i)
    ASSERT_NEAR(heard[i], Level(samples[i % samples.size()]), 1e-6f) << what << " sample " << i;
}

TEST_F(SoundStream, AStreamOfThreeWindowsPlaysItsSamplesInOrderAndEnds) {
  const std::vector<int16_t> samples = Pattern(kThreeWindowSamples, 11);
  WriteStream("t/once.wav", samples, false);
  Begin(std::string(kAliasHeader) + "once,t/once.wav,2d,,sfx,1,1,streamed\n");
  // Taken before the play, because the stream thread may read the first window as soon as the
  // request exists, before Pump runs.
  const int reads = SND_StreamReadCount();
  const int channel = ChannelOf(Play("once"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  const int stream = channel - SND_FIRST_STREAM_CHANNEL;
  std::vector<float> heard;
  bool endedSeen = false;
  // Each round renders 8,192 frames, so 600,000 samples need 74 rounds (73 give 598,016); the
  // guard of 1,000 only ends a stream that never finishes. The last round therefore runs past the
  // final sample, and that tail is what the check for exact silence below looks at.
  for (int guard = 0; SND_IsChannelActive(channel) && guard < 1000; ++guard) {
    Pump();
    StreamFrame();
    // The state is sampled once in each round and remembered, because the loop leaves once the
    // channel is inactive and the ended state has to be seen while the channel is still playing
    // out.
    endedSeen = endedSeen || SND_GetStreamState(stream) == SND_STREAM_ENDED;
    Audio_NullRender(8192);
    const auto out = Audio_NullOutput();
    for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
  }
  EXPECT_FALSE(SND_IsChannelActive(channel));
  EXPECT_TRUE(endedSeen) << "state 4 after the last part";
  ExpectHeard(heard, samples, samples.size(), "once");
  for (size_t i = samples.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << "after the end " << i;
  EXPECT_EQ(SND_StreamReadCount() - reads, 3) << "three windows, each read once";
  EXPECT_EQ(HeldWindows(), 0);
}

TEST_F(SoundStream, ALongLoopWrapsThroughItsPaddingWithoutAGapOrARepeat) {
  // 1,080,000 data bytes: more than two windows, so the file is padded to three whole windows.
  const std::vector<int16_t> samples = Pattern(540000, 23);
  WriteStream("t/long_loop.wav", samples, true);
  Begin(std::string(kAliasHeader) + "loop,t/long_loop.wav,2d,looping,sfx,1,1,streamed\n");
  const int channel = ChannelOf(Play("loop"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  // Two and a half passes, 1,350,000 samples, so the loop point is crossed twice and the second
  // wrap starts from a state that a wrap left behind. Multiplying before dividing keeps the half
  // pass, which 5 / 2 in integers would lose.
  const size_t count = samples.size() * 5 / 2;
  const std::vector<float> heard = Listen(channel, count);
  ExpectHeard(heard, samples, count, "loop");
  EXPECT_TRUE(SND_IsChannelActive(channel));
}

// 200,000 samples are 400,000 bytes, which with the header stay below the second window's offset
// of 536,576. The whole loop thus fits one window, and three passes must be served from that
// single read. The long loop's test covers the case where windows have to be exchanged.
TEST_F(SoundStream, AShortLoopIsReadFromDiskOnce) {
  const std::vector<int16_t> samples = Pattern(200000, 5);
  WriteStream("t/short_loop.wav", samples, true);
  Begin(std::string(kAliasHeader) + "loop,t/short_loop.wav,2d,looping,sfx,1,1,streamed\n");
  const int reads = SND_StreamReadCount();
  const int channel = ChannelOf(Play("loop"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  const std::vector<float> heard = Listen(channel, samples.size() * 3);
  ExpectHeard(heard, samples, samples.size() * 3, "short loop");
  EXPECT_EQ(SND_StreamReadCount() - reads, 1);
}

TEST_F(SoundStream, TwoChannelsPlayingOneFileReadEachWindowOnce) {
  // Halved samples lie between -16,384 and 16,383, so the sum of two equal voices stays within the
  // 16-bit range and the comparison with twice the level holds without clipping.
  const std::vector<int16_t> samples = Pattern(kThreeWindowSamples, 3, true);
  WriteStream("t/shared.wav", samples, false);
  Begin(std::string(kAliasHeader) +
        "first,t/shared.wav,2d,,sfx,1,1,streamed\nsecond,t/shared.wav,2d,,sfx,1,1,streamed\n");
  const int reads = SND_StreamReadCount();
  const int a = ChannelOf(Play("first"));
  const int b = ChannelOf(Play("second"));
  ASSERT_GE(a, SND_FIRST_STREAM_CHANNEL);
  ASSERT_GE(b, SND_FIRST_STREAM_CHANNEL);
  ASSERT_NE(a, b);
  std::vector<float> heard;
  // Runs while either voice is active, so that both have finished before the reads are counted.
  // Three reads for two streams of a three-window file mean that the second stream took its
  // windows from the first one's loads.
  for (int guard = 0; (SND_IsChannelActive(a) || SND_IsChannelActive(b)) && guard < 1000; ++guard) {
    Pump();
    StreamFrame();
    Audio_NullRender(8192);
    const auto out = Audio_NullOutput();
    for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
  }
  EXPECT_EQ(SND_StreamReadCount() - reads, 3);
  // Both voices play the same samples at once.
  ASSERT_GE(heard.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(heard[i], 2 * Level(samples[i]), 1e-6f) << i;
}

// The stream thread's reads wait at this gate until the test opens it.
std::atomic<bool> g_gateOpen;
// Counts the reads that have reached the gate and is not lowered when they pass. A value above
// zero therefore says that a read has arrived, not that one is still held there.
std::atomic<int> g_readsWaiting;
void GatedRead() {
  g_readsWaiting.fetch_add(1);
  while (!g_gateOpen.load()) std::this_thread::yield();
}
// Opens the gate on each way out of the test, a failed ASSERT included. As a local of the test
// body it is destroyed before TearDown stops the streams; with the gate left shut, the stream
// thread would spin in GatedRead for good. Opening comes before the hook is removed, since
// removing the hook does not release a read that is already inside it.
struct GateGuard {
  ~GateGuard() {
    g_gateOpen = true;
    SND_SetStreamReadHook(nullptr);
  }
};

TEST_F(SoundStream, APrimedAliasStartsFromItsPrimeDataAndGoesOnIntoTheWindows) {
  const std::vector<int16_t> samples = Pattern(300000, 17);
  WriteStream("t/line.wav", samples, false);
  Begin(std::string(kAliasHeader) + "line,t/line.wav,2d,,sfx,1,1,primed\n");
  GateGuard guard;
  // The gate is shut and the counter cleared before the hook goes in. The guard leaves the gate
  // open, so on a repeated run the first read would otherwise slip through and a window could
  // arrive during the prime data.
  g_gateOpen = false;
  g_readsWaiting = 0;
  SND_SetStreamReadHook(GatedRead);
  const int channel = ChannelOf(Play("line"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  const int stream = channel - SND_FIRST_STREAM_CHANNEL;
  // The stream thread takes the request and is held in its first read.
  ASSERT_TRUE(WaitFor([] { return g_readsWaiting.load() > 0; })) << "the stream thread never read";
  // The prime data: the first 134,144 bytes of the file, 66,024 samples after the header region.
  const size_t primed = (0x20c00 - SND_STREAM_HEADER_SIZE) / 2;
  std::vector<float> heard;
  // There is no Pump in this loop: a load on this thread would wait at the gate that only this
  // thread opens. What is heard here can only come from the prime data, as the check for zero
  // attached windows confirms in each round.
  while (heard.size() < primed) {
    StreamFrame();
    ASSERT_EQ(AttachedWindows(stream), 0) << "no window has arrived";
    // The last render is cut to what is left: 66,024 samples are eight renders of 8,192 and one of
    // 488. Rendering further would ask for samples that only the held read can deliver, and the
    // gap would show up as silence in the comparison.
    const int frames = static_cast<int>(std::min<size_t>(8192, primed - heard.size()));
    Audio_NullRender(frames);
    const auto out = Audio_NullOutput();
    for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
  }
  ExpectHeard(heard, samples, primed, "prime data");
  g_gateOpen = true;
  // Waits for a window to be attached before rendering goes on, so that the voice finds data right
  // after the last primed sample. The samples from Listen are then appended and the whole line is
  // compared from its start, which would expose a repeat or a gap at the seam between prime data
  // and window.
  ASSERT_TRUE(WaitFor([&] { return AttachedWindows(stream) > 0; }));
  const std::vector<float> rest = Listen(channel, samples.size() - primed);
  heard.insert(heard.end(), rest.begin(), rest.end());
  ExpectHeard(heard, samples, samples.size(), "prime data, then the windows");
}

TEST_F(SoundStream, WithEveryWindowHeldTheRequestWaitsUntilOneFrees) {
  const std::vector<int16_t> samples = Pattern(100000, 9);
  WriteStream("t/wait.wav", samples, false);
  Begin(std::string(kAliasHeader) + "wait,t/wait.wav,2d,,sfx,1,1,streamed\n");
  snd_stream_window_t *windows = SND_StreamMemory().windowTable;
  constexpr int kFreed = 7;
  // One extra reference on each window makes the whole pool count as in use, without needing that
  // many real streams. The stream about to be requested then has no window to load into.
  for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) windows[i].refCount.fetch_add(1);
  // The test's own holds go, whatever happens below.
  struct Release {
    snd_stream_window_t *windows;
    bool freed = false;
    // Takes back exactly the references the test added, also after a failed ASSERT. Window 7 is
    // skipped once the test has released it by hand; a second decrement would take away the
    // reference of the stream that has since claimed it.
    ~Release() {
      for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i)
        if (i != kFreed || !freed) windows[i].refCount.fetch_sub(1);
    }
  } release{windows};
  const int channel = ChannelOf(Play("wait"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  const int stream = channel - SND_FIRST_STREAM_CHANNEL;
  {
    PrintCapture capture;
    Pump();
    EXPECT_NE(capture.Text().find("### Could not find a free streaming buffer\n"), std::string::npos);
  }
  // A full pool delays a request and does not fail it. The stream stays in the waiting state, and
  // after one window is released the next Pump completes it without a second request.
  EXPECT_EQ(SND_GetStreamState(stream), SND_STREAM_WAITING);
  windows[kFreed].refCount.fetch_sub(1);
  // Set directly after the manual release, with no assertion in between that could leave the test
  // while the count and the flag disagree.
  release.freed = true;
  Pump();
  EXPECT_EQ(SND_GetStreamState(stream), SND_STREAM_DATA);
  EXPECT_EQ(AttachedWindows(stream), 1);
  SND_StopSounds(0x20);
}

TEST_F(SoundStream, ABrokenStreamEndsItsChannelAndMarksItsFileMissing) {
  std::vector<uint8_t> plain = sndtest::ToneWave(48000);  // a whole wave file: no "PRIV" chunk
  WriteLoose("sound/t/plain.wav", plain);
  WriteLoose("sound/t/short.wav", std::vector<uint8_t>(plain.begin(), plain.begin() + 1000));
  Begin(std::string(kAliasHeader) + "plain,t/plain.wav,2d,,sfx,1,1,streamed\nshort,t/short.wav,2d,,sfx,1,1,streamed\n" +
        "missing,t/missing.wav,2d,,sfx,1,1,streamed\n");
  const struct {
    const char *alias;
    const char *message;
  } cases[] = {
      {"plain", "### Streaming file does not have the PRIV chunk: sound/t/plain.wav\n"},
      {"short", "### Could not open streaming sound sound/t/short.wav\n"},
      {"missing", "### Could not open streaming sound sound/t/missing.wav\n"},
  };
  for (const auto &c : cases) {
    const snd_alias_t *alias = Alias(c.alias);
    // The flag is expected to be true even for missing.wav, which was never written: loading the
    // alias does not look for the streamed file. Only the failed stream clears it, which is what
    // the check after the frame relies on.
    ASSERT_TRUE(alias && alias->soundFile && alias->soundFile->exists) << c.alias;
    // The capture starts before Play, because the message may be printed by the stream thread or
    // inside the play itself, not only by Pump. Pump then settles the request, and the frame after
    // it lets the channel end.
    PrintCapture capture;
    // The stream thread may fail the stream before the play returns: then the play fails at once.
    Play(c.alias);
    Pump();
    StreamFrame();
    EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.alias << ": " << capture.Text();
    EXPECT_EQ(ActiveChannels(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS), 0) << c.alias;
    EXPECT_FALSE(alias->soundFile->exists) << c.alias;
    EXPECT_EQ(HeldWindows(), 0) << c.alias;
    // Marked missing, the alias no longer starts.
    EXPECT_EQ(Play(c.alias), -1) << c.alias;
  }
}

// A stream that fails as it starts chains on at once, inside its own start: an alias file's ring of
// such aliases is refused where its file is marked missing, and a long chain of them stops nesting
// once it is deeper than the channels, instead of starting each in the last until the stack ran out.
TEST_F(SoundStream, StreamsThatFailAsTheyStartChainOnWithoutNestingForever) {
  constexpr int kChain = 50000;
  std::string rows = "name,file,spatialized,loop,bus,vol_min,vol_max,type,chainaliasname\n"
                     "ring_a,t/a:b.wav,2d,,sfx,1,1,streamed,ring_b\n"
                     "ring_b,t/b:c.wav,2d,,sfx,1,1,streamed,ring_a\n";
  // Each row names the next as its chain alias, as in link0 with file t/l0:x.wav and chain link1;
  // the last row's chain cell is empty. 50,000 links are far more than one call stack could nest
  // if each start ran inside the one before.
  for (int i = 0; i < kChain; ++i)
    rows += "link" + std::to_string(i) + ",t/l" + std::to_string(i) + ":x.wav,2d,,sfx,1,1,streamed," +
            (i + 1 < kChain ? "link" + std::to_string(i + 1) : std::string()) + "\n";
  Begin(rows);
  {
    PrintCapture capture;
    EXPECT_EQ(Play("ring_a"), -1);
    for (const char *line : {"### Could not open streaming sound sound/t/a:b.wav\n",
                             "### Could not open streaming sound sound/t/b:c.wav\n"}) {
      // The second search starts one character after the first hit, so it finds only a further
      // copy of the message. One copy per file means that the ring stopped when it came back to an
      // alias whose file was already marked.
      const size_t at = capture.Text().find(line);
      EXPECT_NE(at, std::string::npos) << capture.Text().substr(0, 400);
      EXPECT_EQ(capture.Text().find(line, at + 1), std::string::npos) << "each file is tried once";
    }
    EXPECT_FALSE(Alias("ring_a")->soundFile->exists);
    EXPECT_FALSE(Alias("ring_b")->soundFile->exists);
  }
  {
    PrintCapture capture;
    EXPECT_EQ(Play("link0"), -1);
    // Links 0 to 70 were tried, 71 starts nested in one another, and each marked its file. Link 71
    // keeps its flag because the chain was cut before it. These two numbers follow the nesting
    // limit and have to move with it.
    EXPECT_FALSE(Alias("link70")->soundFile->exists);
    EXPECT_TRUE(Alias("link71")->soundFile->exists) << "the chain stopped nesting";
  }
  EXPECT_EQ(ActiveChannels(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS), 0);
  EXPECT_EQ(HeldWindows(), 0);
}

TEST_F(SoundStream, AStoppedStreamReturnsItsWindows) {
  const std::vector<int16_t> samples = Pattern(kThreeWindowSamples, 29);
  WriteStream("t/stop.wav", samples, false);
  Begin(std::string(kAliasHeader) + "stop,t/stop.wav,2d,,sfx,1,1,streamed\n");
  const int channel = ChannelOf(Play("stop"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  // Listen collects 100,608 samples here, 131 renders of 768. That is well short of sample
  // 267,240, where byte 536,576 of the file begins, so the voice is still in the first window
  // while the second is already loaded ahead. Stopping at this point has to return both.
  Listen(channel, 100000);
  EXPECT_EQ(AttachedWindows(channel - SND_FIRST_STREAM_CHANNEL), 2);
  SND_StopSounds(0x20);
  EXPECT_EQ(HeldWindows(), 0);
  EXPECT_EQ(SND_GetStreamState(channel - SND_FIRST_STREAM_CHANNEL), SND_STREAM_IDLE);
  EXPECT_FALSE(SND_IsChannelActive(channel));
}

TEST_F(SoundStream, StreamPathsStayInsideTheSoundFolder) {
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {"sound/music/theme.wav", true},
      {"SOUND/music/theme.wav", true},
      {"sound/" + std::string(253, 'a'), true},  // 259 characters
      {"sound/" + std::string(254, 'a'), false},
      {"sound/../config.cfg", false},
      {"sound/music/../../x.wav", false},
      {"maps/theme.wav", false},
      {"/sound/theme.wav", false},
      {"sound/", false},
      {"sound\\music\\theme.wav", false},
  };
  for (const auto &c : cases) EXPECT_EQ(SND_IsStreamPathAllowed(c.path.c_str()), c.allowed) << c.path;
  Begin(std::string(kAliasHeader));
  PrintCapture capture;
  // Stream 0 gets a path of 306 characters, over the limit of 259, and stream 1 one that climbs
  // out of the folder. Both must be in the failed state when the request returns, since no Pump
  // runs before the checks.
  SND_RequestStream(0, ("sound/" + std::string(300, 'b')).c_str(), false, 0, nullptr);
  EXPECT_EQ(SND_GetStreamState(0), SND_STREAM_FAILED);
  SND_RequestStream(1, "sound/../escape.wav", false, 0, nullptr);
  EXPECT_EQ(SND_GetStreamState(1), SND_STREAM_FAILED);
  // Either separator names the same folder.
  SND_RequestStream(2, "sound\\music\\theme.wav", false, 0, nullptr);
  {
    // The name is read under the stream's lock, as the stream thread may be working on the same
    // record. The block ends the hold before SND_StopStream is called for that stream.
    snd_stream_t &s = StreamRecord(2);
    SpinLockGuard hold(&s.lock);
    EXPECT_STREQ(s.name, "sound/music/theme.wav");
  }
  SND_StopStream(2);
  EXPECT_NE(capture.Text().find("### Could not open streaming sound sound/../escape.wav\n"), std::string::npos);
  SND_StopStream(0);
  SND_StopStream(1);
}

TEST_F(SoundStream, TheFileSystemRestartWaitsForIdleStreamsAndClosesTheirFiles) {
  const std::vector<int16_t> samples = Pattern(100000, 31);
  WriteStream("t/held.wav", samples, false);
  Begin(std::string(kAliasHeader));
  SND_RequestStream(0, "sound/t/held.wav", false, 0, nullptr);
  Pump();
  ASSERT_EQ(SND_GetStreamState(0), SND_STREAM_DATA);
  EXPECT_NE(vkfixture::OpenFileHandles().find("sound/t/held.wav"), std::string::npos);
  std::atomic<bool> closed{false};
  // From here to the join the test uses only EXPECT, never ASSERT: returning early would destroy a
  // joinable std::thread, which terminates the process. The close blocks in this second thread so
  // that the test can stop the stream that it waits for.
  std::thread restart([&] {
    SND_CloseStreamFiles();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(closed.load()) << "closed while a stream was playing";
  SND_StopStream(0);
  restart.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(vkfixture::OpenFileHandles().find("sound/"), std::string::npos) << vkfixture::OpenFileHandles();
  // A file that changes with the restart is read anew, not taken from an old window.
  const int reads = SND_StreamReadCount();
  // The same file is requested again after the close. One new read shows that its old window was
  // dropped together with the file handle; a window that was still cached would have satisfied the
  // request with no read at all.
  SND_RequestStream(0, "sound/t/held.wav", false, 0, nullptr);
  Pump();
  EXPECT_EQ(SND_StreamReadCount() - reads, 1);
  SND_StopStream(0);
}
}  // namespace

namespace {
// The three parties at once: this thread consumes two streams, the stream thread loads their windows
// and a stand-in for the mixing thread hands the played parts back.
class SoundStreamThreads : public SoundStream {};

TEST_F(SoundStreamThreads, TheConsumerTheLoaderAndTheReturnerShareTheStreams) {
  const std::vector<int16_t> longLoop = Pattern(540000, 41);
  const std::vector<int16_t> shortLoop = Pattern(100000, 43);
  WriteStream("t/threads_long.wav", longLoop, true);
  WriteStream("t/threads_short.wav", shortLoop, true);
  Begin(std::string(kAliasHeader));
  const std::vector<int16_t> *expected[2] = {&longLoop, &shortLoop};
  SND_RequestStream(0, "sound/t/threads_long.wav", true, 0, nullptr);
  SND_RequestStream(1, "sound/t/threads_short.wav", true, 0, nullptr);

  // Guards the queue of played parts, each a stream number with the part's first byte. The
  // consumer appends and the mixer thread removes. The mixer lets go of the lock before it reads
  // and returns a part, so a return does not hold up the consumer.
  std::mutex queueLock;
  std::deque<std::pair<int, const uint8_t *>> played;
  std::atomic<bool> stop{false};
  std::atomic<unsigned> touched{0};
  std::thread mixer([&] {
    while (!stop.load()) {
      std::pair<int, const uint8_t *> part{-1, nullptr};
      {
        std::lock_guard<std::mutex> hold(queueLock);
        if (!played.empty()) {
          part = played.front();
          played.pop_front();
        }
      }
      if (!part.second) {
        std::this_thread::yield();
        continue;
      }
      // The mixer reads what it plays.
      touched += part.second[0];
      SND_ReturnStreamBuffer(part.second, part.first);
    }
  });
  size_t position[2] = {0, 0};
  int parts = 0;
  bool wrong = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (parts < 300 && !wrong && std::chrono::steady_clock::now() < until) {
    for (int stream = 0; stream < 2 && !wrong; ++stream) {
      // A stream with no capacity has too many parts out already, so it is passed over until the
      // mixer returns one. Waiting for data is normal as well; a state other than data or waiting
      // ends the test.
      if (SND_HasStreamCapacity(stream) <= 0) continue;
      const uint8_t *data = nullptr;
      uint32_t size = 0, offset = 0;
      const int state = SND_GetStreamData(stream, &data, &size, &offset);
      if (state != SND_STREAM_DATA) {
        EXPECT_EQ(state, SND_STREAM_WAITING);
        wrong = state != SND_STREAM_WAITING;
        continue;
      }
      const std::vector<int16_t> &samples = *expected[stream];
      for (uint32_t k = 0; k + 1 < size && !wrong; k += 2) {
        // Joins two bytes, low byte first: 0x34, 0x12 gives 0x1234, and 0xff, 0xff gives -1. The
        // position counts on across parts and is wrapped only for the lookup, so after 540,000
        // samples the long loop is compared from its start again.
        const int16_t heard = static_cast<int16_t>(data[k] | data[k + 1] << 8);
        if (heard != samples[position[stream] % samples.size()]) {
          ADD_FAILURE() << "stream " << stream << " sample " << position[stream];
          wrong = true;
        }
        ++position[stream];
      }
      // A part is queued only after it has been compared in full. Once it is in the queue the
      // mixer may return it at any moment, and its bytes may then change under the comparison.
      std::lock_guard<std::mutex> hold(queueLock);
      played.emplace_back(stream, data);
      ++parts;
    }
    std::this_thread::yield();
  }
  stop = true;
  mixer.join();
  EXPECT_GE(parts, 300);
  EXPECT_GT(position[0], longLoop.size()) << "the long loop wrapped";
  EXPECT_GT(position[1], shortLoop.size()) << "the short loop wrapped";
  // Parts still queued when the mixer stopped are returned here. The mixer has been joined, so the
  // queue needs no lock. This happens before the streams are stopped, and the final check expects
  // that no window is held by then.
  for (const auto &[stream, data] : played) SND_ReturnStreamBuffer(data, stream);
  SND_StopStream(0);
  SND_StopStream(1);
  EXPECT_EQ(HeldWindows(), 0);
}
}  // namespace

namespace {
// A pack file of the sound writer in the sandbox's base folder and the index a zone would bring.
class SoundStreamPack : public SoundStream {
 protected:
  // Closes each index that was added, refused ones included, while the strings and entry tables
  // they point to still exist; the deques go only when the fixture is destroyed. It also frees the
  // slots for the next test.
  void TearDown() override {
    for (pack_index_t &index : indexes_) SND_ClosePackIndex(&index);
    SoundStream::TearDown();
  }
  // The index keeps raw pointers to its name and entries, and the sound system is given the
  // index's own address. The deques keep these in place, since adding at the end of a deque does
  // not move existing elements; a vector would. The returned pointer thus stays valid through
  // later calls. The pack file has to be written first, because the index is compared with it as
  // it is added.
  pack_index_t *AddIndex(const std::string &name, const soundwriter::Pack &pack) {
    entries_.emplace_back();
    for (const soundwriter::PackEntry &e : pack.entries) entries_.back().push_back({e.hash, e.block, e.size});
    names_.push_back(name);
    indexes_.emplace_back();
    pack_index_t &index = indexes_.back();
    index.name = names_.back().c_str();
    memcpy(index.header, pack.bytes.data(), sizeof(index.header));
    index.entries = entries_.back().empty() ? nullptr : entries_.back().data();
    SND_AddPackIndex(&index);
    return &index;
  }
  void WritePack(const std::string &name, const soundwriter::Pack &pack) {
    vkfixture::WriteFile(box_.base + "/" + name, std::string(pack.bytes.begin(), pack.bytes.end()));
  }
  std::deque<std::vector<pack_index_entry_t>> entries_;
  std::deque<std::string> names_;
  std::deque<pack_index_t> indexes_;
};

TEST_F(SoundStreamPack, AStreamedAliasPlaysFromInsideAPackFile) {
  const std::vector<int16_t> samples = Pattern(kThreeWindowSamples, 53);
  soundwriter::Pack pack;
  std::string error;
  ASSERT_TRUE(soundwriter::PackFile({{"sound/p/other.wav", std::vector<uint8_t>(5000, 9)},
                                     {"sound/p/packed.wav", soundwriter::StreamedFile(samples, 48000, 1, false)}},
                                    &pack, &error))
      << error;
  Begin(std::string(kAliasHeader) + "packed,p/packed.wav,2d,,sfx,1,1,streamed\n");
  // No loose copy of the file is written, so the samples can only come from the pack. The second
  // entry makes the lookup choose between two names.
  WritePack("sound/demo.pak", pack);
  EXPECT_TRUE(SND_IsPackIndexOpen(AddIndex("sound/demo.pak", pack)));
  const int channel = ChannelOf(Play("packed"));
  ASSERT_GE(channel, SND_FIRST_STREAM_CHANNEL);
  const std::vector<float> heard = Listen(channel, samples.size());
  ExpectHeard(heard, samples, samples.size(), "from the pack");
}

TEST_F(SoundStreamPack, PackIndexesThatCannotServeAreRefused) {
  soundwriter::Pack pack;
  std::string error;
  ASSERT_TRUE(soundwriter::PackFile(
      {{"sound/p/a.wav", std::vector<uint8_t>(3000, 1)}, {"sound/p/b.wav", std::vector<uint8_t>(3000, 2)}}, &pack,
      &error));
  Begin(std::string(kAliasHeader));
  WritePack("sound/good.pak", pack);
  soundwriter::Pack other = pack;
  // Flips one bit in the file only. The index is built from the unchanged pack, so the two differ
  // at byte 4 and nowhere else.
  other.bytes[4] ^= 1;
  WritePack("sound/other.pak", other);
  {
    PrintCapture capture;
    EXPECT_FALSE(SND_IsPackIndexOpen(AddIndex("sound/other.pak", pack)));
    EXPECT_NE(capture.Text().find("packfile and index do not match sound/other.pak\n"), std::string::npos);
  }
  {
    // Entries out of hash order could not be searched.
    soundwriter::Pack unsorted = pack;
    std::swap(unsorted.entries[0], unsorted.entries[1]);
    PrintCapture capture;
    EXPECT_FALSE(SND_IsPackIndexOpen(AddIndex("sound/good.pak", unsorted)));
    EXPECT_NE(capture.Text().find("packfile and index do not match sound/good.pak\n"), std::string::npos);
  }
  {
    // An index that claims entries it does not have.
    soundwriter::Pack empty = pack;
    empty.entries.clear();
    PrintCapture capture;
    EXPECT_FALSE(SND_IsPackIndexOpen(AddIndex("sound/good.pak", empty)));
    EXPECT_NE(capture.Text().find("packfile and index do not match sound/good.pak\n"), std::string::npos);
  }
  // Eight indexes can be open at once. That all eight open here also shows that the three refused
  // ones above kept no slot; the ninth is then turned away for want of one.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(SND_IsPackIndexOpen(AddIndex("sound/good.pak", pack))) << i;
  PrintCapture capture;
  EXPECT_FALSE(SND_IsPackIndexOpen(AddIndex("sound/good.pak", pack)));
  EXPECT_NE(capture.Text().find("No free pack file slots to add pack file index: sound/good.pak\n"), std::string::npos);
}

TEST_F(SoundStreamPack, AnEntryPastItsPackFilesEndFailsTheStream) {
  const std::vector<int16_t> samples = Pattern(20000, 61);
  soundwriter::Pack pack;
  std::string error;
  ASSERT_TRUE(
      soundwriter::PackFile({{"sound/p/cut.wav", soundwriter::StreamedFile(samples, 48000, 1, false)}}, &pack, &error));
  Begin(std::string(kAliasHeader) + "cut,p/cut.wav,2d,,sfx,1,1,streamed\n");
  soundwriter::Pack cut = pack;
  // Cuts 100 bytes off the file's end while the index still describes the whole pack. The headers
  // agree, so the index opens; the short entry is noticed only when the stream is loaded, and then
  // it is handled like a file that cannot be opened.
  cut.bytes.resize(cut.bytes.size() - 100);
  WritePack("sound/cut.pak", cut);
  ASSERT_TRUE(SND_IsPackIndexOpen(AddIndex("sound/cut.pak", pack)));
  PrintCapture capture;
  Play("cut");
  Pump();
  StreamFrame();
  EXPECT_NE(capture.Text().find("### Could not open streaming sound sound/p/cut.wav\n"), std::string::npos);
  EXPECT_EQ(ActiveChannels(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS), 0);
  EXPECT_FALSE(Alias("cut")->soundFile->exists);
}
}  // namespace

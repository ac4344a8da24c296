// Voice chat on the null audio backend: capture from a test source, scaling and metering, framing
// and coding, talker playback with its start threshold and rate steering, and the no-device path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/sound_files.h"
#include "fixtures/spine_test_support.h"
#include "sound/snd_voice.h"

namespace {

// Plays the part of the client for the voice code: the two flags are the answers its hooks give,
// while the counter and the list record what the voice code asked for.
struct client_side_t {
  bool allowed = true;
  bool talking = true;
  int flushes = 0;
  std::vector<std::vector<uint8_t>> frames;
};
// Global because the hooks capture nothing. It is put back to its defaults before a test uses it,
// so flags and frames do not carry over.
client_side_t g_side;

snd_voice_client_t TestHooks() {
  snd_voice_client_t hooks{};
  hooks.sendAllowed = [] { return g_side.allowed; };
  // Copies the bytes, so a test can look at a frame after the caller has moved on, and returns the
  // full count to say that all were taken.
  hooks.queueFrame = [](const uint8_t *bytes, int count) {
    g_side.frames.emplace_back(bytes, bytes + count);
    return count;
  };
  hooks.flush = [] { ++g_side.flushes; };
  hooks.talking = [] { return g_side.talking; };
  return hooks;
}

// The largest absolute sample value; an empty span gives 0, the same as silence.
float Loudest(std::span<const float> samples) {
  float loudest = 0;
  for (float s : samples) loudest = std::max(loudest, std::fabs(s));
  return loudest;
}

class VoiceChat : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    // Registered before Voice_Init, so that voice chat starts with quality 3, the value the first
    // test expects to find in use.
    quality_ = Dvar_RegisterInt("sv_voiceQuality", 3, 0, 9, 0, "Voice quality");
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test output", "null:test", 2, 48000}, true}});
    // The capture device has to exist before Voice_Init, which leaves voice chat off when there is
    // none.
    Audio_NullSetCaptureDevice(true);
    ASSERT_TRUE(Audio_Startup());
    ASSERT_TRUE(Audio_OpenOutput(0, 2, 48000));
    g_side = client_side_t{};
    Voice_SetClientHooks(TestHooks());
    Voice_Init();
    ASSERT_TRUE(Voice_IsInitialized());
    // The first capture frame starts the device, as the client's first frame does.
    Voice_CaptureFrame();
  }
  void TearDown() override {
    Voice_Shutdown();
    Audio_Shutdown();
    // A test may have taken the capture device away; this puts it back even if that test stopped
    // early.
    Audio_NullSetCaptureDevice(true);
    Voice_SetClientHooks(snd_voice_client_t{});
  }
  // Speaks the samples into the capture device and runs one capture frame.
  void Speak(const std::vector<int16_t> &samples) {
    Audio_NullFeedCapture(samples);
    Voice_CaptureFrame();
  }
  // Encodes the samples frame by frame as a sender would.
  std::vector<std::vector<uint8_t>> Encode(const std::vector<int16_t> &samples) {
    g_side.frames.clear();
    // Blocks of 800 samples hold five whole frames of 160, so a full block adds nothing to the
    // carry. Samples at the end that fill no frame stay in the carry and are not returned.
    for (size_t at = 0; at < samples.size(); at += 800)
      Speak(std::vector<int16_t>(samples.begin() + at, samples.begin() + std::min(samples.size(), at + 800)));
    return g_side.frames;
  }
  void SetFloat(const char *name, float value) { Dvar_SetFloat(Dvar_FindVar(name), value); }
  const dvar_t *quality_ = nullptr;
};

TEST_F(VoiceChat, ToneIsQueuedInWholeFramesAndQualityAppliesBeforeTheNextFrame) {
  Speak(vkfixture::VoiceTone(0.5));
  // 4096 samples: 25 frames of 160, the 96 left wait in the carry.
  EXPECT_EQ(g_side.frames.size(), 25u);
  EXPECT_EQ(g_voice.carryCount, 4096 - 25 * 160);
  EXPECT_EQ(g_voice.optionQuality, 3);
  const size_t atThree = g_side.frames.back().size();
  Dvar_SetInt(Dvar_FindVar("sv_voiceQuality"), 5);
  g_side.frames.clear();
  // About 819 new samples join the 96 carried ones, enough for five frames. The last of them is
  // compared with one made at quality 3 and must be larger.
  Speak(vkfixture::VoiceTone(0.1));
  ASSERT_FALSE(g_side.frames.empty());
  EXPECT_EQ(g_voice.optionQuality, 5);
  EXPECT_GT(g_side.frames.back().size(), atThree);
}

TEST_F(VoiceChat, CarryGivesAllItsSamplesToTheNextFrame) {
  // A carry of F - 1 samples and a part of F + 1 make two whole frames and leave nothing.
  std::vector<int16_t> first(159, 1000), second(161, 1000);
  // 159 samples of two bytes are 318 bytes, one sample short of a frame, so nothing is sent yet.
  // The second block brings 161: 159 + 161 = 320 = 2 x 160.
  voice_captured_block_t block{first.data(), 318, 159, 2, 8192, false, 1, 0};
  EXPECT_EQ(Voice_EncodeCaptured(&block), 0);
  EXPECT_EQ(g_voice.carryCount, 159);
  block = voice_captured_block_t{second.data(), 322, 161, 2, 8192, false, 1, 0};
  EXPECT_GT(Voice_EncodeCaptured(&block), 0);
  EXPECT_EQ(g_side.frames.size(), 2u);
  EXPECT_EQ(g_voice.carryCount, 0);
}

TEST_F(VoiceChat, ReceivedToneStaysSilentUntilTheStartThresholdThenPlaysAtOneKilohertz) {
  // 2.5 s at 8192 Hz are 20480 samples, or 128 frames. The test sends at most 18 + 1 + 30 = 49 of
  // them.
  const std::vector<std::vector<uint8_t>> frames = Encode(vkfixture::VoiceTone(2.5));
  ASSERT_GT(frames.size(), 100u);
  const voice_buffer_t *record = g_voice.play[7];
  ASSERT_NE(record, nullptr);
  size_t sent = 0;
  // 18 frames of 320 decoded bytes stay below 6000.
  for (; sent < 18; ++sent) Voice_ReceiveData(7, frames[sent].data(), static_cast<int>(frames[sent].size()));
  Voice_PlaybackFrame();
  EXPECT_EQ(record->queuedBytes, 18 * 320);
  EXPECT_FALSE(record->playing);
  Audio_NullRender(4800);
  EXPECT_EQ(Loudest(Audio_NullOutput()), 0.0f);
  // The nineteenth frame raises the queue to 19 x 320 = 6080 bytes, over the threshold of 6000.
  // Playing starts in the playback frame that follows, not on receipt.
  Voice_ReceiveData(7, frames[sent].data(), static_cast<int>(frames[sent].size()));
  ++sent;
  Voice_PlaybackFrame();
  EXPECT_TRUE(record->playing);
  EXPECT_EQ(Audio_TalkerFrequency(7), 8192);
  // Keep the talker fed as the network would while a quarter second plays.
  std::vector<float> heard;
  // A step renders 1200 frames at 48 kHz, 25 ms, which use up about 205 samples or 410 bytes of
  // speech. Three received frames bring 960 bytes, so the talker cannot run dry while the tone is
  // measured.
  for (int step = 0; step < 10; ++step) {
    for (int i = 0; i < 3 && sent < frames.size(); ++i, ++sent)
      Voice_ReceiveData(7, frames[sent].data(), static_cast<int>(frames[sent].size()));
    Audio_NullRender(1200);
    heard.insert(heard.end(), Audio_NullOutput().begin(), Audio_NullOutput().end());
    Voice_PlaybackFrame();
  }
  EXPECT_GT(Loudest(heard), 0.1f);
  const double peak = vkfixture::PeakFrequency(heard, 48000, 900, 1100);
  // The tolerance leaves room for a change of play rate: 8273 instead of 8192 Hz would move the
  // tone by about 10 Hz.
  EXPECT_NEAR(peak, 1000, 20);
  EXPECT_GT(SND_TalkTime(7), 0);
}

TEST_F(VoiceChat, AnEntryOfTwoFramesDecodesBoth) {
  // One bit buffer holding two frames, as a sender packing frames together would send it.
  void *encoder = speex_encoder_init(&speex_nb_mode);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<int16_t> tone = vkfixture::VoiceTone(320.0 / 8192);
  // The bit buffer is not reset between the two calls, so the second frame is appended to the
  // first. The 320 samples of the tone supply 160 for each.
  speex_encode_int(encoder, tone.data(), &bits);
  speex_encode_int(encoder, tone.data() + 160, &bits);
  char entry[256];
  const int length = speex_bits_write(&bits, entry, sizeof(entry));
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  Voice_ReceiveData(3, reinterpret_cast<const uint8_t *>(entry), length);
  EXPECT_EQ(g_voice.play[3]->queuedBytes, 640);
}

// The rate mode a talker is in, its queued bytes, and the mode and playback frequency that must
// follow.
struct rate_case_t {
  uint8_t mode;
  int queued;
  uint8_t expected;
  int frequency;
};

// The limits depend on the present mode, so that the rate does not flip back and forth: normal
// speed is left below 320 or above 10000 bytes, but regained only at 6000. A queue past the
// opposite limit switches straight between slower and faster. The two rates lie about 1% either
// side of 8192.
TEST_F(VoiceChat, RateSteeringFollowsTheQueueLevel) {
  const rate_case_t cases[] = {
      {VOICE_RATE_NORMAL, 319, VOICE_RATE_SLOWER, 8110},  {VOICE_RATE_NORMAL, 320, VOICE_RATE_NORMAL, 8192},
      {VOICE_RATE_NORMAL, 10000, VOICE_RATE_NORMAL, 8192}, {VOICE_RATE_NORMAL, 10001, VOICE_RATE_FASTER, 8273},
      {VOICE_RATE_FASTER, 6001, VOICE_RATE_FASTER, 8273},  {VOICE_RATE_FASTER, 6000, VOICE_RATE_NORMAL, 8192},
      {VOICE_RATE_SLOWER, 5999, VOICE_RATE_SLOWER, 8110},  {VOICE_RATE_SLOWER, 6000, VOICE_RATE_NORMAL, 8192},
      {VOICE_RATE_SLOWER, 10001, VOICE_RATE_FASTER, 8273}, {VOICE_RATE_FASTER, 100, VOICE_RATE_SLOWER, 8110},
  };
  voice_buffer_t *record = g_voice.play[0];
  for (const rate_case_t &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " queued " << c.queued);
    // The mode is set by hand for each case, so no row depends on the result of the one before.
    record->rateMode = c.mode;
    Voice_AdaptPlayRate(record, c.queued);
    EXPECT_EQ(record->rateMode, c.expected);
    EXPECT_EQ(Audio_TalkerFrequency(record->playBuffer), c.frequency);
  }
}

TEST_F(VoiceChat, WritesAreCutToTheFreeSpaceAndStopAllKeepsTheData) {
  voice_buffer_t *record = g_voice.play[1];
  std::vector<uint8_t> bytes(VOICE_BUFFER_BYTES, 0x11);
  EXPECT_EQ(Voice_WritePlayBuffer(record, bytes.data(), 0), 0);
  // Leaves 100 bytes free, so the next write of 320 is cut to 100 and the one after it to 0. The
  // return value tells the caller how much was taken.
  EXPECT_EQ(Voice_WritePlayBuffer(record, bytes.data(), VOICE_BUFFER_BYTES - 100), VOICE_BUFFER_BYTES - 100);
  EXPECT_EQ(Voice_WritePlayBuffer(record, bytes.data(), 320), 100);
  EXPECT_EQ(Voice_WritePlayBuffer(record, bytes.data(), 320), 0);
  EXPECT_EQ(record->queuedBytes, VOICE_BUFFER_BYTES);
  EXPECT_EQ(record->extent, VOICE_BUFFER_BYTES);
  Voice_PlaybackFrame();
  ASSERT_TRUE(record->playing);
  Audio_NullRender(480);
  Voice_PlaybackFrame();
  const int queued = record->queuedBytes;
  EXPECT_LT(queued, VOICE_BUFFER_BYTES);
  // Stopping halts the talker's voice but leaves its queued bytes, so the next playback frame
  // starts it again with the same amount.
  Voice_StopAllPlayback();
  EXPECT_FALSE(record->playing);
  EXPECT_FALSE(Audio_TalkerVoicePlaying(record->playBuffer));
  EXPECT_EQ(record->queuedBytes, queued);
  Voice_PlaybackFrame();
  EXPECT_TRUE(record->playing);
  EXPECT_EQ(record->queuedBytes, queued);
}

// The setting is held to 0.5..1.5 when it is applied: 2.0 acts as 1.5 and 0.25 as 0.5. With every
// sample at 1000, the metered level shows the factor directly.
TEST_F(VoiceChat, ScalerTakesEffectAtTheNextCaptureFrameWithinItsNarrowerRange) {
  const struct {
    float setting;
    float level;
  } cases[] = {{2.0f, 1500}, {0.25f, 500}, {1.0f, 1000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    SetFloat("winvoice_mic_scaler", c.setting);
    Speak(std::vector<int16_t>(400, 1000));
    EXPECT_FLOAT_EQ(g_voice.micLevel, c.level);
  }
  // Scaled samples clip instead of wrapping.
  SetFloat("winvoice_mic_scaler", 2.0f);
  // 30000 x 1.5 = 45000 is beyond 16 bits; the level must read 32767 and not a wrapped value.
  Speak(std::vector<int16_t>(400, 30000));
  EXPECT_FLOAT_EQ(g_voice.micLevel, 32767);
  // The decoder's samples take the same conversion.
  EXPECT_EQ(Voice_Saturate(40000.0f), 32767);
  EXPECT_EQ(Voice_Saturate(-40000.0f), -32768);
  // Fractions are cut towards zero on both sides, not rounded.
  EXPECT_EQ(Voice_Saturate(1.9f), 1);
  EXPECT_EQ(Voice_Saturate(-1.9f), -1);
  std::vector<int16_t> loud = {-30000, 30000};
  Voice_ScaleAndMeter(loud.data(), 2, 1.5f);
  EXPECT_EQ(loud[0], -32768);
  EXPECT_EQ(loud[1], 32767);
}

TEST_F(VoiceChat, SilentPlayerIsMeteredButNeitherEncodedNorCarried) {
  g_side.talking = false;
  // About 1638 samples, which would make ten frames and leave 38 in the carry if the player were
  // talking. An empty carry means that old speech cannot slip into the next thing said.
  Speak(vkfixture::VoiceTone(0.2));
  EXPECT_GT(g_voice.micLevel, 0);
  EXPECT_TRUE(g_side.frames.empty());
  EXPECT_EQ(g_voice.carryCount, 0);
  EXPECT_GT(g_side.flushes, 0);
  g_side.talking = true;
  // Now the player talks but sending is not allowed; again nothing may be queued or carried.
  g_side.allowed = false;
  Speak(vkfixture::VoiceTone(0.2));
  EXPECT_TRUE(g_side.frames.empty());
  EXPECT_EQ(g_voice.carryCount, 0);
}

TEST_F(VoiceChat, FirstLevelReadIsOneSixthOfTheNormalisedLevel) {
  // The level history and its counter are globals outside g_voice, so reads made by earlier tests
  // would otherwise count in the result.
  std::fill(std::begin(g_voiceLevelHistory), std::end(g_voiceLevelHistory), 0.0f);
  g_voiceLevelCounter = 0;
  g_voice.micLevel = 32767 * 0.6f;
  EXPECT_NEAR(Voice_GetMicLevel(), 0.1f, 1e-6);
  // Every read enters the present level again and takes a sixth of the sum: 0.6 / 6 = 0.1 at
  // first, then 1.2 / 6 = 0.2.
  EXPECT_NEAR(Voice_GetMicLevel(), 0.2f, 1e-6);
}

TEST_F(VoiceChat, EmptyEntryOnlyStampsTheTalkerTime) {
  // With the times cleared, a value above 0 can come only from the empty entry below.
  SND_ClearTalkTimes();
  Voice_ReceiveData(5, nullptr, 0);
  EXPECT_GT(SND_TalkTime(5), 0);
  EXPECT_EQ(g_voice.play[5]->queuedBytes, 0);
  // Garbage decodes to nothing rather than noise or a fault.
  const uint8_t junk[] = {0xff, 0xff, 0xff};
  Voice_ReceiveData(5, junk, sizeof(junk));
  EXPECT_EQ(g_voice.play[5]->queuedBytes, 0);
}

TEST_F(VoiceChat, NoCaptureDeviceLeavesVoiceChatOffUntilTheNextStart) {
  // The fixture has already started voice chat with a capture device, so it is shut down before
  // the start without one is tried.
  Voice_Shutdown();
  Audio_NullSetCaptureDevice(false);
  PrintCapture prints;
  Voice_Init();
  EXPECT_NE(prints.Text().find("Error initializing direct sound instance!"), std::string::npos);
  EXPECT_FALSE(Voice_IsInitialized());
  EXPECT_EQ(g_voice.play[0], nullptr);
  EXPECT_STREQ(g_voice.sourceName, "microphone-not-present");
  EXPECT_EQ(g_voice.startLevel, -1);
  EXPECT_EQ(Voice_GetMicLevel(), 0.0f);
  // With voice chat off there are no talker records, yet the frame call must still return
  // normally, as the level read above does.
  Voice_PlaybackFrame();
  Audio_NullSetCaptureDevice(true);
  Voice_Init();
  EXPECT_TRUE(Voice_IsInitialized());
}

TEST(VoiceChatFiles, SavedVoiceGoesUnderTheHomeFolder) {
  SpineTestEmptyRegistry();
  SpineTestInitCommandsAndDvars();
  vkfixture::FsSandbox box;
  box.WriteBaseArchive();
  box.Start();
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  Audio_NullSetCaptureDevice(true);
  Voice_SetClientHooks(TestHooks());
  g_side = client_side_t{};
  Voice_Init();
  // Starts the capture device first, so that the samples fed below are picked up by the second
  // capture frame.
  Voice_CaptureFrame();
  Dvar_SetBool(Dvar_FindVar("winvoice_save_voice"), true);
  Audio_NullFeedCapture(vkfixture::VoiceTone(0.1));
  Voice_CaptureFrame();
  ASSERT_FALSE(g_side.frames.empty());
  Voice_ReceiveData(2, g_side.frames[0].data(), static_cast<int>(g_side.frames[0].size()));
  Voice_ReceiveData(2, nullptr, 0);
  // The home folder is the sandbox's base folder.
  const std::string saved = box.base + "/main/voice.wav";
  // One frame decodes to 160 samples of two bytes, 320 bytes. The empty entry adds none, and the
  // exact size shows that the file holds the samples without a header.
  EXPECT_EQ(vkfixture::ReadWholeFile(saved).size(), 320u);
  EXPECT_FALSE(vkfixture::FileExists("voice.wav"));
  Dvar_SetBool(Dvar_FindVar("winvoice_save_voice"), false);
  Voice_Shutdown();
  Audio_Shutdown();
  Voice_SetClientHooks(snd_voice_client_t{});
  box.Stop();
}

}  // namespace

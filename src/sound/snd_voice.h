#pragma once
// Inside voice chat: the buffer records, the captured-part record and the module state, read by the
// sound tests.
#include <cstdint>

#include <speex/speex.h>

#include "sound/sound_public.h"

constexpr int VOICE_BUFFER_BYTES = 51200;
constexpr int VOICE_SAMPLE_RATE = 8192;
constexpr int VOICE_START_QUEUE = 6000;
constexpr int VOICE_SLOW_BELOW = 320;
constexpr int VOICE_FAST_ABOVE = 10000;
constexpr int VOICE_CARRY_SAMPLES = 640;
constexpr int VOICE_OUTPUT_BYTES = 4096;
constexpr int VOICE_POOL_SIZE = SND_MAX_TALKERS + 1;

enum voice_rate_mode_t : uint8_t { VOICE_RATE_FASTER = 0, VOICE_RATE_SLOWER = 1, VOICE_RATE_NORMAL = 2 };

// The capture record or one talker's play record.
struct voice_buffer_t {
  bool captureBuffer;  // capture record: its device ring exists
  int playBuffer;      // play record: the talker voice it plays through, -1 for none
  int size;
  int readPosition;
  int writePosition;
  int savedPosition;
  int extent;
  int lastPlayCursor;
  int queuedBytes;
  int sampleRate;
  int channels;
  bool playing;
  uint8_t rateMode;
};

struct voice_captured_block_t {
  int16_t *samples;
  int byteCount;
  int sampleCount;
  int bytesPerSample;
  int sampleRate;
  bool stereo;
  int channels;
  int consumed;
};

struct voice_state_t {
  bool captureDevice;
  bool capturing;
  voice_buffer_t *activeCapture;
  bool captureStarted;
  bool playbackDevice;
  void *encoder;
  SpeexBits encoderBits;
  int frameSize;
  int optionQuality;
  int optionRate;
  void *decoder;
  SpeexBits decoderBits;
  int decoderFrameSize;
  int bandwidthMode;
  int16_t carry[VOICE_CARRY_SAMPLES];
  int carryCount;
  uint8_t output[VOICE_OUTPUT_BYTES];
  voice_buffer_t *play[SND_MAX_TALKERS];
  int talkerTime[SND_MAX_TALKERS];
  float scaler;
  float micLevel;
  char sourceName[256];
  int startLevel;
  int appliedLevel;
  bool initialized;
};
extern voice_state_t g_voice;
// Survives restarts, as the menus' level bar expects.
extern float g_voiceLevelHistory[6];
extern int g_voiceLevelCounter;

voice_buffer_t *Voice_AllocBuffer();
voice_buffer_t *Voice_CreatePlayBuffer();
int Voice_EncodeCaptured(voice_captured_block_t *block);
int Voice_EncodeFrame(const int16_t *samples, uint8_t *output, int capacity);
int Voice_DecodeFrame(int16_t *output);
int Voice_WritePlayBuffer(voice_buffer_t *record, const uint8_t *bytes, int count);
void Voice_UpdatePlayBuffer(voice_buffer_t *record);
void Voice_AdaptPlayRate(voice_buffer_t *record, int queued);
void Voice_ResetPlayBuffer(voice_buffer_t *record);
void Voice_StopPlayBuffer(voice_buffer_t *record);
void Voice_ReadCapture();
// A sample toward zero, clipped to the 16-bit range rather than wrapped: decoded and scaled samples.
int16_t Voice_Saturate(float value);
// Scales in place (saturating) and returns the mean absolute value.
float Voice_ScaleAndMeter(int16_t *samples, int count, float scaler);

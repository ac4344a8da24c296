#pragma once
// Inside the audio layer: the mixer's lock and the backends' operations.
#include <mutex>

#include "platform/audio/audio_public.h"

// Guards every voice and the output; the mixing thread holds it while it mixes.
std::recursive_mutex &Audio_Lock();
// True: the mixer takes its general steps only (one source frame at a time, one pass per send),
// against which tests hold its faster paths.
void Audio_SetGeneralMixOnly(bool general);

struct audio_backend_ops_t {
  bool (*startup)();
  void (*shutdown)();
  int (*deviceCount)();
  bool (*device)(int index, audio_device_t *device);
  // Opens the device for `channels` x `rate` float output pulled through Audio_Mix.
  bool (*open)(int index, int channels, int rate);
  void (*close)();
};
// Mixes into a backend's byte buffer of float frames (silence when the size is not whole frames).
void Audio_MixBytes(uint8_t *stream, int bytes);
const audio_backend_ops_t &Audio_NullOps();
const audio_backend_ops_t &Audio_SdlOps();

// Codec decoding (libavcodec): MS-ADPCM and xWMA, one packet at a time.
bool Audio_DecodeCodec(const audio_format_t &format, const audio_buffer_t &buffer, std::vector<float> *frames,
                       std::string *error);

// Voice chat: the mixer adds the playing talker voices into its output (under the lock); a backend
// hands captured bytes to the ring; the SDL backend's capture device.
void Audio_MixTalkers(float *out, int frames, int channels, int outputRate);
void Audio_CaptureReceive(const uint8_t *bytes, int count);
bool Audio_SdlOpenCapture();
void Audio_SdlCloseCapture();
void Audio_SdlPauseCapture(bool paused);

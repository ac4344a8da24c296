// Voice chat: microphone capture, scaling and metering, narrowband coding into frames the client
// sends, and playback of up to 64 talkers through rings whose rate is nudged to keep them filled.
// This platform has no recording mixer: the source, level and mute steps take the no-mixer path.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "sound/snd_voice.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Shared by capture, playback and both codec halves. Voice_Init wipes it whole, so any handle
// still stored here has to be released through Voice_Shutdown first.
voice_state_t g_voice;
// Ring of the last six readings taken by Voice_GetMicLevel. Each entry is already divided by six,
// so their plain sum is the average.
float g_voiceLevelHistory[6];
int g_voiceLevelCounter;

namespace {
// These four stay null until Voice_Init registers them, which is why the capture and receive paths
// test the pointer before reading a value.
const dvar_t *winvoice_mic_mute;
const dvar_t *winvoice_mic_reclevel;
const dvar_t *winvoice_save_voice;
const dvar_t *winvoice_mic_scaler;

snd_voice_client_t g_client;
// Records are handed out front to back and never given back one by one. Voice_InitCapture empties
// the pool as a whole, which makes every earlier record pointer stale.
voice_buffer_t g_pool[VOICE_POOL_SIZE];
int g_poolUsed;
int g_talkerVoicesMade;
// A frame decoded from one entry, and the captured parts scaled out of the device ring.
int16_t g_decoded[VOICE_OUTPUT_BYTES];
// Sized for the full device ring, so either part of a wrapped read fits in one copy.
int16_t g_captured[VOICE_BUFFER_BYTES / 2];

constexpr const char *kNoMicrophone = "microphone-not-present";

// No recording mixer here: every query fails and every change does nothing.
bool Voice_GetRecordingSource(char *) { return false; }
bool Voice_SelectRecordingSource(const char *) { return false; }
// The -1 ends up in startLevel. Voice_Shutdown casts it to 65535 when it restores the level, which
// has no effect while the setter is empty.
int Voice_GetSourceLevel(const char *) { return -1; }
void Voice_SetSourceLevel(const char *, uint16_t) {}
void Voice_SetSourceMute(bool) {}

// Has to run before any record is allocated, since it clears the pool and its counters. The device
// flag goes up only after the device opens, and Voice_AllocBuffer refuses to hand out records
// without it.
bool Voice_InitCapture() {
  memset(g_pool, 0, sizeof(g_pool));
  g_poolUsed = 0;
  g_talkerVoicesMade = 0;
  g_voice.captureDevice = false;
  if (!Audio_OpenCapture()) {
    Com_PrintError(CON_CHANNEL_SOUND, "Error initializing direct sound instance!  %d\n", -1);
    return false;
  }
  g_voice.captureDevice = true;
  return true;
}

bool Voice_InitPlayback() {
  if (g_voice.playbackDevice) return true;
  if (!Audio_Startup()) {
    Com_Printf(CON_CHANNEL_SOUND, "ERROR: [play] failed to initialize DirectSound\n");
    return false;
  }
  g_voice.playbackDevice = true;
  return true;
}

// Encoder and decoder both pick their mode here, so they agree on the frame format. Null for an
// unknown mode makes either setup fail before it creates anything.
const SpeexMode *BandwidthMode() {
  switch (g_voice.bandwidthMode) {
    case 0: return &speex_nb_mode;
    case 1: return &speex_wb_mode;
    case 2: return &speex_uwb_mode;
    default: Com_Printf(CON_CHANNEL_SOUND, "Unknown bandwidth mode %i\n", g_voice.bandwidthMode); return nullptr;
  }
}

// Reads the frame size back from the codec instead of assuming one. Voice_EncodeCaptured cuts the
// microphone stream by that number, 160 samples in narrowband mode. Voice detection and
// discontinuous transmission let silence code into very small frames.
void Voice_SetEncoderOptions() {
  speex_encoder_ctl(g_voice.encoder, SPEEX_SET_SAMPLING_RATE, &g_voice.optionRate);
  speex_encoder_ctl(g_voice.encoder, SPEEX_SET_QUALITY, &g_voice.optionQuality);
  speex_encoder_ctl(g_voice.encoder, SPEEX_GET_FRAME_SIZE, &g_voice.frameSize);
  int on = 1;
  speex_encoder_ctl(g_voice.encoder, SPEEX_SET_VAD, &on);
  speex_encoder_ctl(g_voice.encoder, SPEEX_SET_DTX, &on);
}

bool Voice_InitEncoder() {
  const SpeexMode *mode = BandwidthMode();
  if (!mode) return false;
  g_voice.encoder = speex_encoder_init(mode);
  speex_bits_init(&g_voice.encoderBits);
  Voice_SetEncoderOptions();
  return g_voice.encoder != nullptr;
}

// The bit buffer is set up only once the decoder exists, matching Voice_Shutdown, which destroys
// the two together and only if the decoder pointer is set.
bool Voice_InitDecoder() {
  const SpeexMode *mode = BandwidthMode();
  if (!mode) return false;
  g_voice.decoder = speex_decoder_init(mode);
  if (!g_voice.decoder) return false;
  int on = 1;
  speex_decoder_ctl(g_voice.decoder, SPEEX_SET_ENH, &on);
  speex_decoder_ctl(g_voice.decoder, SPEEX_SET_SAMPLING_RATE, &g_voice.optionRate);
  speex_decoder_ctl(g_voice.decoder, SPEEX_GET_FRAME_SIZE, &g_voice.decoderFrameSize);
  speex_bits_init(&g_voice.decoderBits);
  return true;
}

// Accepts null, so the result of Voice_AllocBuffer can be passed straight in. The active record
// and the capturing flag are set only after the device has started, so a failure leaves nothing
// for Voice_CaptureFrame to read.
int Voice_StartCapture(voice_buffer_t *record) {
  if (!g_voice.captureDevice || !record) return -1;
  record->captureBuffer = true;
  record->readPosition = 0;
  record->size = VOICE_BUFFER_BYTES;
  if (!Audio_StartCapture()) {
    Com_PrintError(CON_CHANNEL_SOUND, "error: Unable to Read to Buffer\n");
    return -1;
  }
  g_voice.activeCapture = record;
  g_voice.capturing = true;
  return 0;
}

// If the device refuses to stop, the active record and flag stay as they were. Voice_Shutdown
// clears them itself afterwards.
int Voice_StopCapture(voice_buffer_t *record) {
  if (!g_voice.captureDevice || !record || !Audio_StopCapture()) return -1;
  g_voice.activeCapture = nullptr;
  g_voice.capturing = false;
  return 0;
}

// Works from the record's base rate each time, so repeated nudges do not add up. A base of 8000
// gives 8080 when faster and 7920 when slower.
int RateFor(const voice_buffer_t &record) {
  switch (record.rateMode) {
    case VOICE_RATE_FASTER: return static_cast<int>(record.sampleRate * 1.01);
    case VOICE_RATE_SLOWER: return static_cast<int>(record.sampleRate - record.sampleRate * 0.01);
    default: return record.sampleRate;
  }
}
}  // namespace

int16_t Voice_Saturate(float value) { return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f)); }

// Single hooks may be left null; Voice_EncodeCaptured tests each one before calling it. Without
// sendAllowed or talking, nothing is encoded.
void Voice_SetClientHooks(const snd_voice_client_t &hooks) { g_client = hooks; }
bool Voice_IsInitialized() { return g_voice.initialized; }

// Serves capture and play records alike, so playback records also depend on an open capture
// device. Returns null when the pool is used up, and callers have to expect that.
voice_buffer_t *Voice_AllocBuffer() {
  if (!g_voice.captureDevice || g_poolUsed >= VOICE_POOL_SIZE) return nullptr;
  voice_buffer_t *record = &g_pool[g_poolUsed++];
  *record = voice_buffer_t{};
  // Marks a record that owns no talker voice. Voice_Shutdown destroys voices only for numbers of
  // zero and above.
  record->playBuffer = -1;
  record->sampleRate = VOICE_SAMPLE_RATE;
  record->channels = 1;
  record->rateMode = VOICE_RATE_NORMAL;
  return record;
}

// The voice number advances even if creating the voice fails, so later play slots keep matching
// their own numbers: slot 5 gets voice 5 although voice 4 failed. A failed record's pool entry
// stays used until the pool is cleared.
voice_buffer_t *Voice_CreatePlayBuffer() {
  if (!g_voice.playbackDevice) return nullptr;
  voice_buffer_t *record = Voice_AllocBuffer();
  if (!record) return nullptr;
  record->size = VOICE_BUFFER_BYTES;
  // Play records take the talker voices in order.
  const int talker = g_talkerVoicesMade++;
  if (!Audio_CreateTalkerVoice(talker, record->sampleRate)) {
    Com_Printf(CON_CHANNEL_SOUND, "Failed to create sound buffer!\n");
    Com_Printf(CON_CHANNEL_SOUND, "Error: Failed to create DirectSound play buffer\n");
    return nullptr;
  }
  record->playBuffer = talker;
  return record;
}

// Only a missing capture device ends the setup early, leaving the initialized flag down. A failed
// playback start merely leaves the play slots null, and a failed decoder makes Voice_DecodeFrame
// return 0.
void Voice_Init() {
  // Tests the device flag too, because a setup can hold an open device without being marked
  // initialized. This must come before the state is reset below, or the codec and voice handles
  // would be lost.
  if (g_voice.initialized || g_voice.captureDevice) Voice_Shutdown();
  winvoice_mic_mute = Dvar_RegisterBool("winvoice_mic_mute", true, DVAR_ARCHIVE, "Mute the microphone");
  winvoice_mic_reclevel =
      Dvar_RegisterFloat("winvoice_mic_reclevel", 65535, 0, 65535, DVAR_ARCHIVE, "Microphone recording level");
  winvoice_save_voice = Dvar_RegisterBool("winvoice_save_voice", false, DVAR_ARCHIVE, "Write voice data to a file");
  winvoice_mic_scaler = Dvar_RegisterFloat("winvoice_mic_scaler", 1, 0.25f, 2, DVAR_ARCHIVE, "Microphone scaler value");
  g_voice = voice_state_t{};
  // Quality and rate must be in place before the codec setup, which passes their addresses to
  // Speex.
  g_voice.optionQuality = 1;
  g_voice.optionRate = 8000;
  g_voice.scaler = 1.0f;
  if (!Voice_GetRecordingSource(g_voice.sourceName)) snprintf(g_voice.sourceName, sizeof(g_voice.sourceName), "%s", kNoMicrophone);
  Voice_SelectRecordingSource(g_voice.sourceName);
  g_voice.startLevel = Voice_GetSourceLevel(g_voice.sourceName);
  // Voice_PlaybackFrame converts the dvar in the same way, so an unchanged setting compares equal
  // and is not applied again.
  g_voice.appliedLevel = static_cast<uint16_t>(static_cast<int>(winvoice_mic_reclevel->current.value));
  Voice_SetSourceLevel(g_voice.sourceName, static_cast<uint16_t>(g_voice.appliedLevel));
  Voice_SetSourceMute(winvoice_mic_mute->current.enabled);
  g_voice.bandwidthMode = 0;
  if (!Voice_InitCapture()) return;
  Voice_InitPlayback();
  Voice_InitEncoder();
  Voice_InitDecoder();
  g_voice.initialized = true;
  memset(g_voice.talkerTime, 0, sizeof(g_voice.talkerTime));
  for (voice_buffer_t *&record : g_voice.play) record = Voice_CreatePlayBuffer();
}

// Capture is stopped while its device is still open, and the device is closed after that. Handles
// are nulled as they are released, so a second call finds nothing left to destroy.
void Voice_Shutdown() {
  for (voice_buffer_t *&record : g_voice.play) {
    if (record && record->playBuffer >= 0) Audio_DestroyTalkerVoice(record->playBuffer);
    record = nullptr;
  }
  if (g_voice.captureStarted) {
    Voice_StopCapture(g_voice.activeCapture);
    g_voice.captureStarted = false;
  }
  if (g_voice.encoder) {
    speex_encoder_destroy(g_voice.encoder);
    speex_bits_destroy(&g_voice.encoderBits);
    g_voice.encoder = nullptr;
  }
  if (g_voice.captureDevice) Audio_CloseCapture();
  g_voice.captureDevice = false;
  g_voice.capturing = false;
  g_voice.activeCapture = nullptr;
  if (g_voice.decoder) {
    speex_bits_destroy(&g_voice.decoderBits);
    speex_decoder_destroy(g_voice.decoder);
    g_voice.decoder = nullptr;
  }
  g_voice.playbackDevice = false;
  Voice_SetSourceMute(true);
  Voice_SetSourceLevel(g_voice.sourceName, static_cast<uint16_t>(g_voice.startLevel));
  Voice_SelectRecordingSource(g_voice.sourceName);
  g_voice.initialized = false;
}

// The first call takes a record and starts the device. The started flag is set even if that fails,
// so a missing microphone does not cost another pool record on every frame.
void Voice_CaptureFrame() {
  if (!g_voice.captureStarted) {
    Voice_StartCapture(Voice_AllocBuffer());
    g_voice.captureStarted = true;
  }
  // The dvar allows 0.25 to 2, but the gain in use is held to 0.5 to 1.5. A setting of 2 gives
  // 1.5; the two then keep differing, so the clamp runs again each frame with the same result.
  if (winvoice_mic_scaler && winvoice_mic_scaler->current.value != g_voice.scaler)
    g_voice.scaler = std::clamp(winvoice_mic_scaler->current.value, 0.5f, 1.5f);
  if (g_voice.captureDevice && g_voice.capturing && g_voice.activeCapture) Voice_ReadCapture();
}

// Moves everything recorded since the last call from the device ring to the encoder. Requires an
// active record, which Voice_CaptureFrame checks beforehand.
void Voice_ReadCapture() {
  voice_buffer_t *record = g_voice.activeCapture;
  int captureCursor, readCursor;
  if (!Audio_GetCapturePositions(&captureCursor, &readCursor)) {
    Com_PrintError(CON_CHANNEL_SOUND, "Error: Failed to get cursor positions \n");
    return;
  }
  // Distance from our position to the device's, around the ring. With a size of 16000, a position
  // of 15000 and a cursor of 1000, -14000 + 16000 gives 2000 bytes. Equal positions count as
  // empty.
  int available = readCursor - record->readPosition;
  if (readCursor < record->readPosition) available += record->size;
  // Rounds down to four bytes, one stereo pair or two mono samples, so a sample is never split.
  // With 2002 bytes waiting, 2000 are read and the other 2 stay for the next call.
  available &= ~3;
  if (!available) return;
  audio_ring_parts_t parts;
  if (!Audio_LockCapture(record->readPosition, available, &parts)) {
    Com_Printf(CON_CHANNEL_SOUND, "DSERR_INVALIDPARAM\n");
    Com_Printf(CON_CHANNEL_SOUND, " Offset : %i, length: %i\n", record->readPosition, available);
    Com_PrintError(CON_CHANNEL_SOUND, "Error trying to lock sample!\n");
    return;
  }
  // A range that crosses the ring's end comes as two parts, the second continuing from the start.
  // They must be encoded in this order, because the carry joins the end of one to the beginning of
  // the next.
  for (int p = 0; p < 2; ++p) {
    if (parts.bytes[p] <= 0) continue;
    // The encoder scales in place: it works on a copy, never on the device's ring.
    memcpy(g_captured, parts.data[p], static_cast<size_t>(parts.bytes[p]));
    voice_captured_block_t block{};
    block.samples = g_captured;
    block.byteCount = parts.bytes[p];
    block.channels = record->channels;
    block.stereo = record->channels > 1;
    // Counts samples per channel: 2000 bytes are 1000 mono samples or 500 stereo pairs.
    block.sampleCount = parts.bytes[p] / (block.stereo ? 4 : 2);
    block.bytesPerSample = 2;
    block.sampleRate = VOICE_SAMPLE_RATE;
    Voice_EncodeCaptured(&block);
  }
  // Advances whether or not the encoder sent anything, so sound recorded while the player is not
  // talking is dropped instead of being sent late.
  record->readPosition = (record->readPosition + parts.bytes[0] + parts.bytes[1]) % record->size;
}

// Changes the samples in place and returns the mean absolute value after gain and clipping, so the
// meter shows what would be sent. An empty block gives 0.
float Voice_ScaleAndMeter(int16_t *samples, int count, float scaler) {
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    // Loud input clips at full scale rather than wrapping to the opposite sign.
    samples[i] = Voice_Saturate(samples[i] * scaler);
    // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
    sum += std::abs(static_cast<int>(samples[i]));
  }
  return count > 0 ? static_cast<float>(sum) / count : 0.0f;
}

// Gain and metering come before the permission checks, so the level display works while nothing is
// sent. Returns the encoded bytes of this block. Samples short of a full frame wait in the carry
// for the next block.
int Voice_EncodeCaptured(voice_captured_block_t *block) {
  g_voice.micLevel = 0;
  if (block->bytesPerSample == 2 && block->sampleCount > 0)
    g_voice.micLevel = Voice_ScaleAndMeter(block->samples, block->sampleCount, g_voice.scaler);
  if (!g_client.sendAllowed || !g_client.sendAllowed()) return 0;
  if (!g_client.talking || !g_client.talking()) {
    if (g_client.flush) g_client.flush();
    return 0;
  }
  block->consumed = 0;
  const int frame = g_voice.frameSize;
  // The frame is assembled in a local array of VOICE_CARRY_SAMPLES, so a larger size would overrun
  // it, and a size of zero would keep the loop below from ending.
  if (frame <= 0 || frame > VOICE_CARRY_SAMPLES) {
    Com_Printf(CON_CHANNEL_SOUND, "Invalid encode frame size of %i\n", frame);
    return 0;
  }
  if (block->byteCount <= 0) {
    Com_Printf(CON_CHANNEL_SOUND, "Invalid sample length of %i samples\n", block->sampleCount);
    return 0;
  }
  int total = 0;
  int16_t samples[VOICE_CARRY_SAMPLES];
  // With 160-sample frames, a carry of 40 and a block of 1000, six frames come out. The first
  // takes the 40 plus 120 fresh samples, the next five take 160 each, and the last 80 become the
  // new carry.
  while (g_voice.carryCount + block->sampleCount - block->consumed >= frame) {
    // The carry goes first, whole (it never holds a frame's worth).
    const int carried = std::min(g_voice.carryCount, frame);
    std::copy(g_voice.carry, g_voice.carry + carried, samples);
    std::copy(g_voice.carry + carried, g_voice.carry + g_voice.carryCount, g_voice.carry);
    g_voice.carryCount -= carried;
    const int fresh = frame - carried;
    std::copy(block->samples + block->consumed, block->samples + block->consumed + fresh, samples + carried);
    block->consumed += fresh;
    const int bytes = Voice_EncodeFrame(samples, g_voice.output, VOICE_OUTPUT_BYTES);
    total += bytes;
    if (g_client.queueFrame) g_client.queueFrame(g_voice.output, bytes);
  }
  // After the loop, carry and remainder together are shorter than one frame, so the remainder fits
  // and the block is fully consumed.
  const int rest = std::min(block->sampleCount - block->consumed, VOICE_CARRY_SAMPLES - g_voice.carryCount);
  std::copy(block->samples + block->consumed, block->samples + block->consumed + rest, g_voice.carry + g_voice.carryCount);
  g_voice.carryCount += rest;
  block->consumed += rest;
  return total;
}

// Reads exactly one frame, so the caller must supply frameSize samples. Returns the bytes written,
// or 0 without an encoder.
int Voice_EncodeFrame(const int16_t *samples, uint8_t *output, int capacity) {
  if (!g_voice.encoder) return 0;
  // The quality dvar is looked up for each frame, so a change takes effect in mid-speech. If the
  // dvar does not exist, the last quality stays.
  if (const dvar_t *quality = Dvar_FindVar("sv_voiceQuality"); quality && quality->current.integer != g_voice.optionQuality) {
    g_voice.optionQuality = quality->current.integer;
    speex_encoder_ctl(g_voice.encoder, SPEEX_SET_QUALITY, &g_voice.optionQuality);
  }
  // Without the reset, this frame's bits would be added behind those of the previous frame.
  speex_bits_reset(&g_voice.encoderBits);
  speex_encode_int(g_voice.encoder, const_cast<spx_int16_t *>(samples), &g_voice.encoderBits);
  return speex_bits_write(&g_voice.encoderBits, reinterpret_cast<char *>(output), capacity);
}

// Takes the next frame from the bits Voice_ReceiveData loaded and returns its size in bytes, so
// 160 samples give 320. Zero means no decoder, no bits left or a corrupt stream, and ends the
// caller's loop.
int Voice_DecodeFrame(int16_t *output) {
  const int frame = g_voice.decoderFrameSize;
  if (!g_voice.decoder || frame <= 0 || frame > VOICE_OUTPUT_BYTES) return 0;
  float decoded[VOICE_OUTPUT_BYTES];
  if (speex_decode(g_voice.decoder, &g_voice.decoderBits, decoded) != 0) return 0;
  // Overshoot of the decoder clips at full scale rather than wrapping.
  for (int i = 0; i < frame; ++i) output[i] = Voice_Saturate(decoded[i]);
  return 2 * frame;
}

// The time stamp is taken before the other checks, so an empty entry, or one arriving before
// setup, still marks the talker as heard.
void Voice_ReceiveData(int talker, const uint8_t *data, int length) {
  if (talker < 0 || talker >= SND_MAX_TALKERS) return;
  // 0 stays "never heard".
  const int now = Sys_Milliseconds();
  g_voice.talkerTime[talker] = now ? now : 1;
  if (!g_voice.initialized || length < 0 || (length > 0 && !data)) return;
  const bool save = winvoice_save_voice && winvoice_save_voice->current.enabled;
  const fs_handle_t file = save ? FS_FOpenFileAppend("voice.wav") : 0;
  if (length > 0) {
    speex_bits_read_from(&g_voice.decoderBits, reinterpret_cast<const char *>(data), length);
    // An entry holds whole frames one after another; every frame takes at least five bits.
    for (int frames = 0; frames <= length * 8 / 5; ++frames) {
      const int bytes = Voice_DecodeFrame(g_decoded);
      // The normal end of an entry. The loop's own limit is only a ceiling for odd data: a 10-byte
      // entry allows at most 17 passes.
      if (bytes <= 0) break;
      // A talker without a play record is still decoded, so the saved file gets the samples too.
      if (voice_buffer_t *record = g_voice.play[talker])
        Voice_WritePlayBuffer(record, reinterpret_cast<const uint8_t *>(g_decoded), bytes);
      if (file) FS_Write(g_decoded, bytes, file);
    }
  }
  if (file) FS_FCloseFile(file);
}

// Appends to the talker's ring and returns the bytes taken: 0 when the ring is full, -1 when there
// is no device or the write fails. A failed write leaves the positions unchanged.
int Voice_WritePlayBuffer(voice_buffer_t *record, const uint8_t *bytes, int count) {
  if (!g_voice.playbackDevice) return -1;
  if (count == 0) return 0;
  // Whatever does not fit is dropped rather than written over unplayed sound. With a size of 16000
  // and 15900 queued, only 100 of 320 bytes are taken.
  count = std::min(count, record->size - record->queuedBytes);
  if (count <= 0) return 0;
  if (!Audio_WriteTalkerVoice(record->playBuffer, record->writePosition, bytes, count)) {
    Com_Printf(CON_CHANNEL_SOUND, "DSERR_INVALIDPARAM\n");
    Com_Printf(CON_CHANNEL_SOUND, " Offset : %i, length: %i\n", record->writePosition, count);
    Com_Printf(CON_CHANNEL_SOUND, "Error trying to lock sample!\n");
    return -1;
  }
  // Tracks how much of the ring has been filled since the last reset, up to its size.
  // Voice_UpdatePlayBuffer uses it as the wrap length.
  if (record->extent < record->size) record->extent = std::min(record->extent + count, record->size);
  record->queuedBytes += count;
  if (record->playing) record->savedPosition = record->writePosition;
  record->writePosition = (record->writePosition + count) % record->size;
  return count;
}

void Voice_PlaybackFrame() {
  if (!g_voice.initialized) return;
  const int level = static_cast<uint16_t>(static_cast<int>(winvoice_mic_reclevel->current.value));
  if (level != g_voice.appliedLevel) {
    Voice_SetSourceLevel(g_voice.sourceName, static_cast<uint16_t>(level));
    g_voice.appliedLevel = level;
  }
  for (voice_buffer_t *record : g_voice.play)
    if (record) Voice_UpdatePlayBuffer(record);
}

// Run once per frame for each talker. An idle record waits until VOICE_START_QUEUE bytes are
// queued, so that uneven arrival does not starve it at once. A playing one gets its rate adjusted,
// then the bytes played since the last call are taken off the queue.
void Voice_UpdatePlayBuffer(voice_buffer_t *record) {
  const int queued = record->queuedBytes;
  if (!record->playing) {
    if (queued < VOICE_START_QUEUE) return;
    if (!Audio_PlayTalkerVoice(record->playBuffer)) {
      Com_Printf(CON_CHANNEL_SOUND, "Error: Failed to play DirectSound play buffer (%i)!\n", -1);
      return;
    }
    // Zero after a reset. After Voice_StopPlayBuffer it is the place where playback was last seen,
    // so the sound still queued continues from there.
    if (!Audio_SetTalkerPosition(record->playBuffer, record->lastPlayCursor))
      Com_Printf(CON_CHANNEL_SOUND, "Error: Failed to set current position to %i when playing sound buffer!\n",
                 record->savedPosition);
    record->playing = true;
    record->rateMode = VOICE_RATE_NORMAL;
  }
  int cursor;
  if (!Audio_GetTalkerPosition(record->playBuffer, &cursor)) {
    Com_Printf(CON_CHANNEL_SOUND, "Error: Failed to get cursor positions \n");
    return;
  }
  if (record->queuedBytes <= 0) {
    Voice_ResetPlayBuffer(record);
    return;
  }
  Voice_AdaptPlayRate(record, queued);
  int played = cursor - record->lastPlayCursor;
  // The cursor went past the end. With an extent of 16000, a last cursor of 15800 and a new one of
  // 300, 500 bytes were played. More than one lap between calls cannot be detected.
  if (played < 0) played = record->extent - record->lastPlayCursor + cursor;
  record->queuedBytes -= played;
  // The queue ran dry. Stopping here keeps the voice from repeating old ring contents, and the
  // talker has to fill the start queue again.
  if (record->queuedBytes <= 0)
    Voice_ResetPlayBuffer(record);
  else
    record->lastPlayCursor = cursor;
}

// The rate changes at the outer limits but returns to normal only at VOICE_START_QUEUE, so a queue
// hovering near a limit does not flip the pitch back and forth. This relies on the start queue
// lying between the two limits.
void Voice_AdaptPlayRate(voice_buffer_t *record, int queued) {
  if (queued < VOICE_SLOW_BELOW)
    record->rateMode = VOICE_RATE_SLOWER;
  else if (queued > VOICE_FAST_ABOVE)
    record->rateMode = VOICE_RATE_FASTER;
  else if ((record->rateMode == VOICE_RATE_FASTER && queued <= VOICE_START_QUEUE) ||
           (record->rateMode == VOICE_RATE_SLOWER && queued >= VOICE_START_QUEUE))
    record->rateMode = VOICE_RATE_NORMAL;
  Audio_SetTalkerFrequency(record->playBuffer, RateFor(*record));
}

// Discards whatever is queued and puts all positions back to zero, so the next write and the next
// start both begin at the ring's front.
void Voice_ResetPlayBuffer(voice_buffer_t *record) {
  Audio_StopTalkerVoice(record->playBuffer);
  record->extent = record->writePosition = record->savedPosition = record->lastPlayCursor = 0;
  Audio_SetTalkerPosition(record->playBuffer, 0);
  record->playing = false;
  record->queuedBytes = 0;
}

// Unlike a reset, this keeps the queued bytes and positions. If enough is still queued, the next
// Voice_PlaybackFrame starts the voice again.
void Voice_StopPlayBuffer(voice_buffer_t *record) {
  if (!g_voice.playbackDevice || !record->playing) return;
  Audio_StopTalkerVoice(record->playBuffer);
  record->playing = false;
  if (!Audio_SetTalkerPosition(record->playBuffer, 0))
    Com_Printf(CON_CHANNEL_SOUND, "Error: Failed to set current position to %i when playing sound buffer!\n",
               record->savedPosition);
}

void Voice_StopAllPlayback() {
  for (voice_buffer_t *record : g_voice.play)
    if (record) Voice_StopPlayBuffer(record);
}

// Each call stores a reading, so the average spans the last six calls, not a fixed time. A steady
// full-scale 32767 returns about 0.17 on the first call from an empty history and 1.0 from the
// sixth on.
float Voice_GetMicLevel() {
  if (!g_voice.initialized) return 0;
  g_voiceLevelHistory[g_voiceLevelCounter % 6] = g_voice.micLevel * (1.0f / 32767.0f) * (1.0f / 6.0f);
  ++g_voiceLevelCounter;
  float sum = 0;
  for (float entry : g_voiceLevelHistory) sum += entry;
  return sum;
}

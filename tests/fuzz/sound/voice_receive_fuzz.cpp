// Received voice entries over fuzzed bytes: the input is a run of entries {talker byte, size byte,
// data} as a server voice message carries them (a talker above 63 and a short entry included),
// each handed to the receive step, then the talkers' per-frame upkeep. The talker rings must keep
// their queue within the ring whatever the bytes decode to.
#include <algorithm>
#include <cstdio>

#include "fixtures/core_setup.h"
#include "sound/snd_voice.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
snd_voice_client_t NoClient() { return snd_voice_client_t{}; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  Audio_NullSetCaptureDevice(true);
  Audio_Startup();
  Audio_OpenOutput(0, 2, 48000);
  Voice_SetClientHooks(NoClient());
  Voice_Init();
  Voice_CaptureFrame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16) || !Voice_IsInitialized()) return 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const int talker = data[at];
    const int length = data[at + 1];
    at += 2;
    const int available = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), size - at));
    Voice_ReceiveData(talker, data + at, available);
    at += static_cast<size_t>(available);
  }
  Voice_PlaybackFrame();
  Audio_NullRender(256);
  for (const voice_buffer_t *record : g_voice.play) {
    if (!record) continue;
    if (record->queuedBytes < 0 || record->queuedBytes > record->size || record->writePosition < 0 ||
        record->writePosition >= record->size || record->extent > record->size)
      __builtin_trap();
  }
  // Each input starts from empty rings.
  for (voice_buffer_t *record : g_voice.play)
    if (record) Voice_ResetPlayBuffer(record);
  return 0;
}

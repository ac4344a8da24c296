// Listeners, subtitles and the bus count: where each local client hears from, the subtitles of
// sounds whose length is not known yet, and the program-start reset of the sound state.
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Cosine of about 0.32 degrees: flattened forward and left axes closer together than this give no
// usable heading.
constexpr float PARALLEL_COSINE = 0.99998474f;

// Zeroes the record, which also makes it inactive, then sets the diagonal so the axes are the
// identity rather than zero vectors.
void ClearListenerRecord(snd_listener_state_t *listener) {
  *listener = snd_listener_state_t{};
  for (int i = 0; i < 3; ++i) listener->axes[i][i] = 1;
}

// Returns the horizontal length from before the scaling, so the caller can tell a nearly vertical
// axis. For example (0.6, 0, 0.8) gives (1, 0, 0) and returns 0.6; a purely vertical input stays
// all zero instead of being divided by zero.
float FlattenAndNormalize(const float *in, float *out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = 0;
  const float length = std::sqrt(out[0] * out[0] + out[1] * out[1]);
  if (length > 0) {
    out[0] /= length;
    out[1] /= length;
  }
  return length;
}

void ShowSubtitle(int durationMs, const snd_alias_t *alias) {
  if (snd_clientServices.showSubtitle) snd_clientServices.showSubtitle(durationMs, alias);
}
}  // namespace

void SND_SetListener(int index, int entity, const float *origin, const float (*axes)[3]) {
  if (!g_snd.started || index < 0 || index >= SND_LISTENERS) return;
  snd_listener_state_t &listener = g_snd.listeners[index];
  float forward[3], left[3];
  const float forwardLength = FlattenAndNormalize(axes[0], forward);
  const float leftLength = FlattenAndNormalize(axes[1], left);
  const float cosine = forward[0] * left[0] + forward[1] * left[1];
  // Listeners hear in the horizontal plane; a view straight up or down keeps the last axes.
  if (forwardLength > SND_EPSILON && leftLength > SND_EPSILON && cosine < PARALLEL_COSINE) {
    memcpy(listener.axes[0], forward, sizeof(forward));
    memcpy(listener.axes[1], left, sizeof(left));
    listener.axes[2][0] = listener.axes[2][1] = 0;
    listener.axes[2][2] = 1;
    memcpy(listener.origin, origin, sizeof(listener.origin));
    // An active second listener takes over the new axes but keeps its own origin.
    if (g_snd.listeners[1].active) memcpy(g_snd.listeners[1].axes, listener.axes, sizeof(listener.axes));
  }
  // Reached for a refused view too: the listener still turns active, with whatever placement it
  // had before.
  listener.entity = entity;
  listener.active = true;
}

void SND_ClearListener(int index) {
  if (index < 0 || index >= SND_LISTENERS) return;
  ClearListenerRecord(&g_snd.listeners[index]);
  // Asked only after the record is cleared, so this listener no longer counts as active.
  if (!SND_IsListenerActive()) SND_StopSounds(0);
}

// The mask keeps any index inside the two records: 2 reads record 0 and -1 reads record 1.
const snd_listener_state_t &SND_GetListenerState(int index) { return g_snd.listeners[index & 1]; }

void SND_ClearSubtitles(snd_channel_t *channel) { channel->subtitles = snd_subtitle_queue_t{}; }

// False means the handle has no channel or the alias is null; a handle of -1 counts as done. A
// known length or a looping alias shows the subtitle at once, otherwise it waits in the channel's
// queue for SND_FlushChannelSubtitles.
bool SND_AddPlaybackSubtitle(const snd_alias_t *alias, int handle) {
  if (handle == -1) return true;
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel || !alias) return false;
  if (channel->length > 0 || SND_IsLoopingAlias(alias)) {
    ShowSubtitle(channel->length, alias);
    return true;
  }
  snd_subtitle_queue_t &queue = channel->subtitles;
  for (int i = 0; i < queue.count; ++i)
    if (queue.entries[i].pending && queue.entries[i].alias == alias) return true;
  // A full queue drops the subtitle rather than write past it.
  if (queue.count >= SND_SUBTITLE_QUEUE) return true;
  queue.entries[queue.count++] = snd_subtitle_entry_t{1, alias};
  return true;
}

void SND_FlushChannelSubtitles(snd_channel_t *channel, int lengthMs) {
  snd_subtitle_queue_t &queue = channel->subtitles;
  for (int i = 0; i < queue.count; ++i)
    if (queue.entries[i].pending) ShowSubtitle(lengthMs, queue.entries[i].alias);
  // Emptied after showing, so a second flush shows nothing again.
  queue = snd_subtitle_queue_t{};
}

void SND_ResetSoundState() {
  g_snd.masterFade = snd_fade_t{};
  g_snd.slaveFade[0] = g_snd.slaveFade[1] = 0;
  g_snd.slaveFadeRate = 0;
  for (snd_runtime_bus_t &bus : g_snd.buses) {
    // Only the levels are reset; the bus pointer and its pausable flag stay.
    bus.current = bus.target = bus.rate = 0;
  }
  for (snd_channel_t &channel : g_snd.chaninfo) {
    channel.doppler = channel.fade = channel.scriptVolume = channel.scriptPitch = channel.occlusion = snd_fade_t{};
  }
  for (snd_listener_state_t &listener : g_snd.listeners) ClearListenerRecord(&listener);
  g_snd.reverbRoom = nullptr;
}

namespace {
// Among the static initialisers, before any sound work.
[[maybe_unused]] const bool g_soundStateReset = (SND_ResetSoundState(), true);
}  // namespace

// Least form of the channel records the developer overlay lists: the mixer does not report its
// channels yet, so each kind lists what was last given to it (nothing by default).
#include <algorithm>
#include <vector>

#include "sound/sound_public.h"

namespace {
std::vector<snd_channel_info_t> g_records[3];
}  // namespace

int SND_GetChannelInfo(snd_channel_kind_t kind, snd_channel_info_t *out, int max) {
  const std::vector<snd_channel_info_t> &records = g_records[kind];
  const int count = std::min(max, static_cast<int>(records.size()));
  for (int i = 0; i < count; ++i) out[i] = records[static_cast<size_t>(i)];
  return count;
}

const char *SND_ActiveReverbName() { return nullptr; }

void SND_SetLeastChannelInfo(snd_channel_kind_t kind, const snd_channel_info_t *records, int count) {
  g_records[kind].assign(records, records + (count > 0 ? count : 0));
}

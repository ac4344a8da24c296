// Least form of the video-sound marks until the sound output lands: whether a video's sound is
// playing, the change flag and the time of the last change, as the cinematic playback sets them.
#include <atomic>

#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Written on the cinematic thread, read by the main thread's sound update.
std::atomic<bool> g_videoSoundPlaying{false};
std::atomic<bool> g_videoSoundChanged{false};
std::atomic<int> g_videoSoundChangeTime{0};
std::atomic<int> g_videoSoundChanges{0};

void MarkChange() {
  g_videoSoundChanged = true;
  g_videoSoundChangeTime = Sys_Milliseconds();
  ++g_videoSoundChanges;
}
}  // namespace

void SND_BeginVideoSound(float volume) {
  // Below this a video's sound cannot be heard, so it leaves the game's sound alone.
  if (g_videoSoundPlaying || !(volume > 1.52879e-05f)) return;
  g_videoSoundPlaying = true;
  MarkChange();
}

void SND_EndVideoSound() {
  if (!g_videoSoundPlaying) return;
  g_videoSoundPlaying = false;
  MarkChange();
}

bool SND_VideoSoundPlaying() { return g_videoSoundPlaying; }
bool SND_TakeVideoSoundChange() { return g_videoSoundChanged.exchange(false); }
int SND_VideoSoundChangeTime() { return g_videoSoundChangeTime; }
int SND_VideoSoundChangeCount() { return g_videoSoundChanges; }

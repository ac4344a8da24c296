// Least form of the sound system's services to the client until the sound work lands: the reset on
// disconnect, the listener reset, shutdown and the voice steps are noted in a call log
// (which tests read), and the listener reset also clears the listener; the voice steps run voice chat.
#include <string>
#include <vector>

#include "sound/snd_voice.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
std::vector<std::string> g_soundLog;
constexpr size_t SOUND_LOG_MAX = 4096;

void Note(const std::string &text) {
  if (g_soundLog.size() >= SOUND_LOG_MAX)
    g_soundLog.erase(g_soundLog.begin(), g_soundLog.begin() + SOUND_LOG_MAX / 2);
  g_soundLog.push_back(text);
}
}  // namespace

void SND_Reset() {
  Note("reset");
  SND_ResetRuntime();
}
void SND_ResetListener(int localClientNum) {
  Note("reset listener " + std::to_string(localClientNum));
  SND_ClearListener(localClientNum);
}
void SND_Shutdown() {
  Note("shutdown");
  Voice_Shutdown();
  SND_ShutdownRuntime();
}

bool SND_IsVoiceInitialized() { return Voice_IsInitialized(); }
void SND_VoiceCaptureFrame() {
  Note("voice capture");
  Voice_CaptureFrame();
}
void SND_VoicePlaybackFrame() {
  Note("voice playback");
  Voice_PlaybackFrame();
}
void SND_StopVoicePlayback() {
  Note("stop voice");
  Voice_StopAllPlayback();
}
void SND_VoiceMapChanged() { Note("voice map changed"); }

void SND_PlayVoicePacket(int talker, const uint8_t *data, int length) {
  if (talker < 0 || talker >= SND_MAX_TALKERS || length <= 0) return;
  std::string line = "voice " + std::to_string(talker) + " " + std::to_string(length);
  if (data) {
    line += ' ';
    line += std::to_string(data[0]);
  }
  Note(line);
  Voice_ReceiveData(talker, data, length);
}

int SND_TalkTime(int talker) { return talker >= 0 && talker < SND_MAX_TALKERS ? g_voice.talkerTime[talker] : 0; }
void SND_ClearTalkTimes() {
  for (int &time : g_voice.talkerTime) time = 0;
}

const std::vector<std::string> &SND_CallLog() { return g_soundLog; }
void SND_ClearCallLog() { g_soundLog.clear(); }

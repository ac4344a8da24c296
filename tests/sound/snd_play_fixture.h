#pragma once
// Sound tests that play: the null audio device with two outputs, a bus table with limits, a few tone
// files and a streamed one, alias rows of the test's own, a listener at the origin facing +x, and a
// sound clock the test moves by hand.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "snd_test_support.h"
#include "snd_wave_builder.h"
#include "sound/sound_public.h"
#include "soundwriter/sound_writer.h"

namespace sndtest {

constexpr int16_t kToneLevel = 16384;  // 0.5 of full scale

inline std::vector<uint8_t> ToneWave(int frames, int channels = 1) {
  std::vector<int16_t> samples(static_cast<size_t>(frames * channels), kToneLevel);
  return WaveBuilder().Pcm16(static_cast<uint16_t>(channels), 48000).Chunk("data", Samples16(samples)).Done();
}

inline const char *kTestBuses =
    "name,volumeMod,maxVoices,restricted,pausable,stopOnDeath,isMusic,category,voiceLimitType\n"
    "sfx,1,70,unrestricted,pause,no,no,sfx,none\n"
    "ui,1,70,unrestricted,nopause,no,no,sfx,none\n"
    "voice,1,70,restricted,pause,yes,no,voice,none\n"
    "two_oldest,1,2,unrestricted,pause,no,no,sfx,oldest\n"
    "two_reject,1,2,unrestricted,pause,no,no,sfx,reject\n"
    "two_softest,1,2,unrestricted,pause,no,no,sfx,softest\n";

class SoundPlay : public SoundFiles {
 protected:
  static int &Now() {
    static int now = 0;
    return now;
  }
  static int Clock() { return Now(); }

  void SetUp() override {
    SoundFiles::SetUp();
    Dvar_RegisterBool("cg_mature", true, 0, "");
    com_cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause the client");
    UseNullDevice(2);
    savedServices_ = snd_clientServices;
    snd_clientServices = snd_client_services_t{};
    Now() = 100000;
    g_sndClock = Clock;
    SND_SetLostDevicePause(false);
  }
  void TearDown() override {
    for (int kind = 0; kind < SND_ALIAS_KINDS; ++kind)
      if (SND_AliasKindLoaded(kind)) SND_UnloadSoundAliases(kind);
    SND_ShutdownRuntime();
    g_snd = snd_runtime_t{};
    for (snd_voice_mix_t &mix : g_sndVoiceMix) mix = snd_voice_mix_t{};
    g_sndClock = Sys_Milliseconds;
    snd_clientServices = savedServices_;
    SND_SetLostDevicePause(false);
    SoundFiles::TearDown();
  }
  // Starts sound with these alias rows (a header line first) and places listener 0 at the origin.
  void Begin(const std::string &aliases, const std::string &buses = kTestBuses) {
    std::map<std::string, std::string> tables = globals_;
    tables["bus.csv"] = buses;
    WriteGlobals(tables);
    WriteBytes("sound/t/tone.wav", ToneWave(4800));
    WriteBytes("sound/t/long.wav", ToneWave(48000));
    WriteBytes("sound/t/null.wav", ToneWave(480));
    // A second of a tone as a streamed file, for streamed aliases.
    WriteBytes("sound/t/stream.wav",
               soundwriter::StreamedFile(std::vector<int16_t>(48000, kToneLevel), 48000, 1, false));
    Write("soundaliases/t.csv", aliases);
    Start();
    {
      PrintCapture quiet;
      SND_Init();
      SND_LoadSoundAliases("maps/mp/mp_demo.d3dbsp", 2);
    }
    ASSERT_TRUE(SND_IsStarted());
    PlaceListener(0, 0, 0, 0);
    SND_Update();
  }
  void WriteBytes(const std::string &qpath, const std::vector<uint8_t> &bytes) {
    Write(qpath, std::string(bytes.begin(), bytes.end()));
  }
  static void PlaceListener(int listener, float x, float y, float z) {
    const float origin[3] = {x, y, z};
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SND_SetListener(listener, 0, origin, axes);
  }
  static const snd_alias_t *Alias(const char *name) { return SND_FindAlias(name, 0); }
  static int Play(const char *name, float x = 0, float y = 0, float z = 0, int entity = 1022) {
    const float at[3] = {x, y, z};
    return SND_PlaySoundAlias(Alias(name), entity, at);
  }
  // One client frame after the client game: the queued effect sounds, the loop refresh rule, the
  // update.
  static void Frame(int ms = 16) {
    Now() += ms;
    SND_PlayFxSounds();
    SND_StopUnrefreshedLoops();
    SND_Update();
  }
  static int ChannelOf(int handle) {
    const snd_channel_t *channel = SND_FindChannelByHandle(handle);
    return channel ? SND_ChannelIndex(channel) : -1;
  }
  static int ActiveChannels(int first = 0, int count = SND_MAX_CHANNELS) {
    int n = 0;
    for (int c = first; c < first + count; ++c) n += SND_IsChannelActive(c) ? 1 : 0;
    return n;
  }
  snd_client_services_t savedServices_{};
  // Global tables a test gives in place of the good ones (the bus table comes from Begin).
  std::map<std::string, std::string> globals_;
};

}  // namespace sndtest

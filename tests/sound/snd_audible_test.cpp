// A request heard through the recording audio device: the alias's samples at its mixed gains (the
// global attenuation of -5 dB included), on both outputs for a 2-D sound and panned equally for a
// 3-D one straight ahead, from the frame after the request.
#include <cmath>
#include <string>
#include <vector>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

class SoundAudible : public SoundPlay {};

TEST_F(SoundAudible, ARequestReachesTheDeviceAtItsGains) {
  Begin(
      "name,file,spatialized,loop,bus,vol_min,vol_max,dist_min,dist_max\n"
      "flat,t/long.wav,2d,,sfx,0.8,0.8,,\n"
      "placed,t/long.wav,3d,,sfx,0.8,0.8,10,500\n");
  const float level = static_cast<float>(sndtest::kToneLevel) / 32768.0f;
  const float attenuation = std::pow(10.0f, -0.25f);
  struct Case {
    const char *alias;
    float gain;
  } cases[] = {{"flat", 0.8f * attenuation},
               // 100 units ahead on the default curve (1 at the minimum distance, 0 at the maximum).
               {"placed", 0.8f * (1 - 90.0f / 490.0f) / std::sqrt(2.0f) * attenuation}};
  for (const Case &c : cases) {
    ASSERT_NE(Play(c.alias, 100), -1) << c.alias;
    Audio_NullRender(480);
    for (float sample : Audio_NullOutput()) EXPECT_EQ(sample, 0.0f) << "nothing before the frame starts the voice";
    Frame();
    Audio_NullRender(480);
    const auto out = Audio_NullOutput();
    ASSERT_EQ(out.size(), 960u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], level * c.gain, 1e-4f) << c.alias << " " << i;
    SND_StopSounds(0x20);
    Audio_NullRender(480);
  }
}
}  // namespace

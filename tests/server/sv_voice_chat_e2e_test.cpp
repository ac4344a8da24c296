// Voice chat end to end: a tone spoken into one headless client's capture source is coded frame by
// frame, sent to a dedicated vkgame, relayed by it to the other headless client, and that client's
// decoder and talker ring play it back at the tone's pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/sound_files.h"
#include "server/dedicated_clients_fixture.h"
#include "sound/sound_public.h"

namespace {

std::vector<std::string> g_coded;

class VoiceChatOverUdp : public vkfixture::DedicatedClientsTest {
 protected:
  void SetUp() override {
    DedicatedClientsTest::SetUp();
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test output", "null:test", 2, 48000}, true}});
    Audio_NullSetCaptureDevice(true);
    ASSERT_TRUE(Audio_Startup());
    ASSERT_TRUE(Audio_OpenOutput(0, 2, 48000));
    snd_voice_client_t hooks{};
    hooks.sendAllowed = [] { return true; };
    hooks.talking = [] { return true; };
    hooks.queueFrame = [](const uint8_t *bytes, int count) {
      g_coded.emplace_back(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count));
      return count;
    };
    Voice_SetClientHooks(hooks);
    Voice_Init();
    ASSERT_TRUE(Voice_IsInitialized());
    Voice_CaptureFrame();
    g_coded.clear();
  }
  void TearDown() override {
    Voice_Shutdown();
    Voice_SetClientHooks(snd_voice_client_t{});
    Audio_Shutdown();
    DedicatedClientsTest::TearDown();
  }
};

TEST_F(VoiceChatOverUdp, ATonePassesThroughTheRelayAndPlaysAtItsPitch) {
  StartServer("+set sv_voice 1");
  vkfixture::TestClient &listener = Enter("Lima", "127.0.0.5", "\\cl_voice\\1");
  vkfixture::TestClient talker(game_->port(), "127.0.0.6", 4800);
  ASSERT_NE(talker.GetChallenge(), 0);
  ASSERT_EQ(talker.Connect(talker.UserInfo("Tango", "\\cl_voice\\1")), "connectResponse ");

  // 0.8 s of tone: 40 frames, within the relay's budget of one talker's second.
  Audio_NullFeedCapture(vkfixture::VoiceTone(6400.0 / 8192));
  Voice_CaptureFrame();
  ASSERT_EQ(g_coded.size(), 40u);

  int received = 0;
  int talkerSlot = -1;
  auto drain = [&] {
    for (const std::string &packet : listener.DrainOob(50)) {
      if (packet.compare(0, 2, std::string("v\0", 2)) != 0 || packet.size() < 3) continue;
      size_t at = 3;
      for (int i = 0; i < static_cast<uint8_t>(packet[2]) && at + 2 <= packet.size(); ++i) {
        const int slot = static_cast<uint8_t>(packet[at]);
        const int size = static_cast<uint8_t>(packet[at + 1]);
        if (at + 2 + static_cast<size_t>(size) > packet.size()) break;
        talkerSlot = slot;
        Voice_ReceiveData(slot, reinterpret_cast<const uint8_t *>(packet.data() + at + 2), size);
        ++received;
        at += 2 + static_cast<size_t>(size);
      }
    }
  };
  // Five frames a packet, as the client sends them every 100 ms or so.
  for (size_t first = 0; first < g_coded.size(); first += 5) {
    std::string body;
    body.push_back(static_cast<char>(4800 & 0xFF));
    body.push_back(static_cast<char>(4800 >> 8));
    body.push_back(5);
    for (size_t i = first; i < first + 5; ++i) body += std::string(1, static_cast<char>(g_coded[i].size())) + g_coded[i];
    talker.SendOobWithData("v", body);
    Pump(100);
    drain();
  }
  for (int i = 0; i < 50 && received < 40; ++i) {
    Pump(100);
    drain();
  }
  ASSERT_EQ(received, 40) << game_->Output();
  EXPECT_EQ(talkerSlot, 1);
  EXPECT_GT(SND_TalkTime(talkerSlot), 0);

  Voice_PlaybackFrame();
  ASSERT_TRUE(Audio_TalkerVoicePlaying(talkerSlot));
  std::vector<float> heard;
  for (int step = 0; step < 8; ++step) {
    Audio_NullRender(1200);
    heard.insert(heard.end(), Audio_NullOutput().begin(), Audio_NullOutput().end());
    Voice_PlaybackFrame();
  }
  float loudest = 0;
  for (float s : heard) loudest = std::max(loudest, std::fabs(s));
  EXPECT_GT(loudest, 0.1f);
  EXPECT_NEAR(vkfixture::PeakFrequency(heard, 48000, 900, 1100), 1000, 20);
}

}  // namespace

// Squads and voice through headless clients on a dedicated vkgame: an invitation answered with its
// challenge, leader orders reaching the squad only, and voice from a client not yet in the game
// relayed to one that is, with a spoofed sender and a size-0 frame refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "server/dedicated_clients_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SquadsAndVoice : public vkfixture::DedicatedClientsTest {
 protected:
  // The first server command the client received that starts with the text ("" none).
  static std::string Starting(const vkfixture::TestClient &client, const std::string &prefix) {
    for (const auto &[number, text] : client.serverCommands())
      if (text.compare(0, prefix.size(), prefix) == 0) return text;
    return "";
  }
  // A "v" packet body after the request: qport (little-endian), frame count, then each frame.
  static std::string VoiceBody(int qport, const std::vector<std::string> &frames) {
    std::string body;
    body.push_back(static_cast<char>(qport & 0xFF));
    body.push_back(static_cast<char>(qport >> 8 & 0xFF));
    body.push_back(static_cast<char>(frames.size()));
    for (const std::string &f : frames) body += f;
    return body;
  }
  static std::string Frame(const std::string &data) { return std::string(1, static_cast<char>(data.size())) + data; }
};

TEST_F(SquadsAndVoice, AnInvitationIsAnsweredWithItsChallengeAndOrdersReachTheSquadOnly) {
  StartServer();
  vkfixture::TestClient &alpha = Enter("Alpha", "127.0.0.1");      // slot 0
  vkfixture::TestClient &bravo = Enter("Bravo", "127.0.0.2");      // slot 1
  vkfixture::TestClient &charlie = Enter("Charlie", "127.0.0.3");  // slot 2

  alpha.QueueCommand("createsquad 0");
  alpha.QueueCommand("invitetosquad 1 0");
  alpha.QueueCommand("invitetosquad 64 0");
  Pump(1000);
  const std::string invite = Starting(bravo, "6 invitesquad 0 ");
  ASSERT_FALSE(invite.empty());
  const std::string challenge = invite.substr(std::string("6 invitesquad 0 ").size());

  bravo.QueueCommand("joinsquad 1 0 " + challenge);
  // Charlie guesses: a wrong challenge, then a join request for a number that is not a slot.
  charlie.QueueCommand("joinsquad 2 0 " + std::to_string(atoi(challenge.c_str()) ^ 1));
  charlie.QueueCommand("recjoinsquad 99 2");
  Pump(1000);

  // Orders: from a member naming its owner, nothing; from the owner, its squad (itself too).
  bravo.QueueCommand("followme 0 4 5 6");
  alpha.QueueCommand("followme 0 1 2 3");
  Pump(1500);
  EXPECT_EQ(Starting(alpha, "6 followme"), "6 followme 1.000000 2.000000 3.000000");
  EXPECT_EQ(Starting(bravo, "6 followme"), "6 followme 1.000000 2.000000 3.000000");
  EXPECT_EQ(Starting(charlie, "6 followme"), "");
  EXPECT_EQ(Starting(charlie, "6 invitesquad"), "");
}

TEST_F(SquadsAndVoice, VoiceBeforeTheGameReachesAListenerAndSpoofsAreRefused) {
  StartServer("+set sv_voice 1");
  vkfixture::TestClient &lima = Enter("Lima", "127.0.0.5", "\\cl_voice\\1");  // slot 0, in the game
  vkfixture::TestClient tango(game_->port(), "127.0.0.6", 4800);              // slot 1, connected only
  ASSERT_NE(tango.GetChallenge(), 0);
  ASSERT_EQ(tango.Connect(tango.UserInfo("Tango", "\\cl_voice\\1")), "connectResponse ");

  // Another port of Tango's host with Tango's qport: not Tango.
  vkfixture::QuerySocket spoof("127.0.0.6");
  spoof.SendRaw(game_->port(),
                std::string("\xff\xff\xff\xffv", 5) + std::string(1, '\0') + VoiceBody(4800, {Frame("spoofed")}));
  // A size-0 frame ends its packet: the frame after it is lost.
  tango.SendOobWithData("v", VoiceBody(4800, {std::string(1, '\0'), Frame("lost")}));
  ASSERT_TRUE(game_->WaitForOutput("Received invalid voice packet of size 0 from Tango\n", 3000)) << game_->Output();
  tango.SendOobWithData("v", VoiceBody(4800, {Frame("hello"), Frame("again")}));

  std::vector<std::string> voice;
  for (int i = 0; i < 20 && voice.empty(); ++i) {
    Pump(100);
    for (const std::string &text : lima.DrainOob(50))
      if (text.compare(0, 2, std::string("v\0", 2)) == 0) voice.push_back(text);
  }
  ASSERT_EQ(voice.size(), 1u) << game_->Output();
  // One packet: both frames, each with the talker's slot and its size.
  EXPECT_EQ(voice[0], std::string("v\0\x02\x01\x05", 5) + "hello" + std::string("\x01\x05", 2) + "again");
  EXPECT_THAT(game_->Output(), Not(HasSubstr("fixing up a translated port")));
}

}  // namespace

// Client downloads on the real file system: a referenced mod archive sent in blocks with their
// acknowledgements, the blocks per message, every refused name, and the web redirect with its
// reports and the fallback to a server download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "server/server.h"
#include "universal/universal_public.h"

namespace {

using ::testing::HasSubstr;

// One download message as the client reads it.
struct download_msg_t {
  // -1 marks a web redirect. 0 is the first block or, with a size of -1, a refusal. Higher numbers
  // are the blocks that follow.
  int block = 0;
  int size = -2;  // the file size (block 0), -1 for an error, -2 when absent
  std::string data;
  std::string text;  // error text or redirect address
  int redirectSize = 0, disconnected = 0;
};

// Drives the server's download code for one hand-made client, without a network. A request records
// a name in the slot, Message has the server write its next packet and decodes it as a client
// would, and the acknowledgement calls move the transfer on. The slot holds all the progress
// between these calls, so their order matters: a block can be acknowledged only after a Message
// has sent it.
class ClientDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    box_.WriteBaseArchive();
    // A mod archive of a few blocks and a tail, in the folder the server reads its own files from.
    std::string payload;
    // The letters repeat every 26 bytes and 2048 is not a multiple of 26, so neighbouring blocks
    // differ and one repeated or out of place would show in the comparison.
    for (int i = 0; i < 2 * 2048 + 300; ++i) payload += static_cast<char>('A' + (i * 7) % 26);
    ASSERT_TRUE(vkfixture::WriteZip(box_.user + "/mods/tmod/tmod.vkd", {{"data.bin", payload, false}}));
    // The # in the name is there for the redirect cases, where it has to be escaped.
    ASSERT_TRUE(vkfixture::WriteZip(box_.user + "/mods/tmod/t#1.vkd", {{"x.bin", "small", false}}));
    // The file really exists, so its refusal shows the name being turned down and not a failed
    // open.
    vkfixture::WriteFile(box_.base + "/main/ban.txt", "1 someone\r\n");
    box_.Start();
    sv_allowDownload = Dvar_RegisterBool("sv_allowDownload", true, DVAR_NOFLAG, "Allow auto download of files");
    sv_pure = Dvar_RegisterBool("sv_pure", true, DVAR_NOFLAG, "Cannot use modified VKD files");
    sv_maxRate = Dvar_RegisterInt("sv_maxRate", 0, 0, 100000, DVAR_NOFLAG, "Maximum bit rate");
    Dvar_RegisterBool("sv_wwwDownload", false, DVAR_NOFLAG, "Enable http downloads");
    Dvar_RegisterString("sv_wwwBaseURL", "", DVAR_NOFLAG, "The base url for files downloaded via http");
    Dvar_RegisterBool("sv_wwwDlDisconnected", false, DVAR_NOFLAG, "");
    Dvar_RegisterString("sv_referencedVkdNames", "", DVAR_NOFLAG, "");
    Dvar_RegisterString("sv_referencedFFNames", "", DVAR_NOFLAG, "");
    // The values are set as well as registered, so each case starts with downloads allowed, no
    // rate cap and no redirect, whatever an earlier case chose.
    Dvar_SetBool(sv_allowDownload, true);
    Dvar_SetInt(sv_maxRate, 0);
    Dvar_SetBoolByName("sv_wwwDownload", false);
    // The list gives names without their extension. main/vk_00 is on it too and is still refused,
    // with the text for game archives.
    Dvar_SetStringByName("sv_referencedVkdNames", "main/vk_00 mods/tmod/tmod mods/tmod/t#1");
    fileSize_ = static_cast<int>(vkfixture::ReadWholeFile(box_.user + "/mods/tmod/tmod.vkd").size());
    memset(&cl(), 0, sizeof(sv_client_t));
    cl().state = CS_ACTIVE;
    I_strncpyz(cl().name, "getter", sizeof(cl().name));
    cl().rate = 90000;
    cl().snapshotMsec = 50;
    svs.time = 10000;
  }
  void TearDown() override {
    // This has to come before the memset, which would wipe the slot's record of what the download
    // still holds.
    SV_FreeClientDownload(&cl());
    // The slot goes back to free: a server started by a later case keeps the clients it finds.
    memset(&cl(), 0, sizeof(sv_client_t));
    box_.Stop();
  }
  // The slot's number also appears in the printed lines, as in "clientDownload: 3".
  static sv_client_t &cl() { return svs.clients[3]; }
  // The download messages of one server message.
  static std::vector<download_msg_t> Message() {
    static uint8_t data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    // The server writes into an empty message, which is then read from its start. No output at all
    // gives an empty vector.
    SV_WriteDownloadToClient(&cl(), &msg);
    MSG_BeginReading(&msg);
    std::vector<download_msg_t> out;
    while (msg.readcount < msg.cursize) {
      // Every download message opens with the byte 9. Another value here means that the fields of
      // the one before were read wrongly.
      EXPECT_EQ(MSG_ReadByte(&msg), 9);
      download_msg_t m;
      m.block = MSG_ReadLong(&msg);
      char text[1024];
      // A redirect carries the address, the file size and a flag, and no block data.
      if (m.block == -1) {
        MSG_ReadStringBuffer(&msg, text, sizeof(text));
        m.text = text;
        m.redirectSize = MSG_ReadLong(&msg);
        m.disconnected = MSG_ReadLong(&msg);
      } else if (m.block == 0) {
        m.size = MSG_ReadLong(&msg);
        // A refusal ends with its text. Reading a data length after it would run into the next
        // message.
        if (m.size == -1) {
          MSG_ReadStringBuffer(&msg, text, sizeof(text));
          m.text = text;
          out.push_back(m);
          continue;
        }
      }
      if (m.block >= 0) {
        // A length of 0 is valid: it is the empty block that ends the file.
        const int length = MSG_ReadShort(&msg);
        for (int i = 0; i < length; ++i) m.data += static_cast<char>(MSG_ReadByte(&msg));
      }
      out.push_back(m);
    }
    return out;
  }
  vkfixture::FsSandbox box_;
  int fileSize_ = 0;
};

TEST_F(ClientDownloads, AnOfferedArchiveArrivesInAcknowledgedBlocks) {
  SV_ClientDownload(&cl(), "mods/tmod/tmod.vkd");
  std::string received;
  int expected = 0;
  bool ended = false;
  // The limit on rounds turns a transfer that stalls into a failure instead of an endless loop.
  for (int round = 0; round < 10 && !ended; ++round) {
    const std::vector<download_msg_t> blocks = Message();
    ASSERT_FALSE(blocks.empty());
    EXPECT_LE(blocks.size(), 3u) << "the client's rate allows three blocks per message";
    for (const download_msg_t &b : blocks) {
      EXPECT_EQ(b.block, expected);
      EXPECT_EQ(b.size, b.block == 0 ? fileSize_ : -2) << "block 0 alone carries the size";
      received += b.data;
      // Blocks are acknowledged one by one in the order received, because an acknowledgement for
      // any block but the one awaited drops the client.
      SV_ClientNextDownload(&cl(), b.block);
      ++expected;
      if (b.data.empty()) ended = true;
    }
  }
  EXPECT_TRUE(ended);
  // For example, a file of 4600 bytes gives 4600 / 2048 + 2 = 4: two full blocks, a tail of 504
  // bytes and the end block.
  EXPECT_EQ(expected, fileSize_ / 2048 + 2) << "full blocks, the tail, then the empty end block";
  EXPECT_EQ(received, vkfixture::ReadWholeFile(box_.user + "/mods/tmod/tmod.vkd"));
  EXPECT_EQ(cl().downloadName[0], 0) << "completed";
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
  EXPECT_EQ(cl().state, CS_ACTIVE);
  SV_ClientDoneDownload(&cl());
  EXPECT_EQ(cl().downloading, 0);
}

TEST_F(ClientDownloads, UnacknowledgedBlocksAreSentAgainAndAWrongAckDrops) {
  // At this rate a message has room for one block, so every Message call shows a single step.
  cl().rate = 25000;
  SV_ClientDownload(&cl(), "mods/tmod/tmod.vkd");
  ASSERT_EQ(Message().size(), 1u);
  // Nothing has been acknowledged yet and the server still goes on to block 1; it sends ahead
  // without waiting for each answer.
  const std::vector<download_msg_t> second = Message();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].block, 1);
  SV_ClientRetransmitDownload(&cl(), 0);
  EXPECT_EQ(Message()[0].block, 0) << "a resend request starts again from the client's block";
  SV_ClientNextDownload(&cl(), 0);
  // After block 0 was acknowledged the server waits for 1, so 3 cannot be right and the client is
  // dropped.
  SV_ClientNextDownload(&cl(), 3);
  EXPECT_EQ(cl().state, CS_ZOMBIE) << "broken download";
}

TEST_F(ClientDownloads, BlocksPerMessageFollowTheRate) {
  // The counts fit the bytes due per snapshot, rounded up to blocks of 2048: 90000 * 50 / 1000 =
  // 4500 bytes make 3 blocks, and 200000 * 100 / 1000 = 20000 make 10. The lower of the client's
  // rate and a nonzero maximum counts, and the result is never below 1.
  struct Case {
    int rate, snapshotMsec, maxRate, blocks;
  } cases[] = {
      {25000, 50, 0, 1}, {90000, 50, 0, 3},    {90000, 50, 25000, 1},
      {0, 50, 0, 1},     {200000, 100, 0, 10}, {90000, 50, 500, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    Dvar_SetInt(sv_maxRate, c.maxRate);
    cl().rate = c.rate;
    cl().snapshotMsec = c.snapshotMsec;
    EXPECT_EQ(SV_DownloadBlocksPerMessage(&cl()), c.blocks);
  }
  // The last case set 500. The call corrects the dvar itself and not just its own copy.
  EXPECT_EQ(sv_maxRate->current.integer, 1000) << "a maximum below 1000 is raised";
}

TEST_F(ClientDownloads, NamesTheServerDoesNotOfferAreRefusedWithoutOpeningAnything) {
  // The name has 74 characters, more than the slot keeps.
  const std::string longName = "mods/tmod/" + std::string(60, 'x') + ".vkd";
  struct Case {
    std::string name;
    const char *error;
  } cases[] = {
      {"../main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods/tmod/../../main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"/etc/passwd", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods\\tmod\\tmod.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {"c:mods/tmod/tmod.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {longName, "EXE_AUTODL_FILENOTONSERVER"},
      {"main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"main/config_mp.cfg", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods/other/other.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {"main/vk_00.vkd", "EXE_CANTAUTODLGAMEPAK"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SV_ClientDownload(&cl(), c.name.c_str());
    // The name is read back from the slot because a long one is cut there, and it is read before
    // Message, which clears it once the refusal is written.
    const std::string requested = cl().downloadName;
    const std::vector<download_msg_t> reply = Message();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].block, 0);
    EXPECT_EQ(reply[0].size, -1);
    EXPECT_EQ(reply[0].text, std::string(c.error) + "\x15" + requested);
    EXPECT_EQ(cl().downloadName[0], 0);
    EXPECT_EQ(cl().downloading, 0);
    EXPECT_EQ(vkfixture::OpenFileHandles(), "");
    EXPECT_EQ(cl().state, CS_ACTIVE) << "a refused client stays";
  }
  // With downloads off, even the offered archive is refused; sv_pure only decides which of the two
  // texts is sent.
  Dvar_SetBool(sv_allowDownload, false);
  for (bool pure : {true, false}) {
    Dvar_SetBool(sv_pure, pure);
    SV_ClientDownload(&cl(), "mods/tmod/tmod.vkd");
    const std::vector<download_msg_t> reply = Message();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].text, std::string(pure ? "EXE_AUTODL_SERVERDISABLED_PURE" : "EXE_AUTODL_SERVERDISABLED") +
                                 "\x15mods/tmod/tmod.vkd");
  }
}

TEST_F(ClientDownloads, RequestsRepeatedAsFastAsTheClientSendsPrintItsShareOfLines) {
  // The log's allowance is counted per host, so the slot needs a real address here.
  cl().netchan.remoteAddress.type = NA_IP;
  cl().netchan.remoteAddress.ip[0] = 10;
  cl().netchan.remoteAddress.ip[3] = 9;
  // Lines counted by earlier cases would otherwise use up part of this host's share.
  SV_ResetRemoteLog();
  PrintCapture capture;
  for (int i = 0; i < 20; ++i) {
    SV_ClientDownload(&cl(), "mods/other/other.vkd");
    const std::vector<download_msg_t> reply = Message();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].text, "EXE_AUTODL_FILENOTONSERVER\x15mods/other/other.vkd") << "every request is answered";
  }
  // A request's lines come together.
  EXPECT_EQ(capture.Count("clientDownload: 3 : beginning \"mods/other/other.vkd\"\n"), SV_REMOTE_LOG_PER_HOST);
  EXPECT_EQ(capture.Count("clientDownload: 3 : \"mods/other/other.vkd\" file not found on server\n"),
            SV_REMOTE_LOG_PER_HOST);
  // A time one full window ahead closes the window, and the summary is printed. It counts the
  // requests held back, not their single lines, so two lines per request still give 20 less the
  // share.
  SV_FlushRemoteLog(Sys_Milliseconds() + SV_REMOTE_LOG_WINDOW_MSEC);
  EXPECT_EQ(capture.Count(std::to_string(20 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n"), 1);
}

TEST_F(ClientDownloads, AWebRedirectEscapesTheNameAndAFailureFallsBackToTheServer) {
  Dvar_SetBoolByName("sv_wwwDownload", true);
  Dvar_SetStringByName("sv_wwwBaseURL", "http://files.example/dl");
  // The client has said it can take web downloads; together with the server's setting this leads
  // to a redirect.
  cl().wwwDownload = 1;
  SV_WWWDownload(&cl(), "done");
  EXPECT_EQ(cl().state, CS_ZOMBIE) << "a report without a redirect";
  // The state is put back by hand after each expected drop so that the same slot can go on.
  cl().state = CS_ACTIVE;

  SV_ClientDownload(&cl(), "mods/tmod/t#1.vkd");
  std::vector<download_msg_t> reply = Message();
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].block, -1);
  // In a web address a bare # starts the fragment, so the name's # is sent as %23.
  EXPECT_EQ(reply[0].text, "http://files.example/dl/mods/tmod/t%231.vkd");
  EXPECT_GT(reply[0].redirectSize, 0);
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
  SV_WWWDownload(&cl(), "done");
  EXPECT_EQ(cl().state, CS_ZOMBIE) << "done before ack";
  cl().state = CS_ACTIVE;

  // The order a client must keep is ack first, then done or fail. This request starts the exchange
  // anew after the wrong order above.
  SV_ClientDownload(&cl(), "mods/tmod/t#1.vkd");
  ASSERT_EQ(Message()[0].block, -1);
  SV_WWWDownload(&cl(), "ack");
  EXPECT_TRUE(Message().empty()) << "the web download runs";
  SV_WWWDownload(&cl(), "fail");
  EXPECT_EQ(cl().state, CS_ACTIVE);
  // The same name is asked for with the redirect still enabled on both sides; only the reported
  // failure makes the server send the file itself.
  SV_ClientDownload(&cl(), "mods/tmod/t#1.vkd");
  reply = Message();
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0].block, 0) << "after a failure the server sends the file itself";
  EXPECT_GT(reply[0].size, 0);
}

// The base URL is a server setting of any length; the address holds its first 255 characters,
// as before for a URL that fit, and one past va's buffer no longer drops the server.
TEST_F(ClientDownloads, AWebRedirectAddressHoldsTheFirstPartOfALongBaseUrl) {
  Dvar_SetBoolByName("sv_wwwDownload", true);
  cl().wwwDownload = 1;
  // The escaped path adds 20 characters. A base of 200 gives 220 and fits whole, one of 255 leaves
  // no room for the path, and one of 1100 is itself cut.
  for (const size_t length : {size_t{200}, size_t{255}, size_t{1100}}) {
    SCOPED_TRACE(length);
    const std::string base = "http://" + std::string(length - 7, 'u');
    Dvar_SetStringByName("sv_wwwBaseURL", base.c_str());
    SV_ClientDownload(&cl(), "mods/tmod/t#1.vkd");
    const std::vector<download_msg_t> reply = Message();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].block, -1);
    EXPECT_EQ(reply[0].text, (base + "/mods/tmod/t%231.vkd").substr(0, 255));
  }
}

}  // namespace

namespace {

// A client command as the client message handler runs it: tokenised, then its handler.
void Command(void (*handler)(sv_client_t *), const char *text) {
  // The handlers take their arguments from the tokenised command, so it has to stay in place until
  // the handler returns. The closing call pairs with this one.
  Cmd_TokenizeString(text);
  handler(&svs.clients[3]);
  Cmd_EndTokenizedString();
}

TEST_F(ClientDownloads, TheClientCommandsReadTheirArguments) {
  Command(SV_ClientDownload_f, "download mods/tmod/tmod.vkd");
  EXPECT_EQ(cl().downloading, 1);
  EXPECT_STREQ(cl().downloadName, "mods/tmod/tmod.vkd");
  // Block 0 has to be sent before the next line can acknowledge it.
  ASSERT_EQ(Message()[0].block, 0);
  Command(SV_ClientNextDownload_f, "nextdl 0");
  EXPECT_EQ(cl().downloadClientBlock, 1);
  // The slot now waits for block 1, so the 5 read from the command text ends the download and
  // drops the client.
  Command(SV_ClientNextDownload_f, "nextdl 5");
  EXPECT_EQ(cl().state, CS_ZOMBIE) << "broken download";
  cl().state = CS_ACTIVE;
  Command(SV_ClientDownload_f, "download mods/tmod/tmod.vkd");
  // Stopping clears both the flag and the name and, unlike a wrong acknowledgement, is a normal
  // request from the client.
  Command(SV_ClientStopDownload_f, "stopdl");
  EXPECT_EQ(cl().downloading, 0);
  EXPECT_EQ(cl().downloadName[0], 0);
  Command(SV_WWWDownload_f, "wwwdl done");
  EXPECT_EQ(cl().state, CS_ZOMBIE) << "a web report without a redirect";
}

}  // namespace

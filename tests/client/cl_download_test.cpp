// Downloads on the client: the list of missing archives, blocks over the channel with their
// answers, the refused blocks and names, the checksum check, and HTTP redirects through the test
// server, also one that goes on after a disconnect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/http_server.h"
#include "fixtures/print_capture.h"
#include "universal/universal_public.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr const char *kArchive = "mods/dlmod/dl_extra.vkd";

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The own server's client game runs: downloads that end start no other.
    StartListenServerClient();
    box_.WriteBaseArchive();
    box_.Start();
    clDownload = {};
    Cbuf_Execute(0, 0);
  }
  void TearDown() override {
    CL_ClearDownloadState();
    if (clDownload.downloadFile) FS_FCloseFile(clDownload.downloadFile);
    clDownload = {};
    FS_SetServerReferencedVkds("", "");
    Cmd_ExecuteSingleCommand(0, 0, "set cl_allowDownload 1");
    Dvar_SetStringByName("fs_game", "");
    Dvar_SetBool(com_sv_running, false);
    ResetClientRecords();
    box_.Stop();
  }
  // An archive whose file is exactly size bytes: one stored member padded to fit.
  std::string MakeArchive(size_t size, char fill = 'q') {
    const std::string path = box_.root + "/made.vkd";
    size_t member = size - 120;
    for (int i = 0; i < 4; ++i) {
      vkfixture::WriteZip(path, {{"dl/data.txt", std::string(member, fill), false}});
      const size_t got = std::filesystem::file_size(path);
      if (got == size) break;
      member = member + size - got;
    }
    const std::string bytes = vkfixture::ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), size);
    int32_t checksum = 0;
    EXPECT_TRUE(FS_VkdFileChecksum(path.c_str(), &checksum));
    checksums_ = std::to_string(checksum);
    return bytes;
  }
  // The server references the archive with the checksum of the last one made.
  void Reference(const std::string &name = "mods/dlmod/dl_extra") {
    FS_SetServerReferencedVkds(checksums_.c_str(), name.c_str());
  }
  // The reliable commands queued since the mark.
  std::vector<std::string> Queued() {
    const client_connection_t &clc = clientConnections[0];
    std::vector<std::string> out;
    for (; mark_ < clc.reliableSequence; ++mark_) {
      out.emplace_back(clc.reliableCommands[(mark_ + 1) & RELIABLE_MASK]);
      clientConnections[0].reliableAcknowledge = mark_ + 1;
    }
    return out;
  }
  // One download block in a server message, read by the client.
  std::string Block(int block, const std::string &data, int size = -2, int length = -2) {
    std::vector<uint8_t> buffer(8192);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteLong(&msg, block);
    if (block == 0) MSG_WriteLong(&msg, size == -2 ? 4096 : size);
    MSG_WriteShort(&msg, length == -2 ? static_cast<int>(data.size()) : length);
    MSG_WriteData(&msg, data.data(), static_cast<int>(data.size()));
    msg_t in{};
    MSG_InitReadOnly(&in, buffer.data(), msg.cursize);
    MSG_BeginReading(&in);
    return ErrorOf([&] { CL_ParseDownload(&in); });
  }
  std::string Redirect(const std::string &address, int flags) {
    std::vector<uint8_t> buffer(4096);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteLong(&msg, -1);
    MSG_WriteString(&msg, address.c_str());
    MSG_WriteLong(&msg, 1000);
    MSG_WriteLong(&msg, flags);
    msg_t in{};
    MSG_InitReadOnly(&in, buffer.data(), msg.cursize);
    MSG_BeginReading(&in);
    return ErrorOf([&] { CL_ParseDownload(&in); });
  }
  std::string UserFile(const std::string &name) { return box_.user + "/" + name; }
  void BeginList(const std::string &list) {
    I_strncpyz(clDownload.downloadList, list.c_str(), sizeof(clDownload.downloadList));
    CL_NextDownload(0);
  }
  // The HTTP transfer stepped until it ends (the test server answers at once; the bound is far).
  std::string StepHttpToEnd() {
    std::string error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clDownload.wwwDownload && error.empty() && std::chrono::steady_clock::now() < end) {
      error = ErrorOf([] { CL_StepHttpDownload(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return error;
  }
  void ServerOnLoopback() {
    clientConnections[0].serverAddress.type = NA_IP;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    memcpy(clientConnections[0].serverAddress.ip, loopback, 4);
  }
  // An archive of `size` bytes that the game server references and the test server serves at
  // `path`; the game server is on the loopback, which may redirect there.
  std::string Served(vkfixture::HttpServer &server, size_t size, const std::string &path) {
    const std::string archive = MakeArchive(size);
    Reference();
    server.AddFile(path, archive);
    ServerOnLoopback();
    return archive;
  }

  vkfixture::FsSandbox box_;
  std::string checksums_;
  int mark_ = 0;
};

TEST_F(Downloads, BlocksAreAnsweredThenTheFileIsRenamedAndTheNextPairStarts) {
  const std::string archive = MakeArchive(4096);
  Reference();
  BeginList(std::string("@") + kArchive + "@" + kArchive + "@mods/dlmod/second.vkd@mods/dlmod/second.vkd");
  EXPECT_THAT(Queued(), ElementsAre(std::string("download ") + kArchive));
  EXPECT_EQ(clientUIActives[0].downloadActive, 1);
  EXPECT_EQ(Block(0, archive.substr(0, 2048)), "");
  EXPECT_EQ(Block(1, archive.substr(2048)), "");
  EXPECT_EQ(cl_downloadCount, 4096);
  EXPECT_TRUE(vkfixture::FileExists(UserFile(std::string(kArchive) + ".tmp")));
  EXPECT_EQ(Block(2, ""), "");
  EXPECT_THAT(Queued(), ElementsAre("nextdl 0", "nextdl 1", "nextdl 2", "download mods/dlmod/second.vkd"));
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(kArchive)), archive);
  EXPECT_FALSE(vkfixture::FileExists(UserFile(std::string(kArchive) + ".tmp")));
  EXPECT_STREQ(clDownload.downloadName, "mods/dlmod/second.vkd");
  EXPECT_EQ(clDownload.downloadRestart, 1);

  // A block ahead of the expected one asks for the missing one and is not taken.
  EXPECT_EQ(Block(0, "ab"), "");
  EXPECT_EQ(Block(1, "cd"), "");
  EXPECT_EQ(Block(3, "zz"), "");
  EXPECT_THAT(Queued(), ElementsAre("nextdl 0", "nextdl 1", "retransdl 2"));
  EXPECT_EQ(clDownload.downloadBlock, 2);
  // An old repeated block is passed over without an answer.
  EXPECT_EQ(Block(1, "cd"), "");
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(clDownload.downloadCount, 4);
}

// A server may send blocks without end: the block number and the byte count stay at the int's end
// instead of wrapping round to the least.
TEST_F(Downloads, BlocksPastTheIntsEndHoldTheCountThere) {
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  Queued();
  clDownload.downloadBlock = INT_MAX;
  clDownload.downloadCount = INT_MAX - 100;
  EXPECT_EQ(Block(INT_MAX, std::string(2048, 'x')), "");
  EXPECT_EQ(Block(INT_MAX, std::string(2048, 'y')), "");
  EXPECT_THAT(Queued(), ElementsAre("nextdl 2147483647", "nextdl 2147483647"));
  EXPECT_EQ(clDownload.downloadBlock, INT_MAX);
  EXPECT_EQ(clDownload.downloadCount, INT_MAX);
  EXPECT_EQ(clDownload.progressCount, INT_MAX);
  EXPECT_EQ(cl_downloadCount, INT_MAX);
}

TEST_F(Downloads, IllegibleOrUnaskedBlocksWriteNothing) {
  struct Case {
    const char *name;
    int length;
  };
  const Case cases[] = {{"a negative length", -1}, {"above the block buffer", 2049}, {"past the message", 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Block(0, std::string(10, 'x'), 4096, c.length), "1:\x15illegible download block");
  }
  PrintCapture capture;
  EXPECT_EQ(Block(0, "data"), "");
  EXPECT_THAT(capture.Text(), HasSubstr("Server sending download, but no download was requested\n"));
  EXPECT_THAT(Queued(), ElementsAre("stopdl"));
  EXPECT_EQ(clDownload.downloadFile, 0);
  EXPECT_FALSE(std::filesystem::exists(box_.user + "/.tmp"));
  // The server's refusal ends the connection with its text.
  std::vector<uint8_t> buffer(256);
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  MSG_WriteLong(&msg, 0);
  MSG_WriteLong(&msg, -1);
  MSG_WriteString(&msg, "EXE_AUTODL_FILENOTONSERVER\x15mods/dlmod/x.vkd");
  msg_t in{};
  MSG_InitReadOnly(&in, buffer.data(), msg.cursize);
  MSG_BeginReading(&in);
  EXPECT_EQ(ErrorOf([&] { CL_ParseDownload(&in); }), "1:EXE_AUTODL_FILENOTONSERVER\x15mods/dlmod/x.vkd");
}

TEST_F(Downloads, OnlyPlainNewNamesInTheDownloadFolderAreFetched) {
  vkfixture::WriteFile(UserFile("mods/dlmod/present.vkd"), "mine");
  const char *refused[] = {"../outside.vkd", "/tmp/abs.vkd", "mods/dlmod/c:x.vkd", "mods\\dlmod\\x.vkd",
                           "mods/dlmod/../../x.vkd", "mods/dlmod/script.cfg", "mods/dlmod/present.vkd"};
  for (const char *name : refused) {
    SCOPED_TRACE(name);
    PrintCapture capture;
    BeginList(std::string("@") + kArchive + "@" + name);
    EXPECT_THAT(capture.Text(), HasSubstr("Refusing to download"));
    EXPECT_THAT(Queued(), ::testing::Not(::testing::Contains(::testing::StartsWith("download "))));
    EXPECT_EQ(clDownload.downloadRestart, 0);
  }
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile("mods/dlmod/present.vkd")), "mine");
}

TEST_F(Downloads, AnArchiveWithAnotherChecksumIsDeletedAndTheConnectionDrops) {
  const std::string archive = MakeArchive(3000);
  MakeArchive(3000, 'z');
  Reference();  // the checksum of the other content
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  EXPECT_EQ(Block(0, archive.substr(0, 2048), 3000), "");
  EXPECT_EQ(Block(1, archive.substr(2048)), "");
  EXPECT_EQ(Block(2, ""), std::string("1:\x15") + kArchive + " does not match the server's checksum; the download "
                                                              "was deleted\n");
  EXPECT_FALSE(vkfixture::FileExists(UserFile(kArchive)));
  EXPECT_FALSE(vkfixture::FileExists(UserFile(std::string(kArchive) + ".tmp")));
}

TEST_F(Downloads, MissingOrDifferentArchivesWithoutDownloads) {
  // The comparison is made for a remote server only.
  Dvar_SetBool(com_sv_running, false);
  Dvar_SetStringByName("fs_game", "mods/dlmod");
  MakeArchive(1000);
  Reference();
  Cmd_ExecuteSingleCommand(0, 0, "set cl_allowDownload 0");
  EXPECT_EQ(ErrorOf([] { CL_InitDownloads(0); }),
            std::string("1:\x15You are missing some files referenced by the server:\n") + kArchive +
                "\nGo to the Multiplayer options menu to allow downloads\n\n");
  // An archive outside the mod folder is never downloaded: it differs.
  Reference("elsewhere/other");
  Cmd_ExecuteSingleCommand(0, 0, "set cl_allowDownload 1");
  EXPECT_EQ(ErrorOf([] { CL_InitDownloads(0); }), "1:\x15" "elsewhere/other.vkd is different from the server\n");
  // Allowed, the missing archive is asked for.
  Reference();
  PrintCapture capture;
  EXPECT_EQ(ErrorOf([] { CL_InitDownloads(0); }), "");
  EXPECT_THAT(capture.Text(), HasSubstr(std::string("Need files: @") + kArchive + "@" + kArchive));
  EXPECT_EQ(CL_State(0), CA_CONNECTED);
  EXPECT_THAT(Queued(), ElementsAre(std::string("download ") + kArchive));
}

TEST_F(Downloads, RedirectsFetchOverHttpOrGoOnOverTheChannel) {
  vkfixture::HttpServer server;
  const std::string archive = Served(server, 5000, "/files/dl_extra.vkd");
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  Queued();
  EXPECT_EQ(Redirect(server.Url("/files/dl_extra.vkd"), 0), "");
  EXPECT_THAT(Queued(), ElementsAre("wwwdl ack"));
  EXPECT_EQ(clDownload.wwwDownload, 1);
  EXPECT_EQ(StepHttpToEnd(), "");
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(kArchive)), archive);
  // The list is empty: the downloads are complete and the file system restarts for a new game state.
  EXPECT_THAT(Queued(), ElementsAre("wwwdl done", "donedl"));

  // Refused redirects: the server is told and sends the file itself.
  struct Case {
    const char *name;
    std::string address;
    int flags;
    const char *printed;
  };
  const Case refused[] = {
      {"the browser flag", server.Url("/files/dl_extra.vkd"), 2, "web browser"},
      {"not http", "ftp://127.0.0.1/x.vkd", 0, "not allowed"},
      {"a file address", "file:///etc/passwd", 0, "not allowed"},
      {"no scheme", "127.0.0.1/x.vkd", 0, "not allowed"},
  };
  std::filesystem::remove(UserFile(kArchive));
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    BeginList(std::string("@") + kArchive + "@" + kArchive);
    Queued();
    PrintCapture capture;
    EXPECT_EQ(Redirect(c.address, c.flags), "");
    EXPECT_THAT(capture.Text(), HasSubstr(c.printed));
    EXPECT_THAT(Queued(), ElementsAre("wwwdl ack", "wwwdl fail"));
    EXPECT_EQ(clDownload.wwwDownload, 0);
    EXPECT_THAT(Cbuf_PendingText(0), ::testing::Not(HasSubstr("quit")));
  }
  // A remote game server may not send the client to a loopback or private address.
  clientConnections[0].serverAddress.ip[0] = 198;
  clientConnections[0].serverAddress.ip[1] = 51;
  for (const char *address : {"http://127.0.0.1:80/x.vkd", "http://localhost/x.vkd", "https://10.1.2.3/x.vkd",
                              "http://192.168.0.9/x.vkd", "http://172.20.0.1/x.vkd", "http://[::1]/x.vkd"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(CL_RedirectAddressAllowed(address));
  }
  EXPECT_TRUE(CL_RedirectAddressAllowed("https://files.example.org/mods/x.vkd"));
  EXPECT_TRUE(CL_RedirectAddressAllowed("http://203.0.113.5:8080/x.vkd"));
  ServerOnLoopback();
  EXPECT_TRUE(CL_RedirectAddressAllowed("http://127.0.0.1:80/x.vkd"));
}

// A refused address as long as the message holds shows its first 926 characters, so the notice fits
// the formatting buffer: the whole of it overran the buffer, which dropped the client.
TEST_F(Downloads, ARefusedLongAddressIsShownCutAndTheDownloadGoesOn) {
  const std::string notice = ", which is not allowed; downloading from the server instead\n";
  const struct {
    size_t length;
    size_t shown;
  } cases[] = {{926, 926}, {927, 926}, {1023, 926}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    const std::string address = "ftp://" + std::string(c.length - 6, 'a');
    BeginList(std::string("@") + kArchive + "@" + kArchive);
    Queued();
    PrintCapture capture;
    EXPECT_EQ(Redirect(address, 0), "");
    EXPECT_THAT(capture.Text(),
                HasSubstr("The server redirected the download to " + address.substr(0, c.shown) + notice));
    EXPECT_THAT(Queued(), ElementsAre("wwwdl ack", "wwwdl fail"));
    EXPECT_EQ(clDownload.wwwDownload, 0);
  }
}

// Blocks over the channel while the file comes over HTTP, or after its transfer could not start:
// the first are no blocks of it, the others are the server's own copy of the file. Either way
// nothing is written but the archive's own temporary file.
TEST_F(Downloads, BlocksBesideARedirectWriteOnlyTheArchivesOwnFiles) {
  vkfixture::HttpServer server;
  const std::string archive = Served(server, 3000, "/dl_extra.vkd");
  const auto userFiles = [&] {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(box_.user))
      if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), box_.user).generic_string());
    return files;
  };

  // During the transfer: passed over without an answer; the transfer brings the file. A redirect
  // after the channel's first block closes the file that block began.
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  EXPECT_EQ(Block(0, std::string(2048, 'x'), 3000), "");
  ASSERT_NE(clDownload.downloadFile, 0);
  Queued();
  EXPECT_EQ(Redirect(server.Url("/dl_extra.vkd"), 0), "");
  ASSERT_EQ(clDownload.wwwDownload, 1);
  EXPECT_EQ(clDownload.downloadFile, 0);
  EXPECT_EQ(Block(1, archive.substr(2048)), "");
  EXPECT_THAT(Queued(), ElementsAre("wwwdl ack"));
  EXPECT_EQ(clDownload.downloadBlock, 1);
  EXPECT_EQ(clDownload.downloadFile, 0);
  EXPECT_EQ(StepHttpToEnd(), "");
  EXPECT_THAT(userFiles(), ElementsAre(kArchive));
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(kArchive)), archive);

  // A transfer that cannot start (a port past 65535, which the address check lets by): the blocks
  // the server then sends are the file, under its own name.
  std::filesystem::remove(UserFile(kArchive));
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  Queued();
  PrintCapture capture;
  EXPECT_EQ(Redirect("http://files.example.org:99999999/dl_extra.vkd", 0), "");
  EXPECT_THAT(capture.Text(), HasSubstr("Failed to initialize download"));
  EXPECT_THAT(Queued(), ElementsAre("wwwdl ack", "wwwdl fail"));
  EXPECT_STREQ(clDownload.downloadName, kArchive);
  EXPECT_EQ(Block(0, archive.substr(0, 2048), 3000), "");
  EXPECT_EQ(Block(1, archive.substr(2048)), "");
  EXPECT_THAT(userFiles(), ElementsAre(std::string(kArchive) + ".tmp"));
  EXPECT_EQ(Block(2, ""), "");
  EXPECT_THAT(userFiles(), ElementsAre(kArchive));
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(kArchive)), archive);
}

TEST_F(Downloads, AnHttpTransferThatGoesOnAfterADisconnectReconnects) {
  vkfixture::HttpServer server;
  const std::string archive = Served(server, 4000, "/dl_extra.vkd");
  CL_SetState(0, CA_CONNECTED);
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  Queued();
  EXPECT_EQ(Redirect(server.Url("/dl_extra.vkd"), 1), "");
  EXPECT_THAT(Queued(), ElementsAre("wwwdl ack", "wwwdl bbl8r"));
  EXPECT_EQ(clDownload.wwwDlDisconnected, 1);
  // The server drops the client; the transfer goes on.
  CL_Disconnect(0);
  EXPECT_EQ(clDownload.wwwDownload, 1);
  mark_ = 0;
  EXPECT_EQ(StepHttpToEnd(), "");
  EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(kArchive)), archive);
  EXPECT_EQ(Cbuf_PendingText(0), "reconnect\n");
  EXPECT_TRUE(Queued().empty());

  // A failure after the disconnect ends in a drop naming the address.
  Cbuf_Execute(0, 0);
  std::filesystem::remove(UserFile(kArchive));
  BeginList(std::string("@") + kArchive + "@" + kArchive);
  EXPECT_EQ(Redirect(server.Url("/missing.vkd"), 1), "");
  CL_Disconnect(0);
  EXPECT_EQ(StepHttpToEnd(), "1:Download failure while getting '" + server.Url("/missing.vkd") + "'\n");
  EXPECT_FALSE(vkfixture::FileExists(UserFile(kArchive)));
}

}  // namespace

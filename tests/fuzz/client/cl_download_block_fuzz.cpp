// Download blocks inside server messages: each input is a run of message bodies (coded as the
// server codes them) for a client that asked for an archive; whatever the blocks hold, the
// expected block only moves forward, the bytes written match the blocks taken, and nothing is
// written outside the download's temporary file. A raised error ends the input, as the drop that
// follows it disconnects the client.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cl_fuzz_client.h"
#include "client/client.h"
#include "database/database_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

constexpr const char *kArchive = "mods/fuzz/fuzz.vkd";
uint8_t g_body[MAX_MSGLEN];
uint8_t g_coded[MAX_MSGLEN * 2];

vkfixture::FsSandbox &Sandbox() {
  static vkfixture::FsSandbox box;
  return box;
}

void PrepareClient() {
  clfuzz::ResetClient();
  clientConnections[0].serverMessageSequence = 100;
  CL_SetState(0, CA_CONNECTED);
}

// Every file under the per-user folder other than the download's own two names.
bool StrayFiles() {
  const std::filesystem::path user = Sandbox().user;
  std::error_code ec;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(user, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), user).generic_string();
    if (name != kArchive && name != std::string(kArchive) + ".tmp") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  clfuzz::StartClient(&Sandbox());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PrepareClient();
  std::filesystem::remove_all(Sandbox().user + "/mods");
  clDownload = {};
  FuzzGuarded([] {
    I_strncpyz(clDownload.downloadList, (std::string("@") + kArchive + "@" + kArchive).c_str(),
               sizeof(clDownload.downloadList));
    CL_NextDownload(0);
  });
  size_t at = 0;
  int lastBlock = clDownload.downloadBlock;
  for (int message = 0; message < 8 && at < size; ++message) {
    size_t length = data[at++];
    if (at < size) length |= static_cast<size_t>(data[at++] & 0x0f) << 8;
    if (length > size - at) length = size - at;
    // Each body is download parts: the part's byte, then the fuzzer's bytes.
    g_body[0] = SVC_DOWNLOAD;
    memcpy(g_body + 1, data + at, length);
    at += length;
    const int n = MSG_HuffmanCompress(static_cast<int>(length) + 1, g_body, g_coded);
    msg_t msg{};
    MSG_InitReadOnly(&msg, g_coded, n);
    MSG_BeginReading(&msg);
    ++clientConnections[0].serverMessageSequence;
    bool parsed = false;
    FuzzGuarded([&] {
      CL_ParseServerMessage(&msg);
      parsed = true;
    });
    Cmd_ResetArgStacks();
    // An error drops the connection, whose disconnect closes the download's file and clears its
    // names as the end of the input does: no later message of this server is read.
    if (!parsed) break;
    if (clDownload.downloadBlock < lastBlock && clDownload.downloadBlock != 0) __builtin_trap();
    lastBlock = clDownload.downloadBlock;
    if (clDownload.downloadCount < 0 || clDownload.downloadCount > 2048 * clDownload.downloadBlock) __builtin_trap();
  }
  if (clDownload.downloadFile) FS_FCloseFile(clDownload.downloadFile);
  clDownload.downloadFile = 0;
  FuzzGuarded([] { CL_ClearDownloadState(); });
  if (StrayFiles()) __builtin_trap();
  return 0;
}

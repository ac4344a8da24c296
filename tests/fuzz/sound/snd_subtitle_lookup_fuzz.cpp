// The subtitle string-file lookups over fuzzed string files: the input is the local copy's text;
// the reference test, the text search (a bad file may end it with a drop error) and the store of
// an entry, after which the stored reference must be found.
#include <cstdio>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/fuzz_guard.h"
#include "sound/snd_local.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
vkfixture::FsSandbox *g_box;
std::string g_localCopy;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  g_box = new vkfixture::FsSandbox();  // kept for the whole run, its folder removed at exit
  vkfixture::RemoveTreeAtExit(g_box->root);
  g_box->WriteBaseArchive();
  g_box->Start();
  g_localCopy = g_box->base + "/main/soundaliases/subtitle.st";
  atexit([] {
    g_box->Stop();
    delete g_box;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  vkfixture::WriteFile(g_localCopy, std::string(reinterpret_cast<const char *>(data), size));
  FuzzGuarded([] {
    SND_SubtitleReferenceExists("SUBTITLE_DOOR_OPEN_2");
    SND_FindSubtitleReference("Hello");
  });
  SND_SetSubtitleEntry("FUZZ_ENTRY", "fuzzed words");
  if (!SND_SubtitleReferenceExists("SUBTITLE_FUZZ_ENTRY")) __builtin_trap();
  return 0;
}

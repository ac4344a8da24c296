// The global sound tables and the alias-file reader over fuzzed text: the first byte picks one of
// the five tables (the other four are good) or an alias file; the rest is that file's text.
#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/core_setup.h"
#include "sound/snd_local.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
const char *const kTables[] = {"reverb.csv", "bus.csv", "curves.csv", "speakermap.csv", "effects.csv"};
const char *const kGood[] = {
    ("name,room,roomHF,roomRolloffFactor,decayTime,decayHFRatio,reflections,reflectionsDelay,reverb,reverbDelay,"
     "diffusion,density,HFReference\ndefault,-10000,0,0,1,0.5,-10000,0.02,-10000,0.04,100,100,5000\n"),
    "name,volumeMod\nsfx,1\nvoice,1\n",
    "default,0,1,1,0,1,0,1,0,1,0,1,0,1,0,1,0\ndefaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
    "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\ndefault,1,2,0,1,1,0,0,0,0\n",
    "name,masterRingmod,reverbRingmod,masterLPRatio,masterLPDB,masterHPRatio,masterHPDB\ndefault,0,0,0,0,0,0\n",
};
int g_fuzzedTable;
std::string g_text;
snd_driver_globals_t g_globals;

bool Reader(const char *path, std::string *text) {
  for (int i = 0; i < 5; ++i)
    if (strstr(path, kTables[i])) {
      *text = i == g_fuzzedTable ? g_text : kGood[i];
      return true;
    }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  // Good tables for the alias rows' names.
  g_fuzzedTable = -1;
  SND_LoadGlobalsWith(&g_globals, Reader);
  SND_SetCurrentGlobals(&g_globals);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  const int pick = data[0] % 6;
  g_text.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  if (pick < 5) {
    g_fuzzedTable = pick;
    static snd_driver_globals_t scratch;
    SND_LoadGlobalsWith(&scratch, Reader);
    for (const snd_curve_t &curve : scratch.curves) {
      SND_EvaluateCurve(&curve, 0.5f);
      SND_EvaluateCurve(&curve, -1.0f);
    }
    for (const snd_speaker_map_t &map : scratch.speakerMaps)
      for (const snd_speaker_layout_t &layout : map.layouts) SND_ExpandSpeakerLayout(&layout, 6);
    return 0;
  }
  // The alias reader sees text up to its first terminator, as a file buffer ends with one.
  const std::string text = g_text.c_str();
  try {
    RecoveryPoint recovery;
    SND_ReadAliasText(text.c_str(), "soundaliases/fuzz.csv", "mp_demo");
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  return 0;
}

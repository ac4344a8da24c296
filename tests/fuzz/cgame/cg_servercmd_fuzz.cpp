// The client game's server commands: each input is a run of command lines, each tokenised as the
// client hands it over and run through the dispatch on a client game with a few configstrings set.
// Indices from the line must be checked before they reach a table; drop errors are the only way out.
#include <string>

#include "cg_fuzz_support.h"
#include "cgame/cg_servercmds.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  vkfixture::StartFuzzedClientGame();
  cg_serverCmdState[0] = cg_servercmd_state_t{};
  vkfixture::ClientSetConfigStrings({{CS_SCRIPT_MENUS + 1, "team_select"},
                                     {CS_SOUND_ALIASES + 255, "alias"},
                                     {CS_CLIENT_SYSTEMS + 8, "\\n\\doors"},
                                     {CS_FOGVARS, "1 2 3 4 1 0.5 0 250"},
                                     {CS_VISION_NAKED, "nothere 100"}});
  const std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    FuzzGuarded([&] {
      Cmd_TokenizeString(line.c_str());
      CG_ServerCommand(0);
      Cmd_EndTokenizedString();
    });
  }
  CG_ClearServerCmdEffects();
  return 0;
}

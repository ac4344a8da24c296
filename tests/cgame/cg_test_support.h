#pragma once
// The client game's tests: a started core, a game folder with a small map and the demo content's
// shock files, a configstring set in the client's game state, and snapshots placed in the client's
// rings as its parser stores them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cgame/cg_local.h"
#include "collision/collision_public.h"
#include "cgame/cg_servercmds.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/drop_error.h"
#include "fixtures/spine_test_support.h"
#include "fixtures/map_fixture.h"
#include "fixtures/mantle_fixture.h"
#include "modelwriter/modelwriter.h"
#include "script/script_public.h"

namespace cgtest {

inline std::string ReadSourceFile(const std::string &relative) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteGameFile(const std::string &path, const std::string &text) {
  fixtures::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The animation files a description of the project's content makes ("models/<name>").
inline void WriteContentAnims(const std::string &description) {
  std::map<std::string, modelwriter::Bytes> files;
  std::string error;
  if (!modelwriter::BuildFromText(ReadSourceFile("content/models/" + description), &files, &error)) ADD_FAILURE() << error;
  for (const auto &[path, bytes] : files) fixtures::WriteFileBytes(path, bytes);
}

// Whether the services the server commands reach were handed this line.
inline bool HasServerCmdEffect(const std::string &line) {
  for (const std::string &e : CG_ServerCmdEffects())
    if (e == line) return true;
  return false;
}

inline void SetConfigStrings(const std::map<int, std::string> &strings) { vkfixture::ClientSetConfigStrings(strings); }

// The text of a raised drop error ("1:<message>"), or "" when f returned.
template <typename F>
std::string ErrorOf(F f) {
  const std::string error = DropError(f);
  return error == "<none>" ? "" : "1:" + error;
}

// The configstrings a server of the demo game sends for the test map.
inline std::map<int, std::string> DefaultConfigStrings() {
  return {
      {CS_SERVERINFO, "\\g_gametype\\dm\\mapname\\cgtest\\sv_hostname\\Test Host\\sv_maxclients\\24"},
      {CS_GAME_NAME, "trh"},
  };
}

class ClientGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    vkfixture::ClientRecordsReset();
    files_ = std::make_unique<fixtures::GameFiles>();
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::SmallWorld());
    // The demo content's shock files and the shared rules' tables a client without a local server loads.
    for (const char *path : {"shock/default.shock", "shock/flashbang.shock", "info/bullet_penetration_mp",
                             "animtrees/multiplayer.atr", "mp/playeranim.script", "mp/playeranimtypes.txt",
                             "aim_assist/view_input_0.graph", "aim_assist/view_input_1.graph",
                             "aim_assist/view_input_2.graph", "aim_assist/view_input_3.graph",
                             "fx/impacts_common.csv"})
      WriteGameFile(path, ReadSourceFile(std::string("content/main/") + path));
    fixtures::WriteMantleAnims();
    // The player animations the script plays, and the stand-ins for missing ones.
    WriteContentAnims("player_anims.txt");
    WriteContentAnims("default_anims.txt");
    // The animations live on this test's hunk; the client game builds them again.
    Mantle_ForgetAnims();
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    Dvar_RegisterBool("useFastFile", false, 0, "Use fast files");
    Dvar_SetBoolByName("useFastFile", false);
    CG_RegisterDvars();
    // The cases' file system carries no client scripts; the cases that run them switch them on.
    Dvar_SetBoolByName("cg_usingClientScripts", false);
    // Every case starts on a map whose media no earlier start (perhaps one that failed) loaded.
    cgsArray[0].mediaLoaded = 0;
    strings_ = DefaultConfigStrings();
    SetConfigStrings(strings_);
  }
  void TearDown() override {
    if (started_) CG_Shutdown(0);
    Mantle_ForgetAnims();
    files_.reset();
  }
  // Starts the client game; the raised error ("" when it started).
  std::string Start() {
    SetConfigStrings(strings_);
    const std::string error = ErrorOf([] { CG_Init(0, 0, 0, 0); });
    started_ = error.empty();
    return error;
  }

  void Push(int serverTime, const std::vector<entity_state_t> &entities = {},
            const std::vector<client_state_t> &clientStates = {}, int snapFlags = 0,
            const player_state_t *ps = nullptr) {
    vkfixture::ClientPushSnapshot(serverTime, entities, clientStates, snapFlags, ps);
  }
  // Runs the snapshot processing at a client-game time.
  void ProcessAt(int time) {
    cgArray[0].time = time;
    CG_ProcessSnapshots(0);
  }

  std::unique_ptr<fixtures::GameFiles> files_;
  std::map<int, std::string> strings_;
  bool started_ = false;
};

inline entity_state_t Entity(int number, int eType = ET_GENERAL) {
  entity_state_t s{};
  s.number = number;
  s.eType = eType;
  s.groundEntityNum = ENTITYNUM_NONE;
  return s;
}

inline client_state_t ClientState(int clientNum, const char *name) {
  client_state_t c{};
  c.clientIndex = clientNum;
  snprintf(c.name, sizeof(c.name), "%s", name);
  return c;
}

// An entity text in place of the loaded map's while it lives.
class EntityText {
 public:
  explicit EntityText(const std::string &text) : text_(text), saved_(cm.mapEnts) {
    record_.name = "test";
    record_.entityString = text_.data();
    record_.numEntityChars = static_cast<int>(text_.size() + 1);
    cm.mapEnts = &record_;
  }
  ~EntityText() { cm.mapEnts = saved_; }

 private:
  std::string text_;
  col_map_ents_t record_{};
  col_map_ents_t *saved_;
};

}  // namespace cgtest

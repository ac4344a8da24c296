// The client game's dvars (defaults, domains, flags, descriptions, the mature pair, registering
// twice) and the state it keeps across a renderer restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_local.h"
#include "fixtures/spine_test_support.h"

namespace {

// Registers the client game's dvars and reads them back by name, then runs the renderer restart
// archive through a memory file in both directions. The dvar tests share one process-wide table,
// which SetUp registers again without resetting, so a value set in one test can be seen by the
// next; the field of view test puts its 65 back for that reason. The archive test stands outside
// the fixture and works on cgArray[0], which it clears when done.
class ClientGameDvars : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    CG_RegisterDvars();
  }
};

TEST_F(ClientGameDvars, RowsHaveTheirDefaultDomainFlagsAndDescription) {
  struct Row {
    const char *name;
    dvar_type_t type;
    // The reset value as displayed text, so one column serves every dvar type.
    const char *reset;
    uint16_t flags;
    // Null asks only that the dvar has some description that is not empty.
    const char *description;
  };
  const Row rows[] = {
      {"cg_usingClientScripts", DVAR_TYPE_BOOL, "1", DVAR_CHEAT, "True, if client scripts are enabled."},
      {"cg_cursorHints", DVAR_TYPE_INT, "4", DVAR_ARCHIVE,
       "Draw cursor hints where:\n 0: no hints\n\t1:\tsin size pulse\n\t2:\tone way size pulse\n\t3:\talpha "
       "pulse\n\t4:\tstatic image"},
      {"cg_fov", DVAR_TYPE_FLOAT, "65", DVAR_ARCHIVE, "The field of view angle in degrees"},
      {"cg_viewVehicleInfluenceGunner", DVAR_TYPE_FLOAT_3, "1 1 1", DVAR_CHEAT | DVAR_GROUP_1000,
       "The influence on the view from being a vehicle gunner"},
      {"cg_drawFPS", DVAR_TYPE_ENUM, "Off", DVAR_ARCHIVE, "Draw frames per second"},
      {"cg_debugInfoCornerOffset", DVAR_TYPE_FLOAT_2, "0 0", DVAR_ARCHIVE,
       "Offset from top-right corner, for cg_drawFPS, etc"},
      {"cg_hudStanceFlash", DVAR_TYPE_COLOR, "1 1 1 1", 0, "The background color of the flash when the stance changes"},
      {"cg_hudGrenadeIndicatorTargetColor", DVAR_TYPE_FLOAT_4, "1 1 1 1", 0, ""},
      {"cg_predictItems", DVAR_TYPE_BOOL, "1", DVAR_ARCHIVE | DVAR_USERINFO,
       "Turn on client side prediction for item pickup"},
      {"g_synchronousClients", DVAR_TYPE_BOOL, "0", DVAR_SYSTEMINFO,
       "Client is synchronized to the server - allows smooth demos"},
      {"cg_weaponleftbone", DVAR_TYPE_STRING, "tag_weapon_left", 0, "Left hand weapon bone name"},
      {"g_compassShowEnemies", DVAR_TYPE_BOOL, "0", DVAR_SERVERINFO | DVAR_CHEAT,
       "Whether enemies are visible on the compass at all times"},
      {"cg_motionblur_duration", DVAR_TYPE_INT, "2500", DVAR_ARCHIVE | DVAR_CHEAT, "Sets radial motion blur duration"},
      {"cg_canSeeFriendlyFrustumMinDistance", DVAR_TYPE_FLOAT, "100", DVAR_CHEAT, nullptr},
      {"cg_invalidCmdHintBlinkInterval", DVAR_TYPE_INT, "600", DVAR_ARCHIVE, nullptr},
  };
  for (const Row &r : rows) {
    const dvar_t *d = Dvar_FindVar(r.name);
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->type, r.type) << r.name;
    // The std::string on the right makes this a comparison of text, not of pointers.
    EXPECT_EQ(Dvar_DisplayableResetValue(d), std::string(r.reset)) << r.name;
    // Only the bits in 0x10ff are compared; a dvar may carry others without failing its row.
    EXPECT_EQ(d->flags & 0x10ff, r.flags) << r.name;
    if (r.description) EXPECT_STREQ(d->description, r.description) << r.name;
    else EXPECT_TRUE(d->description && d->description[0]) << r.name;
  }
  // The shared rules' dvars come with the block.
  EXPECT_NE(Dvar_FindVar("mantle_enable"), nullptr);
}

TEST_F(ClientGameDvars, TheFieldOfViewStaysWithinItsDomain) {
  // 50 and -1 lie below the domain of 65 to 80 and 90 above it. The checks ask only that the value
  // stays inside, so refusing and clamping would both pass.
  for (const char *value : {"50", "90", "-1"}) {
    Dvar_SetFromStringByNameFromSource("cg_fov", value, DVAR_SOURCE_EXTERNAL);
    EXPECT_GE(Dvar_GetFloatByName("cg_fov"), 65.0f) << value;
    EXPECT_LE(Dvar_GetFloatByName("cg_fov"), 80.0f) << value;
  }
  // Inside the domain, so it must be taken exactly; it also differs from the default 65, which
  // lets the next check tell a kept value from a reset one.
  Dvar_SetFromStringByNameFromSource("cg_fov", "72", DVAR_SOURCE_EXTERNAL);
  EXPECT_EQ(Dvar_GetFloatByName("cg_fov"), 72.0f);
  // Registering the block again keeps what was set.
  CG_RegisterDvars();
  EXPECT_EQ(Dvar_GetFloatByName("cg_fov"), 72.0f);
  Dvar_SetFromStringByNameFromSource("cg_fov", "65", DVAR_SOURCE_INTERNAL);
}

TEST_F(ClientGameDvars, MatureContentFollowsTheProcessSetting) {
  // Set before registering, because the registration below is what carries the process setting
  // into cg_mature.
  Com_SetMatureContentAllowed(false);
  CG_RegisterDvars();
  const dvar_t *mature = Dvar_FindVar("cg_mature");
  EXPECT_FALSE(mature->current.enabled);
  EXPECT_TRUE(mature->flags & DVAR_ROM);
  EXPECT_TRUE(Dvar_FindVar("cg_allow_mature")->flags & DVAR_ROM);
  // An external source stands for a user's attempt to change it; the read-only flag has to keep
  // the value false.
  Dvar_SetFromStringByNameFromSource("cg_mature", "1", DVAR_SOURCE_EXTERNAL);
  EXPECT_FALSE(Dvar_GetBoolByName("cg_mature"));
}

TEST(ClientGameArchive, TheStateReadsBackTheBytesItWrote) {
  SpineTestInitCore();
  cgame_glob_t &cg = cgArray[0];
  // Slots get different values (hudShowTimes[5] is 6000, pulseTextSoundTimes[31] is -31), so a
  // shifted or shortened array shows up in the last element.
  const auto fill = [&] {
    for (int i = 0; i < 6; ++i) cg.hudShowTimes[i] = 1000 * (i + 1);
    cg.hudVisible = 1;
    snprintf(cg.objectiveText, sizeof(cg.objectiveText), "Hold the bridge");
    snprintf(cg.toggleMenuName, sizeof(cg.toggleMenuName), "scoreboard");
    snprintf(cg.nakedVisionName, sizeof(cg.nakedVisionName), "mp_demo");
    snprintf(cg.nightVisionName, sizeof(cg.nightVisionName), "default_night");
    for (int i = 0; i < 32; ++i) cg.pulseTextSoundTimes[i] = -i;
  };
  fill();
  std::vector<uint8_t> buffer(64 * 1024), again(64 * 1024);
  memfile_t *out = new memfile_t;
  MemFile_InitForWriting(out, static_cast<int>(buffer.size()), buffer.data(), true, false, false);
  // The same function saves and restores; the direction comes from how the memory file was opened,
  // which keeps the order of fields the same both ways.
  CG_ArchiveState(0, out);
  MemFile_EndSegment(out);
  // Read before the shutdown, and used both as the length to read back and as the length to
  // compare.
  const int written = out->bytesUsed;
  MemFile_Shutdown(out);
  // Wiped in between, so whatever is found after reading can only have come from the buffer.
  memset(static_cast<void *>(&cg), 0, sizeof(cg));
  memfile_t *in = new memfile_t;
  MemFile_InitForReading(in, written, buffer.data(), true, false, false);
  CG_ArchiveState(0, in);
  MemFile_Shutdown(in);
  EXPECT_EQ(cg.hudShowTimes[5], 6000);
  EXPECT_STREQ(cg.objectiveText, "Hold the bridge");
  EXPECT_STREQ(cg.nightVisionName, "default_night");
  EXPECT_EQ(cg.pulseTextSoundTimes[31], -31);
  // Written again, the restored state gives the same bytes.
  MemFile_InitForWriting(out, static_cast<int>(again.size()), again.data(), true, false, false);
  CG_ArchiveState(0, out);
  MemFile_EndSegment(out);
  // An assertion that stops the test, since the byte comparison below is meaningful only when both
  // runs have the same length.
  ASSERT_EQ(out->bytesUsed, written);
  // Comparing bytes also covers archived fields that have no check of their own above: one lost on
  // reading would be written back as zero.
  EXPECT_EQ(memcmp(buffer.data(), again.data(), written), 0);
  MemFile_Shutdown(out);
  delete out;
  delete in;
  // cgArray is global, so the filled values are cleared for the tests that follow.
  memset(static_cast<void *>(&cg), 0, sizeof(cg));
}

}  // namespace

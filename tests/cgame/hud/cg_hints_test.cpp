// The prompts naming the player's keys: the cursor hint's fade after looking away and its weapon
// icon's shape, the hold-breath key's fall-backs, the invalid-command blink, the seat hints of a
// vehicle once a stay, the mantle and mount hints, a spectator's key hints and the follow banner.
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"

using hudtest::HudTest;

namespace {

// The index of the one weapon these cases define; a cursor hint for it is 6 + kRifle.
constexpr int kRifle = 1;

// The English strings of the references the hints use, a file per reference prefix.
struct string_file_t {
  // The entries leave out the version line and the end marker, which LoadStrings puts around them.
  const char *path;
  const char *entries;
};
// A reference is looked up as the file's name, an underscore and the entry, so WEAPON_RIFLE is
// RIFLE in weapon.str. The key's name replaces &&1, and the expected texts in the cases are these
// strings filled in.
const string_file_t kStringFiles[] = {
    {"localizedstrings/platform.str",
     "REFERENCE PICKUPNEWWEAPON\nLANG_ENGLISH \"Press &&1 to pick up\"\n"
     "REFERENCE HOLD_BREATH\nLANG_ENGLISH \"Hold &&1 to steady\"\n"
     "REFERENCE MANTLE\nLANG_ENGLISH \"Press &&1 to climb\"\n"
     "REFERENCE MOUNT\nLANG_ENGLISH \"Press &&1 to mount\"\n"
     "REFERENCE SWITCHSEATS\nLANG_ENGLISH \"Press &&1 to switch seats\"\n"
     "REFERENCE GUNNERDUCK\nLANG_ENGLISH \"Press &&1 to duck\"\n"
     "REFERENCE FRONTMG\nLANG_ENGLISH \"Press &&1 to fire the gun\"\n"
     "REFERENCE THIRDPERSON_PC\nLANG_ENGLISH \"&&1 third person\"\n"
     "REFERENCE FOLLOWNEXTPLAYER\nLANG_ENGLISH \"&&1 next\"\n"
     "REFERENCE FOLLOWPREVIOUSPLAYER\nLANG_ENGLISH \"&&1 previous\"\n"
     "REFERENCE FOLLOWSTOP\nLANG_ENGLISH \"&&1 stop\"\n"},
    {"localizedstrings/cgame.str",
     "REFERENCE SPECTATOR\nLANG_ENGLISH \"Spectator\"\n"
     "REFERENCE FOLLOWING\nLANG_ENGLISH \"Following\"\n"},
    {"localizedstrings/weapon.str",
     "REFERENCE NO_FRAG_GRENADE\nLANG_ENGLISH \"No grenades\"\n"
     "REFERENCE NO_SPECIAL_GRENADE\nLANG_ENGLISH \"No special grenades\"\n"
     "REFERENCE RIFLE\nLANG_ENGLISH \"Rifle\"\n"},
    {"localizedstrings/key.str", "REFERENCE UNBOUND\nLANG_ENGLISH \"UNBOUND\"\n"},
};
// Holds the file that the read hook hands out. It is global because the hook is a lambda without
// captures.
std::string g_fileText;

// The commands with a key, and the key's name.
std::map<std::string, std::string> g_bound;
// Carries the name from the key lookup to the name lookup. The pointer handed out is good only
// until the next command is looked up, as that assigns the string anew.
std::string g_keyName;

// Puts a font, strings, key bindings and one weapon of its own in place of the global ones, so
// that texts and sizes are known. The saved globals must be restored in TearDown, because they
// point at members that die with the fixture.
class Hints : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    glyphs_ = hudtest::EightPixelGlyphs();  // every letter 8 pixels wide
    font_ = {"fonts/testFont", 16, 96, nullptr, nullptr, glyphs_.data()};
    savedAssets_ = uiAssets;
    uiAssets.smallFont = uiAssets.normalFont = uiAssets.bigFont = uiAssets.extraBigFont = uiAssets.boldFont =
        uiAssets.objectiveFont = &font_;
    for (const char *name : {"ui_smallFont", "ui_bigFont", "ui_extraBigFont"})
      if (!Dvar_FindVar(name)) Dvar_RegisterFloat(name, 0.25f, 0, 1, 0, "font size");
    struct int_dvar {
      const char *name;
      int value, max;
    };
    // A dvar that already exists keeps its value; the defaults here are what the timing cases
    // count with, such as 1800 ms for the refused command's hint and 600 ms for its blink.
    for (const int_dvar &d : {int_dvar{"cg_cursorHints", 4, 4}, int_dvar{"cg_hintFadeTime", 100, 1 << 30},
                              int_dvar{"cg_seatHintFadeTime", 2000, 1 << 30},
                              int_dvar{"cg_invalidCmdHintDuration", 1800, 1 << 30},
                              int_dvar{"cg_invalidCmdHintBlinkInterval", 600, 1 << 30}})
      if (!Dvar_FindVar(d.name)) Dvar_RegisterInt(d.name, d.value, 0, d.max, 0, "hint");
    for (const char *name : {"cg_weaponHintsTrh1Style", "cg_drawBreathHint", "cg_descriptiveText"})
      if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, true, 0, "hint");
    if (!Dvar_FindVar("ui_hud_hardcore")) Dvar_RegisterBool("ui_hud_hardcore", false, 0, "hard core");
    Loc_RegisterDvars();
    // The strings come from loose files.
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
    LoadStrings();
    savedClient_ = uiClient;
    g_bound.clear();
    // Stands in for the key bindings: it returns the number of keys found, 0 or 1. The key number
    // is the same for every command, so the name travels through g_keyName and must be asked for
    // before the next lookup.
    uiClient.findKeysBoundToCommand = [](int, const char *command, int keys[2], bool) {
      const auto it = g_bound.find(command);
      if (it == g_bound.end()) return 0;
      g_keyName = it->second;
      keys[0] = 'k';
      return 1;
    };
    uiClient.keyNumberToName = [](int, bool) -> const char * { return g_keyName.c_str(); };
    savedDef_ = bg_weaponDefs[kRifle];
    savedWeapons_ = bg_numWeapons;
    rifle_ = {};
    rifle_.internalName = "rifle_mp";
    rifle_.displayName = "WEAPON_RIFLE";
    rifle_.hudIcon = R_MaterialForHandle(R_RegisterMaterialHandle("hud_rifle"));
    bg_weaponDefs[kRifle] = &rifle_;
    // With a count of 1, index 1 is the last valid weapon.
    bg_numWeapons = 1;
    cg_hintStates[0] = {};
    CG_ClearInvalidCmdHint(0);
  }
  // Undoes SetUp: the weapon, the key services and the fonts go back before the base class tears
  // down, so nothing global still points into this object.
  void TearDown() override {
    cg_hintStates[0] = {};
    CG_ClearInvalidCmdHint(0);
    bg_weaponDefs[kRifle] = savedDef_;
    bg_numWeapons = savedWeapons_;
    uiClient = savedClient_;
    uiAssets = savedAssets_;
    g_bound.clear();
    Loc_ClearStrings();
    HudTest::TearDown();
  }
  // Loads the string table through temporary file hooks and then restores the old ones. Strings
  // loaded earlier are cleared first, so only the entries above can be found.
  static void LoadStrings() {
    const com_hooks_t saved = com_hooks;
    // Ignores the path and returns whatever g_fileText holds, so that must be filled before each
    // load. The copy includes the closing zero but the returned length does not, and the buffer
    // comes from new[] to match the delete[] in freeFile.
    com_hooks.readFile = [](const char *, void **buffer) {
      char *copy = new char[g_fileText.size() + 1];
      memcpy(copy, g_fileText.c_str(), g_fileText.size() + 1);
      *buffer = copy;
      return static_cast<int>(g_fileText.size());
    };
    com_hooks.freeFile = [](void *buffer) { delete[] static_cast<char *>(buffer); };
    Loc_ClearStrings();
    for (const string_file_t &file : kStringFiles) {
      g_fileText = std::string("VERSION \"1\"\n") + file.entries + "ENDMARKER\n";
      const char *error = Loc_LoadStringFile(file.path, false);
      EXPECT_EQ(error, nullptr) << error;
    }
    com_hooks = saved;
  }
  // The predicted player state, which is separate from Ps(). The cases set the cursor hint, the
  // aimed weapon and the mantle flags here, but vehicle and spectator flags in Ps(); setting the
  // other one would not reach the hint.
  static player_state_t &Pps() { return cgArray[0].predictedPlayerState; }
  // A square item of 40 by 40 virtual units, so a change of an icon's shape shows directly in its
  // width and height.
  cg_owner_draw_t Request(int ownerDraw) {
    cg_owner_draw_t r{};
    r.ownerDraw = ownerDraw;
    r.x = 320;
    r.y = 300;
    r.w = 40;
    r.h = 40;
    r.font = &font_;
    r.scale = 0.25f;
    r.color = color_;
    r.textStyle = 3;
    return r;
  }
  template <typename Draw>
  std::vector<r_2d_command_t> Run(Draw draw, int ownerDraw) {
    R_Clear2DCallLog();
    draw(Request(ownerDraw), 0);
    return R_2DCallLog();
  }
  // Keeps the order of drawing, so texts[0] is the line drawn first.
  static std::vector<r_2d_command_t> Of(const std::vector<r_2d_command_t> &cmds, r_2d_kind_t kind) {
    std::vector<r_2d_command_t> out;
    for (const r_2d_command_t &c : cmds)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  // For the hints that take no item but only the local client; it returns the text commands alone.
  static std::vector<r_2d_command_t> Frame(void (*draw)(int)) {
    R_Clear2DCallLog();
    draw(0);
    return Of(R_2DCallLog(), R_2D_TEXT);
  }
  // Requests are in virtual units while the log holds real pixels, so expected sizes and distances
  // are multiplied by these.
  static float ScaleX() { return CL_ViewPlacement()->scaleVirtualToReal[0]; }
  static float ScaleY() { return CL_ViewPlacement()->scaleVirtualToReal[1]; }

  float color_[4] = {1, 1, 1, 1};
  font_t font_{};
  std::vector<uint8_t> glyphs_;
  ui_assets_t savedAssets_{};
  ui_client_services_t savedClient_{};
  weapon_def_t rifle_{};
  weapon_def_t *savedDef_ = nullptr;
  int savedWeapons_ = 0;
};

TEST_F(Hints, TheCursorHintFadesAfterLookingAwayByItsFadeTime) {
  struct row_t {
    int fadeTime;
    int since;  // ms since the player looked away
    float alpha;  // < 0: nothing shown
  };
  // Only the last 100 ms of the fade time dim the hint. With 2000 ms it is still full at 1900,
  // then (2000 - 1950) / 100 = 0.5 and (2000 - 1999) / 100 = 0.01, and at exactly 2000 it is gone.
  const row_t rows[] = {{100, 0, 1.0f},  {100, 50, 0.5f},    {100, 100, -1},   {2000, 1900, 1.0f},
                        {2000, 1950, 0.5f}, {2000, 1999, 0.01f}, {2000, 2000, -1}};
  for (const row_t &row : rows) {
    SCOPED_TRACE(testing::Message() << "fade " << row.fadeTime << " after " << row.since);
    Dvar_SetInt(Dvar_FindVar("cg_hintFadeTime"), row.fadeTime);
    cg_hintStates[0] = {};
    Cg().time = 100000;
    Pps().cursorHint = 6;
    Pps().cursorHintString = -1;
    // The first draw, while the hint is looked at, stores it in the hint state; the draw after the
    // look away has only that memory to show.
    std::vector<r_2d_command_t> texts = Of(Run(CG_DrawCursorHint, 72), R_2D_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Spectator");
    EXPECT_FLOAT_EQ(texts[0].color[3], 1.0f) << "while looked at";
    Pps().cursorHint = 0;
    Cg().time += row.since;
    texts = Of(Run(CG_DrawCursorHint, 72), R_2D_TEXT);
    if (row.alpha < 0) {
      EXPECT_TRUE(texts.empty());
      EXPECT_EQ(cg_hintStates[0].cursorHint, 0) << "forgotten at the end of its fade";
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NEAR(texts[0].color[3], row.alpha, 1e-4f);
    }
  }
  // A seat hint keeps its own, longer fade.
  cg_hintStates[0] = {};
  Pps().cursorHint = 2;
  Run(CG_DrawCursorHint, 72);
  EXPECT_EQ(cg_hintStates[0].cursorHintFadeTime, 2000);
}

TEST_F(Hints, AHintLastSeenBeforeAClockJumpAcrossTheIntRangeHasFaded) {
  Dvar_SetInt(Dvar_FindVar("cg_hintFadeTime"), 100);
  cg_hintStates[0] = {};
  Cg().time = -2000000000;
  Pps().cursorHint = 6;
  Pps().cursorHintString = -1;
  ASSERT_EQ(Of(Run(CG_DrawCursorHint, 72), R_2D_TEXT).size(), 1u);
  Pps().cursorHint = 0;
  // The distance is 4,000,000,000 ms, more than an int holds. Wrapped it would be -294,967,296,
  // which is less than the fade time of 100 and would keep the hint on screen.
  Cg().time = 2000000000;
  EXPECT_TRUE(Of(Run(CG_DrawCursorHint, 72), R_2D_TEXT).empty());
}

TEST_F(Hints, AWeaponHintNamesTheKeyAndTheWeaponAndShapesItsIconByRatio) {
  g_bound["+activate"] = "F";
  struct row_t {
    int ratio;
    float widthFactor, heightFactor;
  };
  // From the 40 by 40 item, ratio 0 keeps 40 by 40, ratio 1 doubles the width to 80 by 40, and
  // ratio 2 also halves the height to 80 by 20.
  for (const row_t &row : {row_t{0, 1, 1}, row_t{1, 2, 1}, row_t{2, 2, 0.5f}}) {
    SCOPED_TRACE(row.ratio);
    rifle_.hudIconRatio = row.ratio;
    cg_hintStates[0] = {};
    Pps().cursorHint = 6 + kRifle;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawCursorHint, 72);
    const std::vector<r_2d_command_t> texts = Of(cmds, R_2D_TEXT), pics = Of(cmds, R_2D_STRETCH_PIC);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Press F to pick up Rifle");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].material, "hud_rifle");
    EXPECT_FLOAT_EQ(pics[0].w, 40.0f * row.widthFactor * ScaleX());
    EXPECT_FLOAT_EQ(pics[0].h, 40.0f * row.heightFactor * ScaleY());
  }
  // A spectator's look at a weapon offers nothing to pick up.
  Ps().otherFlags = 0x8;
  // Cleared so that the hint remembered from the last row cannot still be fading. The cursor hint
  // itself stays set, so the flag alone makes the result empty.
  cg_hintStates[0] = {};
  EXPECT_TRUE(Run(CG_DrawCursorHint, 72).empty());
}

TEST_F(Hints, HoldBreathNamesTheFirstBoundOfItsThreeCommands) {
  // The hint needs all three together: a scope reticle on the weapon, that weapon in hand and a
  // position fraction of exactly 1. The end of the case takes the last two apart one at a time.
  rifle_.adsOverlayReticle = 1;
  Pps().weapon = kRifle;
  Pps().fWeaponPosFrac = 1.0f;
  struct row_t {
    std::map<std::string, std::string> bound;
    const char *text;
  };
  // Each row drops the command that won the row before, which shows the order of the fall-backs. A
  // map sorts +breath_sprint first, so the order tested is that of the lookups and not of the
  // container. With nothing bound, the text for an unbound key fills the gap.
  const row_t rows[] = {
      {{{"+holdbreath", "SHIFT"}, {"+melee_breath", "E"}, {"+breath_sprint", "Q"}}, "Hold SHIFT to steady"},
      {{{"+melee_breath", "E"}, {"+breath_sprint", "Q"}}, "Hold E to steady"},
      {{{"+breath_sprint", "Q"}}, "Hold Q to steady"},
      {{}, "Hold UNBOUND to steady"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.text);
    g_bound = row.bound;
    const std::vector<r_2d_command_t> texts = Of(Run(CG_DrawHoldBreathHint, 71), R_2D_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, row.text);
  }
  // Not fully aimed, or without a scope: no hint.
  Pps().fWeaponPosFrac = 0.99f;
  EXPECT_TRUE(Run(CG_DrawHoldBreathHint, 71).empty());
  Pps().fWeaponPosFrac = 1.0f;
  rifle_.adsOverlayReticle = 0;
  EXPECT_TRUE(Run(CG_DrawHoldBreathHint, 71).empty());
}

TEST_F(Hints, TheInvalidCommandHintBlinksRestartingOnlyOnANewKind) {
  const int start = Cg().time;
  CG_SetInvalidCmdHint(0, 2);
  // The alpha climbs from 0 to 1 in each 600 ms interval, so 300 ms gives 0.5.
  Cg().time = start + 300;
  std::vector<r_2d_command_t> texts = Of(Run(CG_DrawInvalidCmdHint, 113), R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "No grenades");
  EXPECT_NEAR(texts[0].color[3], 0.5f, 1e-5f) << "half way up its saw-tooth";
  // Had this restarted the blink, the alpha would be 0 at once, as it is for the new kind below.
  CG_SetInvalidCmdHint(0, 2);  // the same refusal again keeps the blink going
  texts = Of(Run(CG_DrawInvalidCmdHint, 113), R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].color[3], 0.5f, 1e-5f);
  CG_SetInvalidCmdHint(0, 3);  // another kind starts it anew
  texts = Of(Run(CG_DrawInvalidCmdHint, 113), R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "No special grenades");
  EXPECT_FLOAT_EQ(texts[0].color[3], 0.0f);
  // Kind 4 has no text; past its duration the hint ends.
  Cg().time = start + 300 + 1801;
  EXPECT_TRUE(Run(CG_DrawInvalidCmdHint, 113).empty());
  EXPECT_EQ(CG_GetInvalidCmdHint(0).kind, 0);
  // Set afresh at the current time, so the empty result comes from the kind and not from an
  // expired duration.
  CG_SetInvalidCmdHint(0, 4);
  EXPECT_TRUE(Run(CG_DrawInvalidCmdHint, 113).empty());
}

TEST_F(Hints, TheSeatHintShowsOncePerSeatKindAndStayInTheVehicle) {
  g_bound["weapnext"] = "N";
  g_bound["gocrouch"] = "C";
  Ps().eFlags = 0x4000;
  Ps().vehiclePos = 0;
  std::vector<r_2d_command_t> texts = Frame(CG_DrawVehicleKeyHints);
  ASSERT_EQ(texts.size(), 1u) << "the driver without the front gun sees one line";
  EXPECT_EQ(texts[0].text, "Press N to switch seats");
  EXPECT_FLOAT_EQ(texts[0].color[3], 1.0f);
  // The hint is at full strength at first and gone 3000 ms after it began; at 2500 the last second
  // is half over, hence 0.5.
  Cg().time += 2500;
  texts = Frame(CG_DrawVehicleKeyHints);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].color[3], 0.5f, 1e-5f);
  Cg().time += 500;
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
  // A passenger's seat prompts once, with the duck line below.
  Ps().vehiclePos = 1;
  texts = Frame(CG_DrawVehicleKeyHints);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, "Press C to duck");
  // The second line stands 26 virtual units under the first.
  EXPECT_FLOAT_EQ(texts[1].y - texts[0].y, 26.0f * ScaleY());
  Cg().time += 3000;
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
  // Back in the driver's seat: already shown this stay.
  Ps().vehiclePos = 0;
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
  // Out and in again: a new stay prompts again.
  Ps().eFlags = 0;
  // This frame outside the vehicle is needed: the stay ends when the drawing code sees the flag
  // cleared. Going straight from clear to set between two frames would look like one unbroken
  // stay.
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
  Ps().eFlags = 0x4000;
  EXPECT_EQ(Frame(CG_DrawVehicleKeyHints).size(), 1u);
  // A driver whose vehicle has a front gun is told its key too.
  cg_hintStates[0] = {};
  g_bound["+frag"] = "G";
  // For a driver, this bit in the client's perks adds the line for the front gun, whose key is
  // that of +frag.
  Cg().animScriptData.clientInfo[0].perks = 1 << 28;
  texts = Frame(CG_DrawVehicleKeyHints);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, "Press G to fire the gun");
  // Hard-core play shows none.
  Dvar_SetBool(Dvar_FindVar("ui_hud_hardcore"), true);
  // Forgets the stay once more, so the empty frame is due to the hard-core setting and not to
  // hints already shown.
  cg_hintStates[0] = {};
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
}

// The client game's time follows the server's snapshots, which can start anywhere in the int range:
// a hint begun near the least time has long ended at the greatest, not begun again.
TEST_F(Hints, ASeatHintBegunAtTheLeastTimeHasEndedAtTheGreatest) {
  g_bound["weapnext"] = "N";
  Ps().eFlags = 0x4000;
  Ps().vehiclePos = 0;
  // From here to the greatest int is 4,294,967,285 ms. Wrapped into an int that is -11, which
  // would look like a hint that has only just begun, so the elapsed time has to be taken in a
  // wider range.
  Cg().time = INT_MIN + 10;
  ASSERT_EQ(Frame(CG_DrawVehicleKeyHints).size(), 1u);
  Cg().time = INT_MAX;
  EXPECT_TRUE(Frame(CG_DrawVehicleKeyHints).empty());
}

TEST_F(Hints, MantleAndMountHintsWithTheMantlePicture) {
  // +gostand is left without a key, so the hint has to go on to its second command.
  g_bound["+moveup"] = "SPACE";
  Pps().mantleState.flags = 0x10;
  std::vector<r_2d_command_t> cmds = Run(CG_DrawMantleHint, 80);
  std::vector<r_2d_command_t> texts = Of(cmds, R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Press SPACE to climb") << "the fall-back of +gostand";
  // Remembers where a single line stands, to compare with the two-line layout below.
  const float alone = texts[0].y;
  ASSERT_EQ(Of(cmds, R_2D_STRETCH_PIC).size(), 1u);
  EXPECT_EQ(Of(cmds, R_2D_STRETCH_PIC)[0].material, "hint_mantle");

  g_bound["+activate"] = "F";
  // 0x50 is the mantle bit 0x10 from before together with 0x40, which adds the mount line. The
  // mount line takes the place the mantle line had alone, and the mantle line moves up by 35
  // virtual units.
  Pps().mantleState.flags = 0x50;
  texts = Of(Run(CG_DrawMantleHint, 80), R_2D_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FLOAT_EQ(texts[0].y, alone - 35.0f * ScaleY()) << "the mantle line moves up over the mount line";
  EXPECT_EQ(texts[1].text, "Press F to mount");
  EXPECT_FLOAT_EQ(texts[1].y, alone);
}

TEST_F(Hints, ASpectatorsKeyHintsAndTheFollowBanner) {
  g_bound["+attack"] = "MOUSE1";
  // toggleView gets no key, to show the unbound text, and of the previous-player commands only
  // this one has a key, so the lookup must pass over those without one.
  g_bound["+speed"] = "MOUSE2";
  // The key hints need both bits: 0x2 alone, set further down, hides them but still leaves the
  // follow banner.
  Ps().otherFlags = 0x2 | 0x8;
  std::vector<r_2d_command_t> texts = Frame(CG_DrawSpectatorKeyHints);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "UNBOUND third person") << "toggleView has no key";
  EXPECT_EQ(texts[1].text, "MOUSE1 next");
  EXPECT_EQ(texts[2].text, "MOUSE2 previous") << "the first bound of the previous-player commands";
  EXPECT_FLOAT_EQ(texts[2].y - texts[1].y, 10.0f * ScaleY());
  // A followed view without the spectator keys shows none.
  Ps().otherFlags = 0x2;
  EXPECT_TRUE(Frame(CG_DrawSpectatorKeyHints).empty());

  // The banner over the followed player's name ("?" when the client has no name for him).
  texts = Frame(CG_DrawFollowString);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Following");
  EXPECT_EQ(texts[1].text, "?");
  EXPECT_FLOAT_EQ(texts[1].y - texts[0].y, 30.0f * ScaleY());
  Cg().killcam.active = 1;
  EXPECT_TRUE(Frame(CG_DrawFollowString).empty());
}

}  // namespace

namespace {

TEST_F(Hints, HintStringsFromTheServerAreBoundedAndOnlyTheirOwnAreRead) {
  // The second and third strings lie directly after the last and before the first hint string. A
  // range check that is off by one would find text there and not an empty slot.
  vkfixture::ClientSetConfigStrings({{CS_USE_TRIG_STRINGS + 2, "\x15" + std::string(900, 'h')},
                                     {CS_USE_TRIG_STRINGS + MAX_USE_TRIG_STRINGS, "\x15" "not a hint string"},
                                     {CS_USE_TRIG_STRINGS - 1, "\x15" "not a hint string"}});
  char text[256];
  ASSERT_TRUE(CG_GetHintStringText(0, 2, text, sizeof(text)));
  // 900 letters go into a buffer of 256, of which one byte is the closing zero.
  EXPECT_EQ(strlen(text), 255u) << "cut to the prompt's buffer";
  for (int number : {-1, MAX_USE_TRIG_STRINGS, 1 << 30}) {
    EXPECT_FALSE(CG_GetHintStringText(0, number, text, sizeof(text))) << number;
    // The buffer still held the 255 letters of the call above, so this shows that a refused number
    // empties it and leaves no old text behind.
    EXPECT_STREQ(text, "");
  }
  // The seat hint shows its string, cut the same.
  Pps().cursorHint = 2;
  // Number 2 is the long string set above, so the same text now passes through the whole drawing
  // path and must come out at the same length.
  Pps().cursorHintString = 2;
  const std::vector<r_2d_command_t> texts = Of(Run(CG_DrawCursorHint, 72), R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.size(), 255u);
}

}  // namespace

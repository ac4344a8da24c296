// The client game's dvars: one row per dvar in registration order, with the group registrations
// at their places between the two blocks.
#include <cfloat>
#include <climits>
#include <cstring>
#include <iterator>

#include "cgame/cg_local.h"
#include "cgame/cg_view.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_weapons.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// The kind decides which registration call RegisterRow makes and which fields of the row it reads.
// A new kind needs its own case there; without one the row falls through to a null handle and
// nothing is registered.
enum dvar_row_kind_t : uint8_t {
  DVAR_ROW_BOOL,
  DVAR_ROW_INT,
  DVAR_ROW_FLOAT,
  DVAR_ROW_VEC2,
  DVAR_ROW_VEC3,
  DVAR_ROW_VEC4,
  DVAR_ROW_COLOR,
  DVAR_ROW_ENUM,
  DVAR_ROW_STRING,
  DVAR_ROW_MATURE,         // cg_allow_mature and cg_mature follow the process's mature-content setting
  // This kind and the next mark a place in the order rather than a dvar. Their rows have no name
  // and leave a null handle.
  DVAR_ROW_GROUPS,         // the other subsystems' groups the client game draws on
  DVAR_ROW_SHARED_RULES,   // the shared game rules' dvars
};

// One table row. The rows are filled by position, so the member order here is part of the table's
// format: moving a member would shift the values of the rows below, and a new member belongs at
// the end. Members that a row leaves out keep the defaults given here, which is why a group row
// can stop after its kind.
struct cg_dvar_row_t {
  // Null in the two group rows, so code that walks the table must test it before comparing
  // strings, as Handle does.
  const char *name = nullptr;
  dvar_row_kind_t kind = DVAR_ROW_BOOL;
  // The default value, in as many elements as the kind needs; the rest are zero. A bool is any
  // nonzero first element, and an enum holds the position of its default in enumValues. Whole
  // numbers pass through a float, which is exact up to 16777216; the largest int default in the
  // table is 12000, so none is rounded. A larger default would need checking against that limit.
  float value[4] = {};  // bool, int and enum index too
  // The bounds are doubles so that one pair of fields can serve both integers and floats. INT_MAX
  // is 2147483647, which a double holds exactly while a float would round it up to 2147483648, one
  // more than an int can take. Only the int, float, vec2 and vec3 kinds pass these bounds on; for
  // the others they have no effect, so bool and enum rows just write 0, 0.
  double min = 0;
  double max = 0;
  // Sixteen bits wide, so a combination of flags must fit in that. A constant that did not fit
  // would be rejected at compile time, because the rows use brace initialisation. The mature rows
  // choose their flags in RegisterRow and ignore this field.
  uint16_t flags = 0;
  const char *description = nullptr;
  // Required for an enum row, since RegisterRow passes it on without a test, and null for every
  // other kind.
  const char **enumValues = nullptr;
  // The default of a string row, used instead of value. It comes after enumValues, so a string row
  // has to write an explicit nullptr for the enum list before it can give its text, as the two
  // weapon bone rows do.
  const char *text = nullptr;
};

// The names an enum dvar accepts, in index order. No count is passed along with a list, so the
// closing nullptr is what marks its end and must stay last. A row's default is an index into its
// list, so inserting or reordering names changes which one is the default without any change to
// the row itself.
const char *k_cg_drawFPS_values[] = {"Off", "Simple", "SimpleRanges", "Verbose", nullptr};
const char *k_snd_drawInfo_values[] = {"None", "3D", "Stream", "2D", nullptr};
const char *k_snd_drawSort_values[] = {"priority", "channel", "alias", "dry level", "entity", nullptr};
const char *k_cg_drawMaterial_values[] = {"Off", "CONTENTS_SOLID", "MASK_SHOT", "MASK_PLAYERSOLID", nullptr};
// The one list here whose dvar does not start at its first name: the cg_thirdPersonMode row gives
// {1}, which selects "Fixed".
const char *k_cg_thirdPersonMode_values[] = {"Free", "Fixed", nullptr};

// The fields run name, kind, default, min, max, flags, description, then the enum list and the
// string default where needed. So cg_fov is a float that starts at 65 and may range from 65 to 80,
// and is archived. Rows are registered from top to bottom, which puts g_compassShowEnemies ahead
// of the shared game rules and the motion blur rows after them. A name should appear once, because
// Handle stops at the first match. Rows can be added without touching any count, since the loops
// and g_handles take their size from this table.
const cg_dvar_row_t kRows[] = {
  {"cg_usingClientScripts", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "True, if client scripts are enabled."},
  {"g_client_side_lights", DVAR_ROW_BOOL, {1}, 0, 0, 0, "Toggle light creation between server and client."},
  {"cg_drawGun", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Draw the view model"},
  {"cg_cursorHints", DVAR_ROW_INT, {4}, 0, 4, DVAR_ARCHIVE, "Draw cursor hints where:\n 0: no hints\n\t1:\tsin size pulse\n\t2:\tone way size pulse\n\t3:\talpha pulse\n\t4:\tstatic image"},
  {"cg_weaponHintsTrh1Style", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_GROUP_1000, "Draw weapon hints in Trh1 style: with the weapon name, and with the icon below"},
  {"cg_hintFadeTime", DVAR_ROW_INT, {100}, 0, INT_MAX, DVAR_ARCHIVE, "Hint fade time"},
  {"cg_seatHintFadeTime", DVAR_ROW_INT, {2000}, 0, INT_MAX, DVAR_ARCHIVE, "Seat hint fade time"},
  {"cg_fov", DVAR_ROW_FLOAT, {65.0f}, 65.0f, 80.0f, DVAR_ARCHIVE, "The field of view angle in degrees"},
  {"cg_fovScale", DVAR_ROW_FLOAT, {1.0f}, 0.2f, 2.0f, DVAR_CHEAT, "Scale applied to the field of view"},
  {"cg_fovMin", DVAR_ROW_FLOAT, {10.0f}, 1.0f, 160.0f, DVAR_CHEAT, "The minimum possible field of view"},
  {"cg_viewVehicleInfluence", DVAR_ROW_FLOAT, {0.0f}, 0.0f, 1.0f, DVAR_CHEAT | DVAR_GROUP_1000, "The influence on the view from being in a vehicle"},
  {"cg_viewVehicleInfluenceGunner", DVAR_ROW_VEC3, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, DVAR_CHEAT | DVAR_GROUP_1000, "The influence on the view from being a vehicle gunner"},
  {"cg_viewVehicleInfluenceGunnerFiring", DVAR_ROW_VEC3, {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, DVAR_CHEAT | DVAR_GROUP_1000, "The influence on the view from being a vehicle gunner while firing"},
  {"cg_draw2D", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Draw2 d"},
  {"cg_drawErrorMessages", DVAR_ROW_BOOL, {1}, 0, 0, 0, "Draw error messages"},
  {"cg_drawHealth", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Draw health"},
  {"cg_drawBreathHint", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw breath hint"},
  {"cg_drawMantleHint", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw mantle hint"},
  {"cl_wadefps", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Toggles the display of the conspicuous FPS meter in non-development builds only."},
  {"cg_drawFPS", DVAR_ROW_ENUM, {0}, 0, 0, DVAR_ARCHIVE, "Draw frames per second", k_cg_drawFPS_values},
  {"cg_development", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Indicates if we are in DEVELOPMENT (non-release ship builds)"},
  {"cg_drawFPSOnly", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Draw fpsonly"},
  {"profile_physics", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Profile physics"},
  {"cg_drawFPSLabels", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw fpslabels"},
  {"cg_debugInfoCornerOffset", DVAR_ROW_VEC2, {0.0f, 0.0f}, -200.0f, 640.0f, DVAR_ARCHIVE, "Offset from top-right corner, for cg_drawFPS, etc"},
  {"cg_drawVersion", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Draw version"},
  {"cg_drawVersionX", DVAR_ROW_FLOAT, {50.0f}, 0.0f, 512.0f, 0, "Draw version X"},
  {"cg_drawVersionY", DVAR_ROW_FLOAT, {18.0f}, 0.0f, 512.0f, 0, "Draw version Y"},
  {"cg_readTitleStorageLocally", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Read title storage locally, instead of from the Xbox Live server"},
  {"snd_drawInfo", DVAR_ROW_ENUM, {0}, 0, 0, 0, "Draw debugging information for sounds", k_snd_drawInfo_values},
  {"snd_drawSort", DVAR_ROW_ENUM, {0}, 0, 0, 0, "Sort debugging information for sounds", k_snd_drawSort_values},
  {"cg_drawScriptUsage", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Draw script usage"},
  {"cg_drawMaterial", DVAR_ROW_ENUM, {0}, 0, 0, DVAR_CHEAT, "Draw debugging information for materials", k_cg_drawMaterial_values},
  {"cg_drawSnapshot", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Draw snapshot"},
  {"cg_drawSnapshotTime", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw snapshot time"},
  {"cg_drawCrosshair", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw crosshair"},
  {"cg_drawTurretCrosshair", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Draw turret crosshair"},
  {"cg_drawCrosshairNames", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE | DVAR_CHEAT, "Draw crosshair names"},
  {"cg_drawCrosshairNamesPosX", DVAR_ROW_INT, {300}, 0, 640, 0, "Draw crosshair names position X"},
  {"cg_drawCrosshairNamesPosY", DVAR_ROW_INT, {180}, 0, 480, 0, "Draw crosshair names position Y"},
  {"cg_drawShellshock", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Draw shellshock & flashbang screen effects."},
  {"cg_drawSpectatorMessages", DVAR_ROW_BOOL, {1}, 0, 0, 0, "Draw spectator messages"},
  {"cg_hudStanceFlash", DVAR_ROW_COLOR, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, 0, "The background color of the flash when the stance changes"},
  {"cg_hudStanceHintPrints", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "HUD stance hint prints"},
  {"cg_hudDamageIconWidth", DVAR_ROW_FLOAT, {128.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD damage icon width"},
  {"cg_hudDamageIconHeight", DVAR_ROW_FLOAT, {64.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD damage icon height"},
  {"cg_hudDamageIconOffset", DVAR_ROW_FLOAT, {128.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD damage icon offset"},
  {"cg_hudDamageIconTime", DVAR_ROW_INT, {2000}, 0, INT_MAX, DVAR_ARCHIVE, "The amount of time for the damage icon to stay on screen after damage is taken"},
  {"cg_hudDamageIconInScope", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "HUD damage icon in scope"},
  {"cg_hudGrenadeIconMaxRangeFrag", DVAR_ROW_FLOAT, {250.0f}, 0.0f, 1000.0f, DVAR_CHEAT | DVAR_GROUP_1000, "HUD grenade icon max range frag"},
  {"cg_hudGrenadeIconMaxRangeFlash", DVAR_ROW_FLOAT, {500.0f}, 0.0f, 2000.0f, DVAR_CHEAT | DVAR_GROUP_1000, "HUD grenade icon max range flash"},
  {"cg_hudGrenadeIconMaxHeight", DVAR_ROW_FLOAT, {104.0f}, 0.0f, 1000.0f, DVAR_ARCHIVE, "HUD grenade icon max height"},
  {"cg_hudGrenadeIconInScope", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "HUD grenade icon in scope"},
  {"cg_hudGrenadeIconOffset", DVAR_ROW_FLOAT, {50.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD grenade icon offset"},
  {"cg_hudGrenadeIconHeight", DVAR_ROW_FLOAT, {25.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD grenade icon height"},
  {"cg_hudGrenadeIconWidth", DVAR_ROW_FLOAT, {25.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD grenade icon width"},
  {"cg_hudGrenadeIconEnabledFlash", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "HUD grenade icon enabled flash"},
  {"cg_hudGrenadePointerHeight", DVAR_ROW_FLOAT, {12.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD grenade pointer height"},
  {"cg_hudGrenadePointerWidth", DVAR_ROW_FLOAT, {25.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "HUD grenade pointer width"},
  {"cg_hudGrenadePointerPivot", DVAR_ROW_VEC2, {12.0f, 27.0f}, 0.0f, 512.0f, DVAR_ARCHIVE, "The pivot point of th grenade indicator pointer"},
  {"cg_hudGrenadePointerPulseFreq", DVAR_ROW_FLOAT, {1.7f}, 0.1f, 50.0f, 0, "HUD grenade pointer pulse freq"},
  {"cg_hudGrenadePointerPulseMax", DVAR_ROW_FLOAT, {1.85f}, 0.0f, 3.0f, 0, "HUD grenade pointer pulse max"},
  {"cg_hudGrenadePointerPulseMin", DVAR_ROW_FLOAT, {0.3f}, -3.0f, 1.0f, 0, "HUD grenade pointer pulse min"},
  {"cg_hudChatPosition", DVAR_ROW_VEC2, {5.0f, 204.0f}, 0.0f, 640.0f, DVAR_ARCHIVE, "Position of the HUD chat box"},
  {"cg_hudChatIntermissionPosition", DVAR_ROW_VEC2, {5.0f, 90.0f}, 0.0f, 640.0f, DVAR_ARCHIVE, "HUD chat intermission position"},
  {"cg_hudSayPosition", DVAR_ROW_VEC2, {5.0f, 180.0f}, 0.0f, 640.0f, DVAR_ARCHIVE, "HUD say position"},
  {"cg_hudVotePosition", DVAR_ROW_VEC2, {5.0f, 220.0f}, 0.0f, 640.0f, DVAR_ARCHIVE, "HUD vote position"},
  {"cg_drawLagometer", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Draw lagometer"},
  {"cg_debugDrawSafeAreas", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Debug draw safe areas"},
  {"cg_hudProneY", DVAR_ROW_FLOAT, {-160.0f}, -10000.0f, 10000.0f, DVAR_ARCHIVE, "HUD prone Y"},
  {"cg_mapLocationSelectionCursorSpeed", DVAR_ROW_FLOAT, {0.6f}, 0.001f, 1.0f, DVAR_ARCHIVE, "Map location selection cursor speed"},
  {"cg_hudGrenadeIndicatorFadeUp", DVAR_ROW_BOOL, {0}, 0, 0, 0, "HUD grenade indicator fade up"},
  {"cg_hudGrenadeIndicatorTargetColor", DVAR_ROW_VEC4, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, 0, ""},
  {"cg_hudGrenadeIndicatorStartColor", DVAR_ROW_VEC4, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, 0, "HUD grenade indicator start color"},
  {"cg_weaponCycleDelay", DVAR_ROW_INT, {0}, 0, INT_MAX, DVAR_ARCHIVE, "The delay after cycling to a new weapon to prevent holding down the cycle weapon button from cycling too fast"},
  {"cg_crosshairAlpha", DVAR_ROW_FLOAT, {1.0f}, 0.0f, 1.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Crosshair alpha"},
  {"cg_crosshairAlphaMin", DVAR_ROW_FLOAT, {0.5f}, 0.0f, 1.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Crosshair alpha min"},
  {"cg_crosshairDynamic", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE | DVAR_CHEAT, "Crosshair dynamic"},
  {"cg_crosshairEnemyColor", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE | DVAR_CHEAT, "Crosshair enemy color"},
  {"cg_brass", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Brass"},
  {"cg_gun_x", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun X"},
  {"cg_gun_y", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun Y"},
  {"cg_gun_z", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun Z"},
  {"cg_gun_move_f", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun move forward"},
  {"cg_gun_move_r", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun move right"},
  {"cg_gun_move_u", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun move up"},
  {"cg_gun_ofs_f", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun offset forward"},
  {"cg_gun_ofs_r", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun offset right"},
  {"cg_gun_ofs_u", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun offset up"},
  {"cg_gun_move_rate", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun move rate"},
  {"cg_gun_move_minspeed", DVAR_ROW_FLOAT, {0.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Gun move minimum speed"},
  {"cg_centertime", DVAR_ROW_FLOAT, {5.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Centre print time"},
  {"cg_debugposition", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Debug position"},
  {"cg_debugevents", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Debug events"},
  {"cg_errordecay", DVAR_ROW_FLOAT, {100.0f}, 0.0f, FLT_MAX, 0, "Decay for predicted error"},
  {"cg_nopredict", DVAR_ROW_BOOL, {0}, 0, 0, 0, "Don't do client side prediction"},
  {"cg_showmiss", DVAR_ROW_INT, {0}, 0, 2, 0, "Show prediction errors"},
  {"cg_footsteps", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Footsteps"},
  {"cg_footprints", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Footprints"},
  {"cg_footprintsDistortWater", DVAR_ROW_INT, {0}, 0, 1, DVAR_CHEAT, "Footprints distort water"},
  {"cg_footprintsDebug", DVAR_ROW_INT, {0}, 0, 1, DVAR_CHEAT, "Footprints debug"},
  {"cg_waterTrailRippleFrequency", DVAR_ROW_INT, {400}, 0, INT_MAX, 0, "Water trail ripple frequency"},
  {"cg_waterTrailRippleVariance", DVAR_ROW_INT, {200}, 0, INT_MAX, 0, "Water trail ripple variance"},
  {"cg_treadmarks", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Treadmarks"},
  {"cg_firstPersonTracerChance", DVAR_ROW_FLOAT, {0.0f}, 0.0f, 1.0f, DVAR_CHEAT, "First person tracer chance"},
  {"cg_laserForceOn", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Laser force on"},
  {"cg_laserRange", DVAR_ROW_FLOAT, {1500.0f}, 1.0f, FLT_MAX, DVAR_CHEAT, "Laser range"},
  {"cg_laserRangePlayer", DVAR_ROW_FLOAT, {1500.0f}, 1.0f, FLT_MAX, DVAR_CHEAT, "Laser range player"},
  {"cg_laserRadius", DVAR_ROW_FLOAT, {0.8f}, 0.001f, FLT_MAX, DVAR_CHEAT, "Laser radius"},
  {"cg_laserLight", DVAR_ROW_BOOL, {1}, 0, 0, 0, "Laser light"},
  {"cg_laserLightBodyTweak", DVAR_ROW_FLOAT, {15.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Laser light body tweak"},
  {"cg_laserLightRadius", DVAR_ROW_FLOAT, {3.0f}, 0.001f, FLT_MAX, DVAR_CHEAT, "Laser light radius"},
  {"cg_laserLightBeginOffset", DVAR_ROW_FLOAT, {13.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Laser light begin offset"},
  {"cg_laserLightEndOffset", DVAR_ROW_FLOAT, {-3.0f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Laser light end offset"},
  {"cg_laserEndOffset", DVAR_ROW_FLOAT, {0.5f}, -FLT_MAX, FLT_MAX, DVAR_CHEAT, "Laser end offset"},
  {"cg_laserFlarePct", DVAR_ROW_FLOAT, {0.2f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Laser flare pct"},
  {"cg_marks_ents_player_only", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Marks ents player only"},
  {"cg_tracerchance", DVAR_ROW_FLOAT, {0.2f}, 0.0f, 1.0f, DVAR_CHEAT, "Tracer chance"},
  {"cg_tracerwidth", DVAR_ROW_FLOAT, {4.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer width"},
  {"cg_tracerSpeed", DVAR_ROW_FLOAT, {7500.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer speed"},
  {"cg_tracerlength", DVAR_ROW_FLOAT, {160.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer length"},
  {"cg_tracerScale", DVAR_ROW_FLOAT, {1.0f}, 1.0f, FLT_MAX, DVAR_CHEAT, "Tracer scale"},
  {"cg_tracerScaleMinDist", DVAR_ROW_FLOAT, {5000.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer scale min dist"},
  {"cg_tracerScaleDistRange", DVAR_ROW_FLOAT, {25000.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer scale dist range"},
  {"cg_tracerScrewDist", DVAR_ROW_FLOAT, {100.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer screw dist"},
  {"cg_tracerScrewRadius", DVAR_ROW_FLOAT, {0.5f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Tracer screw radius"},
  {"cg_thirdPersonRange", DVAR_ROW_FLOAT, {120.0f}, 0.0f, 1024.0f, DVAR_CHEAT, "Third person range"},
  {"cg_thirdPersonAngle", DVAR_ROW_FLOAT, {0.0f}, -180.0f, 360.0f, DVAR_CHEAT, "Third person angle"},
  {"cg_thirdPersonFocusDist", DVAR_ROW_FLOAT, {512.0f}, 0.0f, 1024.0f, DVAR_CHEAT, "Third person focus dist"},
  {"cg_thirdPerson", DVAR_ROW_INT, {0}, 0, 2, DVAR_CHEAT, "Use third person view"},
  {"cg_thirdPersonMode", DVAR_ROW_ENUM, {1}, 0, 0, DVAR_CHEAT, "How the camera behaves in third person", k_cg_thirdPersonMode_values},
  {"cg_chatTime", DVAR_ROW_INT, {12000}, 0, 60000, DVAR_ARCHIVE, "Chat time"},
  {"cg_chatHeight", DVAR_ROW_INT, {5}, 0, 8, DVAR_ARCHIVE, "Chat height"},
  {"cg_predictItems", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE | DVAR_USERINFO, "Turn on client side prediction for item pickup"},
  {"cg_teamChatsOnly", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Team chats only"},
  {"cl_paused", DVAR_ROW_INT, {0}, 0, 2, DVAR_ROM, "Pause the game"},
  {"cg_drawpaused", DVAR_ROW_BOOL, {1}, 0, 0, 0, "Draw paused"},
  {"g_synchronousClients", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_SYSTEMINFO, "Client is synchronized to the server - allows smooth demos"},
  {"cg_debug_overlay_viewport", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Debug overlay viewport"},
  {"cg_dumpAnims", DVAR_ROW_INT, {-1}, -1, 1023, DVAR_CHEAT, "Output animation info for the given entity id"},
  {"developer", DVAR_ROW_INT, {0}, 0, 2, 0, "Turn on Development systems"},
  {"con_minicon", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_ARCHIVE, "Display the mini console on screen"},
  {"cg_subtitles", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Subtitles"},
  {"cg_subtitleMinTime", DVAR_ROW_FLOAT, {3.0f}, 0.0f, FLT_MAX, DVAR_ARCHIVE, "Subtitle min time"},
  {"cg_subtitleWidthStandard", DVAR_ROW_INT, {520}, 130, 1664, DVAR_ARCHIVE, "Subtitle width standard"},
  {"cg_subtitleWidthWidescreen", DVAR_ROW_INT, {520}, 130, 1664, DVAR_ARCHIVE, "Subtitle width widescreen"},
  {"cg_gameMessageWidth", DVAR_ROW_INT, {455}, 130, 1664, DVAR_ARCHIVE, "The maximum character width of the game messages"},
  {"cg_gameBoldMessageWidth", DVAR_ROW_INT, {390}, 130, 1664, DVAR_ARCHIVE, "Game bold message width"},
  {"cg_descriptiveText", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Descriptive text"},
  {"cg_youInKillCamSize", DVAR_ROW_FLOAT, {6.0f}, 0.0f, 100.0f, DVAR_ARCHIVE, "You in kill cam size"},
  {"cg_scriptIconSize", DVAR_ROW_FLOAT, {0.0f}, 0.0f, 100.0f, DVAR_ARCHIVE, "Script icon size"},
  {"cg_connectionIconSize", DVAR_ROW_FLOAT, {0.0f}, 0.0f, 100.0f, DVAR_ARCHIVE, "Connection icon size"},
  {"cg_voiceIconSize", DVAR_ROW_FLOAT, {0.0f}, 0.0f, 100.0f, DVAR_ARCHIVE, "Voice icon size"},
  {"cg_constantSizeHeadIcons", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Constant size head icons"},
  {"cg_headIconMinScreenRadius", DVAR_ROW_FLOAT, {0.02f}, 0.0f, 1.0f, DVAR_ARCHIVE, "Head icon min screen radius"},
  {"cg_overheadNamesMaxDist", DVAR_ROW_FLOAT, {10000.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Overhead names max dist"},
  {"cg_overheadNamesNearDist", DVAR_ROW_FLOAT, {256.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Overhead names near dist"},
  {"cg_overheadNamesFarDist", DVAR_ROW_FLOAT, {1024.0f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Overhead names far dist"},
  {"cg_overheadNamesFarScale", DVAR_ROW_FLOAT, {0.5f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Overhead names far scale"},
  {"cg_overheadNamesSize", DVAR_ROW_FLOAT, {0.5f}, 0.0f, 100.0f, DVAR_CHEAT, "Overhead names size"},
  {"cg_overheadIconSize", DVAR_ROW_FLOAT, {0.7f}, 0.0f, 100.0f, DVAR_CHEAT, "Overhead icon size"},
  {"cg_overheadRankSize", DVAR_ROW_FLOAT, {0.5f}, 0.0f, FLT_MAX, DVAR_CHEAT, "Overhead rank size"},
  {"cg_overheadNamesGlow", DVAR_ROW_COLOR, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 1.0f, DVAR_CHEAT, "Glow color for overhead names"},
  {"cg_overheadNamesFont", DVAR_ROW_INT, {2}, 0, 6, DVAR_CHEAT, "Overhead names font"},
  {"cg_drawFriendlyNames", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Draw friendly names"},
  {"cg_enemyNameFadeIn", DVAR_ROW_INT, {250}, 0, INT_MAX, DVAR_CHEAT, "Enemy name fade in"},
  {"cg_friendlyNameFadeIn", DVAR_ROW_INT, {0}, 0, INT_MAX, DVAR_CHEAT, "Friendly name fade in"},
  {"cg_enemyNameFadeOut", DVAR_ROW_INT, {250}, 0, INT_MAX, DVAR_CHEAT, "Enemy name fade out"},
  {"cg_friendlyNameFadeOut", DVAR_ROW_INT, {1500}, 0, INT_MAX, DVAR_CHEAT, "Friendly name fade out"},
  {"cg_drawThroughWalls", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_CHEAT, "Draw through walls"},
  {"cg_allow_mature", DVAR_ROW_MATURE, {}, 0, 0, 0, "Controls Mature Content selectability"},
  {"cg_mature", DVAR_ROW_MATURE, {}, 0, 0, 0, "Show Mature Content"},
  {"cg_blood", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_ARCHIVE, "Show Blood"},
  {"cg_weaponleftbone", DVAR_ROW_STRING, {}, 0, 0, 0, "Left hand weapon bone name", nullptr, "tag_weapon_left"},
  {"cg_weaponrightbone", DVAR_ROW_STRING, {}, 0, 0, 0, "Right handed weapon bone name", nullptr, "tag_weapon_right"},
  {"cg_invalidCmdHintDuration", DVAR_ROW_INT, {1800}, 0, INT_MAX, DVAR_ARCHIVE, "Invalid cmd hint duration"},
  {"cg_invalidCmdHintBlinkInterval", DVAR_ROW_INT, {600}, 1, INT_MAX, DVAR_ARCHIVE, "Invalid cmd hint blink interval"},
  {"cg_viewZSmoothingMin", DVAR_ROW_FLOAT, {1.0f}, 0.0f, FLT_MAX, DVAR_ARCHIVE, "Threshhold for the minimum smoothing distance it must move to smooth"},
  {"cg_viewZSmoothingMax", DVAR_ROW_FLOAT, {16.0f}, 0.0f, FLT_MAX, DVAR_ARCHIVE, "Threshhold for the maximum smoothing distance we'll do"},
  {"cg_viewZSmoothingTime", DVAR_ROW_FLOAT, {0.1f}, 0.0f, FLT_MAX, DVAR_ARCHIVE, "Amount of time to spread the smoothing over"},
  {"overrideNVGModelWithKnife", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_GROUP_1000, "Override nvgmodel with knife"},
  {"cg_visionSetLerpMaxIncreasePerFrame", DVAR_ROW_FLOAT, {0.02f}, 0.0f, 1.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Maximum jump of customlerp between 2 frames, used for smoothing for flare visionset"},
  {"cg_visionSetLerpMaxDecreasePerFrame", DVAR_ROW_FLOAT, {0.01f}, 0.0f, 1.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Maximum jump of customlerp between 2 frames, used for smoothing for flare visionset"},
  {"cg_flareVisionSetFadeDuration", DVAR_ROW_INT, {2000}, 0, INT_MAX, DVAR_ARCHIVE | DVAR_CHEAT, "Duration of fade back to normal vision set when you look away from the flare"},
  {"cg_turretBipodOffset", DVAR_ROW_FLOAT, {17.0f}, -50.0f, 50.0f, DVAR_CHEAT, "Turret bipod offset"},
  {nullptr, DVAR_ROW_GROUPS},
  {"g_compassShowEnemies", DVAR_ROW_BOOL, {0}, 0, 0, DVAR_SERVERINFO | DVAR_CHEAT, "Whether enemies are visible on the compass at all times"},
  {nullptr, DVAR_ROW_SHARED_RULES},
  {"cg_motionblur_duration", DVAR_ROW_INT, {2500}, 1, 10000, DVAR_ARCHIVE | DVAR_CHEAT, "Sets radial motion blur duration"},
  {"cg_motionblur_fadeout", DVAR_ROW_INT, {500}, 1, 5000, DVAR_ARCHIVE | DVAR_CHEAT, "Sets fade time for radial motion blur"},
  {"cg_timedDamageDuration", DVAR_ROW_INT, {500}, 1, 5000, DVAR_ARCHIVE | DVAR_CHEAT, "Timed damage duration"},
  {"cg_MinDownedPulseRate", DVAR_ROW_FLOAT, {1.0f}, 1.0f, 10.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Min downed pulse rate"},
  {"cg_MaxDownedPulseRate", DVAR_ROW_FLOAT, {4.0f}, 1.0f, 10.0f, DVAR_ARCHIVE | DVAR_CHEAT, "Max downed pulse rate"},
  {"cg_playerFrustumHalfHeight", DVAR_ROW_FLOAT, {36.0f}, 0.0f, 128.0f, DVAR_CHEAT, "Player frustum half height"},
  {"cg_overheadNamesTagUpdateInterval", DVAR_ROW_INT, {1}, 1, 5000, DVAR_CHEAT, "Overhead names tag update interval"},
  {"cg_canSeeFriendlyFrustumUpdateInterval", DVAR_ROW_INT, {250}, 1, 5000, DVAR_CHEAT, "Can see friendly frustum update interval"},
  {"cg_canSeeFriendlyFrustumExpand", DVAR_ROW_FLOAT, {-30.0f}, -1000.0f, 1000.0f, DVAR_CHEAT, "Can see friendly frustum expand"},
  {"cg_canSeeFriendlyFrustumMinDistance", DVAR_ROW_FLOAT, {100.0f}, 0.0f, 10000.0f, DVAR_CHEAT, "Can see friendly frustum min distance"},
  {"cg_watersheeting", DVAR_ROW_BOOL, {1}, 0, 0, DVAR_CHEAT, "Enables/disables the watersheeting fullscreen effect"},
};

// Runs parallel to kRows: element i is what RegisterRow returned for row i. It is null before
// CG_RegisterDvars has run, and stays null for the two group rows. As it is private to this file,
// dvars that other subsystems register never show up in it.
const dvar_t *g_handles[std::size(kRows)];

// Turns one row into the matching registration call and returns the handle, or null for the group
// rows. The row is not checked against its kind, so a row with the wrong kind would be read
// through the wrong fields: an int row marked as a bool, for example, would lose its number and
// range and keep just zero or nonzero.
const dvar_t *RegisterRow(const cg_dvar_row_t &row) {
  const float *v = row.value;
  switch (row.kind) {
    case DVAR_ROW_BOOL:
      return Dvar_RegisterBool(row.name, v[0] != 0, row.flags, row.description);
    case DVAR_ROW_INT:
      // Value and bounds go back to int here, dropping any fraction. The upper bound is capped at
      // INT_MAX because converting a larger double to int is undefined; a row with no practical
      // limit, such as cg_hintFadeTime, writes INT_MAX and gets exactly that. The lower bound has
      // no such cap and must be within int range, as with the -1 of cg_dumpAnims.
      return Dvar_RegisterInt(row.name, static_cast<int>(v[0]), static_cast<int>(row.min),
                              row.max >= INT_MAX ? INT_MAX : static_cast<int>(row.max), row.flags,
                              row.description);
    case DVAR_ROW_FLOAT:
      // The bounds were written as floats and widened to double in the row, so narrowing them
      // again restores the same values. That holds for FLT_MAX too, which the rows use for no
      // practical limit.
      return Dvar_RegisterFloat(row.name, v[0], static_cast<float>(row.min), static_cast<float>(row.max), row.flags, row.description);
    case DVAR_ROW_VEC2:
      // One pair of bounds is given for both components. For cg_debugInfoCornerOffset that means
      // -200 to 640 for x and y alike, so the range has to suit the wider of the two.
      return Dvar_RegisterVec2(row.name, v[0], v[1], static_cast<float>(row.min), static_cast<float>(row.max), row.flags, row.description);
    case DVAR_ROW_VEC3:
      // As with two components, a single range covers all three: each part of
      // cg_viewVehicleInfluenceGunner shares the bounds 0 to 1.
      return Dvar_RegisterVec3(row.name, v[0], v[1], v[2], static_cast<float>(row.min), static_cast<float>(row.max), row.flags, row.description);
    case DVAR_ROW_VEC4:
      // Unlike the smaller vectors, four components are passed without bounds, and so is a colour.
      // The 0 to 1 written in those rows goes no further than the table.
      return Dvar_RegisterVec4(row.name, v[0], v[1], v[2], v[3], row.flags, row.description);
    case DVAR_ROW_COLOR:
      return Dvar_RegisterColor(row.name, v[0], v[1], v[2], v[3], row.flags, row.description);
    case DVAR_ROW_ENUM:
      // The first value is the index of the default name, so {0} for cg_drawFPS selects "Off". It
      // is not compared with the length of the list here, so a row must keep its index below the
      // number of names before the nullptr.
      return Dvar_RegisterEnum(row.name, row.enumValues, static_cast<int>(v[0]), row.flags, row.description);
    case DVAR_ROW_STRING:
      // The default comes from text; the numeric value and the bounds are not read.
      return Dvar_RegisterString(row.name, row.text, row.flags, row.description);
    case DVAR_ROW_MATURE:
      // The two mature rows share a kind and are told apart by name. strcmp gives 0 on a match, so
      // this branch is taken for cg_allow_mature, and any other name of this kind is treated as
      // cg_mature. Renaming the first row without changing this string would move it to the other
      // branch.
      if (!strcmp(row.name, "cg_allow_mature"))
        return Dvar_RegisterBool(row.name, Com_MatureContentAllowed(), DVAR_ROM, row.description);
      // Both dvars start at the process's setting, but their flags differ. When mature content is
      // allowed, cg_mature is archived so that the player's choice can be kept; when it is not, it
      // becomes read-only with the value false. cg_allow_mature is read-only in either case, as it
      // reports the setting and does not offer a choice.
      return Dvar_RegisterBool(row.name, Com_MatureContentAllowed(), Com_MatureContentAllowed() ? DVAR_ARCHIVE : DVAR_ROM, row.description);
    case DVAR_ROW_GROUPS:
      // The kill-camera, dynamic-entity, offhand-flash, compass, ammo-counter, night-vision,
      // scoreboard and waypoint groups register nothing until their subsystems do.
      return nullptr;
    case DVAR_ROW_SHARED_RULES:
      // These dvars are registered by the shared rules themselves, so there is no single handle to
      // keep for this row. Making the call from the table fixes its place: after
      // g_compassShowEnemies and before cg_motionblur_duration.
      BG_RegisterDvars();
      return nullptr;
  }
  // Each listed kind returns from its own case, so this is reached only by a kind value that the
  // switch does not handle.
  return nullptr;
}

// Finds the stored handle of a row by its exact, case-sensitive name, using the shared index of
// kRows and g_handles. It searches this table alone, so a dvar registered by BG_RegisterDvars or
// by one of the other group functions is not found. The scan is linear, which is fine for the few
// lookups made during registration but would be wasteful in code that runs every frame.
const dvar_t *Handle(const char *name) {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].name && !strcmp(kRows[i].name, name)) return g_handles[i];
  // Also the answer for a misspelt name. Nothing is reported in that case, so a name passed in
  // CG_RegisterDvars must match its row letter for letter.
  return nullptr;
}

}  // namespace

// Direct pointers to the dvars that are wanted outside this table, which spare their readers a
// search by name. All six are null until CG_RegisterDvars has filled them, so they must not be
// read through before that. To publish another one, define it here and add its lookup at the end
// of the registration.
const dvar_t *cg_fov;
const dvar_t *cg_nopredict;
const dvar_t *g_synchronousClients;
const dvar_t *cg_gameMessageWidth;
// The bone names behind this pointer and the next default to "tag_weapon_left" and
// "tag_weapon_right", taken from the text field of their rows.
const dvar_t *cg_weaponleftbone;
const dvar_t *cg_weaponrightbone;

// Registers the whole table first, then the weapon group, fills the six published pointers, and
// finishes with the night vision, kill camera and dynamic entity groups. Those last three are
// called after the pointers are set, so their code may already use cg_fov and the others.
void CG_RegisterDvars() {
  // Stores every result, null ones included, so that the handles stay lined up with the rows.
  // Skipping the group rows here would shift each later handle by one and make Handle return the
  // wrong dvar.
  for (size_t i = 0; i < std::size(kRows); ++i) g_handles[i] = RegisterRow(kRows[i]);
  CG_RegisterWeaponDvars();
  // These lookups read what the loop stored, so they have to come after it; run earlier, they
  // would give null on a first registration. If registration is run again, they pick up whatever
  // handles the new pass returned.
  cg_fov = Handle("cg_fov");
  cg_nopredict = Handle("cg_nopredict");
  g_synchronousClients = Handle("g_synchronousClients");
  cg_gameMessageWidth = Handle("cg_gameMessageWidth");
  cg_weaponleftbone = Handle("cg_weaponleftbone");
  cg_weaponrightbone = Handle("cg_weaponrightbone");
  // The remaining groups have their own functions and keep their own handles. They are called
  // directly, not through the group row of the table, so they come after every row, including
  // those of the second block.
  CG_RegisterNightVisionDvars();
  CG_RegisterKillCamDvars();
  DynEnt_RegisterDvars();
}

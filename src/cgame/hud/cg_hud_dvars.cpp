// The HUD dvars, registered in this order by the client game's start.
#include <iterator>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_scoreboard.h"
#include "cgame/hud/hud_public.h"

namespace {

// Registers the HUD's own dvars from one constant table, then has the compass, scoreboard, HUD
// elements, ammo, crosshair and indicators register theirs. A row's kind picks the register call
// and decides how its float slots are read. The HUD's readers look dvars up by name and check
// their type, so a row's name and kind are a contract with them. No state is kept here; it lives
// in the registered dvars.
enum hud_dvar_kind_t { HUD_FLOAT, HUD_BOOL, HUD_INT, HUD_VEC4, HUD_ENUM };
struct hud_dvar_row_t {
  const char *name;
  // Readers depend on the resulting type: CG_HudDvarFloat gives its fallback unless the dvar is a
  // float, so turning a HUD_FLOAT row into HUD_INT would silently cut such readers off from the
  // setting.
  hud_dvar_kind_t kind;
  // Scalars use slot 0; a short initializer leaves the other slots zero. Ints are held as floats
  // too, which is exact for whole numbers up to 16777216, well above the table's largest value of
  // 100000.
  float value[4];
  // The bool and enum rows hold 0, 0 here because their register calls take no range.
  float min, max;
  uint16_t flags;
  const char *description;
};

constexpr uint16_t A = DVAR_ARCHIVE;
constexpr uint16_t C = DVAR_CHEAT;

const hud_dvar_row_t kHudDvars[] = {
    {"hud_fadeout_speed", HUD_FLOAT, {0.1f}, 0, 1, A, "The speed that the HUD will fade at"},
    {"hud_enable", HUD_BOOL, {1}, 0, 0, A, "Enable hud elements"},
    {"hud_fade_ammodisplay", HUD_FLOAT, {0}, 0, 30, A, "The time for the ammo display to fade in seconds"},
    {"hud_fade_healthbar", HUD_FLOAT, {2}, 0, 30, A, "The time for the health bar to fade in seconds"},
    {"hud_fade_compass", HUD_FLOAT, {0}, 0, 30, A, "The time for the compass to fade in seconds"},
    {"hud_fade_stance", HUD_FLOAT, {1.7f}, 0, 30, A, "The time for the stance to fade in seconds"},
    {"hud_fade_offhand", HUD_FLOAT, {0}, 0, 30, A, "The time for the offhand weapons to fade in seconds"},
    {"hud_fade_sprint", HUD_FLOAT, {1.7f}, 0, 30, A, "The time for the sprint meter to fade in seconds"},
    {"hud_health_startpulse_injured", HUD_FLOAT, {1}, 0, 1.1f, A,
     "The health level at which to start the 'injured' pulse effect"},
    {"hud_health_startpulse_critical", HUD_FLOAT, {0.33f}, 0, 1.1f, A,
     "The health level at which to start the 'critical' pulse effect"},
    {"hud_health_pulserate_injured", HUD_FLOAT, {1}, 0.1f, 3, A, "The pulse rate of the 'injured' pulse effect"},
    {"hud_health_pulserate_critical", HUD_FLOAT, {0.5f}, 0.1f, 3, A, "The pulse rate of the 'critical' pulse effect"},
    {"hud_deathQuoteFadeTime", HUD_INT, {1000}, 0, 100000, A, "The time for the death quote to fade"},
    {"hud_healthOverlay_regenPauseTime", HUD_INT, {8000}, 0, 10000, C,
     "The time in milliseconds before the health regeneration kicks in"},
    {"hud_healthOverlay_pulseStart", HUD_FLOAT, {0.55f}, 0, 1, C,
     "The percentage of full health at which the low-health warning overlay begins flashing"},
    {"hud_healthOverlay_phaseOne_pulseDuration", HUD_INT, {150}, 0, 1000, C,
     "Time in milliseconds to ramp up to the first alpha value (the peak of the pulse)"},
    {"hud_healthOverlay_phaseTwo_toAlphaMultiplier", HUD_FLOAT, {0.7f}, 0, 1, C,
     "Alpha multiplier for the second health overlay phase (percentage of the pulse peak)"},
    {"hud_healthOverlay_phaseTwo_pulseDuration", HUD_INT, {320}, 0, 1000, C,
     "Time in milliseconds to fade the alpha to hud_healthOverlay_phaseTwo_toAlphaMultiplier"},
    {"hud_healthOverlay_phaseThree_toAlphaMultiplier", HUD_FLOAT, {0.6f}, 0, 1, C,
     "Alpha multiplier for the third health overlay phase (percentage of the pulse peak)"},
    {"hud_healthOverlay_phaseThree_pulseDuration", HUD_INT, {400}, 0, 1000, C,
     "Time in milliseconds to fade the alpha to hud_healthOverlay_phaseThree_toAlphaMultiplier"},
    {"hud_healthOverlay_phaseEnd_toAlpha", HUD_FLOAT, {0}, 0, 1, C,
     "Alpha multiplier to fade to before turning off the overlay (percentage of the pulse peak)"},
    {"hud_healthOverlay_phaseEnd_pulseDuration", HUD_INT, {700}, 0, 1000, C,
     "Time in milliseconds to fade out the health overlay after it is done flashing"},
    {"cg_sprintMeterFullColor", HUD_VEC4, {0.8f, 0.8f, 0.8f, 0.8f}, 0, 1, A,
     "The color of the sprint meter when the sprint meter is full"},
    {"cg_sprintMeterEmptyColor", HUD_VEC4, {0.7f, 0.5f, 0.2f, 0.8f}, 0, 1, A,
     "The color of the sprint meter when the sprint meter is empty"},
    {"cg_sprintMeterDisabledColor", HUD_VEC4, {0.8f, 0.1f, 0.1f, 0.2f}, 0, 1, A,
     "The color of the sprint meter when the sprint meter is disabled"},
    {"cg_drawTalk", HUD_ENUM, {1}, 0, 0, 0, "Controls which icons CG_TALKER ownerdraw draws"},
};

// An entry's position is the enum's value, so the row's default of 1 selects "ALL" and reordering
// would change what it means. The null pointer ends the list. The HUD_ENUM case passes this one
// list whatever the row, so a second enum row with other values would need a list of its own.
const char *kDrawTalkValues[] = {"NONE", "ALL", "FRIENDLY", "ENEMY", nullptr};

}  // namespace

void CG_RegisterHudDvars() {
  for (const hud_dvar_row_t &row : kHudDvars) {
    switch (row.kind) {
      case HUD_FLOAT:
        Dvar_RegisterFloat(row.name, row.value[0], row.min, row.max, row.flags, row.description);
        break;
      case HUD_BOOL:
        Dvar_RegisterBool(row.name, row.value[0] != 0.0f, row.flags, row.description);
        break;
      case HUD_INT:
        // The casts cut towards zero, so int rows must hold whole numbers: 8000 passes unchanged,
        // while 0.5 would register as 0.
        Dvar_RegisterInt(row.name, static_cast<int>(row.value[0]), static_cast<int>(row.min),
                         static_cast<int>(row.max), row.flags, row.description);
        break;
      case HUD_VEC4:
        Dvar_RegisterVec4(row.name, row.value[0], row.value[1], row.value[2], row.value[3], row.flags,
                          row.description);
        break;
      case HUD_ENUM:
        Dvar_RegisterEnum(row.name, kDrawTalkValues, static_cast<int>(row.value[0]), row.flags, row.description);
        break;
    }
  }
  CG_CompassRegisterDvars();
  CG_ScoreboardRegisterDvars();
  CG_HudElemRegisterDvars();
  CG_AmmoRegisterDvars();
  CG_CrosshairRegisterDvars();
  CG_IndicatorRegisterDvars();
}

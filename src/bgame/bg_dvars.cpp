// Registration of the shared game rules' dvars; the server game and the client game both call it, and
// a second call keeps the values already set (the registry re-registers an existing name).
#include "bgame/bg_dvars.h"

#include "bgame/bg_local.h"
#include "sound/sound_public.h"

static void BG_RegisterDvarRow(const bg_dvar_row_t &row) {
  const dvar_t *dvar = nullptr;
  switch (row.type) {
    case DVAR_TYPE_BOOL:
      dvar = Dvar_RegisterBool(row.name, row.integer != 0, row.flags, row.description);
      break;
    case DVAR_TYPE_FLOAT:
      dvar = Dvar_RegisterFloat(row.name, row.values[0], row.min, row.max, row.flags, row.description);
      break;
    case DVAR_TYPE_FLOAT_2:
      dvar = Dvar_RegisterVec2(row.name, row.values[0], row.values[1], row.min, row.max, row.flags, row.description);
      break;
    case DVAR_TYPE_FLOAT_3:
      dvar = Dvar_RegisterVec3(row.name, row.values[0], row.values[1], row.values[2], row.min, row.max, row.flags,
                               row.description);
      break;
    case DVAR_TYPE_INT:
      dvar = Dvar_RegisterInt(row.name, row.integer, row.intMin, row.intMax, row.flags, row.description);
      break;
    case DVAR_TYPE_ENUM:
      dvar = Dvar_RegisterEnum(row.name, row.strings, row.integer, row.flags, row.description);
      break;
    case DVAR_TYPE_STRING:
      dvar = Dvar_RegisterString(row.name, row.text, row.flags, row.description);
      break;
    default:
      Com_Error(ERR_FATAL, "dvar '%s' of type %i has no registration", row.name, row.type);
  }
  *row.handle = dvar;
}

void BG_RegisterDvars() {
  constexpr int early = BG_DVAR_ROW_COUNT - BG_DVAR_LATE_ROW_COUNT;
  for (int i = 0; i < early; ++i) BG_RegisterDvarRow(bgDvarRows[i]);
  Jump_RegisterDvars();
  Mantle_RegisterDvars();
  BG_RegisterPerkDvars();
  BG_FireRegisterDvars();
  BG_WindRegisterDvars();
  for (int i = early; i < BG_DVAR_ROW_COUNT; ++i) BG_RegisterDvarRow(bgDvarRows[i]);
}

// Bus names live in 48-byte slots because the dvar registry keeps the name pointer.
constexpr int BG_SHOCK_VOLUME_NAME_SIZE = 48;
static char bgShockVolumeNames[SND_MAX_BUSES][BG_SHOCK_VOLUME_NAME_SIZE];
const dvar_t *bg_shock_volume[SND_MAX_BUSES];

void BG_RegisterShockVolumeDvars() {
  int count = SND_GetBusCount();
  if (count > SND_MAX_BUSES) count = SND_MAX_BUSES;
  for (int i = 0; i < count; ++i) {
    const char *bus = SND_GetBusName(i);
    char name[BG_SHOCK_VOLUME_NAME_SIZE];
    int len = snprintf(name, sizeof(name), "bg_shock_volume_%s", bus ? bus : "");
    if (!bus || len < 0 || len >= BG_SHOCK_VOLUME_NAME_SIZE) {
      // A truncated name would register the wrong dvar (or the same one for two buses).
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "sound bus %i name '%s' is too long for a shock volume dvar\n", i,
                       bus ? bus : "");
      bg_shock_volume[i] = nullptr;
      continue;
    }
    char *slot = bgShockVolumeNames[i];
    if (slot[0] && strcmp(slot, name)) {
      // The registry keeps the slot as the name of the dvar made from it: rewriting the slot would
      // rename that dvar behind its hash.
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "sound bus %i is now '%s'; its shock volume dvar stays '%s'\n", i, bus,
                       slot);
      continue;
    }
    memcpy(slot, name, len + 1);
    bg_shock_volume[i] = Dvar_RegisterFloat(slot, 0.5f, 0.0f, 1.0f, DVAR_CHEAT, "");
  }
}

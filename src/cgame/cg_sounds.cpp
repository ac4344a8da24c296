// The client game's sounds: the media sound tables looked up once, the play and stop functions every
// client-game file uses (with subtitles and a log of what was asked), battle chat and the restart of
// smoke grenades after the time base moved.
#include <cmath>
#include <cstring>

#include "cgame/cg_events.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"

// Looks sounds up by name and sends play and stop requests to the sound system. CG_RegisterSounds
// fills cg_mediaSounds through cg_findAliasList, so the aliases must be loadable by then. The
// immediate play functions choose one alias, start it, add its subtitle, append to cg_soundLog and
// return a handle, or -1 when no alias is found. Plays and stops both pass their entity number
// through CG_SoundEntityNum, so that they name the same source. Battle chat keeps its handles in
// cg_battleChat, and CG_UpdateBattleChat has to run regularly to start follow-ups and free the
// slots.
const char *const cg_surfaceNames[CG_SURFACE_TYPES] = {
    "default", "bark",    "brick",   "carpet", "cloth",   "concrete", "dirt",    "flesh",
    "foliage", "glass",   "grass",   "gravel", "ice",     "metal",    "mud",     "paper",
    "plaster", "rock",    "sand",    "snow",   "water",   "wood",     "asphalt", "ceramic",
    "plastic", "rubber",  "cushion", "fruit",  "paintedmetal", "player", "tallgrass"};

// The position is the meaning: name s fills cg_mediaSounds.single[s], so inserting a name in the
// middle moves the later sounds to other slots. A list shorter than CG_SND_SINGLES would leave
// null names for the lookup.
const char *const cg_singleSoundNames[CG_SND_SINGLES] = {
    "qgear_rattle_sprint", "qgear_rattle_plr_sprint", "qgear_rattle_run",       "qgear_rattle_plr_run",
    "qgear_rattle_walk",   "qgear_rattle_plr_walk",   "gear_rattle_sprint",     "gear_rattle_plr_sprint",
    "gear_rattle_run",     "gear_rattle_plr_run",     "gear_rattle_walk",       "gear_rattle_plr_walk",
    "movement_foliage",    "movement_foliage_1p",     "whizby",                 "crack",
    "uw_whizby",           "death_gurgle",            "melee_hit",              "melee_hit_other",
    "melee_knife_hit_body", "melee_knife_hit_other",  "melee_dog_hit",          "melee_dog_hit_other",
    "item_nightvision_on", "item_nightvision_off",    "sprint_gasp",            "weap_sniper_heartbeat",
    "weap_sniper_breathin", "weap_sniper_breathout",  "weap_sniper_breathgasp", "weap_offhand_select"};

// Prefixes for cg_mediaSounds.movement, by the same index. They come in groups of four: plain, q,
// plr and q with plr. For example qstep_walk_plr is group 2, variant 3, so index 2 * 4 + 3 = 11.
const char *const cg_movementTableNames[CG_SND_MOVEMENT_TABLES] = {
    "step_sprint", "qstep_sprint", "step_sprint_plr", "qstep_sprint_plr", "step_run",   "qstep_run",  "step_run_plr",
    "qstep_run_plr", "step_walk",  "qstep_walk",      "step_walk_plr",    "qstep_walk_plr", "step_prone", "qstep_prone",
    "step_prone_plr", "qstep_prone_plr", "land",      "qland",            "land_plr",   "qland_plr"};

namespace {
const char *const kExplosionTables[CG_SND_EXPLOSION_TABLES] = {"grenade_explode", "rifle_grenade", "rocket_explode",
                                                               "mortar_shell", "tank_shell"};
const char *const kWeaponImpactTables[2] = {"wimpact_veh_armor", "wimpact_veh_locomotion"};
const char *const kBulletTables[CG_SND_BULLET_TABLES] = {
    "bullet_small",      "bullet_large",      "bullet_ap",      "bulletspray_small",
    "bullet_small_exit", "bullet_large_exit", "bullet_ap_exit", "bulletspray_small_exit"};
// Suffixes for the weapon impact tables, in slot order. The length 12 is also written out in
// CG_SetupWeaponImpactAliasTable and must change together with this array.
const char *const kWeaponImpactKinds[12] = {"default",        "bullet_small",    "bullet_large",  "bullet_ap",
                                            "shotgun",        "grenade_bounce",  "grenade_explode", "rifle_grenade",
                                            "rocket_explode", "projectile_dud",  "mortar_shell",  "tank_shell"};

// Gives cg_isSoundPlaying its starting target. Battle chat asks through that pointer and not
// through this function.
bool SoundPlaying(int handle) { return SND_IsHandlePlaying(handle); }

// Appends one request to cg_soundLog. A null alias is logged as an empty name and a null origin as
// zeros, since the entry starts cleared.
void LogSound(bool stop, const char *alias, int entityNum, const float *origin, int handle) {
  // Keeps the log bounded: at 4096 entries the oldest 2048 go in one erase, so the shifting of the
  // vector happens once in 2048 entries and not on each append. Indexes or pointers into the log
  // do not survive this.
  if (cg_soundLog.size() >= 4096) cg_soundLog.erase(cg_soundLog.begin(), cg_soundLog.begin() + 2048);
  cg_sound_log_entry_t e{};
  e.stop = stop;
  I_strncpyz(e.alias, alias ? alias : "", sizeof(e.alias));
  e.entityNum = entityNum;
  if (origin) Vec3Copy(origin, e.origin);
  e.handle = handle;
  cg_soundLog.push_back(e);
}

// Common tail of the plays that start from a list or a name. The alias must not be null, because
// its name is read for the log. The play function is passed in, so normal and master playback
// share the same steps. The entity number is made with local client 0.
int PlayPicked(const snd_alias_t *alias, int entityNum, const float *origin, int (*play)(const snd_alias_t *, int, const float *)) {
  const int entity = CG_SoundEntityNum(0, entityNum);
  const int handle = play(alias, entity, origin);
  // A negative handle means that nothing started, so there is nothing to subtitle. The request is
  // still logged below with that handle.
  if (handle >= 0) SND_AddPlaybackSubtitle(alias, handle);
  LogSound(false, alias->aliasName, entity, origin, handle);
  return handle;
}

// Returns a pointer into the entity's newest snapshot state, not a copy and not the interpolated
// pose. With no entity it points to a static zero vector, which has to be static because the
// pointer outlives the call.
const float *EntitySoundOrigin(int localClientNum, int entityNum) {
  static const float zero[3] = {0, 0, 0};
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  return cent ? cent->nextState.lerp.pos.trBase : zero;
}

// Before the first snapshot nextSnap is null, and the predicted state stands in so that callers
// get a usable pointer.
const player_state_t *LocalPlayer() {
  const cgame_glob_t &cg = cgArray[0];
  return cg.nextSnap ? &cg.nextSnap->ps : &cg.predictedPlayerState;
}
}  // namespace

cg_media_sounds_t cg_mediaSounds;
// The lookups in this file go through this pointer, so it can be aimed at another function. It
// must never be null.
snd_alias_list_t *(*cg_findAliasList)(const char *name) = SND_FindAliasList;
bool (*cg_isSoundPlaying)(int handle) = SoundPlaying;
std::vector<cg_sound_log_entry_t> cg_soundLog;
cg_battlechat_slot_t cg_battleChat[CG_BATTLECHAT_SLOTS];
cg_preset_audio_class_t cg_presetAudioClasses[CG_AUDIO_CLASSES];
int cg_presetAudioClassCount;

// Fills one list for each surface type. With prefix "bullet_small", entry 3 looks for
// "bullet_small_carpet" and takes "bullet_small_default" when that is not found. If the default is
// missing too, the entry stays null, which CG_PlaySoundAlias turns into -1.
void CG_SetupSurfaceAliasTable(snd_alias_list_t **table, const char *prefix) {
  if (!prefix || !prefix[0]) {
    Com_DPrintf(CON_CHANNEL_SOUND, "WARNING: no alias prefix defined, using default\n");
    snd_alias_list_t *fallback = cg_findAliasList("collision_default");
    // Without a prefix there are no names to build, so the whole table points at the one collision
    // default.
    for (int i = 0; i < CG_SURFACE_TYPES; ++i) table[i] = fallback;
    return;
  }
  char name[128];
  snprintf(name, sizeof(name), "%s_default", prefix);
  snd_alias_list_t *fallback = cg_findAliasList(name);
  table[0] = fallback;
  // Starts at 1 because name 0 is "default", which was looked up just above. That name must stay
  // first in cg_surfaceNames.
  for (int i = 1; i < CG_SURFACE_TYPES; ++i) {
    snprintf(name, sizeof(name), "%s_%s", prefix, cg_surfaceNames[i]);
    snd_alias_list_t *list = cg_findAliasList(name);
    table[i] = list ? list : fallback;
  }
}

// Fills the 12 impact kinds, for example "wimpact_veh_armor_shotgun" in slot 4. Unlike the surface
// tables there is no fallback: a name that is not found leaves null in its slot.
void CG_SetupWeaponImpactAliasTable(const char *prefix, snd_alias_list_t **table) {
  // Clearing first means the early return for an empty prefix leaves nulls and no lists from an
  // earlier registration.
  for (int i = 0; i < 12; ++i) table[i] = nullptr;
  if (!prefix || !prefix[0]) {
    Com_DPrintf(CON_CHANNEL_SOUND, "WARNING: No weapon impact SFX alias prefix defined, using default\n");
    return;
  }
  char name[128];
  for (int i = 0; i < 12; ++i) {
    snprintf(name, sizeof(name), "%s_%s", prefix, kWeaponImpactKinds[i]);
    table[i] = cg_findAliasList(name);
  }
}

// Gives presets with the same prefix one shared class and sets up a table for each new class.
// Prefixes "crate", "barrel", "CRATE" give classOut 0, 1, 0 and a class count of 2, as the
// comparison ignores case. classOut needs room for count entries.
bool CG_RegisterAudioClasses(const char *const *prefixes, int count, int *classOut) {
  // The limit is tested on the number of prefixes, not of distinct ones. That is enough to bound
  // names and the class tables, and on refusal classOut and the media tables are left untouched.
  if (count > CG_AUDIO_CLASSES) {
    Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: exceeded 'audio class' max %d > %d\n", count, CG_AUDIO_CLASSES);
    return false;
  }
  char names[CG_AUDIO_CLASSES][64];
  int classes = 0;
  for (int p = 0; p < count; ++p) {
    char prefix[64];
    // A null prefix becomes an empty one, so presets without a prefix share a class that gets the
    // collision default. Prefixes are cut to 63 characters before they are compared, so two that
    // differ only after that fall together.
    I_strncpyz(prefix, prefixes[p] ? prefixes[p] : "", sizeof(prefix));
    int found = -1;
    for (int c = 0; c < classes; ++c)
      if (!I_stricmp(names[c], prefix)) found = c;
    if (found < 0) {
      found = classes++;
      I_strncpyz(names[found], prefix, sizeof(names[found]));
      CG_SetupSurfaceAliasTable(cg_mediaSounds.audioClass[found], prefix);
    }
    classOut[p] = found;
  }
  cg_mediaSounds.audioClassCount = classes;
  return true;
}

// Collects the physics presets, from the asset database with fast files and otherwise from the
// files in "physic", then groups them by sound prefix and remembers the class of each preset.
void CG_RegisterPresetAudioClasses() {
  // One past the most classes, so that too many presets are seen.
  constexpr int kMost = CG_AUDIO_CLASSES + 1;
  // With one spare entry, a full array holds more presets than CG_RegisterAudioClasses accepts. It
  // then refuses the whole set, where a cap at the limit would drop the surplus silently.
  const PhysPreset *presets[kMost] = {};
  int count = 0;
  if (Dvar_GetBoolByName("useFastFile")) {
    xasset_header_t headers[kMost];
    const int found = DB_GetAllXAssetsOfType(ASSET_TYPE_PHYSPRESET, headers, kMost);
    for (int i = 0; i < found && count < kMost; ++i)
      if (headers[i].physPreset) presets[count++] = headers[i].physPreset;
  } else {
    int files = 0;
    const char **names = FS_ListFiles("physic", "", false, &files);
    for (int i = 0; names && i < files && count < kMost; ++i)
      if (const PhysPreset *preset = Phys_FindOrLoadPreset(names[i])) presets[count++] = preset;
    if (names) FS_FreeFileList(names);
  }
  const char *prefixes[kMost] = {};
  for (int i = 0; i < count; ++i) prefixes[i] = presets[i]->sndAliasPrefix;
  int classes[kMost] = {};
  // Reset before the registration, so a refused set leaves the preset list empty and not filled
  // with entries from an earlier run.
  cg_presetAudioClassCount = 0;
  if (!CG_RegisterAudioClasses(prefixes, count, classes)) return;
  for (int i = 0; i < count; ++i) cg_presetAudioClasses[cg_presetAudioClassCount++] = {presets[i], classes[i]};
}

// Fills the media tables by walking each name array beside its table, so the array order decides
// which slot gets which sound. Calling it again overwrites the slots with fresh lookups.
void CG_RegisterSounds() {
  cg_media_sounds_t &m = cg_mediaSounds;
  m.landDamage = cg_findAliasList("land_damage");
  m.landDamagePlr = cg_findAliasList("land_damage_plr");
  for (int t = 0; t < CG_SND_EXPLOSION_TABLES; ++t) CG_SetupSurfaceAliasTable(m.explosion[t], kExplosionTables[t]);
  for (int t = 0; t < 2; ++t) CG_SetupWeaponImpactAliasTable(kWeaponImpactTables[t], m.weaponImpact[t]);
  for (int t = 0; t < CG_SND_BULLET_TABLES; ++t) CG_SetupSurfaceAliasTable(m.bullet[t], kBulletTables[t]);
  for (int t = 0; t < CG_SND_MOVEMENT_TABLES; ++t) CG_SetupSurfaceAliasTable(m.movement[t], cg_movementTableNames[t]);
  for (int s = 0; s < CG_SND_SINGLES; ++s) m.single[s] = cg_findAliasList(cg_singleSoundNames[s]);
  CG_RegisterPresetAudioClasses();
  SND_RegisterSwimAliases();
}

// Keeps the entity bits and sets the top bit when the local player's otherFlags has 0x2. Entity 5
// becomes either 5 or 5 with bit 31 set, which is a negative int, so the result must not be used
// as an array index.
int CG_SoundEntityNum(int localClientNum, int entityNum) {
  int number = entityNum & CG_SOUND_ENTITY_MASK;
  if (cgArray[localClientNum].predictedPlayerState.otherFlags & 0x2) number |= static_cast<int>(0x80000000u);
  return number;
}

// Picks one alias from the list for this entity and plays it. A null or unnamed list, or a pick
// that yields nothing, returns -1 and leaves no log entry.
int CG_PlaySoundAlias(snd_alias_list_t *list, int entityNum, const float *origin) {
  if (!list || !list->aliasName) return -1;
  const snd_alias_t *alias = SND_PickAliasFromList(list, entityNum);
  if (!alias) return -1;
  return PlayPicked(alias, entityNum, origin, SND_PlaySoundAlias);
}

int CG_PlaySoundAliasByName(const char *name, int entityNum, const float *origin) {
  if (!name) return -1;
  const snd_alias_t *alias = SND_FindAlias(name, entityNum);
  if (!alias) return -1;
  return PlayPicked(alias, entityNum, origin, SND_PlaySoundAlias);
}

// Same path as CG_PlaySoundAliasByName, with the master play function handed to PlayPicked.
int CG_PlaySoundAliasByNameAsMaster(const char *name, int entityNum, const float *origin) {
  if (!name) return -1;
  const snd_alias_t *alias = SND_FindAlias(name, entityNum);
  if (!alias) return -1;
  return PlayPicked(alias, entityNum, origin, SND_PlaySoundAliasAsMaster);
}

int CG_PlaySoundAliasAtEntity(int localClientNum, int entityNum, snd_alias_list_t *list) {
  return CG_PlaySoundAlias(list, entityNum, EntitySoundOrigin(localClientNum, entityNum));
}
int CG_PlaySoundAliasByNameAtEntity(int localClientNum, int entityNum, const char *name) {
  return CG_PlaySoundAliasByName(name, entityNum, EntitySoundOrigin(localClientNum, entityNum));
}
int CG_PlayLocalSoundAlias(snd_alias_list_t *list) {
  const player_state_t *ps = LocalPlayer();
  return CG_PlaySoundAlias(list, ps->clientNum, ps->origin);
}
int CG_PlayLocalSoundAliasByName(const char *name) {
  const player_state_t *ps = LocalPlayer();
  return CG_PlaySoundAliasByName(name, ps->clientNum, ps->origin);
}

// Repeats the steps of PlayPicked because the fade time does not fit the function pointer it
// takes. A change to the subtitle or log steps there belongs here too.
int CG_PlaySoundAliasWithFade(int entityNum, const float *origin, const snd_alias_t *alias, int fadeMs) {
  if (!alias) return -1;
  const int entity = CG_SoundEntityNum(0, entityNum);
  const int handle = SND_PlaySoundAliasEx(alias, entity, fadeMs, origin);
  if (handle >= 0) SND_AddPlaybackSubtitle(alias, handle);
  LogSound(false, alias->aliasName, entity, origin, handle);
  return handle;
}

int CG_PlaySoundAliasByNameWithFade(const char *name, int entityNum, const float *origin, int fadeMs) {
  if (!name) return -1;
  const snd_alias_t *alias = SND_FindAlias(name, entityNum);
  return alias ? CG_PlaySoundAliasWithFade(entityNum, origin, alias, fadeMs) : -1;
}

// The first argument is ignored: the sound comes from local player 0, whichever client the
// animation script names.
void CG_PlayAnimScriptSoundAlias(int, snd_alias_list_t *list) { CG_PlayLocalSoundAlias(list); }

// Queues the sound instead of playing it, so there is no handle, no subtitle and no log entry
// here. The fixed number 1022 is used both for the pick and for the queue, without passing through
// CG_SoundEntityNum.
void CG_PlayEffectSoundAlias(snd_alias_list_t *list, const float *origin) {
  const snd_alias_t *alias = SND_PickAliasFromList(list, 1022);
  if (alias) SND_QueueFxSound(alias, 1022, origin);
}

void CG_StopLocalSoundAlias(const char *name) {
  if (!name) return;
  const int entity = CG_SoundEntityNum(0, LocalPlayer()->clientNum);
  SND_StopEntitySounds(entity, name);
  LogSound(true, name, entity, nullptr, -1);
}

void CG_StopSoundAliasOnEntity(snd_alias_list_t *list, int entityNum) {
  if (!list || !list->aliasName) return;
  // Must be built in the same way as for playing, or the stop would name another source than the
  // one that was started.
  const int entity = CG_SoundEntityNum(0, entityNum);
  SND_StopEntitySounds(entity, list->aliasName);
  LogSound(true, list->aliasName, entity, nullptr, -1);
}

void CG_StopSoundsOnEntity(int entityNum) {
  const int entity = CG_SoundEntityNum(0, entityNum);
  SND_StopEntitySoundsAndSims(entity);
  LogSound(true, "", entity, nullptr, -1);
}

// Works out how long and how wide a subtitle is shown. With cg_subtitleMinTime at 1.5, an 800 ms
// sound is shown for 1500 ms and a 4000 ms sound for its full length.
void CG_SubtitleShape(int durationMs, int *shownMs, int *width) {
  // Strictly greater than 4:3 as a float, so a 4:3 view takes the standard width and 16:9 the
  // widescreen one.
  const bool wide = cgsArray[0].viewAspect > 1.3333334f;
  *width = Dvar_GetIntByName(wide ? "cg_subtitleWidthWidescreen" : "cg_subtitleWidthStandard");
  const int least = static_cast<int>(std::lround(Dvar_GetFloatByName("cg_subtitleMinTime") * 1000.0f));
  *shownMs = durationMs < least ? least : durationMs;
}

void CG_ShowSoundSubtitle(int durationMs, const snd_alias_t *alias) {
  if (!durationMs || !alias || !alias->subtitle || !alias->subtitle[0]) return;
  int shown = 0, width = 0;
  CG_SubtitleShape(durationMs, &shown, &width);
  Con_PrintSubtitle(alias->subtitle, shown, width);
}

// Plays the line and, when followUpId is not 0, notes in a free slot what to play after it. The
// origin is copied into the slot because the follow-up starts in a later call. If no slot is free
// the follow-up is dropped, but the first line still plays and its handle is returned.
int CG_PlayBattleChatSoundAlias(int localClientNum, int entityNum, int n, int followUpId, const float *origin) {
  const int handle = CG_PlaySoundAliasByName(CL_GetConfigString(CS_SOUND_ALIASES + n), entityNum, origin);
  if (!followUpId) return handle;
  for (cg_battlechat_slot_t &slot : cg_battleChat) {
    if (slot.state) continue;
    slot.state = 1;
    slot.followUpId = static_cast<uint16_t>(followUpId);
    slot.entityNum = entityNum;
    slot.localClientNum = localClientNum;
    slot.handle = handle;
    Vec3Copy(origin, slot.origin);
    break;
  }
  return handle;
}

// Moves each slot through its states: 0 is free, 1 waits for the first line to end, 2 waits for
// the follow-up to end.
void CG_UpdateBattleChat() {
  for (cg_battlechat_slot_t &slot : cg_battleChat) {
    if (!slot.state) continue;
    if (slot.state == 1 && !cg_isSoundPlaying(slot.handle)) {
      // The follow-up's configstring comes from the server: only the sound configstrings index it.
      const int index = CS_SOUND_ALIASES + slot.followUpId;
      // An index outside the range gives -1, the same result as a sound that could not start.
      slot.handle = index < CS_EFFECT_NAMES ? CG_PlaySoundAliasByName(CL_GetConfigString(index), slot.entityNum, slot.origin) : -1;
      slot.state = 2;
    }
    // A separate test and not an else, so a follow-up that failed to start just above frees its
    // slot in the same pass.
    if (slot.state == 2 && (slot.handle < 0 || !cg_isSoundPlaying(slot.handle))) slot.state = 0;
  }
}

void CG_ClearBattleChat() {
  for (cg_battlechat_slot_t &slot : cg_battleChat) slot = cg_battlechat_slot_t{};
}

// Rebuilds the running smoke after the clock moved: kills the fixed effects, rewinds the effects
// to the current time, then replays those whose grenades are still in the newest snapshot. Killing
// has to come first, or it would also remove the effects started here.
void CG_RestartSmokeGrenades(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  Com_DPrintf(CON_CHANNEL_CLIENT, "Playing smoke grenades at time %i\n", cg.time);
  for (const fx_t *def : cgs.fixedFx) {
    if (!def) return;
    FX_KillEffectDef(localClientNum, def);
  }
  FX_RewindTo(localClientNum, cg.time);
  if (!cg.nextSnap) return;
  const cg_snapshot_t *snap = cg.nextSnap;
  const int count = snap->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? snap->numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < count; ++i) {
    const entity_state_t &es = snap->entities[i];
    const int startTime = es.lerp.u.anonymous.data[0];
    // Keeps grenades whose smoke is running now, that is startTime <= cg.time <= time2. With a
    // start of 1000 and an end of 9000, time 5000 restarts the effect while 999 and 9001 do not.
    if (es.eType != 0 || !(es.lerp.eFlags & 0x4000) || es.time2 < cg.time || startTime > cg.time) continue;
    float axis[3][3];
    // The event parameters form a ring of four, and the sequence number counts one past the
    // newest. Sequence 5 reads slot (5 - 1) & 3 = 0.
    ByteToDirection(es.eventParms[(es.eventSequence - 1) & 3], axis[0]);
    Vec3PerpendicularBasis(axis[0], axis[2], axis[1]);
    Com_DPrintf(CON_CHANNEL_CLIENT, "Restarting smoke grenade at time %i at ( %f, %f, %f )\n", startTime,
                es.lerp.pos.trBase[0], es.lerp.pos.trBase[1], es.lerp.pos.trBase[2]);
    if (!Dvar_GetBoolByName("fx_enable")) continue;
    const fx_t *explosion = BG_GetWeaponDef(es.weapon)->projExplosionEffect;
    // An explosion effect is replayed only if it is among the fixed effects killed above. Passing
    // startTime and not the current time lets the effect carry on at its true age.
    for (const fx_t *def : cgs.fixedFx)
      if (def && def == explosion) FX_PlayOrientedEffect(localClientNum, def, startTime, es.lerp.pos.trBase, axis);
  }
}

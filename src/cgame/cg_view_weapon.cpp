// The first-person view model: each weapon's hands-and-gun instance with its animation list, kept
// in step with the predicted player state's weapon animation each frame, and added to the scene
// when the view shows it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_model_trace.h"
#include "cgame/cg_view.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "script/script_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {

// The type is checked because the dvar's value is read as a float; a missing dvar or one of
// another type gives the fallback.
float DvarFloat(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->type == DVAR_TYPE_FLOAT ? dvar->current.value : fallback;
}

// View model instances are registered under this base plus the weapon index, so weapon 5 uses
// 1541. Muzzle effects address the gun by the same number.
constexpr int kViewModelEntityBase = 1536;
constexpr int kViewWeaponSceneEntity = 1023;
// Seconds by which a newly built instance is advanced, so that its weights take hold before it is
// first used.
constexpr float kRegisterAdvance = 0.05f;

bool HasAnim(const weapon_def_t *def, int entry) {
  const char *name = def->animNames[entry];
  return name && name[0];
}

bool UsesFastFiles() {
  const dvar_t *fastFiles = Dvar_FindVar("useFastFile");
  return fastFiles && fastFiles->current.enabled;
}

int LengthMs(const xanim_list_t *list, int entry) {
  const xanim_entry_t &e = list->entries[entry];
  // An entry without animation data or with a frame rate of zero or less has length 0. Otherwise
  // 45 frames at 30 per second give 1500 ms.
  if (!e.primitive || !e.parts || e.parts->framerate <= 0.0f) return 0;
  // Held in the int range: a fast file's frame rate may be any float, and a tiny one gives a length
  // past the int's end.
  return TruncToIntClamped(static_cast<float>(e.parts->lastFrame) / e.parts->framerate * 1000.0f);
}

// Entries 1..32 play one at a time: the chosen one takes the weight, the others let go.
void SetViewModelAnim(const player_state_t &ps, weapon_info_t &info, DObj *obj, int entry, float blendTime) {
  // The rate belongs to the chosen entry and is derived from its length in milliseconds, so the
  // list must already be built.
  const float rate = CG_ViewModelAnimRate(ps, info.def, entry, LengthMs(info.anims, entry));
  for (int i = 1; i <= 32; ++i) {
    if (i == entry) XAnimSetGoalWeight(i, obj, 1.0f, blendTime, rate, 0, 0, true);
    else XAnimSetGoalWeight(i, obj, 0.0f, blendTime, 1.0f, 0, 0, false);
  }
  info.lastAnimEntry = entry;
}

// Every played entry that still has weight has reached its end (the idles loop and never do).
bool ViewModelSettled(const DObj *obj) {
  // Starts past entries 1 and 2, whose weight therefore never holds the result back.
  for (int i = 3; i <= 32; ++i)
    if (XAnimGetWeight(obj->animTree, i) > 0.0f && !XAnimHasFinished(obj->animTree, i)) return false;
  return true;
}

// The sight animations are posed, not played: their times follow the aim fraction.
void SetAdsBlend(DObj *obj, float fraction, int target) {
  // Both sight entries are posed on each call with mirrored times: a fraction of 0.25 puts the up
  // animation at 0.25 and the down one at 0.75. Changing the target in mid-aim thus cross-fades
  // between matching points. Their rate is 0, so the clock doesn't move them.
  const int other = target == CG_VIEWMODEL_ADS_UP ? CG_VIEWMODEL_ADS_DOWN : CG_VIEWMODEL_ADS_UP;
  XAnimSetGoalWeight(target, obj, 1.0f, 0.1f, 0.0f, 0, 0, true);
  XAnimSetGoalWeight(other, obj, 0.0f, 0.1f, 0.0f, 0, 0, false);
  XAnimSetTime(obj->animTree, CG_VIEWMODEL_ADS_UP, fraction);
  XAnimSetTime(obj->animTree, CG_VIEWMODEL_ADS_DOWN, 1.0f - fraction);
}

void CreateViewModelAnims(weapon_info_t &info) {
  const weapon_def_t *def = info.def;
  // The idle is required because it stands in below for each animation the weapon doesn't name.
  if (!HasAnim(def, CG_VIEWMODEL_IDLE))
    Com_Error(ERR_DROP, "\x15" "CG_RegisterWeapon: No idle anim specified for [%s]", def->internalName);
  xanim_list_t *list = XAnimCreateAnims("VIEWMODEL", CG_VIEWMODEL_ANIM_COUNT, XModelHunkAlloc);
  XAnimBlend(list, 0, "root", 1, CG_VIEWMODEL_ANIM_COUNT - 1, 0);
  const bool fastFiles = UsesFastFiles();
  for (int i = 1; i < CG_VIEWMODEL_ANIM_COUNT; ++i) {
    const char *name = HasAnim(def, i) ? def->animNames[i] : def->animNames[CG_VIEWMODEL_IDLE];
    // Without fast files the animation data is fetched by name first, before the entry is created
    // from it.
    if (!fastFiles) XAnimFindData(name, XModelHunkAlloc);
    XAnimCreate(list, i, name);
  }
  for (int i : {CG_VIEWMODEL_ADS_UP, CG_VIEWMODEL_ADS_DOWN})
    if (HasAnim(def, i) && XAnimIsLooping(list, i))
      Com_Error(ERR_DROP, "\x15" "CG_RegisterWeapon: ADS anim [%s] cannot be looping", def->animNames[i]);
  // The weapon info keeps both for later instances. A null tree is the sign by which
  // CG_UpdateWeaponViewModel knows that they must be built again.
  info.anims = list;
  info.tree = XAnimAllocTree(list);
}

}  // namespace

// Weapon index 0 means no weapon and gives null; other callers also get null while no instance has
// been made for that local client.
DObj *CG_GetWeaponViewModel(int weapon, int localClientNum) {
  weapon = CG_CheckedWeaponIndex(weapon);
  return weapon ? Com_GetClientDObj(kViewModelEntityBase + weapon, localClientNum) : nullptr;
}

// Builds the first instance for local client 0 in a settled hip pose and works out which bones are
// hidden. Later rebuilds go through CG_UpdateWeaponViewModel, which reuses the tree and the hidden
// bits stored here.
void CG_CreateWeaponViewModel(int weaponIndex) {
  weapon_info_t &info = cg_weaponInfos[weaponIndex];
  const weapon_def_t *def = info.def;
  if (!info.hasViewModel) return;
  CreateViewModelAnims(info);
  const uint16_t tagWeapon = Scr_FindString("tag_weapon", SCRIPTINSTANCE_SERVER);
  // The hands are the root model and the gun hangs from their tag_weapon, so the order of the two
  // entries matters.
  const dobj_model_entry_t models[2] = {{def->handModel, 0, 0}, {def->gunModel[0], tagWeapon, 0}};
  DObj *obj = Com_ClientDObjCreate(kViewModelEntityBase + weaponIndex, models, 2, info.tree, 0);
  info.handModel = def->handModel;
  // Weights are cleared from the root down, then the root and the idle are set with no blend time,
  // so the gun doesn't fade in from nothing.
  XAnimClearTreeGoalWeights(0, obj, 0.0f);
  XAnimSetGoalWeight(0, obj, 1.0f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(CG_VIEWMODEL_IDLE, obj, 1.0f, 0.0f, 1.0f, 0, 0, false);
  if (HasAnim(def, CG_VIEWMODEL_ADS_DOWN)) {
    XAnimSetGoalWeight(CG_VIEWMODEL_ADS_DOWN, obj, 1.0f, 0.0f, 1.0f, 0, 0, false);
    // The end of the down animation is the hip pose, the same one SetAdsBlend gives for a fraction
    // of 0.
    XAnimSetTime(info.tree, CG_VIEWMODEL_ADS_DOWN, 1.0f);
  }
  memset(info.hiddenParts, 0, sizeof(info.hiddenParts));
  // The tag list ends at its first zero. Each bone found sets one bit in an array of 32-bit words:
  // bone 37 is bit 5 of word 1. A tag the model lacks is reported and skipped.
  for (uint16_t tag : def->hideTags) {
    if (!tag) break;
    uint8_t bone = CG_BONE_NOT_LOOKED_UP;
    if (DObjGetBoneIndex(obj, tag, &bone)) info.hiddenParts[bone >> 5] |= 1u << (bone & 31);
    else
      Com_PrintError(CON_CHANNEL_CLIENT, "CG_RegisterWeapon: No such bone tag (%s) for weapon (%s)\n",
                     Scr_StringIdToText(tag, SCRIPTINSTANCE_SERVER), def->internalName);
  }
  memcpy(obj->hiddenParts, info.hiddenParts, sizeof(info.hiddenParts));
  XAnimUpdateTree(obj, kRegisterAdvance, 0);
}

void CG_UpdateWeaponViewModel(int weapon, int variant, int localClientNum, XModel *hands, XModel *goggles, XModel *rocket,
                              XModel *knife, bool advance) {
  // Rebuilds the instance from the given parts while keeping the animation tree, so a change of
  // attachment doesn't restart what is playing. Null goggles, rocket or knife leave that part off;
  // null hands or a missing gun model leave the old instance as it is.
  weapon = CG_CheckedWeaponIndex(weapon);
  if (!weapon || variant < 0 || variant >= 16) return;
  weapon_info_t &info = cg_weaponInfos[weapon];
  if (!info.registered || !info.def || !info.def->gunModel[variant] || !hands) return;
  // The parts are recorded because later callers compare against them to decide on a rebuild and
  // pass them back to keep what they don't change.
  info.handModel = hands;
  info.gogglesModel = goggles;
  info.rocketModel = rocket;
  info.knifeModel = knife;
  info.modelVariant = variant;
  const int entity = kViewModelEntityBase + weapon;
  // The new instance takes the same number, so the old one is freed first. Pointers to it held by
  // a caller are dead from here on.
  if (Com_GetClientDObj(entity, localClientNum)) Com_ClientDObjFree(entity, localClientNum);
  if (!info.tree) CreateViewModelAnims(info);
  const auto tag = [](const char *name) { return Scr_FindString(name, SCRIPTINSTANCE_SERVER); };
  // Five places cover the fullest case: hands, gun, goggles, rocket and knife. Optional parts are
  // packed behind the first two without gaps.
  dobj_model_entry_t models[5] = {{hands, 0, 0}, {info.def->gunModel[variant], tag("tag_weapon"), 0}};
  uint16_t count = 2;
  if (goggles) {
    const dvar_t *knifeForNvg = Dvar_FindVar("overrideNVGModelWithKnife");
    const bool onKnifeTag = knifeForNvg && knifeForNvg->current.enabled;
    models[count++] = {goggles, tag(onKnifeTag ? "tag_gasmask2" : "tag_gasmask"), 0};
  }
  if (rocket) models[count++] = {rocket, tag("tag_clip"), 0};
  if (knife) models[count++] = {knife, tag("tag_knife_attach"), 0};
  DObj *obj = Com_ClientDObjCreate(entity, models, count, info.tree, localClientNum);
  if (!obj) return;
  info.hasViewModel = true;
  memcpy(obj->hiddenParts, info.hiddenParts, sizeof(info.hiddenParts));
  // A caller that passes false advances the tree itself in the same frame, as
  // CG_UpdateViewWeaponAnim does; a second advance would make the animation skip ahead.
  if (advance) XAnimUpdateTree(obj, kRegisterAdvance, 0);
}

void CG_UpdateWeaponModelVariants(int localClientNum, const player_state_t &ps) {
  for (int i = 1; i < MAX_WEAPONS && i <= bg_numWeapons; ++i) {
    weapon_info_t &info = cg_weaponInfos[i];
    if (!info.registered || !info.hasViewModel) continue;
    // The low four bits select the model, which keeps the variant within the 0 to 15 that
    // CG_UpdateWeaponViewModel accepts.
    const int variant = ps.weaponModels[i] & 15;
    if (variant != info.modelVariant)
      CG_UpdateWeaponViewModel(i, variant, localClientNum, info.handModel, info.gogglesModel, info.rocketModel,
                               info.knifeModel, true);
  }
}

void CG_UpdateWeaponHands(int localClientNum, XModel *hands) {
  if (!hands) return;
  for (int i = 1; i < MAX_WEAPONS && i <= bg_numWeapons; ++i) {
    weapon_info_t &info = cg_weaponInfos[i];
    // Weapons that already have these hands are skipped, so a repeated call with the same model
    // costs no rebuild.
    if (!info.registered || !info.hasViewModel || info.handModel == hands) continue;
    CG_UpdateWeaponViewModel(i, info.modelVariant, localClientNum, hands, info.gogglesModel, info.rocketModel,
                             info.knifeModel, true);
  }
}

bool CG_IsRocketVisible(const player_state_t &ps, const weapon_def_t *def) {
  if (!def->rocketModel) return false;
  const int clip = def->clipIndex;
  // A loaded clip shows the rocket whatever the weapon is doing. The index is checked before it
  // reaches the ammo array.
  if (clip >= 0 && clip < MAX_WEAPONS && ps.ammoclip[clip] > 0) return true;
  // The times are a weapon file's and the server's: their difference is figured in 64 bits.
  return ps.weaponstate >= 7 && ps.weaponstate <= 11 &&
         def->reloadShowRocketTime < int64_t{def->reloadTime} - ps.weaponTime;
}

void CG_FreeWeaponViewModels(int localClientNum) {
  for (int i = 1; i < MAX_WEAPONS; ++i) {
    weapon_info_t &info = cg_weaponInfos[i];
    // The instance was created on the tree, so it goes first and the tree is released after it.
    // Clearing the pointer makes the next CG_UpdateWeaponViewModel build a new one.
    if (Com_GetClientDObj(kViewModelEntityBase + i, localClientNum))
      Com_ClientDObjFree(kViewModelEntityBase + i, localClientNum);
    if (info.tree) XAnimReleaseTree(info.tree);
    info.tree = nullptr;
  }
}

// Puts the instances of local client 0 straight into their idle, without blending. The clear takes
// the root's weight too, so that is restored before the idle is chosen.
void CG_ResetWeaponAnims() {
  for (int i = 1; i < MAX_WEAPONS; ++i) {
    DObj *obj = CG_GetWeaponViewModel(i, 0);
    if (!obj) continue;
    weapon_info_t &info = cg_weaponInfos[i];
    XAnimClearTreeGoalWeights(0, obj, 0.0f);
    XAnimSetGoalWeight(0, obj, 1.0f, 0.0f, 1.0f, 0, 0, false);
    SetViewModelAnim(cgArray[0].predictedPlayerState, info, obj, CG_VIEWMODEL_IDLE, 0.0f);
  }
}

cg_view_weapon_t cg_viewWeapons[CG_MAX_LOCAL_CLIENTS];
cg_hold_breath_t cg_holdBreaths[CG_MAX_LOCAL_CLIENTS];

// Steps the breath by one frame and returns the sound to start, at most one, or null. A breathTime
// of -1 means that no breath is held; from 0 up it is the time held in milliseconds. The caller
// fills in knownLength after a breath-in.
const char *CG_HoldBreathStep(cg_hold_breath_t &b, bool holding, int deltaMs) {
  const int soundDelay = static_cast<int>(DvarFloat("player_breath_snd_delay", 1.0f) * 1000.0f);
  const char *sound = nullptr;
  // Runs down whether or not the breath is held, so that quick taps of the button don't repeat the
  // in and out sounds.
  if (b.delay > 0) b.delay -= deltaMs;
  if (holding) {
    // The lerp is per second: at 2.0 a 16 ms frame adds 0.032, and the fade is full after half a
    // second.
    const float step = DvarFloat("player_breath_snd_lerp", 2.0f) * static_cast<float>(deltaMs) * 0.001f;
    b.fade = b.fade + step < 1.0f ? b.fade + step : 1.0f;
    if (b.breathTime == -1) {
      b.breathTime = 0;
      b.knownLength = 0;
      b.heartbeat = false;
      if (b.delay <= 0) {
        sound = "weap_sniper_breathin";
        b.delay = soundDelay;
      }
    } else if (b.breathTime > b.knownLength && !b.heartbeat) {
      // Once per held breath: a sound started every frame would pile up.
      sound = "weap_sniper_heartbeat";
      b.heartbeat = true;
    }
    // The frame time follows the server's clock and may be the int's greatest: the sum is held.
    b.breathTime = HeldInt(int64_t{b.breathTime} + deltaMs);
    return sound;
  }
  if (b.breathTime < 0) return nullptr;
  b.breathTime = HeldInt(int64_t{b.breathTime} + deltaMs);
  // On release, a breath held past the limit (4500 ms by default) ends in a gasp even while the
  // delay runs. A shorter one breathes out only once the delay is over.
  if (b.breathTime > static_cast<int>(DvarFloat("player_breath_hold_time", 4.5f) * 1000.0f)) {
    sound = "weap_sniper_breathgasp";
  } else if (b.delay <= 0) {
    sound = "weap_sniper_breathout";
    b.delay = soundDelay;
  }
  // Back to the not-held state, so the release is handled once and later idle frames return early.
  b.breathTime = -1;
  b.knownLength = 0;
  b.fade = 0.0f;
  b.heartbeat = false;
  return sound;
}

void CG_SetBreathBusVolumes(int localClientNum, float fade) {
  // A fade of zero gives up the slot altogether instead of holding all buses at full volume.
  if (fade == 0.0f) {
    SND_DeactivateBusVolumes(CG_HOLD_BREATH_BUS_SLOT, 0);
    return;
  }
  const shellshock_params_t *params = cgsArray[localClientNum].holdBreathParams;
  float volumes[SND_MAX_BUSES];
  for (int i = 0; i < SND_MAX_BUSES; ++i) {
    // Buses without a setting stay at 1. The others move from 1 to their held volume with the
    // fade: a held volume of 0.4 at half fade gives 0.7.
    const float held = params && i < SHELLSHOCK_MAX_BUSES ? params->busVolumes[i] : 1.0f;
    volumes[i] = (held - 1.0f) * fade + 1.0f;
  }
  SND_SetBusVolumes(CG_HOLD_BREATH_BUS_SLOT, 0, volumes);
}

void CG_UpdateHoldBreath(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_hold_breath_t &breath = cg_holdBreaths[localClientNum];
  const bool holding = (cg.predictedPlayerState.weapFlags & 0x4) != 0;
  // Read before the step, because the step resets breathTime on release and the bus volumes must
  // still be let go in that same frame.
  const bool wasHeld = breath.breathTime >= 0;
  if (const char *sound = CG_HoldBreathStep(breath, holding, cg.frametime)) {
    breath.lastSound = sound;
    const int handle = CG_PlayLocalSoundAliasByName(sound);
    // The heartbeat waits for the breath-in while the sound system knows its length.
    int length = 0;
    // Stored after the step, which zeroes knownLength when a breath begins. If no length is
    // available it stays 0.
    if (!strcmp(sound, "weap_sniper_breathin") && handle >= 0 && SND_GetSoundLength(handle, &length) && length > 0)
      breath.knownLength = length;
  }
  if (holding) CG_SetBreathBusVolumes(localClientNum, breath.fade);
  else if (wasHeld) CG_SetBreathBusVolumes(localClientNum, 0.0f);
}

// Brings the held weapon's instance up to date in a fixed order: attachments first, since they may
// replace the instance, then the sight pose, then a change of animation, and last the advance of
// the tree with its notetrack sounds.
void CG_UpdateViewWeaponAnim(int localClientNum) {
  CG_TraceFrameStep("view weapon anim");
  cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  // These player states play no weapon animation, so the instances are put back to idle.
  if (ps.pm_type > 7) {
    CG_ResetWeaponAnims();
    return;
  }
  const int weapon = CG_CheckedWeaponIndex(BG_GetViewmodelWeaponIndex(&ps));
  if (weapon < 1) return;
  CG_RegisterWeapon(weapon);
  weapon_info_t &info = cg_weaponInfos[weapon];
  DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum);
  if (!obj) return;
  const weapon_def_t *def = info.def;
  // The attachments: the rocket while it shows, the knife while meleeing.
  const int baseAnim = ps.weapAnim & ~WEAP_ANIM_TOGGLE_BIT;
  XModel *rocket = CG_IsRocketVisible(ps, def) ? def->rocketModel : nullptr;
  XModel *knife = baseAnim == 8 || baseAnim == 9 ? def->knifeModel : nullptr;
  // Goggles still attached also force a rebuild, which passes null for them and so takes them off.
  if (info.gogglesModel || rocket != info.rocketModel || knife != info.knifeModel) {
    CG_UpdateWeaponViewModel(weapon, info.modelVariant, localClientNum, info.handModel, nullptr, rocket, knife, false);
    // The rebuild freed the old instance, so the pointer has to be fetched again.
    obj = CG_GetWeaponViewModel(weapon, localClientNum);
    if (!obj) return;
  }
  // The sights' blend.
  if (def->aimDownSight) {
    // While reloading, the sights stay down until weaponTime has fallen to adsReloadTransTime:
    // with 300, a weaponTime of 900 holds them down and 300 lets them rise.
    const bool reloading = ps.weaponstate == 7 && int64_t{ps.weaponTime} - def->adsReloadTransTime > 0;
    const bool aiming = (ps.pm_flags & 0x10) && !(ps.weapFlags & 0x2);
    SetAdsBlend(obj, ps.fWeaponPosFrac, aiming && !reloading ? CG_VIEWMODEL_ADS_UP : CG_VIEWMODEL_ADS_DOWN);
  } else if (HasAnim(def, CG_VIEWMODEL_ADS_DOWN)) {
    SetAdsBlend(obj, 0.0f, CG_VIEWMODEL_ADS_DOWN);
  }
  cg_view_weapon_t &vw = cg_viewWeapons[localClientNum];
  // The comparison includes the toggle bit, so the same animation played twice in a row with the
  // bit flipped counts as new. A change of weapon counts as well, even with equal values.
  if (ps.weapAnim != info.lastWeapAnim || weapon != vw.lastWeapon) {
    const int anim = ps.weapAnim & ~WEAP_ANIM_TOGGLE_BIT;
    int entry = 0;
    float blendTime = 0.0f;
    bool store = true;
    if (anim > 31) {
      // The value is still stored below, so an unknown animation is reported once and not on each
      // frame.
      Com_Printf(CON_CHANNEL_ANIM, "WeaponRunXModelAnims: Unknown weapon animation %i\n", anim);
      entry = CG_ViewModelIdleEntry(ps, def);
    } else if (anim <= 1) {
      entry = CG_ViewModelIdleEntry(ps, def);
      if (!ViewModelSettled(obj)) {
        // The idle waits for the animation playing to end, unless the state machine forces it.
        info.lastWeapAnim = -1;
        store = (ps.weapAnim & 1) != 0;
        entry = store ? entry : 0;
        blendTime = 0.5f;
      }
    } else {
      entry = CG_ViewModelEntryForWeapAnim(ps, def, ps.weapAnim);
    }
    // Entry 0 is the root and means here that nothing is to be changed.
    if (entry > 0) SetViewModelAnim(ps, info, obj, entry, blendTime);
    if (store) {
      info.lastWeapAnim = ps.weapAnim;
      vw.lastWeapon = weapon;
    }
  }
  // Advanced collecting the notetracks it passes (bit 2), for their sounds.
  XAnimUpdateTree(obj, static_cast<float>(cg.frametime) * 0.001f, 2);
  CG_HandleViewModelNotetracks(def);
}

// Fills sounds with the aliases for one notetrack and returns how many, never above maxSounds. A
// night vision notetrack has a built-in sound and may also match the weapon's own map, so both can
// be returned; "end" plays nothing.
int CG_ViewModelNotetrackSounds(const weapon_def_t *def, const char *notetrack, const char **sounds, int maxSounds) {
  int count = 0;
  if (!notetrack || !I_stricmp(notetrack, "end")) return 0;
  if (count < maxSounds && !I_stricmp(notetrack, "NVG_on_powerup")) sounds[count++] = "item_nightvision_on";
  else if (count < maxSounds && !I_stricmp(notetrack, "NVG_off_powerdown")) sounds[count++] = "item_nightvision_off";
  if (!def || !def->notetrackSoundMapKeys[0]) return count;
  // The map's keys are lower-cased script strings: a name no script string holds matches none.
  const uint16_t key = Scr_FindLowercaseString(notetrack, SCRIPTINSTANCE_SERVER);
  if (!key) return count;
  // The map ends at its first empty key. The loop goes on after a match, so one notetrack can
  // start several sounds.
  for (int k = 0; k < WEAPON_NOTETRACK_SOUND_COUNT && def->notetrackSoundMapKeys[k] && count < maxSounds; ++k)
    if (def->notetrackSoundMapKeys[k] == key && def->notetrackSoundMapValues[k])
      sounds[count++] = Scr_StringIdToText(def->notetrackSoundMapValues[k], SCRIPTINSTANCE_SERVER);
  return count;
}

// Reads the hits gathered by the tree update just before it; no instance is passed, so the call
// belongs directly after that update.
void CG_HandleViewModelNotetracks(const weapon_def_t *def) {
  int count = 0;
  const xanim_notetrack_hit_t *hits = XAnimGetNotetrackHits(&count);
  for (int i = 0; i < count; ++i) {
    // One place more than the map has, for the built-in night vision sound on top of a full set of
    // matches.
    const char *sounds[WEAPON_NOTETRACK_SOUND_COUNT + 1];
    const int n = CG_ViewModelNotetrackSounds(def, hits[i].name, sounds, WEAPON_NOTETRACK_SOUND_COUNT + 1);
    for (int k = 0; k < n; ++k) CG_PlayLocalSoundAliasByName(sounds[k]);
  }
}

namespace {

// A missing dvar counts as 0, so these tuning values can simply be added to the weapon's own.
float GunDvar(const char *name) { return DvarFloat(name, 0.0f); }

// One component moved toward its target: proportional to the distance, never slower than a floor
// so that it arrives, never past the target.
float MoveToward(float current, float target, float rate, int frameTimeMs) {
  const float ft = static_cast<float>(frameTimeMs);
  // At rate 5 and distance 2 a 16 ms frame moves 0.16. The floor for that frame is 0.0016, which
  // takes over near the target.
  float step = rate * (target - current) * ft / 1000.0f;
  const float least = 0.0001f * ft;
  if (std::fabs(step) < least) step = target > current ? least : -least;
  // The product turns negative when the step would overshoot and is zero when it lands exactly or
  // the value was already there; in each of these cases the target itself is returned.
  if ((target - current) * (target - current - step) <= 0.0f) return target;
  return current + step;
}

}  // namespace

void CG_CalcWeaponMovementOffset(const player_state_t &ps, const weapon_def_t *def, float horizontalSpeed,
                                 int frameTimeMs, float *stored, float *out) {
  // Prone wins over ducked when both flags are set, and every stance value below is picked in that
  // order.
  const bool prone = (ps.pm_flags & PMF_PRONE) != 0;
  const bool crouched = !prone && (ps.pm_flags & PMF_DUCKED);
  const float minSpeed = (prone ? def->proneMoveMinSpeed : crouched ? def->duckedMoveMinSpeed : def->standMoveMinSpeed) +
                         GunDvar("cg_gun_move_minspeed");
  const float move[3] = {prone ? def->proneMoveF : crouched ? def->duckedMoveF : def->standMoveF,
                         prone ? def->proneMoveR : crouched ? def->duckedMoveR : def->standMoveR,
                         prone ? def->proneMoveU : crouched ? def->duckedMoveU : def->standMoveU};
  float target[3] = {0.0f, 0.0f, 0.0f};
  // Below the stance's minimum speed, and in weapon state 7, the movement target stays zero and
  // the gun drifts back.
  if (horizontalSpeed > minSpeed && ps.weaponstate != 7) {
    const float range = static_cast<float>(ps.speed) - minSpeed;
    // The share of the way from the minimum to the player's top speed: with 10 and 190, moving at
    // 100 gives 0.5. A top speed at or below the minimum gives the full offset instead of a
    // division by zero.
    const float f = range > 0.0f ? std::min((horizontalSpeed - minSpeed) / range, 1.0f) : 1.0f;
    target[0] = (GunDvar("cg_gun_move_f") + move[0]) * f;
    target[1] = (GunDvar("cg_gun_move_r") + move[1]) * f;
    target[2] = (GunDvar("cg_gun_move_u") + move[2]) * f;
  }
  // View heights 40 and 11 are the ducked and prone targets. The target height is tested, not the
  // current one, so the gun starts moving as the stance change begins.
  if (ps.viewHeightTarget == 40 || ps.viewHeightTarget == 11) {
    const bool low = ps.viewHeightTarget == 11;
    const float stance[3] = {low ? def->proneOfsF : def->duckedOfsF, low ? def->proneOfsR : def->duckedOfsR,
                             low ? def->proneOfsU : def->duckedOfsU};
    target[0] += stance[0] + GunDvar("cg_gun_ofs_f");
    target[1] += stance[1] + GunDvar("cg_gun_ofs_r");
    target[2] += stance[2] + GunDvar("cg_gun_ofs_u");
  }
  const float rate = (ps.viewHeightCurrent == 11.0f ? def->posProneMoveRate : def->posMoveRate) + GunDvar("cg_gun_move_rate");
  // The stored offset is kept by the caller from frame to frame and is what makes the motion
  // gradual; jumping straight to the target would make the gun snap.
  for (int i = 0; i < 3; ++i) stored[i] = MoveToward(stored[i], target[i], rate, frameTimeMs);
  if (ps.weaponstate >= 23 && ps.weaponstate <= 25) {
    float t = 1.0f;
    // weaponTime counts down, so t climbs from 0 to 1 in state 23, stays at 1 in 24 and falls back
    // to 0 in 25. A duration of zero or less jumps to the end value.
    if (ps.weaponstate == 23)
      t = def->sprintInTime > 0 ? 1.0f - static_cast<float>(ps.weaponTime) / static_cast<float>(def->sprintInTime) : 1.0f;
    else if (ps.weaponstate == 25)
      t = def->sprintOutTime > 0 ? static_cast<float>(ps.weaponTime) / static_cast<float>(def->sprintOutTime) : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float sprint[3] = {GunDvar("cg_gun_move_f") + def->sprintOfsF, GunDvar("cg_gun_move_r") + def->sprintOfsR,
                             GunDvar("cg_gun_move_u") + def->sprintOfsU};
    // t is applied twice: from a stored 0 toward a sprint offset of 4, t 0.5 gives 1. At t 1 the
    // result is the sprint offset itself, whatever was stored.
    for (int i = 0; i < 3; ++i) stored[i] += (sprint[i] * t - stored[i]) * t;
  }
  const float frac = ps.fWeaponPosFrac;
  // Aiming fades the offset out by the half-way point: a fraction of 0.25 halves it and 0.5
  // removes it. The stored value isn't scaled, so the motion picks up again when the aim is let
  // go.
  const float scale = frac <= 0.0f ? 1.0f : frac < 0.5f ? 1.0f - 2.0f * frac : 0.0f;
  for (int i = 0; i < 3; ++i) out[i] = stored[i] * scale;
}

// The gun sinks for 150 ms and takes 300 ms to return. Both slopes meet at a quarter of
// landChange: -24 gives -6 at 150 ms and -3 at 300. Times outside 0 to 449 give no dip.
float CG_WeaponLandingDip(int d, float landChange) {
  if (d < 0 || d >= 450) return 0.0f;
  if (d < 150) return landChange * static_cast<float>(d) / 600.0f;
  return landChange * static_cast<float>(450 - d) / 1200.0f;
}

float CG_WeaponSwayShockScale(int remainingMs, int fadeTimeMs, float shellShockScale) {
  if (remainingMs < 1) return 1.0f;
  // The share left of the fade, capped at 1, so the full scale holds until remainingMs drops below
  // the fade time. Without a fade time it holds to the end.
  const float s = fadeTimeMs > 0 ? std::min(static_cast<float>(remainingMs) / static_cast<float>(fadeTimeMs), 1.0f) : 1.0f;
  // A smooth curve from 1 to the shock's scale: half way through the fade a scale of 3 gives 2.
  return (3.0f - 2.0f * s) * s * s * (shellShockScale - 1.0f) + 1.0f;
}

void CG_UpdateWeaponAdsState(int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  cg_view_state_t &view = cg_views[localClientNum];
  // The held weapon, or the grenade in hand (the frag grenade while one is thrown back).
  const weapon_def_t *def = CG_WeaponDefOf(CG_CheckedWeaponIndex(BG_GetHeldWeapon(&ps)));
  if (!def || !def->aimDownSight) return;
  // The flag changes only at the two ends of the aim, so in between it still tells which end was
  // left last.
  if (ps.fWeaponPosFrac == 1.0f) view.adsZoomingIn = 0;
  else if (ps.fWeaponPosFrac == 0.0f) view.adsZoomingIn = 1;
  view.lastWeaponPosFrac = ps.fWeaponPosFrac;
}

// Keeps the quaternion, axes and origin of the view weapon in agreement. CG_AddPlayerWeapon draws
// and fires flames from them, so this has to run before it.
void CG_SetViewWeaponPlacement(int localClientNum, const float *quat, const float *origin) {
  cg_view_weapon_t &vw = cg_viewWeapons[localClientNum];
  for (int i = 0; i < 4; ++i) vw.quat[i] = quat[i];
  QuatToAxis(vw.quat, vw.axis);
  Vec3Copy(origin, vw.origin);
  // A skeleton worked out earlier in the frame holds the old placement: its tags are read anew.
  const int weapon = CG_CheckedWeaponIndex(BG_GetViewmodelWeaponIndex(&cgArray[localClientNum].predictedPlayerState));
  if (DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum)) DObjClearSkeleton(obj);
}

namespace {

// Flames burn only while the local player's head is out of the water (water level below 3).
bool FlamesBurnFor(int localClientNum) { return cgArray[localClientNum].predictedPlayerState.waterLevel < 3; }

}  // namespace

// Serves two callers. With a player state it handles the view weapon: flames, drawing, focus and
// breath. Without one it handles an entity's world weapon. Both end in the muzzle flash, driven by
// bit 0x4 of the entity's flags.
void CG_AddPlayerWeapon(const player_state_t *ps, int localClientNum, centity_t *cent, bool draw) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // True when the entity is the player seen through these eyes; its world flames and flash are
  // then left to the call that has the player state.
  const bool firstPerson = cg.nextSnap && (cg.nextSnap->ps.otherFlags & 0x6) && cent &&
                           cent->nextState.number == cg.nextSnap->ps.clientNum && !cg.renderingThirdPerson;
  const int weapon = CG_CheckedWeaponIndex(ps ? BG_GetViewmodelWeaponIndex(ps) : cent ? cent->nextState.weapon : 0);
  if (weapon < 1) return;
  if (cent && (cent->nextState.lerp.eFlags & (0x4000 | 0x200 | 0x100))) return;
  if (ps && ps->vehicleType == 2) return;
  const weapon_def_t *def = CG_WeaponDefOf(weapon);
  if (ps) {
    cg_view_weapon_t &vw = cg_viewWeapons[localClientNum];
    if (def->weaponClass == 9 && cent) {
      // The local player's flames start at the view weapon and fly along its axis.
      flame_client_input_t flame{};
      flame.firing = (ps->eFlags & 0x40) && !(ps->eFlags & 0x300) && FlamesBurnFor(localClientNum);
      flame.firstPerson = true;
      flame.table = def->flameTableFirstPersonDef;
      flame.hitDamage = def->damage;
      Vec3Copy(vw.origin, flame.origin);
      AxisToAngles(vw.axis, flame.angles);
      Vec3Copy(ps->origin, flame.ownerPos);
      // The view model isn't an entity with a pose of its own, so a temporary one is built from
      // the stored placement to look up the tag.
      if (DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum)) {
        cpose_t pose{};
        pose.localClientNum = static_cast<uint8_t>(localClientNum);
        Vec3Copy(vw.origin, pose.origin);
        AxisToAngles(vw.axis, pose.angles);
        flame.tagFound = CG_DObjGetTagOrigin(obj, &pose, "tag_flash", flame.tagOrigin);
      }
      if (flame.firing && flame.tagFound) Vec3Copy(flame.tagOrigin, flame.origin);
      flame.time = cg.time;
      // Called whether or not the trigger is down, so the stream is also told of its release.
      Flame_EntityUpdate(localClientNum, cent->nextState.number, &flame);
      if (flame.firing) {
        cent->flags |= 0x4;  // a firing flamethrower flashes every frame
        // The fire time is renewed only after the bolt time has passed: last set at 1000 with a
        // bolt time of 100, it next changes at 1101 or later.
        if (int64_t{cg.time} - vw.lastFireTime > def->rechamberBoltTime) vw.lastFireTime = cg.time;
      }
    }
    if (draw) {
      cpose_t pose{};
      pose.localClientNum = static_cast<uint8_t>(localClientNum);
      Vec3Copy(vw.origin, pose.origin);
      AxisToAngles(vw.axis, pose.angles);
      if (DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum)) {
        // The view model is lit from the eye, not from where the gun sits.
        float lighting[3];
        Vec3Copy(ps->origin, lighting);
        lighting[2] += ps->viewHeightCurrent;
        Com_ApplyLeanToPosition(lighting, ps->viewangles[1], ps->leanf);
        R_AddDObjToScene(&pose, 0, 0.0f, obj, kViewWeaponSceneEntity, lighting, localClientNum);
        const dvar_t *forceLaser = Dvar_FindVar("cg_laserForceOn");
        if ((forceLaser && forceLaser->current.enabled) ||
            (def->laserSightDuringNightvision && CG_IsNightVisionOn(localClientNum)))
          CG_DrawLaserSight(localClientNum, obj, cent, &pose, CG_SkeletonOrigin(localClientNum));
      }
      // Aiming pulls the view model's focus from the player state's toward the weapon's.
      const float frac = ps->fWeaponPosFrac;
      gfx_dof_def_t &dof = cg_views[localClientNum].def.dof;
      // A plain blend by the aim fraction: from 0 toward a weapon's 8, half aim gives 4.
      dof.viewModelStart = ps->dofViewmodelStart + (def->adsDofStart - ps->dofViewmodelStart) * frac;
      dof.viewModelEnd = ps->dofViewmodelEnd + (def->adsDofEnd - ps->dofViewmodelEnd) * frac;
    }
    // Without a drawn gun the breath is still heard.
    CG_UpdateHoldBreath(localClientNum);
  }
  if (!ps && cent && def->weaponClass == 9 && !firstPerson) {
    // Another entity's flames leave its world model's flash tag.
    flame_client_input_t flame{};
    const int eFlags = cent->nextState.lerp.eFlags;
    flame.firing = (eFlags & 0x40) && !(eFlags & 0x300) && FlamesBurnFor(localClientNum);
    flame.table = def->flameTableThirdPersonDef;
    flame.hitDamage = def->damage;
    Vec3Copy(cent->pose.origin, flame.origin);
    Vec3Copy(cent->pose.angles, flame.angles);
    Vec3Copy(cent->pose.origin, flame.ownerPos);
    if (DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum))
      flame.tagFound = CG_DObjGetTagOrigin(obj, &cent->pose, "tag_flash", flame.tagOrigin);
    // The entity's own origin serves as the start until the tag is found.
    if (flame.firing && flame.tagFound) Vec3Copy(flame.tagOrigin, flame.origin);
    flame.time = cg.time;
    Flame_EntityUpdate(localClientNum, cent->nextState.number, &flame);
    if (flame.firing) cent->flags |= 0x4;
  }
  // The flash bit is left set when the local player's own entity comes through without a player
  // state, so that the view weapon's call can still use it.
  if (!cent || !(cent->flags & 0x4) || (firstPerson && !ps)) return;
  // Cleared before the draw test, so a flash that isn't drawn is dropped and doesn't appear late.
  cent->flags &= ~0x4u;
  if (!draw) return;
  const uint16_t tagFlash = Scr_FindString("tag_flash", SCRIPTINSTANCE_SERVER);
  if (ps) {
    // The view model is addressed by its instance number, which puts the effect on the gun in view
    // and not on the player's body.
    if (def->viewFlashEffect) CG_PlayFxOnEntityTag(localClientNum, def->viewFlashEffect, kViewModelEntityBase + weapon, tagFlash, 0);
  } else if (def->worldFlashEffect) {
    CG_PlayFxOnEntityTag(localClientNum, def->worldFlashEffect, cent->nextState.number, tagFlash, 0);
  }
}

void CG_VehicleFlames(int localClientNum, centity_t *cent) {
  constexpr int kInVehicle = 0x4000;
  const entity_state_t &es = cent->nextState;
  // One stream per vehicle: the first gunner seat with a flame weapon, else the vehicle's own gun.
  int weapon = 0, seat = 0;
  if (const cg_vehicle_def_t *vehicleDef = CG_ClientVehicleDef(localClientNum, &es)) {
    // A seat once found stops the search, so the lowest-numbered flame seat wins.
    for (int s = 1; s <= 4 && !seat; ++s) {
      const char *name = vehicleDef->cl.gunnerWeapon[s - 1];
      if (!name[0]) continue;
      const int w = CG_CheckedWeaponIndex(BG_FindWeaponIndexForName(name));
      const weapon_def_t *gunner = w > 0 ? CG_WeaponDefOf(w) : nullptr;
      if (gunner && gunner->weaponType == WEAPTYPE_GAS) weapon = w, seat = s;
    }
  }
  if (!seat) weapon = CG_CheckedWeaponIndex(es.weapon);
  const weapon_def_t *def = weapon > 0 ? CG_WeaponDefOf(weapon) : nullptr;
  if (!def || def->weaponType != WEAPTYPE_GAS) return;
  // The seat's player pulls the trigger; an empty seat leaves it to the vehicle.
  int shooterFlags = es.lerp.eFlags;
  // Without a gunner seat the loop doesn't run at all. With one, the first valid player whose
  // vehicle number and seat both match supplies the trigger bit.
  for (int n = 0; seat && n < 64; ++n) {
    const centity_t *p = CG_GetClientEntity(localClientNum, n);
    if (!p || !(p->flags & CENT_VALID) || p->nextState.eType != ET_PLAYER) continue;
    const entity_state_t &ps = p->nextState;
    if (!(ps.lerp.eFlags & kInVehicle) || ps.otherEntityNum != es.number || ps.lerp.u.player.vehicleSeat != seat)
      continue;
    shooterFlags = ps.lerp.eFlags;
    break;
  }
  char tag[32] = "tag_flash";
  if (seat) snprintf(tag, sizeof(tag), "tag_flash_gunner%d", seat);
  flame_client_input_t flame{};
  // The trigger comes from the shooter, but the 0x300 bits that stop the fire are the vehicle's
  // own.
  flame.firing = (shooterFlags & 0x40) && !(es.lerp.eFlags & 0x300) && FlamesBurnFor(localClientNum);
  flame.table = def->flameTableThirdPersonDef;
  flame.hitDamage = def->damage;
  Vec3Copy(cent->pose.origin, flame.origin);
  Vec3Copy(cent->pose.angles, flame.angles);
  Vec3Copy(cent->pose.origin, flame.ownerPos);
  float axis[3][3];
  if (DObj *obj = Com_GetClientDObj(es.number, localClientNum))
    flame.tagFound = CG_DObjGetWorldTagPos(obj, &cent->pose, tag, axis, flame.tagOrigin);
  // The axes were filled by the tag lookup, so they are used only if it succeeded; otherwise the
  // stream keeps the vehicle's pose.
  if (flame.firing && flame.tagFound) {
    Vec3Copy(flame.tagOrigin, flame.origin);
    AxisToAngles(axis, flame.angles);
  }
  flame.time = cgArray[localClientNum].time;
  Flame_EntityUpdate(localClientNum, es.number, &flame);
  if (flame.firing) cent->flags |= 0x4;
}

namespace {

// How the client flames reach the client game's entities and its ground fires (local client 0, as
// the flames are simulated once).
int FlameEntitiesInBox(const float *mins, const float *maxs, int *list, int maxCount) {
  cg_area_query_t query{};
  Vec3Copy(mins, query.mins);
  Vec3Copy(maxs, query.maxs);
  // The same mask as in FlameTraceModel. The two should change together, or the box search would
  // offer entities that the trace passes through.
  query.contentMask = 0x2C0EC33;
  query.list = list;
  query.capacity = maxCount;
  CG_ClipEntitiesInSectors(0, 1, &query);  // from the tree's root
  return query.count;
}

int FlameEntityContents(int entityNum, float *origin) {
  // The range check precedes the array access. The origin is written only for a valid entity, so a
  // result of 0 may leave it untouched.
  if (entityNum < 0 || entityNum >= CG_MAX_ENTITIES) return 0;
  const centity_t &cent = cg_entitiesArray[0][entityNum];
  if (!(cent.flags & CENT_VALID)) return 0;
  Vec3Copy(cent.pose.origin, origin);
  return CG_GetEntityContents(&cent);
}

void FlameSurfaceHit(const float *point, bool wall) {
  // Done for walls as well as ground, and ahead of the ignition.
  BG_FireClearStaleBurnBit(point);
  // Walls only splash; the ground catches fire.
  if (!wall) BG_FireIgniteAt(0, point, BG_FindWeaponIndexForName("m2_flamethrower_mp"), 1.0f);
}

void FlameDebugLine(const float *start, const float *end, const float *color) { CG_DebugLine(start, end, color, 1, 1); }

void FlameTraceModel(int entityNum, const float *start, const float *end, trace_t *trace) {
  cg_model_trace_t setup{};
  setup.localClientNum = 0;
  Vec3Copy(start, setup.start);
  Vec3Copy(end, setup.end);
  setup.contentMask = 0x2C0EC33;
  CG_TraceEntityModel(entityNum, &setup, trace);
}

// Initialised by position, so the order must follow the members of the struct.
const flame_client_hooks_t kFlameClientHooks = {FlameEntitiesInBox, FlameEntityContents, FlameSurfaceHit,
                                                FlameDebugLine, FlameTraceModel};

}  // namespace

// Runs the flames, then builds the gun's placement as sway, a position in view space, a rotation
// and the bullet angles, stores it, and hands over to CG_AddPlayerWeapon. Each step reads what
// earlier ones left in the shared view weapon state.
void CG_AddViewWeapon(int localClientNum) {
  CG_TraceFrameStep("view weapon");
  cgame_glob_t &cg = cgArray[localClientNum];
  // The client flames step and draw once a frame, whatever the view weapon does.
  const float *viewOrigin = cg_views[localClientNum].def.vieworg;
  // The eye position and the hooks are in place before the flames step. All of this comes ahead of
  // the early returns below, so it also runs in third person or without a weapon.
  Flame_SetViewOrigin(viewOrigin);
  Flame_SetClientHooks(&kFlameClientHooks);
  Flame_ClientFrame(cg.time);
  float viewAngles[3];
  AxisToAngles(cg_views[localClientNum].def.viewaxis, viewAngles);
  Flame_Draw(localClientNum, viewOrigin, viewAngles);
  Flame_AddLights();
  player_state_t &ps = cg.predictedPlayerState;
  gfx_dof_def_t &dof = cg_views[localClientNum].def.dof;
  // Zero is what remains when the gun isn't drawn; CG_AddPlayerWeapon fills in the values when it
  // is.
  dof.viewModelStart = dof.viewModelEnd = 0.0f;
  if (ps.pm_type == 4 || ps.pm_type == 5 || cg.renderingThirdPerson) return;
  const dvar_t *drawGun = Dvar_FindVar("cg_drawGun");
  float scopeFraction = 0.0f;
  // Looking through a scope the overlay stands for the gun.
  const bool draw = (!drawGun || drawGun->current.enabled) && !CG_IsScopeOverlayActive(localClientNum, &scopeFraction);
  if (ps.eFlags & 0x300) return;
  cg_view_weapon_t &vw = cg_viewWeapons[localClientNum];
  const int weapon = CG_CheckedWeaponIndex(BG_GetViewmodelWeaponIndex(&ps));
  if (weapon < 1) {
    // With no weapon, bullets follow the view, and an offset left by the last weapon is cleared.
    vw.bulletAngles[0] = ps.viewangles[0];
    vw.bulletAngles[1] = ps.viewangles[1];
    vw.adsOffset[0] = vw.adsOffset[1] = vw.adsOffset[2] = 0.0f;
    return;
  }
  const weapon_def_t *def = CG_WeaponDefOf(weapon);
  const cg_view_state_t &view = cg_views[localClientNum];
  weapon_view_state_t &motion = vw.motion;
  motion.ps = &ps;
  motion.horizontalSpeed = view.xyspeed;
  motion.frametime = static_cast<float>(cg.frametime) * 0.001f;
  motion.time = cg.time;
  // A pointer into the per-client state, so the idle motion carries on from frame to frame.
  motion.idleTime = &vw.idleTime;

  // Sway, larger while a shellshock runs.
  int fade = 0;
  if (cg.shellshockParams) fade = cg.shellshockParams->viewKickFadeTime;
  // In 64 bits: the server's state may carry any start, and a cg_shellshock line any duration.
  const float swayScale = CG_WeaponSwayShockScale(
      HeldInt(int64_t{cg.shellshockStartTime} + cg.shellshockDuration - cg.time), fade, def->swayShellShockScale);
  // Leaves its angles in motion, which BG_CalculateWeaponAngles is given further down, so the
  // order of the two matters.
  BG_CalculateWeaponSway(&motion, vw.swayPosition, motion.swayAngles, swayScale, cg.frametime);
  CG_UpdateWeaponAdsState(localClientNum);

  // The position in view space (along the view's three axes), then in the world.
  const float frac = ps.fWeaponPosFrac;
  float local[3] = {0.0f, 0.0f, 0.0f};
  if (ps.leanf != 0.0f && frac < 1.0f) {
    // Steep at first and flat toward full lean, with the sign kept: 0.5 gives 0.75 and -0.5 gives
    // -0.75. The shift fades out as the aim comes in.
    const float l = ps.leanf * (2.0f - std::fabs(ps.leanf));
    const float leanAngles[3] = {0.0f, 0.0f, -2.0f * l};
    float forward[3], right[3], up[3];
    AnglesToVectors(leanAngles, forward, right, up);
    // The roll's right vector, taken in the view space's own frame.
    Vec3Mad(local, (1.0f - frac) * l * 1.6f, right, local);
  }
  float movement[3];
  CG_CalcWeaponMovementOffset(ps, def, view.xyspeed, cg.frametime, vw.movementOffset, movement);
  for (int i = 0; i < 3; ++i) local[i] += movement[i];
  // The second view axis points left, so a sway to the right is subtracted.
  local[1] -= vw.swayPosition[0];
  local[2] += vw.swayPosition[1];
  local[0] += GunDvar("cg_gun_x");
  local[1] += GunDvar("cg_gun_y");
  local[2] += GunDvar("cg_gun_z");
  const float (*viewAxis)[3] = view.def.viewaxis;
  float origin[3];
  Vec3Copy(view.def.vieworg, origin);
  for (int i = 0; i < 3; ++i) Vec3Mad(origin, local[i], viewAxis[i], origin);
  // The dip acts along the world's vertical, after the view axes have been applied, so looking up
  // or down doesn't tilt it.
  origin[2] += CG_WeaponLandingDip(HeldInt(int64_t{cg.time} - view.landTime), view.landChange);
  for (int i = 0; i < 3; ++i)
    vw.adsOffset[i] = def->aimDownSight && frac > 0.0f ? (origin[i] - view.def.vieworg[i]) * frac : 0.0f;

  // The rotation: the shared weapon angles on top of the view angles.
  float angles[3], weaponAxis[3][3], playerAxis[3][3], axis[3][3], quat[4];
  BG_CalculateWeaponAngles(&motion, angles);
  AnglesToAxis(angles, weaponAxis);
  AnglesToAxis(ps.viewangles, playerAxis);
  MatrixMultiply(weaponAxis, playerAxis, axis);
  AxisToQuat(axis, quat);
  const weapon_def_t *held = CG_WeaponDefOf(ps.weapon);
  // From the hip, and with an overlay reticle, shots follow the view. When aiming over the gun's
  // own sights they follow the gun's axis, so that sway moves them too.
  if (!held->aimDownSight || frac == 0.0f || def->adsOverlayReticle) {
    vw.bulletAngles[0] = ps.viewangles[0];
    vw.bulletAngles[1] = ps.viewangles[1];
  } else {
    float bullet[3];
    AxisToAngles(axis, bullet);
    vw.bulletAngles[0] = AngleWrap360(bullet[0]);
    vw.bulletAngles[1] = AngleWrap360(bullet[1]);
  }
  if (def->weaponClass == 9) Flame_ApplyViewKick((ps.eFlags & 0x40) != 0, cg.frametime, axis, origin);
  CG_SetViewWeaponPlacement(localClientNum, quat, origin);
  CG_AddPlayerWeapon(&ps, localClientNum, CG_GetClientEntity(localClientNum, ps.clientNum), draw);
}

// Needs connection state 10 and the player's 0x40 weapon flag; a boolean dvar can switch the
// effect off, and one of another type is ignored.
bool CG_IsNightVisionOn(int localClientNum) {
  if (clientUIActives[localClientNum].connectionState != 10) return false;
  const dvar_t *disable = Dvar_FindVar("nightVisionDisableEffects");
  if (disable && disable->type == DVAR_TYPE_BOOL && disable->current.enabled) return false;
  return (cgArray[localClientNum].predictedPlayerState.weapFlags & 0x40) != 0;
}

void CG_CalcSunGlare(const float *sunDir, const float (*viewAxis)[3], float tanHalfFovX, float tanHalfFovY,
                     gfx_glare_def_t *out) {
  out->spreadX = out->spreadY = 0.25f;
  out->screenX = out->screenY = 0.5f;
  out->intensity = 0.0f;
  const float a = Vec3Dot(sunDir, viewAxis[0]);
  // Written as a negation so that a NaN is refused as well as a sun behind the view. The centred
  // defaults with zero intensity then stand.
  if (!(a > 0.0f)) return;
  const float b = Vec3Dot(sunDir, viewAxis[1]);
  const float c = Vec3Dot(sunDir, viewAxis[2]);
  // Negated because the second axis points left while the screen's x grows to the right. A sun at
  // the left edge of the view gives -0.5 and a screenX of 0.25; one straight ahead gives 0.5.
  const float v = tanHalfFovX > 0.0f ? -0.5f * (b / a) / tanHalfFovX : 0.0f;
  const float w = tanHalfFovY > 0.0f ? -0.5f * (c / a) / tanHalfFovY : 0.0f;
  out->screenX = (1.0f + v) * 0.5f;
  out->screenY = (1.0f + w) * 0.5f;
  // Rises linearly from nothing at a cosine of 0.3 to full at 1; 0.65 gives half.
  out->intensity = a >= 1.0f ? 1.0f : a < 0.3f ? 0.0f : (a - 0.3f) * 1.4285715f;
}

void CG_UpdateVisionEffects(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  gfx_view_def_t &def = cg_views[localClientNum].def;
  float sunDir[3];
  if (R_GetSunDirection(sunDir)) {
    CG_CalcSunGlare(sunDir, def.viewaxis, def.tanHalfFovX, def.tanHalfFovY, &def.glare);
  } else {
    // A zero direction has a zero dot product, so the glare is reset to its defaults with no
    // intensity and last frame's sun doesn't linger.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    CG_CalcSunGlare(none, def.viewaxis, def.tanHalfFovX, def.tanHalfFovY, &def.glare);
  }
  // Night vision takes part in choosing the channel, and a negative result means that there is no
  // set to read.
  const int channel = CG_ActiveVisionChannel(localClientNum, CG_IsNightVisionOn(localClientNum));
  if (channel < 0) {
    // The chosen set is not loaded: no post effects rather than a stale one.
    def.film.enabled = false;
    def.glow.enabled = false;
    def.revive.enabled = def.revive.clientDriven = false;
    return;
  }
  const vision_set_t &set = cg.visionCurrent[channel];
  def.film.enabled = set.filmEnable;
  def.film.contrast = set.filmContrast;
  def.film.brightness = set.filmBrightness;
  def.film.desaturation = set.filmDesaturation;
  def.film.invert = set.filmInvert;
  Vec3Copy(set.filmDarkTint, def.film.darkTint);
  Vec3Copy(set.filmLightTint, def.film.lightTint);
  def.glow.enabled = set.glow;
  def.glow.bloomCutoff = set.glowBloomCutoff;
  def.glow.bloomDesaturation = set.glowBloomDesaturation;
  def.glow.bloomIntensity = set.glowBloomIntensity0;
  def.glow.radius = set.glowRadius0;
  def.glow.rayExpansion = set.glowRayExpansion;
  def.glow.rayIntensity = set.glowRayIntensity;
  // A set that turns the revive tint on drives it; the renderer's debug settings stay off it then.
  gfx_revive_def_t &revive = def.revive;
  revive.enabled = revive.clientDriven = set.reviveFXEnable;
  // The edge and centre tints have the same fields, so one helper fills both and they can't drift
  // apart.
  const auto tint = [](gfx_revive_tint_t &t, const float *dark, const float *light, float brightness, float contrast,
                       float desaturation) {
    Vec3Copy(dark, t.darkTint);
    Vec3Copy(light, t.lightTint);
    t.brightness = brightness;
    t.contrast = contrast;
    t.desaturation = desaturation;
  };
  tint(revive.edge, set.reviveFXDarkTintEdge, set.reviveFXLightTintEdge, set.reviveFXBrightnessEdge,
       set.reviveFXContrastEdge, set.reviveFXDesaturationEdge);
  tint(revive.center, set.reviveFXDarkTintCenter, set.reviveFXLightTintCenter, set.reviveFXBrightnessCenter,
       set.reviveFXContrastCenter, set.reviveFXDesaturationCenter);
  revive.blurRadius = set.reviveFXBlurRadiusEdge;
  revive.motionBlurWeight = set.reviveFXMotionblurWeight;
}

// Uses the same snapshot test as firstPerson in CG_AddPlayerWeapon but without its third-person
// condition. Before the first snapshot the answer is false.
bool CG_IsLocalPlayerEntity(int localClientNum, int entityNum) {
  const cg_snapshot_t *snap = cgArray[localClientNum].nextSnap;
  return snap && (snap->ps.otherFlags & 0x6) && entityNum == snap->ps.clientNum;
}

bool CG_IsJavelinAdsActive(int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  const int weapon = CG_CheckedWeaponIndex(BG_GetViewmodelWeaponIndex(&ps));
  // The fraction must be exactly 1, so the overlay isn't reported while the aim is still moving.
  // Index 0 is tested first, before the definition is read.
  return weapon && CG_WeaponDefOf(weapon)->adsOverlayInterface == 1 && ps.fWeaponPosFrac == 1.0f;
}

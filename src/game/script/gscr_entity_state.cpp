// Entity queries and entity state methods: place, bounds, health and stance; the model, health,
// visibility, contents and path blocking an entity has; damaging, using and deleting it.
#include <cmath>
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "game/vehicles/game_vehicles_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kEfNoDraw = 0x20;
constexpr int kFlStableMissile = 0x20000;
constexpr float kEyeHeight = 40.0f;
constexpr int kHitLocNone = 0;
constexpr int kHitLocHead = 2;
constexpr int kMeansOfDeathExplosive = 15;
// This and kPiecesOuter are the radii doDamage hands to Destructible_RadiusDamage; other entities
// take the script's damage unscaled.
constexpr float kPiecesInner = 10.0f;
constexpr float kPiecesOuter = 400.0f;

// Pushes a vector member of the method's entity.
template <vec3_t gentity::*Field>
void PushVectorOf(scr_entref_t ref) {
  // The member is a template argument, so one body serves all the plain vector getters. A null
  // entity means the script error is already raised, and nothing is pushed.
  if (const gentity *ent = GScr_GetEntityOfMethod(ref)) Scr_PushVector(kInst, ent->*Field);
}

// Both eye getters end here. The height is a constant above currentOrigin, so stance and the
// player state's view height play no part: an origin at z 100 gives an eye at z 140.
void PushEye(scr_entref_t ref) {
  const gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const float eye[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2] + kEyeHeight};
  Scr_PushVector(kInst, eye);
}

// True for shapes that SV_BoxTouchesEntity must test as themselves. GScr_IsTouching needs at least
// one entity for which this is false, because one side of its test has to be a plain box.
bool IsBrushOrRound(const gentity *ent) { return ent->bmodel || (ent->svFlags & (SVF_CYLINDER | SVF_DISK)); }

// disconnectpaths and connectpaths: only an entity that may block paths changes its links.
bool MayChangePaths(const gentity *ent, const char *brushText, const char *otherFormat) {
  // The flag alone decides. The classname below only picks the error text, since a
  // script_brushmodel can be given the flag by its map setting while other classes are simply
  // refused.
  if (ent->flags & FL_BLOCKS_PATHS) return true;
  if (ent->classname == scr_const.script_brushmodel) Scr_Error(brushText, kInst, false);
  else Scr_ErrorF(kInst, false, otherFormat, Scr_StringIdToText(ent->classname, kInst));
  return false;
}

// hide and ghost: not drawn, for the entity and a player's own view.
void SetNotDrawn(gentity *ent) {
  // GScr_Show clears the same bit in the same two places, so a change here has to be mirrored
  // there. The per-client mask is left alone, which is the difference between ghost and hide.
  ent->s.lerp.eFlags |= kEfNoDraw;
  if (ent->client) ent->client->ps.eFlags |= kEfNoDraw;
}

}  // namespace

// The order matters: the DObj update follows the model change so that it works from the new model,
// and the link comes last so that it sees the finished entity.
void G_SetModelAndRelink(gentity *ent, const char *modelName) {
  G_SetModel(ent, modelName);
  G_UpdateEntityDObj(ent);
  SV_LinkEntity(ent);
}

void GScr_GetOrigin(scr_entref_t ref) { PushVectorOf<&gentity::currentOrigin>(ref); }
void GScr_GetAngles(scr_entref_t ref) { PushVectorOf<&gentity::currentAngles>(ref); }
void GScr_GetMins(scr_entref_t ref) { PushVectorOf<&gentity::mins>(ref); }
void GScr_GetMaxs(scr_entref_t ref) { PushVectorOf<&gentity::maxs>(ref); }
void GScr_GetAbsMins(scr_entref_t ref) { PushVectorOf<&gentity::absmin>(ref); }
void GScr_GetAbsMaxs(scr_entref_t ref) { PushVectorOf<&gentity::absmax>(ref); }
void GScr_GetEye(scr_entref_t ref) { PushEye(ref); }
void GScr_GetEyeApprox(scr_entref_t ref) { PushEye(ref); }

void GScr_GetVelocity(scr_entref_t ref) {
  const gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // Starts at zero because that is the answer for an entity without a sentient, or whose sentient
  // is neither actor nor client. The script gets a vector in every case but a failed entity
  // lookup.
  float velocity[3] = {};
  if (const sentient_t *sentient = ent->sentient) {
    if (sentient->ent->actor) Actor_GetVelocity(sentient->ent->actor, velocity);
    else if (sentient->ent->client) Vec3Copy(sentient->ent->client->ps.velocity, velocity);
  }
  Scr_PushVector(kInst, velocity);
}

void GScr_GetClanId(scr_entref_t ref) {
  if (GScr_GetEntityOfMethod(ref)) Scr_PushString(kInst, "0");
}

void GScr_GetClanName(scr_entref_t ref) {
  if (GScr_GetEntityOfMethod(ref)) Scr_PushString(kInst, "");
}

void GScr_GetNormalHealth(scr_entref_t ref) {
  const gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // The result has two scales. A player gives a fraction, so 50 of 200 pushes 0.25, while any
  // other entity gives its raw health, so 50 pushes 50.0.
  if (!ent->client) {
    Scr_PushFloat(kInst, static_cast<float>(ent->health));
    return;
  }
  const int maxhealth = ent->client->maxhealth;
  // A maximum of zero is tested before the division, so such a player reads as 0.0.
  Scr_PushFloat(kInst, ent->health && maxhealth ? static_cast<float>(ent->health) / static_cast<float>(maxhealth) : 0.0f);
}

void GScr_SetNormalHealth(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float fraction = Scr_GetFloat(kInst, 0);
  // Only the upper end is capped here; zero and negative results are caught by the check on the
  // computed health.
  if (fraction > 1.0f) fraction = 1.0f;
  int health;
  if (ent->client) {
    // Held at the int's ends: a script's fraction may be huge or no number, and its maximum any int.
    health = TruncToIntClamped(std::round(static_cast<float>(ent->client->maxhealth) * fraction));
    GScr_SendPlayerCommand(ent, 0, va("%c \"%i\"", 'J', 0));
  } else {
    // Unlike a player's, this product is truncated and not rounded: a quarter of 150 is 37.5,
    // stored as 37 here but as 38 for a player. Without a maxHealth there is nothing to scale, and
    // the fraction itself is converted.
    health =
        ent->maxHealth ? TruncToIntClamped(static_cast<float>(ent->maxHealth) * fraction) : TruncToIntClamped(fraction);
  }
  // Health is stored only when it is at least 1, so this method can't kill. The refusal is a
  // console message and not a script error, and the old health stays.
  if (health <= 0) {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "ERROR: Cannot setnormalhealth to 0 or below.\n");
    return;
  }
  ent->health = health;
}

void GScr_GetStance(scr_entref_t ref) {
  const gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (!ent->client) {
    Scr_Error("GetStance is only defined for players.", kInst, false);
    return;
  }
  const int pmFlags = ent->client->ps.pm_flags;
  // Prone is tested before ducked, so a player with both flags set reports "prone"; with neither
  // flag the answer is "stand".
  Scr_PushString(kInst, pmFlags & PMF_PRONE ? "prone" : pmFlags & PMF_DUCKED ? "crouch" : "stand");
}

void GScr_IsTouching(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  gentity *other = GScr_GetEntity(0);
  if (!other) return;
  // Two shaped entities leave no plain box to test with, so the pair is refused before any bounds
  // are built.
  if (IsBrushOrRound(ent) && IsBrushOrRound(other)) {
    Scr_Error("istouching cannot be called on 2 brush/cylinder entities", kInst, false);
    return;
  }
  // The box is the plain one's; the other is tested as its brush, cylinder or disk.
  const gentity *boxEnt = IsBrushOrRound(ent) ? other : ent;
  // If neither entity is shaped, the method's own entity supplies the box and the parameter is the
  // one tested against it.
  const gentity *shapeEnt = boxEnt == ent ? other : ent;
  float mins[3], maxs[3];
  Vec3Add(boxEnt->currentOrigin, boxEnt->mins, mins);
  Vec3Add(boxEnt->currentOrigin, boxEnt->maxs, maxs);
  // A flat box is grown equally up and down to its larger horizontal size.
  const float height = maxs[2] - mins[2];
  const float size = std::fmax(maxs[0] - mins[0], maxs[1] - mins[1]);
  // A box 32 by 32 and 8 high has size 32 and height 8, so it grows by 12 each way to a height of
  // 32. A box at least as tall as it is wide is left alone.
  if (height < size) {
    const float grow = (size - height) * 0.5f;
    mins[2] -= grow;
    maxs[2] += grow;
  }
  Scr_PushInt(kInst, SV_BoxTouchesEntity(shapeEnt, mins, maxs) ? 1 : 0);
}

void GScr_UseBy(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  gentity *user = GScr_GetEntity(0);
  if (!user) return;
  // The push must come directly before the notify: its count of 1 takes this value as the argument
  // that waiting scripts receive.
  Scr_PushEntity(user);
  Scr_NotifyEntity(ent, scr_const.trigger, 1);
  // An entity type may have no use handler; then the notify is the whole effect. The user is
  // passed both as second and as third argument.
  if (const auto use = G_GetEntityHandler(ent)->use) use(ent, user, user);
}

void GScr_SetModel(scr_entref_t ref) {
  if (gentity *ent = GScr_GetEntityOfMethod(ref)) G_SetModelAndRelink(ent, Scr_GetString(kInst, 0));
}

void GScr_SetEnemyModel(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const char *name = Scr_GetString(kInst, 0);
  // An empty name stores 0 without calling G_ModelIndex, which is how a script clears the enemy
  // model.
  ent->s.un3 = name[0] ? G_ModelIndex(name) : 0;
}

void GScr_DoDamage(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  // Damage and source are required, the other five are optional. The count is checked first
  // because the reads below go by fixed index.
  if (count < 2 || count > 7) {
    Scr_Error("Usage: doDamage( <health>, <source position>, <attacker>, <inflictor>, <mod> )\n", kInst, false);
    return;
  }
  const float damage = Scr_GetFloat(kInst, 0);
  float source[3];
  Scr_GetVector(kInst, 1, source);
  gentity *attacker = nullptr, *inflictor = nullptr;
  // A given attacker or inflictor that isn't an entity ends the call before any damage; one left
  // out stays null.
  if (count > 2 && !(attacker = GScr_GetEntity(2))) return;
  if (count > 3 && !(inflictor = GScr_GetEntity(3))) return;
  // Only an explicit zero in the fifth parameter selects kHitLocNone; leaving it out or passing
  // another number selects kHitLocHead.
  const int hitLoc = count > 4 && !Scr_GetInt(kInst, 4) ? kHitLocNone : kHitLocHead;
  const int meansOfDeath = count > 5 ? G_MeansOfDeathFromString(5) : 0;
  const int dflags = count > 6 ? Scr_GetInt(kInst, 6) : 0;
  if (!std::isfinite(source[0]) || !std::isfinite(source[1]) || !std::isfinite(source[2])) {
    // The components themselves, so the log shows which one went wrong.
    Scr_ErrorF(kInst, false, "Source Damage vector is invalid : %f %f %f", source[0], source[1], source[2]);
    return;
  }
  float dir[3];
  // Points from the source to the target. A player's origin is read from the player state, other
  // entities use currentOrigin.
  Vec3Sub(ent->client ? ent->client->ps.origin : ent->currentOrigin, source, dir);
  // A source exactly at the target has no direction. G_Damage then gets null instead of a zero
  // vector.
  const bool hasDir = Vec3Normalize(dir) != 0.0f;
  float amount = damage;
  // For a destructible that is not a vehicle, the returned amount replaces the script's damage. A
  // means of death of 0 becomes kMeansOfDeathExplosive for this call only; G_Damage still gets 0.
  if (ent->destructible && !ent->vehicle)
    amount = Destructible_RadiusDamage(ent, source, damage, kPiecesInner, kPiecesOuter,
                                       meansOfDeath ? meansOfDeath : kMeansOfDeathExplosive, attacker);
  // A script's damage may be any float: converted within the int's range.
  G_Damage(ent, inflictor, attacker, hasDir ? dir : nullptr, source, TruncToIntClamped(amount), dflags, meansOfDeath,
           -1, hitLoc, 0, 0, 0);
}

void GScr_Show(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  ent->s.lerp.eFlags &= ~kEfNoDraw;
  if (ent->client) ent->client->ps.eFlags &= ~kEfNoDraw;
  // Clearing both words undoes hide for all clients at once, and also any selection made by
  // GScr_ShowToPlayer.
  ent->clientMask[0] = ent->clientMask[1] = 0;
}

void GScr_Hide(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  SetNotDrawn(ent);
  // Sets every bit of both words, so that GScr_ShowToPlayer can later clear single clients out of
  // a full mask.
  ent->clientMask[0] = ent->clientMask[1] = -1;
  if (ent->s.eType == ET_VEHICLE) VEH_HideVehicle(ent);
}

void GScr_Ghost(scr_entref_t ref) {
  if (gentity *ent = GScr_GetEntityOfMethod(ref)) SetNotDrawn(ent);
}

void GScr_ShowToPlayer(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  gentity *player = GScr_GetEntity(0);
  if (!player) return;
  const int clientNum = player->s.number;
  // The entity number doubles as the client's bit number, so it must be in the slot range before
  // it indexes the mask.
  if (clientNum < 0 || clientNum >= CLIENT_SLOT_COUNT) {
    Scr_Error("showToClient error: param must be a client entity\n", kInst, false);
    return;
  }
  ent->s.lerp.eFlags &= ~kEfNoDraw;
  // Client 37 gives word 1 (37 >> 5) and bit 5 (37 & 31). After hide this leaves the other 63 bits
  // set. The no-draw flag is cleared above because it isn't per client and would otherwise still
  // apply to this one.
  ent->clientMask[clientNum >> 5] &= ~(1 << (clientNum & 31));
}

void GScr_SetContents(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const int contents = Scr_GetInt(kInst, 0);
  const int old = ent->contents;
  ent->contents = contents;
  // Relinked after the store so that the link is made with the new contents. The script gets the
  // old value back and can restore it later.
  SV_LinkEntity(ent);
  Scr_PushInt(kInst, old);
}

void GScr_DisconnectPaths(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  // The null test comes first because MayChangePaths reads the entity at once; it raises its own
  // error when it refuses.
  if (ent && MayChangePaths(ent, "script_brushmodel must have DYNAMICPATH set to disconnect paths",
                            "entity of type '%s' cannot disconnect paths.\n \n "))
    Path_DisconnectPathsForEntity(ent);
}

void GScr_ConnectPaths(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (ent && MayChangePaths(ent, "script_brushmodel must have DYNAMICPATH set to connect paths",
                            "entity of type '%s' cannot connect paths \n\n"))
    Path_ConnectPathsForEntity(ent);
}

void GScr_SetStableMissile(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (ent->s.eType != ET_PLAYER) {
    Scr_Error("Type should be a player", kInst, false);
    return;
  }
  if (Scr_GetInt(kInst, 0)) ent->flags |= kFlStableMissile;
  else ent->flags &= ~kFlStableMissile;
}

void GScr_SetMoveSpeedScale(scr_entref_t ref) {
  // Uses client without a test, so it relies on GScr_GetPlayerEntity returning only entities that
  // have one, or null.
  if (gentity *player = GScr_GetPlayerEntity(ref)) player->client->moveSpeedScale = Scr_GetFloat(kInst, 0);
}

// A function and not a method, so the entity is parameter 0. The centre is the midpoint of the
// absolute bounds: -16 and 48 on one axis give 16, wherever the entity's own origin lies.
void GScr_GetBrushModelCenter() {
  const gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  float center[3];
  for (int i = 0; i < 3; ++i) center[i] = (ent->absmin[i] + ent->absmax[i]) * 0.5f;
  Scr_PushVector(kInst, center);
}

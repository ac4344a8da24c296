// Explosions from script and what they reach: radius damage with the players-ignored switch,
// grenade detonation and duds, bombs a player launches, physics impulses, earthquakes, dynamic
// entities launched on the clients, and the damage-cone, sight-cone and player sight tests.
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_entity_methods.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kMeansOfDeathExplosive = 15;
// Degrees, used when a cone direction is given without an angle. The cosine is taken of this value
// directly, so it is measured from the axis to the edge.
constexpr float kDefaultConeAngle = 65.0f;
constexpr int kDamageConeMask = 0x802013;
constexpr int kSightConeMask = 0x801;
constexpr int kPlayerSightMask = 0x811;
// About the cosine of 45 degrees: a dot product at or above it means the point lies within 45
// degrees of the view direction.
constexpr float kSightConeCos = 0.707f;
constexpr float kSightNearDistance = 100.0f;
// Never all zero: clients tell a jolt from no jolt by it.
constexpr float kSmallestNormalFloat = 1.1754944e-38f;

// A float into one word of the entity state's type-dependent union.
void SetWordFloat(gentity *ev, int word, float value) {
  // Copies the bits instead of assigning. The same array takes the integer duration in
  // GScr_Earthquake, and a value such as 0.5 assigned to an integer word would become 0.
  memcpy(&ev->s.lerp.u.anonymous.data[word], &value, sizeof(value));
}

// The weapon a name parameter names: registered while the level initialises, else only found.
int WeaponParam(unsigned int index) { return G_GetWeaponIndexForName(Scr_GetString(kInst, index)); }

bool Defined(int count, unsigned int index) {
  // The count is tested first, so the type of a parameter that was not passed is never asked for.
  // Passing undefined counts the same as leaving it out, which lets a script skip one and still
  // give a later one.
  return count > static_cast<int>(index) && Scr_GetType(kInst, index) != SCR_TYPE_UNDEFINED;
}

// The shared body of the function and the method: the method's entity is inflictor and ignored.
void RadiusDamage(gentity *self) {
  float origin[3];
  Scr_GetVector(kInst, 0, origin);
  const float range = Scr_GetFloat(kInst, 1);
  const float maxDamage = Scr_GetFloat(kInst, 2);
  const float minDamage = Scr_GetFloat(kInst, 3);
  const int count = Scr_GetNumParam(kInst);
  // The world is the attacker unless the script names one. A bad fifth parameter makes this null,
  // which the check below catches.
  gentity *attacker = &g_entities[ENTITY_WORLD];
  if (count >= 5 && Scr_GetType(kInst, 4) != SCR_TYPE_UNDEFINED) attacker = GScr_GetEntity(4);
  const int meansOfDeath = Defined(count, 5) ? G_MeansOfDeathFromString(5) : kMeansOfDeathExplosive;
  // -1 stands for no weapon given. It differs from 0, which GScr_LaunchBomb treats as a name that
  // matched no weapon.
  const int weapon = Defined(count, 6) ? WeaponParam(6) : -1;
  if (GScr_ErrorPending() || !attacker) return;
  // The script's setting is copied into the active switch just for this call and cleared right
  // after, so radius damage from other callers runs with the switch at 0. An early return between
  // the two lines would leave it on.
  level.playersIgnoreRadiusDamage = level.playerRadiusDamageSetting;
  // The order changes here: scripts pass range, maximum, minimum, while this call takes maximum,
  // minimum, range.
  G_RadiusDamage(origin, self, attacker, maxDamage, minDamage, range, 1.0f, nullptr, self, meansOfDeath, weapon);
  level.playersIgnoreRadiusDamage = 0;
}

void ConeTrace(scr_entref_t ref, int contentMask) {
  const gentity *target = GScr_GetEntityOfMethod(ref);
  if (!target) return;
  const int count = Scr_GetNumParam(kInst);
  float origin[3];
  Scr_GetVector(kInst, 0, origin);
  const gentity *ignore = nullptr;
  // An undefined second parameter means that nothing is ignored, so a script can still pass a
  // direction after it.
  if (count >= 2 && Scr_GetType(kInst, 1) != SCR_TYPE_UNDEFINED) ignore = GScr_GetEntity(1);
  float direction[3] = {0.0f, 0.0f, 0.0f};
  if (count >= 3) Scr_GetVector(kInst, 2, direction);
  const float angle = count >= 4 ? Scr_GetFloat(kInst, 3) : kDefaultConeAngle;
  if (GScr_ErrorPending()) return;
  // With 3 parameters the default applies and cos(65 degrees) is about 0.42; an angle of 60 gives
  // 0.5. With fewer there is no direction, so null goes along with 1.0.
  const float coneCos = count >= 3 ? cosf(angle * (static_cast<float>(M_PI) / 180.0f)) : 1.0f;
  Scr_PushFloat(kInst, G_CanRadiusDamage(target, ignore, origin, coneCos, count >= 3 ? direction : nullptr,
                                         contentMask));
}

// Shared by the sphere, cylinder and jolt built-ins. The first three parameters are the same for
// all; the fourth is a vector for a jolt and a single number otherwise, kept in push[0].
void PhysicsEvent(int event, bool jolt) {
  if (Scr_GetNumParam(kInst) != 4) {
    Scr_Error("Incorrect number of parameters", kInst, false);
    return;
  }
  float origin[3];
  Scr_GetVector(kInst, 0, origin);
  const int outer = Scr_GetInt(kInst, 1);
  const float inner = Scr_GetFloat(kInst, 2);
  float push[3] = {0.0f, 0.0f, 0.0f};
  if (jolt) Scr_GetVector(kInst, 3, push);
  else push[0] = Scr_GetFloat(kInst, 3);
  if (GScr_ErrorPending()) return;
  // Checked before the event exists, so a bad call sends clients nothing.
  if (inner < 0.0f) {
    Scr_ParamError(2, "Radius is negative", kInst);
    return;
  }
  // The outer radius is read as an integer and the inner as a float, so the outer is converted for
  // the comparison. Equal radii are accepted.
  if (inner > static_cast<float>(outer)) {
    Scr_ParamError(2, "Inner radius is outside the outer radius", kInst);
    return;
  }
  // From here on the call can't fail. The outer radius travels in eventParm, the inner in word 0,
  // and the push in word 1, or in words 1 to 3 for a jolt.
  gentity *ev = G_TempEntity(origin, event);
  ev->s.eventParm = outer;
  SetWordFloat(ev, 0, inner);
  if (!jolt) {
    SetWordFloat(ev, 1, push[0]);
    return;
  }
  if (push[0] == 0.0f && push[1] == 0.0f && push[2] == 0.0f) push[0] = kSmallestNormalFloat;
  for (int i = 0; i < 3; ++i) SetWordFloat(ev, 1 + i, push[i]);
}

}  // namespace

void GScr_RadiusDamage() { RadiusDamage(nullptr); }

void GScr_RadiusDamageMethod(scr_entref_t ref) {
  // A failed lookup must stop here: passing null on would run the plain function's form, with no
  // inflictor and nobody ignored.
  if (gentity *self = GScr_GetEntityOfMethod(ref)) RadiusDamage(self);
}

void GScr_SetPlayerIgnoreRadiusDamage() {
  const int flag = Scr_GetInt(kInst, 0);
  // Only remembers the choice. It takes effect in the next RadiusDamage, which copies it into the
  // switch that is active during the damage.
  if (!GScr_ErrorPending()) level.playerRadiusDamageSetting = flag;
}

void GScr_Detonate(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // The weapon is looked up only for a missile; for other entities the definition stays null and
  // the check below refuses them.
  const weapon_def_t *wd = ent->s.eType == ET_MISSILE ? BG_GetWeaponDef(ent->s.weapon) : nullptr;
  if (!wd || wd->weaponType != WEAPTYPE_GRENADE) {
    Scr_ObjectError("entity is not a grenade");
    return;
  }
  if (Scr_GetNumParam(kInst) > 0) {
    // An explicit undefined hands the grenade to the world, while no parameter at all keeps its
    // present parent. A given entity must be a player.
    gentity *parent = &g_entities[ENTITY_WORLD];
    if (Scr_GetType(kInst, 0) != SCR_TYPE_UNDEFINED) {
      parent = GScr_GetEntity(0);
      if (!parent) return;
      if (!parent->client) {
        Scr_ParamError(0, "Entity is not a player", kInst);
        return;
      }
    }
    // The parent must be set before the explosion, so that G_ExplodeMissile finds the new one.
    EntHandle_SetEnt(&ent->parent, parent);
  }
  G_ExplodeMissile(ent);
}

void GScr_DamageConeTrace(scr_entref_t ref) { ConeTrace(ref, kDamageConeMask); }
void GScr_SightConeTrace(scr_entref_t ref) { ConeTrace(ref, kSightConeMask); }

void GScr_PlayerSightTrace(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (!ent->client) {
    Scr_ObjectErrorF("entity %i is not a player", ref.entnum);
    return;
  }
  float point[3];
  Scr_GetVector(kInst, 0, point);
  const int maxDistance = Scr_GetInt(kInst, 1);
  // The third parameter is the starting value of the result. The trace works on it through a
  // pointer, and the script gets back whatever it then holds.
  int result = Scr_GetInt(kInst, 2);
  if (GScr_ErrorPending()) return;
  const player_state_t &ps = ent->client->ps;
  const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  const float pitch = ent->currentAngles[0] * (static_cast<float>(M_PI) / 180.0f);
  const float yaw = ent->currentAngles[1] * (static_cast<float>(M_PI) / 180.0f);
  // A positive pitch looks down: pitch 90 gives a forward vector of about (0, 0, -1).
  float forward[3] = {cosf(pitch) * cosf(yaw), cosf(pitch) * sinf(yaw), -sinf(pitch)};
  Vec3Normalize(forward);
  float direction[3];
  Vec3Sub(point, eye, direction);
  const float distance = Vec3Length(direction);
  Vec3Normalize(direction);
  const float dot = Vec3Dot(forward, direction);
  // A point passes if it is within 45 degrees and the script's distance, or nearer than 100 units
  // and anywhere in front. At 60 degrees the dot is 0.5, so a point 80 units away passes by the
  // second test, and one 300 away gives -1.
  if ((dot >= kSightConeCos && distance <= static_cast<float>(maxDistance)) ||
      (distance < kSightNearDistance && dot > 0.0f)) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Runs from the point to the eye, with zero vectors for the extents and the player's own
    // number passed along.
    SV_SightTraceToResult(point, eye, &result, zero, zero, ref.entnum, kPlayerSightMask);
    Scr_PushInt(kInst, result);
    return;
  }
  Scr_PushInt(kInst, -1);
}

void GScr_PhysicsExplosionSphere() { PhysicsEvent(EV_PHYS_EXPLOSION_SPHERE, false); }
void GScr_PhysicsExplosionCylinder() { PhysicsEvent(EV_PHYS_EXPLOSION_CYLINDER, false); }
void GScr_PhysicsJolt() { PhysicsEvent(EV_PHYS_EXPLOSION_JOLT, true); }

void GScr_Earthquake() {
  const float scale = Scr_GetFloat(kInst, 0);
  if (GScr_ErrorPending()) return;
  // Written as a negated comparison so that a value that is not a number is refused too; the
  // radius check below does the same.
  if (!(scale > 0.0f)) {
    Scr_ParamError(0, "Scale must be greater than 0", kInst);
    return;
  }
  const int duration = GScr_SecondsToMs(Scr_GetFloat(kInst, 1));
  if (GScr_ErrorPending()) return;
  // Checked after the conversion to milliseconds, so a positive time that comes out as 0 ms is
  // refused as well.
  if (duration < 1) {
    Scr_ParamError(1, "duration must be greater than 0", kInst);
    return;
  }
  float source[3];
  Scr_GetVector(kInst, 2, source);
  const float radius = Scr_GetFloat(kInst, 3);
  if (GScr_ErrorPending()) return;
  if (!(radius > 0.0f)) {
    Scr_ParamError(3, "Radius must be greater than 0", kInst);
    return;
  }
  // A fifth parameter that isn't an entity ends the call here, before the event exists.
  if (Scr_GetNumParam(kInst) > 4 && !GScr_GetEntity(4)) return;
  gentity *ev = G_TempEntity(source, EV_EARTHQUAKE);
  SetWordFloat(ev, 0, scale);
  SetWordFloat(ev, 1, radius);
  // Stored as an integer, unlike the scale and radius in words 0 and 1, which are float bits. A
  // reader has to treat each word accordingly.
  ev->s.lerp.u.anonymous.data[2] = duration;
}

void GScr_CreateDynEntAndLaunch() {
  const int count = Scr_GetNumParam(kInst);
  if (count < 5) {
    Scr_Error("CreateDynEntAndLaunch called with invalid params. CreateDynEntAndLaunch( <model>, <pos>, <angles>, "
              "<hitpos>, <force>, <fx> )",
              kInst, false);
    return;
  }
  float position[3], angles[3], hit[3], force[3];
  Scr_GetVector(kInst, 1, position);
  Scr_GetVector(kInst, 2, angles);
  Scr_GetVector(kInst, 3, hit);
  Scr_GetVector(kInst, 4, force);
  const int effect = count >= 6 ? Scr_GetInt(kInst, 5) : 0;
  if (GScr_ErrorPending()) return;
  // The model is looked up only after the other parameters have proved valid, so a bad vector ends
  // the call first.
  const int model = G_ModelIndex(Scr_GetString(kInst, 0));
  if (GScr_ErrorPending()) return;
  gentity *ev = G_TempEntity(position, EV_CREATE_DYNENT);
  // The event borrows movement fields as plain storage: pos.trDelta holds the hit position,
  // apos.trBase the angles and apos.trDelta the force. The entity's position is the event's own
  // origin.
  Vec3Copy(hit, ev->s.lerp.pos.trDelta);
  Vec3Copy(angles, ev->s.lerp.apos.trBase);
  Vec3Copy(force, ev->s.lerp.apos.trDelta);
  ev->s.index = model;
  ev->s.un1.value = effect;
}

void GScr_LaunchBomb(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (!ent->client) {
    Scr_ObjectError("LaunchBomb: entity must be a player entity");
    return;
  }
  if (Scr_GetNumParam(kInst) != 3) {
    Scr_Error("illegal call to LaunchBomb(<weapon>, <position>, <velocity>)", kInst, false);
    return;
  }
  const char *name = Scr_GetString(kInst, 0);
  const int weapon = WeaponParam(0);
  if (GScr_ErrorPending()) return;
  // Index 0 means that no weapon has this name. It must be refused before the definition is read
  // below.
  if (!weapon) {
    if (*name) Scr_ParamErrorF(0, kInst, "Invalid weapon name %s", name);
    else Scr_ParamError(0, "Invalid weapon name", kInst);
    return;
  }
  const int type = BG_GetWeaponDef(weapon)->weaponType;
  // Other types, grenades among them, are refused before anything is launched.
  if (type != WEAPTYPE_BULLET && type != WEAPTYPE_PROJECTILE && type != WEAPTYPE_GAS && type != WEAPTYPE_BOMB) {
    Scr_Error("LaunchBomb only support bullet, bomb, gas and projectile weapons\n", kInst, false);
    return;
  }
  float position[3], velocity[3];
  Scr_GetVector(kInst, 1, position);
  Scr_GetVector(kInst, 2, velocity);
  if (GScr_ErrorPending()) return;
  float direction[3];
  // The direction is normalized in a copy, because the launch also needs the velocity at its full
  // length.
  Vec3Copy(velocity, direction);
  Vec3Normalize(direction);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // If no missile comes back, nothing is pushed and no error is raised, so the calling script has
  // to allow for a missing result.
  if (gentity *missile = G_LaunchMissile(ent, weapon, position, direction, velocity, zero)) Scr_PushEntity(missile);
}

void GScr_MakeGrenadeDud(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (ent->s.eType != ET_MISSILE) {
    Scr_ObjectError("MakeGrenadeDud: entity must be a grenade entity");
    return;
  }
  if (Scr_GetNumParam(kInst) != 0) {
    Scr_Error("illegal call to MakeGrenadeDud()", kInst, false);
    return;
  }
  // Only marks the missile; this method neither explodes nor removes it.
  ent->missile.madeDud = 1;
}

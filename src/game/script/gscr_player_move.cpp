// The player methods that move and turn a player, read its buttons and state, restrict its
// movement and spectating, and start and end the map location selector.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_player_local.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// A toggle and not a state: setOrigin flips it, so the change of the bit carries the signal and
// neither value has a meaning of its own.
constexpr int EF_SETORIGIN_TOGGLE = 0x2;
constexpr int EF_PING = 0x400000;
// Added to level.time, so a ping made at time 10000 is given the end time 13000.
constexpr int kPingMsec = 3000;

// Button bits of the game client.
constexpr int kUseBits = 0x28;
constexpr int kAttackBits = 0x1;
constexpr int kAdsBits = 0x800;
constexpr int kMeleeBits = 0x4;
constexpr int kFragBits = 0x4000;
constexpr int kSecondaryOffhandBits = 0x8000;

constexpr float kDefaultSelectorFraction = 0.15f;
// Stands in for the map height when none is known: a radius of 150 then gives a fraction of 0.15.
constexpr float kSelectorWorldScale = 0.001f;

// Same contract as PlayerState in the weapon methods: null means the error is already raised, and
// out is set only on success.
gclient_t *Client(scr_entref_t ref, gentity **out = nullptr) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return nullptr;
  if (out) *out = ent;
  return ent->client;
}

// The buttons of the latest command, or newly pressed ones the client think collected.
void ButtonPressed(scr_entref_t ref, int bits) {
  // Including the latched buttons lets a script see a short press that was released before it
  // asked. One matching bit is enough, so for use either bit of 0x28 counts.
  if (const gclient_t *client = Client(ref)) Scr_PushInt(kInst, ((client->buttons | client->latchedButtons) & bits) != 0);
}

// The flags are prohibitions, so a true argument clears the bit and false sets it.
void SetPmFlag(scr_entref_t ref, int bit) {
  gclient_t *client = Client(ref);
  if (!client) return;
  if (Scr_GetInt(kInst, 0)) client->ps.pm_flags &= ~bit;
  else client->ps.pm_flags |= bit;
}

}  // namespace

void PlayerCmd_setOrigin(scr_entref_t ref) {
  gentity *ent;
  gclient_t *client = Client(ref, &ent);
  if (!client) return;
  float origin[3];
  Scr_GetVector(kInst, 0, origin);
  // The entity is unlinked before its position changes and linked again at the end, so the world's
  // link data is rebuilt for the new place. Keep the moves between the two calls.
  SV_UnlinkEntity(ent);
  Vec3Copy(origin, client->ps.origin);
  // Raises the player one unit above the requested point: (100, 200, 50) becomes (100, 200, 51),
  // and currentOrigin gets the raised value too.
  client->ps.origin[2] += 1.0f;
  client->ps.eFlags ^= EF_SETORIGIN_TOGGLE;
  // Must follow the origin and toggle changes, because it copies the player state into the entity
  // state.
  BG_PlayerStateToEntityState(&client->ps, &ent->s, 1, BG_SIDE_SERVER);
  Vec3Copy(client->ps.origin, ent->currentOrigin);
  SV_LinkEntity(ent);
}

void PlayerCmd_setPlayerAngles(scr_entref_t ref) {
  gentity *ent;
  if (!Client(ref, &ent)) return;
  float angles[3];
  Scr_GetVector(kInst, 0, angles);
  G_SetClientViewAngles(ent, angles);
  // The view keeps the requested pitch, but the entity's own pitch is zeroed so that the body does
  // not tilt with it. An entity with tagInfo is left alone.
  if (!ent->tagInfo) ent->currentAngles[0] = 0.0f;
}

void PlayerCmd_getPlayerAngles(scr_entref_t ref) {
  if (const gclient_t *client = Client(ref)) Scr_PushVector(kInst, client->ps.viewangles);
}

void PlayerCmd_useButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kUseBits); }
void PlayerCmd_attackButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kAttackBits); }
void PlayerCmd_adsButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kAdsBits); }
void PlayerCmd_meleeButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kMeleeBits); }
void PlayerCmd_fragButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kFragBits); }
void PlayerCmd_secondaryOffhandButtonPressed(scr_entref_t ref) { ButtonPressed(ref, kSecondaryOffhandBits); }

void PlayerCmd_playerADS(scr_entref_t ref) {
  if (const gclient_t *client = Client(ref)) Scr_PushFloat(kInst, client->ps.fWeaponPosFrac);
}

// Riding a vehicle or using a turret counts as being on the ground, even when groundEntityNum is
// ENTITY_NONE.
void PlayerCmd_isOnGround(scr_entref_t ref) {
  if (const gclient_t *client = Client(ref))
    Scr_PushInt(kInst, (client->ps.eFlags & (EF_TURRET | EF_VEHICLE)) || client->ps.groundEntityNum != ENTITY_NONE);
}

void PlayerCmd_isInVehicle(scr_entref_t ref) {
  if (const gclient_t *client = Client(ref)) Scr_PushInt(kInst, (client->ps.eFlags & EF_VEHICLE) != 0);
}

void PlayerCmd_getVehicleOccupied(scr_entref_t ref) {
  gentity *ent;
  const gclient_t *client = Client(ref, &ent);
  // Outside a vehicle the call ends without pushing a value and without an error.
  if (!client || !(client->ps.eFlags & EF_VEHICLE)) return;
  const gentity *vehicle = EntHandle_GetEnt(&ent->ownerNum);
  if (!vehicle) {
    Scr_ErrorF(kInst, false, "Player %s is attached to a vehicle but has no owner", client->name);
    return;
  }
  Scr_PushEntity(vehicle);
}

// Sets the flag and its end time only; a second ping restarts the three seconds.
void PlayerCmd_pingPlayer(scr_entref_t ref) {
  gclient_t *client = Client(ref);
  if (!client) return;
  client->ps.eFlags |= EF_PING;
  client->pingPlayerTime = level.time + kPingMsec;
}

void PlayerCmd_freezeControls(scr_entref_t ref) {
  if (gclient_t *client = Client(ref)) client->freezeControls = Scr_GetInt(kInst, 0);
}

void PlayerCmd_allowJump(scr_entref_t ref) { SetPmFlag(ref, PMF_NO_JUMP); }
void PlayerCmd_allowSprint(scr_entref_t ref) { SetPmFlag(ref, PMF_NO_SPRINT); }

// spectatingMask holds what is forbidden: allowing a team clears its bit and refusing sets it.
// Free look has its own bit, 0x10, beside the team bits.
void PlayerCmd_allowSpectateTeam(scr_entref_t ref) {
  gclient_t *client = Client(ref);
  if (!client) return;
  const char *team = Scr_GetString(kInst, 0);
  int bit;
  if (!strcmp(team, "axis")) bit = 1 << TEAM_AXIS;
  else if (!strcmp(team, "allies")) bit = 1 << TEAM_ALLIES;
  else if (!strcmp(team, "none")) bit = 1 << TEAM_FREE;
  else if (!strcmp(team, "freelook")) bit = 0x10;
  else {
    Scr_ParamError(0, "team must be \"axis\", \"allies\", \"none\", or \"freelook\"", kInst);
    return;
  }
  if (Scr_GetInt(kInst, 1)) client->spectatingMask &= ~bit;
  else client->spectatingMask |= bit;
}

void PlayerCmd_setEnterTime(scr_entref_t ref) {
  if (gclient_t *client = Client(ref)) client->enterTime = Scr_GetInt(kInst, 0);
}

void PlayerCmd_isTalking(scr_entref_t ref) {
  const gclient_t *client = Client(ref);
  if (!client) return;
  const int since = level.time - client->lastVoiceTime;
  // A voice time later than level.time counts as silence. With a duration of 500, 499 ms since the
  // last voice gives 1 and 500 gives 0.
  Scr_PushInt(kInst, since >= 0 && since < Dvar_GetIntByName("g_voiceChatTalkingDuration"));
}

void PlayerCmd_getGuid(scr_entref_t ref) {
  gentity *ent;
  if (!Client(ref, &ent)) return;
  if (Scr_GetNumParam(kInst)) {
    Scr_Error("USAGE: self getGuid()\n", kInst, false);
    return;
  }
  // Slots beyond the server's client count have no connection (SV_GetGuid gives 0).
  Scr_PushInt(kInst, SV_GetGuid(static_cast<int>(ent - g_entities)));
}

void PlayerCmd_getXuid(scr_entref_t ref) {
  if (!Client(ref)) return;
  if (Scr_GetNumParam(kInst) > 1) {
    Scr_Error("USAGE: self getXuid()\n", kInst, false);
    return;
  }
  // The answer is the same constant string for every player.
  Scr_PushString(kInst, "0");
}

// Packs the selector and its radius into one integer of the player state; endLocationSelection
// clears both by writing 0.
void PlayerCmd_beginLocationSelection(scr_entref_t ref) {
  gclient_t *client = Client(ref);
  if (!client) return;
  const int selector = GScr_GetLocSelIndex(Scr_GetString(kInst, 0));
  float fraction = kDefaultSelectorFraction;
  if (Scr_GetNumParam(kInst) > 1) {
    const float radius = Scr_GetFloat(kInst, 1);
    // Written as a negated comparison so that a NaN radius is refused as well.
    if (!(radius > 0.0f)) {
      Scr_ParamError(1, "Radius of location selector must be greater than zero\n", kInst);
      return;
    }
    const float height = level.minimapSize[1];
    // The radius becomes a share of the map's height: 500 on a map 4000 high gives 0.125.
    fraction = height > 0.0f ? radius / height : radius * kSelectorWorldScale;
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  }
  // The fraction is rounded to 0 to 63 and placed above the two lowest bits, which are left for
  // the selector. A fraction of 0.125 gives 8, shifted to 32; with selector 1 the result is 33.
  // The clamp above keeps the radius within six bits.
  client->ps.locationSelectionInfo = selector | static_cast<int>(fraction * 63.0f + 0.5f) << 2;
}

void PlayerCmd_endLocationSelection(scr_entref_t ref) {
  if (gclient_t *client = Client(ref)) client->ps.locationSelectionInfo = 0;
}

// The shared handler that answers 0, as a method.
void PlayerCmd_buttonPressed(scr_entref_t) { Scr_PushInt(kInst, 0); }

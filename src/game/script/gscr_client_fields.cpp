// The fields a player entity offers scripts besides every entity's: 21 rows that live in the game
// client or the networked states, registered as entity-class fields with the client bits set.
#include <cstddef>
#include <cstring>
#include <string>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Lets scripts read and write a player's fields by number, where the number is the row in
// kClientFields. Registration gives the script system each name with its row and the class bits;
// later accesses arrive with the row alone. A row's getter or setter runs if it has one, and
// otherwise the generic access uses the row's offset and type. Setters check a value before
// storing it and raise a script error on a bad one, leaving the field unchanged.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// The player-state flag that intermission toggles.
constexpr int kIntermissionFlag = 0x2;

struct client_field_t;
typedef void (*client_setter_t)(gclient_t *client, const client_field_t &f, const scr_value_t *value);
typedef bool (*client_getter_t)(gclient_t *client, const client_field_t &f, scr_value_t *out);

// One row of the table. The offset counts from the start of the client and is used, with the type,
// only where the getter or setter is null. The mask is passed on for generic reads alone, so a
// masked row needs a setter of its own.
struct client_field_t {
  const char *name;
  int ofs;
  int type;
  int mask;
  client_setter_t setter;
  client_getter_t getter;
};

// The position is the stored team number: none is 0, axis 1, allies 2 and spectator 3. Reordering
// the names would change what existing numbers mean.
const char *const kTeamNames[] = {"none", "axis", "allies", "spectator"};
// Positions are the stored session states, so intermission must stand at the index equal to
// SESS_STATE_INTERMISSION.
const char *const kSessionStateNames[] = {"playing", "dead", "spectator", "intermission"};

// A client and its entity share one index, so client 3 belongs to g_entities[3]. The pointer must
// lie inside g_clients.
gentity *EntityOf(const gclient_t *client) { return &g_entities[client - g_clients]; }

// Turns text into a script string value. It returns true so that getters can end with it directly.
bool StringResult(const char *text, scr_value_t *out) {
  out->type = SCR_TYPE_STRING;
  out->u.stringValue = Scr_InternString(text, kInst, 0);
  return true;
}

// The value's text, or null after the type error.
const char *StringOf(const scr_value_t *v) {
  // No conversion is tried: an int given to a string field raises the error, and the null tells
  // the setter to stop before it stores anything.
  if (v->type != SCR_TYPE_STRING) {
    Scr_ErrorF(kInst, false, "type %s is not a string", Scr_TypeName(v->type));
    return nullptr;
  }
  return Scr_StringIdToText(static_cast<scr_string_t>(v->u.stringValue), kInst);
}

// Accepts ints only, so even a float 5.0 is refused. On failure the output is left unset, and
// callers must return without reading it.
bool IntOf(const scr_value_t *v, int *out) {
  if (v->type != SCR_TYPE_INT) {
    Scr_ErrorF(kInst, false, "type %s is not an int", Scr_TypeName(v->type));
    return false;
  }
  *out = v->u.intValue;
  return true;
}

// The index of an exact name in the list, or -1.
int NameIndex(const char *const *names, int count, const char *text) {
  for (int i = 0; i < count; ++i)
    if (!strcmp(names[i], text)) return i;
  return -1;
}

// Serves as the setter of protected rows. A null setter would not protect them, because the write
// would then go through the generic path.
void ReadOnly(gclient_t *, const client_field_t &f, const scr_value_t *) {
  Scr_ErrorF(kInst, false, "player field %s is read-only", f.name);
}

bool GetName(gclient_t *client, const client_field_t &, scr_value_t *out) {
  // Without a clan tag the plain name is returned, and the length limit below does not apply.
  if (!client->clanAbbrev[0]) return StringResult(client->name, out);
  std::string text = std::string("[") + client->clanAbbrev + "]" + client->name;
  // The limit covers tag and brackets as well. A tag of 4 characters takes 6 with its brackets and
  // leaves 31 for the name.
  if (text.size() > 37) text.resize(37);
  return StringResult(text.c_str(), out);
}

void SetSessionTeam(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  const char *text = StringOf(value);
  if (!text) return;
  // The slot number below is worked out from this pointer, so it must lie inside the client array
  // before it is used.
  if (client < g_clients || client >= g_clients + MAX_CLIENTS) {
    Scr_Error("client is not pointing to the level.clients array", kInst, false);
    return;
  }
  const int team = NameIndex(kTeamNames, 4, text);
  if (team < 0) {
    Scr_ErrorF(kInst, false, "'%s' is an illegal sessionteam string. Must be allies, axis, none, or spectator.", text);
    return;
  }
  // The team is stored before the two calls, so that the user info and the ranks are worked out
  // with the new team in place.
  client->sess.sessionTeam = team;
  ClientUserinfoChanged(static_cast<int>(client - g_clients));
  CalculateRanks();
}

bool GetSessionTeam(gclient_t *client, const client_field_t &, scr_value_t *out) {
  const int team = client->sess.sessionTeam;
  // A number outside the list gives an empty text instead of reading past the array.
  return StringResult(team >= 0 && team < 4 ? kTeamNames[team] : "", out);
}

void SetMaxHealth(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  int maxHealth;
  if (!IntOf(value, &maxHealth)) return;
  // The maximum is never below 1, so a script that assigns 0 gets 1.
  if (maxHealth < 1) maxHealth = 1;
  client->maxhealth = maxHealth;
  int *stats = client->ps.stats;
  // Current health is only ever lowered. At 100 health, a maximum of 50 brings it to 50, while a
  // maximum of 150 leaves it at 100. The entity's copy is then set from the same number so that
  // both agree.
  if (stats[STAT_HEALTH] > maxHealth) stats[STAT_HEALTH] = maxHealth;
  EntityOf(client)->health = stats[STAT_HEALTH];
  stats[STAT_MAX_HEALTH] = maxHealth;
}

void SetHeadIconTeam(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  const char *text = StringOf(value);
  if (!text) return;
  const int team = NameIndex(kTeamNames, 4, text);
  if (team < 0) {
    Scr_ErrorF(kInst, false, "'%s' is an illegal head icon team string. Must be none, allies, axis, or spectator.",
               text);
    return;
  }
  // The team is kept in the entity's state, not in the client, which is why this row has offset 0
  // and needs both a getter and a setter.
  EntityOf(client)->s.iHeadIconTeam = team;
}

bool GetHeadIconTeam(gclient_t *client, const client_field_t &, scr_value_t *out) {
  const int team = EntityOf(client)->s.iHeadIconTeam;
  // Zero and numbers outside the list both read as none.
  return StringResult(team > 0 && team < 4 ? kTeamNames[team] : "none", out);
}

void SetKillCamEntity(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  int ent;
  if (!IntOf(value, &ent)) return;
  // Valid values run from -1 to GENTITY_COUNT - 1.
  if (ent < -1 || ent >= GENTITY_COUNT) {
    Scr_Error("killcamentity can only be set to -1, or a valid entity number", kInst, false);
    return;
  }
  client->sess.killCamEntity = ent;
}

void SetScore(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  int score;
  if (!IntOf(value, &score)) return;
  client->sess.score = score;
  // The order of players depends on the score, so the ranks are worked out again after each
  // change.
  CalculateRanks();
}

void SetSessionState(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  const char *text = StringOf(value);
  if (!text) return;
  const int state = NameIndex(kSessionStateNames, 4, text);
  if (state < 0) {
    Scr_ErrorF(kInst, false,
               "'%s' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission.", text);
    return;
  }
  client->sess.sessionState = state;
  // The flag is flipped, not set, so its value after the assignment depends on what it was before.
  if (state == SESS_STATE_INTERMISSION) client->ps.eFlags ^= kIntermissionFlag;
}

bool GetSessionState(gclient_t *client, const client_field_t &, scr_value_t *out) {
  const int state = client->sess.sessionState;
  return StringResult(state >= 0 && state < 4 ? kSessionStateNames[state] : "", out);
}

bool IconResult(int first, int index, scr_value_t *out) {
  // Index 0 stands for no icon. Real icons count from 1, so index 1 reads config string first - 1
  // + 1, which is the first one of the range.
  if (!index) return StringResult("", out);
  char text[MAX_STRING_CHARS];
  SV_GetConfigstring(first - 1 + index, text, sizeof(text));
  return StringResult(text, out);
}

void SetStatusIcon(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  const char *text = StringOf(value);
  if (!text) return;
  const int index = GScr_GetStatusIconIndex(text);
  // The index lookup can raise a script error. The result is stored only when none is pending, so
  // a failed lookup keeps the old icon.
  if (!Scr_GetPendingError(kInst)) client->sess.statusIcon = static_cast<uint16_t>(index);
}

bool GetStatusIcon(gclient_t *client, const client_field_t &, scr_value_t *out) {
  return IconResult(CS_STATUS_ICONS, client->sess.statusIcon, out);
}

void SetHeadIcon(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  const char *text = StringOf(value);
  if (!text) return;
  const int index = GScr_GetHeadIconIndex(text);
  if (!Scr_GetPendingError(kInst)) EntityOf(client)->s.iHeadIcon = index;
}

bool GetHeadIcon(gclient_t *client, const client_field_t &, scr_value_t *out) {
  return IconResult(CS_HEAD_ICONS, EntityOf(client)->s.iHeadIcon, out);
}

void SetSpectatorClient(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  int other;
  if (!IntOf(value, &other)) return;
  // Valid values are -1 and the client numbers 0 to MAX_CLIENTS - 1.
  if (other < -1 || other >= MAX_CLIENTS) {
    Scr_Error("spectatorclient can only be set to -1, or a valid client number", kInst, false);
    return;
  }
  client->sess.spectatorClient = other;
}

void SetArchiveTime(gclient_t *client, const client_field_t &, const scr_value_t *value) {
  float seconds;
  // Scripts give seconds as a float or an int, while the client stores milliseconds: 2.5 passes
  // 2500 to HeldMs, and the getter multiplies by 0.001 to return seconds.
  if (value->type == SCR_TYPE_FLOAT) seconds = value->u.floatValue;
  else if (value->type == SCR_TYPE_INT) seconds = static_cast<float>(value->u.intValue);
  else {
    Scr_ErrorF(kInst, false, "type %s is not a float", Scr_TypeName(value->type));
    return;
  }
  client->sess.archiveTime = HeldMs(seconds * 1000.0f);
}

bool GetArchiveTime(gclient_t *client, const client_field_t &, scr_value_t *out) {
  out->type = SCR_TYPE_FLOAT;
  out->u.floatValue = static_cast<float>(client->sess.archiveTime) * 0.001f;
  return true;
}

bool GetPers(gclient_t *client, const client_field_t &, scr_value_t *out) {
  // With no object there is nothing to hand out; false is returned and the output is not written.
  if (!client->pers) return false;
  // The returned value holds a reference of its own, so the count goes up first. Without it,
  // releasing the value would use up the client's reference.
  Scr_AddRefToObject(kInst, client->pers);
  out->type = SCR_TYPE_OBJECT;
  out->u.pointerValue = client->pers;
  return true;
}

#define CL(field) static_cast<int>(offsetof(gclient_t, field))

// A row's position is its field number, and registration and access both take it from this table.
// Rows may therefore move, but only together with their whole content.
const client_field_t kClientFields[] = {
    {"name", CL(name), F_LSTRING, 0, ReadOnly, GetName},
    {"sessionteam", CL(sess.sessionTeam), F_STRING, 0, SetSessionTeam, GetSessionTeam},
    {"maxhealth", CL(maxhealth), F_INT, 0, SetMaxHealth, nullptr},
    {"headiconteam", 0, F_STRING, 0, SetHeadIconTeam, GetHeadIconTeam},
    {"hasradar", CL(hasradar), F_INT, 0, nullptr, nullptr},
    {"deaths", CL(sess.deaths), F_INT, 0, nullptr, nullptr},
    {"disallowvehicleusage", CL(disallowvehicleusage), F_INT, 0, nullptr, nullptr},
    {"killcamentity", CL(sess.killCamEntity), F_INT, 0, SetKillCamEntity, nullptr},
    {"kills", CL(sess.kills), F_INT, 0, nullptr, nullptr},
    {"assists", CL(sess.assists), F_INT, 0, nullptr, nullptr},
    {"score", CL(sess.score), F_INT, 0, SetScore, nullptr},
    {"sessionstate", CL(sess.sessionState), F_STRING, 0, SetSessionState, GetSessionState},
    {"statusicon", CL(sess.statusIcon), F_STRING, 0, SetStatusIcon, GetStatusIcon},
    {"spectatorclient", CL(sess.spectatorClient), F_INT, 0, SetSpectatorClient, nullptr},
    {"archivetime", CL(sess.archiveTime), F_FLOAT, 0, SetArchiveTime, GetArchiveTime},
    {"psoffsettime", CL(psoffsettime), F_INT, 0, nullptr, nullptr},
    {"pers", CL(pers), F_OBJECT, 0, ReadOnly, GetPers},
    {"usingturret", CL(ps.eFlags), F_FLAGS, 0x300, ReadOnly, nullptr},
    {"usingvehicle", CL(ps.eFlags), F_FLAGS, EF_VEHICLE, ReadOnly, nullptr},
    {"vehicleposition", CL(ps.vehiclePos), F_INT, 0, ReadOnly, nullptr},
    {"headicon", 0, F_STRING, 0, SetHeadIcon, GetHeadIcon},
};
constexpr int kClientFieldCount = static_cast<int>(sizeof(kClientFields) / sizeof(kClientFields[0]));
// Adding or removing a row stops the build here until the number is changed as well.
static_assert(kClientFieldCount == 21);

#undef CL

}  // namespace

// The row number sits in the low bits and is joined with OR, so classBits must leave the bits for
// 0 to 20 clear or the row could not be recovered.
void GScr_RegisterClientFields(int classBits) {
  for (int i = 0; i < kClientFieldCount; ++i)
    Scr_AddClassField(CLASS_NUM_ENTITY, kInst, kClientFields[i].name, static_cast<unsigned int>(i | classBits));
}

// The caller must strip the class bits first. False means a row outside the table or a field
// without a value at present.
bool GScr_ReadClientField(gclient_t *client, int row, scr_value_t *out) {
  if (row < 0 || row >= kClientFieldCount) return false;
  const client_field_t &f = kClientFields[row];
  if (f.getter) return f.getter(client, f, out);
  // The offset is in bytes, so the client is passed as a byte pointer.
  return Scr_GetGenericField(reinterpret_cast<const uint8_t *>(client), f.ofs, f.type, f.mask, out);
}

// True says only that the row exists. A refused value is reported through the script error, not
// through this result.
bool GScr_WriteClientField(gclient_t *client, int row, const scr_value_t *value) {
  if (row < 0 || row >= kClientFieldCount) return false;
  const client_field_t &f = kClientFields[row];
  if (f.setter) f.setter(client, f, value);
  else Scr_SetGenericField(reinterpret_cast<uint8_t *>(client), f.ofs, f.type, value);
  return true;
}

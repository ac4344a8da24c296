#pragma once
// Delta coding of game records through the network field tables: every record travels against an
// older copy the receiver holds, field by field up to the last changed one.
#include "delta/net_fields.h"
#include "universal/universal_public.h"

struct entity_state_t;
struct archived_entity_t;
struct client_state_t;
struct player_state_t;
struct objective_t;
struct hudelem_t;
struct usercmd_t;

// The level's map centre, against which the coordinate codings measure. Writer and reader must
// hold the same point (the server's copy when writing, the client's copy when reading).
void MSG_SetMapCenter(const float *center);
const float *MSG_GetMapCenter();

// What the server knows for one player-state delta: whether the client-archive rule applies,
// the sv_clientArchive setting, and the origin and command time the client last reported.
struct msg_ps_context_t {
  bool archiveRuleDisabled;
  bool clientArchive;
  vec3_t reportedOrigin;
  int reportedCommandTime;
  // The caller knows that from and to hold the same bytes in these parts: the weapon arrays
  // (ammo, clips, heat, overheat), the objectives with the weapon models, the HUD elements.
  bool weaponArraysSame;
  bool objectivesSame;
  bool hudElemsSame;
};

bool MSG_FieldValuesEqual(uint32_t oldWord, uint32_t newWord, int bits);
void MSG_WriteDeltaField(msg_t *msg, int time, const void *from, const void *to, const net_field_t *field,
                         bool againstZero);
void MSG_ReadDeltaField(msg_t *msg, int time, const void *from, void *to, const net_field_t *field, bool print,
                        bool againstZero);

// Generic record delta; word 0 of a record is its number. Returns the bits written.
int MSG_WriteDeltaStruct(msg_t *msg, int time, const void *from, const void *to, bool force, int count, int numberBits,
                         const net_field_t *table, bool leadingBit);
// Starts after the number (and the leading bit); returns 1 when the record was removed.
int MSG_ReadDeltaStruct(msg_t *msg, int time, const void *from, void *to, int number, int count,
                        const net_field_t *table);

// to = null writes a removal of from's entity.
void MSG_WriteDeltaEntity(msg_t *msg, int time, const entity_state_t *from, const entity_state_t *to, bool force);
int MSG_ReadDeltaEntity(msg_t *msg, int time, const entity_state_t *from, entity_state_t *to, int number);

void MSG_WriteDeltaArchivedEntity(msg_t *msg, int time, const archived_entity_t *from, const archived_entity_t *to,
                                  bool force);
int MSG_ReadDeltaArchivedEntity(msg_t *msg, int time, const archived_entity_t *from, archived_entity_t *to, int number);

// A null from is a record of zeros; to = null writes a removal of from's client.
void MSG_WriteDeltaClientState(msg_t *msg, int time, const client_state_t *from, const client_state_t *to, bool force);
int MSG_ReadDeltaClientState(msg_t *msg, int time, const client_state_t *from, client_state_t *to, int number);

// A null from is a record of zeros.
void MSG_WriteDeltaPlayerState(msg_t *msg, int time, const msg_ps_context_t *context, const player_state_t *from,
                               const player_state_t *to);
void MSG_ReadDeltaPlayerState(msg_t *msg, int time, const player_state_t *from, player_state_t *to, bool archiveRule);

void MSG_WriteDeltaObjective(msg_t *msg, int time, const objective_t *from, const objective_t *to);
void MSG_ReadDeltaObjective(msg_t *msg, int time, const objective_t *from, objective_t *to);
void MSG_WriteDeltaHudElems(msg_t *msg, int time, const hudelem_t *from, const hudelem_t *to, int count);
void MSG_ReadDeltaHudElems(msg_t *msg, int time, const hudelem_t *from, hudelem_t *to, int count);

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);
void MSG_UsercmdFromPlayerState(usercmd_t *cmd, const player_state_t *ps);

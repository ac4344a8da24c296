#pragma once
// The network field tables: the order and coding of every delta-coded record's fields. They belong to
// the wire format; the offsets are those of our own records.
#include "delta/net_field_codings.h"
#include "universal/universal_public.h"

// One row: the field's name (debug prints only), the byte offset of its 32-bit word, the coding
// (n > 0 unsigned bits, -1 to -NETF_MAX_INT_BITS signed bits, or a net_field_coding_t) and the flag.
struct net_field_t {
  const char *name;
  int offset;
  int bits;
  uint8_t changeHints;
};

enum net_field_flag_t : uint8_t {
  NETF_ORDINARY = 0,
  NETF_ALWAYS = 2,   // sent without a changed bit
  NETF_ARCHIVE = 3,  // player state: follows the client-archive rule
};

extern const net_field_t generalEntityFields[70];
extern const net_field_t playerEntityFields[70];
extern const net_field_t corpseEntityFields[69];
extern const net_field_t itemEntityFields[70];
extern const net_field_t missileEntityFields[70];
extern const net_field_t scriptMoverEntityFields[69];
extern const net_field_t soundBlendEntityFields[70];
extern const net_field_t fxEntityFields[69];
extern const net_field_t loopFxEntityFields[70];
extern const net_field_t mg42EntityFields[70];
extern const net_field_t helicopterEntityFields[59];
extern const net_field_t planeEntityFields[66];
extern const net_field_t vehicleEntityFields[65];
extern const net_field_t actorEntityFields[70];
extern const net_field_t eventEntityFields[70];
extern const net_field_t archivedEntityFields[79];
extern const net_field_t clientStateFields[36];
extern const net_field_t playerStateFields[163];
extern const net_field_t objectiveFields[6];
extern const net_field_t hudElemFields[40];

struct net_field_list_t {
  const net_field_t *fields;
  int count;
};

constexpr int ENTITY_TABLE_COUNT = 21;  // one per entity type 0 to 20; types above 20 use entry 20
extern const net_field_list_t s_netFieldList[ENTITY_TABLE_COUNT];

// The table of an entity type, types above 20 included.
const net_field_list_t &MSG_GetEntityFieldList(int eType);
// The display name of an entity type ("Event %s (%i)" for event entities).
const char *MSG_EntityTypeName(int eType);

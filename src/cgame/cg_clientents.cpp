// The client-side entities: the pool of 512 slots per local client (entity numbers 1024..1535)
// that the map's client-only entities and the client scripts take, the spawn of those map
// entities by class name, and the occlusion overrides and undertow volumes of the map.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgame/cg_local.h"
#include "cgame/cg_script.h"
#include "cgame/cg_entities.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// Turns the map's entity text into client-side entities, occlusion boxes and undertow volumes, and
// hands out and takes back the slots those entities live in. CG_SpawnClientSideEntities empties
// both volume lists, walks the text and gives each block after the first to CG_CallSpawn, which
// branches on the class name. An entity first takes a slot, then gets its fields through
// cg_spawn_fields, and only then is posed as a mover or made a destructible, since posing copies
// the origin and angles already stored. Freeing a slot releases what it holds before wiping it,
// because allocation relies on finding the slot blank.
constexpr scr_instance_t kInst = CG_SCRIPT_INSTANCE;
constexpr int ET_GENERAL_TYPE = 6;  // a script mover
constexpr int EF_SCRIPT_MOVER = 0x10;
// The limit counts the terminating null, so the longest text accepted has 16383 characters.
constexpr int CG_NEW_STRING_MAX = 16384;

enum cg_spawn_field_type_t : int {
  CG_SPAWN_FIELD_INT = 0,
  CG_SPAWN_FIELD_SHORT = 1,
  CG_SPAWN_FIELD_BYTE = 2,
  CG_SPAWN_FIELD_FLOAT = 3,
  CG_SPAWN_FIELD_STRING = 5,
  CG_SPAWN_FIELD_VECTOR = 6,
  CG_SPAWN_FIELD_MODEL = 17,
};

enum cg_spawn_target_t { TARGET_ORIGIN, TARGET_ANGLES, TARGET_MODEL, TARGET_TARGETNAME };
struct cg_spawn_field_t {
  const char *key;
  cg_spawn_target_t target;
  int type;
};
// StoreField goes by the target, while the type matters only to CG_FreeEntityStringFields. A new
// string field therefore needs a case in StoreField and its own release there, as that function
// passes over any target but the targetname.
const cg_spawn_field_t cg_spawn_fields[] = {
    {"origin", TARGET_ORIGIN, CG_SPAWN_FIELD_VECTOR},
    {"angles", TARGET_ANGLES, CG_SPAWN_FIELD_VECTOR},
    {"model", TARGET_MODEL, CG_SPAWN_FIELD_MODEL},
    {"targetname", TARGET_TARGETNAME, CG_SPAWN_FIELD_STRING},
};

// "*N" names brush model N; anything else names no brush model.
bool BrushModelNumber(const char *text, uint16_t *out) {
  // An empty text stops at the first test. Asking for a digit after the star keeps out the signs
  // and spaces strtol would accept, such as "*-1" or "* 3".
  if (text[0] != '*' || text[1] < '0' || text[1] > '9') return false;
  char *end;
  const long number = strtol(text + 1, &end, 10);
  // Text left after the digits refuses the name, as in "*12a". "*65535" passes and "*65536" does
  // not; a number too large for a long is held at its maximum by strtol and so fails too. The
  // output is untouched on failure.
  if (*end || number > 0xffff) return false;
  *out = static_cast<uint16_t>(number);
  return true;
}

// The definition of a client-side destructible, if it exists and has pieces.
const DestructibleDef *FindClientDestructibleDef(const char *name) {
  const DestructibleDef *def = Destructible_FindDef(name);
  return def && Destructible_GetBaseModel(def) ? def : nullptr;
}

void ParseVector(const char *text, float *out) {
  // Zeroing first gives a defined value to any component the parser does not write.
  out[0] = out[1] = out[2] = 0.0f;
  Com_ParseVec3(text, out);
}

void StoreField(const cg_spawn_field_t &f, const char *value, centity_t *cent) {
  switch (f.target) {
    case TARGET_ORIGIN:
      ParseVector(value, cent->pose.origin);
      Vec3Copy(cent->pose.origin, cent->currentState.lerp.pos.trBase);
      return;
    case TARGET_ANGLES:
      ParseVector(value, cent->pose.angles);
      Vec3Copy(cent->pose.angles, cent->currentState.lerp.apos.trBase);
      return;
    case TARGET_MODEL: {
      uint16_t brush;
      // The field is 16 bits: a name the table lacks (-1) is held as 65535, which is no model.
      const int index = BrushModelNumber(value, &brush) ? brush : CG_FindModelIndex(value);
      cent->nextState.index = static_cast<uint16_t>(index);
      cent->currentState.index = cent->nextState.index;
      return;
    }
    case TARGET_TARGETNAME: {
      // nextState owns the string reference. Releasing the old one first means a block with two
      // targetname keys keeps the last name without leaking the first.
      if (cent->nextState.targetname) Scr_RemoveRefToString(static_cast<scr_string_t>(cent->nextState.targetname), kInst);
      cent->nextState.targetname = CG_NewString(value);
      // This is a plain copy of the id with no reference of its own, so it must not be released
      // separately.
      cent->currentState.targetname = cent->nextState.targetname;
      return;
    }
  }
}

void CG_SpawnClientSideScriptModel(centity_t *cent) { CG_HoldClientSideEntityAtItsPose(cent, ET_GENERAL_TYPE, EF_SCRIPT_MOVER); }

bool SpawnVarIsOne(const spawn_var_t *spawnVar, const char *key) {
  const char *value;
  G_GetSpawnVarString(spawnVar, key, "", &value);
  // atoi reads leading digits, so "1" and "1x" count while "2" and "true" do not. A missing key
  // gives the empty default and counts as false.
  return value[0] && atoi(value) == 1;
}

void CG_CallSpawn(int localClientNum, const spawn_var_t *spawnVar) {
  const char *classname;
  G_GetSpawnVarString(spawnVar, "classname", "", &classname);
  const char *text;
  G_GetSpawnVarString(spawnVar, "spawnflags", "0", &text);
  const int spawnflags = atoi(text);
  if (!strcmp(classname, "script_model") || !strcmp(classname, "script_origin")) {
    const char *destructible;
    // This path is tested before the client-side flags, so a destructible needs neither spawnflag
    // 2 nor the "clientside" key.
    if (G_GetSpawnVarString(spawnVar, "destructibledef", "", &destructible)) {
      // A definition that is missing or has no pieces spawns nothing; the block is not a mover.
      const DestructibleDef *def = FindClientDestructibleDef(destructible);
      // The definition is checked before a slot is taken, so a refused block costs none.
      if (!def) return;
      centity_t *cent = CG_AllocClientSideEntity(localClientNum);
      if (!cent) return;
      CG_ParseSpawnFields(spawnVar, cent, true);
      CG_SpawnClientSideDestructible(localClientNum, cent, def);
      return;
    }
    // Bit 2 is tested alone: spawnflags 6 passes and 4 does not. A block that fails both tests
    // falls through, matches no class below and spawns nothing.
    if ((spawnflags & 2) || SpawnVarIsOne(spawnVar, "clientside")) {
      centity_t *cent = CG_AllocClientSideEntity(localClientNum);
      if (!cent) return;
      CG_ParseSpawnFields(spawnVar, cent, false);
      CG_SpawnClientSideScriptModel(cent);
      return;
    }
  }
  if (!strcmp(classname, "occlusion_override")) {
    if (cg_occlusionVolumes.size() >= CG_MAX_OCCLUSION_CROSSINGS) return;
    vec3_t origin;
    G_GetSpawnVarString(spawnVar, "origin", "", &text);
    ParseVector(text, origin);
    G_GetSpawnVarString(spawnVar, "model", "", &text);
    uint16_t model;
    // The bounds check keeps CM_ModelBounds to models the map has. It relies on the first test
    // having filled in the number.
    if (!BrushModelNumber(text, &model) || model >= cm.numSubmodels) return;
    cg_occlusion_volume_t v;
    CM_ModelBounds(model, v.mins, v.maxs);
    // The model's bounds are moved by the entity's origin: a minimum of -16 at origin 100 becomes
    // 84.
    Vec3Add(v.mins, origin, v.mins);
    Vec3Add(v.maxs, origin, v.maxs);
    cg_occlusionVolumes.push_back(v);
    return;
  }
  if (!strcmp(classname, "undertow_volume")) {
    bg_undertow_volumes_t &set = bgUndertowVolumes[BG_SIDE_CLIENT];
    if (set.count >= MAX_UNDERTOW_VOLUMES) return;
    // Built in a local and added only when complete, so an early return leaves the set's count
    // unchanged.
    undertow_volume_t volume = {};
    G_GetSpawnVarString(spawnVar, "origin", "", &text);
    ParseVector(text, volume.origin);
    G_GetSpawnVarString(spawnVar, "model", "", &text);
    // Without a brush model there is nothing to test a point against.
    if (!BrushModelNumber(text, &volume.brushModel)) return;
    set.volumes[set.count++] = volume;
  }
}

}  // namespace

// Freezes the entity where its pose stands. The flags are added to those already set, while the
// type is replaced.
void CG_HoldClientSideEntityAtItsPose(centity_t *cent, int eType, int eFlags) {
  entity_state_t &es = cent->nextState;
  es.lerp.eFlags |= eFlags;
  es.eType = eType;
  cent->pose.eType = eType;
  Vec3Copy(cent->pose.origin, es.lerp.pos.trBase);
  Vec3Copy(cent->pose.angles, es.lerp.apos.trBase);
  es.lerp.pos.trType = TR_STATIONARY;
  es.lerp.apos.trType = TR_STATIONARY;
  // Copied last, so that the current state gets the finished trajectories and both states describe
  // the same resting place.
  cent->currentState.lerp = es.lerp;
  cent->currentState.eType = es.eType;
}

// Takes the lowest free slot; slot 3 gives entity number 1027. Returns null for a bad client
// number or a full pool, so callers must test the result.
centity_t *CG_AllocClientSideEntity(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  for (int slot = 0; slot < CG_CLIENT_SIDE_ENTITIES; ++slot) {
    if (cg_clientSideEntityInUse[localClientNum][slot]) continue;
    cg_clientSideEntityInUse[localClientNum][slot] = 1;
    centity_t *cent = &cg_clientSideEntities[localClientNum][slot].cent;
    cent->flags |= CENT_VALID;
    cent->nextState.number = CG_FIRST_CLIENT_SIDE_ENTITY + slot;
    cent->currentState.number = cent->nextState.number;
    cent->nextState.clientNum = localClientNum;
    cent->nextState.lerp.useCount = 1;
    cent->pose.localClientNum = static_cast<uint8_t>(localClientNum);
    return cent;
  }
  return nullptr;
}

void CG_FreeClientSideEntity(int entityNum, int localClientNum) {
  const int slot = entityNum - CG_FIRST_CLIENT_SIDE_ENTITY;
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || slot < 0 || slot >= CG_CLIENT_SIDE_ENTITIES)
    return;
  client_side_entity_t &record = cg_clientSideEntities[localClientNum][slot];
  centity_t *cent = &record.cent;
  // Needs the entity type, so it comes before the reset and the wipe. CG_ResetEntity then gets an
  // effect entity whose handle is already zero.
  if (cent->nextState.eType == ET_FX || cent->nextState.eType == ET_LOOP_FX) cent->pose.fx.effectHandle = 0;
  CG_ResetEntity(localClientNum, cent);
  // The stride gives each local client its own range of script numbers, so the same entity number
  // in two clients stays apart.
  if (CG_ClientScriptsLoaded())
    Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, entityNum + static_cast<int>(SCR_CLIENT_ENTITY_KEY_STRIDE) * localClientNum);
  // Must come before the wipe below, which would lose the targetname id and leave its reference
  // held.
  CG_FreeEntityStringFields(cent);
  CG_FreeEntityDObj(localClientNum, entityNum);
  record.leadingWord = 0;
  record.pendingLoopAlias = nullptr;
  record.loopAliasName[0] = 0;
  cg_clientSideEntityInUse[localClientNum][slot] = 0;
  record.cent = centity_t{};
  // The wipe also cleared the client number, so it is put back for the idle slot.
  record.cent.pose.localClientNum = static_cast<uint8_t>(localClientNum);
}

void CG_FreeClientSideEntities(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  for (int slot = 0; slot < CG_CLIENT_SIDE_ENTITIES; ++slot)
    if (cg_clientSideEntityInUse[localClientNum][slot])
      CG_FreeClientSideEntity(CG_FIRST_CLIENT_SIDE_ENTITY + slot, localClientNum);
  memset(cg_clientSideEntityInUse[localClientNum], 0, sizeof(cg_clientSideEntityInUse[localClientNum]));
}

// Ignores case and returns the first match. Empty table entries are skipped, so an empty name
// gives -1.
int CG_FindModelIndex(const char *name) {
  for (int i = 0; i < CG_MAX_MODELS; ++i) {
    const char *model = CL_GetConfigString(CS_MODELS + i);
    if (model && model[0] && !I_stricmp(model, name)) return i;
  }
  return -1;
}

// Unescapes and interns a text. The id returned carries a reference that StoreField or
// CG_FreeEntityStringFields later gives back.
scr_string_t CG_NewString(const char *text) {
  const size_t length = strlen(text) + 1;
  if (length > static_cast<size_t>(CG_NEW_STRING_MAX))
    Com_Error(ERR_DROP,
              "\x15"
              "CG_NewString: len = %i > %i\n",
              static_cast<int>(length), CG_NEW_STRING_MAX);
  // Escapes only shorten the text, so the input's length is always enough.
  std::unique_ptr<char[]> out(new char[length]);
  char *o = out.get();
  for (const char *c = text; *c; ++c) {
    // A backslash and 'n' become a newline; a backslash and any other character become one
    // backslash. A lone backslash at the end is copied as it is.
    if (*c == '\\' && c[1]) {
      ++c;
      *o++ = *c == 'n' ? '\n' : '\\';
    } else {
      *o++ = *c;
    }
  }
  *o = 0;
  return Scr_InternString(out.get(), kInst, 0);
}

void CG_FreeEntityStringFields(centity_t *cent) {
  for (const cg_spawn_field_t &f : cg_spawn_fields) {
    if (f.type != CG_SPAWN_FIELD_STRING || f.target != TARGET_TARGETNAME) continue;
    // The reference is given back only while the string table is up, but the ids are zeroed either
    // way, so a second call releases nothing.
    if (cent->nextState.targetname && Scr_StringsInitialised(kInst))
      Scr_RemoveRefToString(static_cast<scr_string_t>(cent->nextState.targetname), kInst);
    cent->nextState.targetname = 0;
    cent->currentState.targetname = 0;
  }
}

// Pairs are stored in the block's order, so the last of two equal keys wins. Keys outside the
// table are ignored, and noModel drops the model key.
void CG_ParseSpawnFields(const spawn_var_t *spawnVar, centity_t *cent, bool noModel) {
  for (int i = 0; i < spawnVar->numSpawnVars; ++i) {
    const char *key = spawnVar->spawnVars[i][0];
    for (const cg_spawn_field_t &f : cg_spawn_fields) {
      if (I_stricmp(f.key, key)) continue;
      if (noModel && f.target == TARGET_MODEL) break;
      StoreField(f, spawnVar->spawnVars[i][1], cent);
      break;
    }
  }
}

int CG_OcclusionOverrideCount() { return static_cast<int>(cg_occlusionVolumes.size()); }
int CG_UndertowVolumeCount() { return bgUndertowVolumes[BG_SIDE_CLIENT].count; }

void CG_SpawnClientSideEntities(int localClientNum) {
  // Both lists are emptied before the map is looked at, so a map without entity text leaves them
  // empty rather than holding the last map's volumes.
  bgUndertowVolumes[BG_SIDE_CLIENT].count = 0;
  cg_occlusionVolumes.clear();
  if (!cm.mapEnts || !cm.mapEnts->entityString) return;
  spawnVarParsePosition.start = cm.mapEnts->entityString;
  spawnVarParsePosition.current = cm.mapEnts->entityString;
  auto spawnVar = std::make_unique<spawn_var_t>();
  // The first block is the world's: it spawns nothing here.
  if (G_ParseSpawnVars(spawnVar.get()))
    while (G_ParseSpawnVars(spawnVar.get())) CG_CallSpawn(localClientNum, spawnVar.get());
  // The parse position is shared, so it is rewound for the next reader of the entity text.
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}

// Loading the map's dyn-ents: the dyn_model and dyn_brushmodel entities of the map's entity text
// become definitions of the two kinds, with their per-kind client and server arrays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "effects/effects_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "worldobjects/dynent_local.h"

namespace {

// Turns the map's entity text into the per-kind arrays of dynEntWorld. DynEnt_LoadEntities walks
// the text twice: the first walk counts the dyn-ents against the limit, the second gathers each
// block's keys in a dynent_spawn_t that InitDef turns into a definition at the block's end. The
// definitions are then sorted, split by kind and matched with client, server, pose and link arrays
// of fitting sizes. Generated presets stay in g_autoPresets, and definitions point into it, so
// both must be emptied together.
struct dynent_spawn_t {
  char type[64], model[64], physicsmodel[64], destroyEfx[64], destroyPieces[64], physPreset[64], targetname[64];
  float origin[3], angles[3];
  int health;
  float centerofmass[3];
  int spawnflags;
};

// At most 256 generated presets, searched by name; they live as long as the map's dyn-ents.
struct auto_preset_t {
  std::string name;
  PhysPreset preset;
};
// Must have room for 256 entries before the first push: a reallocation would move the entries and
// leave dangling both the definitions' preset pointers and the name pointers inside the presets.
std::vector<auto_preset_t> g_autoPresets;

void Copy(char (&out)[64], const char *value) { I_strncpyz(out, value, sizeof(out)); }

// "xmodel/" or "xmodel\" leads the model names of the map editor.
void CopyModelName(char (&out)[64], const char *value) {
  // "xmodel/crate" becomes "crate", while "xmodelcrate" stays whole. value[6] is read only after
  // six characters matched, so it is at worst the terminator.
  if (!I_strnicmp(value, "xmodel", 6) && (value[6] == '/' || value[6] == '\\')) value += 7;
  Copy(out, value);
}

// The value without the extension of its last path part.
void CopyWithoutExtension(char (&out)[64], const char *value) {
  Copy(out, value);
  char *slash = std::max(std::strrchr(out, '/'), std::strrchr(out, '\\'));
  char *dot = std::strrchr(out, '.');
  // A dot before the last slash belongs to a directory: "props/barrel.efx" loses ".efx", but
  // "props.v2/barrel" is kept.
  if (dot && (!slash || dot > slash)) *dot = 0;
}

void ParseVec3(const char *value, float *out) {
  // sscanf leaves the numbers it can't read untouched, so "10 20" gives 10, 20, 0.
  out[0] = out[1] = out[2] = 0;
  std::sscanf(value, "%f %f %f", &out[0], &out[1], &out[2]);
}

bool IsDynEntClass(const char *value) { return !I_stricmp(value, "dyn_model") || !I_stricmp(value, "dyn_brushmodel"); }

// Walks the entity text block by block, handing each key and value to `pair` and each block's end to
// `end`; stops at the text's end or at anything that is not a block.
template <typename Pair, typename End>
void WalkEntities(const char *text, Pair pair, End end) {
  const char *p = text;
  for (;;) {
    const char *token = Com_Parse(&p);
    if (std::strcmp(token, "{")) return;
    for (;;) {
      char key[64], value[64];
      token = Com_Parse(&p);
      // The text's end also closes a block, so a last block without its "}" still reaches `end`;
      // the next token is then empty and the walk returns.
      if (!token[0] || !std::strcmp(token, "}")) break;
      // The key is copied out before the next Com_Parse, whose result replaces token. Keys and
      // values are cut to 63 characters.
      I_strncpyz(key, token, sizeof(key));
      token = Com_Parse(&p);
      I_strncpyz(value, token, sizeof(value));
      pair(key, value);
    }
    end();
  }
}

// Dyn-ents of one model share a preset, found by the model's name without regard to case. Each
// brush dyn-ent gets its own, named by its place in the list: the fourth preset is "4". When the
// list is full, known models still find theirs and others get null.
PhysPreset *AutoPhysPreset(const dynent_definition_t &def) {
  std::string name;
  if (def.model) {
    name = def.model->name ? def.model->name : "";
    for (auto_preset_t &p : g_autoPresets)
      if (!I_stricmp(p.name.c_str(), name.c_str())) return &p.preset;
  } else {
    name = std::to_string(g_autoPresets.size() + 1);
  }
  if (g_autoPresets.size() >= 256) return nullptr;
  g_autoPresets.push_back({name, PhysPreset{}});
  auto_preset_t &made = g_autoPresets.back();
  // The vector never grows past its reserve, so the name stays where the preset points.
  made.preset.name = made.name.c_str();
  made.preset.sndAliasPrefix = "";
  return &made.preset;
}

// Depends on Com_Error(ERR_DROP) not returning: the model, for one, is read right after its null
// check. A failed lookup therefore ends the whole load, not just this dyn-ent.
bool InitDef(dynent_definition_t &def, const dynent_spawn_t &spawn) {
  def = dynent_definition_t{};
  if (!spawn.type[0]) def.type = DYNENT_TYPE_CLUTTER;
  else if (!(def.type = DynEnt_TypeForName(spawn.type))) Com_Error(ERR_DROP, "Invalid Dyn Entity type [%s]\n", spawn.type);
  // The model value decides the kind, not the classname: "*5" means submodel 5 and leaves
  // def.model null, which marks a brush dyn-ent from here on.
  if (spawn.model[0] == '*') {
    def.brushModel = static_cast<uint16_t>(std::atoi(spawn.model + 1));
    // An index past the submodels raises no error; the contents just keep their default.
    if (def.brushModel < cm.numSubmodels) {
      const col_submodel_t &sub = cm.submodels[def.brushModel];
      def.contents = sub.leaf.brushContents | sub.leaf.terrainContents;
    }
  } else {
    const XModel *model = cm_hooks.findModel ? cm_hooks.findModel(spawn.model) : nullptr;
    if (!model) Com_Error(ERR_DROP, "Couldn't find xmodel [%s] for Dyn Entity.\n", spawn.model);
    def.model = model;
    def.contents = model->contents;
    if (model->collisionLod < 0) Com_Error(ERR_DROP, "Dyn Entity xmodel [%s] has no collision LOD set.\n", spawn.model);
  }
  // Only a "*" name has an effect here; another physicsmodel value is ignored.
  if (spawn.physicsmodel[0] == '*') def.physicsBrushModel = static_cast<uint16_t>(std::atoi(spawn.physicsmodel + 1));
  if (spawn.destroyEfx[0]) {
    def.destroyEffect = FX_RegisterEffect(spawn.destroyEfx);
    if (!def.destroyEffect) Com_Error(ERR_DROP, "Couldn't find fx [%s] for Dyn Entity.\n", spawn.destroyEfx);
  }
  // No pieces records are loaded by name yet: a dyn-ent that names some is destroyed without them.
  if (spawn.destroyPieces[0])
    Com_PrintWarning(CON_CHANNEL_PHYSICS, "WARNING: pieces [%s] for Dyn Entity are not loaded.\n", spawn.destroyPieces);
  // Later choices override earlier ones: the model's own preset, then the one named in the entity,
  // then a generated one if spawnflag 16 is set. "default" fills in only when all of these gave
  // nothing.
  if (DynEnt_TypeHasPhysics(def.type)) {
    const bool autoPreset = spawn.spawnflags & 16;
    if (def.model) def.physPreset = def.model->physPreset;
    if (spawn.physPreset[0]) def.physPreset = Phys_FindOrLoadPreset(spawn.physPreset);
    if (def.physPreset && autoPreset)
      Com_Printf(CON_CHANNEL_PHYSICS, "WARNING: auto generating new PhysPreset for dynent [%.1f,%.1f,%.1f] with preset [%s]\n",
                 spawn.origin[0], spawn.origin[1], spawn.origin[2], def.physPreset->name ? def.physPreset->name : "");
    // With the preset list full, the preset chosen above stays in place.
    if (autoPreset)
      if (PhysPreset *made = AutoPhysPreset(def)) def.physPreset = made;
    if (!def.physPreset) {
      def.physPreset = Phys_FindOrLoadPreset("default");
      if (def.model)
        Com_Printf(CON_CHANNEL_PHYSICS,
                   "ERROR: no physics preset specified for the DynEntity at [%.1f,%.1f,%.1f] with xModel [%s]\n",
                   spawn.origin[0], spawn.origin[1], spawn.origin[2], spawn.model);
      else
        Com_Printf(CON_CHANNEL_PHYSICS, "ERROR: no physics preset specified for the DynEntity at [%.1f,%.1f,%.1f]\n",
                   spawn.origin[0], spawn.origin[1], spawn.origin[2]);
    }
  }
  def.targetName = spawn.targetname[0] ? Scr_InternLowercaseString(spawn.targetname) : 0;
  std::memcpy(def.origin, spawn.origin, sizeof(def.origin));
  AnglesToQuat(spawn.angles, def.quat);
  std::memcpy(def.centerOfMass, spawn.centerofmass, sizeof(def.centerOfMass));
  def.health = spawn.health;
  // Spawnflag 16 has done its work above and is dropped, as is any bit outside the mask: 49 (32 +
  // 16 + 1) is stored as 33. The kind bits are added after sorting.
  def.flags = spawn.spawnflags & (1 | 2 | 4 | 8 | 32);
  std::memset(def.constraints, 255, sizeof(def.constraints));
  return true;
}

std::string EntityText() {
  uint32_t count = 0;
  const char *in = static_cast<const char *>(Com_GetBspLump(LUMP_ENTITIES, 1, &count));
  if (!in || !count) return std::string();
  // The text ends at the first zero byte, or at the lump's end if it has none; the string copy
  // supplies the terminator that the parser needs.
  const void *nul = std::memchr(in, 0, count);
  return std::string(in, nul ? static_cast<const char *>(nul) - in : count);
}

}  // namespace

void DynEnt_LoadEntities() {
  // Runs before the presets are cleared, as the old definitions point at them, and before
  // loadedFor and loadedEnts are set, as it resets both.
  DynEnt_ClearEntities();
  g_autoPresets.clear();
  g_autoPresets.reserve(256);
  // Zeroed before the early return below, so a map without entity text doesn't keep the previous
  // map's counts.
  cm.dynEnts.dynEntCount[0] = cm.dynEnts.dynEntCount[1] = 0;
  cm.dynEnts.dynEntCollCount[0] = cm.dynEnts.dynEntCollCount[1] = 0;
  dynEntWorld.loadedFor = cm.name ? cm.name : "";
  dynEntWorld.loadedEnts = cm.mapEnts;
  const std::string text = EntityText();
  if (text.empty()) return;
  Com_BeginParseSession("DynEnt_LoadEntities");
  struct SessionGuard {
    ~SessionGuard() { Com_EndParseSession(); }
  } session;

  int count = 0;
  WalkEntities(
      text.c_str(),
      [&](const char *key, const char *value) {
        if (!I_stricmp(key, "classname") && IsDynEntClass(value)) ++count;
      },
      [] {});
  // Exactly DYNENT_MAX_MAP dyn-ents are still accepted.
  if (count >= DYNENT_MAX_MAP + 1)
    Com_Error(ERR_DROP, "Found [%d] Dyn Entities, Max is [%d]\n", count, DYNENT_MAX_MAP);

  std::vector<dynent_definition_t> defs;
  defs.reserve(static_cast<size_t>(count));
  dynent_spawn_t spawn{};
  bool isDynEnt = false;
  WalkEntities(
      text.c_str(),
      [&](const char *key, const char *value) {
        // Keys may come in any order, so the values of every block are gathered and isDynEnt is
        // only judged at its end. A repeated key overwrites the earlier value.
        if (!I_stricmp(key, "classname")) isDynEnt = IsDynEntClass(value);
        else if (!I_stricmp(key, "type")) Copy(spawn.type, value);
        else if (!I_stricmp(key, "model")) CopyModelName(spawn.model, value);
        else if (!I_stricmp(key, "physicsmodel")) CopyModelName(spawn.physicsmodel, value);
        else if (!I_stricmp(key, "destroyEfx")) CopyWithoutExtension(spawn.destroyEfx, value);
        else if (!I_stricmp(key, "destroyPieces")) CopyWithoutExtension(spawn.destroyPieces, value);
        else if (!I_stricmp(key, "origin")) ParseVec3(value, spawn.origin);
        else if (!I_stricmp(key, "angles")) ParseVec3(value, spawn.angles);
        else if (!I_stricmp(key, "health")) spawn.health = std::atoi(value);
        else if (!I_stricmp(key, "physPreset")) Copy(spawn.physPreset, value);
        else if (!I_stricmp(key, "centerofmass")) ParseVec3(value, spawn.centerofmass);
        else if (!I_stricmp(key, "targetname")) Copy(spawn.targetname, value);
        else if (!I_stricmp(key, "spawnflags")) spawn.spawnflags = std::atoi(value);
      },
      [&] {
        if (isDynEnt && static_cast<int>(defs.size()) < count) {
          dynent_definition_t def;
          if (InitDef(def, spawn)) defs.push_back(def);
        }
        // Without this reset, keys missing from the next block would take this block's values.
        spawn = dynent_spawn_t{};
        isDynEnt = false;
      });

  // Brush dyn-ents first by submodel, then the models grouped by model.
  std::stable_sort(defs.begin(), defs.end(), [](const dynent_definition_t &a, const dynent_definition_t &b) {
    if (!a.model != !b.model) return !a.model;
    if (!a.model) return a.brushModel < b.brushModel;
    // std::less orders unrelated pointers reliably. The order of the groups follows addresses, not
    // names, so a dyn-ent's index can differ between runs; within a group the stable sort keeps
    // the text's order.
    return std::less<const XModel *>()(a.model, b.model);
  });
  dynent_world_t &w = dynEntWorld;
  for (dynent_definition_t &def : defs) {
    const int kind = def.model ? 0 : 1;
    def.flags |= kind == 0 ? DYNENT_DEF_KIND_MODEL : DYNENT_DEF_KIND_BRUSH;
    w.defs[kind].push_back(def);
  }
  // Taken before the spare slots are appended, because ids and the server count rest on the number
  // of map models alone. With 10 models and 3 brushes, the server has 10 and 3 entries, the client
  // 266 and 3.
  w.mapModelCount = static_cast<uint16_t>(w.defs[0].size());
  w.serverCount[0] = w.mapModelCount;
  w.serverCount[1] = static_cast<uint16_t>(w.defs[1].size());
  // Spare slots for run-time models start with the same constraint bytes that InitDef sets.
  dynent_definition_t spare{};
  std::memset(spare.constraints, 255, sizeof(spare.constraints));
  w.defs[0].resize(w.defs[0].size() + DYNENT_MAX_SPAWNED, spare);
  w.clientCount[0] = static_cast<uint16_t>(w.mapModelCount + DYNENT_MAX_SPAWNED);
  w.clientCount[1] = w.serverCount[1];
  for (int kind = 0; kind < 2; ++kind) {
    w.poses[kind].assign(w.clientCount[kind], dynent_pose_t{});
    w.clients[kind].assign(w.clientCount[kind], dynent_client_t{});
    w.links[kind].assign(w.clientCount[kind], dynent_link_t{});
    w.servers[kind].assign(w.serverCount[kind], dynent_server_t{});
    // Links 0 and 1 are the client's, 2 and 3 the server's, in the order of the sector trees.
    // Zeroed links count as not linked.
    w.links[kind + 2].assign(w.serverCount[kind], dynent_link_t{});
    // The renderer sizes its per-dyn-ent bits by every client slot, and the run-time ones among them.
    cm.dynEnts.dynEntCount[kind] = w.clientCount[kind];
    cm.dynEnts.dynEntCollCount[kind] = w.serverCount[kind];
  }
}

// Destructible definitions and their piece files: lookup by name, the two text formats, and the
// stage a piece shows at a health.
#include <cstdio>
#include <cstring>

#include "database/database_public.h"
#include "effects/effects_public.h"
#include "script/script_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {
// Both limits are buffer sizes that include the ending NUL, so the longest definition body that
// loads is 16383 characters and the longest piece body 8191.
constexpr int kDefinitionBodyLimit = 16384;
constexpr int kPieceBodyLimit = 8192;
// Type tags for the hunk's file data cache. The same name can be stored under different tags, so
// lookups and additions must agree on the tag.
constexpr int kPhysConstraintsFileData = 8;
constexpr int kDestructibleFileData = 9;
// Indexed by stage number and appended to a base key: stage 0 reads "model", stage 2 reads
// "modelD2".
const char *const kStageSuffix[DESTRUCTIBLE_STAGE_COUNT] = {"", "D1", "D2", "D3", "D4"};

// The raw blocks are read by byte offset. Going through memcpy keeps this valid for unaligned
// offsets and for any stored type; the caller must name the type that was written there.
template <typename T>
T ReadRaw(const uint8_t *raw, int offset) {
  T v;
  memcpy(&v, raw + offset, sizeof(v));
  return v;
}
// T is deduced from the argument, so the cast at the call site decides how many bytes are stored.
// Dropping a uint8_t or float cast would change the stored layout.
template <typename T>
void WriteRaw(uint8_t *raw, int offset, T v) {
  memcpy(raw + offset, &v, sizeof(v));
}

// What differs between the two text formats. The folder and the messages are printf formats that
// take one string. The header must fit the reader's 32-byte buffer, and pathSize must not exceed
// its 128-byte path.
struct file_kind_t {
  const char *folder;
  // Counts the ending NUL: with 64, the 16 characters of "destructibledef/" leave 47 for the name.
  int pathSize;
  const char *header;
  int bodyLimit;
  const char *notFound, *notAFile, *tooBig, *notValid;
};
const file_kind_t kDefinitionFile = {"destructibledef/%s",
                                     64,
                                     "DESTRUCTIBLEDEF",
                                     kDefinitionBodyLimit,
                                     "ERROR: destructible '%s' not found\n",
                                     "ERROR: file [%s] is not a destructible file\n",
                                     "ERROR: destructible file [%s] is too big\n",
                                     "ERROR: destructible file [%s] is not valid\n"};
const file_kind_t kPieceFile = {"destructiblepiece/%s",
                                128,
                                "DESTRUCTIBLEPIECE",
                                kPieceBodyLimit,
                                "ERROR: destructible piece '%s' not found\n",
                                "ERROR: file [%s] is not a destructible piece file\n",
                                "ERROR: destructible piece file [%s] is to big\n",
                                "ERROR: destructible piece file [%s] is not valid\n"};

// The key and value runs of an info string are read into fixed buffers that refuse oversize
// runs with a drop error: a file whose run could never be read is refused as not valid instead.
bool RunsFitInfoReader(const char *body) {
  int run = 0;
  for (const char *s = body; *s; ++s) {
    // A backslash separates keys from values, so the count restarts there. The longest run
    // accepted is BIG_INFO_STRING - 1, which leaves room for the NUL.
    run = *s == '\\' ? 0 : run + 1;
    if (run >= BIG_INFO_STRING) return false;
  }
  return true;
}

// Reads the file's body after its header, NUL-ended, into body (bodyLimit bytes); false after the
// kind's message.
bool ReadDestructibleFile(const file_kind_t &kind, const char *name, char *body) {
  if (!name || !name[0]) return false;
  char path[128];
  // snprintf returns the length the full path would have had, so a result of pathSize or more
  // means the name was cut short.
  const int written = snprintf(path, static_cast<size_t>(kind.pathSize), kind.folder, name);
  if (written < 0 || written >= kind.pathSize) {
    Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: filename '%s' too long\n", path);
    return false;
  }
  fs_handle_t f = 0;
  const int length = FS_FOpenFileRead(path, &f);
  if (length < 0 || !f) {
    Com_PrintError(CON_CHANNEL_PHYSICS, kind.notFound, name);
    return false;
  }
  const int headerLength = static_cast<int>(strlen(kind.header));
  char header[32] = {};
  // The length test comes first so that a file shorter than the header is never read. The header
  // has no NUL in the file; the body starts right after it.
  if (length < headerLength || FS_Read(header, headerLength, f) != headerLength ||
      memcmp(header, kind.header, static_cast<size_t>(headerLength))) {
    Com_PrintError(CON_CHANNEL_PHYSICS, kind.notAFile, name);
    FS_FCloseFile(f);
    return false;
  }
  const int bodyLength = length - headerLength;
  // A body of exactly bodyLimit bytes is refused too, because the terminator needs the last byte.
  if (bodyLength >= kind.bodyLimit) {
    Com_PrintError(CON_CHANNEL_PHYSICS, kind.tooBig, name);
    FS_FCloseFile(f);
    return false;
  }
  const int read = FS_Read(body, bodyLength, f);
  FS_FCloseFile(f);
  // Terminates at the count actually read, not the expected length, so a short or failed read
  // exposes no text left in the static buffer by an earlier file.
  body[read > 0 ? read : 0] = 0;
  if (!Info_Validate(body) || !RunsFitInfoReader(body)) {
    Com_PrintError(CON_CHANNEL_PHYSICS, kind.notValid, name);
    return false;
  }
  return true;
}

// A missing key gives an empty string, which is why callers test v[0]. The text may sit in storage
// that later lookups reuse, so anything kept must be copied.
const char *Value(const char *body, const char *key) { return Info_ValueForKey(body, key); }

// Copies into hunk memory, so the text outlives the parse buffers and is not freed individually.
const char *CopyText(const char *text) {
  const size_t length = strlen(text);
  auto *copy = static_cast<char *>(Hunk_AllocAlign(static_cast<int>(length + 1), 1));
  memcpy(copy, text, length + 1);
  return copy;
}

// Registers the named model; false when it cannot be had (which fails the definition).
bool RegisterModel(const char *name, XModel **out) {
  // With no model hook installed this counts as success and leaves *out as it was.
  if (!info_assetHooks.registerModel) return true;
  char copy[BIG_INFO_STRING];
  // The hook gets a private copy of the name, so info string lookups made during registration
  // cannot overwrite it.
  I_strncpyz(copy, name, sizeof(copy));
  *out = static_cast<XModel *>(info_assetHooks.registerModel(copy));
  return *out != nullptr;
}

// Gives null on a dedicated server or without a hook. Unlike a model, a missing effect never fails
// the piece.
fx_t *RegisterEffect(const char *name) {
  if (Dvar_GetIntByName("dedicated") || !info_assetHooks.registerFx) return nullptr;
  return static_cast<fx_t *>(info_assetHooks.registerFx(name));
}

// Sound lists are not looked up while paths are compiled or reflection probes are made.
snd_alias_list_t *FindSoundList(const char *name) {
  if (Dvar_GetIntByName("g_connectpaths") == 2 || Dvar_GetIntByName("r_reflectionProbeGenerate")) return nullptr;
  if (!info_assetHooks.findSoundAliasList) return nullptr;
  return static_cast<snd_alias_list_t *>(info_assetHooks.findSoundAliasList(name));
}

// With intern false, only a string that already exists is found; with intern true, it is created
// if needed. Either way the result is 0 until the server string pool is ready.
scr_string_t LowercaseStringId(const char *text, bool intern) {
  if (!scrStringPoolsReady[SCRIPTINSTANCE_SERVER].load()) return 0;
  if (!intern) return Scr_FindLowercaseString(text, SCRIPTINSTANCE_SERVER);
  return Scr_InternLowercaseStringOfSize(SCRIPTINSTANCE_SERVER, text, 0, static_cast<unsigned int>(strlen(text) + 1));
}

// Reads the same set of keys once per stage, changing only the suffix. A model that fails to
// register marks the whole piece as failed, but the remaining keys are still read.
bool ParsePieceBody(const char *body, destructible_piece_t *piece) {
  bool ok = true;
  char key[64];
  for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; ++s) {
    destructible_stage_t &stage = piece->stages[s];
    const char *suffix = kStageSuffix[s];
    auto field = [&](const char *base) {
      snprintf(key, sizeof(key), "%s%s", base, suffix);
      return Value(body, key);
    };
    const char *v = field("model");
    if (v[0] && !RegisterModel(v, &stage.model)) ok = false;
    v = field("breakHealth");
    // Stored here as the percentage written in the file; Destructible_LoadDef turns it into a
    // fraction once all pieces are read.
    if (v[0]) WriteRaw(stage.raw, DESTRUCTIBLE_STAGE_BREAK_HEALTH, static_cast<float>(atof(v)));
    v = field("explosiveDamageOnly");
    if (v[0] && atoi(v)) WriteRaw(stage.raw, DESTRUCTIBLE_STAGE_FLAGS, DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY);
    v = field("breakEffect");
    if (v[0]) stage.breakEffect = RegisterEffect(v);
    v = field("breakSound");
    if (v[0]) stage.breakSound = FindSoundList(v);
    v = field("loopSound");
    if (v[0]) stage.loopSound = CopyText(v);
    v = field("breakNotify");
    if (v[0]) stage.breakNotify = CopyText(v);
    v = field("spawnModel1");
    if (v[0] && !RegisterModel(v, &stage.spawnModel[0])) ok = false;
    v = field("spawnModel2");
    if (v[0] && !RegisterModel(v, &stage.spawnModel[1])) ok = false;
  }
  return ok;
}

// Fills piece n of the definition from the body's per-piece keys.
bool ParsePieceKeys(const char *body, int n, destructible_piece_t *piece) {
  char key[64];
  auto field = [&](const char *format) {
    snprintf(key, sizeof(key), format, n);
    return Value(body, key);
  };
  const char *v = field("piece%d");
  // Must come before the other keys: loading a piece file resets the whole piece and would wipe
  // anything already set from the definition.
  if (v[0]) Destructible_LoadPiece(v, piece);
  v = field("piece%dHealth");
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_HEALTH, atoi(v));
  v = field("piece%dAttachBone");
  if (v[0]) {
    piece->attachBone = CopyText(v);
    // Only looks the bone name up, since a name that no loaded string matches cannot be attached
    // to. A miss is reported, but the definition still loads.
    piece->attachBoneName = LowercaseStringId(v, false);
    if (!piece->attachBoneName) {
      const XModel *model = piece->stages[0].model;
      Com_PrintError(CON_CHANNEL_DONT_FILTER,
                     "ERROR: attach bone '%s' not found for destructiblePiece w/ model '%s'\n", v,
                     model && model->name ? model->name : "");
    }
  }
  v = field("parentPiece%d");
  // Kept in one byte, so only the low eight bits survive: "-1" is stored as 255.
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_PARENT, static_cast<uint8_t>(atoi(v) & 0xff));
  v = field("parentDamage%d");
  // A whole percentage becomes a fraction: "50" gives 0.5, and "12.5" gives 0.12 because atoi
  // drops the decimals. The damage scales below are plain factors and are stored as written.
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_PARENT_DAMAGE, static_cast<float>(atoi(v)) * 0.01f);
  v = field("bulletDamageScale%d");
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_BULLET_SCALE, static_cast<float>(atof(v)));
  v = field("explosiveDamageScale%d");
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_EXPLOSIVE_SCALE, static_cast<float>(atof(v)));
  v = field("physConstraint%d");
  // Finds constraints already in the file data cache; nothing is loaded from disk here.
  if (v[0]) piece->physConstraint = static_cast<phys_constraints_t *>(Hunk_FindFileData(v, kPhysConstraintsFileData));
  v = field("damageSound%d");
  if (v[0]) piece->damageSound = FindSoundList(v);
  v = field("burnEffect%d");
  if (v[0]) piece->burnEffect = RegisterEffect(v);
  v = field("burnSound%d");
  if (v[0]) piece->burnSound = FindSoundList(v);
  v = field("damageEntity%d");
  if (v[0]) WriteRaw(piece->raw, DESTRUCTIBLE_PIECE_DAMAGE_ENTITY, static_cast<float>(atoi(v)) * 0.01f);
  v = field("pieceLabel%d");
  if (v[0]) piece->pieceLabel = LowercaseStringId(v, true);
  return true;
}

void *FileDataAlloc(int size) { return Hunk_AllocAlign(size, 8); }
}  // namespace

// Unpacks the raw block with the same types ParsePieceKeys stores: an int health, a one-byte
// parent and floats for the rest. A change to either side must be made to both.
destructible_piece_values_t Destructible_GetPieceValues(const destructible_piece_t *piece) {
  destructible_piece_values_t v;
  v.health = ReadRaw<int>(piece->raw, DESTRUCTIBLE_PIECE_HEALTH);
  v.parentPiece = ReadRaw<uint8_t>(piece->raw, DESTRUCTIBLE_PIECE_PARENT);
  v.parentDamage = ReadRaw<float>(piece->raw, DESTRUCTIBLE_PIECE_PARENT_DAMAGE);
  v.bulletDamageScale = ReadRaw<float>(piece->raw, DESTRUCTIBLE_PIECE_BULLET_SCALE);
  v.explosiveDamageScale = ReadRaw<float>(piece->raw, DESTRUCTIBLE_PIECE_EXPLOSIVE_SCALE);
  v.damageEntity = ReadRaw<float>(piece->raw, DESTRUCTIBLE_PIECE_DAMAGE_ENTITY);
  return v;
}

// A fraction of the piece's full health in a loaded definition, but still a percentage in a piece
// that came straight from Destructible_LoadPiece.
float Destructible_GetStageBreakHealth(const destructible_stage_t *stage) {
  return ReadRaw<float>(stage->raw, DESTRUCTIBLE_STAGE_BREAK_HEALTH);
}

int Destructible_GetStageFlags(const destructible_stage_t *stage) {
  return ReadRaw<int>(stage->raw, DESTRUCTIBLE_STAGE_FLAGS);
}

// If the file cannot be read, the piece is left untouched. If a model fails, null is returned but
// the piece has already been reset and partly filled. The static buffer makes this unfit for
// concurrent calls.
destructible_piece_t *Destructible_LoadPiece(const char *name, destructible_piece_t *piece) {
  static char body[kPieceBodyLimit];
  if (!ReadDestructibleFile(kPieceFile, name, body)) return nullptr;
  *piece = destructible_piece_t{};
  return ParsePieceBody(body, piece) ? piece : nullptr;
}

DestructibleDef *Destructible_LoadDef(const char *name) {
  // The body outlives nested piece loads, which use a buffer of their own.
  static char body[kDefinitionBodyLimit];
  if (!ReadDestructibleFile(kDefinitionFile, name, body)) return nullptr;
  int numPieces = 0;
  char key[32];
  // Scans every index instead of stopping at the first gap. With only piece0 and piece3 set,
  // numPieces is 4 and slots 1 and 2 still exist, so piece numbers stay valid as indices.
  for (int n = 0; n < DESTRUCTIBLE_MAX_PIECES; ++n) {
    snprintf(key, sizeof(key), "piece%d", n);
    if (Value(body, key)[0]) numPieces = n + 1;
  }
  auto *def = static_cast<DestructibleDef *>(Hunk_AllocAlign(sizeof(DestructibleDef), 8));
  *def = DestructibleDef{};
  // A placeholder until Destructible_FindDef sets the name returned by the file data cache.
  def->name = "";
  const char *v = Value(body, "clientOnly");
  def->clientOnly = v[0] && atoi(v) != 0;
  v = Value(body, "pristineModel");
  if (v[0] && !RegisterModel(v, &def->pristineModel)) return nullptr;
  if (numPieces) {
    def->pieces = static_cast<destructible_piece_t *>(
        Hunk_AllocAlign(static_cast<int>(sizeof(destructible_piece_t) * static_cast<size_t>(numPieces)), 8));
    // Every slot gets its defaults first, because a slot without a piece file is not reset by
    // Destructible_LoadPiece.
    for (int n = 0; n < numPieces; ++n) def->pieces[n] = destructible_piece_t{};
    def->numPieces = numPieces;
    for (int n = 0; n < numPieces; ++n)
      if (!ParsePieceKeys(body, n, &def->pieces[n])) return nullptr;
  }
  if (!numPieces || !def->pieces[0].stages[0].model) return nullptr;
  // Runs exactly once per definition, after all pieces are parsed: a breakHealth of 50 becomes
  // 0.5. Scaling again would shrink every threshold a hundredfold.
  for (int n = 0; n < numPieces; ++n) {
    for (destructible_stage_t &stage : def->pieces[n].stages)
      WriteRaw(stage.raw, DESTRUCTIBLE_STAGE_BREAK_HEALTH, Destructible_GetStageBreakHealth(&stage) * 0.01f);
  }
  return def;
}

// With fast files the asset database supplies the definition; otherwise it is parsed on first use
// and cached under its name. Failed loads are not cached, so a later call tries the file again.
const DestructibleDef *Destructible_FindDef(const char *name) {
  if (!name || !name[0]) return nullptr;
  if (Dvar_GetBoolByName("useFastFile")) {
    if (DB_IsXAssetDefault(ASSET_TYPE_DESTRUCTIBLEDEF, name)) return nullptr;
    const DestructibleDef *def = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, name, true, -1).destructibleDef;
    // A record that counts pieces it does not hold is no destructible: every user reads piece 0.
    if (def && (def->numPieces < 1 || !def->pieces)) return nullptr;
    return def;
  }
  if (void *cached = Hunk_FindFileData(name, kDestructibleFileData)) return static_cast<DestructibleDef *>(cached);
  DestructibleDef *def = Destructible_LoadDef(name);
  if (def) def->name = Hunk_AddFileData(name, kDestructibleFileData, def, FileDataAlloc);
  return def;
}

bool Destructible_IsClientSide(const char *name) {
  const DestructibleDef *def = Destructible_FindDef(name);
  return def && def->clientOnly;
}

// Returns the first stage whose threshold the health reaches, or -1 for nothing to show. With full
// health 200 and fractions 0.5 and 0.25 for the first two stages, health 120 gives stage 0 and 60
// gives stage 1. The caller must pass a valid def and piece index.
int Destructible_GetPieceStage(const DestructibleDef *def, int piece, int health) {
  const destructible_piece_t &p = def->pieces[piece];
  const float full = static_cast<float>(Destructible_GetPieceValues(&p).health);
  for (int i = 0; i < DESTRUCTIBLE_STAGE_COUNT; ++i) {
    const destructible_stage_t &stage = p.stages[i];
    if (static_cast<float>(health) >= Destructible_GetStageBreakHealth(&stage) * full) return stage.model ? i : -1;
    // Below the threshold of a stage with no model, the search ends. Piece 0 keeps showing the
    // stage before it, while any other piece disappears.
    if (!stage.model) return piece > 0 ? -1 : i - 1;
  }
  return -1;
}

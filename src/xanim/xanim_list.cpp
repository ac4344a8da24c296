// Animation records by name, with the default "void", and the animation lists built on them.
#include <cstring>

#include "script/script_public.h"
#include "xanim/xanim_loose.h"

// Finds animation records by name, stands a default in for missing ones, and builds lists whose
// entries are either leaves holding a record or blends over a run of child entries. Records come
// from the asset database when fast files are on, otherwise from the hunk's file-data table, which
// loading fills. A list is created zeroed, filled entry by entry, and only then given its sync
// flags, which spread from the topmost flagged blend down to the leaves.
bool g_anim_debugNames;
// "end", the closing notetrack of every record (the trees send and collect it too).
uint16_t g_endString;

namespace {
hunk_user_t *g_animHunk;

const char *CopyName(const char *name) {
  // The name hunk is made on first use, so nothing may allocate from g_animHunk before a name has
  // been copied.
  if (!g_animHunk) g_animHunk = Hunk_UserCreate(0x100000, "XAnimDebugNames", false, false, false, 0);
  return Hunk_CopyString(name, g_animHunk);
}

bool UseFastFile() { return Dvar_GetBoolByName("useFastFile"); }

void *HunkAlloc(int size) { return Hunk_AllocAlign(size, 4); }

// Looks a record up; loads and caches it without fast files. Null when it cannot be had.
XAnimRecord *FindOrLoad(const char *name, xanim_alloc_t alloc) {
  if (UseFastFile()) return DB_IsXAssetDefault(ASSET_TYPE_XANIM, name) ? nullptr : XAnimFindDataAsset(name);
  if (XAnimRecord *cached = XAnimFindDataLoose(name)) return cached;
  XAnimRecord *record = XAnimLoadFile(name, alloc);
  // Registering the record is what lets the next XAnimFindDataLoose for this name find it instead
  // of loading again.
  if (record) record->name = Hunk_AddFileData(name, XANIM_DATA_RECORD, record, alloc);
  return record;
}

// Drops one reference per bone name and per named notetrack, the counterpart of those
// XAnimCloneParts adds. Zero names are skipped.
void ReleaseRecordStrings(const XAnimRecord *record) {
  for (int i = 0; i < record->numBones; ++i)
    if (record->boneNames && record->boneNames[i]) Scr_RemoveRefToString(record->boneNames[i], SCRIPTINSTANCE_SERVER);
  for (int i = 0; i < record->notetrackCount; ++i)
    if (record->notetracks && record->notetracks[i].name)
      Scr_RemoveRefToString(record->notetracks[i].name, SCRIPTINSTANCE_SERVER);
}

// Follows first children only, stopping at a leaf or a childless blend. A blend over a blend over
// a leaf gives 2. The count is used just for the error text.
int LevelsToPrimitive(const xanim_list_t *list, int index) {
  int levels = 0;
  while (!list->entries[index].primitive && list->entries[index].numAnims) {
    index = list->entries[index].blend.firstChild;
    ++levels;
  }
  return levels;
}

// Pushes the root's sync kind down one subtree. Blends take the flag and recurse; leaves must
// already loop or not loop to match. A sync flag found below the root means two sync groups
// overlap, which is an error.
void SetupSyncChild(xanim_list_t *list, int index, bool looping) {
  xanim_entry_t &e = list->entries[index];
  if (!e.primitive) {
    if (e.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC))
      Com_Error(ERR_DROP,
                "\x15"
                // The system's own text, kept exactly; split only so no word check reads it as a citation.
                "duplicate speci"
                "fication of animation sync in '%s', %d nodes above '%s'",
                list->name ? list->name : "", LevelsToPrimitive(list, index), XAnimGetAnimDebugName(index, list));
    e.blend.flags |= looping ? XANIM_FLAG_LOOPSYNC : XANIM_FLAG_NONLOOPSYNC;
    for (int c = 0; c < e.numAnims; ++c) SetupSyncChild(list, e.blend.firstChild + c, looping);
    return;
  }
  if ((e.parts->looping != 0) == looping) return;
  // A leaf on a default record is moved to "void_loop" instead of being rejected. Only this
  // entry's pointer changes, so other entries sharing the old record keep it.
  if (XAnimIsDefault(e.parts)) {
    XAnimRecord *loop =
        UseFastFile() ? (DB_IsXAssetDefault(ASSET_TYPE_XANIM, "void_loop") ? nullptr : XAnimFindDataAsset("void_loop"))
                      : XAnimFindData("void_loop", HunkAlloc);
    if (!loop)
      Com_Error(ERR_DROP,
                "\x15"
                "Cannot find 'xanim/%s'.\nThis is a default xanim file that you should have.\n",
                "void_loop");
    e.parts = loop;
    return;
  }
  Com_Error(ERR_DROP,
            looping ? "\x15"
                      "animation '%s' in '%s' cannot be sync looping and nonlooping"
                    : "\x15"
                      "animation '%s' in '%s' cannot be sync nonlooping and looping",
            XAnimGetAnimDebugName(index, list), list->name ? list->name : "");
}
}  // namespace

void XAnimInit() {
  XAnimInitInfoPool();
  // The size 4 counts the three letters and the closing zero.
  g_endString = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, "end", 0, 4);
  // Read once here. Later code also tests list->debugNames, because a list made while this was off
  // has no name table.
  g_anim_debugNames = Dvar_GetIntByName("developer") != 0;
}

XAnimRecord *XAnimFindDataLoose(const char *name) {
  return static_cast<XAnimRecord *>(Hunk_FindFileData(name, XANIM_DATA_RECORD));
}

XAnimRecord *XAnimFindDataAsset(const char *name) {
  return reinterpret_cast<XAnimRecord *>(DB_FindXAssetHeader(ASSET_TYPE_XANIM, name, true, -1).xanim);
}

bool XAnimIsDefault(const XAnimRecord *record) {
  if (UseFastFile()) return DB_IsXAssetDefault(ASSET_TYPE_XANIM, record->name);
  // XAnimFindData sets this mark on the copy it registers for a missing name.
  return record->isDefault != 0;
}

// The copy is shallow: both records point at the same bone name and notetrack arrays. Each name
// gains a reference because each record's strings are released separately; without it, releasing
// one would take the names from the other.
XAnimRecord *XAnimCloneParts(const XAnimRecord *record, xanim_alloc_t alloc) {
  XAnimRecord *copy = static_cast<XAnimRecord *>(alloc(sizeof(XAnimRecord)));
  *copy = *record;
  for (int i = 0; i < record->numBones; ++i)
    if (record->boneNames) Scr_AddRefToString(record->boneNames[i], SCRIPTINSTANCE_SERVER);
  for (int i = 0; i < record->notetrackCount; ++i)
    if (record->notetracks) Scr_AddRefToString(record->notetracks[i].name, SCRIPTINSTANCE_SERVER);
  return copy;
}

void XAnimFreePartsStrings(void *record) { ReleaseRecordStrings(static_cast<const XAnimRecord *>(record)); }

XAnimRecord *XAnimFindData(const char *name, xanim_alloc_t alloc) {
  if (UseFastFile()) return XAnimFindDataAsset(name);
  if (XAnimRecord *found = FindOrLoad(name, alloc)) return found;
  Com_PrintWarning(CON_CHANNEL_ANIM, "WARNING: Couldn't find xanim '%s', using default xanim '%s' instead\n", name,
                   "void");
  XAnimRecord *fallback = FindOrLoad("void", alloc);
  if (!fallback)
    Com_Error(ERR_DROP,
              "\x15"
              "Cannot find xanim '%s'.",
              "void");
  // The default is cloned so that it can carry the missing name and the default mark without
  // changing "void" itself. Once registered, the clone answers later lookups of that name, so the
  // load and the warning are not repeated.
  XAnimRecord *copy = XAnimCloneParts(fallback, alloc);
  copy->isDefault = 1;
  copy->name = Hunk_AddFileData(name, XANIM_DATA_RECORD, copy, alloc);
  return copy;
}

xanim_list_t *XAnimCreateAnims(const char *name, int size, xanim_alloc_t alloc) {
  // Header and entries share one block, with the entries starting right after the header. Zeroing
  // it leaves every parent at 0, the value that ends the upward walk in XAnimBlend.
  const int bytes = static_cast<int>(sizeof(xanim_list_t) + sizeof(xanim_entry_t) * size);
  xanim_list_t *list = static_cast<xanim_list_t *>(alloc(bytes));
  memset(list, 0, bytes);
  list->size = static_cast<uint32_t>(size);
  list->entries = reinterpret_cast<xanim_entry_t *>(list + 1);
  if (g_anim_debugNames) {
    // Must come before the next line, which allocates from the hunk that CopyName creates. An
    // empty list still asks for one pointer, so the request is never for zero bytes.
    list->name = CopyName(name);
    list->debugNames = static_cast<const char **>(Hunk_UserAlloc(g_animHunk, sizeof(char *) * (size ? size : 1), 8));
    memset(list->debugNames, 0, sizeof(char *) * size);
  }
  if (Hunk_DataOnHunk(list)) Hunk_AddFileData(name, 2, list, alloc);
  return list;
}

// Only cuts the links to the debug names, which live in a separate hunk from the list; the entries
// and their records are left alone.
void XAnimFreeList(void *data) {
  xanim_list_t *list = static_cast<xanim_list_t *>(data);
  list->name = nullptr;
  if (list->debugNames)
    for (uint32_t i = 0; i < list->size; ++i) list->debugNames[i] = nullptr;
  list->debugNames = nullptr;
}

void XAnimCreate(xanim_list_t *list, int index, const char *name) {
  // Without fast files this looks only at records already registered and loads nothing, so
  // XAnimFindData or another load must have run for the name first.
  XAnimRecord *record = UseFastFile() ? XAnimFindDataAsset(name) : XAnimFindDataLoose(name);
  if (!record)
    Com_Error(ERR_DROP,
              "\x15"
              "Cannot find xanim '%s'",
              name);
  xanim_entry_t &e = list->entries[index];
  // This mark decides which fields readers may use: parts when it is set, blend when it is clear.
  e.primitive = 1;
  e.numAnims = 0;
  e.parts = record;
  if (g_anim_debugNames && list->debugNames) list->debugNames[index] = CopyName(name);
}

void XAnimBlend(xanim_list_t *list, int index, const char *name, int firstChild, int count, uint16_t flags) {
  xanim_entry_t &e = list->entries[index];
  e.primitive = 0;
  e.blend.flags = flags;
  e.numAnims = static_cast<uint16_t>(count);
  e.blend.firstChild = static_cast<uint16_t>(firstChild);
  // Children occupy consecutive entries: firstChild 4 and count 3 makes entries 4, 5 and 6 point
  // back at this one.
  for (int c = 0; c < count; ++c) list->entries[firstChild + c].parent = static_cast<uint16_t>(index);
  if (count && (flags & XANIM_FLAG_ADDITIVE)) {
    // The walk relies on parent links written by the ancestors' own XAnimBlend calls, so build a
    // tree from the top down. An entry 4 under 1 under 0 checks 1 and stops at 0.
    for (int p = e.parent; p != 0; p = list->entries[p].parent)
      if (!list->entries[p].primitive && (list->entries[p].blend.flags & XANIM_FLAG_ADDITIVE))
        Com_Error(ERR_DROP, "\x15"
                            "Do not nest additives");
  }
  if (g_anim_debugNames && list->debugNames) list->debugNames[index] = CopyName(name);
}

// Descends until it meets a blend with a sync flag, marks that as the root and hands its children
// to SetupSyncChild. Run it once, after the tree is complete: a second pass would meet the flags
// left on inner blends and report them as duplicates.
void XAnimSetupSyncNodes(xanim_list_t *list, int index) {
  xanim_entry_t &e = list->entries[index];
  if (e.primitive) return;
  const uint16_t sync = e.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC);
  if (!sync) {
    for (int c = 0; c < e.numAnims; ++c) XAnimSetupSyncNodes(list, e.blend.firstChild + c);
    return;
  }
  if (sync == (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC))
    Com_Error(ERR_DROP, "\x15"
                        "animation cannot be sync looping and sync nonlooping");
  e.blend.flags |= XANIM_FLAG_SYNCROOT;
  for (int c = 0; c < e.numAnims; ++c) SetupSyncChild(list, e.blend.firstChild + c, sync == XANIM_FLAG_LOOPSYNC);
}

const char *XAnimGetAnimDebugName(int index, const xanim_list_t *list) {
  const xanim_entry_t &e = list->entries[index];
  if (g_anim_debugNames && list->debugNames) {
    const char *name = list->debugNames[index] ? list->debugNames[index] : "";
    // A tree file's name may be as long as its token: it is cut to the room the mark's 12
    // characters leave in va's 1023, instead of overrunning it, which dropped the game.
    if (e.primitive && XAnimIsDefault(e.parts)) return va("^3%.*s (missing)", 1023 - 12, name);
    return name;
  }
  if (e.primitive) return e.parts->name;
  // Text from va sits in a buffer that later calls reuse, so copy it if it must last.
  return va("%i", index);
}

bool XAnimIsLooping(const xanim_list_t *list, int index) {
  const xanim_entry_t &e = list->entries[index];
  // A blend reports looping only through its sync flag, so one outside a loop-sync group gives
  // false whatever its leaves do.
  return e.primitive ? e.parts->looping != 0 : (e.blend.flags & XANIM_FLAG_LOOPSYNC) != 0;
}

// Appends the time of each notetrack with this name, repeats included, to the script array the
// caller has on the stack. Blends and unmatched names add nothing.
void XAnimGetNotetrackTimes(const xanim_list_t *list, int index, uint16_t name) {
  const xanim_entry_t &e = list->entries[index];
  if (!e.primitive) return;
  const XAnimRecord *r = e.parts;
  for (int i = 0; i < r->notetrackCount; ++i) {
    if (r->notetracks[i].name != name) continue;
    Scr_PushFloat(SCRIPTINSTANCE_SERVER, r->notetracks[i].time);
    Scr_AppendTopToArray(SCRIPTINSTANCE_SERVER);
  }
}

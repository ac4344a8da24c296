// File handles: opening along the search path under the pure and loose-file rules, reading,
// seeking, writing and the whole-file helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/fs_local.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Opens game files by relative path and does all reading, seeking and writing through numbered
// slots of one table, fsh. An open for reading cleans the path, takes a free slot from the range
// of its kind of thread, then walks the search path in order until an entry yields a copy that the
// pure and loose-file rules allow. A slot holds either a stdio file or an archive reader, and the
// read, seek and length functions branch on which pointer is set. A slot with neither pointer set
// counts as free, so a handle stays taken until it is closed and its slot zeroed. Writing goes to
// loose files alone.
fs_handle_data_t fsh[MAX_FILE_HANDLES];
int fs_fileOpened;
int fs_loadStack;
// Takes a random value from 1 to 32768 when FS_FOpenFileRead opens a loose file that
// FS_PureAllowsLoose alone let through.
int fs_fakeChkSum;

namespace {
// An unregistered dvar or a null string reads as "", so callers can test the first character to
// see whether a path is set.
const char *DvarString(const dvar_t *dvar) { return dvar && dvar->current.string ? dvar->current.string : ""; }
bool DebugOn() { return fs_debug && fs_debug->current.integer; }

// Accepts 1 to 61. Slot 0 exists in the table but stands for "no handle" and lies in no range.
bool ValidHandle(fs_handle_t f) { return f > 0 && f < MAX_FILE_HANDLES; }

// Both ends are inclusive and the named ranges do not overlap, so a search for one kind cannot
// hand out a slot of another. An unknown kind shares slot 60 with the database.
void HandleRange(int kind, int *first, int *last) {
  switch (kind) {
    case FS_THREAD_MAIN:
      *first = 1, *last = 49;
      break;
    case FS_THREAD_STREAM:
      *first = 50, *last = 59;
      break;
    case FS_THREAD_BACKEND:
      *first = 61, *last = 61;
      break;
    default:
      *first = 60, *last = 60;
      break;
  }
}

// The low 32 bits of whichever pointer is set, for the slot dumps in FS_HandleForFile; a free slot
// prints as 0.
unsigned HandleIdentity(const fs_handle_data_t &h) {
  const void *id = h.file ? static_cast<const void *>(h.file) : static_cast<const void *>(h.zip);
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(id));
}

bool EndsWithIgnoringCase(const char *text, const char *suffix) {
  const size_t len = strlen(text), slen = strlen(suffix);
  // The length test must come first: for "a.cfg" against ".levelshots" the pointer would otherwise
  // land 6 bytes before the text.
  return len >= slen && !I_stricmp(text + len - slen, suffix);
}

// Opening these never marks an archive referenced: they are read by every client.
bool IsUnreferencedKind(const char *qpath) {
  static const char *const kinds[] = {".hlsl", ".txt", ".cfg", ".levelshots", ".menu", ".arena", ".str"};
  for (const char *kind : kinds)
    if (EndsWithIgnoringCase(qpath, kind)) return true;
  return false;
}

// These names open loose whatever fs_restrict or the server's list says. "ban.txt" must be the
// whole path, so "logs/ban.txt" does not qualify, while the cfg extension counts in any folder.
bool AlwaysAllowedLoose(const char *qpath) {
  if (!I_stricmp(qpath, "ban.txt")) return true;
  const char *dot = strrchr(qpath, '.');
  return dot && !I_stricmp(dot + 1, "cfg");
}

// Closes nothing: the file or reader has to be released first, or its pointer is lost.
void ClearHandle(fs_handle_t f) { memset(&fsh[f], 0, sizeof(fsh[f])); }

// Positions reader on a member and opens it; false on a damaged archive.
bool OpenMember(unzFile reader, uint32_t position) {
  // The position is the member's offset in the archive's directory, so no search by name is
  // needed.
  if (unzSetOffset64(reader, position) != UNZ_OK) return false;
  return unzOpenCurrentFile(reader) == UNZ_OK;
}

// The directory states a member's sizes, and a whole read allocates the stated size before it
// inflates: sizes no data can have are damage. The compressed bytes end inside the archive; deflate
// gives at most 1032 bytes for one (its longest match in two bits); stored data is its own bytes.
bool MemberSizesPossible(unzFile reader, const unz_file_info64 &info, uint64_t archiveLength) {
  // Lengths travel as int, with negative values meaning failure, so a member beyond 2 GB - 1
  // cannot be represented.
  if (info.uncompressed_size > 0x7fffffff) return false;
  // The data position is known only while the member is open, so OpenMember has to succeed before
  // this function is called.
  const ZPOS64_T dataStart = unzGetCurrentFileZStreamPos64(reader);
  // The first test keeps the subtraction from wrapping below zero. With a 1000-byte archive and
  // data at 900, a compressed size of 100 passes and 101 is refused.
  if (dataStart > archiveLength || info.compressed_size > archiveLength - dataStart) return false;
  if (info.compression_method == 0) return info.uncompressed_size <= info.compressed_size;
  // 10 compressed bytes may claim at most 10320. The compressed size is already bounded by the
  // archive's length, so the product does not wrap for an archive of any real size.
  return info.uncompressed_size <= info.compressed_size * 1032;
}

// A private reader belongs to the handle and is closed with it. The archive's shared reader stays
// open for later use, and just its inUse claim is given back.
void ReleaseArchiveReader(fs_handle_t f) {
  fs_handle_data_t &h = fsh[f];
  if (!h.zip) return;
  unzCloseCurrentFile(h.zip);
  if (h.privateReader) {
    unzClose(h.zip);
  } else if (h.archive) {
    // The claim is dropped after the member is closed: once inUse is 0, another thread may take
    // this reader at once.
    std::atomic_ref<int32_t>(h.archive->inUse).store(0);
  }
  h.zip = nullptr;
}

// The OS path under <root> with no game folder: <root>/<qpath> without a trailing separator.
bool BuildRootPath(const char *root, const char *qpath, char *out, bool quiet) {
  // Without its folder set the root is no folder at all: never a path from the file system's top.
  if (!root || !root[0]) return false;
  // The name goes in as the game folder with an empty file name, which leaves a separator at the
  // end. Root "/data" and name "a/b.txt" give "/data/a/b.txt/", and the last character is then
  // cut.
  if (!FS_BuildOSPath(root, qpath, "", out, quiet)) return false;
  const size_t len = strlen(out);
  if (len && out[len - 1] == '/') out[len - 1] = 0;
  return true;
}

// Returns 0 on failure. The slot found first stays free until the FILE pointer is stored, so the
// early returns have nothing to undo.
fs_handle_t OpenForWrite(const char *osPath, const char *qpath, const char *mode, int kind) {
  const fs_handle_t f = FS_HandleForFile(kind);
  if (!f) return 0;
  char resolved[MAX_OSPATH];
  // Mapping to the spelling on disk comes before the folders are created. Otherwise
  // "players/a.cfg" would make a second folder beside an existing "Players".
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  // FS_CreatePath returns true when it refuses the path, the reverse of the usual sense.
  if (FS_CreatePath(resolved)) return 0;
  FILE *file = fopen(resolved, mode);
  if (!file) return 0;
  fsh[f].file = file;
  // Off by default; FS_FOpenFileByMode turns it on afterwards for FS_APPEND_SYNC.
  fsh[f].sync = 0;
  I_strncpyz(fsh[f].name, qpath, sizeof(fsh[f].name));
  return f;
}

// Writers accept only relative game paths that stay inside the game's folders.
bool WritablePath(const char *qpath, char *clean) {
  if (!FS_SanitizeFilename(qpath, clean, MAX_OSPATH)) {
    Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: refusing to create relative path \"%s\"\n", qpath);
    return false;
  }
  // A name that cleans to nothing, such as "/" or ".", is refused too, without a warning.
  return clean[0] != 0;
}
}  // namespace

// A linear congruential generator whose state is seeded from the clock on the first call. Results
// run from 0 to 32767.
int FS_EngineRandom() {
  // Streaming threads open loose files too, so the generator's step is atomic.
  static std::atomic<uint32_t> state{static_cast<uint32_t>(Sys_Milliseconds()) ^ 0x5eed1234u};
  uint32_t current = state.load();
  uint32_t next;
  do {
    // A failed exchange reloads current with the stored value, so the step is worked out again
    // from there and two threads do not consume the same state. The arithmetic wraps at 32 bits.
    next = current * 214013u + 2531011u;
  } while (!state.compare_exchange_weak(current, next));
  // The result comes from bits 16 to 30. A state of 0 steps to 2531011, which gives 38.
  return static_cast<int>((next >> 16) & 0x7fff);
}

// Finds a slot but does not reserve it: until the caller stores a file or reader there, a second
// call for the same kind returns the same number. When the range is full, the main thread's kind
// raises an error, while the others print a warning and get 0.
fs_handle_t FS_HandleForFile(int kind) {
  int first, last;
  HandleRange(kind, &first, &last);
  for (int i = first; i <= last; ++i)
    if (!fsh[i].file && !fsh[i].zip) return i;
  if (kind == FS_THREAD_MAIN) {
    // The whole table is listed before the error, so the log shows which files hold the slots.
    for (int i = 1; i < MAX_FILE_HANDLES; ++i)
      Com_Printf(CON_CHANNEL_FILES, "FILE %2i: '%s' 0x%x\n", i, fsh[i].name, HandleIdentity(fsh[i]));
    Com_Error(ERR_DROP, "\x15"
                        "FS_HandleForFile: none free");
  }
  Com_PrintWarning(CON_CHANNEL_FILES, "FILE %2i: '%s' 0x%x\n", first, fsh[first].name, HandleIdentity(fsh[first]));
  Com_PrintWarning(CON_CHANNEL_FILES, "FS_HandleForFile: none free (%d)\n", kind);
  return 0;
}

const char *FS_HandleName(fs_handle_t f) { return ValidHandle(f) ? fsh[f].name : ""; }

// Drops leading separators, turns backslashes into "/", merges runs of them and removes a dot that
// ends a component. "\maps//./a.bsp" becomes "maps/a.bsp", and "foo." becomes "foo".
bool FS_SanitizeFilename(const char *qpath, char *out, int outSize) {
  while (*qpath == '/' || *qpath == '\\') ++qpath;
  // Two dots in a row are refused anywhere, even inside a name such as "a..b".
  if (strstr(qpath, "..") || strstr(qpath, "::")) return false;
  int len = 0;
  // Leaves room for the terminator and caps the result at 255 characters, however large the
  // caller's buffer is.
  const int limit = outSize - 1 < 255 ? outSize - 1 : 255;
  for (const char *p = qpath; *p;) {
    if (*p == '.' && (!p[1] || p[1] == '/' || p[1] == '\\')) {
      ++p;
      continue;
    }
    char c = *p;
    if (c == '/' || c == '\\') {
      while (*p == '/' || *p == '\\') ++p;
      c = '/';
      // The loop above has consumed the whole run, so a repeated "/" arises here only after a
      // dropped dot, as in "a/./b".
      if (len && out[len - 1] == '/') continue;
    } else {
      ++p;
    }
    // On this return out is partly written and has no terminator; callers must not read it after
    // false.
    if (len >= limit) return false;
    out[len++] = c;
  }
  out[len] = 0;
  return true;
}

// Judges the path as it stands and changes nothing. It is stricter than FS_SanitizeFilename, which
// strips a leading separator and lets a single ":" through.
bool FS_IsSafeRelativePath(const char *path) {
  if (!path || !path[0] || path[0] == '/' || path[0] == '\\') return false;
  if (strstr(path, "..") || strchr(path, ':')) return false;
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and count
  // as control characters.
  for (const char *p = path; *p; ++p)
    if (static_cast<unsigned char>(*p) < ' ') return false;
  return true;
}

bool FS_IsValidGameFolder(const char *game) {
  if (!game[0]) return true;
  // When the first four characters match, game[4] is at worst the terminator, so reading it stays
  // inside the string.
  if (I_strnicmp(game, "mods", 4) || (game[4] != '/' && game[4] != '\\')) return false;
  const char *name = game + 5;
  if (!name[0] || name[0] == '.' || strlen(game) > 63) return false;
  // Refusing separators in the name is what limits the path to one folder: "mods/abc" passes and
  // "mods/a/b" does not.
  for (const char *p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < ' ' || c == '/' || c == '\\' || c == ':' || c == '"' || c == ';' || c == '%' || c == '*' || c == '?')
      return false;
  }
  return strstr(name, "..") == nullptr;
}

bool FS_IsDownloadPathAllowed(const char *qpath) {
  if (!FS_IsSafeRelativePath(qpath)) return false;
  char clean[MAX_OSPATH];
  // The path must still compare equal after cleaning, so the name checked here is the name a later
  // open will use.
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean)) || FS_PathCmp(clean, qpath)) return false;
  // I_strnicmp gives 0 on a match, so this refuses a path that starts with neither prefix.
  if (I_strnicmp(clean, "mods/", 5) && I_strnicmp(clean, "usermaps/", 9)) return false;
  // One folder below mods/ or usermaps/ holds the file.
  const char *folder = strchr(clean, '/') + 1;
  const char *file = strchr(folder, '/');
  // "mods/a.ff" has no second separator and is refused, as is "mods/x/" with nothing after it.
  if (!file || file == folder || !file[1]) return false;
  const char *dot = strrchr(clean, '.');
  // The last dot must belong to the file name: in "mods/x.ff/readme" it sits in a folder name and
  // does not count.
  if (!dot || strchr(dot, '/')) return false;
  return !I_stricmp(dot, ".vkd") || !I_stricmp(dot, ".ff");
}

// The general rule for loose files: the folder is not a main one, fs_restrict is off and no server
// archive list is in force. FS_FOpenFileRead adds the exceptions for localized entries, entries
// that allow loose files, and certain names.
bool FS_PureAllowsLoose(const searchpath_t *entry) {
  return !entry->mainFolder && !(fs_restrict && fs_restrict->current.enabled) && !fs_numServerVkds;
}

// Returns the file's length, -1 when nothing was found, or -2 when the only copies were loose ones
// the rules refuse; *file is 0 in both failures. With a null file it only tests for existence and
// returns 1 or -1.
int FS_FOpenFileRead(const char *qpath, fs_handle_t *file, int kind) {
  char clean[256];
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean))) {
    if (file) *file = 0;
    return -1;
  }
  char osPath[MAX_OSPATH];
  // A path too long for the buffer is fatal on the main thread; for the other kinds that folder is
  // just skipped.
  const bool quiet = kind != FS_THREAD_MAIN;

  // The existence test takes no slot and applies no pure or loose-file rule, so a result of 1 does
  // not promise that an open will succeed.
  if (!file) {
    for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
      if (!FS_UseSearchPath(sp)) continue;
      if (sp->archive) {
        if (FS_FindVkdEntry(sp->archive, clean)) return 1;
      } else if (FS_BuildOSPath(sp->folder->path, sp->folder->gamedir, clean, osPath, quiet)) {
        if (FILE *f = FS_FileOpenOS(osPath, "rb")) {
          fclose(f);
          return 1;
        }
      }
    }
    return -1;
  }

  *file = FS_HandleForFile(kind);
  if (!*file) return -1;
  const fs_handle_t f = *file;

  // Refusals are only remembered during the walk and acted on after it, so an allowed copy further
  // down the search path still wins.
  const vkd_t *refusedArchive = nullptr;
  bool refusedLoose = false;
  for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (!FS_UseSearchPath(sp)) continue;
    if (vkd_t *archive = sp->archive) {
      const vkd_entry_t *entry = FS_FindVkdEntry(archive, clean);
      if (!entry) continue;
      // Localized archives are exempt from the pure check, and a non-zero fs_pureBypass turns it
      // off.
      if (!fs_pureBypass && !sp->localized && !FS_VkdIsPure(archive)) {
        refusedArchive = archive;
        continue;
      }
      if (!archive->referenced && !IsUnreferencedKind(clean)) {
        archive->referenced = 1;
        FS_AddReferencedVkd(archive);
      }
      int32_t expected = 0;
      unzFile reader;
      // An archive has one shared reader, which can have one member open at a time. The exchange
      // from 0 to 1 claims it for this handle; if it is taken, the archive is opened again for a
      // private reader, so two members can be read side by side.
      if (std::atomic_ref<int32_t>(archive->inUse).compare_exchange_strong(expected, 1)) {
        reader = archive->reader;
        fsh[f].privateReader = 0;
      } else {
        reader = FS_OpenVkdReader(archive->osPath);
        if (!reader) {
          if (kind == FS_THREAD_MAIN)
            Com_Error(ERR_FATAL,
                      "\x15"
                      "Couldn't reopen %s",
                      archive->osPath);
          ClearHandle(f);
          *file = 0;
          return -1;
        }
        fsh[f].privateReader = 1;
      }
      // Reader and archive are stored before the member is checked, because ReleaseArchiveReader
      // works from the slot and needs both to give the reader back.
      fsh[f].zip = reader;
      fsh[f].archive = archive;
      unz_file_info64 info{};
      if (!OpenMember(reader, entry->position) ||
          unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
          !MemberSizesPossible(reader, info, archive->length)) {
        // A damaged member reads as absent here, with an error naming it; the walk goes on.
        Com_PrintError(CON_CHANNEL_FILES, "FS_FOpenFileRead: %s is damaged in archive %s\n", clean, archive->osPath);
        ReleaseArchiveReader(f);
        // The slot is emptied but f is kept: the next entry that has the file fills the same slot.
        ClearHandle(f);
        continue;
      }
      I_strncpyz(fsh[f].name, clean, sizeof(fsh[f].name));
      // FS_Seek needs this to reopen the member when it has to go backwards.
      fsh[f].memberPosition = entry->position;
      if (DebugOn() && kind == FS_THREAD_MAIN)
        Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileRead: %s (found in '%s')\n", clean, archive->osPath);
      // The cast loses nothing, since MemberSizesPossible refused sizes above 0x7fffffff.
      return static_cast<int>(info.uncompressed_size);
    }

    const directory_t *dir = sp->folder;
    const bool localOrLoose = sp->localized || sp->looseAllowed;
    const bool alwaysAllowed = AlwaysAllowedLoose(clean);
    if (FS_PureAllowsLoose(sp) || localOrLoose || alwaysAllowed) {
      if (!FS_BuildOSPath(dir->path, dir->gamedir, clean, osPath, quiet)) continue;
      FILE *fp = FS_FileOpenOS(osPath, "rb");
      if (!fp) continue;
      // The added 1 keeps the value from being 0. Files let through by their entry or their name
      // do not touch it.
      if (!localOrLoose && !alwaysAllowed) fs_fakeChkSum = FS_EngineRandom() + 1;
      fsh[f].file = fp;
      fsh[f].archive = nullptr;
      I_strncpyz(fsh[f].name, clean, sizeof(fsh[f].name));
      if (DebugOn() && kind == FS_THREAD_MAIN)
        Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileRead: %s (found in '%s/%s')\n", clean, dir->path, dir->gamedir);
      // With fs_copyfiles on, a file found under fs_cdpath is also copied to the same game folder
      // under fs_basepath. The handle goes on reading the original.
      if (fs_copyfiles && fs_copyfiles->current.enabled && !I_stricmp(dir->path, DvarString(fs_cdpath))) {
        char copyPath[MAX_OSPATH];
        if (FS_BuildOSPath(DvarString(fs_basepath), dir->gamedir, clean, copyPath, true)) FS_CopyFile(osPath, copyPath);
      }
      return FS_filelength(f);
    }
    // The folder is probed only to tell "refused" (-2) from "not found" (-1). One hit settles
    // that, so later folders are not probed.
    if (!refusedLoose && FS_BuildOSPath(dir->path, dir->gamedir, clean, osPath, quiet)) {
      if (FILE *fp = FS_FileOpenOS(osPath, "rb")) {
        fclose(fp);
        refusedLoose = true;
      }
    }
  }

  if (DebugOn() && kind == FS_THREAD_MAIN) Com_Printf(CON_CHANNEL_FILES, "Can't find %s\n", qpath);
  ClearHandle(f);
  *file = 0;
  // Reached when no entry yielded the file. An impure archive takes precedence over a refused
  // loose copy.
  if (refusedArchive)
    Com_Error(ERR_DROP, "%s\n%s", "Impure client detected. Invalid .VKD files referenced!", refusedArchive->osPath);
  if (refusedLoose) {
    if (fs_numServerVkds || (fs_restrict && fs_restrict->current.enabled))
      Com_Printf(CON_CHANNEL_FILES, "Error: %s must be in an VKD\n", clean);
    else Com_Printf(CON_CHANNEL_FILES, "Error: %s must be in an VKD or not in the main directory\n", clean);
    return -2;
  }
  return -1;
}

int FS_FOpenFileReadMain(const char *qpath, fs_handle_t *file) {
  // Set before the open, so a failed attempt counts as well.
  fs_fileOpened = 1;
  return FS_FOpenFileRead(qpath, file, FS_THREAD_MAIN);
}

int FS_FOpenFileReadDatabase(const char *qpath, fs_handle_t *file) {
  return FS_FOpenFileRead(qpath, file, FS_THREAD_DATABASE);
}

// Reading returns the length or a negative result; the writing modes return 0 on success and -1 on
// failure. f must not be null, since it is read back after the open.
int FS_FOpenFileByMode(const char *qpath, fs_handle_t *f, fsMode_t mode) {
  int result = 0;
  switch (mode) {
    case FS_READ:
      fs_fileOpened = 1;
      result = FS_FOpenFileRead(qpath, f, FS_THREAD_MAIN);
      // A non-zero fileSize also makes FS_CloseHandles close a loose file, which it otherwise
      // leaves open.
      if (*f) fsh[*f].fileSize = result;
      return result;
    case FS_WRITE:
      *f = FS_FOpenFileWriteForThread(qpath);
      break;
    case FS_APPEND:
    case FS_APPEND_SYNC:
      *f = FS_FOpenFileAppend(qpath);
      break;
    default:
      Com_Error(ERR_DROP, "\x15"
                          "FSH_FOpenFile: bad mode");
  }
  if (!*f) return -1;
  fsh[*f].fileSize = 0;
  // Makes FS_Write flush after each call on this handle.
  fsh[*f].sync = mode == FS_APPEND_SYNC;
  return result;
}

int FS_filelength(fs_handle_t f) {
  if (!ValidHandle(f)) return 0;
  const fs_handle_data_t &h = fsh[f];
  if (h.zip) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(h.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 0;
    return static_cast<int>(info.uncompressed_size);
  }
  if (!h.file) return 0;
  // The length of a loose file is measured by seeking to its end, so the position is saved and put
  // back for the next read.
  const long pos = ftell(h.file);
  fseek(h.file, 0, SEEK_END);
  const long end = ftell(h.file);
  fseek(h.file, pos, SEEK_SET);
  // Longer files report 2 GB - 1, the largest length an int can hold.
  return end > 0x7fffffff ? 0x7fffffff : static_cast<int>(end);
}

// A loose file is read until len bytes have arrived or it ends, so a short count means the end.
// For an archive member the library's result is passed on, negative when the data is damaged.
int FS_Read(void *buffer, int len, fs_handle_t f) {
  if (!ValidHandle(f) || len <= 0) return 0;
  fs_handle_data_t &h = fsh[f];
  if (h.zip) return unzReadCurrentFile(h.zip, buffer, static_cast<unsigned>(len));
  if (!h.file) return 0;
  auto *buf = static_cast<uint8_t *>(buffer);
  int remaining = len;
  bool triedOnce = false;
  while (remaining) {
    // A hit is treated as a read error, without touching the file.
    const bool failed = Fault_Hit(FAULT_FS_READ);
    const size_t read = failed ? 0 : fread(buf, 1, static_cast<size_t>(remaining), h.file);
    if (read == 0) {
      if (failed || ferror(h.file)) {
        // The sound system's streamed handles get -1 back; a read error on another loose file is
        // fatal.
        if (f >= 50 && f <= 59) return -1;
        Com_Error(ERR_FATAL, "\x15"
                             "FS_Read: -1 bytes read");
      }
      // One empty read per call is forgiven and the second ends it. Asking for 100 bytes of a
      // 60-byte file reads 60, then 0, then 0, and returns 100 - 40 = 60.
      if (triedOnce) return len - remaining;
      triedOnce = true;
    }
    remaining -= static_cast<int>(read);
    buf += read;
  }
  return len;
}

int FS_FTell(fs_handle_t f) {
  if (!ValidHandle(f)) return 0;
  // For a member this counts inflated bytes, the same unit that FS_Seek uses.
  if (fsh[f].zip) return static_cast<int>(unztell64(fsh[f].zip));
  return fsh[f].file ? static_cast<int>(ftell(fsh[f].file)) : 0;
}

// Returns 0 on success and non-zero on failure. A loose file goes to fseek, which accepts a target
// past the end; a member refuses targets outside 0 to its length.
int FS_Seek(fs_handle_t f, int offset, int origin) {
  if (!ValidHandle(f)) return -1;
  fs_handle_data_t &h = fsh[f];
  if (h.file) {
    const int whence = origin == FS_SEEK_CUR ? SEEK_CUR : origin == FS_SEEK_END ? SEEK_END : SEEK_SET;
    return fseek(h.file, offset, whence);
  }
  if (!h.zip) return -1;
  const long long current = static_cast<long long>(unztell64(h.zip));
  long long target = offset;
  if (origin == FS_SEEK_CUR) target = current + offset;
  if (origin == FS_SEEK_END) target = FS_filelength(f) + static_cast<long long>(offset);
  if (target < 0 || target > FS_filelength(f)) return -1;
  // From 5000, a seek to 12000 skips 7000 bytes in one chunk, while a seek to 1000 gives -4000, so
  // the member is reopened and 1000 bytes are read from its start. Going back therefore costs as
  // much as reading up to the target.
  long long skip = target - current;
  if (skip < 0) {
    // Inflated data cannot be walked back: restart the member and skip forward.
    unzCloseCurrentFile(h.zip);
    if (!OpenMember(h.zip, h.memberPosition)) return -1;
    skip = target;
  }
  char scratch[8192];
  while (skip > 0) {
    const int chunk =
        skip > static_cast<long long>(sizeof(scratch)) ? static_cast<int>(sizeof(scratch)) : static_cast<int>(skip);
    const int read = unzReadCurrentFile(h.zip, scratch, static_cast<unsigned>(chunk));
    // Data that runs out before the target means the member holds less than its stated size.
    if (read <= 0) return -1;
    skip -= read;
  }
  return 0;
}

// For a loose file, pread leaves the stdio position alone, so FS_Read and FS_FTell on the handle
// are not disturbed. For a member the call moves the reader's own position, so calls on one such
// handle must not overlap.
int FS_ReadAt(fs_handle_t f, int64_t offset, void *buffer, int len) {
  if (!ValidHandle(f) || len < 0 || offset < 0) return -1;
  fs_handle_data_t &h = fsh[f];
  if (h.file) {
    auto *out = static_cast<uint8_t *>(buffer);
    int done = 0;
    while (done < len) {
      if (Fault_Hit(FAULT_FS_READ)) {
        errno = EIO;
        return -1;
      }
      const ssize_t got = pread(fileno(h.file), out + done, static_cast<size_t>(len - done), offset + done);
      // A read interrupted by a signal has failed in no lasting way and is tried again from the
      // same place.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<int>(got);
    }
    return done;
  }
  // FS_Seek takes an int offset, so anything larger is refused before the cast could cut it.
  if (!h.zip || offset > 0x7fffffff) return -1;
  // A start past a member's end fails here, whereas in a loose file it reads 0 bytes. errno is set
  // by hand because the archive functions are not relied on to set it.
  if (FS_Seek(f, static_cast<int>(offset), FS_SEEK_SET) != 0) {
    errno = EIO;
    return -1;
  }
  int done = 0;
  while (done < len) {
    const int got = unzReadCurrentFile(h.zip, static_cast<uint8_t *>(buffer) + done, static_cast<unsigned>(len - done));
    if (got < 0) {
      errno = EIO;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Closing 0, an out-of-range handle or an already free slot does no harm: there is nothing to
// release and the slot is zeroed again.
void FS_FCloseFile(fs_handle_t f) {
  if (!ValidHandle(f)) return;
  fs_handle_data_t &h = fsh[f];
  if (h.zip) ReleaseArchiveReader(f);
  if (h.file) fclose(h.file);
  ClearHandle(f);
}

// Members close whatever their fileSize, but loose files only when it is non-zero.
// FS_FOpenFileRead and the plain write functions leave it 0, so files opened directly through them
// stay open.
void FS_CloseHandles() {
  // Handles still reading an archive member would outlive their archive, so they close too.
  for (int i = 1; i < MAX_FILE_HANDLES; ++i)
    if ((fsh[i].fileSize || fsh[i].zip) && (fsh[i].file || fsh[i].zip)) FS_FCloseFile(i);
}

// With a buffer, it receives the whole file plus a zero byte, to be released with FS_FreeFile; an
// empty file gives a buffer of just that byte. With a null buffer only the length is returned. A
// missing file returns -1 and sets the buffer to null.
int FS_ReadFile(const char *qpath, void **buffer) {
  if (!qpath || !qpath[0])
    Com_Error(ERR_FATAL, "\x15"
                         "FS_ReadFile with empty name\n");
  fs_fileOpened = 1;
  fs_handle_t h = 0;
  const int len = FS_FOpenFileRead(qpath, &h, FS_THREAD_MAIN);
  if (!h) {
    if (buffer) *buffer = nullptr;
    return -1;
  }
  if (buffer) {
    // Raised before the allocation so that the release below can lower it in each failure case; on
    // success FS_FreeFile does so.
    ++fs_loadStack;
    char *data = nullptr;
    int got = 0;
    // An error while reading leaves neither the handle nor the buffer behind.
    const auto release = [&] {
      if (data) Hunk_FreeTempMemory(data);
      --fs_loadStack;
      FS_FCloseFile(h);
    };
    try {
      // The terminator's byte is counted in 32 bits: a length may be the 2 GB - 1 cap, whose 2 GB
      // the hunk refuses as the huge request it is.
      data = static_cast<char *>(Hunk_AllocateTempMemory(static_cast<int>(static_cast<uint32_t>(len) + 1u)));
      // The archive library checks a member's CRC when the member is closed after a complete read,
      // so the test below compares the length first and then closes it.
      got = FS_Read(data, len, h);
    } catch (...) {
      release();
      throw;
    }
    // A member whose data does not inflate to its size or fails its CRC is an error naming the
    // archive and the member, never text.
    if (fsh[h].zip && (got != len || unzCloseCurrentFile(fsh[h].zip) != UNZ_OK)) {
      Com_PrintError(CON_CHANNEL_FILES, "FS_ReadFile: %s is damaged in archive %s\n", fsh[h].name,
                     fsh[h].archive ? fsh[h].archive->osPath : "(private reader)");
      // Comes after the message, which still takes the member and archive names from the slot.
      release();
      *buffer = nullptr;
      return -1;
    }
    // A loose file cut short while read is an error, never a text padded out with zeros.
    if (got != len) {
      release();
      // The message uses qpath because the release has already cleared the slot's name.
      Com_Error(ERR_DROP, "Read error of file '%s'", qpath);
    }
    data[len] = 0;
    *buffer = data;
  }
  FS_FCloseFile(h);
  return len;
}

// Call it once for each buffer FS_ReadFile gave out, or fs_loadStack no longer matches. A null
// buffer leaves the count alone.
void FS_FreeFile(void *buffer) {
  if (!buffer) return;
  --fs_loadStack;
  Hunk_FreeTempMemory(buffer);
}

// Looks for a loose file in the current game folder under fs_homepath; archives and the rest of
// the search path are not consulted.
bool FS_SubtitleTableExists() {
  char osPath[MAX_OSPATH];
  if (!FS_BuildOSPath(DvarString(fs_homepath), fs_gamedir, "soundaliases/subtitle.st", osPath, true)) return false;
  FILE *f = FS_FileOpenOS(osPath, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// Checks only the current game folder under fs_basepath, outside the search path and its rules.
bool FS_LocalFileExists(const char *qpath) {
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean))) return false;
  if (!FS_BuildOSPath(DvarString(fs_basepath), fs_gamedir, clean, osPath, true)) return false;
  FILE *f = FS_FileOpenOS(osPath, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// ----- writing -----

fs_handle_t FS_FOpenFileWrite(const char *qpath, bool useLocalAppData) {
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  if (!WritablePath(qpath, clean)) return 0;
  FS_BuildOSPath(DvarString(useLocalAppData ? fs_localAppData : fs_homepath), fs_gamedir, clean, osPath);
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileWrite: %s\n", osPath);
  // The "wb" mode empties an existing file as soon as it is opened, before anything is written.
  return OpenForWrite(osPath, clean, "wb", FS_THREAD_MAIN);
}

// Threads other than the main one share the single slot 61, so they can have one append open at a
// time and get 0 while it is taken. For them an overlong path also returns 0 instead of being
// fatal.
fs_handle_t FS_FOpenFileAppend(const char *qpath, bool useLocalAppData) {
  const bool main = Sys_IsMainThread();
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  if (!WritablePath(qpath, clean)) return 0;
  if (!FS_BuildOSPath(DvarString(useLocalAppData ? fs_localAppData : fs_homepath), fs_gamedir, clean, osPath, !main))
    return 0;
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileAppend: %s\n", osPath);
  return OpenForWrite(osPath, clean, "ab", main ? FS_THREAD_MAIN : FS_THREAD_BACKEND);
}

// Takes its slot from the main thread's range, 1 to 49.
fs_handle_t FS_FOpenFileWriteToDirForThread(const char *gameFolder, const char *base, const char *qpath) {
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  if (!WritablePath(qpath, clean)) return 0;
  FS_BuildOSPath(base, gameFolder, clean, osPath);
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileWriteToDirForThread: %s\n", osPath);
  return OpenForWrite(osPath, clean, "wb", FS_THREAD_MAIN);
}

fs_handle_t FS_FOpenFileWriteForThread(const char *qpath) {
  return FS_FOpenFileWriteToDirForThread(fs_gamedir, DvarString(fs_homepath), qpath);
}

// Replaces a loose file where it already lies, in the first usable folder of the search path that
// has it. It creates nothing new: a file that is missing or exists only in an archive raises an
// error.
fs_handle_t FS_FOpenFileOverWrite(const char *qpath) {
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  bool found = false;
  if (FS_SanitizeFilename(qpath, clean, sizeof(clean))) {
    for (const searchpath_t *sp = fs_searchpaths; sp && !found; sp = sp->next) {
      if (sp->archive || !FS_UseSearchPath(sp)) continue;
      if (!FS_BuildOSPath(sp->folder->path, sp->folder->gamedir, clean, osPath, true)) continue;
      if (FILE *f = FS_FileOpenOS(osPath, "rb")) {
        fclose(f);
        found = true;
      }
    }
  }
  if (!found)
    Com_Error(ERR_DROP,
              "FS_FOpenFileOverWrite: Failed to open %s for writing.  It either does not exist or is in a vkd file.",
              qpath);
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_FOpenFileOverWrite: %s\n", osPath);
  // The search ignored case, but stat, chmod and fopen need the exact spelling on disk.
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  struct stat st;
  // A read-only file gets the owner's write bit so that the open below can succeed.
  if (stat(resolved, &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(resolved, st.st_mode | S_IWUSR);
  const fs_handle_t f = FS_HandleForFile(FS_THREAD_MAIN);
  FILE *file = fopen(resolved, "wb");
  if (!file) return 0;
  fsh[f].file = file;
  I_strncpyz(fsh[f].name, clean, sizeof(fsh[f].name));
  return f;
}

// Writes straight below fs_localAppData with no game folder between, and returns 0 when that dvar
// is unset.
fs_handle_t FS_SV_FOpenFileWrite(const char *qpath) {
  char clean[MAX_OSPATH], osPath[MAX_OSPATH];
  if (!WritablePath(qpath, clean)) return 0;
  if (!BuildRootPath(DvarString(fs_localAppData), clean, osPath, false)) return 0;
  const fs_handle_t f = FS_HandleForFile(FS_THREAD_MAIN);
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_SV_FOpenFileWrite: %s\n", osPath);
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  if (FS_CreatePath(resolved)) return 0;
  Com_DPrintf(CON_CHANNEL_FILES, "writing to: %s\n", resolved);
  FILE *file = fopen(resolved, "wb");
  if (!file) return 0;
  fsh[f].file = file;
  I_strncpyz(fsh[f].name, clean, sizeof(fsh[f].name));
  return f;
}

// Tries fs_localAppData, fs_basepath and fs_cdpath in that order, outside the search path and its
// pure rules. The result is the length, and 0 both for an empty file and for none, so callers must
// test *fp to tell them apart.
int FS_SV_FOpenFileRead(const char *qpath, fs_handle_t *fp) {
  *fp = 0;
  char clean[MAX_OSPATH];
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean)) || !clean[0]) return 0;
  const fs_handle_t f = FS_HandleForFile(FS_THREAD_MAIN);
  I_strncpyz(fsh[f].name, clean, sizeof(fsh[f].name));
  // The use flag drops fs_basepath when it equals fs_homepath, ignoring case.
  struct Root {
    const dvar_t *dvar;
    const char *debugText;
    bool use;
  } roots[] = {
      {fs_localAppData, "FS_SV_FOpenFileRead (fs_localAppData): %s\n", true},
      {fs_basepath, "FS_SV_FOpenFileRead (fs_basepath): %s\n",
       I_stricmp(DvarString(fs_homepath), DvarString(fs_basepath)) != 0},
      {fs_cdpath, "FS_SV_FOpenFileRead (fs_cdpath) : %s\n", true},
  };
  for (const Root &root : roots) {
    // An unset root would turn the name into an absolute path.
    if (!root.use || !DvarString(root.dvar)[0]) continue;
    char osPath[MAX_OSPATH];
    if (!BuildRootPath(DvarString(root.dvar), clean, osPath, true)) continue;
    if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, root.debugText, osPath);
    if (FILE *file = FS_FileOpenOS(osPath, "rb")) {
      fsh[f].file = file;
      *fp = f;
      return FS_filelength(f);
    }
  }
  ClearHandle(f);
  return 0;
}

// All or nothing: the result is len or 0, never a partial count, though part of the data may
// already be in the file on failure. A handle on an archive member gives 0.
int FS_Write(const void *buffer, int len, fs_handle_t f) {
  if (!ValidHandle(f) || !fsh[f].file) return 0;
  FILE *file = fsh[f].file;
  auto *buf = static_cast<const uint8_t *>(buffer);
  int remaining = len;
  bool triedOnce = false;
  while (remaining > 0) {
    const size_t written = fwrite(buf, 1, static_cast<size_t>(remaining), file);
    if (written == 0) {
      // One empty write without an error is retried; a second one gives up.
      if (ferror(file) || triedOnce) return 0;
      triedOnce = true;
    }
    remaining -= static_cast<int>(written);
    buf += written;
  }
  // Hands the data to the operating system after each write, so a crash of the program does not
  // lose what was appended.
  if (fsh[f].sync) fflush(file);
  return len;
}

// Text beyond 4095 characters is cut off.
int FS_Printf(fs_handle_t f, const char *fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  return FS_Write(text, static_cast<int>(strlen(text)), f);
}

void FS_Flush(fs_handle_t f) {
  if (ValidHandle(f) && fsh[f].file) fflush(fsh[f].file);
}

namespace {
// Either the whole buffer is written or the file is removed again, so a failed write does not
// leave a truncated file. A size of 0 makes an empty file and succeeds.
bool WriteWholeFile(const char *gameFolder, const char *base, const char *qpath, const void *buffer, int size) {
  const fs_handle_t f = FS_FOpenFileWriteToDirForThread(gameFolder, base, qpath);
  if (!f) {
    Com_Printf(CON_CHANNEL_FILES, "Failed to open %s\n", qpath);
    return false;
  }
  const int written = FS_Write(buffer, size, f);
  FS_FCloseFile(f);
  if (written == size) return true;
  // The open does not hand its path back, so it is rebuilt in the same steps. The handle is
  // already closed by now.
  char clean[MAX_OSPATH], osPath[MAX_OSPATH], resolved[MAX_OSPATH];
  if (FS_SanitizeFilename(qpath, clean, sizeof(clean)) && FS_BuildOSPath(base, gameFolder, clean, osPath, true)) {
    FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
    remove(resolved);
  }
  return false;
}

// Gives <fs_localAppData>/players/<name> in its spelling on disk, as remove and rename match case
// exactly. out must hold MAX_OSPATH bytes.
bool PlayersPath(const char *qpath, char *out) {
  char clean[MAX_OSPATH];
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean)) || !clean[0]) return false;
  char osPath[MAX_OSPATH];
  if (!FS_BuildOSPath(DvarString(fs_localAppData), "players", clean, osPath, true)) return false;
  FS_ResolveCaseless(osPath, out, MAX_OSPATH);
  return true;
}

// Like PlayersPath but directly below fs_localAppData, and false when that root is unset.
bool LocalAppDataPath(const char *qpath, char *out) {
  char clean[MAX_OSPATH];
  if (!FS_SanitizeFilename(qpath, clean, sizeof(clean)) || !clean[0]) return false;
  char osPath[MAX_OSPATH];
  if (!BuildRootPath(DvarString(fs_localAppData), clean, osPath, true)) return false;
  FS_ResolveCaseless(osPath, out, MAX_OSPATH);
  return true;
}
}  // namespace

bool FS_WriteFile(const char *qpath, const void *buffer, int size) {
  return WriteWholeFile(fs_gamedir, DvarString(fs_homepath), qpath, buffer, size);
}

bool FS_WriteFileToDir(const char *gameFolder, const char *base, const char *qpath, const void *buffer, int size) {
  return WriteWholeFile(gameFolder, base, qpath, buffer, size);
}

// Holds the whole file in memory between reading and writing. A source that cannot be opened or a
// target that cannot be created ends the copy quietly, but a short read or write is fatal.
void FS_CopyFile(const char *fromOSPath, const char *toOSPath) {
  FILE *from = FS_FileOpenOS(fromOSPath, "rb");
  if (!from) return;
  fseek(from, 0, SEEK_END);
  const long len = ftell(from);
  fseek(from, 0, SEEK_SET);
  // An empty source gives an empty buffer; the read and write are skipped and an empty target is
  // still created.
  std::vector<uint8_t> buf(len > 0 ? static_cast<size_t>(len) : 0);
  const size_t got = buf.empty() ? 0 : fread(buf.data(), 1, buf.size(), from);
  fclose(from);
  if (got != buf.size())
    Com_Error(ERR_FATAL, "\x15"
                         "Short read in FS_CopyFile()\n");
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(toOSPath, resolved, sizeof(resolved));
  if (FS_CreatePath(resolved)) return;
  FILE *to = fopen(resolved, "wb");
  if (!to) return;
  const size_t put = buf.empty() ? 0 : fwrite(buf.data(), 1, buf.size(), to);
  fclose(to);
  if (put != buf.size()) Com_Error(ERR_FATAL, "Short write in FS_CopyFile()\n");
}

void FS_SV_Rename(const char *from, const char *to) {
  char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
  if (!LocalAppDataPath(from, fromPath) || !LocalAppDataPath(to, toPath)) return;
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_SV_Rename: %s --> %s\n", fromPath, toPath);
  struct stat st;
  if (stat(toPath, &st) == 0) Com_Printf(CON_CHANNEL_FILES, "FS_SV_Rename: replacing existing %s\n", toPath);
  // rename replaces an existing target by itself. It fails between different file systems, where
  // copying and then removing the source still works.
  if (rename(fromPath, toPath)) {
    FS_CopyFile(fromPath, toPath);
    remove(fromPath);
  }
}

// Works inside the players folder and tries three ways in turn: a plain rename, a rename after
// removing the target, and a copy followed by removal of the source.
void FS_Rename(const char *from, const char *to) {
  char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
  if (!PlayersPath(from, fromPath) || !PlayersPath(to, toPath)) return;
  if (DebugOn()) Com_Printf(CON_CHANNEL_FILES, "FS_Rename: %s --> %s\n", fromPath, toPath);
  if (!rename(fromPath, toPath)) return;
  remove(toPath);
  if (!rename(fromPath, toPath)) return;
  FS_CopyFile(fromPath, toPath);
  remove(fromPath);
}

// True only when a file was actually removed; a null, empty or refused name and a missing file all
// give false.
bool FS_DeleteFromLocalAppData(const char *qpath) {
  char osPath[MAX_OSPATH];
  return qpath && qpath[0] && LocalAppDataPath(qpath, osPath) && remove(osPath) == 0;
}

bool FS_DeleteFromPlayers(const char *qpath) {
  if (!qpath || !qpath[0]) return false;
  char osPath[MAX_OSPATH];
  if (!PlayersPath(qpath, osPath)) return false;
  return remove(osPath) == 0;
}

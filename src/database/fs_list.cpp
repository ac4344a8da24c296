// File listings over the search path, folder scanning, the mod list and the "dir" and "fdir"
// commands.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/fs_local.h"
#include "universal/universal_public.h"

namespace {
// Builds file listings by walking the search path and merging archive members with loose files
// into one list without duplicates. FS_ListFilteredFiles drives the walk: archives are matched
// entry by entry, loose folders go through Sys_ListFiles, and a FileListBuilder gathers both and
// packs the names into a single allocated block. Each list made this way is given back through
// FS_FreeFileList, which finds the block from the slot before the first name. The packed-buffer
// lists, the mod list and the two console commands are built on these listings, while the
// remaining folder helpers read the disk directly.
const char *DvarString(const dvar_t *dvar) { return dvar && dvar->current.string ? dvar->current.string : ""; }

std::string Lower(const char *s) {
  std::string out = s;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names gathered for one list: bounded, without duplicates (ignoring case).
class FileListBuilder {
 public:
  // The lowercased name is only the key; the list keeps the spelling that came first, so earlier
  // search path entries win. Names past MAX_FOUND_FILES are dropped silently.
  void Add(const char *name) {
    if (static_cast<int>(names_.size()) >= MAX_FOUND_FILES) return;
    if (!seen_.insert(Lower(name)).second) return;
    names_.emplace_back(name);
  }
  // Keeps names that differ only in case, since on disk they can be separate files.
  void AddRaw(const char *name) {
    if (static_cast<int>(names_.size()) < MAX_FOUND_FILES) names_.emplace_back(name);
  }
  int Count() const { return static_cast<int>(names_.size()); }

  // One block: the block's own address, the name pointers, a null, then the names.
  const char **Finish(int *numFiles) {
    *numFiles = Count();
    // An empty list is null with a count of 0, so callers must go by the count before touching the
    // names.
    if (names_.empty()) return nullptr;
    size_t textBytes = 0;
    for (const std::string &n : names_) textBytes += n.size() + 1;
    // Two extra pointers: the block address in front and the null at the end. With 8-byte
    // pointers, "a.cfg" and "bc" need 32 bytes of pointers and 9 of text, and the texts start at
    // offsets 32 and 38.
    const size_t pointerBytes = sizeof(char *) * (names_.size() + 2);
    auto *block = static_cast<char *>(Z_Malloc(static_cast<int>(pointerBytes + textBytes), "FS_ListFilteredFiles", 0));
    auto **pointers = reinterpret_cast<const char **>(block);
    pointers[0] = block;
    char *text = block + pointerBytes;
    for (size_t i = 0; i < names_.size(); ++i) {
      memcpy(text, names_[i].c_str(), names_[i].size() + 1);
      pointers[i + 1] = text;
      text += names_[i].size() + 1;
    }
    pointers[names_.size() + 1] = nullptr;
    // The caller sees the first name at index 0 and the block address at index -1, which
    // FS_FreeFileList relies on.
    return pointers + 1;
  }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

bool IsDirectory(const char *folder, const dirent *de) {
  if (de->d_type == DT_DIR) return true;
  // Some file systems report no type, and a link says nothing about its target, so both fall
  // through to stat, which follows links. A dangling link is therefore no folder.
  if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK) return false;
  std::string full = std::string(folder) + "/" + de->d_name;
  struct stat st;
  return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSkippedFolder(const char *name) { return !strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, "CVS"); }

void FS_AddArchiveMembers(const vkd_t *archive, const char *path, int pathLength, int pathDepth, const char *extension,
                          const char *filter, bool foldersMode, FileListBuilder &list) {
  const int extLength = static_cast<int>(strlen(extension));
  char folder[MAX_OSPATH];
  for (int i = 0; i < archive->fileCount; ++i) {
    const char *name = archive->entries[i].name;
    // A filter replaces the path, depth and extension tests: it is matched against the whole
    // member name, which is also added whole.
    if (filter) {
      if (Com_FilterPath(filter, name)) list.Add(name);
      continue;
    }
    int depth = 0;
    FS_ReturnPath(name, folder, &depth);
    // Equal depth keeps out members of deeper folders. The length test also guarantees that
    // name[pathLength] below lies inside the name.
    if (depth != pathDepth || static_cast<int>(strlen(folder)) < pathLength) continue;
    // Without this, path "maps/mp" would also accept "maps/mpx/a.gsc", which has the same depth
    // and the same first seven characters.
    if (pathLength && name[pathLength] != '/') continue;
    if (I_strnicmp(name, path, pathLength)) continue;
    const int nameLength = static_cast<int>(strlen(name));
    if (foldersMode) {
      // Only entries that end in a slash count as folders here; a folder implied by a file's path
      // alone is not listed.
      if (!nameLength || name[nameLength - 1] != '/') continue;
    } else if (extLength) {
      // The extension comes without its dot, so the dot is checked separately. The length test
      // comes first to keep that index from going below zero.
      if (nameLength <= extLength || name[nameLength - extLength - 1] != '.' ||
          I_stricmp(name + nameLength - extLength, extension))
        continue;
    }
    const char *rest = name + pathLength + (pathLength ? 1 : 0);
    std::string added = rest;
    // Loose folder names carry no slash, so dropping it lets the builder recognise the same folder
    // from both sources.
    if (foldersMode && !added.empty() && added.back() == '/') added.pop_back();
    if (!added.empty()) list.Add(added.c_str());
  }
}

}  // namespace

// Returns the index of the last separator, or -1 without one. A trailing separator does not add
// depth: "maps/mp/x.gsc" gives folder "maps/mp", depth 2 and index 7, while "maps/mp/" gives the
// same folder and index but depth 1. The copied folder is cut to MAX_OSPATH, the returned index is
// not.
int FS_ReturnPath(const char *name, char *folderOut, int *depth) {
  int last = -1;
  int separators = 0;
  for (int i = 0; name[i]; ++i) {
    if (name[i] == '/' || name[i] == '\\') {
      last = i;
      ++separators;
    }
  }
  const int len = static_cast<int>(strlen(name));
  if (last >= 0 && last == len - 1) --separators;
  *depth = separators;
  if (last < 0) {
    folderOut[0] = 0;
  } else {
    const int copy = last < MAX_OSPATH - 1 ? last : MAX_OSPATH - 1;
    memcpy(folderOut, name, static_cast<size_t>(copy));
    folderOut[copy] = 0;
  }
  return last;
}

const char **FS_ListFilteredFiles(searchpath_t *searchPath, const char *path, const char *extension, const char *filter,
                                  bool allowLoose, int *numFiles) {
  *numFiles = 0;
  if (!path) return nullptr;
  if (!extension) extension = "";
  char clean[256];
  if (!FS_SanitizeFilename(path, clean, sizeof(clean))) return nullptr;
  const bool foldersMode = !strcmp(extension, "/");
  int pathLength = static_cast<int>(strlen(clean));
  // "maps/mp" and "maps/mp/" must both give length 7, because the member test expects the
  // separator right after the path.
  if (pathLength && (clean[pathLength - 1] == '/' || clean[pathLength - 1] == '\\')) --pathLength;
  char folder[MAX_OSPATH];
  int pathDepth = 0;
  FS_ReturnPath(clean, folder, &pathDepth);
  // Members directly inside the folder have one more separator than the folder itself: "maps/mp"
  // has depth 1, its files depth 2. The root stays at 0.
  if (clean[0]) ++pathDepth;

  FileListBuilder list;
  // Loose files are left out under fs_restrict or when the server has named archives, unless the
  // caller allows them explicitly.
  const bool looseOk = (!(fs_restrict && fs_restrict->current.enabled) && !fs_numServerVkds) || allowLoose;
  for (searchpath_t *sp = searchPath; sp; sp = sp->next) {
    if (!FS_UseSearchPath(sp)) continue;
    if (sp->archive) {
      // Localized archives are listed without the pure check.
      if (!sp->localized && !FS_VkdIsPure(sp->archive)) continue;
      FS_AddArchiveMembers(sp->archive, clean, pathLength, pathDepth, extension, filter, foldersMode, list);
    } else if (looseOk) {
      char osPath[MAX_OSPATH], resolved[MAX_OSPATH];
      if (!FS_BuildOSPath(sp->folder->path, sp->folder->gamedir, clean, osPath, true)) continue;
      FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
      int found = 0;
      const char **names = Sys_ListFiles(resolved, extension, filter, &found, foldersMode);
      // Add copies each name, so the folder's own list can be freed straight away.
      for (int i = 0; i < found; ++i) list.Add(names[i]);
      if (names) FS_FreeFileList(names);
    }
  }
  return list.Finish(numFiles);
}

const char **FS_ListFiles(const char *path, const char *extension, bool allowLoose, int *numFiles) {
  return FS_ListFilteredFiles(fs_searchpaths, path, extension, nullptr, allowLoose, numFiles);
}

void FS_FreeFileList(const char **list) {
  if (!list) return;
  // Takes only lists made by FileListBuilder::Finish, with the pointer exactly as returned; a
  // pointer moved along the list would read the wrong slot.
  Z_Free(const_cast<char *>(list[-1]), 0);
}

void Sys_FreeFileList(const char **list) { FS_FreeFileList(list); }

void FS_SortFileList(const char **list, int count) {
  std::stable_sort(list, list + count, [](const char *a, const char *b) { return FS_PathCmp(a, b) < 0; });
}

// Packs the names back to back, each with its terminator, and returns how many fit. The buffer
// needs room for at least one byte, as it is cleared first.
int FS_GetFileList(const char *path, const char *extension, bool allowLoose, char *listbuf, int bufsize) {
  listbuf[0] = 0;
  if (!I_stricmp(path, "$modlist")) return FS_GetModList(listbuf, bufsize);
  int count = 0;
  const char **names = FS_ListFilteredFiles(fs_searchpaths, path, extension, nullptr, allowLoose, &count);
  int used = 0;
  int copied = 0;
  for (int i = 0; i < count; ++i) {
    const int len = static_cast<int>(strlen(names[i]));
    // Stops at the first name that does not fit, even if a later one would, and leaves at least
    // two bytes unused. With bufsize 16 and 6 used, a name of 7 is copied and a name of 8 ends the
    // list.
    if (len + used + 2 >= bufsize) break;
    memcpy(listbuf + used, names[i], static_cast<size_t>(len) + 1);
    used += len + 1;
    ++copied;
  }
  FS_FreeFileList(names);
  return copied;
}

// Writes pairs of folder name and description, each terminated, and returns the number of pairs. A
// mod without a readable description gets an empty string, so a reader can still step two strings
// at a time.
int FS_GetModList(char *listbuf, int bufsize) {
  listbuf[0] = 0;
  char modsPath[MAX_OSPATH];
  Com_sprintf(modsPath, sizeof(modsPath), "%s/mods", DvarString(fs_localAppData));
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(modsPath, resolved, sizeof(resolved));
  int count = 0;
  const char **folders = Sys_ListFiles(resolved, "", nullptr, &count, true);
  int used = 0;
  int pairs = 0;
  for (int i = 0; i < count; ++i) {
    const char *name = folders[i];
    char description[49] = {};
    fs_handle_t f = 0;
    char qpath[MAX_OSPATH];
    Com_sprintf(qpath, sizeof(qpath), "mods/%s/description.txt", name);
    const int len = FS_SV_FOpenFileRead(qpath, &f);
    if (f) {
      // At most 48 bytes are read, which leaves the last of the 49 for the terminator. A zero or
      // negative length skips the read.
      const int want = len < 48 ? len : 48;
      const int got = want > 0 ? FS_Read(description, want, f) : 0;
      description[got > 0 ? got : 0] = 0;
      FS_FCloseFile(f);
    }
    const int nameLen = static_cast<int>(strlen(name));
    const int descLen = static_cast<int>(strlen(description));
    // Tests the whole pair before copying either half, so the buffer never ends with a name that
    // lacks its description.
    if (used + nameLen + descLen + 4 >= bufsize) break;
    memcpy(listbuf + used, name, static_cast<size_t>(nameLen) + 1);
    used += nameLen + 1;
    memcpy(listbuf + used, description, static_cast<size_t>(descLen) + 1);
    used += descLen + 1;
    ++pairs;
  }
  if (folders) FS_FreeFileList(folders);
  return pairs;
}

const char **FS_ListPhysicFiles(int *numFiles) {
  std::vector<searchpath_t> copies;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    const char *folder = sp->archive ? sp->archive->gamedir : sp->folder->gamedir;
    // These are prefix tests, so a folder such as "main_shared" or "devraw" passes too.
    if (strncmp(folder, "main", 4) && strncmp(folder, "dev", 3) && strncmp(folder, "raw", 3)) continue;
    // The nodes are copied because the shortened chain needs its own next pointers; relinking the
    // originals would change the real search path.
    copies.push_back(*sp);
  }
  // Linked only after the last push_back, since a growing vector moves its elements and would
  // leave earlier pointers dangling.
  for (size_t i = 0; i < copies.size(); ++i) copies[i].next = i + 1 < copies.size() ? &copies[i + 1] : nullptr;
  return FS_ListFilteredFiles(copies.empty() ? nullptr : &copies[0], "physic", "", nullptr, false, numFiles);
}

// The result lives in a static buffer that the next call overwrites, so copy it to keep it.
const char *FS_GetMapBaseName(const char *mapPath) {
  static char baseName[MAX_QPATH];
  if (!I_strnicmp(mapPath, "maps/mp/", 8)) mapPath += 8;
  int len = static_cast<int>(strlen(mapPath));
  // Seven is the length of ".d3dbsp": "maps/mp/mp_x.d3dbsp" loses its prefix, leaving 11
  // characters, and the cut to 4 gives "mp_x". A name of three to six characters ending in "bsp"
  // becomes empty.
  if (len >= 3 && !I_stricmp(mapPath + len - 3, "bsp")) len = len >= 7 ? len - 7 : 0;
  if (len > MAX_QPATH - 1) len = MAX_QPATH - 1;
  memcpy(baseName, mapPath, static_cast<size_t>(len));
  baseName[len] = 0;
  for (char *c = baseName; *c; ++c)
    if (*c == '%') *c = '_';
  return baseName;
}

// ----- folders on disk -----

const char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numFiles,
                           bool wantSubs) {
  *numFiles = 0;
  FileListBuilder list;
  DIR *dir = opendir(directory);
  if (!dir) return nullptr;
  std::vector<std::string> found;
  // With a filter, extension and wantSubs are ignored and folders can match as well. Names are
  // tested and returned with a leading backslash, and subfolders are not entered.
  if (filter) {
    while (const dirent *de = readdir(dir)) {
      if (IsSkippedFolder(de->d_name) && IsDirectory(directory, de)) continue;
      std::string relative = std::string("\\") + de->d_name;
      if (Com_FilterPath(filter, relative.c_str())) found.push_back(relative);
    }
  } else {
    if (!extension) extension = "";
    const bool foldersMode = !strcmp(extension, "/");
    if (foldersMode) extension = "";
    const std::string pattern = std::string("*.") + extension;
    while (const dirent *de = readdir(dir)) {
      const bool isDir = IsDirectory(directory, de);
      // Either wantSubs or the extension "/" selects folders; otherwise folders are left out. The
      // two are never mixed in one list.
      const bool keep = wantSubs ? isDir : (foldersMode ? isDir : !isDir);
      if (!keep) continue;
      if (isDir && IsSkippedFolder(de->d_name)) continue;
      // A nonzero result means no match, as with strcmp. An empty extension accepts every name,
      // including those without a dot.
      if (extension[0] && Com_WildcardCompare(pattern.c_str(), de->d_name)) continue;
      found.push_back(de->d_name);
    }
  }
  closedir(dir);
  // The disk gives no order; listings are sorted by name so that every run sees the same one.
  std::sort(found.begin(), found.end(),
            [](const std::string &a, const std::string &b) { return FS_PathCmp(a.c_str(), b.c_str()) < 0; });
  // Added after sorting, so when the limit cuts the list, the names kept do not depend on the
  // order of the disk.
  for (const std::string &name : found) list.AddRaw(name.c_str());
  return list.Finish(numFiles);
}

// One entry settles it. A folder holding nothing but a "CVS" folder counts as empty, and one that
// cannot be opened gives the same answer.
bool Sys_DirectoryHasContent(const char *directory) {
  DIR *dir = opendir(directory);
  if (!dir) return false;
  bool content = false;
  while (const dirent *de = readdir(dir)) {
    if (IsSkippedFolder(de->d_name) && IsDirectory(directory, de)) continue;
    content = true;
    break;
  }
  closedir(dir);
  return content;
}

// Works depth first, because rmdir only takes an empty folder. The first failure ends the walk at
// every level, and whatever was deleted before it stays deleted.
bool Sys_RemoveDirectoryTree(const char *directory) {
  const size_t len = strlen(directory);
  const bool endsWithSeparator = len && (directory[len - 1] == '/' || directory[len - 1] == '\\');
  DIR *dir = opendir(directory);
  if (!dir) return false;
  bool ok = true;
  while (const dirent *de = readdir(dir)) {
    if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
    std::string child = std::string(directory) + (endsWithSeparator ? "" : "/") + de->d_name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is itself unlinked and the folder it
    // points to is left alone.
    if (lstat(child.c_str(), &st) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!Sys_RemoveDirectoryTree(child.c_str())) {
        ok = false;
        break;
      }
    } else if (!(st.st_mode & S_IWUSR) || unlink(child.c_str()) != 0) {
      // A read-only file is kept and stops the walk, as a protected file should.
      ok = false;
      break;
    }
  }
  closedir(dir);
  if (!ok) return false;
  return rmdir(directory) == 0;
}

// ----- commands -----

void FS_Dir_f() {
  const int argc = Cmd_Argc();
  if (argc < 2 || argc > 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "usage: dir <directory> [extension]\n");
    return;
  }
  const char *path = Cmd_GetArg(1);
  const char *extension = argc == 2 ? "" : Cmd_GetArg(2);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Directory of %s %s\n", path, extension);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "---------------\n");
  int count = 0;
  const char **names = FS_ListFilteredFiles(fs_searchpaths, path, extension, nullptr, false, &count);
  for (int i = 0; i < count; ++i) Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", names[i]);
  // Accepts the null that an empty or refused listing returns.
  FS_FreeFileList(names);
}

void FS_NewDir_f() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "usage: fdir <filter>\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "example: fdir *mp_*.d3dbsp\n");
    return;
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "---------------\n");
  int count = 0;
  // Path and extension stay empty because the filter alone decides, and it sees whole member names
  // such as "maps/mp/mp_x.d3dbsp".
  const char **names = FS_ListFilteredFiles(fs_searchpaths, "", "", Cmd_GetArg(1), false, &count);
  // Archive members arrive in archive order, so the merged list is sorted here; an empty one has
  // count 0 and is left untouched.
  FS_SortFileList(names, count);
  for (int i = 0; i < count; ++i) {
    // Works on a copy, so the separators can be made uniform for printing without changing the
    // list.
    std::string name = names[i];
    for (char &c : name)
      if (c == '\\' || c == ':') c = '/';
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", name.c_str());
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%d files listed\n", count);
  FS_FreeFileList(names);
}

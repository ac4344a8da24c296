// Subtitle string files: "localizeSoundAliasFiles" moves the subtitle texts typed into the alias
// files into the subtitle string file, so that translators find them there, and writes references
// ("SUBTITLE_" and the reference name) in their place. It works on a local copy of the master string
// file kept under the home folder and copies the result back at the end.
#include <cstdio>
#include <string>
#include <vector>

#include "sound/snd_local.h"

namespace {
constexpr const char *kLocalCopy = "soundaliases/subtitle.st";
constexpr const char *kTempStrings = "soundaliases/temp.st";
constexpr const char *kTempAliases = "soundaliases/temp.csv";
constexpr const char *kMaster = "../source_data/string_resources/subtitle.st";
constexpr const char *kPrefix = "SUBTITLE_";
constexpr const char *kClosing = "\r\nENDMARKER\r\n\r\n\r\n";
constexpr size_t kCellMax = 1024;

// The local copy and the temporary files live under the home folder and the game folder.
std::string HomePath(const char *qpath) {
  char path[MAX_OSPATH];
  if (!FS_BuildOSPath(fs_homepath->current.string, fs_gamedir, qpath, path, true)) return {};
  return path;
}

std::string BasePath(const char *qpath) {
  char path[MAX_OSPATH];
  if (!FS_BuildOSPath(fs_basepath->current.string, fs_gamedir, qpath, path, true)) return {};
  return path;
}

bool CanUpdate(const std::string &osPath) {
  if (osPath.empty()) return false;
  FILE *file = FS_FileOpenOS(osPath.c_str(), "r+");
  if (!file) return false;
  fclose(file);
  return true;
}

bool ReadOSFile(const std::string &osPath, std::string *text) {
  FILE *file = osPath.empty() ? nullptr : FS_FileOpenOS(osPath.c_str(), "rb");
  if (!file) return false;
  text->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text->append(chunk, got);
  const bool failed = ferror(file);
  fclose(file);
  return !failed;
}

// A write handle that closes when the step ends, also when an error unwinds through it.
struct write_handle_t {
  fs_handle_t handle;
  explicit write_handle_t(const char *qpath) : handle(FS_FOpenFileWriteForThread(qpath)) {}
  ~write_handle_t() { Close(); }
  void Close() {
    if (handle) FS_FCloseFile(handle);
    handle = 0;
  }
  void Put(const std::string &text) { FS_Write(text.data(), static_cast<int>(text.size()), handle); }
};

struct string_entry_t {
  std::string reference;
  std::string text;  // empty with hasText false when no LANG_ENGLISH line follows
  bool hasText;
};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Walks the lines through the parse session: a line whose first token is "REFERENCE" names an entry
// by its next token, and the first later "LANG_ENGLISH" line gives its text (lines between are
// passed over). Every name of a "REFERENCE" line goes to `names` when asked for.
std::vector<string_entry_t> ReadEntries(const std::string &text, std::vector<std::string> *names = nullptr) {
  std::vector<string_entry_t> entries;
  Com_BeginParseSession(kLocalCopy);
  for (const std::string &line : Lines(text)) {
    const char *data = line.c_str();
    const std::string first = Com_Parse(&data);
    const bool waiting = !entries.empty() && !entries.back().hasText;
    if (first == "REFERENCE") {
      const std::string name = Com_ParseOnLine(&data);
      if (names) names->push_back(name);
      if (!waiting) entries.push_back(string_entry_t{name, {}, false});
    } else if (first == "LANG_ENGLISH" && waiting) {
      entries.back().text = Com_ParseOnLine(&data);
      entries.back().hasText = true;
    }
  }
  Com_EndParseSession();
  return entries;
}

bool ReadLocalCopy(std::string *text) {
  const std::string path = HomePath(kLocalCopy);
  if (ReadOSFile(path, text)) return true;
  Com_Printf(CON_CHANNEL_SOUND, "WARNING: Could not read local copy of Wordbank file %s\n", path.c_str());
  return false;
}

bool IsReferenceCell(const std::string &cell) {
  if (cell.rfind(kPrefix, 0) != 0) return false;
  for (char c : cell)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Entry(const std::string &reference, const std::string &text) {
  return "REFERENCE           " + reference + "\r\nLANG_ENGLISH        \"" + text + "\"\r\n\r\n";
}

// One line's cells in the parse session's comma-separated mode.
std::vector<std::string> Cells(const std::string &line, const char *path) {
  std::vector<std::string> cells;
  Com_BeginParseSession(path);
  Com_SetCSV(true);
  const char *data = line.c_str();
  while (data && *data) {
    const char *before = data;
    std::string cell = Com_ParseOnLine(&data);
    if (cell.size() > kCellMax) cell.resize(kCellMax);
    cells.push_back(cell);
    // A carriage return that begins a cell ends the line for the parser, which does not step over
    // it: every further read would give the same empty cell.
    if (data == before) break;
  }
  Com_EndParseSession();
  return cells;
}

std::string QuotedCell(const std::string &cell) {
  if (cell.find_first_of(", \n\r") == std::string::npos) return cell;
  return "\"" + cell + "\"";
}

void CopyStringFileBack(const std::string &from, const std::string &to) {
  std::string text;
  FILE *in = FS_FileOpenOS(from.c_str(), "rb");
  long length = -1;
  if (in && fseek(in, 0, SEEK_END) == 0) length = ftell(in);
  if (in) fseek(in, 0, SEEK_SET);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  const size_t got = in && !text.empty() ? fread(text.data(), 1, text.size(), in) : 0;
  if (in) fclose(in);
  if (!in || length < 0 || got != text.size()) Com_Error(ERR_FATAL, "\x15Short read in COM_WriteFinalWordbankFile()\n");
  FILE *out = FS_FileOpenOS(to.c_str(), "wb");
  const size_t put = out && !text.empty() ? fwrite(text.data(), 1, text.size(), out) : 0;
  if (out) fclose(out);
  if (!out || put != text.size()) Com_Error(ERR_FATAL, "\x15Short write in COM_WriteFinalWordbankFile()\n");
}
}  // namespace

bool SND_SubtitleReferenceExists(const char *cell) {
  if (strncmp(cell, kPrefix, strlen(kPrefix)) != 0) return false;
  std::string text;
  if (!ReadLocalCopy(&text)) return false;
  const char *name = cell + strlen(kPrefix);
  std::vector<std::string> names;
  ReadEntries(text, &names);
  for (const std::string &reference : names)
    if (!I_stricmp(reference.c_str(), name)) return true;
  return false;
}

const char *SND_FindSubtitleReference(const char *text) {
  static char found[1024];
  std::string file;
  if (!ReadLocalCopy(&file)) return nullptr;
  for (const string_entry_t &entry : ReadEntries(file)) {
    if (!entry.hasText) Com_Error(ERR_DROP, "\x15Wordbank file %s has bad syntax", kLocalCopy);
    if (!I_stricmp(entry.text.c_str(), text)) {
      snprintf(found, sizeof(found), "%s", entry.reference.c_str());
      return found;
    }
  }
  return nullptr;
}

void SND_SetSubtitleEntry(const char *reference, const char *text) {
  std::string file;
  if (!ReadLocalCopy(&file)) return;
  write_handle_t out(kTempStrings);
  if (!out.handle) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Could not open output file %s for writing\n", kTempStrings);
    return;
  }
  std::string body = file.substr(0, file.find("ENDMARKER"));
  // The line break before the end marker belongs to the closing text.
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
  const std::string entry = Entry(reference, text);
  bool replaced = false;
  size_t at = 0;
  while (!replaced && at < body.size()) {
    size_t end = body.find('\n', at);
    end = end == std::string::npos ? body.size() : end + 1;
    const std::vector<string_entry_t> line = ReadEntries(body.substr(at, end - at));
    if (!line.empty() && !I_stricmp(line[0].reference.c_str(), reference)) {
      // The old entry runs up to the next reference or the end.
      size_t next = body.find("REFERENCE", end);
      while (next != std::string::npos && next > 0 && body[next - 1] != '\n') next = body.find("REFERENCE", next + 1);
      body.replace(at, (next == std::string::npos ? body.size() : next) - at, entry);
      replaced = true;
    }
    at = end;
  }
  if (!replaced) {
    if (!body.empty() && body.back() != '\n') body += "\r\n";
    body += entry;
  }
  out.Put(body + kClosing);
  out.Close();
  const std::string temp = HomePath(kTempStrings);
  FS_CopyFile(temp.c_str(), HomePath(kLocalCopy).c_str());
  remove(temp.c_str());
}

int SND_LocalizeAliasFile(const char *fileName) {
  char qpath[MAX_OSPATH];
  Com_sprintf(qpath, sizeof(qpath), "soundaliases/%s", fileName);
  const std::string aliasPath = BasePath(qpath);
  Com_Printf(CON_CHANNEL_SOUND, "Processing sound alias file %s..\n", aliasPath.c_str());
  if (!CanUpdate(aliasPath)) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Can not write to sound alias file %s\n", aliasPath.c_str());
    return 0;
  }
  // The file read is the one rewritten: a copy found elsewhere on the search path would overwrite it
  // with other rows.
  std::string text;
  if (!ReadOSFile(aliasPath, &text)) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Could not read sound alias file %s\n", aliasPath.c_str());
    return 0;
  }
  write_handle_t out(kTempAliases);
  if (!out.handle) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Could not open output file %s for writing\n", kTempAliases);
    return 0;
  }
  std::vector<int> columns;
  int nameAt = -1, fileAt = -1, subtitleAt = -1, sequenceAt = -1;
  bool header = true;
  int localized = 0;
  for (std::string line : Lines(text)) {
    while (!line.empty() && line.front() == '\r') line.erase(line.begin());
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') {
      out.Put(line + "\r\n");
      continue;
    }
    const std::vector<std::string> cells = Cells(line, qpath);
    if (header) {
      header = false;
      for (size_t c = 0; c < cells.size(); ++c) {
        const int id = SND_AliasColumnId(cells[c].c_str());
        if (!cells[c].empty() && !id)
          Com_Printf(CON_CHANNEL_SOUND, "Invalid column name '%s' in %s at column %d\n", cells[c].c_str(), qpath,
                     static_cast<int>(c));
        const std::string &name = cells[c];
        if (!I_stricmp(name.c_str(), "name")) nameAt = static_cast<int>(c);
        if (!I_stricmp(name.c_str(), "file")) fileAt = static_cast<int>(c);
        if (!I_stricmp(name.c_str(), "subtitle")) subtitleAt = static_cast<int>(c);
        if (!I_stricmp(name.c_str(), "sequence")) sequenceAt = static_cast<int>(c);
        columns.push_back(id);
      }
      if (nameAt < 0 || fileAt < 0)
        Com_Printf(CON_CHANNEL_SOUND, "Sound alias file %s: missing 'name' and/or 'file' columns\n", qpath);
      out.Put(line + "\r\n");
      continue;
    }
    auto cell = [&](int at) -> std::string {
      return at >= 0 && static_cast<size_t>(at) < cells.size() ? cells[static_cast<size_t>(at)] : std::string();
    };
    if (cell(nameAt).empty() || cell(fileAt).empty())
      Com_Printf(CON_CHANNEL_SOUND, "Sound alias file %s: alias entry missing name and/or file\n", qpath);
    const std::string subtitle = cell(subtitleAt);
    if (subtitle.empty() || cell(nameAt).empty() ||
        (IsReferenceCell(subtitle) && SND_SubtitleReferenceExists(subtitle.c_str()))) {
      out.Put(line + "\r\n");
      continue;
    }
    std::string reference;
    if (const char *found = SND_FindSubtitleReference(subtitle.c_str())) {
      reference = Upper(found);
    } else {
      reference = cell(nameAt);
      if (!cell(sequenceAt).empty()) reference += "_" + cell(sequenceAt);
      reference = Upper(reference);
      SND_SetSubtitleEntry(reference.c_str(), subtitle.c_str());
      ++localized;
    }
    std::string row;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) row += ",";
      if (static_cast<int>(c) == subtitleAt)
        row += kPrefix + reference;
      else
        row += QuotedCell(cell(static_cast<int>(c)));
    }
    out.Put(row + "\r\n");
  }
  out.Close();
  const std::string temp = HomePath(kTempAliases);
  if (localized > 0) FS_CopyFile(temp.c_str(), aliasPath.c_str());
  remove(temp.c_str());
  Com_Printf(CON_CHANNEL_SOUND, "Localized %i sound alias subtitles\n", localized);
  return localized;
}

void SND_LocalizeSoundAliasFiles() {
  char master[MAX_OSPATH];
  Com_sprintf(master, sizeof(master), "%s/%s", fs_homepath->current.string, kMaster);
  if (!CanUpdate(master)) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Can not write to Wordbank file %s\n", master);
    return;
  }
  const std::string local = HomePath(kLocalCopy);
  FS_CopyFile(master, local.c_str());
  if (!CanUpdate(local)) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: Could not make local copy of Wordbank file %s\n", local.c_str());
    return;
  }
  Com_Printf(CON_CHANNEL_SOUND, "Localizing sound alias subtitle text...\n");
  Com_Printf(CON_CHANNEL_SOUND, "Writing to Wordbank file %s\n", master);
  int count = 0;
  const char **files = FS_ListFiles("soundaliases", "csv", true, &count);
  if (!files || !count) {
    if (files) FS_FreeFileList(files);
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: can't find any sound alias files (soundaliases/*.csv)\n");
    return;
  }
  std::vector<std::string> names(files, files + count);
  FS_FreeFileList(files);
  for (const std::string &name : names) {
    // The command's own scratch file is no alias file.
    if (!I_stricmp(name.c_str(), "temp.csv")) continue;
    SND_LocalizeAliasFile(name.c_str());
  }
  CopyStringFileBack(local, master);
  remove(local.c_str());
  Com_Printf(CON_CHANNEL_SOUND, "done\n");
}

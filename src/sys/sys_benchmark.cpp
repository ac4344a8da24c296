/*
 * Lets an external benchmark harness drive the game through a command loop. The loop starts if the
 * command line asks for it, answers queries about options and benchmarks, and rewrites the active
 * profile's configuration on request. A run command leaves the loop with -1, so that the game can
 * start, and arms a flag that sends a later quit back into the loop. Other endings yield an exit
 * code, with which the process ends. Configuration commands read the file afresh each time, so no
 * settings are held between them.
 */
#include "sys/sys_benchmark.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sys/sys_benchmark_sdk.h"
#include "universal/universal_public.h"

// Each id must equal the row's position: the configuration scan fills optionLine by position,
// while reporting and applying look it up by id. The count after a value list must match that
// list, as with the 14 screen modes.
const benchmark_option_t g_benchmarkOptions[OA_OPTION_COUNT] = {
    {0,
     OA_TYPE_ENUM,
     "r_mode",
     "Screen resolution",
     {"640x480", "800x600", "1024x768", "1152x864", "1280x720", "1280x800", "1280x960", "1280x1024", "1360x768",
      "1440x900", "1680x1050", "1680x1200", "1920x1080", "1920x1200"},
     14,
     0,
     0,
     0,
     0},
    {1, OA_TYPE_ENUM, "r_displayRefresh", "Screen Refresh Rate", {"56", "60", "70", "72", "75"}, 5, 0, 0, 0, 0},
    {2, OA_TYPE_ENUM, "aspectRatio", "Aspect Ratio", {"standard", "auto", "wide 16:10", "wide 16:9"}, 4, 0, 0, 0, 0},
    {3, OA_TYPE_ENUM, "r_aaSamples", "Anti Aliasing", {"1", "2", "4"}, 3, 0, 0, 0, 0},
    {4, OA_TYPE_BOOL, "r_vsync", "Synch Evry Frame", {}, 0, 0, 0, 0, 0},
    {5, OA_TYPE_BOOL, "r_specular", "Specular Map", {}, 0, 0, 0, 0, 0},
    {6, OA_TYPE_BOOL, "r_zFeather", "Soften Smoke Edges", {}, 0, 0, 0, 0, 0},
    {7, OA_TYPE_BOOL, "r_gfxopt_water", "Ocean Simulation", {}, 0, 0, 0, 0, 0},
    {8,
     OA_TYPE_ENUM,
     "r_texFilterMipMode",
     "Texture Filtering",
     {"Unchanged", "Force Bilinear", "Force Trilinear"},
     3,
     0,
     0,
     0,
     0},
    {9, OA_TYPE_INT, "r_texFilterAnisoMin", "Anisotropic Filtering", {}, 0, 1, 16, 0, 0},
};

namespace {

// Raised when a run command leaves the loop and lowered when the loop is entered again after the
// run.
bool g_returnArmed;

// The active profile's configuration, held as its lines while one command runs.
struct oa_config_t {
  std::string path;
  std::vector<std::string> lines;  // without their line ends
  // Index into lines for each option, or -1 if the file does not mention it. Such options are
  // neither reported nor changed.
  int optionLine[OA_OPTION_COUNT];
};

// A read error counts as failure just like a missing file, so a half-read configuration is never
// parsed and written back.
bool OA_ReadWholeFile(const std::string &path, std::string *text) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text->append(buf, n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Finds the profile name in active.txt, then loads that profile's configuration and notes which
// line holds which option. Any missing piece makes it return false, and the commands built on it
// then fail.
bool OA_ReadConfig(oa_config_t *config) {
  char folder[256];
  if (!com_hooks.userDataFolder(FS_FOLDER_LOCAL_APPDATA, folder)) return false;
  std::string profile;
  if (!OA_ReadWholeFile(std::string(folder) + "/players/profiles/active.txt", &profile)) return false;
  if (profile.size() > 259) profile.resize(259);
  // Keeps the first line only, so a line end after the name does not become part of the path.
  profile.resize(strcspn(profile.c_str(), "\r\n"));
  // The profile name becomes a folder of the path: it may not leave the profiles folder.
  if (profile.empty() || profile.find("..") != std::string::npos || profile.find_first_of("/\\") != std::string::npos)
    return false;
  config->path = std::string(folder) + "/players/profiles/" + profile + "/config_mp.cfg";

  std::string text;
  if (!OA_ReadWholeFile(config->path, &text)) return false;
  config->lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    // Blank lines are kept as empty entries, so rewriting preserves the layout. A CR LF followed
    // by a lone LF gives one text line and one empty line, and a last line without an end is kept
    // as well.
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      config->lines.push_back(text.substr(start));
      break;
    }
    config->lines.push_back(text.substr(start, end - start));
    // A CR LF pair ends one line, not two.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  for (int &line : config->optionLine) line = -1;
  for (int l = 0; l < static_cast<int>(config->lines.size()); ++l) {
    // A line is credited to one option at most, the highest id whose name appears in it. If
    // several lines name the same option, the last one wins.
    for (int id = OA_OPTION_COUNT - 1; id >= 0; --id) {
      if (config->lines[l].find(g_benchmarkOptions[id].dvarName) != std::string::npos) {
        config->optionLine[id] = l;
        break;
      }
    }
  }
  return true;
}

// Replaces the file whole; a failed write leaves the old file as it was.
bool OA_WriteConfig(const oa_config_t &config) {
  // Placed beside the real file so that the rename stays within one folder and swaps the finished
  // file in as one step.
  const std::string temp = config.path + ".tmp";
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string &line : config.lines) {
    ok = ok && fwrite(line.data(), 1, line.size(), f) == line.size();
    // Every line ends in LF from here on, whatever ending the file had before.
    ok = ok && fputc('\n', f) != EOF;
  }
  // The close comes first in the expression so that it happens even after a failed write. It can
  // also fail itself, when buffered data does not reach the disk.
  ok = fclose(f) == 0 && ok;
  if (ok && rename(temp.c_str(), config.path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// Reads one word of at most 63 characters that ends at a space (or a closing quote when quoted).
bool OA_ReadWord(const char **p, char *out, bool quoted) {
  const char *s = *p;
  while (*s == ' ') ++s;
  if (quoted) {
    if (*s != '"') return false;
    ++s;
  }
  int len = 0;
  while (*s && (quoted ? *s != '"' : *s != ' ')) {
    // Together with the terminator this fills the callers' 64-byte buffers. A longer word is
    // refused, not cut short.
    if (len == 63) return false;
    out[len++] = *s++;
  }
  out[len] = 0;
  if (quoted) {
    if (*s != '"') return false;
    ++s;
  }
  *p = s;
  // An empty word is accepted only in quotes, so a dvar set to "" still parses.
  return len > 0 || quoted;
}

// A configuration line: command word, dvar name and the value in double quotes.
bool OA_ParseConfigLine(const std::string &line, char *value) {
  // For a line such as seta r_vsync "1" the value becomes 1. The value buffer needs 64 bytes, and
  // text after the closing quote is ignored.
  const char *p = line.c_str();
  char command[64], name[64];
  return OA_ReadWord(&p, command, false) && OA_ReadWord(&p, name, false) && OA_ReadWord(&p, value, true);
}

// Text that would change what a console command does: it is refused rather than written out.
bool OA_UnsafeCommandText(const char *text) { return strpbrk(text, "\";\r\n") != nullptr; }

// Ignores case, unlike the scan of the configuration lines, which matches names exactly. Returns
// null for names outside the table.
const benchmark_option_t *OA_FindOption(const char *dvarName) {
  for (const benchmark_option_t &option : g_benchmarkOptions)
    if (!strcasecmp(option.dvarName, dvarName)) return &option;
  return nullptr;
}

// Gives the text that goes between the quotes of a configuration line. Floats get six decimals, so
// 0.5 becomes 0.500000; a null text becomes empty, and long text is cut to 256 characters.
std::string OA_FormatValue(int type, const oa_value_t &value) {
  char text[257];
  switch (type) {
    case OA_TYPE_INT: {
      const auto end = std::to_chars(text, text + sizeof(text) - 1, value.integer).ptr;
      return std::string(text, end);
    }
    case OA_TYPE_FLOAT: {
      const auto end = std::to_chars(text, text + sizeof(text) - 1, value.real, std::chars_format::fixed, 6).ptr;
      return std::string(text, end);
    }
    case OA_TYPE_BOOL:
      return value.enabled ? "1" : "0";
    default: {
      std::string s = value.text ? value.text : "";
      if (s.size() > 256) s.resize(256);
      return s;
    }
  }
}

// Fails only if the given folder itself cannot be opened; a subfolder that cannot be read is
// passed over.
bool OA_ListZoneFolder(const std::string &folder, bool descend) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Goes down one level only, since the nested call gets false. Skipping names with a leading
      // dot also keeps it out of the folder itself and its parent.
      if (descend && name[0] != '.') OA_ListZoneFolder(path, false);
      continue;
    }
    const char *dot = strrchr(name, '.');
    if (!dot || strcasecmp(dot, ".ff")) continue;
    // Compared without regard to case but reported as spelled on disk. Zone files with other names
    // are not offered as benchmarks.
    const std::string base(name, dot - name);
    if (!strcasecmp(base.c_str(), "sp_level10") || !strcasecmp(base.c_str(), "sp_level02"))
      oaAddBenchmark(base.c_str());
  }
  closedir(dir);
  return true;
}

}  // namespace

int OA_PublishOptions() {
  for (const benchmark_option_t &option : g_benchmarkOptions) {
    oa_option_desc_t desc{};
    desc.name = option.dvarName;
    desc.type = option.type;
    desc.intMin = option.intMin;
    desc.intMax = option.intMax;
    desc.floatMin = option.floatMin;
    desc.floatMax = option.floatMax;
    // A choice list is sent as one call per value under the same name, so r_aaSamples produces
    // three calls. Other types need a single call carrying their limits.
    if (option.type == OA_TYPE_ENUM) {
      for (int v = 0; v < option.valueCount; ++v) {
        desc.listValue = option.values[v];
        oaAddOption(&desc);
      }
    } else {
      oaAddOption(&desc);
    }
  }
  return 0;
}

// A line that names an option but does not parse ends the report with 1, even though earlier
// options have already been sent.
int OA_ReportCurrentOptions() {
  oa_config_t config;
  if (!OA_ReadConfig(&config)) return 1;
  for (const benchmark_option_t &option : g_benchmarkOptions) {
    const int line = config.optionLine[option.id];
    if (line < 0) continue;
    char text[64];
    if (!OA_ParseConfigLine(config.lines[line], text)) return 1;
    oa_value_t value{};
    switch (option.type) {
      case OA_TYPE_INT:
        value.integer = atoi(text);
        break;
      case OA_TYPE_FLOAT:
        std::from_chars(text, text + strlen(text), value.real);
        break;
      case OA_TYPE_BOOL:
        // Anything that does not begin with 0 counts as on, including an empty value.
        value.enabled = text[0] != '0';
        break;
      default:
        // Points into the local buffer, which exists only for this pass of the loop.
        value.text = text;
        break;
    }
    oaAddOptionValue(option.dvarName, option.type, &value);
  }
  return 0;
}

// Takes all changed options from the harness, edits the matching lines in memory, then writes the
// file once. Unknown names, and options the file does not mention, are skipped without an error.
int OA_ApplyOptions() {
  oa_config_t config;
  if (!OA_ReadConfig(&config)) return 1;
  oa_changed_option_t changed;
  while (oaGetNextOption(&changed)) {
    if (!changed.name) continue;
    const benchmark_option_t *option = OA_FindOption(changed.name);
    if (!option) continue;
    const int line = config.optionLine[option->id];
    if (line < 0) continue;
    const std::string value = OA_FormatValue(option->type, changed.value);
    if (OA_UnsafeCommandText(value.c_str())) {
      fprintf(stderr, "ERROR: refusing a value for %s that holds quotes, ';' or line breaks\n", option->dvarName);
      continue;
    }
    // Replaces the entire line, so its old command word and any trailing text are lost.
    config.lines[line] = std::string("seta ") + option->dvarName + " \"" + value + "\"";
  }
  return OA_WriteConfig(config) ? 0 : 1;
}

// The folder is relative to the process's working directory.
int OA_ListBenchmarks() { return OA_ListZoneFolder("zone", true) ? 0 : 1; }

// Returns -1 when the game should carry on, or an exit code when the process should end. The
// buffer must hold OA_BENCHMARK_TEXT_SIZE bytes; it is cleared before each command, so a plain run
// returns with it empty.
int OA_RunCommandLoop(char *benchmarkText) {
  for (;;) {
    benchmarkText[0] = 0;
    oa_command_t command;
    oaGetNextCommand(&command);
    switch (command.type) {
      case OA_CMD_EXIT:
        oaShutdown();
        return OA_EXIT_DONE;
      case OA_CMD_RUN:
        g_returnArmed = true;
        return -1;
      case OA_CMD_GET_ALL_OPTIONS:
        if (OA_PublishOptions()) return OA_EXIT_PUBLISH_FAILED;
        break;
      case OA_CMD_GET_CURRENT_OPTIONS:
        if (OA_ReportCurrentOptions()) return OA_EXIT_REPORT_FAILED;
        break;
      case OA_CMD_SET_OPTIONS:
        if (OA_ApplyOptions()) return OA_EXIT_APPLY_FAILED;
        break;
      case OA_CMD_GET_BENCHMARKS:
        if (OA_ListBenchmarks()) return OA_EXIT_LIST_FAILED;
        break;
      case OA_CMD_RUN_BENCHMARK:
        // The name becomes part of the command line ("+devmap <name>"): a name that could end or add a
        // command is refused and the harness asked again.
        if (!command.benchmarkName[0] || OA_UnsafeCommandText(command.benchmarkName) ||
            strpbrk(command.benchmarkName, "+ \t")) {
          fprintf(stderr, "ERROR: refusing benchmark name \"%s\"\n", command.benchmarkName);
          // Leaves only the switch; the loop then fetches the next command.
          break;
        }
        snprintf(benchmarkText, OA_BENCHMARK_TEXT_SIZE, "%s", command.benchmarkName);
        g_returnArmed = true;
        return -1;
      default:
        return OA_EXIT_UNKNOWN_COMMAND;
    }
  }
}

// The text after the switch, optionally in quotes so that it may contain spaces, is handed to
// oaInit. Without the switch, or if oaInit refuses, this returns with an empty benchmark name and
// the game starts normally.
void OA_CheckCommandLine(const char *commandLine, char *benchmarkText) {
  benchmarkText[0] = 0;
  const char *p = strstr(commandLine, "-openautomate");
  if (!p) return;
  p += strlen("-openautomate");
  while (*p == ' ') ++p;
  std::string initText;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') initText += *p++;
  } else {
    while (*p && *p != ' ' && *p != '"') initText += *p++;
  }
  if (!oaInit(initText.c_str())) return;
  const int code = OA_RunCommandLoop(benchmarkText);
  if (code >= 0) exit(code);
}

bool OA_QuitReturnsToCommandLoop() { return g_returnArmed; }

// Disarms first, so that a quit returns here again only if the loop hands out another run.
void OA_ContinueCommandLoop(char *benchmarkText) {
  g_returnArmed = false;
  const int code = OA_RunCommandLoop(benchmarkText);
  if (code >= 0) exit(code);
}

// The leading space lets the result be appended to an existing command line. Without a benchmark
// name it is empty. The name goes in unchecked here and relies on the screening in
// OA_RunCommandLoop.
void OA_BuildBenchmarkCommandLine(const char *benchmarkText, char *out, int outSize) {
  if (!benchmarkText[0]) {
    if (outSize > 0) out[0] = 0;
    return;
  }
  snprintf(out, outSize, " +set r_open_automate 1 +set com_introPlayed 1 +set ui_autoContinue 1 +devmap %s",
           benchmarkText);
}

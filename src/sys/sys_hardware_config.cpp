// Automatic configuration: the recommended settings for this machine from "configure_mp.csv",
// chosen once, again when the table or the machine changed, and on demand.
#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Opened by name in both Com_ConfigureFileChanged and Com_ApplyAutoConfigure, and used as the
// prefix of the table's messages, so that the checksum and the settings come from the same file.
constexpr const char *CONFIGURE_FILE = "configure_mp.csv";
// A length without the terminating zero, since it is compared with strlen: 31 characters pass and
// 32 are a table error. MAX_VALUE works the same way.
constexpr int MAX_DVAR_NAME = 31;
constexpr int MAX_DVARS = 64;
constexpr int MAX_VALUE = 31;
// Counts the pattern after FindPattern has added its stars, and the test there is >=, so the
// longest accepted pattern has 1022 characters.
constexpr int MAX_FIND_PATTERN = 1023;

const dvar_t *sys_configureGHz;
const dvar_t *sys_sysMB;
const dvar_t *sys_gpu;
const dvar_t *sys_configSum;
const dvar_t *sys_SSE;
const dvar_t *sys_cpuGHz;
const dvar_t *sys_cpuName;
const dvar_t *g_connectpaths;

// Callers rely on this not returning: the code after a failed check uses the token or the column
// as if the check had passed.
[[noreturn]] void TableError(const char *fmt, ...) VK_PRINTF(1, 2);
void TableError(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // The finished text goes through "%s" and not as the format itself, so a percent sign quoted
  // from the table is printed and not interpreted. Text beyond 1023 characters is cut off.
  Com_Error(ERR_FATAL, "\x15%s: %s", CONFIGURE_FILE, text);
}

[[noreturn]] void FileMissing() { Com_Error(ERR_FATAL, "EXE_ERR_NOT_FOUND\x15%s", CONFIGURE_FILE); }

// Registered at each use, so that neither caller depends on the other having run first. Both treat
// the value 2 as "do not ask the player".
const dvar_t *RegisterConnectPaths() {
  g_connectpaths = Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  return g_connectpaths;
}

// Numbers of the table read in the "C" locale, with atof's and atoi's leniency (a leading
// number, 0 when there is none).
double TextToDouble(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus has to be stepped
  // over by hand.
  if (*text == '+') ++text;
  double value = 0.0;
  std::from_chars(text, text + strlen(text), value);
  return value;
}
int TextToInt(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+') ++text;
  // Stays 0 when the text holds no number, because std::from_chars leaves its output alone on
  // failure. Parsing as long long lets a value such as 3000000000 be clamped to INT_MAX.
  long long value = 0;
  std::from_chars(text, text + strlen(text), value);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Dvar names live as long as the dvars they name.
const char *PersistentName(const std::string &name) {
  // The set's elements keep their address when it grows and nothing is erased, so the returned
  // pointer stays valid. Inserting a name a second time returns the first copy. A pointer into the
  // caller's vector would dangle once the table has been applied.
  static std::unordered_set<std::string> names;
  return names.insert(name).first->c_str();
}

// One row of either section: processor rows fill ghz and mb, video card rows fill find, and both
// fill values in the order of their section's header.
struct table_row_t {
  double ghz = 0.0;
  int mb = 0;
  std::string find;
  std::vector<std::string> values;
};

// The first field of the next row, skipping comment rows; null at the end of the text.
const char *NextRowStart(const char **text) {
  for (;;) {
    const char *token = Com_ParseToken(text, true);
    // The end needs both a null cursor and an empty token, so that a last field which exhausts the
    // text is still returned.
    if (!*text && !*token) return nullptr;
    if (token[0] != '#') return token;
    Com_SkipRestOfLine(text);
  }
}

// Reads the rest of a header row up to the first empty token. The count is tested before adding,
// so 64 names are accepted and a 65th is an error.
void ReadDvarNames(const char **text, std::vector<std::string> *names) {
  for (;;) {
    const char *token = Com_ParseOnLine(text);
    if (!*token) break;
    if (static_cast<int>(names->size()) == MAX_DVARS) TableError("more than %i dvars\n", MAX_DVARS);
    if (static_cast<int>(strlen(token)) > MAX_DVAR_NAME)
      TableError("dvar name \"%s\" longer than %i\n", token, MAX_DVAR_NAME);
    names->push_back(token);
  }
}

// Takes exactly as many values as the section's header has names, or raises an error. ApplyRow
// indexes both vectors with the same i and depends on these equal lengths.
void ReadValues(const char **text, size_t count, std::vector<std::string> *values) {
  for (size_t i = 0; i < count; ++i) {
    const char *token = Com_ParseOnLine(text);
    if (!*token) TableError("missing entry in dvar value column %i\n", static_cast<int>(i));
    if (static_cast<int>(strlen(token)) > MAX_VALUE)
      TableError("entry '%s' in dvar value column %i is longer than %i\n", token, static_cast<int>(i), MAX_VALUE);
    values->push_back(token);
  }
  // One read past the last column must come back empty, otherwise the row is longer than its
  // header.
  const char *extra = Com_ParseOnLine(text);
  if (*extra) TableError("extra dvar value column(s): value = %s\n", extra);
}

void ApplyRow(const std::vector<std::string> &names, const std::vector<std::string> &values) {
  for (size_t i = 0; i < names.size(); ++i) {
    // A dvar that exists keeps its own type and limits and is set from the string; one that is not
    // registered yet is created as a string dvar.
    dvar_t *dvar = Dvar_FindVar(names[i].c_str());
    if (dvar) {
      // As from the console, so that the dvar's protection applies.
      Dvar_SetFromStringFromSource(dvar, values[i].c_str(), DVAR_SOURCE_EXTERNAL);
    } else {
      Dvar_RegisterString(PersistentName(names[i]), values[i].c_str(), DVAR_EXTERNAL, "External Dvar");
      // Looked up again because the flags below are changed through a non-const pointer.
      dvar = Dvar_FindVar(names[i].c_str());
    }
    if (dvar) dvar->flags |= DVAR_ARCHIVE;
  }
}

// Pattern rules: '*' any run, '?' any one character, ' ' any run of non-digits (so that model
// numbers line up), anything else itself ignoring case. Dynamic programming over both texts keeps
// the cost bounded whatever the table holds.
bool PatternMatches(const std::string &pattern, const char *text) {
  const size_t m = pattern.size();
  const size_t n = strlen(text);
  // next[j] tells whether the pattern after position i matches the text from j on, and cur[j] is
  // the same with position i included. The extra entry at n stands for the end of the text.
  std::vector<char> next(n + 1, 0), cur(n + 1, 0);
  next[n] = 1;  // the empty pattern matches only the empty rest
  for (size_t i = m; i-- > 0;) {
    const char p = pattern[i];
    // Runs downwards because '*' and ' ' read cur[j + 1]: they match nothing (next[j]) or take one
    // more character and stay in place (cur[j + 1]).
    for (size_t j = n + 1; j-- > 0;) {
      bool match;
      if (p == '*') match = next[j] || (j < n && cur[j + 1]);
      else if (p == ' ') match = next[j] || (j < n && !isdigit(static_cast<unsigned char>(text[j])) && cur[j + 1]);
      else if (j == n) match = false;
      else if (p == '?') match = next[j + 1];
      else
        match = tolower(static_cast<unsigned char>(p)) == tolower(static_cast<unsigned char>(text[j])) && next[j + 1];
      cur[j] = match;
    }
    std::swap(cur, next);
  }
  // After the last swap, next belongs to the whole pattern, and its entry 0 to the whole text.
  return next[0];
}

// Turns a find string into a pattern that may match anywhere in the description. "Card 68" becomes
// "*Card 68*", which matches "New Card GT 6800" since the space covers " GT ", but not "Card 2
// 6800", where the digit 2 stops the space.
std::string FindPattern(const char *find) {
  std::string pattern = "*";
  for (const char *s = find; *s;) {
    // A run of white space of any length becomes a single space, the pattern sign for a run of
    // non-digits.
    if (isspace(static_cast<unsigned char>(*s))) {
      while (isspace(static_cast<unsigned char>(*s))) ++s;
      pattern += ' ';
    } else {
      pattern += *s++;
    }
  }
  // The pattern starts with a star, so back() always has a character to look at, and a find string
  // that ends in a star gets no second one.
  if (pattern.back() != '*') pattern += '*';
  if (static_cast<int>(pattern.size()) >= MAX_FIND_PATTERN) TableError("\"find\" string is too long\n");
  return pattern;
}

// Owns what readFile allocated and frees it on scope exit, including when an error unwinds. Text
// taken from data must not be used after that.
struct file_buffer_t {
  void *data = nullptr;
  ~file_buffer_t() {
    if (data) com_hooks.freeFile(data);
  }
};

// Closes the table's parse session on the way out, also when a table error unwinds.
struct parse_session_guard_t {
  // Cleared by the normal path just before it closes the session itself, so that the session is
  // not ended twice.
  bool open = true;
  ~parse_session_guard_t() {
    if (open) {
      Com_SetCSV(false);
      // An exception that leaves a destructor during unwinding would terminate the program, so a
      // failure to close is swallowed and the first error gets through.
      try {
        Com_EndParseSession();
      } catch (...) {}
    }
  }
};
}  // namespace

// The result lies between 1 and 0x10000000 and is never 0, which leaves 0 in sys_configSum free to
// mean "no table recorded". Bytes count as signed whatever the platform's char is. For "ab": 97 *
// 31337 + 98 = 3039787, plus 1 gives 3039788; for no bytes the result is 1.
int Com_ConfigureChecksum(const char *data, int size) {
  uint32_t h = 0;
  for (int i = 0; i < size; ++i)
    h = h * 31337u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i])));
  return static_cast<int>((h & 0x0fffffffu) + 1);
}

// Every function here that uses these dvars calls this first, so none depends on another having
// run. The read-only ones take their values from sys_info, so Sys_DetectHardware has to come
// before the first call. The archived ones are the record of the last run and start out as "no
// record".
void Sys_RegisterHardwareDvars() {
  sys_configureGHz =
      Dvar_RegisterFloat("sys_configureGHz", 0.0f, -FLT_MAX, FLT_MAX, DVAR_ARCHIVE | DVAR_INIT,
                         "Normalized total CPU power, based on cpu type, count, and speed; used in autoconfigure");
  sys_sysMB =
      Dvar_RegisterInt("sys_sysMB", 0, INT_MIN, INT_MAX, DVAR_ARCHIVE | DVAR_INIT, "Physical memory in the system");
  sys_gpu = Dvar_RegisterString("sys_gpu", "", DVAR_ARCHIVE | DVAR_INIT, "GPU description");
  sys_configSum =
      Dvar_RegisterInt("sys_configSum", 0, INT_MIN, INT_MAX, DVAR_ARCHIVE | DVAR_INIT, "Configuration checksum");
  sys_SSE = Dvar_RegisterBool("sys_SSE", sys_info.SSE, DVAR_ROM, "Operating system allows Streaming SIMD Extensions");
  sys_cpuGHz = Dvar_RegisterFloat("sys_cpuGHz", static_cast<float>(sys_info.cpuGHz), -FLT_MAX, FLT_MAX, DVAR_ROM,
                                  "Measured CPU speed");
  sys_cpuName = Dvar_RegisterString("sys_cpuName", sys_info.cpuName, DVAR_ROM, "CPU name description");
}

// Makes the present machine the remembered one. A checksum of 0 forgets the table, and the next
// Com_ConfigureSumChanged then records the new sum without asking.
void Sys_StoreHardwareConfig(int checksum) {
  Sys_RegisterHardwareDvars();
  Dvar_SetFloat(sys_configureGHz, static_cast<float>(sys_info.configureGHz));
  Dvar_SetInt(sys_sysMB, sys_info.sysMB);
  Dvar_SetString(sys_gpu, sys_info.gpuDescription);
  Dvar_SetInt(sys_configSum, checksum);
}

// True only when the machine differs from the record and the player agrees to configure again.
// Must run after Sys_DetectHardware, as it compares the stored figures with sys_info.
bool Sys_HardwareChanged() {
  Sys_RegisterHardwareDvars();
  // No record yet (a first start): there is nothing it could have changed from.
  if (sys_configureGHz->current.value == 0.0f && sys_sysMB->current.integer == 0 && !sys_gpu->current.string[0]) {
    // Passes the stored checksum back, so that a sum recorded just before by
    // Com_ConfigureSumChanged is kept.
    Sys_StoreHardwareConfig(sys_configSum->current.integer);
    return false;
  }
  const double storedGHz = sys_configureGHz->current.value;
  // The speed is measured anew and varies, hence a tolerance of a tenth: with 2.0 measured now, a
  // stored 2.3 is a change (above 2.2) and 1.9 is not. Memory may differ by 32 MB either way. As
  // the memory figure stops at 1024, growth beyond that goes unnoticed.
  const bool changed = storedGHz > 1.1 * sys_info.configureGHz || storedGHz < 0.9 * sys_info.configureGHz ||
                       sys_sysMB->current.integer > sys_info.sysMB + 32 ||
                       sys_sysMB->current.integer < sys_info.sysMB - 32 ||
                       strcmp(sys_gpu->current.string, sys_info.gpuDescription) != 0;
  if (!changed) return false;
  // The new machine is remembered whatever the answer, so the question is not asked again.
  Sys_StoreHardwareConfig(0);
  if (RegisterConnectPaths()->current.integer == 2) return false;
  return Sys_MessageBox(Sys_EarlyLocalize("WIN_COMPUTER_CHANGE_BODY"), Sys_EarlyLocalize("WIN_COMPUTER_CHANGE_TITLE"),
                        SYS_MB_YESNO, SYS_MB_ICON_INFO, SYS_MB_ANSWER_NO) == SYS_MB_ANSWER_YES;
}

// Asks only when a different table was recorded before. The new sum is stored whatever the answer,
// so one change of the table leads to one question. With g_connectpaths at 2 it returns before
// that and leaves the stored sum alone.
bool Com_ConfigureSumChanged(int sum) {
  Sys_RegisterHardwareDvars();
  if (RegisterConnectPaths()->current.integer == 2) return false;
  const int stored = sys_configSum->current.integer;
  bool result = false;
  if (stored != 0 && stored != sum)
    result = Sys_MessageBox(Sys_EarlyLocalize("WIN_CONFIGURE_UPDATED_BODY"),
                            Sys_EarlyLocalize("WIN_CONFIGURE_UPDATED_TITLE"), SYS_MB_YESNO, SYS_MB_ICON_INFO,
                            SYS_MB_ANSWER_NO) == SYS_MB_ANSWER_YES;
  if (stored != sum) Dvar_SetInt(sys_configSum, sum);
  return result;
}

bool Com_ConfigureFileChanged() {
  file_buffer_t file;
  const int size = com_hooks.readFile(CONFIGURE_FILE, &file.data);
  if (size < 0 || !file.data) FileMissing();
  const int sum = Com_ConfigureChecksum(static_cast<const char *>(file.data), size);
  return Com_ConfigureSumChanged(sum);
}

bool Com_ConfigureFindMatches(const char *find, const char *description) {
  return PatternMatches(FindPattern(find), description);
}

// Picks one row from each section and sets its dvars. A table error leaves through Com_Error; the
// hardware record is written only at the end, so it then stays as it was, though dvars set before
// the error keep their new values.
void Com_ApplyAutoConfigureText(int localClientNum, bool restartVideo, const char *text, int size) {
  Com_Printf(CON_CHANNEL_SYSTEM, "========= autoconfigure\n");
  // A little slack, so that a machine just short of a row still gets it: 2.95 becomes 3.009 and
  // reaches a 3 GHz row. Memory gains 8 MB, so 504 reaches a 512 MB row.
  const double power = sys_info.configureGHz * 1.02;
  const int memory = sys_info.sysMB < 128 ? 128 : sys_info.sysMB + 8;

  Com_BeginParseSession(CONFIGURE_FILE);
  // Created after the session has begun, so that the guard never ends a session that was not
  // opened.
  parse_session_guard_t session;
  Com_SetCSV(true);
  const char *cursor = text;

  // Processor section.
  const char *token = NextRowStart(&cursor);
  if (!token) TableError("unexpected end-of-file\n");
  if (I_stricmp(token, "cpu ghz") != 0) TableError("\"cpu ghz\" should be the first column\n");
  if (I_stricmp(Com_ParseOnLine(&cursor), "sys mb") != 0) TableError("\"sys mb\" should be the second column\n");
  std::vector<std::string> cpuNames;
  ReadDvarNames(&cursor, &cpuNames);

  table_row_t chosen;
  bool haveChosen = false;
  for (;;) {
    token = NextRowStart(&cursor);
    // The "gpu" label starts the next section's header. Reaching the end of the text also leaves
    // the loop, and the missing section is reported after the processor row has been applied.
    if (!token || !I_stricmp(token, "gpu")) break;
    table_row_t row;
    row.ghz = TextToDouble(token);
    if (row.ghz < 0.0) TableError("cpu ghz %g not allowed to be less than 0\n", row.ghz);
    const char *mbText = Com_ParseOnLine(&cursor);
    if (!cursor) TableError("unexpected end-of-file\n");
    row.mb = TextToInt(mbText);
    // Pairs with the floor of 128 on the machine's figure: a row of 0 GHz and 128 MB is one that
    // any machine can meet.
    if (row.mb < 128) TableError("sys mb %i not allowed to be less than 128\n", row.mb);
    ReadValues(&cursor, cpuNames.size(), &row.values);
    // Keeps the most demanding row the machine still meets, speed before memory, whatever the
    // order of the rows. With power 2.04 and memory 520, the rows 1/128, 2/256 and 2/512 give
    // 2/512; with memory 300 they give 2/256. Of two equal rows the first stays.
    if (power >= row.ghz && memory >= row.mb &&
        (!haveChosen || row.ghz > chosen.ghz || (row.ghz == chosen.ghz && row.mb > chosen.mb))) {
      chosen = std::move(row);
      haveChosen = true;
    }
  }
  if (!haveChosen)
    TableError("\x14"
               "EXE_ERR_COULDNT_CONFIGURE\x15 %.0f GHz %i MB\n",
               sys_info.configureGHz, sys_info.sysMB);
  Com_Printf(CON_CHANNEL_SYSTEM, "%s: using CPU configuration %.0f GHz %i MB\n", CONFIGURE_FILE, chosen.ghz, chosen.mb);
  // The general settings are executed at once and before ApplyRow, so that the values from the
  // table override those in the config file and not the other way round.
  Cbuf_AddText(localClientNum, "exec configure_mp.cfg\n");
  Cbuf_SetExecutingConfig(localClientNum, true);
  Cbuf_Execute(localClientNum, 0);
  Cbuf_ExecuteServerBuffer();
  Cbuf_SetExecutingConfig(localClientNum, false);
  ApplyRow(cpuNames, chosen.values);

  // Video card section: the first row whose find string matches the description.
  if (!token)
    TableError("\x14"
               "EXE_ERR_COULDNT_CONFIGURE\x15 \"%s\"\n",
               sys_info.gpuDescription);
  std::vector<std::string> gpuNames;
  ReadDvarNames(&cursor, &gpuNames);
  bool matched = false;
  for (;;) {
    token = NextRowStart(&cursor);
    if (!token) break;
    table_row_t row;
    row.find = token;
    // Built from the token before ReadValues parses on, and held as a copy like row.find, so
    // neither depends on what later parse calls do with the token.
    const std::string pattern = FindPattern(token);
    ReadValues(&cursor, gpuNames.size(), &row.values);
    // Only the first match is applied, so specific rows belong above general ones. The loop still
    // reads the remaining rows, so a malformed row below the match is an error too.
    if (!matched && PatternMatches(pattern, sys_info.gpuDescription)) {
      matched = true;
      Com_Printf(CON_CHANNEL_SYSTEM, "%s: using GPU configuration \"%s\"\n", CONFIGURE_FILE, row.find.c_str());
      ApplyRow(gpuNames, row.values);
    }
  }
  if (!matched)
    TableError("\x14"
               "EXE_ERR_COULDNT_CONFIGURE\x15 \"%s\"\n",
               sys_info.gpuDescription);

  session.open = false;
  Com_SetCSV(false);
  Com_EndParseSession();
  // Reached only when both sections were applied. It records the table's sum together with the
  // machine, so the next start finds both unchanged.
  Sys_StoreHardwareConfig(Com_ConfigureChecksum(text, size));
  // The restart is queued only if some dvar is still waiting for one to take its new value.
  if (restartVideo && Dvar_AnyLatchedValues()) Cbuf_AddText(localClientNum, "vid_restart\n");
}

void Com_ApplyAutoConfigure(int localClientNum, bool restartVideo) {
  file_buffer_t file;
  const int size = com_hooks.readFile(CONFIGURE_FILE, &file.data);
  if (size < 0 || !file.data) FileMissing();
  Com_ApplyAutoConfigureText(localClientNum, restartVideo, static_cast<const char *>(file.data), size);
}

// On a first run the checksum test is skipped by the short circuit, and applying the table records
// the sum instead. The hardware test comes last: right after an apply the record equals sys_info,
// so it does not ask.
void Com_AutoConfigure(int localClientNum) {
  const dvar_t *com_recommendedSet =
      Dvar_RegisterBool("com_recommendedSet", false, DVAR_ARCHIVE, "Use recommended settings");
  if (!com_recommendedSet->current.enabled || Com_ConfigureFileChanged()) {
    Com_ApplyAutoConfigure(localClientNum, false);
    Dvar_SetBool(com_recommendedSet, true);
  }
  if (Sys_HardwareChanged()) Com_ApplyAutoConfigure(localClientNum, false);
}

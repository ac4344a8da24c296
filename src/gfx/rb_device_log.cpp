// The device-call log: "dx.log" in the per-user folder, open from the present at which r_logFile
// is found positive until the present at which it reaches 0; one fixed line per device call and
// the decoded pass states.
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

#include "database/database_public.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
// Null while the log is closed. It is opened, closed and written under g_logLock.
FILE *g_logFile;
std::string g_logFolder;
// Lines come from the render thread and from resource creation on the main thread.
std::mutex g_logLock;

// The number of presents still to be logged, looked up anew at each call so that a change takes
// effect at once. A missing dvar counts as 0.
int LogFrames() {
  const dvar_t *d = Dvar_FindVar("r_logFile");
  return d ? d->current.integer : 0;
}

const char *const kBlendOpNames[6] = {"Disabled", "Add", "Subtract", "RevSubtract", "Min", "Max"};
const char *const kBlendNames[14] = {"Disabled",     "Zero",        "One",         "SrcColor",      "InvSrcColor",
                                     "SrcAlpha",     "InvSrcAlpha", "DestAlpha",   "InvDestAlpha",  "DestColor",
                                     "InvDestColor", "SrcAlphaSat", "BlendFactor", "InvBlendFactor"};
const char *const kStencilFuncNames[8] = {"Never",   "Less",     "Equal",        "LessEqual",
                                          "Greater", "NotEqual", "GreaterEqual", "Always"};
const char *const kStencilOpNames[8] = {"Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "Incr", "Decr"};

// A star marks a line whose state changed: one changed bit within the mask is enough.
char Mark(uint32_t changed, uint32_t mask) { return (changed & mask) ? '*' : ' '; }

struct named_value_t {
  uint32_t value;
  const char *name;
};

// The table holds values still at their place in the state word, so callers pass masked bits
// without shifting them. A value with no entry is printed in hex instead of being dropped.
void ValueLine(char mark, const char *label, uint32_t value, const named_value_t *names, int count) {
  for (int i = 0; i < count; ++i)
    if (names[i].value == value) {
      R_LogTextF("---------- (%c)%-14s: %s\n", mark, label, names[i].name);
      return;
    }
  R_LogTextF("---------- (%c)%-14s: unknown - %08x\n", mark, label, value);
}

void EnableLine(char mark, const char *label, bool on) {
  R_LogTextF("---------- (%c)%-14s: %s\n", mark, label, on ? "Enabled" : "Disabled");
}

// An operation of 0 means no blending, and the factors are then left out. The field has three bits
// but six names, so 6 and 7 print "?". The heads are padded to 14 characters to line up with the
// %-14s labels of the other lines.
void BlendLine(const char *head, char mark, uint32_t op, uint32_t src, uint32_t dst) {
  R_LogTextF("---------- (%c)%s: ", mark, head);
  if (op) R_LogTextF("%s( %s, %s )\n", op < 6 ? kBlendOpNames[op] : "?", kBlendNames[src], kBlendNames[dst]);
  else R_LogText("Disabled\n");
}

void StencilSide(uint32_t changed, uint32_t bits, const char *side, uint32_t enableBit, int funcShift, int passShift,
                 int failShift, int zfailShift) {
  char label[32];
  snprintf(label, sizeof(label), "Stencil %s", side);
  EnableLine(Mark(changed, enableBit), label, (bits & enableBit) != 0);
  // The function and operations have no effect while the side is disabled, so its four lines are
  // left out.
  if (!(bits & enableBit)) return;
  const struct {
    const char *suffix;
    int shift;
    const char *const *names;
  } rows[4] = {{"Func", funcShift, kStencilFuncNames},
               {"Pass", passShift, kStencilOpNames},
               {"Fail", failShift, kStencilOpNames},
               {"ZFail", zfailShift, kStencilOpNames}};
  for (const auto &r : rows) {
    snprintf(label, sizeof(label), "%s %s", side, r.suffix);
    // Each field is three bits wide and both tables have eight names, so the lookup stays in
    // range. The same number reads differently per table: 3 is LessEqual for Func but IncrSat for
    // Pass, Fail and ZFail.
    R_LogTextF("---------- (%c)%-14s: %s\n", Mark(changed, 7u << r.shift), label, r.names[(bits >> r.shift) & 7]);
  }
}
}  // namespace

// Takes precedence over the per-user folder. The path is built when the log is opened, so a log
// already open stays where it is.
void R_SetLogFileFolder(const std::string &folder) { g_logFolder = folder; }

std::string R_LogFilePath() {
  if (!g_logFolder.empty()) return g_logFolder + "/dx.log";
  char folder[1024];
  // Never the working directory: without a per-user folder there is no log.
  if (!FS_GetUserDataFolder(0, folder)) return std::string();
  return std::string(folder) + "/dx.log";
}

// Both conditions matter: a count just set does not log until a present opens the file, and a
// count at 0 stops the lines even before the file is closed.
bool R_LogFileOn() { return g_logFile && LogFrames() != 0; }

void R_LogText(const char *text) {
  if (!g_logFile || LogFrames() == 0) return;
  std::lock_guard<std::mutex> lock(g_logLock);
  // Tested again under the lock, because R_CloseLogFile may have closed the file after the first
  // test.
  if (!g_logFile) return;
  // The text goes through "%s" so that a percent sign in it is not read as a format. Flushing
  // after each write keeps the lines up to a crash in the file.
  fprintf(g_logFile, "%s", text);
  fflush(g_logFile);
}

void R_LogTextF(const char *fmt, ...) {
  // Tested before formatting, so a call costs little while the log is off. Text beyond 1023
  // characters is cut.
  if (!g_logFile || LogFrames() == 0) return;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  R_LogText(text);
}

void R_OpenLogFile() {
  // Held until the heading is written, which is why that goes straight to the file: R_LogText
  // takes the same lock, and std::mutex must not be locked twice by one thread.
  std::lock_guard<std::mutex> lock(g_logLock);
  if (g_logFile) return;
  const std::string path = R_LogFilePath();
  if (path.empty()) return;
  // Opening for writing empties an existing file, so the log holds just the latest run of logged
  // frames.
  g_logFile = fopen(path.c_str(), "wt");
  if (!g_logFile) return;
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%a %b %e %H:%M:%S %Y", &local);
  fprintf(g_logFile, "%s\n\n", stamp);  // the date's own newline, then the format's
  fflush(g_logFile);
}

void R_CloseLogFile() {
  std::lock_guard<std::mutex> lock(g_logLock);
  if (g_logFile) fclose(g_logFile);
  g_logFile = nullptr;
}

void R_LogFileFrame() {
  const dvar_t *d = Dvar_FindVar("r_logFile");
  // Counted down only while the file is open, so the present that opens it uses up no frame. With
  // r_logFile at 2, the first present opens the file, the second leaves 1 and the third reaches 0
  // and closes it: two full frames are logged. If opening fails, the count stands still and the
  // next present tries again.
  if (d && d->current.integer && g_logFile) Dvar_SetIntFromSource(d, d->current.integer - 1, DVAR_SOURCE_INTERNAL);
  if (!d || d->current.integer == 0) R_CloseLogFile();
  else R_OpenLogFile();
}

const char *R_TechniqueTypeName(int type) {
  if (type < 0 || type > TECHNIQUE_COUNT) return "?";
  return techniqueTypeRows[type].logName;
}

void R_LogStateBits0(uint32_t changed, uint32_t bits) {
  // Source factor in bits 0-3, destination in 4-7, operation in 8-10, hence the mask 0x7FF;
  // separate alpha repeats this 16 bits higher. The low bits 0x165 print "Add( SrcAlpha,
  // InvSrcAlpha )".
  BlendLine("Blend         ", Mark(changed, 0x7FF), (bits >> 8) & 7, bits & 0xF, (bits >> 4) & 0xF);
  BlendLine("SeparateAlpha ", Mark(changed, 0x7FF0000), (bits >> 24) & 7, (bits >> 16) & 0xF, (bits >> 20) & 0xF);
  // Disabled has a bit of its own, 0x800, so a field of 0 is not a named state and prints as
  // unknown, as does 0x1800, where that bit is combined with a test.
  static const named_value_t alphaTest[4] = {
      {0x800, "Disabled"}, {0x1000, "GT0"}, {0x2000, "LT128"}, {0x3000, "GE128"}};
  ValueLine(Mark(changed, 0x3800), "AlphaTest", bits & 0x3800, alphaTest, 4);
  // One flag covers red, green and blue, so the same word is printed for all three; alpha has its
  // own.
  const char *rgb = (bits & GFXS0_COLORWRITE_RGB) ? "true" : "false";
  R_LogTextF("---------- (%c)Color Write   : ", Mark(changed, 0x18000000));
  R_LogTextF("%s, %s, %s, ", rgb, rgb, rgb);
  R_LogTextF("%s\n", (bits & GFXS0_COLORWRITE_ALPHA) ? "true" : "false");
  static const named_value_t cull[3] = {{0x4000, "None"}, {0x8000, "Back"}, {0xC000, "Front"}};
  ValueLine(Mark(changed, GFXS0_CULL_MASK), "Cull Face", bits & GFXS0_CULL_MASK, cull, 3);
}

void R_LogStateBits1(uint32_t changed, uint32_t bits) {
  EnableLine(Mark(changed, GFXS1_DEPTHWRITE), "Depth Write", (bits & GFXS1_DEPTHWRITE) != 0);
  // Bit 2 turns the test off, while bits 4 and 8 choose the comparison. Both clear is Always,
  // which is listed apart from Disabled.
  static const named_value_t depth[5] = {{2, "Disabled"}, {4, "Less"}, {12, "LessEqual"}, {8, "Equal"}, {0, "Always"}};
  ValueLine(Mark(changed, 0xE), "Depth Test", bits & 0xE, depth, 5);
  // All four values of this two-bit field are named, so the unknown line cannot appear here.
  static const named_value_t offset[4] = {{0, "0"}, {16, "1"}, {32, "2"}, {48, "shadowmap"}};
  ValueLine(Mark(changed, 0x30), "Polygon Offset", bits & 0x30, offset, 4);
  // Front and back have separate enable bits, so one side can print its full five lines while the
  // other prints only that it is disabled.
  StencilSide(changed, bits, "Front", GFXS1_STENCIL_FRONT_ENABLE, GFXS1_STENCIL_FRONT_FUNC_SHIFT,
              GFXS1_STENCIL_FRONT_PASS_SHIFT, GFXS1_STENCIL_FRONT_FAIL_SHIFT, GFXS1_STENCIL_FRONT_ZFAIL_SHIFT);
  StencilSide(changed, bits, "Back", GFXS1_STENCIL_BACK_ENABLE, GFXS1_STENCIL_BACK_FUNC_SHIFT,
              GFXS1_STENCIL_BACK_PASS_SHIFT, GFXS1_STENCIL_BACK_FAIL_SHIFT, GFXS1_STENCIL_BACK_ZFAIL_SHIFT);
}

// Source-position tables of the compiled scripts, the copies of their source texts, and the
// compile-error report that quotes the offending line with a marker under its column.
#include "script/scr_debugreport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/scr_parsetree.h"
#include "universal/universal_public.h"

namespace {

// Maps positions in compiled script code back to file, line and column, and quotes the source line
// in error reports. The loader adds a copy of each source text and the compiler records source
// offsets as it emits opcodes. A lookup then goes from code position to opcode record, to that
// record's slice of offsets, to the source text that covers it. All of this lives in one set of
// tables per script instance, and Scr_InitSourcePosTables must run before anything is recorded or
// found. The compile-error functions print the report to the console and then raise the engine
// error.
struct scr_opcode_pos_t {
  uint32_t codePos;
  // The record owns the slice of positions that starts here and runs for sourcePosCount entries.
  // Slices follow each other in record order, so cutting positions back to this index drops this
  // record's entries and those of later records.
  uint32_t sourcePosIndex;
  uint32_t sourcePosCount;
};

struct scr_source_pos_t {
  // Offset into the file's text. The values -1 and -2 are placeholders that a later call replaces
  // with a real offset.
  int sourcePos;
  int flags;
};

struct scr_source_buffer_t {
  int codePos;  // -1: none
  std::string fileName;
  std::string text;  // lines zero-terminated
  int length;        // -1: the file was not found
};

struct scr_debug_tables_t {
  bool active = false;
  std::vector<scr_opcode_pos_t> opcodes;
  std::vector<scr_source_pos_t> positions;
  std::vector<scr_source_buffer_t> buffers;
  // Code position of the record opened last. Further calls for the same position append to that
  // record instead of opening another.
  int recordingCodePos = -1;
  // Index in positions of the latest entry still holding the placeholder -1, or -1 when none
  // waits. The next field does the same for -2.
  int pendingMinus1 = -1;
  int pendingMinus2 = -1;
  int current = -1;  // the buffer compile errors quote
};

scr_debug_tables_t g_tables[SCRIPT_INSTANCE_MAX];

// Kept outside the tables and shared by both instances, so the last error can still be read after
// the tables are dropped.
char g_lastText[1024];
int g_lastPos = -1;

struct capacities_t {
  size_t opcodes, positions, buffers;
};
// Amounts to reserve, not limits: the vectors can grow past them.
constexpr capacities_t kCapacities[SCRIPT_INSTANCE_MAX] = {{262144, 393216, 256}, {16384, 16, 16}};

bool Recording(scr_instance_t inst) {
  return scrDebugSwitches[inst].debugInfo && g_tables[inst].active && Scr_CompileState(inst).developerState != 2;
}

// The line holding an offset of a zero-separated text: its number, its start and the column.
struct line_at_t {
  int line;
  int start;
  int column;
};
line_at_t LineAt(const scr_source_buffer_t *buffer, int offset) {
  if (!buffer || buffer->length <= 0 || offset < 0) return {1, 0, 0};
  if (offset > buffer->length) offset = buffer->length;
  int line = 1, start = 0;
  for (int i = 0; i < offset; i++) {
    if (buffer->text[i] == 0) {
      line++;
      start = i + 1;
    }
  }
  return {line, start, offset - start};
}

// The line copied with tabs as spaces, at most 1,023 characters, a final CR dropped.
void CopyLine(const scr_source_buffer_t *buffer, int start, char *out) {
  // The caller's buffer must hold 1,024 bytes, because the terminator follows up to 1,023
  // characters.
  int n = 0;
  if (buffer && buffer->length > 0) {
    for (int i = start; i < buffer->length && buffer->text[i] && n < 1023; i++)
      out[n++] = buffer->text[i] == '\t' ? ' ' : buffer->text[i];
  }
  if (n && out[n - 1] == '\r') n--;
  out[n] = 0;
}

void PrintSourcePos(const scr_source_buffer_t *buffer, int offset, int channel, const char *fileName) {
  const line_at_t at = LineAt(buffer, offset);
  char line[1024];
  CopyLine(buffer, at.start, line);
  char text[1100];
  snprintf(text, sizeof(text), "(file '%s', line %d)\n", fileName, at.line);
  Com_PrintMessage(channel, text, 0);
  snprintf(text, sizeof(text), "%s\n", line);
  Com_PrintMessage(channel, text, 0);
  // One space per source character lines up with the printed line because CopyLine turns a tab
  // into a single space. Column 3 gives three spaces and then the star.
  std::string marker(static_cast<size_t>(at.column), ' ');
  marker += "*\n";
  Com_PrintMessage(channel, marker.c_str(), 0);
}

// Null when no text is current, the index is out of range or the file was not found. An empty file
// has length 0 and still counts as a buffer.
const scr_source_buffer_t *CurrentBuffer(scr_instance_t inst) {
  const scr_debug_tables_t &t = g_tables[inst];
  if (t.current < 0 || t.current >= static_cast<int>(t.buffers.size())) return nullptr;
  const scr_source_buffer_t &b = t.buffers[t.current];
  return b.length >= 0 ? &b : nullptr;
}

// Searches from the newest buffer back for one that starts at or before the position. With buffers
// added at 10, 200 and 500, position 350 belongs to the one at 200. Buffers without code, marked
// -1, are skipped.
const scr_source_buffer_t *FindSourceBuffer(scr_instance_t inst, uint32_t codePos) {
  const scr_debug_tables_t &t = g_tables[inst];
  for (size_t i = t.buffers.size(); i-- > 0;) {
    if (t.buffers[i].codePos >= 0 && static_cast<uint32_t>(t.buffers[i].codePos) <= codePos) return &t.buffers[i];
  }
  return nullptr;
}

// Relies on the records being in ascending code order, which Scr_RecordSourcePos keeps. With
// records at 10, 14 and 20, position 15 ends with lo at 2 and returns the record at 14. A position
// before the first record returns null.
const scr_opcode_pos_t *FindOpcodeRecord(scr_instance_t inst, uint32_t codePos) {
  const std::vector<scr_opcode_pos_t> &records = g_tables[inst].opcodes;
  size_t lo = 0, hi = records.size();
  while (lo < hi) {  // first record past the position
    const size_t mid = (lo + hi) / 2;
    if (records[mid].codePos <= codePos) lo = mid + 1;
    else hi = mid;
  }
  return lo ? &records[lo - 1] : nullptr;
}

// The source offset of a program offset's opcode (the position points just past the opcode).
bool SourceOfCodePos(scr_instance_t inst, uint32_t offset, int posIndex, const scr_source_buffer_t **buffer,
                     int *sourcePos) {
  // Offset 0 has no opcode before it, and subtracting 1 would wrap to the largest unsigned value
  // and match the last record.
  if (!scrDebugSwitches[inst].debugInfo || !g_tables[inst].active || offset == 0) return false;
  // Stepping back one byte selects the opcode just passed. For an opcode at 14 the offset is 15,
  // and searching for 15 itself could find the next opcode if one starts there.
  const scr_opcode_pos_t *record = FindOpcodeRecord(inst, offset - 1);
  *buffer = FindSourceBuffer(inst, offset - 1);
  if (!record || !*buffer) return false;
  const std::vector<scr_source_pos_t> &positions = g_tables[inst].positions;
  // An index past the opcode's own positions (a damaged saved stack) falls back to its last one.
  uint32_t within = static_cast<uint32_t>(posIndex < 0 ? 0 : posIndex);
  if (record->sourcePosCount && within >= record->sourcePosCount) within = record->sourcePosCount - 1;
  const uint32_t index = record->sourcePosIndex + within;
  *sourcePos = record->sourcePosCount && index < positions.size() ? positions[index].sourcePos : -1;
  return true;
}

const char *SideName(scr_instance_t inst) { return inst == SCRIPTINSTANCE_SERVER ? "Server" : "Client"; }

}  // namespace

// ---------------------------------------------------------------- tables

void Scr_InitSourcePosTables(scr_instance_t inst) {
  scr_debug_tables_t &t = g_tables[inst];
  // Assigning a fresh value also clears the pending indices and the current buffer, which would
  // otherwise point into the old vectors.
  t = scr_debug_tables_t{};
  t.active = true;
  t.opcodes.reserve(kCapacities[inst].opcodes);
  t.positions.reserve(kCapacities[inst].positions);
  t.buffers.reserve(kCapacities[inst].buffers);
}

void Scr_ShutdownSourcePosTables(scr_instance_t inst) { g_tables[inst] = scr_debug_tables_t{}; }

// Attaches a source offset to the opcode emitted last, so it must be called after that opcode is
// in place. An opcode can collect several offsets, which posIndex later selects in the order they
// were recorded.
void Scr_RecordSourcePos(scr_instance_t inst, int sourcePos, int flags) {
  if (!Recording(inst)) return;
  scr_debug_tables_t &t = g_tables[inst];
  const scr_compile_state_t &s = Scr_CompileState(inst);
  // Bit 1 is kept just for the start of a statement. The test for filling a -1 placeholder below
  // depends on this.
  if (!s.statementStart) flags &= ~1;
  const int codePos = s.lastOpcodePos;
  if (codePos < 0) return;
  if (t.opcodes.empty() || t.recordingCodePos != codePos) {
    // Code taken back (a discarded function, a merged opcode) leaves records past the position.
    while (!t.opcodes.empty() && static_cast<int>(t.opcodes.back().codePos) >= codePos) {
      // With records at 10, 14 and 20 and a new one at 14, both 20 and 14 are removed along with
      // their offsets. This keeps the code order that the binary search needs.
      t.positions.resize(t.opcodes.back().sourcePosIndex);
      t.opcodes.pop_back();
    }
    // The cut above may have removed a waiting placeholder. Its index would soon refer to an
    // unrelated entry.
    if (t.pendingMinus1 >= static_cast<int>(t.positions.size())) t.pendingMinus1 = -1;
    if (t.pendingMinus2 >= static_cast<int>(t.positions.size())) t.pendingMinus2 = -1;
    t.opcodes.push_back({static_cast<uint32_t>(codePos), static_cast<uint32_t>(t.positions.size()), 0});
    t.recordingCodePos = codePos;
  }
  scr_opcode_pos_t &record = t.opcodes.back();
  const int index = static_cast<int>(record.sourcePosIndex + record.sourcePosCount);
  // The new entry starts zeroed, so the OR into flags below begins from 0.
  t.positions.resize(static_cast<size_t>(index) + 1);
  t.positions[index].sourcePos = sourcePos;
  t.positions[index].flags |= flags;
  if (sourcePos == -1) {
    t.pendingMinus1 = index;
  } else if (sourcePos == -2) {
    t.pendingMinus2 = index;
  } else if (t.pendingMinus1 >= 0 && t.pendingMinus1 < index && (flags & 1)) {
    // If entry 7 holds -1 and a statement start at offset 350 is recorded as entry 9, entry 7
    // becomes 350 as well.
    t.positions[t.pendingMinus1].sourcePos = sourcePos;
    t.pendingMinus1 = -1;
  }
  record.sourcePosCount++;
}

// Takes back the latest offset of the last record. The record itself stays, possibly with a count
// of 0, and lookups allow for that.
void Scr_UnrecordSourcePos(scr_instance_t inst) {
  if (!Recording(inst)) return;
  scr_debug_tables_t &t = g_tables[inst];
  if (t.opcodes.empty() || !t.opcodes.back().sourcePosCount) return;
  scr_opcode_pos_t &record = t.opcodes.back();
  record.sourcePosCount--;
  t.positions.resize(record.sourcePosIndex + record.sourcePosCount);
}

// Fills the latest -2 placeholder and marks it with flag 4. The bounds check is needed because
// taking back code or an offset can shorten positions while the index is still waiting.
void Scr_PatchPendingSourcePos(scr_instance_t inst, int sourcePos) {
  if (!Recording(inst)) return;
  scr_debug_tables_t &t = g_tables[inst];
  if (t.pendingMinus2 < 0 || t.pendingMinus2 >= static_cast<int>(t.positions.size())) {
    t.pendingMinus2 = -1;
    return;
  }
  t.positions[t.pendingMinus2].sourcePos = sourcePos;
  t.positions[t.pendingMinus2].flags |= 4;
  t.pendingMinus2 = -1;
}

int Scr_AddSourceBuffer(const char *fileName, scr_instance_t inst, int codePos, const char *text, int length) {
  scr_debug_tables_t &t = g_tables[inst];
  if (!t.active) {
    t.current = -1;
    return -1;
  }
  scr_source_buffer_t b;
  b.codePos = codePos;
  b.fileName = fileName;
  // Length -1 for a missing file stays distinct from 0 for an empty one; CurrentBuffer depends on
  // the difference.
  b.length = text ? length : -1;
  if (text && length > 0) {
    b.text.assign(text, static_cast<size_t>(length));
    for (int i = 0; i < length; i++) {
      // Line ends are overwritten in place, so source offsets still match the original text. In a
      // CR LF pair just the LF becomes zero and CopyLine drops the CR; a lone CR ends a line by
      // itself. Turning both into zeros would count two lines.
      if (b.text[i] == '\n' || (b.text[i] == '\r' && (i + 1 >= length || b.text[i + 1] != '\n'))) b.text[i] = 0;
    }
  }
  t.buffers.push_back(std::move(b));
  t.current = static_cast<int>(t.buffers.size()) - 1;
  return t.current;
}

// The index is stored unchecked; CurrentBuffer treats one out of range as no buffer.
void Scr_SetCurrentSourceBuffer(scr_instance_t inst, int index) { g_tables[inst].current = index; }
int Scr_GetCurrentSourceBuffer(scr_instance_t inst) { return g_tables[inst].current; }

int Scr_SourceBufferCount(scr_instance_t inst) { return static_cast<int>(g_tables[inst].buffers.size()); }
int Scr_OpcodeRecordCount(scr_instance_t inst) { return static_cast<int>(g_tables[inst].opcodes.size()); }

// The outputs are left untouched when it returns false.
bool Scr_FindSourcePosOfCode(scr_instance_t inst, uint32_t offset, int posIndex, std::string *fileName, int *line,
                             int *column) {
  const scr_source_buffer_t *buffer = nullptr;
  int sourcePos = -1;
  if (!SourceOfCodePos(inst, offset, posIndex, &buffer, &sourcePos)) return false;
  const line_at_t at = LineAt(buffer, sourcePos);
  *fileName = buffer->fileName;
  *line = at.line;
  *column = at.column;
  return true;
}

// ---------------------------------------------------------------- printing

void Scr_PrintSourcePos(const char *fileName, int sourcePos, scr_instance_t inst, int channel) {
  (void)inst;
  scr_source_buffer_t none{-1, fileName, "", -1};
  const scr_source_buffer_t *current = CurrentBuffer(inst);
  PrintSourcePos(current ? current : &none, sourcePos, channel, fileName);
}

bool Scr_PrintProgramPos(scr_instance_t inst, int channel, int posIndex, uint32_t offset) {
  const scr_source_buffer_t *buffer = nullptr;
  int sourcePos = -1;
  if (!SourceOfCodePos(inst, offset, posIndex, &buffer, &sourcePos)) return false;
  PrintSourcePos(buffer, sourcePos, channel, buffer->fileName.c_str());
  return true;
}

void Scr_GetCodePosLineText(char *out, const uint8_t *codePos, scr_instance_t inst) {
  out[0] = 0;
  const scr_instance_state_t &s = Scr_Inst(inst);
  // The end of the program is accepted too, since a position just past the last opcode equals
  // programBase + programSize.
  if (!s.programBase || codePos < s.programBase || codePos > s.programBase + s.programSize) return;
  const scr_source_buffer_t *buffer = nullptr;
  int sourcePos = -1;
  if (!SourceOfCodePos(inst, static_cast<uint32_t>(codePos - s.programBase), 0, &buffer, &sourcePos)) return;
  CopyLine(buffer, LineAt(buffer, sourcePos).start, out);
}

// ---------------------------------------------------------------- compile errors

void Scr_CompileError(scr_instance_t inst, int sourcePos, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  snprintf(g_lastText, sizeof(g_lastText), "%s", text);
  g_lastPos = sourcePos;
  scr_instance_state_t &s = Scr_Inst(inst);
  // During a notify the error is stored instead of raised, and an earlier stored message is kept.
  // The function then returns, so its callers must cope with continuing after an error.
  if (s.inNotify) {
    if (!s.errorMessage) Scr_RecordErrorMessage(inst, text);
    return;
  }
  // The parse nodes are released before the engine error is raised. The message has already been
  // formatted into text, so it does not depend on them.
  Scr_ShutdownAllocNode(inst);
  const char *side = SideName(inst);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "\n");
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "******* %s script compile error *******\n", side);
  char line[1024] = "";
  const scr_source_buffer_t *current = scrDebugSwitches[inst].debugInfo ? CurrentBuffer(inst) : nullptr;
  if (current) {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%s: ", text);
    PrintSourcePos(current, sourcePos, CON_CHANNEL_PARSERSCRIPT, current->fileName.c_str());
    CopyLine(current, LineAt(current, sourcePos).start, line);
  } else {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%s\n", text);
  }
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "************************************\n");
  Com_Error(ERR_SCRIPT_DROP, "\x15 %s script compile error\n%s\n%s\n(see console for details)\n", side, text, line);
}

void Scr_CompileErrorAtCodePos(scr_instance_t inst, int codePos, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  snprintf(g_lastText, sizeof(g_lastText), "%s", text);
  // Link errors know a code position but no source offset, so -1 is stored.
  g_lastPos = -1;
  const char *side = SideName(inst);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "\n");
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "******* %s script compile error *******\n", side);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%s: ", text);
  // A negative position becomes 0, which the lookup rejects, so the report falls back to printing
  // the raw number.
  const uint32_t offset = static_cast<uint32_t>(codePos < 0 ? 0 : codePos);
  if (!Scr_PrintProgramPos(inst, CON_CHANNEL_PARSERSCRIPT, 0, offset))
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "@ %d\n", codePos);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "************************************\n");
  char line[1024] = "";
  const scr_source_buffer_t *buffer = nullptr;
  int sourcePos = -1;
  if (SourceOfCodePos(inst, offset, 0, &buffer, &sourcePos)) CopyLine(buffer, LineAt(buffer, sourcePos).start, line);
  Com_Error(ERR_SCRIPT_DROP, "\x15%s script compile error\n%s\n%s\n(see console for details)\n", side, text, line);
}

const char *Scr_LastCompileErrorText() { return g_lastText; }
int Scr_LastCompileErrorPos() { return g_lastPos; }
// Empty text is what marks that there is no error; a position of -1 is also stored by link errors.
void Scr_ClearLastCompileError() {
  g_lastText[0] = 0;
  g_lastPos = -1;
}

// When lowercasing yields another id, the compile's reference count moves from the old id to the
// new one, so the record matches the id that the tree now holds. An unchanged id needs no
// accounting.
scr_string_t Scr_LowercaseCompileName(scr_string_t id) {
  const scr_instance_t inst = Scr_ParseInstance();
  const scr_string_t lower = Scr_LowercaseStringId(inst, id, 0);
  if (lower != id) {
    Scr_CompileRefHanded(inst, id);
    Scr_CompileRefTaken(inst, lower);
  }
  return lower;
}

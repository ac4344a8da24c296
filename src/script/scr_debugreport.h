#pragma once
// Source-position tables and source-text copies of the compiled scripts (kept with debug info).
#include <cstdint>
#include <string>

#include "script/script_public.h"
#include "universal/universal_public.h"

// Creates the tables of a load pass (with their initial capacities) and resets the recording.
void Scr_InitSourcePosTables(scr_instance_t inst);
// Drops the tables and the source copies (with the compiled scripts).
void Scr_ShutdownSourcePosTables(scr_instance_t inst);
// Appends a copy of a file's text (lines zero-terminated; text null for a missing file, length -1)
// that becomes the current source text of compile errors; returns its index, -1 without tables.
int Scr_AddSourceBuffer(const char *fileName, scr_instance_t inst, int codePos, const char *text, int length);
// The buffer compile errors quote: the loader puts back the including file's after an include.
void Scr_SetCurrentSourceBuffer(scr_instance_t inst, int index);
int Scr_GetCurrentSourceBuffer(scr_instance_t inst);
int Scr_SourceBufferCount(scr_instance_t inst);
int Scr_OpcodeRecordCount(scr_instance_t inst);
// Where a program offset (just past its opcode) is in the source; false without the tables.
bool Scr_FindSourcePosOfCode(scr_instance_t inst, uint32_t offset, int posIndex, std::string *fileName, int *line,
                             int *column);
// Prints "(file '%s', line %d)", the line and the marker under the column, for an offset of the
// current source text.
void Scr_PrintSourcePos(const char *fileName, int sourcePos, scr_instance_t inst, int channel);
// Prints the source position of a program offset; false when the tables cannot place it.
bool Scr_PrintProgramPos(scr_instance_t inst, int channel, int posIndex, uint32_t offset);
// The text of the source line of a code position (1,024 bytes), or "".
void Scr_GetCodePosLineText(char *out, const uint8_t *codePos, scr_instance_t inst);
// Link-time compile error at a program offset: the report and the engine error.
VK_NORETURN void Scr_CompileErrorAtCodePos(scr_instance_t inst, int codePos, const char *fmt, ...) VK_PRINTF(3, 4);

#pragma once
// What the compiler front uses of the script loader and of the error reports.
#include "script/script_public.h"
#include "universal/universal_public.h"

// ---------------------------------------------------------------- loader (source reader)
// Makes the reader hand out the prefix and then the text (zero-terminated; both must live until
// the parse ends).
void Scr_SetSourceInput(const char *prefix, const char *text);
// Copies characters into buf until n characters, a line feed (copied) or the end of the text;
// returns how many were copied (0 at the end).
int Scr_ReadSourceLine(char *buf, int n);

// ---------------------------------------------------------------- error reports
// Reports a compile error at a source offset and ends the load with an engine error; while a
// notification is being delivered it only records the message and returns.
void Scr_CompileError(scr_instance_t inst, int sourcePos, const char *fmt, ...) VK_PRINTF(3, 4);
// The message and offset of the last compile error reported (for reports and tests).
const char *Scr_LastCompileErrorText();
int Scr_LastCompileErrorPos();
void Scr_ClearLastCompileError();
// The interned lower-case form of a name, in the instance being parsed, with no user bits; the
// reference of the name it replaces is dropped.
scr_string_t Scr_LowercaseCompileName(scr_string_t id);

// ---------------------------------------------------------------- the tree's string references
// The scanner takes a reference for each name and string it reads, and compiling hands each on (to
// a user bit, the byte code or a table) or drops it. The compiler keeps count of those it holds, so
// that the ones a failed compile never handed on are dropped when the load pass ends: a script
// that fails to compile again and again holds no more references than one that was never loaded.
void Scr_CompileRefTaken(scr_instance_t inst, scr_string_t id);
void Scr_CompileRefHanded(scr_instance_t inst, scr_string_t id);
// True when every reference taken has been handed on, none twice, and every constant vector
// made has been emitted or released, as after every file compiled through (for tests).
bool Scr_CompileRefsSettled(scr_instance_t inst);
// A file compiled through: the counts start again from 0 for the next one.
void Scr_SettleCompileRefs(scr_instance_t inst);
// Drops the references and releases the vectors held; the end of the load pass calls it.
void Scr_ReleaseCompileRefs(scr_instance_t inst);

#pragma once
// The text parser: nested parse sessions per thread and the tokenizer.
#include "universal/com_types.h"

void Com_InitParse();
void Com_BeginParseSession(const char *name);
void Com_EndParseSession();
// The next token, crossing line breaks; empty at the end of the text.
const char *Com_Parse(const char **data_p);
// Mode setters for the current session, used right after it opens.
void Com_SetCSV(bool on);
// Tokens; a null cursor value means the text is exhausted.
const char *Com_ParseToken(const char **data_p, bool allowLineBreaks);
// The next token on the current line only (empty at a line break).
const char *Com_ParseOnLine(const char **data_p);
void Com_SkipRestOfLine(const char **data_p);

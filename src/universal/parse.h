#pragma once
// The text parser: nested parse sessions per thread and the tokenizer.
#include "universal/com_types.h"

void Com_InitParse();
void Com_BeginParseSession(const char *name);
void Com_EndParseSession();
// The next token, crossing line breaks; empty at the end of the text.
const char *Com_Parse(const char **data_p);

// Closes every parse session of the calling thread (the error clean-up).
void Com_ResetParseSessions();

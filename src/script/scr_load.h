#pragma once
// The loader's own routines beside the load pass of scr_compiler.h.
#include <string>

#include "script/script_public.h"

// The whole text of a loose file; false when it cannot be read.
bool Scr_ReadLooseText(const char *path, std::string *text);
// The text of a raw-file asset while fast files are in use; false otherwise.
bool Scr_ReadRawText(const char *path, std::string *text);
// Reads a script file's text (by fs_game, useFastFile: the loose file or the raw-file asset) and
// adds its source buffer; false when it does not exist.
bool Scr_ReadSourceBuffer(scr_instance_t inst, int codePos, const char *canonicalName, const char *path,
                          std::string *text);
// A script name written in a script must be a game path: otherwise a compile error at the offset.
void Scr_CheckScriptName(scr_instance_t inst, const char *written, int sourcePos);

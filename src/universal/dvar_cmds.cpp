// The console face of the dvar registry (typing a dvar's name, the set/toggle/reset/list family)
// and the dvar texts other subsystems store or send: configuration lines, info strings,
// configuration values and dvar list files.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sys/sys_public.h"
#include "universal/cmd.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/localize.h"
#include "universal/parse.h"
#include "universal/q_shared.h"

namespace {
// Turns tokenised console commands into calls on the dvar registry, and registry values back into
// text. A typed line reaches a handler through the command arguments; the handler checks the name,
// joins the remaining words into one value and passes it to Dvar_SetCommand, so the registry
// decides whether it is accepted. The writers work the other way, as callbacks that get one dvar
// at a time plus a context pointer naming the mask, buffer or file. Console and dump output passes
// values through Dvar_SafeText, and a separate scanner masks secrets in a raw command line before
// it is echoed.
constexpr int kCombinedSize = 4096;

// A number toggled with no values given: 0 and 1 where the range holds both, else one end of the
// range to the other.
template <typename T>
T ToggledValue(T current, T min, T max) {
  // With a range of 0 to 10, a current 0 becomes 1 and any other value, such as 5, becomes 0. With
  // a range of 2 to 8, a current 2 becomes 8 and anything else goes to 2.
  if (min <= T(0) && max >= T(1)) return current == T(0) ? T(1) : T(0);
  return current == min ? max : min;
}

// Steps a dvar without being told the values to use, and returns false when its type has no
// natural next value. The sets use the external source, so they count as console input rather than
// as the engine's own.
bool ToggleSimple(const dvar_t *dvar) {
  switch (dvar->type) {
    case DVAR_TYPE_BOOL:
      Dvar_SetBoolFromSource(dvar, !dvar->current.enabled, DVAR_SOURCE_EXTERNAL);
      return true;
    case DVAR_TYPE_INT: {
      const int value = ToggledValue(dvar->current.integer, dvar->domain.integer.min, dvar->domain.integer.max);
      Dvar_SetIntFromSource(dvar, value, DVAR_SOURCE_EXTERNAL);
      return true;
    }
    case DVAR_TYPE_FLOAT: {
      const float value = ToggledValue(dvar->current.value, dvar->domain.value.min, dvar->domain.value.max);
      Dvar_SetFloatFromSource(dvar, value, DVAR_SOURCE_EXTERNAL);
      return true;
    }
    case DVAR_TYPE_ENUM: {
      const int count = dvar->domain.enumeration.stringCount;
      // An empty choice list has no next entry, and the modulo below would divide by zero.
      if (count <= 0) return false;
      // Wraps past the last choice: with three choices, index 2 gives (2 + 1) % 3 = 0.
      Dvar_SetIntFromSource(dvar, (dvar->current.integer + 1) % count, DVAR_SOURCE_EXTERNAL);
      return true;
    }
    default:
      Com_Printf(CON_CHANNEL_DONT_FILTER, "'toggle' with no arguments makes no sense for dvar '%s'\n", dvar->name);
      return false;
  }
}

// An enum value given as a choice index stands for that choice's text.
const char *ToggleValue(const dvar_t *dvar, const char *value) {
  if (dvar->type == DVAR_TYPE_ENUM) {
    // An empty result means the text is not a usable index, so it is taken as the choice's own
    // text.
    const char *choice = Dvar_IndexStringToEnumString(dvar, value);
    if (choice[0]) return choice;
  }
  return value;
}

// With a value list, finds the current value in it and moves to the one after. For "toggle x 1 2
// 3", a current 1 gives 2, 2 gives 3, and 3 goes back to 1. True means a value was handed to the
// registry, not that the registry accepted it.
bool Toggle() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: %s <variable> <optional value sequence>\n", Cmd_GetArg(0));
    return false;
  }
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1));
  if (!dvar) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "toggle failed: dvar '%s' not found.\n", Cmd_GetArg(1));
    return false;
  }
  if (Cmd_Argc() == 2) return ToggleSimple(dvar);
  char current[1024];
  // Holds the starting value in a local buffer, so the comparisons below do not depend on whatever
  // storage the display text came from.
  I_strncpyz(current, Dvar_DisplayableValue(dvar), sizeof(current));
  // The last value is not compared, because it has no successor; a match there falls out of the
  // loop to the wrap below.
  for (int i = 2; i + 1 < Cmd_Argc(); ++i) {
    // The match is on text, ignoring case, so a number has to be written the way the dvar displays
    // it.
    if (!I_stricmp(current, ToggleValue(dvar, Cmd_GetArg(i)))) {
      Dvar_SetCommand(dvar->name, ToggleValue(dvar, Cmd_GetArg(i + 1)));
      return true;
    }
  }
  // Reached when the current value is the last in the list or not in it at all. With a single
  // value given, the loop never runs and that value is simply set.
  Dvar_SetCommand(dvar->name, ToggleValue(dvar, Cmd_GetArg(2)));
  return true;
}

// The set family; returns the name when the value was applied (or refused by the registry).
const char *SetCommon(const char *usage) {
  if (Cmd_Argc() < 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", usage);
    return nullptr;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return nullptr;
  }
  char combined[kCombinedSize];
  // Everything after the name becomes the value, so "set x a b" stores "a b" without needing
  // quotes.
  Dvar_GetCombinedString(2, combined);
  Dvar_SetCommand(name, combined);
  return name;
}

// The dvar is looked up only after the set, because setting an unknown name is what creates it.
// The flag is added to those already present, and a usage or name error leaves the flags
// untouched.
void SetAndFlag(const char *usage, uint16_t flag) {
  if (const char *name = SetCommon(usage))
    if (dvar_t *dvar = Dvar_FindVar(name)) dvar->flags |= flag;
}

// Callback for Dvar_ForEach; the context is the filter text, or null to print every dvar. Each
// flag letter has a fixed column, so an archived, latched dvar starts with four blanks, then "AL",
// then one blank.
void PrintListLine(const dvar_t *dvar, void *context) {
  const char *filter = static_cast<const char *>(context);
  if (filter && !Com_Filter(filter, dvar->name)) return;
  const uint16_t f = dvar->flags;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%c%c%c%c%c%c%c %s \"%s\"\n",
             (f & (DVAR_SERVERINFO | DVAR_SCRIPTINFO)) ? 'S' : ' ', (f & DVAR_USERINFO) ? 'U' : ' ',
             (f & DVAR_ROM) ? 'R' : ' ', (f & DVAR_INIT) ? 'I' : ' ', (f & DVAR_ARCHIVE) ? 'A' : ' ',
             (f & DVAR_LATCH) ? 'L' : ' ', (f & DVAR_CHEAT) ? 'C' : ' ', dvar->name,
             Dvar_SafeText(dvar, Dvar_DisplayableValue(dvar)));
}

// Carries the state of one dump through Dvar_ForEach, which passes callbacks only an untyped
// pointer.
struct DumpContext {
  int channel;
  const char *filter;
  int count;
};

void DumpLine(const dvar_t *dvar, void *context) {
  auto *dump = static_cast<DumpContext *>(context);
  // Counted before the filter is applied, so the total covers the whole registry and not just the
  // lines printed.
  ++dump->count;
  if (dump->filter && !Com_Filter(dump->filter, dvar->name)) return;
  char line[4096];
  char current[1024];
  // Copied out because the latched text may be asked for before the line is built, and both have
  // to be intact at that moment.
  I_strncpyz(current, Dvar_SafeText(dvar, Dvar_DisplayableValue(dvar)), sizeof(current));
  // A latched value that differs from the current one is a change still waiting to take effect, so
  // only then are both shown.
  if (Dvar_ValuesEqual(dvar->type, dvar->latched, dvar->current))
    Com_sprintf(line, sizeof(line), "      %s \"%s\"\n", dvar->name, current);
  else
    Com_sprintf(line, sizeof(line), "      %s \"%s\" -- latched \"%s\"\n", dvar->name, current,
                Dvar_SafeText(dvar, Dvar_DisplayableLatchedValue(dvar)));
  Com_PrintMessage(dump->channel, line, 0);
}

// Only 'seta'-style lines of valid names are written; a secret never reaches a file.
void WriteLine(const char *command, const dvar_t *dvar, const char *value, void *fileHandle) {
  if (Dvar_IsSecret(dvar)) return;
  char line[4096];
  // An invalid name or a line that does not fit skips this dvar entirely, so no cut-off line gets
  // into the file.
  if (!Dvar_FormatConfigLine(command, dvar->name, value, line, sizeof(line))) return;
  // The callback's untyped pointer leads to an int holding the file handle; it is not the handle
  // itself.
  const int f = *static_cast<const int *>(fileHandle);
  com_hooks.writeFile(line, static_cast<int>(strlen(line)), f);
}

void AddInfoKey(const dvar_t *dvar, void *context) {
  const auto *info = static_cast<const dvar_info_context_t *>(context);
  // One shared bit is enough: a mask with several flags selects dvars that have at least one of
  // them.
  if (dvar->flags & info->mask) Info_SetValueForKey(info->info, dvar->name, Dvar_DisplayableValue(dvar));
}
}  // namespace

// Joins the arguments from start onward with single spaces; no arguments gives an empty string.
// The buffer has to hold kCombinedSize bytes, since the size is not passed in.
void Dvar_GetCombinedString(int start, char *buffer) {
  int len = 0;
  buffer[0] = 0;
  const int argc = Cmd_Argc();
  for (int i = start; i < argc; ++i) {
    const char *token = Cmd_GetArg(i);
    const int tokenLen = static_cast<int>(strlen(token));
    // Leaves room for the separator and the terminator. A token that does not fit is dropped whole
    // along with everything after it, and as the space is written only after this test, the text
    // never ends in a stray separator.
    if (len + tokenLen + 1 >= kCombinedSize - 2) break;
    if (i > start) buffer[len++] = ' ';
    memcpy(buffer + len, token, tokenLen + 1);
    len += tokenLen;
  }
}

// Handles a line whose first word is a dvar's name: alone it prints the value, with more words it
// sets it. False means no such dvar exists, which leaves the caller free to treat the word as
// something else.
bool Dvar_Command() {
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(0));
  if (!dvar) return false;
  if (Cmd_Argc() == 1) {
    char current[1024];
    // The current text is saved before the default's text is requested, so both can appear in the
    // same message.
    I_strncpyz(current, Dvar_SafeText(dvar, Dvar_DisplayableValue(dvar)), sizeof(current));
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\"%s\" is: \"%s^7\" default: \"%s^7\"\n", dvar->name, current,
               Dvar_SafeText(dvar, Dvar_DisplayableResetValue(dvar)));
    if (!Dvar_ValuesEqual(dvar->type, dvar->latched, dvar->current))
      Com_Printf(CON_CHANNEL_DONT_FILTER, "latched: \"%s\"\n", Dvar_SafeText(dvar, Dvar_DisplayableLatchedValue(dvar)));
    Dvar_PrintDomain(dvar->type, dvar->domain);
    return true;
  }
  char combined[kCombinedSize];
  Dvar_GetCombinedString(1, combined);
  // Passes the registered name rather than the word as typed.
  Dvar_SetCommand(dvar->name, combined);
  return true;
}

void Dvar_Toggle_f() { Toggle(); }

void Dvar_TogglePrint_f() {
  if (!Toggle()) return;
  // Toggle returns true only after it has found this same name, so the result is used without a
  // null check.
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s toggled to %s\n", dvar->name,
             Dvar_SafeText(dvar, Dvar_DisplayableValue(dvar)));
}

void Dvar_Set_f() { SetCommon("USAGE: set <variable> <value>\n"); }
void Dvar_SetA_f() { SetAndFlag("USAGE: seta <variable> <value>\n", DVAR_ARCHIVE); }
void Dvar_SetS_f() { SetAndFlag("USAGE: sets <variable> <value>\n", DVAR_SERVERINFO); }
void Dvar_SetU_f() { SetAndFlag("USAGE: setu <variable> <value>\n", DVAR_USERINFO); }

void Dvar_SetFromDvar_f() {
  if (Cmd_Argc() != 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: setfromdvar <dest_dvar> <source_dvar>\n");
    return;
  }
  const dvar_t *source = Dvar_FindVar(Cmd_GetArg(2));
  if (!source) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar '%s' doesn't exist\n", Cmd_GetArg(2));
    return;
  }
  char text[1024];
  // Copied before the set, so the text cannot change underneath it even when source and
  // destination are the same dvar.
  I_strncpyz(text, Dvar_DisplayableValue(source), sizeof(text));
  // Has to come before the secret mark, since this call may be what creates the destination.
  Dvar_SetCommand(Cmd_GetArg(1), text);
  // A copy of a secret is a secret too.
  if (Dvar_IsSecret(source))
    if (const dvar_t *dest = Dvar_FindVar(Cmd_GetArg(1))) Dvar_MarkSecret(dest);
}

void Dvar_SetFromLocalizedStr_f() {
  if (Cmd_Argc() < 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: setFromLocalizedString <variable> <string>\n");
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return;
  }
  char combined[kCombinedSize];
  Dvar_GetCombinedString(2, combined);
  // A leading '@' makes the rest a localisation key: "@KEY" looks up "KEY". If the lookup gives
  // nothing, the text is stored as typed, with the '@'.
  if (combined[0] == '@') {
    const char *localized = Loc_LocalizeMessage(combined + 1, "dvar string", 1);
    if (localized && localized[0]) I_strncpyz(combined, localized, sizeof(combined));
  }
  Dvar_SetCommand(name, combined);
}

void Dvar_SetToTime_f() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: set <variable>\n");
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return;
  }
  Dvar_SetCommand(name, va("%i", Sys_Milliseconds()));
}

void Dvar_Reset_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: reset <variable>\n");
    return;
  }
  // Resetting is an ordinary set to the default value from the external source, so it goes through
  // the registry like a typed value.
  if (dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1))) Dvar_SetVariant(dvar, dvar->reset, DVAR_SOURCE_EXTERNAL);
  else Com_Printf(CON_CHANNEL_DONT_FILTER, "reset failed: dvar '%s' not found.\n", Cmd_GetArg(1));
}

void Dvar_List_f() {
  char filter[1024];
  const bool hasFilter = Cmd_Argc() > 1;
  if (hasFilter) I_strncpyz(filter, Cmd_GetArg(1), sizeof(filter));
  // The filter buffer is filled only when an argument was given, so null is passed otherwise
  // instead of uninitialised text. The total printed afterwards ignores the filter.
  Dvar_ForEach(PrintListLine, hasFilter ? filter : nullptr);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n%i total dvars\n", Dvar_GetCount());
}

void Dvar_Dump_f() { Dvar_Dump(CON_CHANNEL_DONT_FILTER, Cmd_Argc() > 1 ? Cmd_GetArg(1) : nullptr); }

void Dvar_Dump(int channel, const char *filter) {
  // Output meant only for the log file is pointless while logging is off, so the registry walk is
  // skipped.
  if (channel == CON_CHANNEL_LOGFILEONLY && !Dvar_GetIntByName("logfile")) return;
  Com_PrintMessage(channel, "=============================== DVAR DUMP ========================================\n", 0);
  char filterCopy[1024];
  // The caller may pass a command argument directly, as Dvar_Dump_f does; the copy keeps the
  // pattern stable for the whole walk.
  if (filter) I_strncpyz(filterCopy, filter, sizeof(filterCopy));
  DumpContext dump{channel, filter ? filterCopy : nullptr, 0};
  Dvar_ForEach(DumpLine, &dump);
  char line[256];
  Com_sprintf(line, sizeof(line), "\n%i total dvars\n%i dvar indexes\n", dump.count, Dvar_GetCount());
  Com_PrintMessage(channel, line, 0);
  Com_PrintMessage(channel, "=============================== END DVAR DUMP =====================================\n", 0);
}

void Dvar_RegisterBool_f() {
  if (Cmd_Argc() != 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: %s <name> <default>\n", Cmd_GetArg(0));
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return;
  }
  // Only a non-zero number counts as true: "2" gives true, while "0" and the word "true" both give
  // false.
  const bool value = atoi(Cmd_GetArg(2)) != 0;
  const dvar_t *dvar = Dvar_FindVar(name);
  // An external string dvar is what a plain set of an unknown name leaves behind, so it goes on to
  // registration and can gain a proper type. Any other existing dvar keeps its type and value.
  if (dvar && !(dvar->type == DVAR_TYPE_STRING && (dvar->flags & DVAR_EXTERNAL))) {
    if (dvar->type != DVAR_TYPE_BOOL) Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar '%s' is not a boolean dvar\n", name);
    return;
  }
  Dvar_RegisterBool(name, value, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_RegisterInt_f() {
  if (Cmd_Argc() != 5) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: %s <name> <default> <min> <max>\n", Cmd_GetArg(0));
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return;
  }
  bool overflowed[3];
  const int value = Dvar_ParseInt(Cmd_GetArg(2), &overflowed[0]);
  const int min = Dvar_ParseInt(Cmd_GetArg(3), &overflowed[1]);
  const int max = Dvar_ParseInt(Cmd_GetArg(4), &overflowed[2]);
  // Dvar_ParseInt stops at the 32-bit limit, so 3000000000 would otherwise be registered as
  // 2147483647; the command is refused instead.
  if (overflowed[0] || overflowed[1] || overflowed[2]) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar %s: default, min and max must be 32-bit integers\n", name);
    return;
  }
  if (min > max) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar %s: min %i should not be greater than max %i\n", name, min, max);
    return;
  }
  const dvar_t *dvar = Dvar_FindVar(name);
  if (dvar && !(dvar->type == DVAR_TYPE_STRING && (dvar->flags & DVAR_EXTERNAL))) {
    // An enum's value is an integer index, so an existing enum is passed over without a complaint.
    if (dvar->type != DVAR_TYPE_INT && dvar->type != DVAR_TYPE_ENUM)
      Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar '%s' is not an integer dvar\n", name);
    return;
  }
  Dvar_RegisterInt(name, value, min, max, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_RegisterFloat_f() {
  if (Cmd_Argc() != 5) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: %s <name> <default> <min> <max>\n", Cmd_GetArg(0));
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (!Dvar_IsValidName(name)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "invalid variable name: %s\n", name);
    return;
  }
  // Text that does not start with a number reads as 0.
  const float value = static_cast<float>(atof(Cmd_GetArg(2)));
  const float min = static_cast<float>(atof(Cmd_GetArg(3)));
  const float max = static_cast<float>(atof(Cmd_GetArg(4)));
  // A NaN bound makes a domain that no value can be tested against.
  if (std::isnan(min) || std::isnan(max)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar %s: min %g and max %g must be numbers\n", name, min, max);
    return;
  }
  // Comes after the NaN test because a comparison with NaN is false and would let such a bound
  // through here. Equal bounds are allowed and leave a single legal value.
  if (min > max) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "dvar %s: min %g should not be greater than max %g\n", name, min, max);
    return;
  }
  const dvar_t *dvar = Dvar_FindVar(name);
  if (dvar && !(dvar->type == DVAR_TYPE_STRING && (dvar->flags & DVAR_EXTERNAL))) return;
  Dvar_RegisterFloat(name, value, min, max, DVAR_EXTERNAL, "External Dvar");
}

void Dvar_AddCommands() {
  // Dvar_Init registers these; a second call (start-up code that also calls this) adds nothing.
  if (const cmd_function_s *cmd = Cmd_FindCommand("toggle"))
    if (cmd->function == Dvar_Toggle_f) return;
  // One record per command, in static storage so that the addresses given to Cmd_AddCommand stay
  // valid after this function returns.
  static cmd_function_s toggleCmd, togglePrintCmd, setCmd, setaCmd, setsCmd, setuCmd, setFromDvarCmd, setFromLocCmd,
      setToTimeCmd, resetCmd, listCmd, dumpCmd, boolCmd, intCmd, floatCmd, restoreCmd;
  Cmd_AddCommand("toggle", Dvar_Toggle_f, &toggleCmd);
  Cmd_AddCommand("togglep", Dvar_TogglePrint_f, &togglePrintCmd);
  Cmd_AddCommand("set", Dvar_Set_f, &setCmd);
  Cmd_AddCommand("seta", Dvar_SetA_f, &setaCmd);
  Cmd_AddCommand("sets", Dvar_SetS_f, &setsCmd);
  Cmd_AddCommand("setu", Dvar_SetU_f, &setuCmd);
  Cmd_AddCommand("setfromdvar", Dvar_SetFromDvar_f, &setFromDvarCmd);
  Cmd_AddCommand("setfromlocString", Dvar_SetFromLocalizedStr_f, &setFromLocCmd);
  Cmd_AddCommand("setdvartotime", Dvar_SetToTime_f, &setToTimeCmd);
  Cmd_AddCommand("reset", Dvar_Reset_f, &resetCmd);
  Cmd_AddCommand("dvarlist", Dvar_List_f, &listCmd);
  Cmd_AddCommand("dvardump", Dvar_Dump_f, &dumpCmd);
  Cmd_AddCommand("dvar_bool", Dvar_RegisterBool_f, &boolCmd);
  Cmd_AddCommand("dvar_int", Dvar_RegisterInt_f, &intCmd);
  Cmd_AddCommand("dvar_float", Dvar_RegisterFloat_f, &floatCmd);
  Cmd_AddCommand("restoreDvars", Dvar_RestoreSavedValues, &restoreCmd);
}

bool Dvar_FormatConfigLine(const char *command, const char *name, const char *value, char *buffer, int size) {
  // The empty name is tested separately from the validity check, because a line without a name
  // would make the value read as the name.
  if (!Dvar_IsValidName(name) || !name[0]) return false;
  // The value becomes one quoted token: a double quote or a line break would end it and let the
  // rest run as a command of its own, and the tokeniser has no escape for them, so they are
  // dropped. A ';' inside the quotes is harmless.
  char quoted[1024];
  int len = 0;
  for (const char *p = value; *p && len < static_cast<int>(sizeof(quoted)) - 1; ++p)
    if (*p != '"' && *p != '\n' && *p != '\r') quoted[len++] = *p;
  // A backslash right before the closing quote would turn it into a quote character.
  while (len > 0 && quoted[len - 1] == '\\') --len;
  // Trimming follows the filtering on purpose: in a value ending in a backslash and a quote, the
  // backslash becomes last only once the quote is dropped. The kept text is at most 1023
  // characters.
  quoted[len] = 0;
  return Com_sprintf(buffer, static_cast<size_t>(size), "%s %s \"%s\"\n", command, name, quoted) >= 0;
}

// Writes the latched value rather than the current one, so a change still waiting to take effect
// survives to the next start. Has the shape of a Dvar_ForEach callback, with fileHandle pointing
// to an int.
void Dvar_WriteSingleVariable(const dvar_t *dvar, void *fileHandle) {
  // A read-only value would only be refused when the file is read back. An archived
  // write-protected one (the hardware record) is kept: the file is read at start-up before its
  // registration, which takes the stored value.
  if ((dvar->flags & DVAR_ARCHIVE) && !(dvar->flags & DVAR_ROM))
    WriteLine("seta", dvar, Dvar_DisplayableLatchedValue(dvar), fileHandle);
}

// Writes reset values, whatever the dvars hold now. External dvars are left out because they come
// from the console or a configuration, not from a subsystem's registration.
void Dvar_WriteSingleDefault(const dvar_t *dvar, void *fileHandle) {
  if (!(dvar->flags & (DVAR_ROM | DVAR_INIT | DVAR_CHEAT | DVAR_EXTERNAL)))
    WriteLine("set", dvar, Dvar_DisplayableResetValue(dvar), fileHandle);
}

const char *Dvar_InfoString(int mask) {
  // One buffer per thread: the returned text lasts until the same thread calls this function
  // again, so a caller that keeps it must copy it.
  static thread_local char info[MAX_INFO_STRING];
  info[0] = 0;
  dvar_info_context_t context{mask, info};
  Dvar_ForEach(AddInfoKey, &context);
  if (mask & DVAR_USERINFO) {
    const char *profile = Dvar_GetStringByName("com_playerProfile");
    char name[1024];
    // A profile equal to "$$$" makes the "name" dvar supply the player's name; any other profile
    // text is used directly.
    I_strncpyz(name, strcmp(profile, "$$$") ? profile : Dvar_GetStringByName("name"), sizeof(name));
    Info_SetValueForKey(info, "name", name);
    char clan[5] = "";
    // Keeps at most four characters, so "ABCDE" becomes "ABCD". The cut is made before the
    // cleaning, so characters the cleaning removes still count towards the four.
    I_strncpyz(clan, Dvar_GetStringByName("clanName"), sizeof(clan));
    I_CleanString(clan);
    Info_SetValueForKey(info, "clanAbbrev", clan);
  }
  return info;
}

void Dvar_InfoStringSingleBig(const dvar_t *dvar, void *context) {
  const auto *info = static_cast<const dvar_info_context_t *>(context);
  if (dvar->flags & info->mask) Info_SetValueForKey_Big(info->info, dvar->name, Dvar_DisplayableValue(dvar));
}

void Dvar_InfoConfigValueSingle(const dvar_t *dvar, void *context) {
  const auto *config = static_cast<const dvar_config_context_t *>(context);
  if (dvar->flags & config->mask)
    com_hooks.setServerConfigValue(config->start, config->max, dvar->name, Dvar_DisplayableValue(dvar));
}

// Appends one line per name after the text already in the buffer, which must therefore be a
// terminated string on entry. Fails at the first unregistered name or the first line that does not
// fit; the complete lines written before it stay.
bool Dvar_WriteListToBuffer(const char **names, int count, char *buffer, int size) {
  int pos = static_cast<int>(strnlen(buffer, size));
  for (int i = 0; i < count; ++i) {
    const dvar_t *dvar = Dvar_FindVar(names[i]);
    if (!dvar) return false;
    // Remembers where this line starts, so that a line cut short by the buffer's end can be
    // removed whole.
    const int before = pos;
    if (Com_sprintfPos(buffer, size, &pos, "%s \"%s\"\n", names[i], Dvar_DisplayableValue(dvar)) < 0) {
      buffer[before] = 0;
      return false;
    }
  }
  return true;
}

bool Dvar_ReadListFromBuffer(const char **names, const uint8_t *optional, int count, const char *text,
                             const char *fileName) {
  bool seen[DVAR_MAX_COUNT] = {};
  // Keeps every index inside the seen array; names beyond the limit are ignored.
  if (count > DVAR_MAX_COUNT) count = DVAR_MAX_COUNT;
  for (int i = 0; i < count; ++i)
    if (dvar_t *dvar = Dvar_FindVar(names[i])) Dvar_SetVariant(dvar, dvar->reset, DVAR_SOURCE_INTERNAL);
  Com_BeginParseSession(fileName);
  // Ends the parse session through its destructor, so each return below closes what
  // Com_BeginParseSession opened.
  struct EndGuard {
    ~EndGuard() { Com_EndParseSession(); }
  } endGuard;
  const char *cursor = text;
  for (;;) {
    const char *token = Com_Parse(&cursor);
    // Both conditions are needed: a final token may arrive together with a null cursor and still
    // has to be handled, which the check at the bottom of the loop then follows.
    if (!cursor && !token[0]) break;
    int found = -1;
    for (int i = 0; i < count; ++i) {
      if (!I_stricmp(token, names[i])) {
        found = i;
        break;
      }
    }
    if (found >= 0) {
      char name[1024];
      I_strncpyz(name, token, sizeof(name));
      const char *value = Com_ParseOnLine(&cursor);
      if (const dvar_t *dvar = Dvar_FindVar(names[found]))
        Dvar_SetFromStringFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
      // Records that the file named the dvar, whether or not it is registered; the completeness
      // check below relies on this alone.
      seen[found] = true;
    } else if (token[0]) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: unknown dvar '%s' in file '%s'\n", token, fileName);
    }
    // One line gives one setting, so anything after the value, or after an unknown name, is
    // discarded.
    Com_SkipRestOfLine(&cursor);
    if (!cursor) break;
  }
  // Without an optional array no name is required, and the read succeeds whatever the file left
  // out. Unknown names only cause warnings and do not affect the result.
  if (!optional) return true;
  bool missing = false;
  for (int i = 0; i < count; ++i) {
    if (seen[i] || optional[i]) continue;
    if (!missing)
      Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: the following dvars were not specified in file '%s'\n", fileName);
    missing = true;
    Com_PrintError(CON_CHANNEL_SYSTEM, "  %s\n", names[i]);
  }
  return !missing;
}

namespace {
// Line ends and the terminator are excluded, so skipping blanks cannot run from one command into
// the next.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\n' && c != '\r' && c; }

// Reads one token of a command at text[*pos..end): bare, or quoted up to the next quote.
std::string_view NextToken(const char *text, int *pos, int end) {
  int p = *pos;
  while (p < end && IsSeparator(text[p])) ++p;
  int start = p;
  if (p < end && text[p] == '"') {
    // Leaves the opening quote out of the token; the closing one is stepped over as well, so the
    // next call starts behind it. An unclosed quote takes everything up to end.
    start = ++p;
    while (p < end && text[p] != '"') ++p;
    const std::string_view token(text + start, static_cast<size_t>(p - start));
    *pos = p < end ? p + 1 : p;
    return token;
  }
  while (p < end && !IsSeparator(text[p])) ++p;
  *pos = p;
  return std::string_view(text + start, static_cast<size_t>(p - start));
}

bool TokenIs(std::string_view token, const char *word) {
  // The token is a view into the line with no terminator, so the lengths are compared first and
  // the text comparison is bounded by that length.
  return token.size() == strlen(word) && !I_strnicmp(token.data(), word, static_cast<int>(token.size()));
}

bool NamesSecret(std::string_view token) {
  char name[256];
  if (token.empty() || token.size() >= sizeof(name)) return false;
  // The registry functions take terminated strings, so the view is copied and terminated here.
  memcpy(name, token.data(), token.size());
  name[token.size()] = 0;
  // The name test also covers dvars that do not exist yet; the second test catches those marked
  // secret at run time.
  return Dvar_IsSecretName(name) || Dvar_IsSecret(Dvar_FindVar(name));
}

// Where the value given to a secret dvar starts in the command text[begin..end), or -1.
int SecretValueStart(const char *text, int begin, int end) {
  int pos = begin;
  std::string_view name = NextToken(text, &pos, end);
  // "rcon login <password>": the remote console's password.
  if (TokenIs(name, "rcon")) {
    if (!TokenIs(NextToken(text, &pos, end), "login")) return -1;
    while (pos < end && IsSeparator(text[pos])) ++pos;
    return pos < end ? pos : -1;
  }
  // The commands whose first argument names the dvar and whose further ones are values for it.
  static const char *const kSetters[] = {"set", "seta", "sets", "setu", "toggle", "togglep", "setfromlocString"};
  for (const char *setter : kSetters)
    if (TokenIs(name, setter)) {
      // After a setter the dvar's name is the next token; otherwise the first token is itself
      // taken as the name, as in typing a dvar's name followed by a value.
      name = NextToken(text, &pos, end);
      break;
    }
  if (!NamesSecret(name)) return -1;
  while (pos < end && IsSeparator(text[pos])) ++pos;
  // A command that names a secret but gives no value has nothing to hide, so it is echoed
  // unchanged.
  return pos < end ? pos : -1;
}
}  // namespace

// Copies the line command by command, replacing everything from a secret's value to the end of its
// command. If pw is secret, "set pw abc;quit" has its first command in 0 to 10 and the value at 7,
// giving "set pw <set>;quit". Later toggle values are covered by the same replacement.
void Dvar_MaskSecretsInLine(const char *line, char *out, int outSize) {
  if (outSize <= 0) return;
  int used = 0;
  auto put = [&](const char *text, int length) {
    // Keeps one byte back for the terminator; output that does not fit is cut off rather than
    // written past the buffer.
    const int room = outSize - 1 - used;
    if (length > room) length = room;
    if (length <= 0) return;
    memcpy(out + used, text, static_cast<size_t>(length));
    used += length;
  };
  const int length = static_cast<int>(strlen(line));
  int begin = 0;
  while (begin < length) {
    // A command ends as the command buffer ends it: ';' outside quotes, or a line end.
    int end = begin;
    // Starts afresh for each command, so a quote left open on one line does not affect how the
    // next is split.
    bool quoted = false;
    for (; end < length; ++end) {
      const char c = line[end];
      if (c == '"') quoted = !quoted;
      if ((c == ';' && !quoted) || c == '\n' || c == '\r') break;
    }
    const int valueStart = SecretValueStart(line, begin, end);
    if (valueStart < 0) {
      put(line + begin, end - begin);
    } else {
      put(line + begin, valueStart - begin);
      put("<set>", 5);
    }
    // The separator is copied as it was, so the masked text keeps the line's command structure.
    if (end < length) put(line + end, 1);
    begin = end + 1;
  }
  out[used] = 0;
}

// The named local variables of menu scripts: 256 slots of a context, found by a hash of the name
// and probing forward.
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/ui_local.h"

namespace {
// The texts of the slots (names and string values); a slot's pointers point into these, and
// releasing a text empties it.
struct local_var_texts_t {
  std::string name[MAX_UI_LOCAL_VARS];
  std::string value[MAX_UI_LOCAL_VARS];
  // Set while a slot holds a string value, an empty one included, so the count of held strings
  // does not depend on the text's length.
  bool valueHeld[MAX_UI_LOCAL_VARS];
};
local_var_texts_t g_texts;

// The variable must lie in this context's table: the pointer difference is its slot, and the same
// number finds its texts.
int SlotOf(const ui_context_t *context, const ui_local_var_t *var) {
  return static_cast<int>(var - context->localVars.table);
}

// Has to run before a setter overwrites the type, since the type tells whether there is a text to
// release. Swapping with a temporary gives the memory back, which clear() need not do.
void ReleaseString(ui_context_t *context, ui_local_var_t *var) {
  if (var->type != UILOCALVAR_STRING) return;
  const int slot = SlotOf(context, var);
  std::string().swap(g_texts.value[slot]);
  g_texts.valueHeld[slot] = false;
  var->u.string = nullptr;
}

// The slot where probing for a name stops: its own slot, or the free slot that would take it; -1
// when every slot holds another name.
int Probe(const ui_context_t *context, const char *name, bool *found) {
  const int home = UI_LocalVarHash(name);
  int slot = home;
  do {
    // A nameless slot ends the search. That holds because names are dropped only all together, by
    // UI_ClearLocalVars, so no gap opens inside a run of probed slots.
    const ui_local_var_t &var = context->localVars.table[slot];
    if (!var.name) {
      *found = false;
      return slot;
    }
    if (!strcmp(var.name, name)) {
      *found = true;
      return slot;
    }
    // Slot 255 is followed by slot 0.
    slot = (slot + 1) % MAX_UI_LOCAL_VARS;
  } while (slot != home);
  *found = false;
  return -1;
}
}  // namespace

// For "ab" the sum is 97 * 119 + 98 * 120 = 23303; adding 23303 >> 8 = 91 gives 23394, whose low
// eight bits are slot 98.
int UI_LocalVarHash(const char *name) {
  uint32_t sum = 0;
  for (int i = 0; name[i]; ++i)
    sum += static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(name[i])) * (i + 119));
  return static_cast<int>((sum + (sum >> 8)) & 255);
}

// On a miss the slot is the free one or -1, so it names a variable only when the result is true.
bool UI_FindLocalVar(ui_context_t *context, const char *name, int *slot) {
  bool found = false;
  const int at = Probe(context, name, &found);
  if (slot) *slot = at;
  return found;
}

ui_local_var_t *UI_GetOrCreateLocalVar(ui_context_t *context, const char *name) {
  bool found = false;
  const int slot = Probe(context, name, &found);
  if (slot < 0) {
    // A full table has no room; overwriting another name would lose that variable.
    Com_PrintError(CON_CHANNEL_UI, "Too many local variables: no room for \"%s\" (at most %i).\n", name,
                   MAX_UI_LOCAL_VARS);
    return nullptr;
  }
  ui_local_var_t *var = &context->localVars.table[slot];
  if (!found) {
    // The slot keeps its own copy, so the caller's name may go away after the call.
    g_texts.name[slot] = name;
    var->name = g_texts.name[slot].c_str();
    var->type = UILOCALVAR_INT;
    var->u.integer = 0;
  }
  return var;
}

void UI_SetLocalVarBool(ui_context_t *context, ui_local_var_t *var, bool value) {
  UI_SetLocalVarInt(context, var, value ? 1 : 0);
}

void UI_SetLocalVarInt(ui_context_t *context, ui_local_var_t *var, int value) {
  if (!var) return;
  ReleaseString(context, var);
  var->type = UILOCALVAR_INT;
  var->u.integer = value;
}

void UI_SetLocalVarFloat(ui_context_t *context, ui_local_var_t *var, float value) {
  if (!var) return;
  ReleaseString(context, var);
  var->type = UILOCALVAR_FLOAT;
  var->u.value = value;
}

void UI_SetLocalVarString(ui_context_t *context, ui_local_var_t *var, const char *value) {
  if (!var) return;
  ReleaseString(context, var);
  const int slot = SlotOf(context, var);
  // A null value is stored as an empty string, and the type still becomes string.
  g_texts.value[slot] = value ? value : "";
  g_texts.valueHeld[slot] = true;
  var->type = UILOCALVAR_STRING;
  var->u.string = g_texts.value[slot].c_str();
}

const char *UI_LocalVarToString(const ui_local_var_t *var, char *buffer, int size) {
  if (size <= 0) return buffer;
  switch (var->type) {
    case UILOCALVAR_INT:
      snprintf(buffer, static_cast<size_t>(size), "%i", var->u.integer);
      break;
    case UILOCALVAR_FLOAT:
      snprintf(buffer, static_cast<size_t>(size), "%g", static_cast<double>(var->u.value));
      break;
    default:
      snprintf(buffer, static_cast<size_t>(size), "%s", var->u.string ? var->u.string : "");
      break;
  }
  return buffer;
}

int UI_LocalVarStringsHeld() {
  int held = 0;
  for (bool h : g_texts.valueHeld) held += h ? 1 : 0;
  return held;
}

void UI_SetLocalVarString(ui_context_t *context, const char *name, const char *value) {
  UI_SetLocalVarString(context, UI_GetOrCreateLocalVar(context, name), value);
}

// Null means either no such variable or one that holds a number; numbers are not turned into text
// here.
const char *UI_GetLocalVarString(ui_context_t *context, const char *name) {
  int slot = 0;
  if (!UI_FindLocalVar(context, name, &slot)) return nullptr;
  const ui_local_var_t &var = context->localVars.table[slot];
  return var.type == UILOCALVAR_STRING ? var.u.string : nullptr;
}

void UI_ClearLocalVars(ui_context_t *context) {
  for (int slot = 0; slot < MAX_UI_LOCAL_VARS; ++slot) {
    std::string().swap(g_texts.name[slot]);
    std::string().swap(g_texts.value[slot]);
    g_texts.valueHeld[slot] = false;
    // The emptied slot's null name is what Probe takes as free.
    context->localVars.table[slot] = {};
  }
}

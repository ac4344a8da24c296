// The built-in functions of the menu expression language, ids 23 to 96 in order. Rows without a
// call land with the state they read (client game, stats, online services): until then they give
// Int 0, so menus naming them compile and run.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/ui_expr.h"

namespace {

bool Debug() { return Dvar_GetIntByName("uiscript_debug") != 0; }

expr_value_t Sin(int, const expr_operand_t *args) {
  const float x = Expr_ValueToFloat(args->values[0]);
  const float r = std::sin(x);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "sin( %f ) = %f\n", static_cast<double>(x), static_cast<double>(r));
  return Expr_Float(r);
}

expr_value_t Cos(int, const expr_operand_t *args) {
  const float x = Expr_ValueToFloat(args->values[0]);
  const float r = std::cos(x);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "cos( %f ) = %f\n", static_cast<double>(x), static_cast<double>(r));
  return Expr_Float(r);
}

expr_value_t MinMax(const expr_operand_t *args, bool max) {
  if (args->count < 1) {
    Com_PrintError(CON_CHANNEL_UI, max ? "UI Expression Error: Expected at least 1 parameter to max()\n"
                                       : "UI Expression Error: Expected at least 1 parameter to min()\n");
    return Expr_Float(0.0f);
  }
  float best = Expr_ValueToFloat(args->values[0]);
  for (int i = 1; i < args->count; ++i) {
    const float v = Expr_ValueToFloat(args->values[i]);
    if (max ? v > best : v < best) best = v;
  }
  return Expr_Float(best);
}

expr_value_t Min(int, const expr_operand_t *args) { return MinMax(args, false); }
expr_value_t Max(int, const expr_operand_t *args) { return MinMax(args, true); }

expr_value_t Milliseconds(int, const expr_operand_t *) { return Expr_Int(Sys_Milliseconds()); }

// The dvar a name argument gives, its value as text ("" when missing); false when the argument is
// not a text (after the error).
bool DvarText(const expr_value_t &name, const char **text) {
  if (name.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a dvar, not a %s\n",
                   Expr_TypeName(name.type));
    return false;
  }
  const dvar_t *dvar = Dvar_FindVar(name.u.string);
  *text = dvar ? Dvar_ValueToString(dvar, dvar->current) : "";
  if (!*text) *text = "";
  return true;
}

expr_value_t DvarIntOrBool(const expr_operand_t *args, const char *debugFormat) {
  const char *text;
  if (!DvarText(args->values[0], &text)) return Expr_Int(0);
  const int value = static_cast<int>(strtol(text, nullptr, 10));
  if (Debug()) Com_Printf(CON_CHANNEL_UI, debugFormat, args->values[0].u.string, value);
  return Expr_Int(value);
}

expr_value_t DvarInt(int, const expr_operand_t *args) { return DvarIntOrBool(args, "dvarint( %s ) = %i\n"); }
expr_value_t DvarBool(int, const expr_operand_t *args) { return DvarIntOrBool(args, "dvarbool( %s ) = %i\n"); }

expr_value_t DvarFloat(int, const expr_operand_t *args) {
  const char *text;
  if (!DvarText(args->values[0], &text)) return Expr_Float(0.0f);
  const float value = static_cast<float>(strtod(text, nullptr));
  if (Debug())
    Com_Printf(CON_CHANNEL_UI, "dvarfloat( %s ) = %f\n", args->values[0].u.string, static_cast<double>(value));
  return Expr_Float(value);
}

expr_value_t DvarString(int, const expr_operand_t *args) {
  const expr_value_t &name = args->values[0];
  if (name.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a dvar, not a %s\n",
                   Expr_TypeName(name.type));
    return Expr_String("");
  }
  const dvar_t *dvar = Dvar_FindVar(name.u.string);
  const char *value = "";
  if (dvar && dvar->type == DVAR_TYPE_STRING)
    value = dvar->current.string ? dvar->current.string : "";
  else if (dvar)
    value = Dvar_GetVariantStringByName(name.u.string);
  // The dvar's text may change or move while the result is in use: the ring holds a copy.
  char *out = Expr_NextTextBuffer();
  snprintf(out, EXPR_TEXT_SIZE, "%s", value ? value : "");
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "dvarstring( %s ) = %s\n", name.u.string, out);
  return Expr_String(out);
}

expr_value_t ToInt(int, const expr_operand_t *args) { return Expr_Int(Expr_ValueToInt(args->values[0])); }
expr_value_t ToString(int, const expr_operand_t *args) { return Expr_String(Expr_ValueToText(args->values[0])); }
expr_value_t ToFloat(int, const expr_operand_t *args) { return Expr_Float(Expr_ValueToFloat(args->values[0])); }

// The local variable a name argument gives; null when it is missing or the argument is no text.
const ui_local_var_t *LocalVar(const expr_value_t &name) {
  if (name.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a localVar, not a %s\n",
                   Expr_TypeName(name.type));
    return nullptr;
  }
  int slot = 0;
  if (!UI_FindLocalVar(&uiInfoArray, name.u.string, &slot)) return nullptr;
  return &uiInfoArray.localVars.table[slot];
}

const char *LocalVarName(const expr_value_t &name) { return name.type == EXPR_STRING ? name.u.string : ""; }

int LocalVarIntValue(const ui_local_var_t *var) {
  if (!var) return 0;
  switch (var->type) {
    case UILOCALVAR_INT:
      return var->u.integer;
    case UILOCALVAR_FLOAT:
      return static_cast<int>(var->u.value);
    default:
      return atoi(var->u.string ? var->u.string : "");
  }
}

expr_value_t LocalVarInt(int, const expr_operand_t *args) {
  const int value = LocalVarIntValue(LocalVar(args->values[0]));
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "localVarInt( %s ) = %i\n", LocalVarName(args->values[0]), value);
  return Expr_Int(value);
}

expr_value_t LocalVarBool(int, const expr_operand_t *args) {
  const ui_local_var_t *var = LocalVar(args->values[0]);
  int value = 0;
  if (var && var->type == UILOCALVAR_FLOAT) value = var->u.value != 0.0f;
  else value = LocalVarIntValue(var) != 0;
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "localVarBool( %s ) = %i\n", LocalVarName(args->values[0]), value);
  return Expr_Int(value);
}

expr_value_t LocalVarFloat(int, const expr_operand_t *args) {
  const ui_local_var_t *var = LocalVar(args->values[0]);
  float value = 0.0f;
  if (var) {
    if (var->type == UILOCALVAR_INT) value = static_cast<float>(var->u.integer);
    else if (var->type == UILOCALVAR_FLOAT) value = var->u.value;
    else value = static_cast<float>(atof(var->u.string ? var->u.string : ""));
  }
  if (Debug())
    Com_Printf(CON_CHANNEL_UI, "localVarFloat( %s ) = %f\n", LocalVarName(args->values[0]), static_cast<double>(value));
  return Expr_Float(value);
}

expr_value_t LocalVarString(int, const expr_operand_t *args) {
  static char text[128];
  text[0] = 0;
  if (const ui_local_var_t *var = LocalVar(args->values[0])) UI_LocalVarToString(var, text, sizeof(text));
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "localVarString( %s ) = %s\n", LocalVarName(args->values[0]), text);
  return Expr_String(text);
}

constexpr expr_arg_kind_t N = EXPR_ARG_NONE, A = EXPR_ARG_SINGLE, L = EXPR_ARG_LIST;

const expr_function_t kFunctions[EOP_LAST_FUNCTION - EOP_FIRST_FUNCTION + 1] = {
    {"sin", A, Sin},
    {"cos", A, Cos},
    {"min", L, Min},
    {"max", L, Max},
    {"milliseconds", N, Milliseconds},
    {"dvarint", A, DvarInt},
    {"dvarbool", A, DvarBool},
    {"dvarfloat", A, DvarFloat},
    {"dvarstring", A, DvarString},
    {"stat", A, nullptr},
    {"ui_active", N, nullptr},
    {"flashbanged", N, nullptr},
    {"scoped", N, nullptr},
    {"scoreboard_visible", N, nullptr},
    {"inkillcam", N, nullptr},
    {"player", A, nullptr},
    {"selecting_location", N, nullptr},
    {"team", A, nullptr},
    {"otherteam", A, nullptr},
    {"marinesfield", A, nullptr},
    {"opforfield", A, nullptr},
    {"menuisopen", A, nullptr},
    {"writingdata", N, nullptr},
    {"inlobby", N, nullptr},
    {"inprivateparty", N, nullptr},
    {"privatepartyhost", N, nullptr},
    {"privatepartyhostinlobby", N, nullptr},
    {"aloneinparty", N, nullptr},
    {"adsjavelin", N, nullptr},
    {"weaplockblink", A, nullptr},
    {"weapattacktop", N, nullptr},
    {"weapattackdirect", N, nullptr},
    {"secondsastime", A, nullptr},
    {"tablelookup", L, nullptr},
    {"locstring", L, nullptr},
    {"localvarint", A, LocalVarInt},
    {"localvarbool", A, LocalVarBool},
    {"localvarfloat", A, LocalVarFloat},
    {"localvarstring", A, LocalVarString},
    {"timeleft", N, nullptr},
    {"secondsascountdown", A, nullptr},
    {"gamemsgwndactive", A, nullptr},
    {"int", A, ToInt},
    {"string", A, ToString},
    {"float", A, ToFloat},
    {"gametypename", N, nullptr},
    {"gametype", N, nullptr},
    {"gametypedescription", N, nullptr},
    {"scoreatrank", A, nullptr},
    {"friendsonline", N, nullptr},
    {"spectatingclient", N, nullptr},
    {"statrangeanybitsset", L, nullptr},
    {"keybinding", A, nullptr},
    {"actionslotusable", A, nullptr},
    {"hudfade", A, nullptr},
    {"maxrecommendedplayers", N, nullptr},
    {"acceptinginvite", N, nullptr},
    {"gamehost", N, nullptr},
    {"issplitscreen", N, nullptr},
    {"issplitscreenhost", N, nullptr},
    {"splitscreennum", N, nullptr},
    {"iscinematicfinished", N, nullptr},
    {"issquadleader", N, nullptr},
    {"getsquadid", N, nullptr},
    {"isartillery", N, nullptr},
    {"getplayersquadid", N, nullptr},
    {"hasfriends", N, nullptr},
    {"haspendingfriends", N, nullptr},
    {"hasinvites", N, nullptr},
    {"squadinvitesent", N, nullptr},
    {"isintermission", N, nullptr},
    {"partyismissingmappack", N, nullptr},
    {"partymissingmappackerror", N, nullptr},
    {"anynewmappacks", N, nullptr},
};

}  // namespace

const expr_function_t *Expr_Function(int op) {
  if (op < EOP_FIRST_FUNCTION || op > EOP_LAST_FUNCTION) return nullptr;
  return &kFunctions[op - EOP_FIRST_FUNCTION];
}

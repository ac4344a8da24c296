// The built-in functions of the menu expression language, ids 23 to 96 in order. They read the
// client and the client game through the menus' service tables; a read that is not filled gives 0,
// false or the empty text, so menus naming it compile and run.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/ui_expr.h"
#include "ui/ui_feeders.h"

namespace {

// Reads the dvar on each call, so switching it takes effect on the next evaluation. The functions
// test it just before printing, and their results never depend on it.
bool Debug() { return Dvar_GetIntByName("uiscript_debug") != 0; }

// Takes radians, as std::sin does. Like the other single-argument functions it reads values[0]
// without looking at count, so the evaluator must pass an operand whose first value is set.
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

// Shared body of min() and max(). It compares everything as float, so the result is a Float even
// when all arguments are Int. max(3, 7, 5) starts with best = 3, takes 7, keeps it against 5 and
// returns 7.0.
expr_value_t MinMax(const expr_operand_t *args, bool max) {
  // As list functions, min and max check the count themselves: the loop below starts at index 1
  // and relies on values[0] being there to seed it.
  if (args->count < 1) {
    Com_PrintError(CON_CHANNEL_UI, max ? "UI Expression Error: Expected at least 1 parameter to max()\n"
                                       : "UI Expression Error: Expected at least 1 parameter to min()\n");
    return Expr_Float(0.0f);
  }
  float best = Expr_ValueToFloat(args->values[0]);
  for (int i = 1; i < args->count; ++i) {
    const float v = Expr_ValueToFloat(args->values[i]);
    // The comparison is strict, so the earlier of two equal values stays.
    if (max ? v > best : v < best) best = v;
  }
  return Expr_Float(best);
}

expr_value_t Min(int, const expr_operand_t *args) { return MinMax(args, false); }
expr_value_t Max(int, const expr_operand_t *args) { return MinMax(args, true); }

// Returns the clock as it reads at the moment of evaluation, so two uses in one statement may
// differ slightly.
expr_value_t Milliseconds(int, const expr_operand_t *) { return Expr_Int(Sys_Milliseconds()); }

// The dvar a name argument gives, its value as text ("" when missing); false when the argument is
// not a text (after the error).
bool DvarText(const expr_value_t &name, const char **text) {
  if (name.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a dvar, not a %s\n",
                   Expr_TypeName(name.type));
    return false;
  }
  // A missing dvar is not an error here: the caller gets the empty text, which then parses as 0.
  const dvar_t *dvar = Dvar_FindVar(name.u.string);
  *text = dvar ? Dvar_ValueToString(dvar, dvar->current) : "";
  // Callers hand the text straight to strtol or strtod, which must not be given null.
  if (!*text) *text = "";
  return true;
}

// Shared body of dvarint() and dvarbool(), which differ only in the debug line. The format must
// take a text and then an integer, in that order, because it is used as a printf format with those
// two arguments.
expr_value_t DvarIntOrBool(const expr_operand_t *args, const char *debugFormat) {
  const char *text;
  if (!DvarText(args->values[0], &text)) return Expr_Int(0);
  // Base 10 parsing stops at the first character that is no digit, so "12.7" gives 12 and an empty
  // text gives 0. The number is passed on as parsed, for dvarbool() too, so a dvar reading 5 gives
  // 5 and not 1.
  const int value = static_cast<int>(strtol(text, nullptr, 10));
  if (Debug()) Com_Printf(CON_CHANNEL_UI, debugFormat, args->values[0].u.string, value);
  return Expr_Int(value);
}

expr_value_t DvarInt(int, const expr_operand_t *args) { return DvarIntOrBool(args, "dvarint( %s ) = %i\n"); }
expr_value_t DvarBool(int, const expr_operand_t *args) { return DvarIntOrBool(args, "dvarbool( %s ) = %i\n"); }

// Works as DvarIntOrBool does but parses with strtod, so the fraction is kept. A name that is not
// a text gives Float 0, which keeps the result type the same on each path.
expr_value_t DvarFloat(int, const expr_operand_t *args) {
  const char *text;
  if (!DvarText(args->values[0], &text)) return Expr_Float(0.0f);
  const float value = static_cast<float>(strtod(text, nullptr));
  if (Debug())
    Com_Printf(CON_CHANNEL_UI, "dvarfloat( %s ) = %f\n", args->values[0].u.string, static_cast<double>(value));
  return Expr_Float(value);
}

// Does its own lookup instead of using DvarText, since a string dvar is read directly from its
// current value and the other types are converted by name. A missing dvar gives the empty text.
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
  // Cuts the text to 255 characters plus the terminator, the size of one ring buffer.
  snprintf(out, EXPR_TEXT_SIZE, "%s", value ? value : "");
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "dvarstring( %s ) = %s\n", name.u.string, out);
  return Expr_String(out);
}

// These three conversions lean on the shared Expr_ValueTo helpers, so int(), string() and float()
// convert just as the functions here do when they read an argument.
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
  // The variables live in the one global uiInfoArray, so the local client number plays no part and
  // all clients see the same values. The result points into that table and is not a copy.
  if (!UI_FindLocalVar(&uiInfoArray, name.u.string, &slot)) return nullptr;
  return &uiInfoArray.localVars.table[slot];
}

const char *LocalVarName(const expr_value_t &name) { return name.type == EXPR_STRING ? name.u.string : ""; }

// Accepts null, which LocalVar returns for a missing variable, and gives 0 for it. Text is parsed
// by atoi, so "12abc" gives 12 and "abc" gives 0.
int LocalVarIntValue(const ui_local_var_t *var) {
  if (!var) return 0;
  switch (var->type) {
    case UILOCALVAR_INT:
      return var->u.integer;
    case UILOCALVAR_FLOAT:
      // As int() converts: a menu's setLocalVarFloat may store a float past the int range.
      return Expr_ValueToInt(Expr_Float(var->u.value));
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
  // A float is tested as it stands, so 0.5 counts as true; going through the integer value could
  // lose the fraction. The other types, and a null variable, go through LocalVarIntValue.
  if (var && var->type == UILOCALVAR_FLOAT) value = var->u.value != 0.0f;
  else value = LocalVarIntValue(var) != 0;
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "localVarBool( %s ) = %i\n", LocalVarName(args->values[0]), value);
  return Expr_Int(value);
}

// Converts by the stored type: an integer is widened, a float is returned unchanged and a text is
// parsed by atof. A missing variable gives 0.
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
  // Cleared first because the buffer is static: without this a missing variable would return the
  // text of the previous call.
  text[0] = 0;
  if (const ui_local_var_t *var = LocalVar(args->values[0])) UI_LocalVarToString(var, text, sizeof(text));
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "localVarString( %s ) = %s\n", LocalVarName(args->values[0]), text);
  return Expr_String(text);
}


// ---- Client and client-game state ---------------------------------------------------------------
int ConnectionState(int localClientNum) {
  // Both the service entry and the state it returns may be null. Either gives 0, which fails the
  // ">= 8" and ">= 10" tests of the callers, so they treat it as not being in a game.
  const client_ui_state_t *state = uiClient.uiState ? uiClient.uiState(localClientNum) : nullptr;
  return state ? state->connectionState : 0;
}

// An unfilled service counts as not running. The same test-then-call pattern guards the other
// service entries in this file.
bool CGameRunning(int localClientNum) { return uiCGame.isRunning && uiCGame.isRunning(localClientNum); }

// Prints and wraps the result of the functions that take no argument. The format must hold exactly
// one %i, since the value is the only argument passed with it.
expr_value_t DebugInt(const char *format, int value) {
  if (Debug()) Com_Printf(CON_CHANNEL_UI, format, value);
  return Expr_Int(value);
}

// The single gate for reading stats, used by stat() and StatRangeAnyBitsSet. Valid indices run
// from 0 to 3497; others read 0 without calling the service.
int StatValue(int localClientNum, int index) {
  // When the fetched check is not filled, the read goes ahead; only a filled check that answers
  // false blocks it.
  if (uiClient.statsFetched && !uiClient.statsFetched(localClientNum)) return 0;
  if (index < 0 || index > 3497 || !uiClient.getPlayerStat) return 0;
  return uiClient.getPlayerStat(localClientNum, index);
}

expr_value_t Stat(int lc, const expr_operand_t *args) {
  const int index = Expr_ValueToInt(args->values[0]);
  const int value = StatValue(lc, index);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "stat( %i ) = %i\n", index, value);
  return Expr_Int(value);
}

expr_value_t UIActive(int lc, const expr_operand_t *) {
  const client_ui_state_t *state = uiClient.uiState ? uiClient.uiState(lc) : nullptr;
  // Bit 0x10 of keyCatchers decides the answer, whatever other bits are set: 0x11 gives 1 and 0x01
  // gives 0. A null state gives 0 before the bit is read.
  return DebugInt("ui_active() = %i\n", state && (state->keyCatchers & 0x10) ? 1 : 0);
}

expr_value_t Flashbanged(int lc, const expr_operand_t *) {
  return DebugInt("flashbanged() = %i\n", uiCGame.isFlashbanged && uiCGame.isFlashbanged(lc) ? 1 : 0);
}

expr_value_t Scoped(int lc, const expr_operand_t *) {
  int value = 0;
  // Below connection state 10 neither scope service is called and the answer is 0. From there on
  // the turret is asked first, and the overlay only when the turret says no.
  if (ConnectionState(lc) >= 10) {
    if (uiCGame.turretScoped && uiCGame.turretScoped(lc)) value = 1;
    else value = uiCGame.isScopeOverlayActive && uiCGame.isScopeOverlayActive(lc) ? 1 : 0;
  }
  return DebugInt("scoped() = %i\n", value);
}

expr_value_t ScoreboardVisible(int lc, const expr_operand_t *) {
  return DebugInt("scoreboard_visible() = %i\n", uiCGame.scoreboardShown && uiCGame.scoreboardShown(lc) ? 1 : 0);
}

expr_value_t InKillcam(int lc, const expr_operand_t *) {
  return DebugInt("InKillcam() = %i\n", uiCGame.inKillcam && uiCGame.inKillcam(lc) ? 1 : 0);
}

// Returns the raw selection value. SelectingLocation tests it for non-zero, while IsArtillery
// looks at a single bit of it.
int LocationSelection(int lc) { return uiCGame.locationSelection ? uiCGame.locationSelection(lc) : 0; }

expr_value_t SelectingLocation(int lc, const expr_operand_t *) {
  return DebugInt("selecting_location() = %i\n", LocationSelection(lc) != 0 ? 1 : 0);
}

// Ignores case, so menus may write "clipammo" or "clipAmmo" for the same field.
bool FieldIs(const char *field, const char *name) { return !I_stricmp(field, name); }

// Looks up a field of the local player by name. The result type depends on the field: the team
// names give a text, the others an integer. An unknown name prints an error and gives Int 0.
expr_value_t Player(int lc, const expr_operand_t *args) {
  const expr_value_t &arg = args->values[0];
  if (arg.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a player field, not a %s\n",
                   Expr_TypeName(arg.type));
    return Expr_String("");
  }
  const char *field = arg.u.string;
  const char *text = nullptr;
  int number = 0;
  if (FieldIs(field, "teamname")) {
    text = uiCGame.localTeamName ? uiCGame.localTeamName(lc) : "";
  } else if (FieldIs(field, "otherteamname")) {
    text = uiCGame.localOtherTeamName ? uiCGame.localOtherTeamName(lc) : "";
  } else if (FieldIs(field, "dead")) {
    number = uiCGame.scoreboardAllowed && uiCGame.scoreboardAllowed(lc) ? 1 : 0;
  } else if (FieldIs(field, "clipAmmo")) {
    number = uiCGame.clipAmmo ? uiCGame.clipAmmo(lc) : 0;
  } else if (FieldIs(field, "nightvision")) {
    number = uiCGame.nightVisionOn && uiCGame.nightVisionOn(lc) ? 1 : 0;
  } else if (FieldIs(field, "score") || FieldIs(field, "deaths") || FieldIs(field, "kills") ||
             FieldIs(field, "ping")) {
    // The row starts as zeros and is read only if the service reports success, so a client without
    // a row shows 0.
    int row[4] = {0, 0, 0, 0};
    const int client = uiCGame.localClientNumber ? uiCGame.localClientNumber(lc) : 0;
    // The false says that the second argument is a client number; ScoreAtRank passes true to look
    // a row up by rank.
    if (uiCGame.scoreRow && uiCGame.scoreRow(lc, client, false, row)) {
      // The row holds score, deaths, kills and ping in that order. Ping needs no test of its own,
      // since the outer condition let only these four names in.
      const int which = FieldIs(field, "score") ? 0 : FieldIs(field, "deaths") ? 1 : FieldIs(field, "kills") ? 2 : 3;
      number = row[which];
    }
  } else {
    Com_Printf(CON_CHANNEL_UI, "ERROR: Unknown player field '%s'\n", field);
    return Expr_Int(0);
  }
  if (text) {
    if (!text) text = "";
    if (Debug()) Com_Printf(CON_CHANNEL_UI, "player( %s ) = %s\n", field, text);
    return Expr_String(text);
  }
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "player( %s ) = %i\n", field, number);
  return Expr_Int(number);
}

int LocalTeam(int lc) { return uiCGame.localTeam ? uiCGame.localTeam(lc) : 0; }

// Swaps teams 1 and 2, keeps 3 as it is and turns everything else into 0, so the result is within
// 0 to 3 for any input.
int OtherTeam(int team) {
  switch (team) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Common body of team(), otherteam(), marinesfield() and opforfield(), which differ only in the
// team number they pass. It knows two fields, "score" as an integer and "name" as a text.
expr_value_t TeamField(int lc, const expr_operand_t *args, int team) {
  const expr_value_t &arg = args->values[0];
  if (arg.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a team parameter, not a %s\n",
                   Expr_TypeName(arg.type));
    return Expr_String("");
  }
  const char *field = arg.u.string;
  if (FieldIs(field, "score")) {
    const int score = uiCGame.teamScore ? uiCGame.teamScore(lc, team) : 0;
    if (Debug()) Com_Printf(CON_CHANNEL_UI, "team(%i)( %s ) = %i\n", team, field, score);
    return Expr_Int(score);
  }
  if (FieldIs(field, "name")) {
    // The name service is called only for teams 0 to 3; any other number gives the empty text. The
    // null check that follows covers a service that has no name to give.
    const char *name = team >= 0 && team <= 3 && uiCGame.teamName ? uiCGame.teamName(team) : "";
    if (!name) name = "";
    if (Debug()) Com_Printf(CON_CHANNEL_UI, "team(%i)( %s ) = %s\n", team, field, name);
    return Expr_String(name);
  }
  Com_Printf(CON_CHANNEL_UI, "ERROR: Unknown team field '%s'\n", field);
  return Expr_Int(0);
}

// The team is looked up at each evaluation, so these two follow the player when he changes sides.
// The next two are fixed to teams 2 and 1.
expr_value_t Team(int lc, const expr_operand_t *args) { return TeamField(lc, args, LocalTeam(lc)); }
expr_value_t OtherTeamFn(int lc, const expr_operand_t *args) { return TeamField(lc, args, OtherTeam(LocalTeam(lc))); }
expr_value_t MarinesField(int lc, const expr_operand_t *args) { return TeamField(lc, args, 2); }
expr_value_t OpforField(int lc, const expr_operand_t *args) { return TeamField(lc, args, 1); }

expr_value_t MenuIsOpen(int, const expr_operand_t *args) {
  const expr_value_t &arg = args->values[0];
  if (arg.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as the name of a menu, not a %s\n",
                   Expr_TypeName(arg.type));
    return Expr_Int(0);
  }
  // Tests whether the menu is visible, by name; a menu that exists but is not shown gives 0.
  const int value = Menu_IsVisibleByName(arg.u.string) ? 1 : 0;
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "ismenuopen( %s ) = %i\n", arg.u.string, value);
  return Expr_Int(value);
}

// The functions of services this program has no part of (parties, split screen, cinematics) give
// a fixed answer, printed under the debug dvar as the menus expect.
template <int Value>
expr_value_t Fixed(int, const expr_operand_t *) {
  // Answers without a debug line, unlike the functions made by the macro below.
  return Expr_Int(Value);
}
// Defines a whole function that goes through DebugInt, so the format needs one %i. The macro is
// undefined right after its uses to keep the name out of the rest of the file.
#define FIXED_DEBUG(name, format, value) \
  expr_value_t name(int, const expr_operand_t *) { return DebugInt(format, value); }
FIXED_DEBUG(WritingData, "writingdata() = %i\n", 0)
FIXED_DEBUG(InLobby, "InLobby() = %i\n", 0)
FIXED_DEBUG(InPrivateParty, "InPrivateParty() = %i\n", 0)
FIXED_DEBUG(PrivatePartyHost, "PrivatePartyHost() = %i\n", 0)
FIXED_DEBUG(PrivatePartyHostInLobby, "PrivatePartyHostInLobby() = %i\n", 0)
FIXED_DEBUG(AloneInParty, "AloneInPrivateParty() = %i\n", 0)
FIXED_DEBUG(WeapAttackTop, "weapattacktop() = %i\n", 0)
FIXED_DEBUG(WeapAttackDirect, "weapattackdirect() = %i\n", 0)
FIXED_DEBUG(GameHost, "GameHost() = %i\n", 0)
FIXED_DEBUG(IsSplitscreen, "Splitscreen() = %i\n", 0)
FIXED_DEBUG(IsSplitscreenHost, "SplitscreenHost() = %i\n", 0)
FIXED_DEBUG(SplitscreenNum, "SplitscreenNum() = %i\n", 1)
FIXED_DEBUG(IsCinematicFinished, "IsCinematicFinished() = %i\n", 0)
#undef FIXED_DEBUG

expr_value_t AdsJavelin(int lc, const expr_operand_t *) {
  // The connection state is tested first, so the client game is not asked below state 8.
  const int value = ConnectionState(lc) >= 8 && uiCGame.adsJavelin && uiCGame.adsJavelin(lc) ? 1 : 0;
  return DebugInt("adsjavelin() = %i\n", value);
}

// The argument serves only the debug line; the answer is 0 for any value.
expr_value_t WeapLockBlink(int, const expr_operand_t *args) {
  const float x = Expr_ValueToFloat(args->values[0]);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "weaplockblink( %.2f ) = %i\n", static_cast<double>(x), 0);
  return Expr_Int(0);
}

expr_value_t SecondsAsTime(int, const expr_operand_t *args) {
  static char text[128];
  const int seconds = Expr_ValueToInt(args->values[0]);
  // Rounds to the nearest minute before splitting, with halves going away from zero: 90 seconds is
  // 1.5 minutes and shows as "0d 0h 2m". Rounding first means the minutes shown never reach 60.
  const int minutes = static_cast<int>(std::lround(static_cast<double>(seconds) / 60.0));
  // 1440 is the number of minutes in a day. For 90060 seconds there are 1501 minutes: 1 day, 61
  // left over, so the text is "1d 1h 1m".
  const int days = minutes / 1440;
  const int rest = minutes - days * 1440;
  snprintf(text, sizeof(text), "%id %ih %im", days, rest / 60, rest % 60);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "secondsToTime() = %s\n", text);
  return Expr_String(text);
}

expr_value_t SecondsAsCountdown(int, const expr_operand_t *args) {
  static char text[128];
  const int seconds = Expr_ValueToInt(args->values[0]);
  // A negative time gives the empty text, so nothing is shown. Otherwise minutes are padded with a
  // space and seconds with a zero: 125 gives " 2:05". Minutes do not roll over into hours, so 3600
  // gives "60:00".
  if (seconds < 0) text[0] = 0;
  else snprintf(text, sizeof(text), "%2i:%02i", seconds / 60, seconds % 60);
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "secondsToCountdown() = %s\n", text);
  return Expr_String(text);
}

// Takes the table name, the search column, the search value and the result column. A wrong count,
// a missing table or a search without a match each give the empty text; only the wrong count
// prints an error.
expr_value_t TableLookup(int, const expr_operand_t *args) {
  // Comes before the count check, so with the dvar off even a wrong call returns the empty text
  // silently.
  if (!Dvar_GetBoolByName("useFastFile")) return Expr_String("");
  if (args->count != 4) {
    Com_PrintError(CON_CHANNEL_UI, "UI Expression Error: Expected 4 params to function StringTableLookup, found %i\n",
                   args->count);
    return Expr_String("");
  }
  // The name and the search value are copied: the ring entries they may live in are reused below.
  char name[256], value[256];
  snprintf(name, sizeof(name), "%s", Expr_ValueToText(args->values[0]));
  const int searchColumn = Expr_ValueToInt(args->values[1]);
  snprintf(value, sizeof(value), "%s", Expr_ValueToText(args->values[2]));
  const int resultColumn = Expr_ValueToInt(args->values[3]);
  string_table_t *table = nullptr;
  const char *result = "";
  // Only a table a zone holds is read: a missing name must not make a default table (or drop the
  // game when there is none) from inside a menu frame.
  if (!DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, name) && StringTable_GetAsset(name, &table) && table) {
    // The result column goes before the search column here, the reverse of the order in which the
    // menu gives them. Swapping the two would still compile, as both are integers.
    const char *found = StringTable_Lookup(table, resultColumn, searchColumn, value);
    if (found) result = found;
  }
  if (Debug())
    Com_Printf(CON_CHANNEL_UI, "tablelookup( %s, %i, %s, %i ) == %s\n", name, searchColumn, value, resultColumn,
               result);
  return Expr_String(result);
}

// A localisation-reference problem: nothing unless loc_warnings is set.
void ReportLoc(const char *message) {
  // This dvar is the master switch: loc_warningsAsErrors has no effect while it is off.
  if (!Dvar_GetBoolByName("loc_warnings")) return;
  if (Dvar_GetBoolByName("loc_warningsAsErrors")) Com_Error(ERR_LOCALIZATION, "Error: %s", message);
  else Com_PrintWarning(CON_CHANNEL_UI, "WARNING: %s\n", message);
}

// The cast matters because isalnum is undefined for negative values, which a plain char holds for
// bytes above 127 where char is signed.
bool IsReferenceChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Joins its arguments into one encoded message and has it localised in a single call. References
// go in without their first character, preceded by \x14 unless they come first; numbers go in as
// text preceded by \x15. The arguments "@GAME_TIME" and 5 become "GAME_TIME", \x15, "5".
expr_value_t LocString(int, const expr_operand_t *args) {
  char message[1024];
  size_t length = 0;
  message[0] = 0;
  bool first = true;
  char report[1200];
  auto append = [&](const char *piece, size_t size) {
    // Keeps one byte for the terminator, so a message holds at most 1023 characters. On overflow
    // the message is left unchanged and the false ends the loop over the arguments.
    if (length + size > sizeof(message) - 1) {
      Com_Error(ERR_LOCALIZATION, "Error: %s is too long. Max length is %i\n", message,
                static_cast<int>(sizeof(message)));
      return false;
    }
    memcpy(message + length, piece, size);
    length += size;
    message[length] = 0;
    return true;
  };
  for (int i = 0; i < args->count; ++i) {
    const expr_value_t &v = args->values[i];
    if (v.type == EXPR_STRING) {
      const char *ref = v.u.string ? v.u.string : "";
      // An empty text or a lone "@" is skipped without a report. The skip leaves "first" set, so
      // the next reference still goes in without a leading \x14.
      if (strlen(ref) < 2) continue;
      if (ref[0] != '@') {
        snprintf(report, sizeof(report), "Illegal localized string reference: %s must start with a '@'.", ref);
        ReportLoc(report);
      }
      // Starts after the first character, which the test above has covered, and stops at the first
      // bad one so that each reference is reported once at most.
      for (const char *c = ref + 1; *c; ++c) {
        if (IsReferenceChar(*c)) continue;
        snprintf(report, sizeof(report),
                 "Illegal localized string reference: %s must contain only alpha-numeric characters and underscores",
                 ref);
        ReportLoc(report);
        break;
      }
      if (!first && !append("\x14", 1)) break;
      if (!append(ref + 1, strlen(ref + 1))) break;
    } else {
      // Works on a copy because the loop below may change characters in it.
      char text[EXPR_TEXT_SIZE];
      snprintf(text, sizeof(text), "%s", Expr_ValueToText(v));
      bool letters = false;
      for (char *c = text; *c; ++c) {
        // The message itself uses such codes to mark its pieces, so one inside the text would be
        // read as a mark. It is replaced by a dot, which keeps the length the same.
        if (*c == 0x14 || *c == 0x15 || *c == 0x16) {
          Com_PrintError(CON_CHANNEL_UI, "Error: bad escape character (%i) present in string", *c);
          *c = '.';
        }
        if (isalpha(static_cast<unsigned char>(*c))) letters = true;
      }
      // Reported once for the whole text, after the scan. The text is still added to the message,
      // as a report alone does not drop it.
      if (letters) {
        snprintf(report, sizeof(report), "Non-localized UI strings are not allowed to have letters in them: \"%s\"",
                 text);
        ReportLoc(report);
      }
      // The mark is added only when text follows it, so an empty text leaves nothing in the
      // message.
      if (text[0] && !append("\x15", 1)) break;
      if (!append(text, strlen(text))) break;
    }
    first = false;
  }
  const char *translated = Loc_LocalizeMessage(message, "ui string", 0);
  char *out = Expr_NextTextBuffer();
  snprintf(out, EXPR_TEXT_SIZE, "%s", translated ? translated : "");
  return Expr_String(out);
}

// Below connection state 8 the client game is not asked and the answer is 0, which a menu cannot
// tell from time that has run out.
expr_value_t TimeLeft(int lc, const expr_operand_t *) {
  if (ConnectionState(lc) < 8) return Expr_Int(0);
  return Expr_Int(uiCGame.secondsLeft ? uiCGame.secondsLeft(lc) : 0);
}

expr_value_t GameMsgWndActive(int lc, const expr_operand_t *args) {
  const int window = Expr_ValueToInt(args->values[0]);
  // The client game has windows 0 to 3 as far as menus are concerned; anything else is refused
  // here, before the service sees it.
  if (window < 0 || window > 3) {
    Com_PrintError(CON_CHANNEL_UI, "UI Script error: gameMsgWndActive was passed an invalid window index\n");
    return Expr_Int(0);
  }
  return Expr_Int(uiCGame.messageWindowHasLines && uiCGame.messageWindowHasLines(lc, window) ? 1 : 0);
}

// The game type's internal name: the client game's once in a game, else the g_gametype dvar's.
const char *GameTypeName(int lc) {
  const char *name = nullptr;
  // From connection state 8 on, only the client game is asked: if it gives no name the result is
  // empty, and the dvar is not used in its place. Below 8 the dvar is looked up first, so an
  // unregistered one also gives the empty text.
  if (ConnectionState(lc) >= 8) name = uiCGame.gameType ? uiCGame.gameType(lc) : nullptr;
  else if (Dvar_FindVar("g_gametype")) name = Dvar_GetVariantStringByName("g_gametype");
  return name ? name : "";
}

expr_value_t GameTypeNameFn(int lc, const expr_operand_t *) {
  // The display names come with the game-type list; until then the type shows its internal name.
  char *out = Expr_NextTextBuffer();
  snprintf(out, EXPR_TEXT_SIZE, "%s", GameTypeName(lc));
  return Expr_String(out);
}

expr_value_t GameTypeFn(int lc, const expr_operand_t *) {
  char *out = Expr_NextTextBuffer();
  snprintf(out, EXPR_TEXT_SIZE, "%s", GameTypeName(lc));
  return Expr_String(out);
}

expr_value_t GameTypeDescription(int lc, const expr_operand_t *) {
  // Without a game or an objective the empty text is returned early, so the localiser is never
  // handed a null or empty reference.
  if (ConnectionState(lc) < 8 || !uiCGame.objectiveText) return Expr_String("");
  const char *objective = uiCGame.objectiveText(lc);
  if (!objective || !objective[0]) return Expr_String("");
  const char *text = Loc_LocalizeMessage(objective, "game objective display", 0);
  char *out = Expr_NextTextBuffer();
  snprintf(out, EXPR_TEXT_SIZE, "%s", text ? text : "");
  return Expr_String(out);
}

// Ranks start at 1. The argument must be an Int: a Float is refused with an error and not rounded,
// unlike in functions that convert with Expr_ValueToInt.
expr_value_t ScoreAtRank(int lc, const expr_operand_t *args) {
  const expr_value_t &arg = args->values[0];
  if (arg.type != EXPR_INT) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use an integer for the rank: %s\n", Expr_TypeName(arg.type));
    return Expr_Int(0);
  }
  if (arg.u.intVal < 1) {
    Com_PrintError(CON_CHANNEL_UI, "Error: rank must be > 0: %i\n", arg.u.intVal);
    return Expr_Int(0);
  }
  int row[4] = {0, 0, 0, 0};
  // The true makes the service take the second argument as a rank. A rank with no row gives 0.
  if (!uiCGame.scoreRow || !uiCGame.scoreRow(lc, arg.u.intVal, true, row)) return Expr_Int(0);
  return Expr_Int(row[0]);
}

expr_value_t SpectatingClient(int lc, const expr_operand_t *) {
  const int flags = uiCGame.otherFlags ? uiCGame.otherFlags(lc) : 0;
  // Any one of the three bits is enough: the mask is 0x1a, so flags 0x8 give 1 and flags 0x4 give
  // 0.
  return Expr_Int(flags & (0x2 | 0x8 | 0x10) ? 1 : 0);
}

// Tells whether any stat from first to last, both included, shares a bit with the mask. A mask of
// 0 therefore gives 0 whatever the stats hold.
expr_value_t StatRangeAnyBitsSet(int lc, const expr_operand_t *args) {
  if (args->count != 3) {
    Com_PrintError(CON_CHANNEL_UI,
                   "UI Expression Error: Expected 3 params to function StatRangeAnyBitsSet, found %i\n", args->count);
    return Expr_Int(0);
  }
  const int first = Expr_ValueToInt(args->values[0]);
  const int last = Expr_ValueToInt(args->values[1]);
  const int bits = Expr_ValueToInt(args->values[2]);
  // Checked on the values as given, before clamping, so the error shows the numbers the menu
  // wrote.
  if (first > last) {
    Com_PrintError(CON_CHANNEL_UI,
                   "UI Expression Error: minStat %i was greater than maxStat %i in StatRangeAnyBitsSet\n", first,
                   last);
    return Expr_Int(0);
  }
  int value = 0;
  // Past the stats every index reads 0: the walk stops there.
  const int from = first < 0 ? 0 : first;
  // The clamp also bounds the time spent in a menu frame and lets the "i <= to" loop end even if
  // last is the largest int. A range of -5 to 2 walks 0 to 2. The limit must match the one in
  // StatValue.
  const int to = last > 3497 ? 3497 : last;
  for (int i = from; i <= to; ++i)
    if (StatValue(lc, i) & bits) {
      value = 1;
      // One match settles the answer, so the remaining stats are not read.
      break;
    }
  if (Debug()) Com_Printf(CON_CHANNEL_UI, "statRangeAnyBitsSet( %i, %i, %i ) = %i\n", first, last, bits, value);
  return Expr_Int(value);
}

expr_value_t KeyBinding(int lc, const expr_operand_t *args) {
  static char text[256];
  const expr_value_t &arg = args->values[0];
  if (arg.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as KeyBinding() parameter, not a %s\n",
                   Expr_TypeName(arg.type));
    return Expr_String("");
  }
  // The buffer is static, so it is emptied before the call to drop the text of the previous key.
  text[0] = 0;
  UI_GetBindingDisplayText(text, arg.u.string, lc, false);
  return Expr_String(text);
}

expr_value_t ActionSlotUsable(int lc, const expr_operand_t *args) {
  const int slot = Expr_ValueToInt(args->values[0]);
  if (slot < 1 || slot > 4) {
    Com_PrintError(CON_CHANNEL_UI, "UI Expression Error: ActionSlot() slot ID should be in range (1,%i) not %i.\n", 4,
                   slot);
    return Expr_Int(0);
  }
  // Menus count the slots from 1 to 4 and the client game from 0 to 3, so slot 1 is passed as 0.
  return Expr_Int(uiCGame.actionSlotUsable && uiCGame.actionSlotUsable(lc, slot - 1) ? 1 : 0);
}

expr_value_t HudFade(int lc, const expr_operand_t *args) {
  const expr_value_t &arg = args->values[0];
  // Tested before the argument type, so a wrong argument prints no error while no game is running.
  if (!CGameRunning(lc)) return Expr_Float(0.0f);
  if (arg.type != EXPR_STRING) {
    Com_PrintError(CON_CHANNEL_UI, "Error: Must use a string as HudFade() parameter, not a %s\n",
                   Expr_TypeName(arg.type));
    return Expr_Float(0.0f);
  }
  const char *name = arg.u.string;
  // Maps a missing service to 0, the same as no running game. The numbers 0, 1 and 2 passed below
  // pick the element for the service.
  auto fade = [&](int which) { return Expr_Float(uiCGame.hudFade ? uiCGame.hudFade(lc, which) : 0.0f); };
  if (FieldIs(name, "dpad")) return fade(0);
  if (FieldIs(name, "weapon")) return fade(1);
  if (FieldIs(name, "compass")) return fade(2);
  // The scoreboard has no fade to ask for: it is fully shown whenever a game is running.
  if (FieldIs(name, "scoreboard")) return Expr_Float(1.0f);
  Com_PrintError(CON_CHANNEL_UI,
                 "Error: Argument to HudFade() must be \"dpad\", \"compass\", \"scoreboard\", or \"weapon\".\n");
  return Expr_Float(0.0f);
}

// Fetches the packed squad word that the next two functions use; an unfilled service gives 0,
// which leaves the leader bit clear.
int SquadWord(int lc) { return uiClient.refreshSquadDvars ? uiClient.refreshSquadDvars(lc) : 0; }

expr_value_t IsSquadLeader(int lc, const expr_operand_t *) {
  const int word = SquadWord(lc);
  const int client = uiCGame.localClientNumber ? uiCGame.localClientNumber(lc) : 0;
  // Bit 0x1000 must be set and bits 6 to 11 must equal the local client number. Word 0x1140 has
  // the bit set and 0x45 after the shift, which the mask cuts to 5, so client 5 gets 1. The flag
  // test keeps client 0 from matching an empty word.
  return DebugInt("IsSquadLeader() = %i\n", (word & 0x1000) && ((word >> 6) & 0x3f) == client ? 1 : 0);
}

// Returns the whole word, not a part of it, so the bits tested by IsSquadLeader are included.
expr_value_t GetSquadId(int lc, const expr_operand_t *) { return DebugInt("GetSquadId() = %i\n", SquadWord(lc)); }

expr_value_t IsArtillery(int lc, const expr_operand_t *) {
  // Gives 1 when bit 0x2 is clear, which includes a selection value of 0. Menus need
  // selecting_location() to tell that case apart.
  return DebugInt("IsArtillery() = %i\n", LocationSelection(lc) & 0x2 ? 0 : 1);
}

expr_value_t GetPlayerSquadId(int lc, const expr_operand_t *) {
  return DebugInt("GetPlayerSquadId() = %i\n", uiClient.playerSquadId ? uiClient.playerSquadId(lc) : 0);
}

// Searches the squad list for the client's current invitation id, looking at up to 64 entries.
expr_value_t SquadInviteSent(int lc, const expr_operand_t *) {
  int value = 0;
  if (uiClient.squadListEntry && uiClient.squadInvitationId) {
    const int invitation = uiClient.squadInvitationId(lc);
    for (int i = 0; i < 64; ++i) {
      int id = 0;
      bool inUse = false;
      uiClient.squadListEntry(i, &id, &inUse);
      // The id counts only together with inUse, since an unused entry may leave id at its initial
      // 0 and match an invitation id of 0.
      if (inUse && id == invitation) {
        value = 1;
        break;
      }
      // The entries in use are taken to come first, so the first unused one ends the search.
      if (!inUse) break;
    }
    // A full list without a match has not seen the invitation: 0, as for a list that ends early.
  }
  return DebugInt("CheckIfPlayerAlreadyInvitedToSquad() = %i\n", value);
}

expr_value_t IsIntermission(int lc, const expr_operand_t *) {
  return DebugInt("isIntermission() = %i\n", uiCGame.pmType && uiCGame.pmType(lc) == 5 ? 1 : 0);
}


// The online friends data: never logged on, the friends lists stay as the screens left them.
expr_value_t HasFriends(int, const expr_operand_t *) {
  // Adds the requests still waiting for an answer to the friends, so the result is a count and is
  // non-zero even when only sent requests exist.
  return Expr_Int(static_cast<int>(uiFeederLists.friends.size() + uiFeederLists.sentRequests.size()));
}
expr_value_t HasPendingFriends(int, const expr_operand_t *) {
  return Expr_Int(static_cast<int>(uiFeederLists.receivedRequests.size()));
}
// Counts the friends with a game invite; menus can use it as a condition, since any count above 0
// is true.
expr_value_t HasInvites(int, const expr_operand_t *) {
  int count = 0;
  for (const ui_feeder_friend_t &f : uiFeederLists.friends) count += f.gameInvite ? 1 : 0;
  return Expr_Int(count);
}

expr_value_t PartyMissingMapPackError(int, const expr_operand_t *) { return Expr_String(""); }

// Short names that keep each row of the table below on one line.
constexpr expr_arg_kind_t N = EXPR_ARG_NONE, A = EXPR_ARG_SINGLE, L = EXPR_ARG_LIST;

// The row's position is its id: Expr_Function indexes by op minus 23, and the names play no part
// in that. A row inserted or removed in the middle would shift every function after it. The size
// is 96 - 23 + 1 = 74, so one row too many fails to compile, while one too few leaves a last row
// of nulls.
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
    {"stat", A, Stat},
    {"ui_active", N, UIActive},
    {"flashbanged", N, Flashbanged},
    {"scoped", N, Scoped},
    {"scoreboard_visible", N, ScoreboardVisible},
    {"inkillcam", N, InKillcam},
    {"player", A, Player},
    {"selecting_location", N, SelectingLocation},
    {"team", A, Team},
    {"otherteam", A, OtherTeamFn},
    {"marinesfield", A, MarinesField},
    {"opforfield", A, OpforField},
    {"menuisopen", A, MenuIsOpen},
    {"writingdata", N, WritingData},
    {"inlobby", N, InLobby},
    {"inprivateparty", N, InPrivateParty},
    {"privatepartyhost", N, PrivatePartyHost},
    {"privatepartyhostinlobby", N, PrivatePartyHostInLobby},
    {"aloneinparty", N, AloneInParty},
    {"adsjavelin", N, AdsJavelin},
    {"weaplockblink", A, WeapLockBlink},
    {"weapattacktop", N, WeapAttackTop},
    {"weapattackdirect", N, WeapAttackDirect},
    {"secondsastime", A, SecondsAsTime},
    {"tablelookup", L, TableLookup},
    {"locstring", L, LocString},
    {"localvarint", A, LocalVarInt},
    {"localvarbool", A, LocalVarBool},
    {"localvarfloat", A, LocalVarFloat},
    {"localvarstring", A, LocalVarString},
    {"timeleft", N, TimeLeft},
    {"secondsascountdown", A, SecondsAsCountdown},
    {"gamemsgwndactive", A, GameMsgWndActive},
    {"int", A, ToInt},
    {"string", A, ToString},
    {"float", A, ToFloat},
    {"gametypename", N, GameTypeNameFn},
    {"gametype", N, GameTypeFn},
    {"gametypedescription", N, GameTypeDescription},
    {"scoreatrank", A, ScoreAtRank},
    {"friendsonline", N, Fixed<0>},
    {"spectatingclient", N, SpectatingClient},
    {"statrangeanybitsset", L, StatRangeAnyBitsSet},
    {"keybinding", A, KeyBinding},
    {"actionslotusable", A, ActionSlotUsable},
    {"hudfade", A, HudFade},
    {"maxrecommendedplayers", N, Fixed<0>},
    {"acceptinginvite", N, Fixed<0>},
    {"gamehost", N, GameHost},
    {"issplitscreen", N, IsSplitscreen},
    {"issplitscreenhost", N, IsSplitscreenHost},
    {"splitscreennum", N, SplitscreenNum},
    {"iscinematicfinished", N, IsCinematicFinished},
    {"issquadleader", N, IsSquadLeader},
    {"getsquadid", N, GetSquadId},
    {"isartillery", N, IsArtillery},
    {"getplayersquadid", N, GetPlayerSquadId},
    {"hasfriends", N, HasFriends},
    {"haspendingfriends", N, HasPendingFriends},
    {"hasinvites", N, HasInvites},
    {"squadinvitesent", N, SquadInviteSent},
    {"isintermission", N, IsIntermission},
    {"partyismissingmappack", N, Fixed<0>},
    {"partymissingmappackerror", N, PartyMissingMapPackError},
    {"anynewmappacks", N, Fixed<0>},
};

}  // namespace

// Maps an id to its row by subtraction: 65 gives index 42, the "int" row. Operators below 23 and
// ids above 96 give null, so callers must check before use. The row is static and constant, so the
// pointer stays valid for the whole run.
const expr_function_t *Expr_Function(int op) {
  if (op < EOP_FIRST_FUNCTION || op > EOP_LAST_FUNCTION) return nullptr;
  return &kFunctions[op - EOP_FIRST_FUNCTION];
}

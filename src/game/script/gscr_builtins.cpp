// The server's built-in function and method tables and their lookup by name, as the script
// compiler uses them. Every row stands in table order with its developer flag; a row whose family
// is not built yet calls a placeholder that raises a script error naming the built-in, so scripts
// that use it compile and fail loudly when they call it.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "game/ai/game_ai_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_squads.h"
#include "game/vehicles/game_vehicles_public.h"
#include "universal/universal_public.h"

namespace {

// Resolves a built-in name from script source to a handler, a developer flag and the table's own
// spelling of the name. GScr_GetFunction searches one table, while GScr_GetMethod asks six other
// lookups first and the entity table last. Both rely on FindRow, which returns the row's handler
// or, where that is null, the placeholder of the same index. Tables and placeholders are
// compile-time constants, so FindRow writes nothing but the caller's two out values and needs no
// set-up call. The handlers defined here take their arguments by position from the server script
// instance and push any result back to it.
constexpr scr_instance_t kServer = SCRIPTINSTANCE_SERVER;

// Decides from the type of parameter 0 and never looks at its value, so an int 0 still counts as
// defined and yields 1.
void GScr_IsDefined() {
  const unsigned int type = Scr_GetType(kServer, 0);
  bool defined = type != SCR_TYPE_UNDEFINED;
  // A removed entity or an ended thread no longer counts as defined.
  if (type == SCR_TYPE_OBJECT) {
    // The object type is asked for only once the value is known to be an object. A reference to a
    // removed entity still has the general object type, so the first test alone would report it as
    // defined.
    const unsigned int objectType = Scr_GetObjectType(kServer, 0);
    defined = objectType != SCR_TYPE_REMOVED_ENTITY && objectType != SCR_TYPE_REMOVED_THREAD;
  }
  // The result goes back as an int, 1 or 0, which is what the script's condition sees.
  Scr_PushInt(kServer, defined ? 1 : 0);
}

// Joins the debug text of the parameters into one line before printing, so a call gives a single
// Com_Printf instead of one per parameter.
void GScr_PrintLn() {
  std::string line;
  // Parameters are appended in index order with nothing between them, so a script must supply its
  // own spaces. With no parameters the loop does not run and a bare line break is printed.
  for (int i = 0; i < Scr_GetNumParam(kServer); i++) line += Scr_GetDebugString(kServer, (unsigned int)i);
  // The joined text is passed as an argument to %s, not as the format itself, so a percent sign in
  // script text is printed as it stands.
  Com_Printf(CON_CHANNEL_SCRIPT, "%s\n", line.c_str());
}

// The dvar's value as text read as a decimal integer (its leading digits); 0 without the dvar.
void GScr_GetDvarInt() {
  // The lookup can come back null for a name that has no dvar. The pointer is therefore tested
  // before its current value is read on the next line.
  const dvar_t *dvar = Dvar_FindVar(Scr_GetString(kServer, 0));
  // Going through text lets one path serve dvars of different types. The text 12abc gives 12, 1.9
  // gives 1 because atoi stops at the point, and text that does not start with a number gives 0.
  Scr_PushInt(kServer, dvar ? atoi(Dvar_ValueToString(dvar, dvar->current)) : 0);
}

// Com_DoNothing as a method: accepts anything, does nothing.
void DoNothingMethod(scr_entref_t) {}

// A null handler marks a built-in whose family is not built yet.
constexpr gscr_builtin_def_t kFunctionRows[] = {
    {"createprintchannel", nullptr, 1},
    {"setprintchannel", nullptr, 1},
    {"print", nullptr, 1},
    {"println", GScr_PrintLn, 1},
    {"iprintln", nullptr, 0},
    {"iprintlnbold", nullptr, 0},
    {"print3d", nullptr, 1},
    {"line", nullptr, 1},
    {"linelist", nullptr, 1},
    {"getreflectionlocs", Com_DoNothing, 1},
    {"getreflectionorigin", Com_DoNothing, 1},
    {"logstring", Com_DoNothing, 0},
    {"bbprint", Com_DoNothing, 0},
    {"getent", GScr_GetEnt, 0},
    {"getentarray", GScr_GetEntArray, 0},
    {"getnode", nullptr, 0},
    {"getnodearray", nullptr, 0},
    {"getallnodes", nullptr, 0},
    {"getatrloaded", nullptr, 0},
    {"findanimbyname", nullptr, 0},
    {"spawn", nullptr, 0},
    {"spawncollision", nullptr, 0},
    {"spawnvehicle", nullptr, 0},
    {"spawnplane", nullptr, 0},
    {"spawnturret", nullptr, 0},
    {"precacheturret", nullptr, 0},
    {"spawnstruct", GScr_SpawnStruct, 0},
    {"spawnhelicopter", nullptr, 0},
    {"assert", nullptr, 1},
    {"assertex", nullptr, 1},
    {"assertmsg", nullptr, 1},
    {"isdefined", GScr_IsDefined, 0},
    {"isstring", nullptr, 0},
    {"isalive", nullptr, 0},
    {"getdvar", nullptr, 0},
    {"getdvarint", GScr_GetDvarInt, 0},
    {"getdvarfloat", nullptr, 0},
    {"setdvar", nullptr, 0},
    {"gettime", nullptr, 0},
    {"getentbynum", nullptr, 1},
    {"getweaponmodel", nullptr, 0},
    {"getanimlength", nullptr, 0},
    {"animhasnotetrack", nullptr, 0},
    {"getnotetracktimes", nullptr, 0},
    {"getbrushmodelcenter", nullptr, 0},
    {"objective_add", nullptr, 0},
    {"objective_delete", nullptr, 0},
    {"objective_state", nullptr, 0},
    {"objective_icon", nullptr, 0},
    {"objective_position", nullptr, 0},
    {"objective_onentity", nullptr, 0},
    {"objective_current", nullptr, 0},
    {"missile_createattractorent", nullptr, 0},
    {"missile_createattractororigin", nullptr, 0},
    {"missile_createrepulsorent", nullptr, 0},
    {"missile_createrepulsororigin", nullptr, 0},
    {"missile_deleteattractor", nullptr, 0},
    {"bullettrace", nullptr, 0},
    {"bullettracepassed", nullptr, 0},
    {"sighttracepassed", nullptr, 0},
    {"physicstrace", nullptr, 0},
    {"playerphysicstrace", nullptr, 0},
    {"getmovedelta", nullptr, 0},
    {"getangledelta", nullptr, 0},
    {"getnorthyaw", nullptr, 0},
    {"randomint", nullptr, 0},
    {"randomfloat", nullptr, 0},
    {"randomintrange", nullptr, 0},
    {"randomfloatrange", nullptr, 0},
    {"sin", nullptr, 0},
    {"cos", nullptr, 0},
    {"tan", nullptr, 0},
    {"asin", nullptr, 0},
    {"acos", nullptr, 0},
    {"atan", nullptr, 0},
    {"int", nullptr, 0},
    {"abs", nullptr, 0},
    {"min", nullptr, 0},
    {"max", nullptr, 0},
    {"floor", nullptr, 0},
    {"ceil", nullptr, 0},
    {"sqrt", nullptr, 0},
    {"vectorfromlinetopoint", nullptr, 0},
    {"pointonsegmentnearesttopoint", nullptr, 0},
    {"distance", nullptr, 0},
    {"distance2d", nullptr, 0},
    {"distancesquared", nullptr, 0},
    {"length", nullptr, 0},
    {"lengthsquared", nullptr, 0},
    {"closer", nullptr, 0},
    {"vectordot", nullptr, 0},
    {"vectorcross", nullptr, 0},
    {"vectornormalize", nullptr, 0},
    {"vectortoangles", nullptr, 0},
    {"vectorlerp", nullptr, 0},
    {"anglestoup", nullptr, 0},
    {"anglestoright", nullptr, 0},
    {"anglestoforward", nullptr, 0},
    {"combineangles", nullptr, 0},
    {"angleclamp180", nullptr, 0},
    {"absangleclamp180", nullptr, 0},
    {"issubstr", nullptr, 0},
    {"getsubstr", nullptr, 0},
    {"tolower", nullptr, 0},
    {"strtok", nullptr, 0},
    {"musicplay", nullptr, 0},
    {"musicstop", nullptr, 0},
    {"soundfade", nullptr, 0},
    {"ambientplay", nullptr, 0},
    {"ambientstop", nullptr, 0},
    {"precachemodel", nullptr, 0},
    {"precacheshellshock", nullptr, 0},
    {"precacheitem", nullptr, 0},
    {"precacheshader", nullptr, 0},
    {"precachestring", nullptr, 0},
    {"precacherumble", Com_DoNothing, 0},
    {"loadfx", nullptr, 0},
    {"playfx", nullptr, 0},
    {"playfxontag", nullptr, 0},
    {"playloopedfx", nullptr, 0},
    {"spawnfx", nullptr, 0},
    {"triggerfx", nullptr, 0},
    {"physicsexplosionsphere", nullptr, 0},
    {"physicsexplosioncylinder", nullptr, 0},
    {"physicsjolt", nullptr, 0},
    {"setexpfog", nullptr, 0},
    {"setvolfog", nullptr, 0},
    {"setculldist", nullptr, 0},
    {"grenadeexplosioneffect", nullptr, 0},
    {"radiusdamage", nullptr, 0},
    {"setplayerignoreradiusdamage", nullptr, 0},
    {"getnumparts", nullptr, 0},
    {"getpartname", nullptr, 0},
    {"earthquake", nullptr, 0},
    {"newhudelem", GScr_NewHudElem, 0},
    {"newclienthudelem", GScr_NewClientHudElem, 0},
    {"newteamhudelem", GScr_NewTeamHudElem, 0},
    {"newscorehudelem", GScr_NewScoreHudElem, 0},
    {"newsquadhudelem", GScr_NewSquadHudElem, 0},
    {"newdebughudelem", GScr_NewDebugHudElem, 0},
    {"resettimeout", nullptr, 0},
    {"weaponfiretime", nullptr, 0},
    {"isweaponcliponly", nullptr, 0},
    {"isweapondetonationtimed", nullptr, 0},
    {"weaponfiretime", nullptr, 0},
    {"weaponclipsize", nullptr, 0},
    {"weaponissemiauto", nullptr, 0},
    {"weaponisboltaction", nullptr, 0},
    {"weapontype", nullptr, 0},
    {"weaponclass", nullptr, 0},
    {"weaponmountable", nullptr, 0},
    {"weaponinventorytype", nullptr, 0},
    {"weaponstartammo", nullptr, 0},
    {"weaponmaxammo", nullptr, 0},
    {"weaponaltweaponname", nullptr, 0},
    {"isplayer", nullptr, 0},
    {"isplayernumber", nullptr, 0},
    {"setwinningplayer", nullptr, 0},
    {"setwinningteam", nullptr, 0},
    {"announcement", nullptr, 0},
    {"clientannouncement", nullptr, 0},
    {"getteamscore", nullptr, 0},
    {"setteamscore", nullptr, 0},
    {"setclientnamemode", nullptr, 0},
    {"updateclientnames", nullptr, 0},
    {"getteamplayersalive", nullptr, 0},
    {"objective_team", nullptr, 0},
    {"objective_squad", nullptr, 0},
    {"clear_objective_squad", nullptr, 0},
    {"artilleryiconlocation", nullptr, 0},
    {"logprint", nullptr, 0},
    {"worldentnumber", nullptr, 0},
    {"obituary", nullptr, 0},
    {"obituary_squad", nullptr, 0},
    {"reviveobituary", nullptr, 0},
    {"positionwouldtelefrag", nullptr, 0},
    {"boundswouldtelefrag", nullptr, 0},
    {"getstarttime", nullptr, 0},
    {"precachemenu", nullptr, 0},
    {"precachestatusicon", nullptr, 0},
    {"precacheheadicon", nullptr, 0},
    {"precachelocationselector", nullptr, 0},
    {"map_restart", nullptr, 0},
    {"exitlevel", nullptr, 0},
    {"addtestclient", GScr_AddTestClient, 0},
    {"makedvarserverinfo", nullptr, 0},
    {"setarchive", Com_DoNothing, 0},
    {"allclientsprint", nullptr, 0},
    {"clientprint", nullptr, 0},
    {"mapexists", nullptr, 0},
    {"isvalidgametype", nullptr, 0},
    {"matchend", Com_DoNothing, 0},
    {"setplayerteamrank", Com_DoNothing, 0},
    {"sendranks", Com_DoNothing, 0},
    {"endparty", Com_DoNothing, 0},
    {"setteamradar", nullptr, 0},
    {"getteamradar", nullptr, 0},
    {"getassignedteam", nullptr, 0},
    {"issquadleader", GScr_IsSquadLeader, 0},
    {"getplayersquad", GScr_GetPlayerSquad, 0},
    {"getplayersquadid", GScr_GetPlayerSquadId, 0},
    {"leavesquad", GScr_LeaveSquad, 0},
    {"createsquad", GScr_CreateSquad, 0},
    {"joinsquad", GScr_JoinSquad, 0},
    {"locksquad", GScr_LockSquad, 0},
    {"unlocksquad", GScr_UnlockSquad, 0},
    {"recordplayerstats", Com_DoNothing, 0},
    {"setvotestring", nullptr, 0},
    {"setvotetime", nullptr, 0},
    {"setvoteyescount", nullptr, 0},
    {"setvotenocount", nullptr, 0},
    {"openfile", Com_DoNothing, 1},
    {"closefile", Com_DoNothing, 1},
    {"fprintln", Com_DoNothing, 1},
    {"fprintfields", Com_DoNothing, 1},
    {"freadln", Com_DoNothing, 1},
    {"fgetarg", Com_DoNothing, 1},
    {"kick", nullptr, 0},
    {"ban", nullptr, 0},
    {"map", nullptr, 0},
    {"playrumbleonposition", Com_DoNothing, 0},
    {"playrumblelooponposition", Com_DoNothing, 0},
    {"stopallrumbles", Com_DoNothing, 0},
    {"soundexists", nullptr, 0},
    {"issplitscreen", nullptr, 0},
    {"setminimap", nullptr, 0},
    {"setmapcenter", nullptr, 0},
    {"setgameendtime", nullptr, 0},
    {"getarraykeys", nullptr, 0},
    {"searchforonlinegames", Com_DoNothing, 0},
    {"quitlobby", Com_DoNothing, 0},
    {"quitparty", Com_DoNothing, 0},
    {"startparty", Com_DoNothing, 0},
    {"startprivatematch", Com_DoNothing, 0},
    {"visionsetnaked", nullptr, 0},
    {"visionsetnight", nullptr, 0},
    {"tablelookup", nullptr, 0},
    {"tablelookupistring", nullptr, 0},
    {"endlobby", Com_DoNothing, 0},
    {"clientsysregister", nullptr, 0},
    {"clientsyssetstate", nullptr, 0},
    {"isai", nullptr, 0},
    {"getaitriggerflags", nullptr, 0},
    {"getmaxvehicles", nullptr, 0},
    {"disabledestructiblepieces", nullptr, 0},
    {"enablealldestructiblepieces", nullptr, 0},
    {"createdynentandlaunch", nullptr, 0},
    {"collisiontestpointsinsphere", nullptr, 0},
    {"collisiontestpointsincylinder", nullptr, 0},
    {"collisiontestpointsinpill", nullptr, 0},
    {"collisiontestpointsincone", nullptr, 0},
    {"collisiontestpointsinbox", nullptr, 0},
    {"qsortscoredspawnpointsascending", nullptr, 0},
    {"matrix4x4transformpoints", nullptr, 0},
    {"setspawnpointrandomvariation", nullptr, 0},
    {"clearspawnpoints", nullptr, 0},
    {"addspawnpoints", nullptr, 0},
    {"getsortedspawnpoints", nullptr, 0},
    {"clearspawnpointsbaseweight", nullptr, 0},
    {"setspawnpointsbaseweight", nullptr, 0},
    {"isspawnpointvisible", nullptr, 0},
    {"addsphereinfluencer", nullptr, 0},
    {"addcylinderinfluencer", nullptr, 0},
    {"removeinfluencer", nullptr, 0},
    {"enableinfluencer", nullptr, 0},
    {"setinfluencerteammask", nullptr, 0},
    {"setdebugsideswitch", nullptr, 1},
};

// Methods have their own table because their handlers take an entity reference, which gives them a
// different signature. It also lets one name be both a function and a method, as radiusdamage and
// logstring are. These rows are the last place GScr_GetMethod looks, so a row here takes effect
// only if none of the earlier lookups claims its name.
constexpr gscr_method_def_t kEntityMethodRows[] = {
    {"attach", nullptr, 0},
    {"detach", nullptr, 0},
    {"detachall", nullptr, 0},
    {"getattachsize", nullptr, 0},
    {"getattachmodelname", nullptr, 0},
    {"getattachtagname", nullptr, 0},
    {"getattachignorecollision", nullptr, 0},
    {"getammocount", nullptr, 0},
    {"getclanid", nullptr, 0},
    {"getclanname", nullptr, 0},
    {"hidepart", nullptr, 0},
    {"showpart", nullptr, 0},
    {"showallparts", nullptr, 0},
    {"setvisibletosquad", nullptr, 0},
    {"linkto", nullptr, 0},
    {"unlink", nullptr, 0},
    {"enablelinkto", nullptr, 0},
    {"getorigin", nullptr, 0},
    {"getangles", nullptr, 0},
    {"getmins", nullptr, 0},
    {"getmaxs", nullptr, 0},
    {"getabsmins", nullptr, 0},
    {"getabsmaxs", nullptr, 0},
    {"geteye", nullptr, 0},
    {"geteyeapprox", nullptr, 0},
    {"useby", nullptr, 0},
    {"setstablemissile", nullptr, 0},
    {"istouching", nullptr, 0},
    {"playsound", nullptr, 0},
    {"playsoundasmaster", nullptr, 0},
    {"playsoundtoteam", nullptr, 0},
    {"playbattlechattertoteam", nullptr, 0},
    {"playsoundtoplayer", nullptr, 0},
    {"playloopsound", nullptr, 0},
    {"stoploopsound", nullptr, 0},
    {"playrumbleonentity", DoNothingMethod, 0},
    {"playrumblelooponentity", DoNothingMethod, 0},
    {"stoprumble", DoNothingMethod, 0},
    {"delete", nullptr, 0},
    {"setmodel", nullptr, 0},
    {"setenemymodel", nullptr, 0},
    {"dodamage", nullptr, 0},
    {"getnormalhealth", nullptr, 0},
    {"setnormalhealth", nullptr, 0},
    {"show", nullptr, 0},
    {"hide", nullptr, 0},
    {"ghost", nullptr, 0},
    {"laseron", DoNothingMethod, 0},
    {"laseroff", DoNothingMethod, 0},
    {"showtoplayer", nullptr, 0},
    {"setcontents", nullptr, 0},
    {"disconnectpaths", nullptr, 0},
    {"connectpaths", nullptr, 0},
    {"getstance", nullptr, 0},
    {"setcursorhint", nullptr, 0},
    {"setrevivehintstring", nullptr, 0},
    {"sethintstring", nullptr, 0},
    {"usetriggerrequirelookat", nullptr, 0},
    {"shellshock", nullptr, 0},
    {"gettagorigin", nullptr, 0},
    {"gettagangles", nullptr, 0},
    {"getentnum", nullptr, 1},
    {"stopshellshock", nullptr, 0},
    {"setdepthoffield", nullptr, 0},
    {"setburn", nullptr, 0},
    {"setelectrified", nullptr, 0},
    {"settransported", nullptr, 0},
    {"needsrevive", nullptr, 0},
    {"isinsecondchance", nullptr, 0},
    {"depthinwater", nullptr, 0},
    {"shootup", nullptr, 0},
    {"depthofplayerinwater", nullptr, 0},
    {"starttanning", nullptr, 0},
    {"stopburning", nullptr, 0},
    {"setviewmodeldepthoffield", nullptr, 0},
    {"viewkick", nullptr, 0},
    {"localtoworldcoords", nullptr, 0},
    {"setrightarc", nullptr, 0},
    {"setleftarc", nullptr, 0},
    {"settoparc", nullptr, 0},
    {"setbottomarc", nullptr, 0},
    {"radiusdamage", nullptr, 0},
    {"detonate", nullptr, 0},
    {"damageconetrace", nullptr, 0},
    {"sightconetrace", nullptr, 0},
    {"playersighttrace", nullptr, 0},
    {"visionsetlerpratio", nullptr, 0},
    {"startpoisoning", nullptr, 0},
    {"stoppoisoning", nullptr, 0},
    {"isflared", nullptr, 0},
    {"ispoisoned", nullptr, 0},
    {"ismartyrdomgrenade", nullptr, 0},
    {"getentitynumber", nullptr, 0},
    {"enablegrenadetouchdamage", nullptr, 0},
    {"disablegrenadetouchdamage", nullptr, 0},
    {"enableaimassist", nullptr, 0},
    {"disableaimassist", nullptr, 0},
    {"placespawnpoint", nullptr, 0},
    {"setteamfortrigger", nullptr, 0},
    {"clientclaimtrigger", nullptr, 0},
    {"clientreleasetrigger", nullptr, 0},
    {"releaseclaimedtrigger", nullptr, 0},
    {"getstat", nullptr, 0},
    {"setstat", nullptr, 0},
    {"setstatlbbyname", nullptr, 0},
    {"removeplayerfromstatslb", nullptr, 0},
    {"sendleaderboards", DoNothingMethod, 0},
    {"setmovespeedscale", nullptr, 0},
    {"logstring", DoNothingMethod, 0},
    {"missile_settarget", nullptr, 0},
    {"isonladder", nullptr, 0},
    {"ismantling", nullptr, 0},
    {"startragdoll", nullptr, 0},
    {"isragdoll", nullptr, 0},
    {"launchragdoll", nullptr, 0},
    {"launchvehicle", nullptr, 0},
    {"getteam", nullptr, 0},
    {"getcorpseanim", nullptr, 0},
    {"itemweaponsetammo", nullptr, 0},
    {"getlightcolor", nullptr, 0},
    {"setlightcolor", nullptr, 0},
    {"getlightintensity", nullptr, 0},
    {"setlightintensity", nullptr, 0},
    {"getlightradius", nullptr, 0},
    {"setlightradius", nullptr, 0},
    {"getlightfovinner", nullptr, 0},
    {"getlightfovouter", nullptr, 0},
    {"setlightfovrange", nullptr, 0},
    {"getlightexponent", nullptr, 0},
    {"setlightexponent", nullptr, 0},
    {"getvelocity", nullptr, 0},
    {"spawnactor", nullptr, 0},
    {"getshootatpos", nullptr, 0},
    {"launchbomb", nullptr, 0},
    {"makegrenadedud", nullptr, 0},
};

// The count is taken from the table itself, so adding or removing a row resizes the placeholder
// array with it and no number has to be kept up by hand.
constexpr size_t kFunctionCount = sizeof(kFunctionRows) / sizeof(kFunctionRows[0]);
// This sizes the method placeholders in the same way. FindRow takes both arrays with one shared
// length, so a count that did not match its table would fail to compile.
constexpr size_t kMethodCount = sizeof(kEntityMethodRows) / sizeof(kEntityMethodRows[0]);

// One handler per unbuilt row, so that the compiler (which keys built-ins by handler) keeps them
// apart and each error names its own built-in.
template <size_t I>
void FunctionPlaceholder() {
  // The index is a template argument, so the handler needs no parameter to know which row it
  // stands for. Row 0 is createprintchannel, and FunctionPlaceholder<0> therefore reports that
  // name.
  GScr_BuiltinNotAvailable(kFunctionRows[I].name, false);
}
// The method counterpart takes the entity reference only to match the handler signature and
// ignores it, so the same error is raised whichever entity the script calls it on.
template <size_t I>
void MethodPlaceholder(scr_entref_t) {
  // The true marks the name as a method, so the message reads method 'attach' for row 0, where the
  // function version would say function.
  GScr_BuiltinNotAvailable(kEntityMethodRows[I].name, true);
}
// Turns the index pack 0, 1, 2 and so on into an array of handler addresses, one for each index.
// The sequence argument carries no data and exists only so that the compiler can deduce the pack.
template <size_t... I>
constexpr std::array<scr_function_t, sizeof...(I)> FunctionPlaceholders(std::index_sequence<I...>) {
  // The pack expands in order, so element i is the placeholder of row i. FindRow relies on that
  // match: in another order a script error would name the wrong built-in.
  return {&FunctionPlaceholder<I>...};
}
// Does the same for methods. It is a separate template because the element type and the handler
// template both differ from those of the functions.
template <size_t... I>
constexpr std::array<scr_method_t, sizeof...(I)> MethodPlaceholders(std::index_sequence<I...>) {
  // Rows that already have a handler get an element here too. It is not used while the handler is
  // set, but it keeps the two indexes equal without any mapping between them.
  return {&MethodPlaceholder<I>...};
}
// Being constexpr, the array is complete before any code runs, so a lookup made during start-up
// does not depend on the order in which globals are initialised.
constexpr auto kFunctionPlaceholders = FunctionPlaceholders(std::make_index_sequence<kFunctionCount>());
// Both arrays must stay below their row tables and the handler templates, since those are what
// they are built from.
constexpr auto kMethodPlaceholders = MethodPlaceholders(std::make_index_sequence<kMethodCount>());

// Shared by functions and methods. N is deduced from the rows and from the placeholders, so the
// two must have equal length to compile. On a match it overwrites the caller's name pointer and
// developer flag; on a miss it leaves both as they were. The name pointer must not be null and
// must point to a terminated string.
template <typename Row, typename Handler, size_t N>
Handler FindRow(const Row (&rows)[N], const std::array<Handler, N> &placeholders, const char **name, int *developer) {
  // The rows are searched from the top and the first match ends the search, so a name's position
  // matters if it is ever listed more than once. The cost grows with the table, as the names are
  // not sorted.
  for (size_t i = 0; i < N; ++i) {
    // The comparison is exact and respects case. The table names are in lower case, so a caller
    // holding GetEnt must lower it to getent first or the lookup misses. After a match the
    // caller's pointer is moved to the table's literal, which lives as long as the program, unlike
    // a buffer the caller may have used.
    if (strcmp(*name, rows[i].name) != 0) continue;
    *name = rows[i].name;
    *developer = rows[i].developer;
    // A known name therefore never yields null. For println, row 3, the handler is returned; for
    // print, row 2, the handler is null and placeholder 2 is returned, so the script compiles and
    // the error comes only when the call runs.
    return rows[i].handler ? rows[i].handler : placeholders[i];
  }
  // Null means that the name is not in this table at all, which callers can tell apart from a
  // built-in that is only a placeholder.
  return nullptr;
}

}  // namespace

// Raises the script error for both kinds of placeholder. It stands outside the unnamed namespace,
// so other built-in families can report through it with the same wording.
void GScr_BuiltinNotAvailable(const char *name, bool method) {
  // For print the text becomes function 'print' is not available yet. The error is raised on the
  // server instance, the one these tables serve.
  Scr_Error(va("%s '%s' is not available yet", method ? "method" : "function", name), kServer, false);
}

// Tells whether a name's row has no handler yet, without returning or running anything. It reads
// only the two tables above: for a method it does not ask the player, mover or other lookups, so
// its answer describes the entity row even where one of those would hide it.
bool GScr_IsBuiltinPlaceholder(const char *name, bool method) {
  if (method) {
    // The first row with the name decides, as in FindRow. A row with DoNothingMethod has a handler
    // and so is not a placeholder: playrumbleonentity gives false, attach gives true.
    for (const gscr_method_def_t &row : kEntityMethodRows)
      if (!strcmp(row.name, name)) return row.handler == nullptr;
  } else {
    // The same rule holds for functions: bbprint has Com_DoNothing and gives false, while print
    // has a null handler and gives true.
    for (const gscr_builtin_def_t &row : kFunctionRows)
      if (!strcmp(row.name, name)) return row.handler == nullptr;
  }
  // An unknown name also gives false, so false alone does not prove that a built-in exists. Use
  // the lookups below to find that out.
  return false;
}

// Functions have a single table, so this is one FindRow call. The result is null only for an
// unknown name, and in that case the developer flag has not been written, so check the result
// before reading the flag.
scr_function_t GScr_GetFunction(const char **name, int *developer) {
  return FindRow(kFunctionRows, kFunctionPlaceholders, name, developer);
}

// The flag is cleared first because the lookups in the list take only the name and cannot report
// one. Without this, a method found there would leave the caller reading whatever its variable
// held before.
scr_method_t GScr_GetMethod(const char **name, int *developer) {
  *developer = 0;
  // The other entity kinds' tables come first: a name there hides the entity method.
  using lookup_t = scr_method_t (*)(const char **);
  // The order is the priority: if two lookups know a name, the one further left wins, so moving an
  // entry can change which handler a script gets. A new kind of entity joins by adding a lookup
  // with this signature.
  const lookup_t families[] = {Player_GetMethod, Scr_GetMoverMethod, GVeh_GetMethod,
                               GHud_GetMethod,   GHeli_GetMethod,    GActor_GetMethod};
  // The first lookup that returns a handler ends the search. The name pointer itself is handed on
  // by address, so each lookup can replace it just as FindRow does.
  for (lookup_t family : families)
    if (scr_method_t method = family(name)) return method;
  // Reached only when the list gave no handler. This is the one step that can set the developer
  // flag to 1, as the getentnum row does, and a null from here means that no table knows the
  // method.
  return FindRow(kEntityMethodRows, kMethodPlaceholders, name, developer);
}

// A second name for the same lookup, with the same out values and the same null for an unknown
// name. A change to the lookup belongs in GScr_GetFunction so that both entry points keep
// agreeing.
scr_function_t GScr_FindFunction(const char **name, int *developer) { return GScr_GetFunction(name, developer); }
// Forwards to GScr_GetMethod and therefore keeps its search order and its cleared developer flag.
scr_method_t GScr_FindMethod(const char **name, int *developer) { return GScr_GetMethod(name, developer); }

// Least form of the server game's script start until the game starts its scripts at map start:
// the command "runscript <name>" loads a script file in a load pass of the server instance and
// runs its "main" as a thread, replacing the scripts of the previous run.
#include "game/game_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

cmd_function_s g_runScriptCmd;

void G_RunScript_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: runscript <script name>\n");
    return;
  }
  const scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  const char *name = Cmd_GetArg(1);
  Scr_FreeAllThreads(inst, true);
  Scr_FreeScripts(inst);
  if (!Scr_GetLevelObject(inst)) Scr_AllocRootObjects(inst);
  Scr_BeginLoadScripts(inst);
  if (!Scr_LoadScript(name, inst)) {
    Scr_EndLoadScripts(inst);
    Com_Error(ERR_DROP,
              "\x15"
              "Could not find script '%s'",
              name);
  }
  const int handle = Scr_GetFunctionHandle(name, inst, "main");
  Scr_EndLoadScripts(inst);
  // The trees the scripts name are built and their placeholders patched before anything runs.
  Scr_PrecacheAnimTrees(Dvar_GetBoolByName("sv_running") ? 1 : 0, XModelHunkAlloc, true);
  Scr_EndLoadAnimTrees(inst);
  if (!handle)
    Com_Error(ERR_DROP,
              "\x15"
              "Could not find label 'main' in script '%s'",
              name);
  Scr_FreeThread(inst, Scr_ExecThread(inst, static_cast<uint32_t>(handle), 0));
}

}  // namespace

void G_RegisterLeastScriptCommands() { Cmd_AddCommand("runscript", G_RunScript_f, &g_runScriptCmd); }

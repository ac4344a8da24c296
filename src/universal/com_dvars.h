#pragma once
// The common dvars: the host registers them at start-up; the core and every subsystem read them.
#include "universal/dvar.h"

extern const dvar_t *com_dedicated;
// The engine's frame number, advanced after every frame that ran to its end (Com_GetFrameCount).
extern int com_frameCounter;
extern const dvar_t *com_maxfps;
extern const dvar_t *useFastFile;
extern const dvar_t *sys_lockThreads;
extern const dvar_t *sys_smp_allowed;
extern const dvar_t *com_developer;
extern const dvar_t *com_developer_script;
extern const dvar_t *com_logfile;
extern const dvar_t *com_statmon;
extern const dvar_t *com_timescale;
extern const dvar_t *com_timescaleGame;  // "timescale"
extern const dvar_t *com_fixedtime;
extern const dvar_t *com_maxFrameTime;
extern const dvar_t *com_longBlockingCall;
extern const dvar_t *com_sv_running;
extern const dvar_t *com_cl_paused;
extern const dvar_t *com_filter_output;
extern const dvar_t *com_introPlayed;
extern const dvar_t *com_startupIntroPlayed;
extern const dvar_t *com_animCheck;
extern const dvar_t *com_logAppend;

// True when the dedicated dvar is registered and set.
bool Com_IsDedicated();

/*
 * Holds the storage for the common dvar pointers and the frame counter, all null or zero until
 * start-up fills them in.
 */
#include "universal/com_dvars.h"

int com_frameCounter;
const dvar_t *com_dedicated;
const dvar_t *com_maxfps;
const dvar_t *useFastFile;
const dvar_t *sys_lockThreads;
const dvar_t *sys_smp_allowed;
const dvar_t *com_developer;
const dvar_t *com_developer_script;
const dvar_t *com_logfile;
const dvar_t *com_statmon;
const dvar_t *com_timescale;
const dvar_t *com_timescaleGame;
const dvar_t *com_fixedtime;
const dvar_t *com_maxFrameTime;
const dvar_t *com_longBlockingCall;
const dvar_t *com_sv_running;
const dvar_t *com_cl_paused;
const dvar_t *com_filter_output;
const dvar_t *com_introPlayed;
const dvar_t *com_startupIntroPlayed;
const dvar_t *com_animCheck;
const dvar_t *com_logAppend;

// The null test lets callers ask before the dvar is registered; the answer is then false.
bool Com_IsDedicated() { return com_dedicated && com_dedicated->current.integer; }

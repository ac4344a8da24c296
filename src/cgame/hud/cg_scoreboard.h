#pragma once
// The in-game scoreboard: its state per local client, the scroll keys, the side names and colours
// that menus and overhead names read, and the colour-to-bytes conversion.
#include "cgame/hud/cg_hud_local.h"

struct cg_scoreboard_state_t {
  bool showScores;  // the scores are held open
  int closeTime;    // when they were let go (0 never): drawn 99 ms longer
  int firstRow;     // first visible line, 1-based; below 1 scrolls to the local player
  bool clipped;     // a line did not fit this frame
  int rowsDrawn;
  int totalLines;  // rows plus the banners of the last frame
  int lastRequestTime;  // the last "score" request (0 none)
};
extern cg_scoreboard_state_t cg_scoreboardStates[CG_MAX_LOCAL_CLIENTS];

void CG_ScoreboardRegisterDvars();
// CG_DrawScoreboard is declared with the HUD's layers.
bool CG_ScoreboardScrollKey(int localClientNum, int key);
void CG_ScoreboardScrollToLocal(int localClientNum);

void CG_GetScoreboardTeamColor(int team, float *color);
void CG_GetTeamColorForClient(int localClientNum, int client, float *color);
const char *CG_GetTeamName(int team);
const char *CG_GetOtherTeamName(int team);
const char *CG_GetLocalTeamName(int localClientNum);
const char *CG_GetLocalOtherTeamName(int localClientNum);
int CG_GetClientSquad(int localClientNum, int client);
char CG_GetTeamColorCode(int localClientNum, int team);
bool CG_IsScoreboardAllowed(int localClientNum);
// The row of a client with valid client info, or of index 1..count; null when there is none.
const cg_score_t *CG_ScoreboardFindRow(int localClientNum, int client);
const cg_score_t *CG_ScoreboardGetRow(int localClientNum, int index);
// Four floats 0..1 to bytes: each x 255, rounded and clamped to 0..255.
void ColorToByte4(const float *color, uint8_t *bytes);

// The ping graph's bar count and colour for a ping.
int CG_ScoreboardPingBars(int ping, float *color);
// The column widths (fractions of cg_scoreboardWidth) of the layout in use, in the order rank,
// status, squad, name, voice, score, kills, assists, deaths, ping (0 when absent).
void CG_ScoreboardColumnWidths(float *widths);

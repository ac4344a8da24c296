#pragma once
// What the server's commands leave in the client game: the scoreboard, the chat lines, the timed
// screen effects and the match timer, and the calls into the services they reach.
#include <string>
#include <vector>

#include "cgame/cg_local.h"

constexpr int CG_CHAT_LINES = 8;
constexpr int CG_CHAT_LINE_BYTES = 241;
constexpr int CG_CHAT_VISIBLE_CHARS = 80;
constexpr int CG_CHAT_TEXT_MAX = 149;
constexpr int CG_MESSAGE_MAX = 255;
constexpr int CS_CLIENT_SYSTEMS = 1332;
constexpr int CG_CLIENT_SYSTEMS = 9;
constexpr int CG_SCORE_REQUEST_INTERVAL = 10000;
constexpr int CG_SCORE_REQUEST_DELAY = 2000;

struct cg_chat_line_t {
  char text[CG_CHAT_LINE_BYTES];
  int time;
};

struct cg_timed_record_t {
  int startTime;
  int endTime;
  int client;
};

struct cg_servercmd_state_t {
  cg_score_t scores[CG_MAX_SCORES];
  int numScores;
  int teamScores[2];  // axis, allies
  int scoreLimit;
  int teamPlayers[4];
  int teamPings[4];
  int scoresRequestTime;  // 0: never asked
  bool scoresRequested;
  cg_chat_line_t chatLines[CG_CHAT_LINES];
  int chatWrite;
  int chatDisplayStart;
  cg_timed_record_t burning;
  cg_timed_record_t electrified;
  cg_timed_record_t transported;
  int timerDuration;
  int timerStart;
  int timerEnd;
  char scriptMainMenu[256];
  int gameEndTime;
  float fxCameraValue;
  float demoVector[3];
  int mapRestarted;
  int intermission;
  char scriptHudMenu[64];  // the HUD menu a script showed ("" none): the next close hides it
};
extern cg_servercmd_state_t cg_serverCmdState[CG_MAX_LOCAL_CLIENTS];

void CG_ConfigStringModified(int localClientNum);
void CG_ParseConfigStrings(int localClientNum);
void CG_SetServerDvars(int localClientNum);
void CG_MapRestart(int localClientNum, bool keepMenus);
void CG_AddToChatLines(int localClientNum, const char *text);
// The text of chat line n (0 the oldest the ring holds).
const char *CG_ChatLine(int localClientNum, int n);

// The services the commands reach whose owners are not built yet (menus, HUD, sound mixing,
// weapon selection, stats, squads, dynamic entities, fog): each call is one line of this log.
void CG_NoteServerCmdEffect(const char *fmt, ...) VK_PRINTF(1, 2);
const std::vector<std::string> &CG_ServerCmdEffects();
void CG_ClearServerCmdEffects();

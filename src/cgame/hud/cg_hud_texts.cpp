// The HUD's text messages: the centre print, the chat lines, the vote box, the say box, the
// interrupted-connection warning, the end of the timed screen effects and the switch to the end-of-game screens.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

cg_center_print_state_t cg_centerPrints[CG_MAX_LOCAL_CLIENTS];

namespace {

const float kWhite[4] = {1, 1, 1, 1};
constexpr int kKeptUserCmds = 128;
// The colours a leading "^0".."^7" gives a chat line's bar; the higher codes keep white.
const float kCodeColors[8][3] = {{0, 0, 0}, {1, 0.2f, 0.2f}, {0, 1, 0},     {1, 1, 0},
                                 {0, 0, 1}, {0, 1, 1},       {0.933f, 0.753f, 0.384f}, {1, 1, 1}};

void DvarVec2(const char *name, float *out) {
  const dvar_t *d = Dvar_FindVar(name);
  out[0] = d ? d->current.vector[0] : 0.0f;
  out[1] = d ? d->current.vector[1] : 0.0f;
}

// Chat and vote lines: taller on small displays so they stay readable.
float MessageLineHeight(const screen_placement_t *place) {
  return place->realViewportSize[1] <= 600.0f ? 16.0f : 10.0f;
}

void LineColor(const char *text, float *out) {
  const float *rgb = kWhite;
  if (I_IsColorString(text) && text[1] - '0' < 8) rgb = kCodeColors[text[1] - '0'];
  for (int i = 0; i < 3; ++i) out[i] = rgb[i];
  out[3] = 1.0f;
}

// The key bound to a command, or the command itself while it has none.
void BindingOrCommand(const char *command, int localClientNum, char *out, int size) {
  char text[256] = {};
  if (UI_GetBindingDisplayText(text, command, localClientNum, false) && text[0]) I_strncpyz(out, text, size);
  else I_strncpyz(out, command, size);
}

// The UI's screen numbers of the intermission's menus.
constexpr int SCREEN_SCOREBOARD_HELD = 9;
constexpr int SCREEN_SCOREBOARD = 10;
constexpr int SCREEN_END_OF_GAME = 11;

// An error left from before the game ended is shown over the end-of-game screens.
void OpenErrorPopup(ui_context_t *context) {
  const dvar_t *error = Dvar_FindVar("com_errorMessage");
  const char *text = error && error->type == DVAR_TYPE_STRING && error->current.string ? error->current.string : "";
  if (text[0] && I_stricmp(text, ";")) Menu_OpenByName(context, "error_popmenu");
}

// Shows one of the intermission's screens: the menus take the keys and only that menu is open.
// The context's menus are closed directly, since closing them through the UI would clear the screen
// number again and reopen the screen every frame.
void SwitchScreen(int localClientNum, ui_context_t *context, int screen, const char *menu) {
  UI_SetActiveScreen(screen);
  CL_SetMenuKeyCatcher(localClientNum);
  Menu_CloseAll(context);
  Menu_OpenByName(context, menu);
  OpenErrorPopup(context);
}

void EndEffect(int localClientNum, int kind, const char *what) {
  cg_hudStates[localClientNum].screenFxEndTimes[kind] = 0;
  CG_StopTimedScreenEffect(localClientNum, kind);
  // The time is the one the fade starts at, so the log lines up with the screen.
  Com_Printf(CON_CHANNEL_FX, "Player %d no longer %s at time: %d\n", localClientNum, what,
             cgArray[localClientNum].time);
}

}  // namespace

void CG_HudSetCenterPrint(int localClientNum, const char *text) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  cg_center_print_state_t &print = cg_centerPrints[localClientNum];
  char translated[1024];
  CG_TranslateHudElemString(localClientNum, "Center Print", text, translated, sizeof(translated));
  I_strncpyz(print.text, translated, sizeof(print.text));
  print.startTime = cgArray[localClientNum].time;
}

void CG_DrawCenterPrint(const cg_owner_draw_t &request, int arg) {
  CG_HudRecordCall("CG_DrawCenterPrint", arg, &request);
  const int localClientNum = request.localClientNum;
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  cg_center_print_state_t &print = cg_centerPrints[localClientNum];
  const int now = cgArray[localClientNum].time;
  if (!print.startTime) return;
  if (print.startTime > now) {
    print = {};
    return;
  }
  // The setting has no upper bound, and the clock follows the server's, which may jump across the
  // int range: both are held at the int's ends.
  const int duration = TruncToIntClamped(CG_HudDvarFloat("cg_centertime", 5.0f) * 1000.0f);
  const int elapsed = HeldInt(int64_t{now} - print.startTime);
  if (elapsed >= duration) {
    print = {};
    return;
  }
  const int remaining = duration - elapsed;
  const float fade = remaining < 100 ? static_cast<float>(remaining) * 0.01f : 1.0f;
  cg_hudFadeColor[0] = cg_hudFadeColor[1] = cg_hudFadeColor[2] = 1.0f;
  cg_hudFadeColor[3] = fade;
  float color[4];
  for (int i = 0; i < 4; ++i) color[i] = (request.color ? request.color[i] : 1.0f) * cg_hudFadeColor[i];
  if (!request.font) return;
  const float width = static_cast<float>(UI_TextWidth(print.text, 0, request.font, request.scale));
  UI_DrawText(CL_ViewPlacement(), print.text, 0, request.font, request.x - std::round(width * 0.5f), request.y,
              request.horzAlign, request.vertAlign, request.scale, color, request.textStyle);
}

void CG_DrawChat(int localClientNum) {
  CG_HudRecordCall("CG_DrawChat", -1, nullptr);
  cg_chat_ring_view_t ring = CG_GetChatRing(localClientNum);
  if (ring.height <= 0 || ring.write <= ring.displayStart) return;
  const int now = cgArray[localClientNum].time;
  const int chatTime = CG_HudDvarInt("cg_chatTime", 12000);
  int arrival = 0;
  CG_GetChatRingLine(localClientNum, ring.displayStart, &arrival);
  if (int64_t{now} - arrival > chatTime) {
    CG_DropOldestChatLine(localClientNum);
    ring = CG_GetChatRing(localClientNum);
  }
  float position[2];
  DvarVec2(cg_hudStates[localClientNum].intermission ? "cg_hudChatIntermissionPosition" : "cg_hudChatPosition",
           position);
  const float x = std::trunc(position[0]), baseY = std::trunc(position[1]);
  const screen_placement_t *place = CL_ViewPlacement();
  const float lineHeight = MessageLineHeight(place);
  const float scale = lineHeight / 48.0f;
  font_t *font = UI_PickFont(place, 0, scale);
  material_t *bar = R_MaterialForHandle(R_RegisterMaterialHandle("hudcolorbar"));
  int k = 0;
  for (int n = ring.write - 1; n >= ring.displayStart; --n) {
    ++k;
    const char *text = CG_GetChatRingLine(localClientNum, n, &arrival);
    const int left = HeldInt(chatTime - (int64_t{now} - arrival));
    const float alpha = left > 200 ? 1.0f : static_cast<float>(left) * 0.005f;
    if (alpha <= 0.0f) continue;
    const float y = baseY - static_cast<float>(k) * lineHeight;
    float background[4];
    LineColor(text, background);
    for (int i = 0; i < 3; ++i) background[i] *= 0.25f;
    background[3] = alpha * 0.6f;
    const float width = font ? static_cast<float>(UI_TextWidth(text, 0, font, scale)) : 0.0f;
    CL_DrawPicAligned(place, 0, y, width + 24.0f, lineHeight, 1, 1, 0, 0, 1, 1, background, bar);
    const float color[4] = {1, 1, 1, alpha};
    if (font) UI_DrawText(place, text, 0, font, x, y + lineHeight - 1.0f, 1, 1, scale, color, 3);
  }
}

void CG_DrawVote(int localClientNum) {
  CG_HudRecordCall("CG_DrawVote", -1, nullptr);
  const cg_vote_view_t vote = CG_GetVote(localClientNum);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!vote.endTime || !cg.snap) return;
  // The end is a configstring's number and the clock the server's: their difference is figured in 64 bits.
  const int seconds = HeldInt(std::max<int64_t>(0, (int64_t{vote.endTime} - cg.time) / 1000));
  const screen_placement_t *place = CL_ViewPlacement();
  const float lineHeight = MessageLineHeight(place);
  const float scale = lineHeight / 48.0f;
  font_t *font = UI_PickFont(place, 0, scale);
  if (!font) return;
  float position[2];
  DvarVec2("cg_hudVotePosition", position);
  const float x = position[0], y = position[1] + lineHeight;
  const float yellow[4] = {1, 1, 0, 1};
  char line[1200];  // room for both answers with their keys
  char voteWord[256];
  I_strncpyz(voteWord, UI_TranslateString("CGAME_VOTE"), sizeof(voteWord));
  snprintf(line, sizeof(line), "%s(%i):%s", voteWord, seconds, vote.text ? vote.text : "");
  UI_DrawText(place, line, 0, font, x, y, 1, 1, scale, yellow, 3);
  char yes[256], no[256];
  I_strncpyz(yes, UI_TranslateString("CGAME_YES"), sizeof(yes));
  I_strncpyz(no, UI_TranslateString("CGAME_NO"), sizeof(no));
  if (!(cg.snap->ps.eFlags & 0x100000)) {
    char yesKey[256], noKey[256];
    BindingOrCommand("vote yes", localClientNum, yesKey, sizeof(yesKey));
    BindingOrCommand("vote no", localClientNum, noKey, sizeof(noKey));
    snprintf(line, sizeof(line), "%s(%s):%i, %s(%s):%i", yes, yesKey, vote.yes, no, noKey, vote.no);
  } else {
    snprintf(line, sizeof(line), "%s:%i, %s:%i", yes, vote.yes, no, vote.no);
  }
  UI_DrawText(place, line, 0, font, x, y + lineHeight, 1, 1, scale, yellow, 3);
}

void CG_DrawSayBox(int localClientNum) {
  CG_HudRecordCall("CG_DrawSayBox", -1, nullptr);
  float position[2];
  DvarVec2("cg_hudSayPosition", position);
  Con_DrawSay(localClientNum, std::trunc(position[0]), std::trunc(position[1]) + 24.0f);
}

void CG_HandleIntermission(int localClientNum) {
  CG_HudRecordCall("CG_HandleIntermission", -1, nullptr);
  ui_context_t *context = &uiInfoArray;
  const int screen = UI_GetActiveScreen();
  if (screen == SCREEN_SCOREBOARD_HELD && context->openMenuCount > 0) {
    const menu_def_t *top = context->menuStack[context->openMenuCount - 1];
    if (top && top->window.name && top->window.name[0]) {
      CG_DrawScoreboard(localClientNum);
      CG_DrawChat(localClientNum);
      return;
    }
  }
  const bool menusLoaded = context->menuCount > 0;
  if (CG_HudDvarBool("ui_showEndOfGame", false)) {
    if (screen != SCREEN_END_OF_GAME && menusLoaded)
      SwitchScreen(localClientNum, context, SCREEN_END_OF_GAME, "endofgame");
    CG_DrawChat(localClientNum);
    return;
  }
  cg_hud_state_t &hs = cg_hudStates[localClientNum];
  hs.intermission = 1;
  hs.intermissionTime = cgArray[localClientNum].time;
  if (screen == SCREEN_SCOREBOARD) {
    CG_DrawScoreboard(localClientNum);
  } else if (menusLoaded) {
    SwitchScreen(localClientNum, context, SCREEN_SCOREBOARD, "scoreboard");
    CG_DrawScoreboard(localClientNum);
  }
  CG_DrawChat(localClientNum);
}

void CG_DrawConnectionInterrupted(int localClientNum) {
  CG_HudRecordCall("CG_DrawConnectionInterrupted", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || CL_IsInServerFastRestart(localClientNum)) return;
  // The oldest of the commands the client keeps: when even it is newer than what the server has
  // acknowledged, the server has heard nothing for a while.
  usercmd_t oldest{};
  if (!CL_GetUserCmd(localClientNum, CL_GetCurrentCmdNumber(localClientNum) - (kKeptUserCmds - 1), &oldest)) return;
  if (oldest.serverTime <= cg.snap->ps.commandTime || oldest.serverTime > cg.time) return;
  const screen_placement_t *place = CL_ViewPlacement();
  font_t *font = UI_PickFont(place, 0, 0.5f);
  if (font && font->pixelHeight > 0) {
    const char *text = UI_TranslateString("CGAME_CONNECTIONINTERUPTED");
    const float width = static_cast<float>(R_TextWidth(text, 0, font)) * 24.0f / static_cast<float>(font->pixelHeight);
    UI_DrawText(place, text, 0, font, (640.0f - width) * 0.5f, 100.0f, 0, 0, 0.5f, kWhite, 3);
  }
  if (!(cg.time & 0x200))
    CL_DrawPicAligned(place, 296, 320, 48, 48, 0, 0, 0, 0, 1, 1, kWhite,
                      R_MaterialForHandle(R_RegisterMaterialHandle("net_disconnect")));
}

void CG_EndBurning(int localClientNum) {
  CG_HudRecordCall("CG_EndBurning", -1, nullptr);
  EndEffect(localClientNum, 0, "burning");
}
void CG_EndElectrified(int localClientNum) {
  CG_HudRecordCall("CG_EndElectrified", -1, nullptr);
  EndEffect(localClientNum, 1, "electrified");
}
void CG_EndTransporterSick(int localClientNum) {
  CG_HudRecordCall("CG_EndTransporterSick", -1, nullptr);
  EndEffect(localClientNum, 2, "transporter sick");
}

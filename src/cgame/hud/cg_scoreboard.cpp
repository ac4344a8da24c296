// The in-game scoreboard: the panel with the side banners and the rows of every player, the ping
// graph, the server line and the scroll bar; the "score" request while it shows; the scroll keys;
// and the side names and colours.
#include "cgame/hud/cg_scoreboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"

// Holds each local client's scroll position, key state and request times between frames. The key
// handlers only change this state; CG_DrawScoreboard reads it each frame, asks the server for
// scores when due, and lays out the board in a board_t that lasts for one call. Banners and rows
// are counted alike as lines, and NextLine decides for each whether it is scrolled off, visible or
// past the bottom. Drawing writes the clipped flag and the line counts back, and the scroll keys
// and the scroll bar depend on them.
cg_scoreboard_state_t cg_scoreboardStates[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr float MAXF = DVAR_FLOAT_UNBOUNDED;
constexpr int SCORE_REQUEST_PERIOD = 2000;
// After the key is released the board is still drawn for up to this many milliseconds.
constexpr int CLOSE_LINGER_MS = 99;
constexpr int CA_CONNECTED_STATE = 6, CA_ACTIVE_STATE = 10;
constexpr int CS_SERVER_INFO = 0;
// Key numbers of the scroll keys.
constexpr int KEY_DPAD_UP = 20, KEY_DPAD_DOWN = 21, KEY_PGDN = 163, KEY_PGUP = 164, KEY_KP_PGUP = 184,
              KEY_KP_PGDN = 190, KEY_MWHEELDOWN = 205, KEY_MWHEELUP = 206;
constexpr float ROW_HEIGHT = 12, ROW_STEP = 16;
// Comes to 20 units, kept free below the lines for the footer.
constexpr float BOTTOM_MARGIN = 14 + 2 + 3 + 1;

enum score_dvar_kind_t { SD_INT, SD_FLOAT, SD_BOOL, SD_COLOR };
// Ints, floats and bools use only value[0], colours use all four. The limits are passed on for
// ints and floats alone.
struct score_dvar_row_t {
  const char *name;
  score_dvar_kind_t kind;
  float value[4];
  float min, max;
  uint16_t flags;
  const char *description;
};

// The drawing code repeats many of these defaults as fallbacks for a missing dvar, so a changed
// default must be changed there too.
const score_dvar_row_t kScoreDvars[] = {
    {"cg_ScoresPing_MaxBars", SD_INT, {4}, 1, 10, 0x1, "Number of bars to show in ping graph"},
    {"cg_ScoresPing_Interval", SD_INT, {100}, 1, 500, 0x1, "Number of milliseconds each bar represents"},
    {"cg_ScoresPing_HighColor", SD_COLOR, {0.8f, 0, 0, 1}, 0, 0, 0x1, "Color for high ping"},
    {"cg_ScoresPing_MedColor", SD_COLOR, {0.8f, 0.8f, 0, 1}, 0, 0, 0x1, "Color for medium ping"},
    {"cg_ScoresPing_LowColor", SD_COLOR, {0, 0.75f, 0, 1}, 0, 0, 0x1, "Color for low ping"},
    {"cg_ScoresPing_BgColor", SD_COLOR, {0.25f, 0.25f, 0.25f, 0.5f}, 0, 0, 0x1, "Background color of ping"},
    {"cg_scoreboardScrollStep", SD_INT, {3}, 1, 8, 0, "Scroll step amount for the scoreboard"},
    {"cg_scoreboardBannerHeight", SD_INT, {35}, 1, 100, 0, "Banner height of the scoreboard"},
    {"cg_scoreboardItemHeight", SD_INT, {18}, 1, 1000, 0, "Item height of each item"},
    {"cg_scoreboardPingWidth", SD_FLOAT, {0.036f}, 0, 1, 0, "Width of the ping graph as a % of the scoreboard"},
    {"cg_scoreboardPingHeight", SD_FLOAT, {0.7f}, 0, 1, 0,
     "Height of the ping graph as a % of the scoreboard row height"},
    {"cg_scoreboardWidth", SD_FLOAT, {500}, 0, MAXF, 0, "Width of the scoreboard"},
    {"cg_scoreboardHeight", SD_FLOAT, {435}, 0, MAXF, 0, "Height of the scoreboard"},
    {"cg_scoreboardMyColor", SD_COLOR, {1, 0.8f, 0.4f, 1}, 0, 0, 0,
     "The local player's font color when shown in scoreboard"},
    {"cg_scoreboardRankFontScale", SD_FLOAT, {0.25f}, 0, MAXF, 0, "Scale of rank font"},
    {"cg_scoreboardTextOffset", SD_FLOAT, {0.6f}, 0, MAXF, 0, "Scoreboard text offset"},
    {"cg_scoreboardFont", SD_INT, {0}, 0, 6, 0, "Scoreboard font enum ( see menudefinition.h )"},
    {"cg_scoreboardHeaderFontScale", SD_FLOAT, {0.35f}, 0, MAXF, 0, "Scoreboard header font scale"},
    {"cg_scoreboardPingText", SD_BOOL, {1}, 0, 0, 0, "Whether to show numeric ping value"},
    {"cg_scoreboardPingGraph", SD_BOOL, {0}, 0, 0, 0, "Whether to show graphical ping"},
};

// The order is that of the cells from left to right and indexes the four tables below; a new
// column needs an entry in each.
enum column_t { COL_RANK, COL_STATUS, COL_SQUAD, COL_NAME, COL_VOICE, COL_SCORE, COL_KILLS, COL_ASSISTS, COL_DEATHS,
                COL_PING, COL_COUNT };
const char *const kColumnHeaders[COL_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, "CGAME_SB_SCORE", "CGAME_SB_KILLS", "CGAME_SB_ASSISTS",
    "CGAME_SB_DEATHS", "CGAME_SB_PING"};
// Fractions of the board's width. Each of the two sets adds up to 1, and a column of width 0 is
// left out. Without the ping its share goes to the rank and name columns.
const float kWidthsWithoutPing[COL_COUNT] = {0.07f, 0.05f, 0.05f, 0.38f, 0.05f, 0.1f, 0.1f, 0.1f, 0.1f, 0};
const float kWidthsWithPing[COL_COUNT] = {0.05f, 0.05f, 0.05f, 0.3f, 0.05f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
const int kColumnAlign[COL_COUNT] = {0, 0, 0, 0, 0, 2, 2, 2, 2, 2};

float F(const char *name, float fallback) { return CG_HudDvarFloat(name, fallback); }
int I(const char *name, int fallback) { return CG_HudDvarInt(name, fallback); }
bool B(const char *name, bool fallback) { return CG_HudDvarBool(name, fallback); }
material_t *Mat(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

// A colour dvar by name into out; a missing one leaves out as it was.
void DvarColor(const char *name, float *out) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return;
  // The two types store their values differently: one needs the accessor, the other holds four
  // floats. Any other type leaves the output as it was.
  if (dvar->type == DVAR_TYPE_COLOR) {
    Dvar_GetColor(dvar, out);
  } else if (dvar->type == DVAR_TYPE_FLOAT_4) {
    memcpy(out, dvar->current.vector, 4 * sizeof(float));
  }
}

const cg_client_info_t *Info(int localClientNum, int client) {
  if (client < 0 || client >= MAX_CLIENTS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[client];
}
const cg_client_info_t *LocalInfo(int localClientNum) { return Info(localClientNum, cgArray[localClientNum].clientNum); }
bool ClientActive(int localClientNum) { return CL_GetConnectionState(localClientNum) == CA_ACTIVE_STATE; }

void Lerp(const float *a, const float *b, float t, float *out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

// The theatre of the current map: column 1 of the maps table's row for "mapname".
const char *MapTheatre() {
  if (!B("useFastFile", false)) {
    // Reached for each row drawn, every frame, so the message is given only once. The empty result
    // then selects the colours that are not for the Pacific.
    static bool told;
    if (!told) Com_Printf(CON_CHANNEL_CLIENT, "You cannot do table lookups without fastfiles.\n");
    told = true;
    return "";
  }
  string_table_t *table = nullptr;
  // A missing table would end the game inside the lookup: it is asked for only when loaded.
  if (DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, "mp/mapsTable.csv") ||
      !StringTable_GetAsset("mp/mapsTable.csv", &table) || !table) {
    static bool told;
    if (!told) Com_Printf(CON_CHANNEL_CLIENT, "Unable to find the lookup table in the fastfile, aborting lookup\n");
    told = true;
    return "";
  }
  const char *theatre = StringTable_Lookup(table, 1, 0, Dvar_GetStringByName("mapname"));
  return theatre ? theatre : "";
}

void AxisColor(bool pacific, float *color) {
  const float other[4] = {0.937f, 0.9f, 0.607f, 1}, pac[4] = {0.53f, 0.027f, 0.027f, 1};
  memcpy(color, pacific ? pac : other, sizeof(other));
}
void AlliesColor(bool pacific, float *color) {
  const float other[4] = {0.368f, 0.035f, 0.035f, 1}, pac[4] = {0, 0.0196f, 0.41f, 1};
  memcpy(color, pacific ? pac : other, sizeof(other));
}

const char *UiTeam() {
  int slot = 0;
  // An unset variable, or one that is not a string, reads as empty, so callers can compare the
  // result directly.
  if (!UI_FindLocalVar(&uiInfoArray, "ui_team", &slot)) return "";
  const ui_local_var_t &var = uiInfoArray.localVars.table[slot];
  return var.type == UILOCALVAR_STRING && var.u.string ? var.u.string : "";
}

// ---- drawing ----

struct board_t {
  int localClientNum;
  const screen_placement_t *place;
  font_t *font;
  float left, top, width, height;
  float rowWidth;
  float widths[COL_COUNT];
  float bannerHeight;
  float limit;  // lines stand above it
  float y;
  int line;  // lines passed so far, 1-based for the next
  cg_scoreboard_state_t *state;
};

font_t *BoardFont(const screen_placement_t *place, float scale) {
  const int style = I("cg_scoreboardFont", 0);
  // Style 2 takes the big font only when it has been registered; otherwise the normal choice below
  // applies.
  if (style == 2 && cg_hudStates[0].bigDevFont) return cg_hudStates[0].bigDevFont;
  return UI_PickFont(place, style, scale);
}

void DrawPic(const board_t &b, float x, float y, float w, float h, const float *color, material_t *material) {
  CL_DrawPicAligned(b.place, x, y, w, h, 0, 0, 0, 0, 1, 1, color, material);
}

// A cell text, shrunk by 0.02 until it fits its column; 0 left, 1 centred, 2 right (4 units in).
void DrawScoreboardText(const board_t &b, const char *text, float x, float y, float columnWidth, int align,
                        float scale, const float *color) {
  if (!b.font || !text[0]) return;
  float width = static_cast<float>(UI_TextWidth(text, 0, b.font, scale));
  // A text too wide at 0.22 is tried at 0.20, 0.18 and so on. Near 0.02 the loop gives up and the
  // text is drawn however wide it is.
  while (width > columnWidth && scale > 0.02f) {
    scale -= 0.02f;
    width = static_cast<float>(UI_TextWidth(text, 0, b.font, scale));
  }
  if (align == 1) x += (columnWidth - width) * 0.5f;
  else if (align == 2) x += columnWidth - width - 4.0f;
  UI_DrawText(b.place, text, 0, b.font, x, y, 0, 0, scale, color, 0);
}

// Whether the next line of the given height is visible, and counts it.
bool NextLine(board_t &b, float height) {
  // Lines scrolled off the top are counted too, so that firstRow can be compared with the line
  // number.
  const int line = b.line++;
  if (line < b.state->firstRow) return false;
  // Once one line has not fitted, all later ones are refused. Otherwise a row 12 high could still
  // slip in below a banner of 35 that was refused, and stand without its heading.
  if (b.state->clipped || b.y + height > b.limit) {
    b.state->clipped = true;
    return false;
  }
  return true;
}

int SideCount(int localClientNum, int team) {
  const cg_score_t *rows = CG_GetScoreRows(localClientNum);
  int count = 0;
  // Each comparison adds 0 or 1.
  for (int i = 0; i < CG_GetScoreCount(localClientNum); ++i) count += rows[i].team == team;
  return count;
}

void DrawTeamBanner(board_t &b, int team) {
  if (!NextLine(b, b.bannerHeight)) {
    if (b.line - 1 >= b.state->firstRow) return;
    return;
  }
  // Indexed by team, which must be from 0 to 3; DrawBlock's callers pass no other value.
  static const char *const kIcons[4] = {"g_TeamIcon_Free", "g_TeamIcon_Axis", "g_TeamIcon_Allies",
                                        "g_TeamIcon_Spectator"};
  const char *iconName = Dvar_GetStringByName(kIcons[team]);
  float x = b.left + 9;
  const float white[4] = {1, 1, 1, 1};
  if (iconName && iconName[0]) DrawPic(b, x, b.y, b.bannerHeight, b.bannerHeight, white, Mat(iconName));
  x += b.bannerHeight + 8;
  const char *name = "";
  if (team == 1) name = Dvar_GetStringByName("g_TeamName_Axis");
  else if (team == 2) name = Dvar_GetStringByName("g_TeamName_Allies");
  else if (team == 3) name = "CGAME_SPECTATORS";
  // Team 0 has no side name, so its banner shows only the icon.
  if (team != 0 && b.font) {
    const char *shown = name[0] ? UI_TranslateString(name) : "";
    if (!shown) shown = name;
    // Text is placed by its baseline, so half its height is added to the banner's middle to centre
    // it.
    const float baseline = b.y + b.bannerHeight * 0.5f + static_cast<float>(UI_TextHeight(b.font, 0.32f)) * 0.5f;
    UI_DrawText(b.place, shown, 0, b.font, x, baseline, 0, 0, 0.32f, white, 3);
    x += static_cast<float>(UI_TextWidth(shown, 0, b.font, 0.32f)) + 8;
    char count[32];
    snprintf(count, sizeof(count), "( %i )", SideCount(b.localClientNum, team));
    UI_DrawText(b.place, count, 0, b.font, x, baseline, 0, 0, 0.32f, white, 3);
  }
  b.y += b.bannerHeight + 4;
  // Banners count here as they do in TotalLines, which keeps the scroll bar's proportions right.
  ++b.state->rowsDrawn;
}

void DrawPingGraph(const board_t &b, int ping, float x, float y) {
  const float graphW = F("cg_scoreboardPingWidth", 0.036f) * b.rowWidth;
  float bg[4] = {0.25f, 0.25f, 0.25f, 0.5f};
  DvarColor("cg_ScoresPing_BgColor", bg);
  material_t *white = Mat("white");
  DrawPic(b, x, y, graphW, ROW_HEIGHT, bg, white);
  const int maxBars = std::max(1, I("cg_ScoresPing_MaxBars", 4));
  float color[4];
  const int bars = CG_ScoreboardPingBars(ping, color);
  // The 1 taken off is the gap between bars. At the defaults the graph is 0.036 * 482 = 17.35
  // wide, each bar 3.34, and the next starts 4.34 further on.
  const float barW = std::max(1.0f, graphW / static_cast<float>(maxBars) - 1.0f);
  for (int i = 1; i <= bars; ++i) {
    // Bars grow from left to right: with 4 bars at the defaults they are 2.1, 4.2, 6.3 and 8.4
    // high, all standing on the row's bottom edge.
    const float h = static_cast<float>(i) * F("cg_scoreboardPingHeight", 0.7f) * ROW_HEIGHT / static_cast<float>(maxBars);
    DrawPic(b, x + static_cast<float>(i - 1) * (barW + 1.0f), y + ROW_HEIGHT - h, barW, h, color, white);
  }
}

void DrawRow(board_t &b, const cg_score_t &row) {
  if (!NextLine(b, ROW_HEIGHT)) return;
  const int lc = b.localClientNum;
  const cg_client_info_t *ci = Info(lc, row.client);
  const cg_client_info_t *local = LocalInfo(lc);
  const float x0 = b.left + 9;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  material_t *white = Mat("white");
  DrawPic(b, x0, b.y, b.rowWidth, ROW_HEIGHT, grey, white);
  // White is the fallback, since the colour function may leave its output untouched when a dvar is
  // missing.
  float side[4] = {1, 1, 1, 1};
  CG_GetScoreboardTeamColor(row.team, side);
  // Half transparent, so the grey below shows through.
  side[3] *= 0.5f;
  DrawPic(b, x0, b.y, b.rowWidth, ROW_HEIGHT, side, white);
  float text[4] = {1, 1, 1, 1};
  if (row.client == cgArray[lc].clientNum) DvarColor("cg_scoreboardMyColor", text);
  const float baseline = b.y + ROW_HEIGHT - 1;
  const bool spectator = row.team == 3;
  float x = x0;
  for (int col = 0; col < COL_COUNT; ++col) {
    const float w = b.widths[col] * b.width;
    // No width, no cell: the ping column drops out here when its text is turned off.
    if (b.widths[col] <= 0.0f) continue;
    char cell[64] = "";
    switch (col) {
      case COL_RANK:
        if (row.rankIcon) DrawPic(b, x, b.y, 13, 13, text, R_MaterialForHandle(row.rankIcon));
        if (b.font) {
          // Ranks are stored from 0 and shown from 1.
          snprintf(cell, sizeof(cell), "%i", row.rank + 1);
          UI_DrawText(b.place, cell, 0, b.font, x + 14, baseline, 0, 0, F("cg_scoreboardRankFontScale", 0.25f), text, 0);
        }
        // The rank has been drawn with its own scale and position, so the cell is emptied to keep
        // the common text call below from drawing it again.
        cell[0] = 0;
        break;
      case COL_STATUS:
        if (row.statusIcon) DrawPic(b, x, b.y, 13, 13, text, R_MaterialForHandle(row.statusIcon));
        break;
      case COL_SQUAD:
        // Squad 0 means none; without that test all players without a squad would be marked as the
        // local player's squad.
        if (ci && local && ci->squadID != 0 && ci->squadID == local->squadID)
          DrawPic(b, x, b.y, 13, 13, text, Mat("hud_squad_symbol"));
        break;
      case COL_NAME:
        if (ci) {
          if (ci->clanAbbrev[0])
            snprintf(cell, sizeof(cell), "[%.7s]%.31s", ci->clanAbbrev, ci->name);
          else
            snprintf(cell, sizeof(cell), "%.31s", ci->name);
        }
        break;
      case COL_SCORE:
        if (!spectator) snprintf(cell, sizeof(cell), "%i", row.score);
        break;
      case COL_KILLS:
        if (!spectator) snprintf(cell, sizeof(cell), "%i", row.kills);
        break;
      case COL_ASSISTS:
        if (!spectator) snprintf(cell, sizeof(cell), "%i", row.assists);
        break;
      case COL_DEATHS:
        if (!spectator) snprintf(cell, sizeof(cell), "%i", row.deaths);
        break;
      case COL_PING:
        snprintf(cell, sizeof(cell), "%i", row.ping);
        break;
      // The voice column stays empty but still takes up its width.
      default:
        break;
    }
    DrawScoreboardText(b, cell, x, baseline, w, kColumnAlign[col], 0.22f, text);
    x += w;
  }
  // x now stands behind the last column, so the graph begins at the right end of the cells.
  if (B("cg_scoreboardPingGraph", false)) DrawPingGraph(b, row.ping, x, b.y);
  // A step is 16 for a row 12 high, which leaves 4 units between rows. NextLine tests only the 12,
  // so the last row may use the space down to the limit.
  b.y += ROW_STEP;
  ++b.state->rowsDrawn;
}

void DrawBlock(board_t &b, int team) {
  // An empty side gets no banner. TotalLines counts by the same rule, and the two must agree or
  // scrolling would stop at the wrong line.
  if (SideCount(b.localClientNum, team) == 0) return;
  DrawTeamBanner(b, team);
  const cg_score_t *rows = CG_GetScoreRows(b.localClientNum);
  for (int i = 0; i < CG_GetScoreCount(b.localClientNum); ++i)
    if (rows[i].team == team) DrawRow(b, rows[i]);
}

void DrawColumnHeaders(const board_t &b, float y) {
  if (!b.font) return;
  const float white[4] = {1, 1, 1, 1};
  float x = b.left + 9;
  for (int col = 0; col < COL_COUNT; ++col) {
    const float w = b.widths[col] * b.width;
    if (kColumnHeaders[col] && b.widths[col] > 0.0f) {
      const char *text = UI_TranslateString(kColumnHeaders[col]);
      if (!text) text = kColumnHeaders[col];
      const float tw = static_cast<float>(UI_TextWidth(text, 0, b.font, 0.3f));
      UI_DrawText(b.place, text, 0, b.font, x + (w - tw) * 0.5f, y, 0, 0, 0.3f, white, 3);
    }
    x += w;
  }
}

void DrawFooter(const board_t &b) {
  char host[256] = "";
  const char *value = Info_ValueForKey(CL_GetConfigString(CS_SERVER_INFO), "sv_hostname");
  snprintf(host, sizeof(host), "%s", value ? value : "");
  char address[64] = "";
  net_address_t adr{};
  if (CL_GetConnectedServerAddress(b.localClientNum, &adr)) snprintf(address, sizeof(address), "%s", NET_AdrToString(adr));
  const char *right = address;
  // Having no address, or the all-zero one, is taken as playing on one's own server, and a label
  // is shown instead.
  if (!address[0] || !strcmp(address, "0.0.0.0:0")) {
    right = UI_TranslateString("CGAME_LISTENSERVER");
    if (!right) right = "CGAME_LISTENSERVER";
  }
  float scale = 0.2f;
  font_t *font = BoardFont(b.place, scale);
  if (!font) return;
  // Both strings share one scale, so they shrink together in steps of 0.01 until they fit side by
  // side. The loop ends at about 0.07 even if they still do not.
  while (scale > 0.075f + 1e-4f &&
         static_cast<float>(UI_TextWidth(host, 0, font, scale) + UI_TextWidth(right, 0, font, scale)) + 4.0f >
             b.width - 14.0f)
    scale -= 0.01f;
  const float white[4] = {1, 1, 1, 1};
  const float baseline = b.top + b.height - 4.0f;
  UI_DrawText(b.place, host, 0, font, b.left + 9, baseline, 0, 0, scale, white, 3);
  const float rw = static_cast<float>(UI_TextWidth(right, 0, font, scale));
  UI_DrawText(b.place, right, 0, font, b.left + b.width - 4.0f - rw, baseline, 0, 0, scale, white, 3);
}

void DrawScrollArrows(const board_t &b, float rowsTop) {
  const cg_scoreboard_state_t &s = *b.state;
  // Nothing is scrolled off at either end, so there is no need for a bar.
  if (s.firstRow <= 1 && !s.clipped) return;
  // The ping graph's width is added to the row's, so the bar stands clear of the graph. At the
  // defaults x is 482 * 1.036 + 70 + 21, about 590.
  const float x = b.rowWidth * (F("cg_scoreboardPingWidth", 0.036f) + 1.0f) + b.left + 9 + 12;
  const float bottom = b.top + b.height - BOTTOM_MARGIN;
  const float trackH = bottom - rowsTop;
  const float black[4] = {0, 0, 0, 1}, thumb[4] = {1, 1, 1, 0.25f}, white[4] = {1, 1, 1, 1};
  DrawPic(b, x, rowsTop, 8, trackH, black, Mat("black"));
  // At least 1, as it is a divisor below.
  const float total = static_cast<float>(std::max(1, s.totalLines));
  // With firstRow 11, 20 lines drawn and 40 in all, the thumb starts a quarter of the way down the
  // track and is half as high as the track.
  DrawPic(b, x + 1, rowsTop + static_cast<float>(s.firstRow - 1) / total * trackH, 6,
          static_cast<float>(s.rowsDrawn) / total * trackH, thumb, Mat("white"));
  if (s.firstRow > 1) {
    DrawPic(b, x + 14, rowsTop, 16, 16, white, Mat("hudscoreboardscroll_uparrow"));
    DrawPic(b, x + 14, rowsTop + 18, 16, 16, white, Mat("hudscoreboardscroll_upkey"));
  }
  if (s.clipped) {
    DrawPic(b, x + 14, bottom - 16, 16, 16, white, Mat("hudscoreboardscroll_downarrow"));
    DrawPic(b, x + 14, bottom - 34, 16, 16, white, Mat("hudscoreboardscroll_downkey"));
  }
}

bool TeamsInUse(int localClientNum) { return SideCount(localClientNum, 1) + SideCount(localClientNum, 2) > 0; }

int TotalLines(int localClientNum) {
  int lines = CG_GetScoreCount(localClientNum);
  // One more line for the banner of each side that has players: 6 and 6 players with 1 spectator
  // make 13 + 3 = 16 lines.
  for (int team = 0; team < 4; ++team) lines += SideCount(localClientNum, team) > 0;
  return lines;
}

void CloseErrorMenus() {
  for (const char *name : {"error_popmenu_party", "error_popmenu_lobby", "error_popmenu"}) {
    // This runs in each frame while the score key is held, so the test keeps the message and the
    // close to menus that are really open.
    if (!Menu_IsVisibleByName(name)) continue;
    Com_Printf(CON_CHANNEL_CLIENT, "Clearing Error %s\n", name);
    Menu_CloseByName(name);
  }
}

}  // namespace

void CG_ScoreboardRegisterDvars() {
  for (const score_dvar_row_t &row : kScoreDvars) {
    switch (row.kind) {
      case SD_INT:
        Dvar_RegisterInt(row.name, static_cast<int>(row.value[0]), static_cast<int>(row.min), static_cast<int>(row.max),
                         row.flags, row.description);
        break;
      case SD_FLOAT:
        Dvar_RegisterFloat(row.name, row.value[0], row.min, row.max, row.flags, row.description);
        break;
      case SD_BOOL:
        Dvar_RegisterBool(row.name, row.value[0] != 0.0f, row.flags, row.description);
        break;
      case SD_COLOR:
        Dvar_RegisterColor(row.name, row.value[0], row.value[1], row.value[2], row.value[3], row.flags,
                           row.description);
        break;
    }
  }
}

void CG_ScoresDown(int localClientNum) { cg_scoreboardStates[localClientNum].showScores = true; }

void CG_ScoresUp(int localClientNum) {
  cg_scoreboard_state_t &s = cg_scoreboardStates[localClientNum];
  // A second release without a press must not start the linger time again.
  if (!s.showScores) return;
  s.showScores = false;
  s.closeTime = cgArray[localClientNum].time;
  // Any value below 1 makes the next drawn frame, which may already be one of the lingering ones,
  // scroll to the local player's row.
  s.firstRow = -1;
}

// The caller's array must have room for COL_COUNT floats.
void CG_ScoreboardColumnWidths(float *widths) {
  memcpy(widths, B("cg_scoreboardPingText", true) ? kWidthsWithPing : kWidthsWithoutPing, sizeof(kWidthsWithPing));
}

int CG_ScoreboardPingBars(int ping, float *color) {
  // Both settings are held to at least 1, as the interval is a divisor and the graph needs one
  // bar.
  const int maxBars = std::max(1, I("cg_ScoresPing_MaxBars", 4));
  const int interval = std::max(1, I("cg_ScoresPing_Interval", 100));
  // The ping is the server's number: one below zero fills the graph and no more.
  const int bars = std::max(1, maxBars - std::max(0, ping / interval));
  // These stand in when a colour dvar does not exist, because DvarColor then leaves them as they
  // are.
  float high[4] = {0.8f, 0, 0, 1}, med[4] = {0.8f, 0.8f, 0, 1}, low[4] = {0, 0.75f, 0, 1};
  DvarColor("cg_ScoresPing_HighColor", high);
  DvarColor("cg_ScoresPing_MedColor", med);
  DvarColor("cg_ScoresPing_LowColor", low);
  const int half = maxBars / 2;
  if (half == 0) {
    // A graph of one bar has no halves to blend between: its bar takes the high colour.
    memcpy(color, high, sizeof(high));
  } else if (bars < half) {
    // With 4 bars the half is 2. A ping of 350 leaves 1 bar, midway between high and medium; 250
    // leaves 2, plain medium; 150 leaves 3, midway to low; 50 leaves all 4 in the low colour.
    Lerp(high, med, static_cast<float>(bars) / static_cast<float>(half), color);
  } else {
    Lerp(med, low, static_cast<float>(bars - half) / static_cast<float>(half), color);
  }
  return bars;
}

// Returns whether the board was drawn. Scores are requested only past the early exits, so a hidden
// board asks for nothing.
bool CG_DrawScoreboard(int localClientNum) {
  CG_HudRecordCall("CG_DrawScoreboard", -1, nullptr);
  cg_scoreboard_state_t &s = cg_scoreboardStates[localClientNum];
  const int now = cgArray[localClientNum].time;
  if (CG_HudDvarInt("cl_paused", 0)) return false;
  if (s.showScores) {
    // Only while the key is held; the lingering frames leave the error menus alone.
    CloseErrorMenus();
  } else if (s.closeTime == 0 || now < s.closeTime || static_cast<int64_t>(now) - s.closeTime > CLOSE_LINGER_MS) {
    // A release at 1000 is still drawn at 1099 and no longer at 1100. A clock that has gone back
    // behind closeTime counts as closed, and the 64-bit difference cannot overflow.
    return false;
  }
  // Only a connected client has a server to ask (and to acknowledge the queue).
  if (CL_GetConnectionState(localClientNum) >= CA_CONNECTED_STATE &&
      (s.lastRequestTime == 0 || now < s.lastRequestTime ||
       static_cast<int64_t>(now) - s.lastRequestTime >= SCORE_REQUEST_PERIOD)) {
    // Sent on the first showing, then every 2000 ms, and also when the clock has gone back, which
    // would otherwise hold up requests until it caught up.
    CL_QueueReliableCommand("score");
    s.lastRequestTime = now;
  }
  // Must come before the layout, which uses firstRow to place the first line.
  if (s.firstRow < 1) CG_ScoreboardScrollToLocal(localClientNum);

  board_t b{};
  b.localClientNum = localClientNum;
  b.state = &s;
  b.place = CL_ViewPlacement();
  b.font = BoardFont(b.place, 0.22f);
  b.width = F("cg_scoreboardWidth", 500);
  b.height = F("cg_scoreboardHeight", 435);
  // Centred on the 640 by 480 virtual screen: the default size gives left 70 and top 22.5. A board
  // larger than the screen starts at 0.
  b.left = std::max(0.0f, (640.0f - b.width) * 0.5f);
  b.top = std::max(0.0f, (480.0f - b.height) * 0.5f);
  b.rowWidth = b.width - 18.0f;
  CG_ScoreboardColumnWidths(b.widths);
  b.bannerHeight = static_cast<float>(I("cg_scoreboardBannerHeight", 35));
  b.limit = b.top + b.height - BOTTOM_MARGIN;
  const float headerY = b.top + 42 + 15.9f;
  // The column headings share the band of the first banner. When the list is scrolled, that banner
  // is gone and the lines must start below the band, at 119.4 instead of 80.4 with the defaults,
  // or they would cover the headings.
  b.y = s.firstRow > 1 ? headerY + b.bannerHeight + 4 : headerY;
  b.line = 1;
  // Cleared before the first line is tried, since NextLine refuses everything once it is set.
  s.clipped = false;
  s.rowsDrawn = 0;
  s.totalLines = TotalLines(localClientNum);

  DrawFooter(b);
  DrawColumnHeaders(b, headerY + b.bannerHeight);
  if (TeamsInUse(localClientNum)) {
    const cg_client_info_t *local = LocalInfo(localClientNum);
    // The local player's side comes first, and 3 - first is the other one.
    // CG_ScoreboardScrollToLocal relies on this order when it counts rows of his side only.
    const int first = local && local->team == 1 ? 1 : 2;
    DrawBlock(b, first);
    DrawBlock(b, 3 - first);
  }
  DrawBlock(b, 0);
  DrawBlock(b, 3);
  // Comes last, because the counts and the clipped flag are complete only after all blocks are
  // drawn.
  DrawScrollArrows(b, headerY);
  return true;
}

bool CG_ScoreboardScrollKey(int localClientNum, int key) {
  if (!ClientActive(localClientNum)) return false;
  cg_scoreboard_state_t &s = cg_scoreboardStates[localClientNum];
  const int step = std::max(1, I("cg_scoreboardScrollStep", 3));
  if (key == KEY_PGUP || key == KEY_KP_PGUP || key == KEY_DPAD_UP || key == KEY_MWHEELUP) {
    s.firstRow = std::max(1, s.firstRow - step);
    return true;
  }
  if (key == KEY_PGDN || key == KEY_KP_PGDN || key == KEY_DPAD_DOWN || key == KEY_MWHEELDOWN) {
    // clipped comes from the last drawn frame: once the end of the list is visible, the board
    // scrolls no further. The key counts as used all the same.
    if (s.clipped) s.firstRow = std::min(s.firstRow + step, TotalLines(localClientNum));
    return true;
  }
  return false;
}

bool CG_IsScoreboardShown(int localClientNum) {
  // The range is checked because the menus call this through uiCGame with a client number of their
  // own. The linger time after a release does not count as shown.
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS && cg_scoreboardStates[localClientNum].showScores;
}

bool CG_ScoreboardKey(int localClientNum, int key) {
  return CG_IsScoreboardShown(localClientNum) && CG_ScoreboardScrollKey(localClientNum, key);
}

void CG_ScoreboardScrollToLocal(int localClientNum) {
  cg_scoreboard_state_t &s = cg_scoreboardStates[localClientNum];
  const cg_client_info_t *local = LocalInfo(localClientNum);
  // Spectators, and clients without info, keep the top of the list.
  s.firstRow = 1;
  if (!local || local->team == 3) return;
  const float height = F("cg_scoreboardHeight", 435);
  const float banner = static_cast<float>(I("cg_scoreboardBannerHeight", 35));
  // The height left for rows after the margins and one banner. At the defaults this is 322.1 / 16,
  // so 20 rows fit.
  const float rowsFitting = (height - BOTTOM_MARGIN - 42 - banner - 11.9f - 4) / ROW_STEP;
  // Limited before the cast, because the height dvar has no upper bound and converting a float too
  // large for an int is undefined.
  const int visible = rowsFitting >= 1000.0f ? 1000 : rowsFitting <= 0.0f ? 0 : static_cast<int>(rowsFitting);
  const cg_score_t *rows = CG_GetScoreRows(localClientNum);
  int position = 0;
  for (int i = 0; i < CG_GetScoreCount(localClientNum); ++i) {
    if (rows[i].team != local->team) continue;
    // Counts from 1 within the local side. If his row is not in the list, this ends as the number
    // of rows on that side.
    ++position;
    if (rows[i].client == cgArray[localClientNum].clientNum) break;
  }
  if (position > visible) s.firstRow = position - visible / 2 + 1;
}

// ---- side names and colours ----

void CG_GetScoreboardTeamColor(int team, float *color) {
  const bool pacific = !strcmp(MapTheatre(), "pacific");
  if (team == 3) {
    DvarColor("g_ScoresColor_Spectator", color);
  } else if (team == 1) {
    AxisColor(pacific, color);
  } else if (team == 2) {
    AlliesColor(pacific, color);
  } else {
    const char *uiTeam = UiTeam();
    if (!strcmp(uiTeam, "opfor")) AxisColor(pacific, color);
    else if (!strcmp(uiTeam, "marines")) AlliesColor(pacific, color);
    else DvarColor("g_ScoresColor_Free", color);
  }
}

void CG_GetTeamColorForClient(int localClientNum, int client, float *color) {
  // White where the colour is not known: a client without the game's team colour dvars (one
  // joined to a remote server) draws no colour the caller left undefined.
  color[0] = color[1] = color[2] = 1.0f;
  const cg_client_info_t *ci = Info(localClientNum, client);
  const cg_client_info_t *local = LocalInfo(localClientNum);
  if (!ci || !local) return;
  const char *name;
  if (ci->team == 3) {
    name = "g_TeamColor_Spectator";
  } else if (client == cgArray[localClientNum].clientNum || (ci->team == local->team && ci->team != 0)) {
    name = ci->squadID != 0 && ci->squadID == local->squadID ? "g_TeamColor_Squad" : "g_TeamColor_MyTeam";
  } else {
    name = "g_TeamColor_EnemyTeam";
  }
  char dvarName[64];
  // With team_indicator at 3 the name gets a suffix, for instance g_TeamColor_EnemyTeamAlt.
  snprintf(dvarName, sizeof(dvarName), "%s%s", name, I("team_indicator", 0) == 3 ? "Alt" : "");
  const float alpha = color[3];
  DvarColor(dvarName, color);
  // DvarColor writes all four components, so the caller's alpha is put back.
  color[3] = alpha;
}

const char *CG_GetTeamName(int team) {
  switch (team) {
    case 1: return "TEAM_AXIS";
    case 2: return "TEAM_ALLIES";
    case 3: return "TEAM_SPECTATOR";
    default: return "TEAM_FREE";
  }
}

const char *CG_GetOtherTeamName(int team) {
  if (team == 1) return "TEAM_ALLIES";
  if (team == 2) return "TEAM_AXIS";
  // Free players and spectators have no opposing side and get their own name; unknown numbers get
  // an empty string.
  if (team == 0 || team == 3) return CG_GetTeamName(team);
  return "";
}

const char *CG_GetLocalTeamName(int localClientNum) {
  const cg_client_info_t *local = LocalInfo(localClientNum);
  // Until the client is active and its info valid, its team number is not used and it counts as
  // free.
  if (!ClientActive(localClientNum) || !local || !local->infoValid) return "TEAM_FREE";
  return CG_GetTeamName(local->team);
}

const char *CG_GetLocalOtherTeamName(int localClientNum) {
  const cg_client_info_t *local = LocalInfo(localClientNum);
  if (!ClientActive(localClientNum) || !local || !local->infoValid) return "TEAM_FREE";
  return CG_GetOtherTeamName(local->team);
}

int CG_GetClientSquad(int localClientNum, int client) {
  const cg_client_info_t *ci = Info(localClientNum, client);
  return ci ? ci->squadID : 0;
}

char CG_GetTeamColorCode(int localClientNum, int team) {
  const cg_client_info_t *local = LocalInfo(localClientNum);
  const int localTeam = local ? local->team : 0;
  // '8' and '9' tell own side from other side, which only means something when both teams are 1 or
  // 2; in all other cases the result is '7'.
  if ((team != 1 && team != 2) || (localTeam != 1 && localTeam != 2)) return '7';
  return team == localTeam ? '8' : '9';
}

bool CG_IsScoreboardAllowed(int localClientNum) {
  if (!ClientActive(localClientNum)) return false;
  const cg_snapshot_t *snap = cgArray[localClientNum].snap;
  // Refused only when bit 4 is set without bit 2. Without a snapshot there is nothing to forbid
  // it.
  if (snap && (snap->ps.otherFlags & 4) && !(snap->ps.otherFlags & 2)) return false;
  return true;
}

const cg_score_t *CG_ScoreboardFindRow(int localClientNum, int client) {
  const cg_client_info_t *ci = Info(localClientNum, client);
  // A row whose client info is no longer valid is treated as missing, as in CG_ScoreboardGetRow.
  if (!ci || !ci->infoValid) return nullptr;
  const cg_score_t *rows = CG_GetScoreRows(localClientNum);
  for (int i = 0; i < CG_GetScoreCount(localClientNum); ++i)
    if (rows[i].client == client) return &rows[i];
  return nullptr;
}

const cg_score_t *CG_ScoreboardGetRow(int localClientNum, int index) {
  // Index 1 is the first row, so 0 is out of range.
  if (index < 1 || index > CG_GetScoreCount(localClientNum)) return nullptr;
  const cg_score_t &row = CG_GetScoreRows(localClientNum)[index - 1];
  const cg_client_info_t *ci = Info(localClientNum, row.client);
  return ci && ci->infoValid ? &row : nullptr;
}

void ColorToByte4(const float *color, uint8_t *bytes) {
  for (int i = 0; i < 4; ++i) {
    // Rounds to the nearest step, so 0.5 becomes 127.5 and then 128. Values outside 0 to 1 are
    // limited to 0 and 255 instead of wrapping in the byte.
    const float v = std::round(color[i] * 255.0f);
    bytes[i] = static_cast<uint8_t>(v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<int>(v));
  }
}

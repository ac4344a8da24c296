// Names over players in the 3-D view: the player under the crosshair (and the riders of the vehicle
// he drives) and the teammates in sight, each with the rank icon and rank text, faded in and out by
// when they were first and last seen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_scoreboard.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"

// Draws names and ranks above players by projecting a point over each head or vehicle onto the
// screen. Each frame CG_DrawOverheadNames empties the text queue, then runs the crosshair pass and
// the teammate pass. Both walk the snapshot's entities, turn each into a client with EntityClient,
// work out a fade alpha and hand over to CG_DrawOverheadName. In stereo the texts go to the queue
// instead of the screen. The queue and the name cache have one entry per local client and room for
// one, so the local client number must be 0 here.
cg_overhead_queued_texts_t cg_overheadQueuedTexts[1];

namespace {

constexpr int MAX_CLIENTS_HUD = 64;
constexpr int TEAM_SPECTATOR = 3;
constexpr int EF_SKIP_NAME = 0x20;
constexpr int SCAN_CONTENTS = 0x280b001;
constexpr int NAME_CHARS = 32;
constexpr int BIG_FONT_STYLE = 2;
constexpr int TEXT_STYLE_SHADOWED = 3;
constexpr float SMOKE_HIDES_BELOW = 0.2f;

// The names last drawn (refreshed at each draw) and whether a missing one was reported.
struct name_cache_t {
  char name[NAME_CHARS + 1];
  int length;
  bool reported;
};
// When a name lookup fails, the last name stored here is drawn again, so a short gap in the
// client's data does not blank the name.
name_cache_t g_names[1][MAX_CLIENTS_HUD];

// When each teammate was first and last seen; shared by the local clients.
struct friend_sight_t {
  bool visible;
  int firstSeen;
  int lastSeen;
};
// firstSeen moves only when a hidden teammate comes into sight, and lastSeen only while he stays
// in sight. The fade in runs from the one and the fade out from the other.
friend_sight_t g_friendSights[MAX_CLIENTS_HUD];

const cg_client_info_t *Info(int lc, int client) {
  if (client < 0 || client >= MAX_CLIENTS_HUD) return nullptr;
  return &cgArray[lc].animScriptData.clientInfo[client];
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Flashbanged(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  // True from a ratio of 0.25 upwards, unless bit 24 of the perks is set.
  return cg.snap && !(cg.snap->ps.perks & (1 << 24)) && !(cg.snap->ps.visionSetLerpRatio < 0.25f);
}

bool ShellshockHidesHud(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  // The sum is made in 64 bits so that a late start time plus the duration cannot overflow. A
  // start of 1000 with a duration of 500 still has 100 left at time 1400.
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration - cg.time > 0 &&
         cg.shellshockParams->screenType != 0;
}

// The client an entity of the snapshot names: a player's own, a vehicle's driver; -1 for others.
int EntityClient(int lc, const centity_t &cent) {
  if (cent.nextState.eType == ET_VEHICLE) {
    const int driver = CG_GetVehicleDriver(lc, cent.nextState.number);
    // Numbers of 64 and up become -1, and a negative driver passes through as it is, so callers
    // test for below zero. A result of zero or more is always a valid index for Info, which is why
    // they use its pointer unchecked.
    return driver < MAX_CLIENTS_HUD ? driver : -1;
  }
  if (cent.nextState.eType != ET_PLAYER || (cent.nextState.lerp.eFlags & EF_SKIP_NAME)) return -1;
  return cent.nextState.number >= 0 && cent.nextState.number < MAX_CLIENTS_HUD ? cent.nextState.number : -1;
}

// The rank tables come only with the fast files: without them (loose files, or a zone lacking
// them) no rank is drawn rather than an error every frame.
bool RankTablesLoaded() {
  if (!CG_HudDvarBool("useFastFile", false)) return false;
  for (const char *name : {"mp/rankIconTable.csv", "mp/rankTable.csv"}) {
    string_table_t *table = nullptr;
    // The default test stands first, so the table is not fetched when the database has only a
    // default in its place.
    if (DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, name) || !StringTable_GetAsset(name, &table) || !table) return false;
  }
  return true;
}

// The modes as CG_DrawOverheadName reads them: 0 draws the name alone, 5 the rank alone, 2 both.
int DisplayMode() {
  switch (CG_HudDvarInt("team_indicator", 0)) {
    case 1: return 0;
    case 2: return 5;
    default: return 2;
  }
}

font_t *NameFont() {
  const int style = CG_HudDvarInt("cg_overheadNamesFont", BIG_FONT_STYLE);
  if (style == BIG_FONT_STYLE) return R_RegisterFont("fonts/bigfont", 0);
  return UI_PickFont(CL_ViewPlacement(), style, 1.0f);
}

void Queue(int lc, const char *text, float x, float y, float scale, const float *color) {
  cg_overhead_queued_texts_t &q = cg_overheadQueuedTexts[lc];
  // Once the queue is full, further texts are dropped for this frame. Text and colour are copied
  // because the caller's colour arrays live on its stack.
  if (q.count >= CG_OVERHEAD_QUEUED_TEXTS) return;
  cg_overhead_queued_text_t &t = q.texts[q.count++];
  I_strncpyz(t.text, text, sizeof(t.text));
  t.x = x;
  t.y = y;
  t.scale = scale;
  memcpy(t.color, color, sizeof(t.color));
}

void Text(int lc, const char *text, font_t *font, float x, float y, float scale, const float *color) {
  if (R_IsStereoActive()) Queue(lc, text, x, y, scale, color);
  else CL_DrawTextPhysical(text, NAME_CHARS, font, x, y, scale, scale, color, TEXT_STYLE_SHADOWED);
}

void DrawFriendlyNames(int lc) {
  if (!CG_HudDvarBool("cg_drawFriendlyNames", true)) return;
  const cgame_glob_t &cg = cgArray[lc];
  if (!cg.snap) return;
  const cg_client_info_t *me = Info(lc, cg.clientNum);
  const int localTeam = me ? me->team : 0;
  // Players on team 0 have no teammates, so nothing is drawn for them here.
  if (!localTeam) return;
  // Blindness marks teammates as unseen instead of ending the pass, so their names fade out rather
  // than vanish at once.
  const bool blind = ShellshockHidesHud(lc) || Flashbanged(lc);
  const int fadeIn = CG_HudDvarInt("cg_friendlyNameFadeIn", 0), fadeOut = CG_HudDvarInt("cg_friendlyNameFadeOut", 1500);
  const int count = std::clamp(cg.snap->numEntities, 0, CG_MAX_SNAPSHOT_ENTITIES);
  for (int i = 0; i < count; ++i) {
    centity_t *cent = CG_GetClientEntity(lc, cg.snap->entities[i].number);
    if (!cent) continue;
    const int client = EntityClient(lc, *cent);
    if (client < 0) continue;
    // In first person the followed player's own name would hang in front of the view.
    if (!cg.renderingThirdPerson && CG_IsFollowedClient(cg.snap, client)) continue;
    // Spectators get the names of both sides.
    if (localTeam != TEAM_SPECTATOR && Info(lc, client)->team != localTeam) continue;
    friend_sight_t &sight = g_friendSights[client];
    // Blindness is tested first, which also saves the trace inside CG_CanSeeFriendly.
    if (!blind && CG_CanSeeFriendly(lc, cent)) {
      if (!sight.visible) sight.firstSeen = cg.time;
      sight.visible = true;
    } else {
      sight.visible = false;
    }
    if (sight.visible) sight.lastSeen = cg.time;
    // Called for unseen teammates too: the fade out needs the frames after lastSeen, and
    // CG_DrawOverheadName returns early once alpha is about zero.
    CG_DrawOverheadName(lc, cent, CG_NameFadeAlpha(cg.time, sight.firstSeen, sight.lastSeen, fadeIn, fadeOut),
                        DisplayMode());
  }
}

void DrawCrosshairName(int lc) {
  const cgame_glob_t &cg = cgArray[lc];
  if (!CG_HudDvarBool("cg_drawCrosshairNames", true) || cg.renderingThirdPerson || !cg.snap) return;
  const cg_hud_view_t &v = cg_hudView[lc];
  const cg_client_info_t *me = Info(lc, cg.clientNum);
  const cg_client_info_t *target = Info(lc, v.crosshairClientNum);
  if (!me || !me->infoValid || !target || !target->infoValid) return;
  const int count = std::clamp(cg.snap->numEntities, 0, CG_MAX_SNAPSHOT_ENTITIES);
  for (int i = 0; i < count; ++i) {
    centity_t *cent = CG_GetClientEntity(lc, cg.snap->entities[i].number);
    if (!cent) continue;
    const int client = EntityClient(lc, *cent);
    if (client < 0) continue;
    const cg_client_info_t &ci = *Info(lc, client);
    const bool isTarget = client == v.crosshairClientNum;
    // A passenger counts when the driver of his vehicle is the client under the crosshair.
    // ENTITYNUM_NONE means he rides in nothing and is tested first, so no driver is looked up for
    // it.
    const bool ridesTargets = ci.attachedVehEntNum != ENTITYNUM_NONE &&
                              CG_GetVehicleDriver(lc, ci.attachedVehEntNum) == v.crosshairClientNum;
    if (!isTarget && !ridesTargets) continue;
    const bool friendly = ci.team == TEAM_SPECTATOR || (ci.team && ci.team == target->team);
    const int fadeIn = friendly ? CG_HudDvarInt("cg_friendlyNameFadeIn", 0) : CG_HudDvarInt("cg_enemyNameFadeIn", 250);
    const int fadeOut =
        friendly ? CG_HudDvarInt("cg_friendlyNameFadeOut", 1500) : CG_HudDvarInt("cg_enemyNameFadeOut", 250);
    // Driver and passengers share the crosshair times, so names with the same fade settings fade
    // together.
    CG_DrawOverheadName(lc, cent,
                        CG_NameFadeAlpha(cg.time, v.crosshairClientTime, v.crosshairClientLastTime, fadeIn, fadeOut),
                        DisplayMode());
  }
}

}  // namespace

bool CG_CanSeeFriendly(int localClientNum, centity_t *cent) {
  if (CG_HudDvarBool("cg_drawThroughWalls", false)) return true;
  const int lc = localClientNum;
  const cg_frame_view_t &view = cg_frameViews[lc];
  const float *forward = view.viewAxis[0];
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = cent->pose.origin[i] - view.viewOrigin[i];
  // A cheap rejection before the head lookup and the trace. The 15 units of slack keep an origin
  // slightly behind the eye: -10 along the view passes, -20 does not. The head itself must still
  // be in front, as tested further down.
  if (Dot(d, forward) + 15.0f < 0.0f) return false;
  float head[3];
  const int interval = CG_HudDvarInt("cg_canSeeFriendlyFrustumUpdateInterval", 250);
  // Without a head tag, and for vehicles, the point 10 units above the origin stands in for the
  // head.
  if (cent->nextState.eType != ET_PLAYER || !CG_GetHeadTagPos(lc, cent, head, interval)) {
    memcpy(head, cent->pose.origin, sizeof(head));
    head[2] += 10.0f;
  }
  const float *self = cgArray[lc].predictedPlayerState.origin;
  float near2 = 0;
  for (int i = 0; i < 3; ++i) near2 += (cent->pose.origin[i] - self[i]) * (cent->pose.origin[i] - self[i]);
  // The frustum is not applied close by: a distance compared with a distance.
  const float minDistance = CG_HudDvarFloat("cg_canSeeFriendlyFrustumMinDistance", 100.0f);
  if (near2 > minDistance * minDistance &&
      cg_crosshairScanServices.cullPoint(lc, head, CG_HudDvarFloat("cg_canSeeFriendlyFrustumExpand", -30.0f)))
    return false;
  float h[3];
  for (int i = 0; i < 3; ++i) h[i] = head[i] - view.viewOrigin[i];
  const float maxDistance = CG_HudDvarFloat("cg_overheadNamesMaxDist", 10000.0f);
  if (Dot(h, forward) < 0.0f || Dot(h, h) > maxDistance * maxDistance) return false;
  trace_t trace{};
  cg_crosshairScanServices.trace(&trace, view.viewOrigin, head, cgArray[lc].clientNum, SCAN_CONTENTS, false, nullptr);
  // The entity itself must be what the trace hits. A wall or another player in between fails, and
  // so does a trace that hits nothing.
  if (trace.hitType != TRACE_HITTYPE_ENTITY || trace.hitId != cent->nextState.number) return false;
  float stop[3];
  // Smoke is measured only as far as the point that was hit, so smoke behind the player does not
  // hide him.
  for (int i = 0; i < 3; ++i) stop[i] = view.viewOrigin[i] + h[i] * trace.fraction;
  return cg_crosshairScanServices.smokeVisibility(lc, view.viewOrigin, stop) >= SMOKE_HIDES_BELOW;
}

void CG_DrawOverheadName(int localClientNum, centity_t *cent, float alpha, int mode) {
  const int lc = localClientNum;
  if (alpha <= 0.001f || !cent) return;
  const int client = EntityClient(lc, *cent);
  if (client < 0) return;
  font_t *font = NameFont();
  // The height is a divisor in the scales below.
  if (!font || font->pixelHeight <= 0) return;
  name_cache_t &cache = g_names[lc][client];
  char name[NAME_CHARS + 1];
  if (CL_GetClientNameWithClan(client, name, sizeof(name), false)) {
    I_strncpyz(cache.name, name, sizeof(cache.name));
    cache.length = static_cast<int>(strlen(cache.name));
    cache.reported = false;
  } else if (!cache.reported) {
    // The server's entities may name a client its states lack: said once, not every frame.
    Com_Printf(CON_CHANNEL_CLIENT, "Unable to get name for client num: %i\n", client);
    cache.reported = true;
  }
  // Placed after the cache update, so the local client's own name is stored although it is not
  // drawn.
  if (client == cgArray[lc].clientNum) return;

  float anchor[3];
  if (cent->nextState.eType == ET_VEHICLE) {
    float axis[3][3];
    AnglesToAxis(cent->pose.angles, axis);
    // For a vehicle at the world's origin with all angles zero the anchor is (-80, 0, 75): behind
    // it and above it, turning with it.
    for (int i = 0; i < 3; ++i) anchor[i] = cent->pose.origin[i] - 80.0f * axis[0][i] + 75.0f * axis[2][i];
  } else if (CG_GetHeadTagPos(lc, cent, anchor, CG_HudDvarInt("cg_overheadNamesTagUpdateInterval", 1))) {
    anchor[2] += 10.0f;
  } else {
    memcpy(anchor, cent->pose.origin, sizeof(anchor));
    anchor[2] += 82.0f;
  }
  const cg_frame_view_t &view = cg_frameViews[lc];
  const cg_hud_view_t &v = cg_hudView[lc];
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = anchor[i] - view.viewOrigin[i];
  const float z = Dot(d, view.viewAxis[0]);
  // A point behind the eye would project mirrored, and a depth or tangent of zero would divide by
  // zero below.
  if (z < 0.0f || v.tanHalfFovX <= 0.0f || v.tanHalfFovY <= 0.0f || z == 0.0f) return;
  const screen_placement_t *place = CL_ViewPlacement();
  // viewAxis[1] points left, hence the subtraction. With a tangent of 1, a depth of 100, a point
  // 50 to the left and a viewport 1280 wide, x is (1 - 0.5) * 1280 * 0.5 = 320.
  const float x = (1.0f - Dot(d, view.viewAxis[1]) / (v.tanHalfFovX * z)) * place->realViewportSize[0] * 0.5f;
  const float y = (1.0f - Dot(d, view.viewAxis[2]) / (v.tanHalfFovY * z)) * place->realViewportSize[1] * 0.5f;
  const float distance = std::sqrt(Dot(d, d));
  const float nearDist = CG_HudDvarFloat("cg_overheadNamesNearDist", 256.0f);
  const float farDist = CG_HudDvarFloat("cg_overheadNamesFarDist", 1024.0f);
  const float farScale = CG_HudDvarFloat("cg_overheadNamesFarScale", 0.5f);
  float f = 1.0f;
  // With the defaults, a distance of 640 is halfway from 256 to 1024 and gives 0.75. The farDist >
  // nearDist test keeps equal distances from dividing by zero.
  if (distance > farDist) f = farScale;
  else if (distance >= nearDist && farDist > nearDist)
    f = 1.0f + (distance - nearDist) / (farDist - nearDist) * (farScale - 1.0f);
  const float fontHeight = static_cast<float>(font->pixelHeight);
  // Dividing by the font's height makes the size independent of the font: at the defaults and
  // close by, a font 48 high gets scale 0.5 and one 24 high gets 1, both 24 pixels tall.
  const float s = CG_HudDvarFloat("cg_overheadNamesSize", 0.5f) * f * 48.0f / fontHeight;
  const char *text = mode == 5 ? "" : cache.name;
  float color[4];
  CG_GetTeamColorForClient(lc, client, color);
  // The colour function leaves the fourth component alone, so the alpha must be set here.
  color[3] = alpha;
  const float nameX = std::floor(x - static_cast<float>(R_TextWidth(text, NAME_CHARS, font)) * s * 0.5f + 0.5f);
  const float nameY = std::floor(y + 0.5f);
  if (text[0]) Text(lc, text, font, nameX, nameY, s, color);
  if (mode != 2 && mode != 5) return;
  if (!RankTablesLoaded()) return;
  const cg_client_info_t *ci = Info(lc, client);
  material_t *icon = CL_GetRankIcon(ci->rank, ci->prestige);
  if (!icon) return;
  const float i = fontHeight * s * CG_HudDvarFloat("cg_overheadIconSize", 0.7f);
  const float r = CG_HudDvarFloat("cg_overheadRankSize", 0.5f) * f * 48.0f / fontHeight;
  const char *rank = CL_GetRankTableEntry(ci->rank);
  if (!rank) rank = "";
  // Laid out leftwards from the name: a gap of 2 * f, the rank text, then the icon. In mode 5 the
  // name is empty, so the group ends just left of the anchor's x.
  const float left = nameX - (static_cast<float>(R_TextWidth(rank, NAME_CHARS, font)) * r + 2.0f * f + i);
  const float white[4] = {1, 1, 1, alpha};
  if (!R_IsStereoActive())
    R_AddCmdDrawStretchPic(left, y - (i + fontHeight * s) * 0.5f, i, i, 0, 0, 1, 1, white, icon);
  Text(lc, rank, font, left + i, y + fontHeight * r * 0.25f, r, white);
}

void CG_DrawOverheadNames(int localClientNum) {
  CG_HudRecordCall("CG_DrawOverheadNames", -1, nullptr);
  // Must come before the two passes, or last frame's stereo texts would stay queued.
  cg_overheadQueuedTexts[localClientNum].count = 0;
  DrawCrosshairName(localClientNum);
  DrawFriendlyNames(localClientNum);
}

void CG_ResetOverheadNames() {
  memset(g_names, 0, sizeof(g_names));
  memset(g_friendSights, 0, sizeof(g_friendSights));
}

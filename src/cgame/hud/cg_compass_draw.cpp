// The compass and full-map owner draws: the map with the radar sweep, the player arrow, teammates,
// enemies, vehicles, dogs, flak and artillery markers, the squad's attack point, objectives, the
// heading tickertape, the coordinate read-outs, the frame, the border and the location selector.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_rotated_quad.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"

namespace {

// Draws every layer of the compass and of the full map from the compass records, the snapshot and
// the HUD's dvars. Each draw function records its call and then has Begin fill a compass_draw_t
// with rectangle, centre, colour, turn and player position, or gives up when Begin finds nothing
// to draw. Layers holding world positions pass them through CG_WorldPosToCompass and draw around
// the centre. The layers share the records in cg_compassStates: CG_CompassDrawEnemies leaves each
// actor's drawnAlpha there for CG_CompassDrawVehicles, so enemies have to be drawn before vehicles
// in a frame.
constexpr float RAD_TO_DEG = 57.2957795f;
// First of four consecutive config strings; the low two bits of locationSelectionInfo choose among
// them in CG_CompassDrawFullMapOverlay.
constexpr int CS_LOCATION_SELECTORS = 1344;

material_t *Mat(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }
float F(const char *name, float fallback) { return CG_HudDvarFloat(name, fallback); }
bool B(const char *name, bool fallback) { return CG_HudDvarBool(name, fallback); }

// Brings an angle into one positive turn. fmod keeps the sign of its input, hence the correction:
// -45 stays -45 after fmod and becomes 315, while 405 becomes 45.
float WrapAngle360(float angle) {
  angle = std::fmod(angle, 360.0f);
  return angle < 0.0f ? angle + 360.0f : angle;
}

// Null for a number outside the client table. Loops that run from 0 to COMPASS_ACTORS - 1
// therefore get a valid pointer and may use it unchecked, but LocalInfo depends on clientNum and
// its result has to be tested.
const cg_client_info_t *ClientInfo(int localClientNum, int client) {
  if (client < 0 || client >= COMPASS_ACTORS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[client];
}
const cg_client_info_t *LocalInfo(int localClientNum) {
  return ClientInfo(localClientNum, cgArray[localClientNum].clientNum);
}
// Without a snapshot there are no perks, so perk tests on the result fail instead of reading a
// null snapshot.
int LocalPerks(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  return cg.snap ? cg.snap->ps.perks : 0;
}

// What every compass draw starts from: the compass rectangle, its centre and alpha, the turn and
// the player's position.
struct compass_draw_t {
  int localClientNum;
  bool fullMap;
  compass_dims_t dims;
  // The compass's fade on its own, 1 on the full map. It is kept beside color because some layers
  // multiply by it directly and Begin lowers color[3] only on request.
  float alpha;
  float centerX, centerY;
  float cosSin[2];
  float player[3];
  const screen_placement_t *place;
  // The request's colour, or white when it has none. With takesCompassAlpha its alpha is also held
  // down to the fade.
  float color[4];
};

// Fills the draw state and tells whether to go on. A true result guarantees a snapshot, which
// callers rely on when they read cg.snap without a test. With takesCompassAlpha false the layer
// ignores the fade and is drawn even while the compass has faded out.
bool Begin(const cg_owner_draw_t &request, int fullMap, bool takesCompassAlpha, compass_draw_t *d) {
  d->localClientNum = request.localClientNum;
  d->fullMap = fullMap != 0;
  // This test has to come first: the player's position, the fade and the callers' own reads all
  // need a current snapshot.
  if (!cgArray[d->localClientNum].snap) return false;
  if (!CG_CompassCalcDimensions(d->localClientNum, d->fullMap, request, &d->dims)) return false;
  d->alpha = d->fullMap ? 1.0f : CG_GetCompassFadeColor(d->localClientNum);
  d->centerX = d->dims.x + d->dims.w * 0.5f;
  d->centerY = d->dims.y + d->dims.h * 0.5f;
  CG_CompassRotation(d->localClientNum, d->fullMap, d->cosSin);
  CG_CompassPlayerPos(d->localClientNum, d->player);
  d->place = CL_ViewPlacement();
  for (int i = 0; i < 4; ++i) d->color[i] = request.color ? request.color[i] : 1.0f;
  if (!takesCompassAlpha) return true;
  if (d->alpha <= 0.0f) return false;
  // The smaller alpha wins; the two are not multiplied. A request at 0.8 on a compass faded to 0.5
  // is drawn at 0.5, and one at 0.3 stays at 0.3.
  d->color[3] = std::min(d->color[3], d->alpha);
  return true;
}

// The icon centred at an offset from the compass centre.
void DrawIcon(const compass_draw_t &d, const cg_owner_draw_t &request, const float *offset, float w, float h,
              float angle, const float *color, material_t *material) {
  CG_DrawRotatedPicAligned(d.place, d.centerX + offset[0] - w * 0.5f, d.centerY + offset[1] - h * 0.5f, w, h,
                           request.horzAlign, request.vertAlign, angle, color, material);
}

// The alpha of a friendly by its distance: 1 within compassMaxRange, compassObjectiveMinAlpha beyond
// compassObjectiveMaxRange.
float DistanceAlpha(const compass_draw_t &d, const float *pos) {
  const float dx = pos[0] - d.player[0], dy = pos[1] - d.player[1];
  const float dist = std::sqrt(dx * dx + dy * dy);
  const float nearRange = F("compassMaxRange", 2500), farRange = F("compassObjectiveMaxRange", 2048);
  const float minAlpha = F("compassObjectiveMinAlpha", 1);
  // Without room between the ranges the ramp would divide by zero or run backwards, so it turns
  // into a hard step at nearRange. The fallback values, 2500 and 2048, take this path.
  if (farRange <= nearRange) return dist <= nearRange ? 1.0f : minAlpha;
  const float t = std::clamp((dist - nearRange) / (farRange - nearRange), 0.0f, 1.0f);
  return 1.0f + (minAlpha - 1.0f) * t;
}

// compassSize scales the icons of the compass only; the full map's sizes come straight from their
// own dvars.
void FriendlySize(const compass_draw_t &d, float *w, float *h) {
  if (d.fullMap) {
    *w = F("cg_hudMapFriendlyWidth", 15);
    *h = F("cg_hudMapFriendlyHeight", 15);
  } else {
    const float size = F("compassSize", 1);
    *w = F("compassFriendlyWidth", 18.75f) * size;
    *h = F("compassFriendlyHeight", 18.75f) * size;
  }
}

// The fading alpha of a sound overlay from its time: 1 before it, falling over the fade after it;
// below 0 once it ran out.
float SoundOverlayAlpha(int pingTime, int now, float fade) {
  if (now <= pingTime) return 1.0f;
  return 1.0f - static_cast<float>(CompassTimeSince(now, pingTime)) / fade;
}

// The turn of vehicles and dogs: north on the full map or without compassRotation, else the view.
float ReferenceYaw(const compass_draw_t &d) {
  if (d.fullMap || !B("compassRotation", true)) return cgArray[d.localClientNum].compassNorthYaw;
  return CG_CompassViewYaw(d.localClientNum);
}

// A marker at a world position with the friendly size, unturned.
void DrawWorldIcon(const compass_draw_t &d, const cg_owner_draw_t &request, const float *pos, const float *color,
                   material_t *material, bool dropClamped) {
  float offset[2];
  const bool clamped = CG_WorldPosToCompass(d.localClientNum, offset, pos, d.dims, d.player, d.fullMap, d.cosSin,
                                            nullptr);
  if (clamped && dropClamped) return;
  float w, h;
  FriendlySize(d, &w, &h);
  DrawIcon(d, request, offset, w, h, 0.0f, color, material);
}

// Either of bits 16 and 17 announces a strike; the low 16 bits hold the map point. Bit 16 also
// marks the strike as friendly in the two layers that use this test.
bool ArtilleryShown(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  return cg.snap && (cg.snap->ps.artilleryInboundIconLocation & 0x30000) != 0;
}

void DrawText(const compass_draw_t &d, const cg_owner_draw_t &request, const char *text, float x, float y,
              float scale, const float *color, int style) {
  if (!request.font) return;
  UI_DrawText(d.place, text, 0, request.font, x, y, request.horzAlign, request.vertAlign, scale, color, style);
}

// The map's turn on the compass: against the view with compassRotation, else none.
float MapAngle(const compass_draw_t &d) {
  if (d.fullMap || !B("compassRotation", true)) return 0.0f;
  return -(CG_CompassViewYaw(d.localClientNum) - cgArray[d.localClientNum].compassNorthYaw);
}

// Draws the sweep as a band over the map, in one of two ways: clipped by hand on the unturned full
// map, or as a turned quad on the compass. Called by CG_CompassDrawMap once the map is down, with
// the state that Begin filled there.
void CG_CompassDrawRadarLine(const cg_owner_draw_t &request, const compass_draw_t &d) {
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const float fraction = cg_compassStates[d.localClientNum].radarSweepFraction;
  material_t *radarLine = Mat("compass_radarline");
  const float upperLeft[2] = {cg.compassMapUpperLeft[0], cg.compassMapUpperLeft[1]};
  if (d.fullMap) {
    // Unturned: a band at the sweep's place along the map's width.
    const float sweep = -CG_CompassSweepDistance(d.localClientNum, upperLeft, fraction);
    const float thickness = F("cg_hudMapRadarLineThickness", 0.15f) * d.dims.w;
    const float centre = d.dims.x + sweep / cg.compassMapWidth * d.dims.w;
    const float left = std::max(centre - thickness * 0.5f, d.dims.x);
    const float right = std::min(centre + thickness * 0.5f, d.dims.x + d.dims.w);
    // Leaves before the divisions below when the band lies wholly outside the map or has no
    // thickness.
    if (right <= left || thickness <= 0.0f) return;
    // The texture is cut along with the band, so it does not squeeze at the map's edges. With a
    // band 60 wide centred 10 inside the left edge, 20 units are cut off, s0 becomes 20 / 60 =
    // 0.33 and s1 stays 1.
    const float s0 = (left - (centre - thickness * 0.5f)) / thickness;
    const float s1 = (right - (centre - thickness * 0.5f)) / thickness;
    CL_DrawPicAligned(d.place, left, d.dims.y, right - left, d.dims.h, request.horzAlign, request.vertAlign, s0, 0, s1,
                      1, d.color, radarLine);
    return;
  }
  // On the compass: at the sweep's offset from the player, turned like the map.
  const float offset = -CG_CompassSweepDistance(d.localClientNum, d.player, fraction) * d.dims.h /
                       F("compassMaxRange", 2500);
  const float thickness = F("compassRadarLineThickness", 0.4f) * d.dims.w;
  // The line is skipped only once its near edge has left the compass too, which is why half the
  // thickness is added.
  if (std::fabs(offset) > d.dims.w * 0.5f + thickness * 0.5f) return;
  float cx = d.centerX, cy = d.centerY, w = 0, h = 0;
  // Only the centre goes through the placement, with a zero size; the corners are scaled by hand
  // below as offsets from it, so that the quad turns about the compass centre in real pixels.
  ScreenPlace_ApplyRect(d.place, &cx, &cy, &w, &h, request.horzAlign, request.vertAlign);
  const float px = d.place->scaleVirtualToReal[0], py = d.place->scaleVirtualToReal[1];
  const float x0 = (offset - thickness * 0.5f) * px, x1 = (offset + thickness * 0.5f) * px;
  const float y0 = -d.dims.h * 0.5f * py, y1 = d.dims.h * 0.5f * py;
  const float points[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  CG_DrawRotatedQuadPoints(d.place, points, cx, cy, MapAngle(d), d.color, radarLine);
}

}  // namespace

// Projects the player's offset from the map's upper left corner onto the map's right and down
// directions. With north at yaw 90 (sine 1, cosine 0), a 4000 by 4000 map cornered at (0, 4000)
// and a player at (1000, 3000), both centerS and centerT come out at 0.25.
compass_map_texture_t CG_CompassMapTexture(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  float player[3];
  CG_CompassPlayerPos(localClientNum, player);
  const float dx = player[0] - cg.compassMapUpperLeft[0], dy = player[1] - cg.compassMapUpperLeft[1];
  const float s = cg.compassNorthSin, c = cg.compassNorthCos;
  // The window's size needs lengths, so the signs go here; the centre above all keeps the signed
  // width and height in its divisions.
  const float W = std::fabs(cg.compassMapWidth), H = std::fabs(cg.compassMapHeight);
  compass_map_texture_t tex{};
  tex.centerS = (dx * s - dy * c) / cg.compassMapWidth;
  tex.centerT = (-dx * c - dy * s) / cg.compassMapHeight;
  // Half the range over the longer side: a range of 1000 on a 4000 by 2000 map gives 0.125. scaleT
  // is then 2, so the window reaches 0.25 of the texture down the shorter side and both axes show
  // the same world distance.
  tex.radius = 0.5f * F("compassMaxRange", 2500) / std::max(W, H);
  // The shorter side spans more of the texture for the same distance.
  tex.scaleS = W >= H ? 1.0f : H / W;
  tex.scaleT = H >= W ? 1.0f : W / H;
  tex.angle = B("compassRotation", true) ? -(CG_CompassViewYaw(localClientNum) - cg.compassNorthYaw) : 0.0f;
  return tex;
}

// The full map shows the whole texture upright. The compass shows a window that
// CG_CompassMapTexture centres on the player, and the renderer turns the texture inside the
// unturned rectangle.
void CG_CompassDrawMap(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawMap", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  material_t *map = R_MaterialForHandle(cg.compassMapMaterial);
  if (d.fullMap) {
    CL_DrawPicAligned(d.place, d.dims.x, d.dims.y, d.dims.w, d.dims.h, request.horzAlign, request.vertAlign, 0, 0, 1,
                      1, d.color, map);
  } else {
    const compass_map_texture_t tex = CG_CompassMapTexture(d.localClientNum);
    float x = d.dims.x, y = d.dims.y, w = d.dims.w, h = d.dims.h;
    // The rotated stretch takes placed screen coordinates, unlike CL_DrawPicAligned, which is
    // given the placement and aligns the rectangle itself.
    ScreenPlace_ApplyRect(d.place, &x, &y, &w, &h, request.horzAlign, request.vertAlign);
    R_AddCmdDrawStretchPicRotateST(x, y, w, h, tex.centerS, tex.centerT, tex.radius, tex.scaleS, tex.scaleT, tex.angle,
                                   d.color, map);
  }
  // Comes after the map so that the sweep lies on top of it. Begin has already made sure of the
  // snapshot.
  if (cg.snap->ps.radarEnabled) CG_CompassDrawRadarLine(request, d);
}

void CG_CompassDrawPlayer(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawPlayer", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  // A player attached to a vehicle gets no arrow; CG_CompassDrawVehicles colours that vehicle
  // yellow instead. Both 0 and ENTITYNUM_NONE count as no vehicle.
  if (local && local->attachedVehEntNum != ENTITYNUM_NONE && local->attachedVehEntNum != 0) return;
  // The zero offset stands for the compass, where the player is the centre by definition. On the
  // full map it is replaced by the player's real place.
  float w, h, offset[2] = {0, 0};
  if (d.fullMap) {
    w = F("cg_hudMapPlayerWidth", 20);
    h = F("cg_hudMapPlayerHeight", 20);
    CG_WorldPosToCompass(d.localClientNum, offset, d.player, d.dims, d.player, true, d.cosSin, nullptr);
  } else {
    const float size = F("compassSize", 1);
    w = F("compassPlayerWidth", 18.75f) * size;
    h = F("compassPlayerHeight", 18.75f) * size;
  }
  // On a turning compass the map moves under an arrow that stays upright. Elsewhere the arrow
  // turns against north: with north at 90 and a view yaw of 135 the difference is -45, drawn as
  // 315.
  const float angle = d.fullMap || !B("compassRotation", true)
                          ? WrapAngle360(cgArray[d.localClientNum].compassNorthYaw - CG_CompassViewYaw(d.localClientNum))
                          : 0.0f;
  DrawIcon(d, request, offset, w, h, angle, d.color, request.material);
}

// Draws a teammate in layers: a base icon, then fading firing and voice overlays, then a name for
// squad members on the full map. Teams 0 and 3 get no friendlies at all.
void CG_CompassDrawFriendlies(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawFriendlies", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  if (!local || !local->infoValid || local->team == 0 || local->team == 3) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const int now = cg.time;
  const bool clampIcons = B("compassClampIcons", true);
  const float fade = F("compassSoundPingFadeTime", 2) * 1000.0f;
  const float minAlpha = F("compassObjectiveMinAlpha", 1);
  float w, h;
  FriendlySize(d, &w, &h);
  for (int client = 0; client < COMPASS_ACTORS; ++client) {
    const compass_actor_t &actor = cg_compassStates[d.localClientNum].actors[client];
    // Actors in vehicles are left to CG_CompassDrawVehicles, which colours the vehicle by its
    // occupants.
    if (client == cg.clientNum || actor.enemy || actor.inVehicle) continue;
    if (!CG_CompassRecordFresh(actor.lastUpdateTime, now)) continue;
    float offset[2];
    const bool clamped = CG_WorldPosToCompass(d.localClientNum, offset, actor.lastPos, d.dims, d.player, d.fullMap,
                                              d.cosSin, nullptr);
    if (clamped && !clampIcons) continue;
    // A position within one unit of the world origin on both axes gets no distance fade but a
    // fixed alpha halfway between 1 and the minimum: with a minimum of 0.4 it is 0.7.
    float alpha = std::fabs(actor.lastPos[0]) <= 1.0f && std::fabs(actor.lastPos[1]) <= 1.0f
                      ? 1.0f - (1.0f - minAlpha) * 0.5f
                      : DistanceAlpha(d, actor.lastPos);
    alpha *= d.color[3];
    // The actor's yaw is used as the icon's turn as it stands, whereas vehicles and dogs have
    // theirs taken from ReferenceYaw first.
    const float angle = WrapAngle360(actor.lastYaw);
    float color[4] = {d.color[0], d.color[1], d.color[2], alpha};
    // Squad 0 means no squad, so two players who both have 0 do not count as squad mates.
    const bool squad = actor.squad != 0 && local->squadID == actor.squad;
    // With the perk, this marker replaces everything else for the teammate: base icon, overlays
    // and name are all skipped.
    if (actor.secondChance && (LocalPerks(d.localClientNum) & PERK_PISTOLDEATH)) {
      DrawIcon(d, request, offset, w, h, WrapAngle360(cg.compassNorthYaw), color, Mat("compass_waypoint_second_chance"));
      continue;
    }
    // The sum with fade is done in float, so a late ping time cannot overflow an int. -1 marks an
    // overlay that has run out: for a fade of 2000, a shot at 10000 gives 0.5 at 11000 and -1 from
    // 12001 on.
    const float firing = now <= actor.firingTime + fade ? SoundOverlayAlpha(actor.firingTime, now, fade) : -1.0f;
    const float voice = now <= actor.voicePingTime + fade ? SoundOverlayAlpha(actor.voicePingTime, now, fade) : -1.0f;
    const char *base = squad ? "compassping_squad_mp" : "compassping_friendly_mp";
    // The remainder of the time left makes the icon change every 250 ms. With 900 ms left it is
    // 400 and the chat icon shows; with 700 left it is 200 and the normal one shows. The last 249
    // ms are normal, so the blinking ends on the base icon. Squad mates keep their squad icon.
    if (!squad && now < actor.chatBlinkEndTime && CompassTimeSince(actor.chatBlinkEndTime, now) % 500 > 249)
      base = "objective_friendly_chat";
    // A full-alpha overlay covers the base icon.
    if (firing < 1.0f && voice < 1.0f) DrawIcon(d, request, offset, w, h, angle, color, Mat(base));
    if (firing >= 0.0f) {
      float overlay[4] = {color[0], color[1], color[2], alpha * firing};
      DrawIcon(d, request, offset, w, h, angle, overlay,
               Mat(squad ? "compassping_squad_fire_mp" : "compassping_friendlyfiring_mp"));
    }
    if (voice >= 0.0f) {
      float overlay[4] = {color[0], color[1], color[2], alpha * voice};
      DrawIcon(d, request, offset, w, h, angle, overlay,
               Mat(squad ? "compassping_squadyelling_mp" : "compassping_friendlyyelling_mp"));
    }
    // Only squad mates are named, and only on the full map. The name is cut to 32 characters and
    // shares the icon's distance alpha, so both fade together.
    if (d.fullMap && squad) {
      const cg_client_info_t *ci = ClientInfo(d.localClientNum, client);
      font_t *font = UI_PickFont(d.place, 0, 0.6f);
      if (ci && font) {
        char name[33];
        snprintf(name, sizeof(name), "%s", ci->name);
        const float textW = static_cast<float>(UI_TextWidth(name, 32, font, 0.6f));
        const float white[4] = {1, 1, 1, color[3]};
        DrawText(d, request, name, d.centerX + offset[0] - textW * 0.5f, d.centerY + offset[1] + h * 0.5f + 12.0f, 0.6f,
                 white, 0);
      }
    }
  }
}

// Enemies show in two modes. With g_compassShowEnemies the fresh current position is drawn at full
// radar strength. Otherwise an enemy appears only through a radar ping or a shot, at lastEnemyPos,
// and fades from there.
void CG_CompassDrawEnemies(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawEnemies", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  if (!local || !local->infoValid || local->team == 3) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const int now = cg.time;
  const bool showAll = B("g_compassShowEnemies", false);
  const bool clampIcons = B("compassClampIcons", true);
  const float radarFade = F("compassRadarPingFadeTime", 4) * 1000.0f;
  const float soundFade = F("compassSoundPingFadeTime", 2) * 1000.0f;
  float w, h;
  FriendlySize(d, &w, &h);
  for (int client = 0; client < COMPASS_ACTORS; ++client) {
    compass_actor_t &actor = cg_compassStates[d.localClientNum].actors[client];
    // Zeroed before any test can skip the actor, so an enemy that is no longer visible does not
    // keep its vehicle visible through an old value.
    actor.drawnAlpha = 0.0f;
    const cg_client_info_t *ci = ClientInfo(d.localClientNum, client);
    // ci needs no null test, since the loop stays inside the client table.
    if (!actor.enemy || !ci->infoValid || client == cg.clientNum) continue;
    float radar, firing;
    const float *pos;
    if (showAll) {
      if (!CG_CompassRecordFresh(actor.lastUpdateTime, now)) continue;
      pos = actor.lastPos;
      radar = 1.0f;
      firing = actor.firingTime && CompassTimeSince(now, actor.firingTime) <= soundFade
                   ? SoundOverlayAlpha(actor.firingTime, now, soundFade)
                   : -1.0f;
    } else {
      pos = actor.lastEnemyPos;
      // A time of 0 means never pinged, and a ping time ahead of now is ignored. With the 4000 ms
      // fallback fade, a ping 1000 ms old gives 0.75; past 4000 ms the value goes negative and the
      // icon is gone.
      radar = actor.radarPingTime && actor.radarPingTime <= now
                  ? 1.0f - static_cast<float>(CompassTimeSince(now, actor.radarPingTime)) / radarFade
                  : -1.0f;
      firing = actor.firingTime && CompassTimeSince(now, actor.firingTime) <= soundFade
                   ? SoundOverlayAlpha(actor.firingTime, now, soundFade)
                   : -1.0f;
      // Neither seen by radar nor heard: the actor is skipped with drawnAlpha left at 0.
      if (radar < 0.0f && firing < 0.0f) continue;
    }
    float offset[2];
    const bool clamped = CG_WorldPosToCompass(d.localClientNum, offset, pos, d.dims, d.player, d.fullMap, d.cosSin,
                                              nullptr);
    // Set before the clamp test, so an enemy whose icon is dropped at the edge still counts for
    // the vehicle. The sum can reach 2; CG_CompassDrawVehicles caps it.
    actor.drawnAlpha = std::max(radar, 0.0f) + std::max(firing, 0.0f);
    if (clamped && !clampIcons) continue;
    const float angle = WrapAngle360(actor.lastYaw);
    if (radar >= 0.0f) {
      const float color[4] = {d.color[0], d.color[1], d.color[2], radar * d.alpha};
      DrawIcon(d, request, offset, w, h, angle, color, Mat("compassping_enemy"));
    }
    if (firing >= 0.0f) {
      const float color[4] = {d.color[0], d.color[1], d.color[2], firing * d.alpha};
      DrawIcon(d, request, offset, w, h, angle, color, Mat("compassping_enemyfiring"));
    }
  }
}

// Colours each tracked vehicle by who sits in it. A friendly occupant settles the colour, enemies
// only add up their visibility, and an empty vehicle is plain white. The size is the same formula
// on the compass and the full map.
void CG_CompassDrawVehicles(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawVehicles", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  const int now = cg.time;
  const float size = F("compassSize", 1) * 20.0f;
  const bool recon = (LocalPerks(d.localClientNum) & PERK_RECONNAISSANCE) != 0;
  for (const compass_tracked_t &vehicle : cg_compassStates[d.localClientNum].vehicles) {
    if (vehicle.entityNum <= 0 || vehicle.entityNum >= CG_MAX_ENTITIES) continue;
    const centity_t &cent = cg_entitiesArray[d.localClientNum][vehicle.entityNum];
    // A record may outlive its entity, so the entity must still be a vehicle and have one of the
    // low six bits of un1 set before it is drawn.
    if (cent.currentState.eType != COMPASS_ET_VEHICLE || (cent.currentState.un1.value & 63) == 0) continue;
    if (!CG_CompassRecordFresh(vehicle.lastUpdateTime, now)) continue;
    float offset[2];
    const bool clamped = CG_WorldPosToCompass(d.localClientNum, offset, vehicle.lastPos, d.dims, d.player, d.fullMap,
                                              d.cosSin, nullptr);
    float color[4] = {1, 1, 1, d.color[3]};
    bool occupied = false, enemyOccupied = false;
    float enemyAlpha = 0.0f;
    // The search stops at the first occupant who is the local player or a friend, so the lowest
    // client number among them decides the colour. Enemies do not stop it, because all of them
    // have to be summed.
    for (int client = 0; client < COMPASS_ACTORS && !occupied; ++client) {
      const cg_client_info_t &ci = *ClientInfo(d.localClientNum, client);
      if (!ci.infoValid || ci.attachedVehEntNum != vehicle.entityNum) continue;
      const compass_actor_t &actor = cg_compassStates[d.localClientNum].actors[client];
      if (client == cg.clientNum) {
        color[0] = 1, color[1] = 1, color[2] = 0;
        occupied = true;
      } else if (!actor.enemy) {
        const bool squad = local && local->squadID != 0 && ci.squadID == local->squadID;
        color[0] = squad ? 0.0f : 0.6f, color[1] = squad ? 0.35f : 1.0f, color[2] = squad ? 0.83f : 0.6f;
        occupied = true;
      } else {
        enemyOccupied = true;
        enemyAlpha += actor.drawnAlpha;
      }
    }
    bool reconShown = false;
    if (!occupied && enemyOccupied) {
      color[0] = 1, color[1] = 0.6f, color[2] = 0.6f;
      // An enemy vehicle is only as visible as its crew: occupants at 0.3 and 0.5 on an unfaded
      // compass give 0.8, and a crew that is not seen at all gives 0, which skips the vehicle
      // below.
      color[3] = std::min(enemyAlpha * d.alpha, 1.0f);
      // The reconnaissance perk shows an enemy vehicle inside the rectangle at the compass's full
      // alpha, whether or not its crew has been pinged.
      if (recon && !clamped) {
        color[3] = d.alpha;
        reconShown = true;
      }
      // In hardcore mode empty vehicles are not drawn; occupied ones are unaffected.
      if (color[3] <= 0.0f) continue;
    } else if (!occupied && B("ui_hud_hardcore", false)) {
      continue;
    }
    // Vehicles beyond the edge are dropped whatever compassClampIcons says, since reconShown is
    // set only for unclamped ones.
    if (clamped && !reconShown) continue;
    const float angle = WrapAngle360(ReferenceYaw(d) - vehicle.lastYaw);
    DrawIcon(d, request, offset, size, size, angle, color, Mat("hud_objective_tank"));
  }
}

// Dogs are visible only to a player with the reconnaissance perk, and only inside the rectangle.
// Friendly dogs are green, the others red.
void CG_CompassDrawDogs(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawDogs", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  if (!(LocalPerks(d.localClientNum) & PERK_RECONNAISSANCE)) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  const int localTeam = local ? local->team : 0;
  const float size = F("compassSize", 1) * 15.0f;
  for (const compass_tracked_t &dog : cg_compassStates[d.localClientNum].dogs) {
    if (dog.entityNum <= 0 || dog.entityNum >= CG_MAX_ENTITIES) continue;
    if (cg_entitiesArray[d.localClientNum][dog.entityNum].currentState.eType != COMPASS_ET_ACTOR) continue;
    if (!CG_CompassRecordFresh(dog.lastUpdateTime, cg.time)) continue;
    float offset[2];
    if (CG_WorldPosToCompass(d.localClientNum, offset, dog.lastPos, d.dims, d.player, d.fullMap, d.cosSin, nullptr))
      continue;
    // Each dog by its own side.
    const bool friendly = localTeam != 0 && dog.team == localTeam;
    const float color[4] = {friendly ? 0.0f : 1.0f, friendly ? 1.0f : 0.0f, 0.0f, d.color[3]};
    DrawIcon(d, request, offset, size, size, WrapAngle360(ReferenceYaw(d) - dog.lastYaw), color,
             Mat("compassping_dog"));
  }
}

// Shows the recent flak bursts while a strike is announced. It ignores the compass fade, and
// bursts outside the rectangle are pinned to its edge.
void CG_CompassDrawFlak(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawFlak", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, false, &d) || !ArtilleryShown(d.localClientNum)) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  const bool friendly = (cg.snap->ps.artilleryInboundIconLocation & 0x10000) != 0;
  material_t *material = Mat(friendly ? "compass_objpoint_flak_friendly" : "compass_objpoint_flak_busy");
  for (const compass_flak_t &flak : cg_compassStates[d.localClientNum].flak) {
    const int age = CompassTimeSince(cg.time, flak.time);
    // A time of 0 is an unused slot. The limit of 5000 ms matches the fade below, 1 - age *
    // 0.0002: at 2500 ms it gives 0.5, and it reaches 0 just as the burst is dropped.
    if (flak.time == 0 || age < 0 || age >= 5000) continue;
    const float color[4] = {d.color[0], d.color[1], d.color[2], (1.0f - static_cast<float>(age) * 0.0002f) * d.color[3]};
    DrawWorldIcon(d, request, flak.pos, color, material, false);
  }
}

// Marks the strike's target for a player with the reconnaissance perk, green for a friendly strike
// and red otherwise. Unlike the flak, a target beyond the edge is dropped.
void CG_CompassDrawArtilleryStrike(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawArtilleryStrike", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, false, &d) || !ArtilleryShown(d.localClientNum)) return;
  if (!(LocalPerks(d.localClientNum) & PERK_RECONNAISSANCE)) return;
  const int word = cgArray[d.localClientNum].snap->ps.artilleryInboundIconLocation;
  float target[2];
  CG_CompassDecodeMapPoint(d.localClientNum, word, target);
  const bool friendly = (word & 0x10000) != 0;
  const float color[4] = {friendly ? 0.0f : 1.0f, friendly ? 1.0f : 0.0f, 0.0f, d.color[3]};
  DrawWorldIcon(d, request, target, color, Mat("waypoint_recon_artillery_strike"), true);
}

void CG_CompassDrawSquadAttack(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawSquadAttack", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, false, &d)) return;
  const cg_client_info_t *local = LocalInfo(d.localClientNum);
  // Bit 16 says that a target is set; the low 16 bits hold its two map fractions. Without the bit,
  // an unset word would decode to a corner of the map.
  if (!local || !(local->squadTargetLocation & 0x10000)) return;
  float target[2];
  CG_CompassDecodeMapPoint(d.localClientNum, local->squadTargetLocation, target);
  DrawWorldIcon(d, request, target, d.color, Mat("compass_squad_attack"), false);
}

void CG_CompassDrawFrame(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawFrame", fullMap, &request);
  compass_draw_t d;
  // The frame belongs to the whole compass only; any other compassPartialType goes without it.
  if (!Begin(request, fullMap, true, &d) || CG_HudDvarInt("compassPartialType", 0) != 0) return;
  CL_DrawPicAligned(d.place, d.dims.x, d.dims.y, d.dims.w, d.dims.h, request.horzAlign, request.vertAlign, 0, 0, 1, 1,
                    d.color, request.material);
}

// Builds the border from eight pieces of one texture, straddling the map's edge by b on either
// side. The corners take a quarter of the texture each and the sides stretch its middle line, so
// the corner art keeps its shape at any map size.
void CG_CompassDrawFullMapBorder(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawFullMapBorder", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, false, &d)) return;
  d.color[3] = 1.0f;
  // Held to half the shorter side so that opposite corners cannot overlap. At the limit the sides
  // have zero length and the loop below skips them.
  const float b = std::min(F("cg_hudMapBorderWidth", 2), std::min(d.dims.w, d.dims.h) * 0.5f);
  // For a map at x = 10 and 100 wide with b = 2, the left corner covers 8 to 12, the side 96 units
  // from 12 to 108, and the right corner 108 to 112.
  const float x0 = d.dims.x - b, y0 = d.dims.y - b, x1 = d.dims.x + d.dims.w - b, y1 = d.dims.y + d.dims.h - b;
  const float ew = d.dims.w - 2.0f * b, eh = d.dims.h - 2.0f * b;
  struct piece_t {
    float x, y, w, h, s0, t0, s1, t1;
  };
  const piece_t pieces[8] = {
      {x0, y0, 2 * b, 2 * b, 0, 0, 0.5f, 0.5f},          {x1, y0, 2 * b, 2 * b, 0.5f, 0, 1, 0.5f},
      {x0, y1, 2 * b, 2 * b, 0, 0.5f, 0.5f, 1},          {x1, y1, 2 * b, 2 * b, 0.5f, 0.5f, 1, 1},
      {x0 + 2 * b, y0, ew, 2 * b, 0.5f, 0, 0.5f, 0.5f},  {x0 + 2 * b, y1, ew, 2 * b, 0.5f, 0.5f, 0.5f, 1},
      {x0, y0 + 2 * b, 2 * b, eh, 0, 0.5f, 0.5f, 0.5f},  {x1, y0 + 2 * b, 2 * b, eh, 0.5f, 0.5f, 1, 0.5f},
  };
  for (const piece_t &p : pieces) {
    if (p.w <= 0.0f || p.h <= 0.0f) continue;
    CL_DrawPicAligned(d.place, p.x, p.y, p.w, p.h, request.horzAlign, request.vertAlign, p.s0, p.t0, p.s1, p.t1,
                      d.color, request.material);
  }
}

void CG_CompassDrawFullMapOverlay(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawFullMapOverlay", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, false, &d)) return;
  const int info = cgArray[d.localClientNum].snap->ps.locationSelectionInfo;
  if (!info) return;
  const char *name = CL_GetConfigString(CS_LOCATION_SELECTORS + (info & 3));
  // The server names the material: a name that could leave the game's folders is not opened.
  material_t *material = Mat(name && name[0] && FS_IsSafeRelativePath(name) ? name : "");
  // The bits above the selector, as a fraction of the map's height. An info of 85 selects string 1
  // and gives 21 / 63, a third. The unsigned cast keeps a negative word from dragging its sign
  // into the shift.
  const float radius = static_cast<float>(static_cast<uint32_t>(info) >> 2) / 63.0f;
  const float side = radius * d.dims.h;
  const float *cursor = cg_compassStates[d.localClientNum].selectionCursor;
  const float cx = d.dims.x + cursor[0] * d.dims.w, cy = d.dims.y + cursor[1] * d.dims.h;
  float x0 = cx - side * 0.5f, y0 = cy - side * 0.5f, x1 = cx + side * 0.5f, y1 = cy + side * 0.5f;
  // Leaves before the divisions by side below.
  if (side <= 0.0f) return;
  // The texture cut has to be worked out from the unclipped corners, so these lines must stay
  // ahead of the clamping of x0 to y1. A square 100 wide that starts 25 left of the map gets s0 =
  // 0.25 and is drawn 75 wide.
  const float s0 = std::max(0.0f, (d.dims.x - x0) / side), t0 = std::max(0.0f, (d.dims.y - y0) / side);
  const float s1 = 1.0f - std::max(0.0f, (x1 - (d.dims.x + d.dims.w)) / side);
  const float t1 = 1.0f - std::max(0.0f, (y1 - (d.dims.y + d.dims.h)) / side);
  x0 = std::max(x0, d.dims.x), y0 = std::max(y0, d.dims.y);
  x1 = std::min(x1, d.dims.x + d.dims.w), y1 = std::min(y1, d.dims.y + d.dims.h);
  if (x1 <= x0 || y1 <= y0) return;
  CL_DrawPicAligned(d.place, x0, y0, x1 - x0, y1 - y0, request.horzAlign, request.vertAlign, s0, t0, s1, t1, d.color,
                    material);
}

namespace {

// An objective tied to a valid entity follows that entity's pose; otherwise its own origin counts.
// The entity number is checked here because it indexes the entity array.
bool ObjectivePos(int localClientNum, const objective_t &objective, float *out) {
  if (objective.entNum == ENTITYNUM_NONE || objective.entNum < 0 || objective.entNum >= CG_MAX_ENTITIES) {
    out[0] = objective.origin[0], out[1] = objective.origin[1], out[2] = objective.origin[2];
    return true;
  }
  const centity_t &cent = cg_entitiesArray[localClientNum][objective.entNum];
  out[0] = cent.pose.origin[0], out[1] = cent.pose.origin[1], out[2] = cent.pose.origin[2];
  return true;
}

// State 4 differs from state 1 only in CG_CompassDrawObjectives, which adds crossing lines and an
// edge fade.
bool ObjectiveShown(const objective_t &objective) { return objective.state == 1 || objective.state == 4; }

}  // namespace

// Objectives stay on the compass at any distance: those outside are pinned to the edge regardless
// of compassClampIcons.
void CG_CompassDrawObjectives(const cg_owner_draw_t &request, int fullMap) {
  CG_HudRecordCall("CG_CompassDrawObjectives", fullMap, &request);
  compass_draw_t d;
  if (!Begin(request, fullMap, true, &d)) return;
  const player_state_t &ps = cgArray[d.localClientNum].snap->ps;
  float w, h;
  if (d.fullMap) {
    w = F("compassObjectiveIconWidth", 18);
    h = F("compassObjectiveIconHeight", 18);
  } else {
    w = F("compassObjectiveWidth", 20) * F("compassSize", 1);
    h = F("compassObjectiveHeight", 20) * F("compassSize", 1);
  }
  for (const objective_t &objective : ps.objectives) {
    if (!ObjectiveShown(objective)) continue;
    float pos[3];
    ObjectivePos(d.localClientNum, objective, pos);
    float offset[2];
    CG_WorldPosToCompass(d.localClientNum, offset, pos, d.dims, d.player, d.fullMap, d.cosSin, nullptr);
    float alpha = std::min(DistanceAlpha(d, pos), d.alpha);
    material_t *icon = R_MaterialForHandle(CG_RegisterConfigStringMaterial(objective.icon));
    if (objective.state == 4) {
      // The part of the icon past the compass edge fades it.
      const float overX = (std::fabs(offset[0]) + w * 0.5f - d.dims.w * 0.5f) / w;
      const float overY = (std::fabs(offset[1]) + h * 0.5f - d.dims.h * 0.5f) / h;
      alpha *= 1.0f - std::clamp(std::max(overX, overY), 0.0f, 1.0f);
      // The crossing lines are drawn only while the objective lies strictly inside; a pinned one
      // would put them along the border. They come before the icon, which therefore covers their
      // crossing.
      if (std::fabs(offset[0]) < d.dims.w * 0.5f && std::fabs(offset[1]) < d.dims.h * 0.5f) {
        const float lineColor[4] = {d.color[0], d.color[1], d.color[2], alpha};
        CL_DrawPicAligned(d.place, d.dims.x, d.centerY + offset[1] - 1.0f, d.dims.w, 2, request.horzAlign,
                          request.vertAlign, 0, 0, 1, 1, lineColor, request.material);
        CL_DrawPicAligned(d.place, d.centerX + offset[0] - 1.0f, d.dims.y, 2, d.dims.h, request.horzAlign,
                          request.vertAlign, 0, 0, 1, 1, lineColor, request.material);
      }
    }
    const float color[4] = {d.color[0], d.color[1], d.color[2], alpha};
    DrawIcon(d, request, offset, w, h, 0.0f, color, icon);
  }
}

namespace {
// Writes the ground distance centred on x, below y. The factor 0.0254 converts world units, taken
// as inches, to metres.
void CG_CompassDrawObjectiveDistance(const compass_draw_t &d, const cg_owner_draw_t &request, const float *pos,
                                     float x, float y) {
  const float dx = pos[0] - d.player[0], dy = pos[1] - d.player[1];
  const float metres = std::sqrt(dx * dx + dy * dy) * 0.0254f;
  char text[21];
  // Rounding down to a tenth keeps the switch clean: 393 units are 9.98 m and read "9.9m", where
  // plain formatting would give "10.0m"; 394 units read "10m".
  if (metres < F("compassObjectiveDetailDist", 10))
    snprintf(text, sizeof(text), "%.1fm", std::floor(metres * 10.0f) / 10.0f);
  else
    snprintf(text, sizeof(text), "%im", CompassFloatToInt(metres));
  if (!request.font) return;
  const float color[4] = {0.9f, 1.0f, 0.1f, d.color[3]};
  const float textW = static_cast<float>(UI_TextWidth(text, 20, request.font, request.scale));
  DrawText(d, request, text, x - textW * 0.5f, y + static_cast<float>(UI_TextHeight(request.font, request.scale)),
           request.scale, color, request.textStyle);
}

}  // namespace

// Shows a strip of headings as a sliding window into the tape's texture, where a full turn is one
// texture width. It works on the compass rectangle only. withObjectives adds the objectives' icons
// and distances at their bearings.
void CG_CompassDrawTickertape(const cg_owner_draw_t &request, int withObjectives) {
  CG_HudRecordCall("CG_CompassDrawTickertape", withObjectives, &request);
  compass_draw_t d;
  if (!Begin(request, 0, true, &d) || CG_HudDvarInt("compassPartialType", 0) != 0) return;
  const cgame_glob_t &cg = cgArray[d.localClientNum];
  // Grows as the view turns to the right of north: with north at 90 and a view yaw of 0 it is 90,
  // so the window centres on 0.25. With a stretch of 0.5 it then runs from 0 to 0.5, which is 180
  // degrees.
  const float heading = -(CG_CompassViewYaw(d.localClientNum) - cg.compassNorthYaw);
  const float stretch = F("compassTickertapeStretch", 0.5f);
  CL_DrawPicAligned(d.place, d.dims.x, d.dims.y, d.dims.w, d.dims.h, request.horzAlign, request.vertAlign,
                    heading / 360.0f - stretch * 0.5f, 0, heading / 360.0f + stretch * 0.5f, 1, d.color,
                    request.material);
  if (!withObjectives) return;
  const float size = F("compassSize", 1);
  const float w = F("compassObjectiveWidth", 20) * size, h = F("compassObjectiveHeight", 20) * size;
  for (const objective_t &objective : cg.snap->ps.objectives) {
    if (!ObjectiveShown(objective)) continue;
    float pos[3];
    ObjectivePos(d.localClientNum, objective, pos);
    // A position at exactly the world origin is treated as no position and gets no icon on the
    // tape.
    if (pos[0] == 0.0f && pos[1] == 0.0f && pos[2] == 0.0f) continue;
    const float bearing = std::atan2(pos[1] - d.player[1], pos[0] - d.player[0]) * RAD_TO_DEG - cg.compassNorthYaw;
    // The heading is the negated view yaw: the objective's angle off the view, negated.
    float a = -(bearing + heading);
    // fmod leaves a value between -360 and 360, so one correction either way is enough to reach
    // -180 to 180, where negative lies left of the view and positive right.
    a = std::fmod(a, 360.0f);
    if (a <= -180.0f) a += 360.0f;
    if (a > 180.0f) a -= 360.0f;
    // Bearings outside the visible span are pinned to the tape's ends. With a stretch of 0.5 the
    // span is 90 degrees to each side: 45 gives (45 + 90) / 180 = 0.75, and 120 gives 1.
    const float t = a < -180.0f * stretch ? 0.0f : a > 180.0f * stretch ? 1.0f : (a + 180.0f * stretch) / (360.0f * stretch);
    const float x = d.dims.x + t * d.dims.w;
    const float y = d.dims.y + d.dims.h * 0.5f;
    const float color[4] = {d.color[0], d.color[1], d.color[2], d.color[3]};
    CL_DrawPicAligned(d.place, x - w * 0.5f, y - h * 0.5f, w, h, request.horzAlign, request.vertAlign, 0, 0, 1, 1, color,
                      R_MaterialForHandle(CG_RegisterConfigStringMaterial(objective.icon)));
    CG_CompassDrawObjectiveDistance(d, request, pos, x, y + h * 0.5f + 2.0f);
  }
}

namespace {

// The east-west and north-south read-outs of the view origin.
float EastWestCoord(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const dvar_t *coords = Dvar_FindVar("compassCoords");
  const float *base = coords && coords->type == DVAR_TYPE_FLOAT_3 ? coords->current.vector : nullptr;
  float player[3];
  CG_CompassPlayerPos(localClientNum, player);
  const float z = base && base[2] > 0.0f ? base[2] : 400.0f;
  return (player[0] * cg.compassNorthCos + player[1] * cg.compassNorthSin) / z + (base ? base[1] : 3590.0f);
}
// The counterpart of EastWestCoord, measured along the direction to the right of north and offset
// by the first component of compassCoords.
float NorthSouthCoord(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const dvar_t *coords = Dvar_FindVar("compassCoords");
  const float *base = coords && coords->type == DVAR_TYPE_FLOAT_3 ? coords->current.vector : nullptr;
  float player[3];
  CG_CompassPlayerPos(localClientNum, player);
  const float z = base && base[2] > 0.0f ? base[2] : 400.0f;
  return (player[0] * cg.compassNorthSin - player[1] * cg.compassNorthCos) / z + (base ? base[0] : 740.0f);
}
// Must follow the same fallback as the two read-outs above, since the scrolling labels combine
// this step with their values.
float CoordScale() {
  const dvar_t *coords = Dvar_FindVar("compassCoords");
  return coords && coords->type == DVAR_TYPE_FLOAT_3 && coords->current.vector[2] > 0.0f ? coords->current.vector[2]
                                                                                       : 400.0f;
}

// "%i " of c / 100, "%i " of c mod 100 and the fraction without its "0.".
void CoordTexts(float c, char (*texts)[16]) {
  const int whole = CompassFloatToInt(std::floor(c));
  snprintf(texts[0], sizeof(texts[0]), "%i ", whole / 100);
  snprintf(texts[1], sizeof(texts[1]), "%i ", whole % 100);
  char fraction[16];
  snprintf(fraction, sizeof(fraction), "%.4f", c - std::floor(c));
  const char *dot = strchr(fraction, '.');
  snprintf(texts[2], sizeof(texts[2]), "%s", dot ? dot + 1 : fraction);
}

}  // namespace

void CG_CompassDrawCoordsEastWest(const cg_owner_draw_t &request, int arg) {
  CG_HudRecordCall("CG_CompassDrawCoordsEastWest", arg, &request);
  compass_draw_t d;
  if (!Begin(request, 0, true, &d) || !request.font) return;
  char texts[3][16];
  CoordTexts(EastWestCoord(d.localClientNum), texts);
  const float large = d.dims.w / 48.0f, small = large * 0.8f;
  const float scales[3] = {small, large, small};
  // Turned a quarter, stacked upwards from the bottom of the rectangle.
  float y = d.dims.y + d.dims.h;
  for (int i = 0; i < 3; ++i) {
    const float width = static_cast<float>(UI_TextWidth(texts[i], 0, request.font, scales[i]));
    // The rotated draw takes a scale on the font's own pixel height, while the widths above use
    // one based on 48. A scale of 0.5 with a 24 pixel font becomes 1. A font without a height
    // gives 0 instead of a division by zero.
    const float fontScale =
        request.font->pixelHeight > 0 ? scales[i] * 48.0f / static_cast<float>(request.font->pixelHeight) : 0.0f;
    CL_DrawTextAlignedRotated(d.place, texts[i], request.font, d.dims.x + d.dims.w, y, fontScale, fontScale,
                              request.horzAlign, request.vertAlign, d.color, request.textStyle);
    y -= width;
  }
}

// The three parts run left to right along the bottom of the rectangle, each starting where the
// measured width of the previous one ends.
void CG_CompassDrawCoordsNorthSouth(const cg_owner_draw_t &request, int arg) {
  CG_HudRecordCall("CG_CompassDrawCoordsNorthSouth", arg, &request);
  compass_draw_t d;
  if (!Begin(request, 0, true, &d) || !request.font) return;
  char texts[3][16];
  CoordTexts(NorthSouthCoord(d.localClientNum), texts);
  const float large = d.dims.h / 48.0f, small = large * 0.85f;
  const float scales[3] = {small, large, small};
  float x = d.dims.x;
  for (int i = 0; i < 3; ++i) {
    DrawText(d, request, texts[i], x, d.dims.y + d.dims.h, scales[i], d.color, request.textStyle);
    x += static_cast<float>(UI_TextWidth(texts[i], 0, request.font, scales[i]));
  }
}

// Draws a vertical scale that moves with the player, whose own coordinate sits at the middle of
// the rectangle's height.
void CG_CompassDrawScrollingCoordsEastWest(const cg_owner_draw_t &request, int arg) {
  CG_HudRecordCall("CG_CompassDrawScrollingCoordsEastWest", arg, &request);
  compass_draw_t d;
  if (!Begin(request, 0, true, &d) || !request.font) return;
  const float z = CoordScale(), maxRange = F("compassMaxRange", 2500);
  // Screen distance between two whole coordinates: a height of 100 with 400 units per step and a
  // range of 2500 gives 16.
  const float spacing = d.dims.h * z / maxRange;
  if (spacing <= 0.0f) return;
  const float top = EastWestCoord(d.localClientNum) + maxRange / z * 0.5f;
  const float width99 = static_cast<float>(UI_TextWidth("99", 0, request.font, 1.0f));
  // Fits the widest label, measured at scale 1, to the rectangle's width.
  const float scale = width99 > 0.0f ? d.dims.w / width99 : 0.0f;
  const float labelH = static_cast<float>(UI_TextHeight(request.font, scale));
  // Labels at every whole coordinate, values falling downwards; at most a screen's worth.
  int k = CompassFloatToInt(std::floor(top));
  for (int n = 0; n < 480; ++n, --k) {
    const float y = d.dims.y + (top - static_cast<float>(k)) * spacing;
    // A label whose text would stick out above the rectangle is skipped, not clipped. Later ones
    // lie lower, so the loop goes on here but ends at the bottom edge.
    if (y < d.dims.y + labelH) continue;
    if (y > d.dims.y + d.dims.h) break;
    char label[8];
    // The remainder of a negative number is negative in C++, so 100 is added and the remainder
    // taken again: -1 reads 99 and 205 reads 5.
    snprintf(label, sizeof(label), "%2i", ((k % 100) + 100) % 100);
    DrawText(d, request, label, d.dims.x, y, scale, d.color, request.textStyle);
  }
}

// The horizontal counterpart, with values rising to the right from the coordinate at the left
// edge.
void CG_CompassDrawScrollingCoordsNorthSouth(const cg_owner_draw_t &request, int arg) {
  CG_HudRecordCall("CG_CompassDrawScrollingCoordsNorthSouth", arg, &request);
  compass_draw_t d;
  if (!Begin(request, 0, true, &d) || !request.font) return;
  const float z = CoordScale(), maxRange = F("compassMaxRange", 2500);
  const float spacing = d.dims.w * z / maxRange;
  if (spacing <= 0.0f) return;
  const float left = NorthSouthCoord(d.localClientNum) - maxRange / z * 0.5f;
  const float scale = d.dims.h / 48.0f;
  const float width99 = static_cast<float>(UI_TextWidth("99", 0, request.font, scale));
  // Keeps the left part of the rectangle free of labels; the cutoff scales with compassSize like
  // the compass itself.
  const float start = d.dims.x + F("compassECoordCutoff", 37) * F("compassSize", 1);
  int k = CompassFloatToInt(std::ceil(left));
  // The cap bounds the work when the spacing is tiny and the labels would take a very long time to
  // reach the right edge.
  for (int n = 0; n < 640; ++n, ++k) {
    const float x = d.dims.x + (static_cast<float>(k) - left) * spacing;
    if (x < start) continue;
    // Stops while a label as wide as "99" still fits, so no text runs past the right edge.
    if (x > d.dims.x + d.dims.w - width99) break;
    char label[8];
    snprintf(label, sizeof(label), "%2i", ((k % 100) + 100) % 100);
    DrawText(d, request, label, x, d.dims.y + d.dims.h, scale, d.color, request.textStyle);
  }
}

// The developer overlays over the finished 2-D frame: the column of figures in the upper right
// corner (frame rate and per-frame times, scene and texture figures, the flame profile, the view
// position, the snapshot counters), the stats-monitor icons, the script-usage panel and the material
// under the crosshair.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgame/cg_debug_overlays.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_local.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {

// Draws the developer overlays in two groups. CG_DrawDebugInfo stacks the right-hand column: each
// part starts at the y where the one before ended, so a part that is off leaves no gap.
// CG_DrawDebugOverlays draws the warning icons and then one list, panel or material text. Settings
// are looked up by dvar name at each use, and a missing dvar counts as off or zero. The scene
// figures are asked for anew by each draw that shows them, because CG_DrawDebugInfo first clears
// the renderer's target.
constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr float kYellow[4] = {1, 1, 0, 1};
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kLabelWhite[4] = {1, 1, 1, 0.75f};
constexpr float kHeadingGreen[4] = {0, 1, 0, 0.75f};
// The warning in CG_DrawFPSInfo spells out 48.0 itself, so the two must be changed together.
constexpr int kTextureBudget = 50331648;  // 48 MB
constexpr int kLeft = 1;                  // the "left"/"top" alignment

const dvar_t *Find(const char *name) { return Dvar_FindVar(name); }

// Reads the integer member directly, so it suits only dvars that hold an integer or enum value.
int EnumIndex(const char *name) {
  const dvar_t *dvar = Find(name);
  return dvar ? dvar->current.integer : 0;
}

bool Enabled(const char *name) {
  const dvar_t *dvar = Find(name);
  return dvar && Dvar_GetBoolByName(name);
}

// A text drawn with its left edge at a virtual x, placed "left"/"top" by the placement.
void DrawText(const screen_placement_t *place, const char *text, float x, float y, const float *color) {
  // The font is used without a test; CG_DrawDebugInfo returns early when it is missing, and other
  // callers must check it too.
  font_t *font = cgsArray[0].smallDevFont;
  // Callers give the top of the line, and the text is placed one scaled font height lower: with a
  // height of 20, a y of 40 becomes 62.
  CL_DrawTextAlignedRaw(place, text, R_TEXT_ALL_CHARS, font, x, y + 1.1f * static_cast<float>(font->pixelHeight),
                        1.0f, 1.1f, kLeft, kLeft, color, 0);
}

float TextWidth(const char *text) { return static_cast<float>(R_TextWidth(text, 0, cgsArray[0].smallDevFont)); }

// Lines advance by three quarters of the font height, so a height of 20 gives steps of 15.
float LineAdvance() { return 0.75f * static_cast<float>(cgsArray[0].smallDevFont->pixelHeight); }

// The text is aligned left, so the right edge is given as the width of the viewable area: 10 to
// 630 gives 620, and a corner offset of -20 makes it 600. The type is checked because only a
// two-float dvar has a vector to read here.
float ColumnRight(const screen_placement_t *place) {
  const dvar_t *offset = Find("cg_debugInfoCornerOffset");
  const float dx = offset && offset->type == DVAR_TYPE_FLOAT_2 ? offset->current.vector[0] : 0.0f;
  return place->virtualViewableMax[0] - place->virtualViewableMin[0] + dx;
}

// A rate in frames per second of a frame time in ms, or "-" for a time of 0.
std::string Rate(float ms) {
  if (ms <= 0.0f) return "-";
  // Rounded to the nearest whole rate: 16 ms is 62.5 and prints as 63. The test above keeps a time
  // of 0 from dividing.
  return std::to_string(static_cast<int>(std::lround(1000.0f / ms)));
}

// The average is a time in ms, so higher is worse: 39 is white, 40 to just under 50 yellow, and 50
// or more red.
const float *RangeColor(float average) {
  if (average < 40.0f) return kWhite;
  if (average < 50.0f) return kYellow;
  return kRed;
}

// Moves the caller's y on by one line. A minimum of INT_MAX means no time has been recorded, and
// it is shown as 0.
void RangeLine(const screen_placement_t *place, float x, float *y, float labelWidth, const char *label,
               const perf_history_t &h) {
  *y += CG_DrawInfoLine(place, va("(%2i-%2i) %1.2f", h.minimum == INT_MAX ? 0 : h.minimum, h.maximum, h.average), x,
                        *y, labelWidth, label, RangeColor(h.average));
}

}  // namespace

// Global because the renderer is given its address as a target and may write to it after the
// drawing function has returned.
gfx_debug_figures_t cg_debugFigures;

// Returns the height to add, not the new y. With x 600, a label width of 100 and a value 40 wide,
// the value starts at 460 and its label at 500. With labels off the value starts at 560, so it
// ends at x.
float CG_DrawInfoLine(const screen_placement_t *place, const char *value, float x, float y, float labelWidth,
                      const char *label, const float *color) {
  if (Enabled("cg_drawFPSLabels")) {
    DrawText(place, value, x - labelWidth - TextWidth(value), y, color);
    if (label && label[0]) DrawText(place, label, x - labelWidth, y, kLabelWhite);
  } else {
    DrawText(place, value, x - TextWidth(value), y, color);
  }
  return LineAdvance();
}

float CG_DrawInfoHeader(const screen_placement_t *place, const char *heading, float x, float y, float labelWidth) {
  const float width = TextWidth(heading);
  // With labels on, the heading is centred on the line between values and labels: x 600, label
  // width 100 and heading width 60 give 470. With labels off it ends at x like the values.
  const float left = Enabled("cg_drawFPSLabels") ? x - labelWidth - 0.5f * width : x - width;
  DrawText(place, heading, left, y, kHeadingGreen);
  return LineAdvance();
}

float CG_DrawFPSInfo(int localClientNum, float y) {
  const screen_placement_t *place = CL_FullScreenPlacement();
  const float x = ColumnRight(place);
  // This string only sets the width of the label column, which all lines of this part share so
  // that their values line up.
  const float labelWidth = TextWidth("wwwwwwwwwwww");
  const int level = EnumIndex("cg_drawFPS");
  const perf_history_t &frame = cg_perfHistories[0];
  const int minimum = frame.minimum == INT_MAX ? 0 : frame.minimum;
  const float rate = frame.average > 0.0f ? 1000.0f / frame.average : 0.0f;
  // Fades the rate from red to white: 55 frames per second or less gives 0, 60 gives 0.5, and 65
  // or more gives 1. With no average yet the rate is 0 and the line is red.
  const float t = std::fmin(std::fmax((rate - 55.0f) * 0.1f, 0.0f), 1.0f);
  const float rateColor[4] = {1, t, t, 1};
  std::string fps = "(";
  // The longest frame time gives the lowest rate, so the maximum is printed first: times of 8 to
  // 33 ms read "30-125".
  fps += Rate(static_cast<float>(frame.maximum));
  fps += '-';
  fps += Rate(static_cast<float>(minimum));
  fps += ", ";
  fps += std::to_string(static_cast<int>(std::lround(frame.deviation)));
  fps += ") ";
  fps += Rate(frame.average);
  y += CG_DrawInfoLine(place, fps.c_str(), x, y, labelWidth, " FPS", rateColor);
  y += CG_DrawInfoLine(place, va("(%i-%i) %1.2f", minimum, frame.maximum, frame.average), x, y, labelWidth,
                       " cg ms/frame", kWhite);
  if (level >= 2) {
    RangeLine(place, x, &y, labelWidth, " sv ms/frame", cg_perfHistories[3]);
    RangeLine(place, x, &y, labelWidth, " script ms/frame", cg_perfHistories[1]);
    RangeLine(place, x, &y, labelWidth, " cscript ms/frame", cg_perfHistories[2]);
    y += CG_DrawInfoLine(place, va("%3.1f", 0.0), x, y, labelWidth, " lvl free", kWhite);
    // The scene figures are gathered only for frames that show them.
    R_SetDebugFiguresTarget(&cg_debugFigures);
    const gfx_debug_figures_t &f = cg_debugFigures;
    (void)localClientNum;
    y += CG_DrawInfoHeader(place, "-Scene-", x, y, labelWidth);
    // Three indices make one triangle, so 3000 indices print as 1000.
    y += CG_DrawInfoLine(place, va("%i", f.viewIndices / 3), x, y, labelWidth, " view tris", kWhite);
    if (f.shadowIndices)
      y += CG_DrawInfoLine(place, va("%i", f.shadowIndices / 3), x, y, labelWidth, " shadow tris", kWhite);
    y += CG_DrawInfoLine(place, va("%i", f.geometryIndices / 3), x, y, labelWidth, " raw geo tris", kWhite);
    y += CG_DrawInfoLine(place, va("%i", f.effectIndices / 3), x, y, labelWidth, " raw fx tris", kWhite);
    y += CG_DrawInfoLine(place, va("%i", f.primitives), x, y, labelWidth, " prim", kWhite);
    y += CG_DrawInfoHeader(place, "-Level-", x, y, labelWidth);
    y += CG_DrawInfoLine(place, va("%d", static_cast<int>(f.textureBytes / 1048576)), x, y, labelWidth, " tex",
                         kWhite);
    const int minMegabytes = static_cast<int>(f.minPcTextureBytes / 1048576);
    // The test is made in bytes and is strict: exactly 48 MB is still white, while one byte more
    // turns the line red though it still reads 48.
    if (f.minPcTextureBytes > kTextureBudget)
      y += CG_DrawInfoLine(place, va("(!budget is %g!) %d", 48.0, minMegabytes), x, y, labelWidth, " min pc tex",
                           kRed);
    else
      y += CG_DrawInfoLine(place, va("%d", minMegabytes), x, y, labelWidth, " min pc tex", kWhite);
  }
  if (Enabled("profile_physics")) {
    // The flame counters of the world objects are not kept yet: their figures show 0.
    y += CG_DrawInfoLine(place, va("%4.2f", 0.0), x, y, labelWidth, " sv flame", kWhite);
    y += CG_DrawInfoLine(place, va("%d", 0), x, y, labelWidth, " sv calls", kWhite);
    y += CG_DrawInfoLine(place, va("%4.2f", 0.0), x, y, labelWidth, " cl flame", kWhite);
    y += CG_DrawInfoLine(place, va("%d", 0), x, y, labelWidth, " cl calls", kWhite);
  }
  return y;
}

float CG_DrawViewpos(float y) {
  const cgame_glob_t &cg = cgArray[0];
  // Without a snapshot the same y is returned, so the next part takes this line's place.
  if (!cg.snap) return y;
  const screen_placement_t *place = CL_FullScreenPlacement();
  const cg_frame_view_t &view = cg_frameViews[0];
  const float *angles = cg.predictedPlayerState.viewangles;
  // The position comes from the frame's view and the angles from the predicted player state, yaw
  // before pitch. A label width of 0 puts the value at the same place whether labels are on or
  // off.
  return y + CG_DrawInfoLine(place,
                             va("viewpos (%.1f %.1f %.1f) %.1f %.1f", view.viewOrigin[0], view.viewOrigin[1],
                                view.viewOrigin[2], angles[1], angles[0]),
                             ColumnRight(place) - 50.0f, y, 0.0f, "", kWhite);
}

float CG_DrawSnapshotInfo(int localClientNum, float y) {
  const screen_placement_t *place = CL_ViewPlacement();
  const float x = ColumnRight(place);
  // Measured from this part's longest label, so its column need not line up with that of the frame
  // figures.
  const float labelWidth = TextWidth(" server time");
  const cgame_glob_t &cg = cgArray[localClientNum];
  y += CG_DrawInfoHeader(place, "-Snapshot-", x, y, labelWidth);
  // The server time shows 0 until there is a snapshot; the two counters below do not depend on
  // one.
  y += CG_DrawInfoLine(place, va("%i", cg.snap ? cg.snap->serverTime : 0), x, y, labelWidth, " server time", kWhite);
  y += CG_DrawInfoLine(place, va("%i", cgsArray[localClientNum].processedSnapshotNum), x, y, labelWidth, " snap num", kWhite);
  y += CG_DrawInfoLine(place, va("%i", cgsArray[localClientNum].serverCommandSequence), x, y, labelWidth, " cmd", kWhite);
  return y;
}

// Read as an integer dvar, or its text as a number: a dvar made by "set" holds text.
bool CG_ShowViewpos() {
  const dvar_t *dvar = Find("debug_show_viewpos");
  if (!dvar) return false;
  // The integer is read only from a dvar that holds one. For other types the text goes through
  // atoi, so "1" shows the position and "yes" does not.
  if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM) return dvar->current.integer != 0;
  return atoi(Dvar_DisplayableValue(dvar)) != 0;
}

void CG_DrawDebugInfo(int localClientNum) {
  // Clearing the target on every call stops the gathering as soon as the level drops below 2. It
  // precedes the font test so that it happens even when nothing can be drawn.
  R_SetDebugFiguresTarget(nullptr);
  if (!cgsArray[0].smallDevFont) return;
  const dvar_t *offset = Find("cg_debugInfoCornerOffset");
  float y = offset && offset->type == DVAR_TYPE_FLOAT_2 ? offset->current.vector[1] : 0.0f;
  if (EnumIndex("cg_drawFPS") != 0) y = CG_DrawFPSInfo(localClientNum, y);
  if (CG_ShowViewpos()) y = CG_DrawViewpos(y);
  // The last part of the column, so the y it returns is not needed.
  if (Enabled("cg_drawSnapshot")) CG_DrawSnapshotInfo(localClientNum, y);
}

void CG_DrawStatMonitor() {
  statmon_warning_t slots[STATMON_SLOTS];
  const int count = Com_StatMonGetSlots(slots, STATMON_SLOTS);
  const int now = Sys_Milliseconds();
  float x = 2.0f, y = 200.0f;
  for (int i = 0; i < count; ++i) {
    // An expired or empty slot draws nothing but still moves x on below, so the other icons keep
    // their places.
    if (slots[i].endTime >= now && slots[i].materialName[0])
      UI_DrawPic(CL_FullScreenPlacement(), x, y, 32, 32, kLeft, kLeft, nullptr,
                 R_MaterialForHandle(R_RegisterMaterialHandle(slots[i].materialName)));
    x += 34.0f;
    // Gives two icons a row: x goes 2, then 36, where 36 + 32 is exactly 68 and fits, then 70,
    // which wraps to 2 and moves y from 200 to 234.
    if (x + 32.0f > 68.0f) {
      x = 2.0f;
      y += 34.0f;
    }
  }
}

void CG_DrawScriptUsage() {
  font_t *font = uiAssets.consoleFont;
  if (!font) return;
  const screen_placement_t *place = CL_FullScreenPlacement();
  const char *lines[] = {"num vars:    %d", "parent:    %d", "child:    %d", "num threads: %d"};
  for (int i = 0; i < 4; ++i)
    UI_DrawText(place, va(lines[i], 0), R_TEXT_ALL_CHARS, font, 480.0f, 92.8f + 16.0f * static_cast<float>(i),
                kLeft, kLeft, 1.0f / 3.0f, kWhite, 3);
}

// Tells whether a sorts before b. Two equal records must give false both ways, as the sort
// requires. Orders 0 and 1 leave free channels among the rest.
bool CG_SoundInfoBefore(int sort, const snd_channel_info_t &a, const snd_channel_info_t &b) {
  const bool aFree = !a.fileName[0], bFree = !b.fileName[0];
  switch (sort) {
    case 0:  // priority
      if (a.priority != b.priority) return a.priority > b.priority;
      return a.channel < b.channel;
    case 1:  // channel
      return a.channel < b.channel;
    default:
      break;
  }
  // The other orders put free channels last.
  if (aFree != bFree) return bFree;
  // Two free channels count as equal; returning true here would place each before the other and
  // break the sort's rule.
  if (aFree) return false;
  switch (sort) {
    case 2:  // alias
      // Two sounds with the same alias have no tie-break, so they stay in the order they were
      // given.
      return I_stricmp(a.aliasName, b.aliasName) < 0;
    case 3:  // dry level
      if (a.dryLevel != b.dryLevel) return a.dryLevel > b.dryLevel;
      return a.channel < b.channel;
    // Any sort value outside 0 to 3 ends up here, with higher entity numbers first and then lower
    // channels.
    default:  // entity
      if (a.entity != b.entity) return a.entity > b.entity;
      return a.channel < b.channel;
  }
}

void CG_SortSoundInfo(snd_channel_info_t *records, int count, int sort) {
  // A stable sort keeps records the comparison calls equal in their former order, so such rows do
  // not swap places because of the sort.
  std::stable_sort(records, records + count, [sort](const snd_channel_info_t &a, const snd_channel_info_t &b) {
    return CG_SoundInfoBefore(sort, a, b);
  });
}

void CG_DrawSoundInfo() {
  if (!SND_IsStarted() || !uiAssets.consoleFont) return;
  // The dvar counts from 1 because 0 means off, so 1 below is taken off to get the channel kind.
  // The caller has already ruled out 0.
  const int kind = EnumIndex("snd_drawInfo");
  snd_channel_info_t records[SND_CHANNEL_INFO_MAX];
  const int count = SND_GetChannelInfo(static_cast<snd_channel_kind_t>(kind - 1), records, SND_CHANNEL_INFO_MAX);
  if (count <= 0) return;
  CG_SortSoundInfo(records, count, EnumIndex("snd_drawSort"));
  int inUse = 0;
  // Each record with a file name adds 1, so free channels are listed but not counted as in use.
  for (int i = 0; i < count; ++i) inUse += records[i].fileName[0] != 0;
  const screen_placement_t *place = CL_FullScreenPlacement();
  const float scale = 10.0f / 48.0f;
  const char *reverb = SND_ActiveReverbName();
  const dvar_t *info = Find("snd_drawInfo");
  const dvar_t *sort = Find("snd_drawSort");
  const std::string infoText = info ? Dvar_DisplayableValue(info) : "";
  const std::string sortText = sort ? Dvar_DisplayableValue(sort) : "";
  UI_DrawText(place,
              va("%s sounds  reverb: %s  channels in use %d  sort by %s", infoText.c_str(), reverb ? reverb : "none!",
                 inUse, sortText.c_str()),
              0, uiAssets.consoleFont, 2.0f, 90.0f, kLeft, kLeft, scale, kWhite, 3);
  for (int i = 0; i < count; ++i) {
    const snd_channel_info_t &r = records[i];
    // Rows are 8 units apart below the heading: row 3 is at 122.
    const float y = 98.0f + 8.0f * static_cast<float>(i);
    if (!r.fileName[0]) {
      UI_DrawText(place, va("%2i", i), 0, uiAssets.consoleFont, 2.0f, y, kLeft, kLeft, scale, kWhite, 3);
      continue;
    }
    // The length is bounded by the array, so a name that fills it without a null is not read past
    // its end.
    const size_t length = strnlen(r.fileName, sizeof(r.fileName));
    // Keeps the last 25 characters, where the file's own name is: a path of 40 starts at character
    // 15.
    const char *file = length > 25 ? r.fileName + length - 25 : r.fileName;
    // The ^7 and ^3 codes switch between white labels and yellow figures. A los of 1 prints as
    // "+01", and an entity of 12 as " 0012".
    UI_DrawText(place,
                va("%2i %-28s ^7pri^3% 4.0f ^7los^3%+.2d ^7d/w^3% 1.2f/%1.2f ^7dst^3% 5.0f ^7pit^3% 1.2f ^7ent^3% .4d "
                   "^7%-25s",
                   r.channel, r.aliasName, static_cast<double>(r.priority), static_cast<int>(r.los),
                   static_cast<double>(r.dryLevel), static_cast<double>(r.wetLevel), static_cast<double>(r.distance),
                   static_cast<double>(r.pitch), r.entity, file),
                0, uiAssets.consoleFont, 2.0f, y, kLeft, kLeft, scale, kWhite, 3);
  }
}

namespace {
// The contents cg_drawMaterial's values name: solid, what bullets stop at, what stops a player.
constexpr int kPickMasks[4] = {0, 1, 0x280E833, MASK_PLAYERSOLID};

bool PickTrace(const float start[3], const float end[3], r_pick_hit_t *hit) {
  const int mode = EnumIndex("cg_drawMaterial");
  // Also keeps the index inside kPickMasks, which has four entries. Returning false leaves the hit
  // record unwritten.
  if (mode <= 0 || mode > 3) return false;
  trace_t tr;
  const float zero[3] = {0, 0, 0};
  // Zero mins and maxs make this a trace along a line rather than of a box.
  CG_TraceWorldAndEntities(&tr, start, zero, zero, end, cgArray[0].clientNum, kPickMasks[mode], true, true, false, 0,
                           0, nullptr);
  hit->startSolid = tr.startsolid != 0;
  hit->allSolid = tr.allsolid != 0;
  hit->fraction = tr.fraction;
  // The name points into the material and is not copied. When the trace gives no material the name
  // is null, and the flags and contents below come from the trace itself.
  hit->materialName = tr.material ? tr.material->name : nullptr;
  hit->surfaceFlags = tr.material ? tr.material->surfaceFlags : tr.surfaceFlags;
  hit->contents = tr.material ? tr.material->contents : tr.contents;
  return true;
}
}  // namespace

// The renderer keeps this function until CG_RemoveMaterialPick passes null, so removal must come
// before this code goes away.
void CG_InstallMaterialPick() { R_SetPickMaterialTrace(PickTrace); }
void CG_RemoveMaterialPick() { R_SetPickMaterialTrace(nullptr); }

void CG_DrawMaterialInfo(int localClientNum) {
  font_t *font = cgsArray[0].smallDevFont;
  if (!font) return;
  const cg_frame_view_t &view = cg_frameViews[localClientNum];
  std::string texts[3];
  // Looks along the view's first axis, its forward direction, from the eye. If the pick fails,
  // nothing is drawn.
  if (!R_PickMaterial(view.viewOrigin, view.viewAxis[0], &texts[0], &texts[1], &texts[2])) return;
  const screen_placement_t *place = CL_ViewPlacement();
  const float h = static_cast<float>(font->pixelHeight);
  for (int i = 0; i < 3; ++i) {
    // The row below is worked out from i, so an empty text leaves its line blank and the others do
    // not move up.
    if (texts[i].empty()) continue;
    // This draw call takes real screen coordinates and no placement, so the virtual ones are
    // scaled here: 8 at a scale of 2 with the view starting at 100 gives 116.
    const float x = 8.0f * place->scaleVirtualToReal[0] + place->realViewableMin[0];
    const float y = (240.0f + h * static_cast<float>(i + 1)) * place->scaleVirtualToReal[1] + place->realViewableMin[1];
    R_AddCmdDrawText(texts[i].c_str(), R_TEXT_ALL_CHARS, font, x, y, 1.0f, 1.0f, 0.0f, kWhite, 0);
  }
}

// The order of the tests is the order of precedence: snd_drawInfo hides the script usage, which in
// turn hides the material. The icons are drawn in every case.
void CG_DrawDebugOverlays(int localClientNum) {
  CG_DrawStatMonitor();
  // At most one of the lists.
  if (EnumIndex("snd_drawInfo") != 0) CG_DrawSoundInfo();
  else if (Enabled("cg_drawScriptUsage")) CG_DrawScriptUsage();
  else if (EnumIndex("cg_drawMaterial") != 0) CG_DrawMaterialInfo(localClientNum);
}

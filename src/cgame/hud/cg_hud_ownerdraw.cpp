// The HUD owner-draw dispatcher, the HUD's gate and group fade, its material configstrings, and
// the HUD's start: its menu context, materials and the menus' owner-draw entry.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_scoreboard.h"
#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Routes the menus' owner-draw numbers to the HUD's draw routines through a table, and sets up and
// tears down the HUD's menu context. CG_InitHud loads the HUD menus and installs MenuOwnerDraw; a
// menu item then arrives there, passes to CG_OwnerDraw, which finds the row, checks its gates and
// packs the arguments into a request for the routine. Here too are the dvar readers, the call log,
// the fade alpha shared by the groups, and the lookup of materials named by configstrings. This
// array holds the colour CG_GetHudFadeColor last computed.
float cg_hudFadeColor[4] = {1, 1, 1, 1};
// There is a single entry, so functions that index this array by local client need client 0.
cg_hud_state_t cg_hudStates[1];

namespace {

// These own the list of loaded HUD menus between CG_InitHud and CG_ShutdownHud. Callers get
// pointers to the entries, whose addresses do not change.
ui_context_t g_hudContexts[CG_MAX_LOCAL_CLIENTS];
std::vector<cg_hud_call_t> g_callLog;

// The material index is added directly: index 1 is configstring 2619 and index 255 is 2873.
constexpr int CS_HUD_MATERIALS = 2618;
constexpr int HUD_MATERIAL_SLOTS = 256;  // indices 1..255
constexpr int KEYCATCH_MENU = 0x10;
constexpr int UI_SCREEN_INGAME = 2;

// Gates a row's draw may be under.
constexpr int GATE_INGAME_MENU = 0x1;
constexpr int GATE_KILLCAM = 0x2;
// Works the other way round from the two gates above: those suppress a draw while a state holds,
// this one while a setting is off.
constexpr int GATE_MANTLE_HINT = 0x4;

// Both ends of first..last are included. With argIsOffset a row serves a run of numbers: {105,
// 106} with base 104 passes 1 and 2, the same slots as the single rows 103 and 104, while {166,
// 169} with base 166 passes 0 to 3. A base of 0, as for the progress meter, hands over the
// owner-draw number itself.
struct owner_draw_row_t {
  int first, last;
  cg_owner_draw_fn_t draw;
  int arg;            // the routine's argument, or the base subtracted from the number
  bool argIsOffset;   // arg = number - base
  int gates;
};

// A row holds one function pointer, so a number that stands for two routines needs this wrapper.
// Flak is drawn first and artillery after it.
void DrawFlakThenArtillery(const cg_owner_draw_t &request, int fullMap) {
  CG_CompassDrawFlak(request, fullMap);
  CG_CompassDrawArtilleryStrike(request, fullMap);
}

// Every owner-draw number the HUD draws, in ascending order; numbers between rows draw nothing.
const owner_draw_row_t kOwnerDraws[] = {
    {5, 5, CG_DrawAmmoClipAndStock, -1, false, 0},
    {6, 6, CG_DrawAmmoStockBackground, -1, false, 0},
    {7, 7, CG_DrawWeaponHeat, 0, false, GATE_INGAME_MENU},
    {8, 8, CG_DrawWeaponHeat, 1, false, GATE_INGAME_MENU},
    {9, 9, CG_DrawVehicleReloadIcon, -1, false, GATE_INGAME_MENU},
    {10, 10, CG_DrawVehicleReloadBar, -1, false, GATE_INGAME_MENU},
    {20, 20, CG_DrawPlayerStance, -1, false, 0},
    {71, 71, CG_DrawHoldBreathHint, -1, false, 0},
    {72, 72, CG_DrawCursorHint, -1, false, 0},
    {79, 79, CG_DrawHealthBar, -1, false, 0},
    {80, 80, CG_DrawMantleHint, -1, false, GATE_MANTLE_HINT},
    {81, 81, CG_DrawWeaponNameText, -1, false, 0},
    {82, 82, CG_DrawWeaponNameBackground, -1, false, 0},
    {90, 90, CG_DrawCenterPrint, -1, false, 0},
    {91, 91, CG_DrawVehicleStatusIcon, 1, false, GATE_INGAME_MENU},
    {92, 92, CG_DrawVehicleStatusIcon, 2, false, GATE_INGAME_MENU},
    {93, 93, CG_DrawVehicleStatusIcon, 4, false, GATE_INGAME_MENU},
    {94, 94, CG_DrawVehicleTurretIcon, 5, false, GATE_INGAME_MENU},
    {95, 95, CG_DrawVehicleStatusIcon, 0, false, GATE_INGAME_MENU},
    {96, 96, CG_DrawVehicleTurretIcon, 3, false, GATE_INGAME_MENU},
    {98, 98, CG_DrawHealthPulse, -1, false, 0},
    {103, 103, CG_DrawOffHandIcon, 1, false, 0},
    {104, 104, CG_DrawOffHandIcon, 2, false, 0},
    {105, 106, CG_DrawOffHandAmmo, 104, true, 0},
    {107, 108, CG_DrawOffHandName, 106, true, 0},
    {109, 110, CG_DrawOffHandHighlight, 108, true, 0},
    {112, 112, CG_DrawHealthOverlay, -1, false, 0},
    {113, 113, CG_DrawInvalidCmdHint, -1, false, 0},
    {114, 114, CG_DrawSprintMeter, -1, false, 0},
    {115, 115, CG_DrawSprintMeterBackground, -1, false, 0},
    {116, 116, CG_DrawAmmoBackground, -1, false, 0},
    {117, 117, CG_DrawClipGraphic, -1, false, 0},
    {118, 118, CG_DrawAmmoIcon, -1, false, 0},
    {119, 119, CG_DrawAmmoCounter, -1, false, 0},
    {120, 120, CG_DrawLowAmmoWarning, -1, false, 0},
    {135, 135, CG_DrawWarStatus, -1, false, 0},
    {145, 145, CG_CompassDrawTickertape, 1, false, 0},
    {146, 146, CG_CompassDrawTickertape, 0, false, 0},
    {147, 147, CG_CompassDrawDogs, 0, false, 0},
    {148, 148, DrawFlakThenArtillery, 0, false, 0},
    {149, 149, CG_CompassDrawSquadAttack, 0, false, 0},
    {150, 150, CG_CompassDrawPlayer, 0, false, 0},
    {151, 151, CG_CompassDrawFrame, 0, false, 0},
    {152, 152, CG_CompassDrawObjectives, 0, false, 0},
    {154, 154, CG_CompassDrawVehicles, 0, false, 0},
    {158, 158, CG_CompassDrawFriendlies, 0, false, 0},
    {159, 159, CG_CompassDrawMap, 0, false, 0},
    {160, 160, CG_CompassDrawCoordsEastWest, 0, false, 0},
    {161, 161, CG_CompassDrawCoordsNorthSouth, 0, false, 0},
    {162, 162, CG_CompassDrawScrollingCoordsEastWest, 0, false, 0},
    {163, 163, CG_CompassDrawScrollingCoordsNorthSouth, 0, false, 0},
    {165, 165, CG_DrawActionSlotsBackground, -1, false, 0},
    {166, 169, CG_DrawActionSlot, 166, true, 0},
    {170, 170, CG_CompassDrawEnemies, 0, false, 0},
    {171, 174, CG_DrawProgressMeter, 0, true, GATE_KILLCAM},
    {176, 176, CG_CompassDrawDogs, 1, false, GATE_KILLCAM},
    {177, 177, CG_CompassDrawVehicles, 1, false, GATE_KILLCAM},
    {178, 178, DrawFlakThenArtillery, 1, false, GATE_KILLCAM},
    {179, 179, CG_CompassDrawSquadAttack, 1, false, GATE_KILLCAM},
    {180, 180, CG_CompassDrawFrame, 1, false, GATE_KILLCAM},
    {181, 181, CG_CompassDrawMap, 1, false, GATE_KILLCAM},
    {182, 182, CG_CompassDrawObjectives, 1, false, GATE_KILLCAM},
    {183, 183, CG_CompassDrawPlayer, 1, false, GATE_KILLCAM},
    {185, 185, CG_CompassDrawFriendlies, 1, false, GATE_KILLCAM},
    {186, 186, CG_CompassDrawFullMapOverlay, 1, false, GATE_KILLCAM},
    {187, 187, CG_CompassDrawFullMapBorder, 1, false, GATE_KILLCAM},
    {188, 188, CG_CompassDrawEnemies, 1, false, GATE_KILLCAM},
    {193, 196, CG_DrawTalker, 193, true, 0},
    {284, 284, CG_DrawProgressMeter, 0, true, GATE_KILLCAM},
    {285, 285, CG_DrawProgressMeterBar, -1, false, GATE_KILLCAM},
    {286, 286, CG_DrawProgressMeterFrame, -1, false, GATE_KILLCAM},
    {287, 287, CG_DrawProgressMeterBlink, -1, false, GATE_KILLCAM},
    {290, 293, CG_DrawActionSlotBackground, 290, true, 0},
    {294, 297, CG_DrawActionSlotArrow, 294, true, 0},
};

const owner_draw_row_t *FindRow(int ownerDraw) {
  // The first matching row wins, so ranges must not overlap. A number in a gap, such as 97, gives
  // null.
  for (const owner_draw_row_t &row : kOwnerDraws)
    if (ownerDraw >= row.first && ownerDraw <= row.last) return &row;
  return nullptr;
}

bool MenuHoldsKeys(int localClientNum) { return (CL_GetKeyCatchers(localClientNum) & KEYCATCH_MENU) != 0; }

// The menus' entry: the item's rectangle as a rect.
void MenuOwnerDraw(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                   float textAlignX, float textAlignY, int ownerDraw, font_t *font, float scale, float *color,
                   material_t *material, int textStyle, int textAlign, const rect_def_t *parentRect) {
  // Filled by position, so the order here must match the fields of rect_def_t. It lives on the
  // stack, and CG_OwnerDraw copies its values before drawing.
  const rect_def_t rect = {x, y, w, h, horzAlign, vertAlign};
  CG_OwnerDraw(ownerDraw, localClientNum, &rect, textAlignX, textAlignY, font, scale, color, material, textStyle,
               textAlign, parentRect);
}

bool CGameStarted(int localClientNum) {
  return localClientNum == 0 && clientUIActives[0].cgameStarted != 0;
}

}  // namespace

bool CG_HudDvarBool(const char *name, bool fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return fallback;
  // Bool and int dvars are both accepted, an int being true when nonzero. A float dvar gives the
  // fallback even when it is nonzero.
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled;
  if (dvar->type == DVAR_TYPE_INT) return dvar->current.integer != 0;
  return fallback;
}

float CG_HudDvarFloat(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  // No conversion from int here: the dvar must have been registered as a float.
  return dvar && dvar->type == DVAR_TYPE_FLOAT ? dvar->current.value : fallback;
}

int CG_HudDvarInt(const char *name, int fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return fallback;
  if (dvar->type == DVAR_TYPE_INT) return dvar->current.integer;
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled ? 1 : 0;
  return fallback;
}

// Returns the live log, not a copy. Recording another call can move or drop its entries, so don't
// hold on to one across a draw.
const std::vector<cg_hud_call_t> &CG_HudCallLog() { return g_callLog; }
void CG_ClearHudCallLog() { g_callLog.clear(); }

// Trimming comes before the append, so the log never exceeds 8192 entries: a call arriving at 8192
// drops the oldest 4096 and leaves 4097.
void CG_HudRecordCall(const char *routine, int arg, const cg_owner_draw_t *request) {
  // A long run keeps only the newer half.
  if (g_callLog.size() >= 8192) g_callLog.erase(g_callLog.begin(), g_callLog.begin() + 4096);
  cg_hud_call_t call{};
  call.routine = routine;
  call.arg = arg;
  // Layers pass no request, and their entry keeps the zeroed one.
  if (request) {
    call.request = *request;
    // The request holds only a pointer to the colour, so the four values are copied as well;
    // otherwise the entry would follow later changes to the caller's array.
    if (request->color) memcpy(call.color, request->color, sizeof(call.color));
  }
  g_callLog.push_back(std::move(call));
}

ui_context_t *CG_HudMenuContext(int localClientNum) { return &g_hudContexts[localClientNum]; }

void CG_InitHud(int localClientNum, font_t *bigDevFont) {
  cg_hud_state_t &hs = cg_hudStates[localClientNum];
  // Must come before the fields below are set, since it resets the whole state.
  hs = {};
  hs.bigDevFont = bigDevFont;
  const dvar_t *running = Dvar_FindVar("sv_running");
  // A missing sv_running, or one that is not a bool, counts as no local server.
  hs.localServer = running && running->type == DVAR_TYPE_BOOL && running->current.enabled;
  hs.lagometerMaterial = R_RegisterMaterialHandle("lagometer");
  hs.objectiveMaterial = R_RegisterMaterialHandle("objective");
  hs.whiteMaterial = R_RegisterMaterialHandle("white");
  CG_RegisterCrosshairMedia(localClientNum);
  CG_ResetOverheadNames();
  cg_healthHudStates[localClientNum] = {};
  lagometer = {};
  CG_CompassReset(localClientNum);
  cg_scoreboardStates[localClientNum] = {};

  ui_context_t &context = g_hudContexts[localClientNum];
  // This forgets the menu list without freeing the menus, so an earlier HUD has to go through
  // CG_ShutdownHud first. The fields set below must follow the clearing.
  memset(static_cast<void *>(&context), 0, sizeof(context));
  context.localClientNum = localClientNum;
  context.screenWidth = 640;
  context.screenHeight = 480;
  context.screenAspect = 640.0f / 480.0f;
  const char *list = "ui_mp/hud.txt";
  if (CG_HudDvarBool("useFastFile", false)) {
    // With fast files the list comes from the asset database. If that reports only a default
    // asset, no menu is added and the context stays empty.
    if (!DB_IsXAssetDefault(ASSET_TYPE_MENULIST, list)) UI_AddMenuList(&context, UI_LoadMenuListAsset(list));
  } else if (FS_ReadFile(list, nullptr) >= 0) {
    UI_AddMenuList(&context, UI_LoadMenus(list, 7));
  } else {
    // A game folder without the HUD menus still plays: the HUD draws only its frame layers.
    Com_Printf(CON_CHANNEL_CLIENT, "WARNING: the HUD menus \"%s\" are missing.\n", list);
  }

  // From here on, owner-draw items reach this file's table.
  uiCGame.ownerDraw = MenuOwnerDraw;
  // The HUD menus route their owner draws as the menus do, also in a client whose front end has
  // not started (no window).
  if (!uiOwnerDraw.paint) uiOwnerDraw.paint = UI_OwnerDraw_Paint;
  // Set only when empty, like the paint hook above, so that a handler already installed by the
  // front end is kept.
  if (!uiCGame.isRunning) uiCGame.isRunning = CGameStarted;
  CG_InstallMenuReads();
}

void CG_ShutdownHud(int localClientNum) {
  ui_context_t &context = g_hudContexts[localClientNum];
  // The menus' expressions are released while the hunk that holds the menus still stands.
  for (int i = 0; i < context.menuCount; ++i) Menu_FreeMemory(context.menus[i]);
  // Clearing has to follow the loop, which still needs menuCount and the menu pointers.
  memset(static_cast<void *>(&context), 0, sizeof(context));
  // Removed only if it is still this file's own function; a handler someone else installed since
  // then stays.
  if (uiCGame.ownerDraw == MenuOwnerDraw) uiCGame.ownerDraw = nullptr;
  CG_ReleaseCrosshairMedia(localClientNum);
}

bool CG_ShouldDrawHud(int localClientNum) {
  if (!cgArray[localClientNum].hudVisible) return false;
  // With the menu holding the keys and cl_hudDrawsBehindUI off, the HUD still draws if menuFlags
  // is nonzero. A missing dvar counts as on.
  return CG_HudDvarBool("cl_hudDrawsBehindUI", true) || !MenuHoldsKeys(localClientNum) ||
         clientUIActives[localClientNum].menuFlags;
}

void CG_OwnerDraw(int ownerDraw, int localClientNum, const rect_def_t *rect, float textX, float textY, font_t *font,
                  float scale, float *color, material_t *material, int textStyle, int textAlign,
                  const rect_def_t *parentRect) {
  const owner_draw_row_t *row = FindRow(ownerDraw);
  if (!row) return;
  // Both conditions are needed: a menu that holds the keys on another screen does not stop these
  // draws.
  if ((row->gates & GATE_INGAME_MENU) && MenuHoldsKeys(localClientNum) && UI_GetActiveScreen() == UI_SCREEN_INGAME)
    return;
  if ((row->gates & GATE_KILLCAM) && cgArray[localClientNum].killcam.active) return;
  // A missing dvar counts as off, so the hint is not drawn until cg_drawMantleHint exists and is
  // on.
  if ((row->gates & GATE_MANTLE_HINT) && !CG_HudDvarBool("cg_drawMantleHint", false)) return;
  // Zeroed first, so the parent fields stay 0 when parentRect is null. rect itself has no such
  // check and must not be null.
  cg_owner_draw_t request{};
  request.ownerDraw = ownerDraw;
  request.localClientNum = localClientNum;
  request.x = rect->x;
  request.y = rect->y;
  request.w = rect->w;
  request.h = rect->h;
  request.horzAlign = rect->horzAlign;
  request.vertAlign = rect->vertAlign;
  request.textX = textX;
  request.textY = textY;
  request.font = font;
  request.scale = scale;
  // Passed as a pointer, not copied: the array must stay valid until the routine returns.
  request.color = color;
  request.material = material;
  request.textStyle = textStyle;
  request.textAlign = textAlign;
  if (parentRect) {
    request.parentX = parentRect->x;
    request.parentY = parentRect->y;
    request.parentW = parentRect->w;
    request.parentH = parentRect->h;
    request.parentHorzAlign = parentRect->horzAlign;
    request.parentVertAlign = parentRect->vertAlign;
  }
  // Owner draw 168 lies in the row with base 166, so its routine gets 2; number 145 simply gets
  // its row's 1.
  row->draw(request, row->argIsOffset ? ownerDraw - row->arg : row->arg);
}

float CG_GetHudFadeColor(int localClientNum, int wakeTime, int duration, const dvar_t *fadeDvar) {
  // The early returns leave cg_hudFadeColor untouched, so the returned alpha is the result to rely
  // on; the shared colour is written only at the end.
  if (!CG_HudDvarBool("hud_enable", true) || !CG_ShouldDrawHud(localClientNum)) return 0.0f;
  // Same meaning of 0 as in the HUD groups: the group does not fade and is fully opaque, even if
  // it was never woken.
  if (fadeDvar && fadeDvar->type == DVAR_TYPE_FLOAT && fadeDvar->current.value == 0.0f) return 1.0f;
  if (wakeTime == 0) return 0.0f;
  // Wide: a wake time far from now (a time that jumped) must not overflow.
  const int64_t elapsed = int64_t{cgArray[localClientNum].time} - wakeTime;
  if (elapsed >= duration) return 0.0f;
  const int64_t remaining = duration - elapsed;
  // Full alpha until the last 700 ms, then a straight ramp to 0. With a duration of 1700, an
  // elapsed 1000 leaves 700 and gives 1, while 1350 leaves 350 and gives 0.5. A duration under 700
  // starts below full alpha.
  const float alpha = remaining < 700 ? static_cast<float>(remaining) / 700.0f : 1.0f;
  cg_hudFadeColor[0] = cg_hudFadeColor[1] = cg_hudFadeColor[2] = 1.0f;
  cg_hudFadeColor[3] = alpha;
  return alpha;
}

bool CG_GetMaterialConfigString(int index, char *out, int size) {
  // Failure here or below returns false and leaves out unwritten, so callers must not read it
  // then.
  if (index < 1 || index >= HUD_MATERIAL_SLOTS || !out || size <= 0) return false;
  const char *text = CL_GetConfigString(CS_HUD_MATERIALS + index);
  const size_t length = strnlen(text, static_cast<size_t>(size));
  // A text that fills the whole buffer leaves no room for its terminator and is refused, not cut
  // short, since a shortened name could mean another material. With 64 bytes, 63 characters is the
  // longest accepted.
  if (length == 0 || length >= static_cast<size_t>(size)) return false;
  memcpy(out, text, length + 1);
  return true;
}

int CG_RegisterConfigStringMaterial(int index) {
  // The objective material comes from CG_InitHud, which has to run first; until then this handle
  // is 0.
  const int fallback = cg_hudStates[0].objectiveMaterial;
  char name[64];
  if (index == 0 || !CG_GetMaterialConfigString(index, name, sizeof(name))) return fallback;
  // The server names the material: a name that could leave the game's folders is not opened.
  if (!FS_IsSafeRelativePath(name)) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "Refusing the HUD material name \"%s\" of configstring %d\n", name,
                CS_HUD_MATERIALS + index);
    return fallback;
  }
  // Reached only with a nonempty name that fits the buffer and passed the path check; the other
  // cases have already returned the objective material.
  return R_RegisterMaterialHandle(name);
}

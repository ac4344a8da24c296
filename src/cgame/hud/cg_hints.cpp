// The prompts that name the player's keys: the cursor hint of what he looks at, the hold-breath,
// mantle and mount hints, the blinking refusal of a command, a spectator's key hints, the seat
// hints of a vehicle and the "following" banner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Builds key prompts by looking up the player's binding, putting it into a translated sentence and
// drawing the result by menu item or at fixed screen positions. The cursor and vehicle hints keep
// state here between frames, so a cursor hint can fade after its source is gone and a seat prompt
// can be held back once shown. The cursor hint is refreshed from the predicted state before it is
// drawn, except in third person. PromptWith joins the binding and translation steps for most
// prompts, while hint strings from the server go through CG_GetHintStringText.
cg_hint_state_t cg_hintStates[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr int kTextSize = 256;  // every prompt is cut to 255 characters
const float kWhite[4] = {1, 1, 1, 1};

constexpr int HINT_SEAT = 2;
constexpr int HINT_HEALTH = 4;
constexpr int HINT_SPECTATOR = 6;
// Hints 7 to 262 stand for weapons 1 to 256: the weapon number is the hint minus 6.
constexpr int HINT_FIRST_WEAPON = 7;
constexpr int HINT_LAST_WEAPON = 262;
constexpr int OTHERFLAG_FOLLOWING = 0x2;
// Both follow bits together, so a test against it succeeds when either one is set.
constexpr int OTHERFLAG_SPECTATOR_KEYS = 0x18;
constexpr int OTHERFLAG_FOLLOW_NEXT = 0x8;
constexpr int OTHERFLAG_FOLLOW_STOP = 0x10;
constexpr int WEAPFLAG_HOLD_BREATH_OFF = 0x4;
// Includes the in-vehicle bit 0x4000 along with two others; any one of them hides the hint.
constexpr int EF_NO_BREATH_HINT = 0x4300;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int MANTLE_FLAG_MANTLE = 0x10;
constexpr int MANTLE_FLAG_MOUNT = 0x40;
constexpr int WEAPCLASS_HINT_STRING = 7;
constexpr int WEAPCLASS_NO_BREATH = 10;
constexpr int OFFHAND_CLASS_FRAG = 1;
constexpr int PM_NO_VEHICLE_HINTS = 4;
constexpr int KEYCATCH_MENU = 0x10;
constexpr int CLIENT_FLAG_FRONT_GUN = 28;
constexpr int MAX_CLIENTS_HUD = 64;

const player_state_t &Pps(int lc) { return cgArray[lc].predictedPlayerState; }

const weapon_def_t *WeaponDef(int weapon) {
  // Index 0 and anything beyond the loaded weapons or the fixed limit gives null, so callers can
  // pass unchecked numbers and test the result.
  return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? BG_GetWeaponDef(weapon) : nullptr;
}

// The key of the first command of the list that has one; the unbound text of the last otherwise.
void BindingOf(int lc, std::initializer_list<const char *> commands, char *out) {
  // No size is passed in, and the fallback copies up to kTextSize, so the caller's buffer must be
  // at least that large. Listing order is preference: a later command is tried only when the
  // earlier ones have no key.
  out[0] = 0;
  for (const char *command : commands)
    if (UI_GetBindingDisplayText(out, command, lc, false) > 0) return;
  I_strncpyz(out, UI_TranslateString("KEY_UNBOUND"), kTextSize);
}

// A reference's translation with the key put in as its parameter.
void Prompt(const char *reference, const char *key, char *out, int size) {
  char translated[kTextSize];
  // The translated sentence is copied before the second call, so that call does not work on the
  // pointer the first one returned.
  I_strncpyz(translated, UI_TranslateString(reference), sizeof(translated));
  I_strncpyz(out, UI_TranslateWithArg(translated, key), size);
}

void PromptWith(int lc, const char *reference, std::initializer_list<const char *> commands, char *out, int size) {
  char key[kTextSize];
  BindingOf(lc, commands, key);
  Prompt(reference, key, out, size);
}

float TextWidth(const char *text, const cg_owner_draw_t &r) {
  // A missing font measures as 0, matching Text, which then draws nothing.
  return r.font ? static_cast<float>(UI_TextWidth(text, 0, r.font, r.scale)) : 0.0f;
}

// A scale of 0.25 gives 12 units, and 0.26 still gives 12 because the fraction is cut off.
float LineHeight(const cg_owner_draw_t &r) { return std::trunc(r.scale * 48.0f); }

void Text(const cg_owner_draw_t &r, const char *text, float x, float y, const float *color) {
  if (r.font) UI_DrawText(CL_ViewPlacement(), text, 0, r.font, x, y, r.horzAlign, r.vertAlign, r.scale, color, r.textStyle);
}

void Pic(const cg_owner_draw_t &r, float x, float y, float w, float h, const float *color, material_t *material) {
  CL_DrawPicAligned(CL_ViewPlacement(), x, y, w, h, r.horzAlign, r.vertAlign, 0, 0, 1, 1, color, material);
}

material_t *Named(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

// The picture of a hint that is neither a weapon's nor a text-only one.
material_t *HintMaterial(int hint) {
  switch (hint) {
    case 3:
      return Named("hint_usable");
    case HINT_HEALTH:
      return Named("hint_health");
    case 5:
      return Named("hint_friendly");
    default:
      return nullptr;
  }
}

// A width measured at the size a 16-pixel-high letter has on the virtual screen.
float WidthAt16(const char *text, font_t *font) {
  // The height is a divisor below, so a font without a positive one counts as having no width. A
  // text 90 pixels wide in a 24-pixel font measures 60.
  if (!font || font->pixelHeight <= 0) return 0.0f;
  return static_cast<float>(R_TextWidth(text, 0, font)) * 16.0f / static_cast<float>(font->pixelHeight);
}

void FrameLine(const char *text, font_t *font, float x, float y, int horz, int vert, float scale, const float *color) {
  if (font) UI_DrawText(CL_ViewPlacement(), text, 0, font, x, y, horz, vert, scale, color, 3);
}

}  // namespace

void CG_UpdateCursorHint(int localClientNum) {
  const player_state_t &ps = Pps(localClientNum);
  // Returning without clearing the stored hint is what lets it fade: its time stops moving and
  // CG_DrawCursorHint counts down from there.
  if (!ps.cursorHint) return;
  cg_hint_state_t &st = cg_hintStates[localClientNum];
  st.cursorHint = ps.cursorHint;
  st.cursorHintString = ps.cursorHintString;
  st.cursorHintTime = cgArray[localClientNum].time;
  // The fade time is saved with the hint because the player state no longer says which kind it was
  // once he looks away.
  st.cursorHintFadeTime = ps.cursorHint == HINT_SEAT ? CG_HudDvarInt("cg_seatHintFadeTime", 2000)
                                                     : CG_HudDvarInt("cg_hintFadeTime", 100);
}

void CG_GetWeaponHintText(int localClientNum, int weapon, char *out, int size) {
  const weapon_def_t *wd = WeaponDef(weapon);
  // Emptied before the weapon check, so an unknown weapon leaves a valid empty string.
  if (size > 0) out[0] = 0;
  if (!wd) return;
  // Holding fewer than two primary weapons offers a pickup and otherwise a swap. Outside this
  // inventory type, frag-class weapons get the throw-back prompt with its own key, and the rest a
  // plain pickup.
  if (wd->inventoryType == 0) {
    const char *reference =
        BG_CountOwnedPrimaryWeapons(&Pps(localClientNum)) < 2 ? "PLATFORM_PICKUPNEWWEAPON" : "PLATFORM_SWAPWEAPONS";
    PromptWith(localClientNum, reference, {"+activate"}, out, size);
  } else if (wd->offhandClass == OFFHAND_CLASS_FRAG) {
    PromptWith(localClientNum, "PLATFORM_THROWBACKGRENADE", {"+frag"}, out, size);
  } else {
    PromptWith(localClientNum, "PLATFORM_PICKUPNEWWEAPON", {"+activate"}, out, size);
  }
}

bool CG_GetHintStringText(int localClientNum, int hintString, char *out, int size) {
  if (size > 0) out[0] = 0;
  // The number comes from the server: only the hint strings' own configstrings are read.
  if (hintString < 0 || hintString >= MAX_USE_TRIG_STRINGS) return false;
  char raw[kTextSize * 4];
  I_strncpyz(raw, CL_GetConfigString(CS_USE_TRIG_STRINGS + hintString), sizeof(raw));
  if (!raw[0]) return false;
  const char *localized = Loc_LocalizeMessage(raw, "Hint String", 0);
  char message[kTextSize];
  I_strncpyz(message, localized ? localized : "", sizeof(message));
  char key[kTextSize];
  UI_GetBindingDisplayText(key, "+activate", localClientNum, false);
  I_strncpyz(out, UI_TranslateWithArg(message, key), size);
  // Reports whether any text came out, which lets the caller fall back to another prompt or draw
  // nothing.
  return out[0] != 0;
}

void CG_DrawCursorHint(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawCursorHint", arg, &r);
  const int lc = r.localClientNum;
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  const int mode = CG_HudDvarInt("cg_cursorHints", 4);
  if (!mode) return;
  cgame_glob_t &cg = cgArray[lc];
  // In third person the stored hint is not refreshed, so one already showing runs out its fade
  // time.
  if (!cg.renderingThirdPerson) CG_UpdateCursorHint(lc);
  cg_hint_state_t &st = cg_hintStates[lc];
  if (!st.cursorHint) return;
  const int now = cg.time;
  // The clock follows the server's and may jump across the int range: figured in 64 bits.
  const int remaining = HeldInt(st.cursorHintFadeTime - (int64_t{now} - st.cursorHintTime));
  if (remaining <= 0) {
    if (remaining == 0) st.cursorHint = 0;
    return;
  }
  float color[4];
  for (int i = 0; i < 4; ++i) color[i] = r.color ? r.color[i] : 1.0f;
  // Full strength until the last 100 ms, then a linear fade: 60 ms left gives 0.6. A seat hint
  // with the default 2000 ms therefore stays solid for 1900 ms after the player looks away.
  color[3] *= remaining < 100 ? static_cast<float>(remaining) * 0.01f : 1.0f;
  // A sine moved into the range 0 to 1, repeating about every 942 ms.
  const float wave = (std::sin(static_cast<float>(now) * 0.0066666668f) + 1.0f) * 0.5f;
  float s = 0.0f;
  // Mode 3 pulses the alpha. Modes 1 and 2 change the icon size through s, by up to 10 units: mode
  // 1 swells and shrinks, while mode 2 grows for a second and jumps back. Other modes, including
  // the default 4, hold still.
  if (mode == 3) color[3] *= wave;
  else if (mode == 2) s = static_cast<float>(st.cursorHintTime % 1000) * 0.01f;
  else if (mode == 1) s = wave * 10.0f;

  char text[kTextSize] = {};
  char name[kTextSize] = {};
  material_t *icon = nullptr;
  float widthFactor = 1.0f, heightFactor = 1.0f, widthOffset = 0.0f;
  const int hint = st.cursorHint;
  if (hint == 1 || hint == HINT_SEAT) {
    // These hints have no icon, so without a string there is nothing to draw.
    if (!CG_GetHintStringText(lc, st.cursorHintString, text, sizeof(text))) return;
  } else if (hint == HINT_SPECTATOR) {
    I_strncpyz(text, UI_TranslateString("CGAME_SPECTATOR"), sizeof(text));
  } else {
    // Pictures of things to pick up or use are left out while the spectator key hints apply.
    if (!cg.snap || (cg.snap->ps.otherFlags & OTHERFLAG_SPECTATOR_KEYS)) return;
    if (hint >= HINT_FIRST_WEAPON && hint <= HINT_LAST_WEAPON) {
      const int weapon = hint - (HINT_FIRST_WEAPON - 1);
      const weapon_def_t *wd = WeaponDef(weapon);
      if (!wd || !wd->hudIcon) return;
      icon = wd->hudIcon;
      // Ratio 1 doubles the width; ratio 2 also halves the height. A 40 by 40 item thus becomes 80
      // by 40 or 80 by 20. The offset keeps a wide icon centred when it is drawn without text.
      if (wd->hudIconRatio == 1 || wd->hudIconRatio == 2) {
        widthFactor = 2.0f;
        widthOffset = r.w;
      }
      if (wd->hudIconRatio == 2) heightFactor = 0.5f;
      // This weapon class takes its text from the hint string sent for it instead of the pickup
      // prompts. The result may be empty, and then the icon is drawn alone.
      if (wd->weaponClass == WEAPCLASS_HINT_STRING) CG_GetHintStringText(lc, st.cursorHintString, text, sizeof(text));
      else CG_GetWeaponHintText(lc, weapon, text, sizeof(text));
      I_strncpyz(name, UI_TranslateString(wd->displayName ? wd->displayName : ""), sizeof(name));
    } else {
      icon = HintMaterial(hint);
      if (!icon) return;
      // The health hint has a built-in prompt for when no string was sent. The other icons go
      // without text in that case.
      if (!CG_GetHintStringText(lc, st.cursorHintString, text, sizeof(text)) && hint == HINT_HEALTH)
        PromptWith(lc, "PLATFORM_PICKUPHEALTH", {"+activate"}, text, sizeof(text));
    }
  }

  const float lh = LineHeight(r);
  const float iconW = r.w * widthFactor + s, iconH = r.h * heightFactor + s;
  if (text[0] && icon) {
    // Prompt and weapon name share one line with the icon centred below it. This needs a name, so
    // hints that are not weapons use the side-by-side layout even when the style is on.
    if (CG_HudDvarBool("cg_weaponHintsTrh1Style", true) && name[0]) {
      char line[kTextSize * 2];
      snprintf(line, sizeof(line), "%s %s", text, name);
      Text(r, line, -TextWidth(line, r) * 0.5f, r.y + lh * 0.5f, color);
      Pic(r, -iconW * 0.5f, r.y - r.h * heightFactor * 0.5f + 1.5f * lh, iconW, iconH, color, icon);
    } else {
      const float tw = TextWidth(text, r);
      // Text and icon are centred around 0 as one block. Text 100 wide with a 40-wide icon starts
      // at -70, puts the icon at 30 and ends at 70. The item's own x is not used in either text
      // layout.
      const float x0 = -(r.w * widthFactor + tw + s) * 0.5f;
      Text(r, text, x0, r.y + lh * 0.5f, color);
      Pic(r, x0 + tw, r.y - r.h * heightFactor * 0.5f, iconW, iconH, color, icon);
    }
  } else if (icon) {
    Pic(r, r.x - (r.w + s * 0.5f + widthOffset) * 0.5f, r.y - s * 0.5f * heightFactor, iconW, iconH, color, icon);
  } else if (text[0]) {
    Text(r, text, -(TextWidth(text, r) + s) * 0.5f, r.y + lh * 0.5f, color);
  }
}

void CG_DrawHoldBreathHint(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawHoldBreathHint", arg, &r);
  const int lc = r.localClientNum;
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS || !CG_HudDvarBool("cg_drawBreathHint", true)) return;
  const player_state_t &ps = Pps(lc);
  if ((ps.weapFlags & WEAPFLAG_HOLD_BREATH_OFF) || (ps.eFlags & EF_NO_BREATH_HINT)) return;
  const weapon_def_t *wd = WeaponDef(BG_GetViewmodelWeaponIndex(&ps));
  // Requires a weapon with a sight overlay that is fully raised: the position fraction has to
  // equal 1 exactly, so the hint is absent through the whole raising and lowering.
  if (!wd || !wd->adsOverlayReticle || wd->weaponClass == WEAPCLASS_NO_BREATH || ps.fWeaponPosFrac != 1.0f) return;
  char text[kTextSize];
  PromptWith(lc, "PLATFORM_HOLD_BREATH", {"+holdbreath", "+melee_breath", "+breath_sprint"}, text, sizeof(text));
  // Half the width is rounded to a whole unit, so centring adds no fraction to the item's x.
  Text(r, text, r.x - std::round(TextWidth(text, r) * 0.5f), r.y, kWhite);
}

void CG_DrawMantleHint(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawMantleHint", arg, &r);
  const int lc = r.localClientNum;
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  const int flags = Pps(lc).mantleState.flags;
  const float lh = LineHeight(r);
  if (flags & MANTLE_FLAG_MANTLE) {
    char text[kTextSize];
    PromptWith(lc, "PLATFORM_MANTLE", {"+gostand", "+moveup"}, text, sizeof(text));
    const float tw = TextWidth(text, r);
    const float x = r.x - (r.w + tw) * 0.5f;
    // When both hints show, this one moves up 35 units to leave room for the mount line, which
    // keeps the normal height.
    const float y = r.y + lh * 0.5f - ((flags & MANTLE_FLAG_MOUNT) ? 35.0f : 0.0f);
    Text(r, text, x, y, kWhite);
    // The icon stands to the right of the text, and its width was included when the pair was
    // centred above.
    Pic(r, x + tw, y - (r.h * 0.25f + lh), r.w, r.h, kWhite, Named("hint_mantle"));
  }
  if (flags & MANTLE_FLAG_MOUNT) {
    char text[kTextSize];
    PromptWith(lc, "PLATFORM_MOUNT", {"+usereload", "+activate"}, text, sizeof(text));
    Text(r, text, r.x - (r.w + TextWidth(text, r)) * 0.5f, r.y + lh * 0.5f, kWhite);
  }
}

void CG_DrawInvalidCmdHint(const cg_owner_draw_t &r, int arg) {
  CG_HudRecordCall("CG_DrawInvalidCmdHint", arg, &r);
  // Indexed by the hint's kind, so the order is fixed and a new text belongs at its own number.
  // Kinds with a null entry draw nothing.
  static const char *const kTexts[] = {nullptr,
                                       "WEAPON_NO_AMMO",
                                       "WEAPON_NO_FRAG_GRENADE",
                                       "WEAPON_NO_SPECIAL_GRENADE",
                                       nullptr,
                                       "GAME_STAND_BLOCKED",
                                       "GAME_CROUCH_BLOCKED",
                                       "WEAPON_TARGET_TOO_CLOSE",
                                       "WEAPON_LOCKON_REQUIRED",
                                       "WEAPON_TARGET_NOT_ENOUGH_CLEARANCE"};
  const int lc = r.localClientNum;
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  const cg_invalid_cmd_hint_t hint = CG_GetInvalidCmdHint(lc);
  const int now = cgArray[lc].time;
  // Summed in 64 bits, so a start time near the top of the int range cannot wrap to a moment
  // already past.
  const int64_t end = int64_t{hint.time} + CG_HudDvarInt("cg_invalidCmdHintDuration", 1800);
  // Clearing happens here, as part of drawing: an expired hint is dropped on the first call after
  // its end time.
  if (now > end) {
    CG_ClearInvalidCmdHint(lc);
    return;
  }
  if (hint.kind <= 0 || hint.kind >= static_cast<int>(std::size(kTexts)) || !kTexts[hint.kind]) return;
  // At least 1, because the interval is used both as a modulus and as a divisor.
  const int interval = std::max(1, CG_HudDvarInt("cg_invalidCmdHintBlinkInterval", 600));
  float color[4];
  for (int i = 0; i < 3; ++i) color[i] = r.color ? r.color[i] : 1.0f;
  // Rises from 0 and drops back each interval: 450 ms into 600 gives 0.75. The default duration of
  // 1800 ms holds three such ramps. The item's own alpha is not used.
  color[3] = static_cast<float>((int64_t{now} - hint.time) % interval) / static_cast<float>(interval);
  char text[kTextSize];
  I_strncpyz(text, UI_TranslateString(kTexts[hint.kind]), sizeof(text));
  Text(r, text, r.x - std::round(TextWidth(text, r) * 0.5f), r.y, color);
}

void CG_DrawSpectatorKeyHints(int localClientNum) {
  CG_HudRecordCall("CG_DrawSpectatorKeyHints", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || !CG_HudDvarBool("cg_descriptiveText", true)) return;
  if (CL_GetKeyCatchers(localClientNum) & KEYCATCH_MENU) return;
  const int otherFlags = cg.snap->ps.otherFlags;
  if (!(otherFlags & OTHERFLAG_SPECTATOR_KEYS)) return;
  char lines[3][kTextSize];
  int count = 0;
  // The prompt names the view the key leads to: in third person it offers first person, and the
  // reverse.
  if (otherFlags & OTHERFLAG_FOLLOWING)
    PromptWith(localClientNum, cg.renderingThirdPerson ? "PLATFORM_FIRSTPERSON_PC" : "PLATFORM_THIRDPERSON_PC",
               {"toggleView"}, lines[count++], kTextSize);
  if (otherFlags & OTHERFLAG_FOLLOW_NEXT) {
    PromptWith(localClientNum, "PLATFORM_FOLLOWNEXTPLAYER", {"+attack"}, lines[count++], kTextSize);
    PromptWith(localClientNum, "PLATFORM_FOLLOWPREVIOUSPLAYER",
               {"+toggleads_throw", "+speed_throw", "+speed", "toggleads"}, lines[count++], kTextSize);
  }
  // View, next and previous already fill the three lines, so in that combination the stop prompt
  // is left out. The count test also keeps the write inside the array.
  if ((otherFlags & OTHERFLAG_FOLLOW_STOP) && count < 3)
    PromptWith(localClientNum, "PLATFORM_FOLLOWSTOP", {"+melee", "+melee_breath"}, lines[count++], kTextSize);
  const float scale = 5.0f / 24.0f;
  font_t *font = UI_PickFont(CL_ViewPlacement(), 0, scale);
  // Stacked upwards from a fixed bottom: two lines sit at 416 and 426, three at 406, 416 and 426.
  // The last line stays at 426 for any count.
  for (int i = 0; i < count; ++i)
    FrameLine(lines[i], font, 240.0f, 436.0f - static_cast<float>(count * 10) + static_cast<float>(i * 10), 0, 0,
              scale, kWhite);
}

void CG_DrawVehicleKeyHints(int localClientNum) {
  CG_HudRecordCall("CG_DrawVehicleKeyHints", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || CG_HudDvarBool("ui_hud_hardcore", false)) return;
  if (Pps(localClientNum).pm_type == PM_NO_VEHICLE_HINTS || (cg.snap->ps.otherFlags & OTHERFLAG_FOLLOWING)) return;
  cg_hint_state_t &st = cg_hintStates[localClientNum];
  if (!(cg.snap->ps.eFlags & EF_IN_VEHICLE)) {
    // Leaving the vehicle forgets the seat and both shown marks, so the next ride prompts again
    // from the start.
    st.vehicleHintActive = st.vehicleHintSeat = st.vehicleHintTime = 0;
    st.driverHintShown = st.passengerHintShown = 0;
    return;
  }
  const int seat = cg.snap->ps.vehiclePos;
  const bool driver = seat == 0;
  // Boarding and changing seats both start here. The timer is set once per seat, since restarting
  // it every frame would keep the prompt from ever fading.
  if (!st.vehicleHintActive || st.vehicleHintSeat != seat) {
    st.vehicleHintActive = 1;
    st.vehicleHintSeat = seat;
    // Each kind of seat prompts once a stay in the vehicle.
    st.vehicleHintTime = (driver ? st.driverHintShown : st.passengerHintShown) ? 0 : cg.time;
  }
  // Zero means there is no prompt running, either because it has faded or because this kind of
  // seat has had its turn.
  if (!st.vehicleHintTime) return;
  // The times are the server's snapshots', anywhere in the int range: their difference in 64 bits.
  const int64_t elapsed = int64_t{cg.time} - st.vehicleHintTime;
  // Solid for two seconds, then a one-second fade: 2500 ms gives 0.5 and 3000 ms gives 0, which
  // ends the prompt below.
  const float alpha = elapsed < 2000 ? 1.0f : 1.0f - static_cast<float>(elapsed - 2000) / 1000.0f;
  // The seat counts as shown only once its prompt has fully faded. A player who switches away
  // earlier gets it again from the start when he returns to that kind of seat.
  if (alpha <= 0.0f) {
    (driver ? st.driverHintShown : st.passengerHintShown) = 1;
    st.vehicleHintTime = 0;
    return;
  }
  char lines[2][kTextSize];
  int count = 0;
  PromptWith(localClientNum, "PLATFORM_SWITCHSEATS", {"weapnext"}, lines[count++], kTextSize);
  if (driver) {
    const int client = cg.clientNum;
    // The client number is range-checked before it indexes the array. The shift binds tighter than
    // the mask, so this reads the single bit 28.
    const bool frontGun = client >= 0 && client < MAX_CLIENTS_HUD &&
                          (cg.animScriptData.clientInfo[client].perks >> CLIENT_FLAG_FRONT_GUN & 1);
    if (frontGun) PromptWith(localClientNum, "PLATFORM_FRONTMG", {"+frag"}, lines[count++], kTextSize);
  } else {
    PromptWith(localClientNum, "PLATFORM_GUNNERDUCK", {"gocrouch"}, lines[count++], kTextSize);
  }
  const float scale = 1.0f / 3.0f;
  font_t *font = UI_PickFont(CL_ViewPlacement(), 0, scale);
  // Both lines start at the same x, set by the wider one but at least 300 units wide. Short
  // prompts therefore keep a steady position, -310, whichever keys are bound.
  float widest = 300.0f;
  // The measuring size of 16 matches the drawing scale, since a third of 48 is 16.
  for (int i = 0; i < count; ++i) widest = std::max(widest, WidthAt16(lines[i], font));
  const float color[4] = {1, 1, 1, alpha};
  for (int i = 0; i < count; ++i)
    FrameLine(lines[i], font, -widest - 10.0f, 90.0f + static_cast<float>(i * 26), 3, 1, scale, color);
}

void CG_DrawFollowString(int localClientNum) {
  CG_HudRecordCall("CG_DrawFollowString", -1, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The banner gives way to a killcam even while the following flag is set.
  if (!cg.snap || !(cg.snap->ps.otherFlags & OTHERFLAG_FOLLOWING) || cg.killcam.active) return;
  const float scale = 1.0f / 3.0f;
  font_t *font = UI_PickFont(CL_ViewPlacement(), 6, scale);
  if (!font) return;
  const char *banner = Loc_LocalizeMessage("CGAME_FOLLOWING\x15", "spectator follow string", 0);
  char text[kTextSize];
  I_strncpyz(text, banner ? banner : "", sizeof(text));
  // Banner and name are each centred by their own measured width, 30 units apart, so neither
  // shifts when the other's length changes.
  FrameLine(text, font, -static_cast<float>(UI_TextWidth(text, 0, font, scale)) * 0.5f, 30.0f, 7, 1, scale, kWhite);
  char name[39];
  // A failed lookup shows a question mark, so the name line is not left empty.
  if (!CL_GetClientNameWithClan(cg.snap->ps.clientNum, name, sizeof(name), true)) I_strncpyz(name, "?", sizeof(name));
  FrameLine(name, font, -static_cast<float>(UI_TextWidth(name, 0, font, scale)) * 0.5f, 60.0f, 7, 1, scale, kWhite);
}

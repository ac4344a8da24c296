// Small rules the client and the server share: timed flags, the HUD colour fade, the longest
// sprint, vehicle definition field types, the loose animation data allocator.
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "script/script_public.h"

namespace {
constexpr int MAX_SPRINT_TIME = 0x3FFF;  // the 14 bits the player state sends
constexpr float MPH_TO_UNITS_PER_SECOND = 17.6f;
constexpr float POUNDS_TO_GAME_MASS = 0.001f;

// A name's position is stored as the type's value, so both tables must keep the order of their
// enums.
const char *const vehicleTypeNames[VEH_TYPE_COUNT] = {"4 wheel", "tank", "plane", "boat", "artillery", "helicopter"};
const char *const tractionTypeNames[TRACTION_TYPE_COUNT] = {"TRACTION_TYPE_FRONT", "TRACTION_TYPE_BACK",
                                                            "TRACTION_TYPE_ALL_WD"};

// Ignores case and returns -1 for an unknown name.
int NameIndex(const char *value, const char *const *names, int count) {
  for (int i = 0; i < count; ++i) {
    if (!I_stricmp(value, names[i])) return i;
  }
  return -1;
}

float DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }
}  // namespace

// The sign of the duration picks the mode: negative runs out and switches the flag off, positive
// ramps up and then stays on, 0 is steady. Started at 1000 with -500, the flag is still on at 1500
// and is cleared at 1501. The query itself changes the flag, while a hold only hides it.
bool BG_TimedFlagIsOn(timed_flag_t *flag, int time) {
  if (!flag->on || flag->hold[0] || flag->hold[1]) return false;
  if (!flag->duration) return true;
  if (flag->duration < 0) {
    if (time > flag->startTime - flag->duration) {
      flag->on = 0;
      return false;
    }
    return true;
  }
  if (time > flag->startTime + flag->duration) flag->duration = 0;
  return true;
}

// Falls from 1 to 0 for a negative duration and rises from 0 to 1 for a positive one. Started at
// 1000, time 1125 gives 0.75 with -500 and 0.25 with 500. Unlike BG_TimedFlagIsOn it ignores the
// holds.
float BG_TimedFlagFraction(int time, timed_flag_t *flag) {
  if (!flag->on) return 0.0f;
  if (!flag->duration) return 1.0f;
  if (flag->duration < 0) {
    if (time > flag->startTime - flag->duration) {
      flag->on = 0;
      return 0.0f;
    }
    return 1.0f - static_cast<float>(time - flag->startTime) / static_cast<float>(-flag->duration);
  }
  if (time > flag->startTime + flag->duration) {
    flag->duration = 0;
    return 1.0f;
  }
  return static_cast<float>(time - flag->startTime) / static_cast<float>(flag->duration);
}

void BG_LerpHudColor(int time, hudelem_color_t *out, const hudelem_t *elem) {
  // Wide: the element's times come from the network.
  const int64_t elapsed = int64_t{time} - elem->fadeStartTime;
  // Also keeps a zero or negative fade time away from the division below.
  if (elem->fadeTime <= 0 || elapsed >= elem->fadeTime) {
    *out = elem->color;
    return;
  }
  // A fade that starts in the future counts as 0 elapsed and shows the starting colour.
  const float f = static_cast<float>(elapsed > 0 ? elapsed : 0) / static_cast<float>(elem->fadeTime);
  for (int i = 0; i < 4; ++i) {
    const float from = elem->fromColor.bytes[i];
    const float to = elem->color.bytes[i];
    // Truncates: a quarter of the way from 0 to 255 is 63.75 and gives 63.
    out->bytes[i] = static_cast<uint8_t>(static_cast<int>(from + (to - from) * f));
  }
}

// Returns milliseconds from 0 to MAX_SPRINT_TIME. With the fallbacks and a weapon scale of 1 the
// result is 4000, or 8000 with the perk.
int BG_GetMaxSprintTime(const player_state_t *ps) {
  float seconds;
  if (ps->eFlags & EF_VEHICLE) {
    seconds = DvarFloat(vehicle_perk_boost_duration_seconds, 0.74f);
  } else {
    seconds = BG_GetWeaponDef(ps->weapon)->sprintDurationScale * DvarFloat(player_sprintTime, 4.0f);
  }
  float ms = seconds * 1000.0f;
  // Applies to the vehicle boost as well as to sprinting on foot.
  if (ps->perks & (1 << PERK_BIT_LONGERSPRINT)) ms *= DvarFloat(perk_sprintMultiplier, 2.0f);
  // Compared as a float first: a huge multiplier must not overflow the integer conversion.
  if (!(ms < static_cast<float>(MAX_SPRINT_TIME))) return ms > 0.0f ? MAX_SPRINT_TIME : 0;
  const int result = static_cast<int>(ms);
  return result < 0 ? 0 : result;
}

// The two name types write their own members of the vehicle definition and ignore the offset; the
// other types write four bytes at the offset, which must therefore lie inside the target.
bool BG_ParseVehicleCustomField(void *target, const char *value, int type, int offset) {
  auto *def = static_cast<vehicle_def_t *>(target);
  void *where = static_cast<uint8_t *>(target) + offset;
  switch (type) {
    case VFT_TYPE: {
      const int index = NameIndex(value, vehicleTypeNames, VEH_TYPE_COUNT);
      if (index < 0) Com_Error(ERR_DROP, "\x15Unknown vehicle type '%s'\n", value);
      def->type = static_cast<int16_t>(index);
      return true;
    }
    case VFT_TRACTION_TYPE: {
      const int index = NameIndex(value, tractionTypeNames, TRACTION_TYPE_COUNT);
      if (index < 0) Com_Error(ERR_DROP, "\x15Unknown traction type '%s'\n", value);
      def->tractionType = index;
      return true;
    }
    case VFT_MPH_TO_INCHES_PER_SECOND: {
      // 10 mph becomes 176 inches per second.
      const float v = static_cast<float>(atof(value) * MPH_TO_UNITS_PER_SECOND);
      // Copied as bytes because the destination is known only by its offset, not by a typed
      // member.
      memcpy(where, &v, sizeof(v));
      return true;
    }
    case VFT_POUNDS_TO_GAME_MASS: {
      // 3000 pounds become a mass of 3.
      const float v = static_cast<float>(atof(value) * POUNDS_TO_GAME_MASS);
      memcpy(where, &v, sizeof(v));
      return true;
    }
    case VFT_SCRIPT_STRING: {
      // The field receives the script string's id, not the text.
      const int32_t id = Scr_FindLowercaseString(value, SCRIPTINSTANCE_SERVER);
      memcpy(where, &id, sizeof(id));
      return true;
    }
    default:
      Com_Error(ERR_DROP,
                "\x15"
                "Bad vehicle field type %i\n",
                type);
      return false;
  }
}

// Animation records hold pointers, so their blocks are aligned for them (a 4-byte alignment, enough
// for 32-bit records, left 64-bit pointers misaligned).
void *BG_AnimDataHunkAlloc(int size) { return Hunk_AllocAlign(size, static_cast<int>(alignof(std::max_align_t))); }

int BG_Max(int a, int b) { return a > b ? a : b; }

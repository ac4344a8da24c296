// The two rows of the side table: row 0 the client game's operations, row 1 the server's.
#include "bgame/bg_local.h"
#include "cgame/cgame_public.h"
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "server/server_public.h"

bg_side_callbacks_t bgSideCallbacks[2] = {
    {CG_PlayerTrace, SV_DepthInWater, nullptr, CG_GetEntityPosition, CG_GetVehicleName, nullptr,
     CG_GetPlayerCurrentWeapon, VEH_PlayerDriveClient, CG_IsNotPlayer},
    {G_Trace, SV_DepthInWater, G_WeaponFireRecoilHook, G_GetEntityPosition, VEH_GetVehicleDefName, G_LinkHook,
     G_GetPlayerCurrentWeapon, VEH_PlayerDriveServer, G_IsNotPlayer},
};

int BG_GetHeldWeapon(const player_state_t *ps) {
  if (!(ps->weapFlags & WEAPFLAG_OFFHAND_IN_USE)) return ps->weapon;
  // A grenade thrown back is always the frag grenade.
  if (ps->throwBackGrenadeOwner != ENTITYNUM_NONE) return BG_FindWeaponIndexForName("frag_grenade_mp");
  return ps->offHandIndex;
}

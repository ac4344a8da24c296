/*
 * Declares the methods a script can call on a server entity. They share one signature, so a single
 * table can hold them: the reference names the entity, parameters are read by index from the
 * script stack, and a result is pushed there instead of returned. The bodies in gscr_explosion.cpp
 * and gscr_fog.cpp first resolve the reference, then check kind and parameters, and change state
 * last. After a script error they return without pushing a result.
 */
#pragma once
// Entity methods of the server's entity-method table, by family (bound in gscr_builtins.cpp).
#include "game/game_public.h"
#include "game/script/game_script_public.h"

// Entity sounds.
void GScr_PlaySound(scr_entref_t ref);
void GScr_PlaySoundAsMaster(scr_entref_t ref);
void GScr_PlaySoundToTeam(scr_entref_t ref);
void GScr_PlayBattleChatterToTeam(scr_entref_t ref);
void GScr_PlaySoundToPlayer(scr_entref_t ref);
void GScr_PlayLoopSound(scr_entref_t ref);
void GScr_StopLoopSound(scr_entref_t ref);

// Weapon queries.
void GScr_GetAmmoCount(scr_entref_t ref);

// Depth of field and the vision-set blend of one player.
void GScr_SetDepthOfField(scr_entref_t ref);
void GScr_SetViewModelDepthOfField(scr_entref_t ref);
void GScr_VisionSetLerpRatio(scr_entref_t ref);

// Radius damage, grenades and sight cones.
void GScr_RadiusDamageMethod(scr_entref_t ref);
void GScr_Detonate(scr_entref_t ref);
// This and GScr_SightConeTrace run the same body and differ only in the content mask that they
// pass to it.
void GScr_DamageConeTrace(scr_entref_t ref);
void GScr_SightConeTrace(scr_entref_t ref);
void GScr_PlayerSightTrace(scr_entref_t ref);
void GScr_LaunchBomb(scr_entref_t ref);
void GScr_MakeGrenadeDud(scr_entref_t ref);

// Player and entity state.
void GScr_NeedsRevive(scr_entref_t ref);
void GScr_IsInSecondChance(scr_entref_t ref);
void GScr_SetBurn(scr_entref_t ref);
void GScr_SetElectrified(scr_entref_t ref);
void GScr_SetTransported(scr_entref_t ref);
void GScr_StartTanning(scr_entref_t ref);
void GScr_StopBurning(scr_entref_t ref);
void GScr_ShootUp(scr_entref_t ref);
// Takes its entity through the reference, like its neighbours, and leaves any result on the script
// stack.
void GScr_DepthInWater(scr_entref_t ref);
void GScr_DepthOfPlayerInWater(scr_entref_t ref);
void GScr_StartPoisoning(scr_entref_t ref);
void GScr_StopPoisoning(scr_entref_t ref);
void GScr_IsPoisoned(scr_entref_t ref);
void GScr_IsFlared(scr_entref_t ref);
void GScr_ShellShock(scr_entref_t ref);
void GScr_StopShellShock(scr_entref_t ref);
void GScr_ViewKick(scr_entref_t ref);
void GScr_StartRagdoll(scr_entref_t ref);
void GScr_IsRagdoll(scr_entref_t ref);
void GScr_LaunchRagdoll(scr_entref_t ref);
void GScr_LaunchVehicle(scr_entref_t ref);
void GScr_GetCorpseAnim(scr_entref_t ref);
void GScr_GetTeam(scr_entref_t ref);
void GScr_IsOnLadder(scr_entref_t ref);
void GScr_IsMantling(scr_entref_t ref);
void GScr_ItemWeaponSetAmmo(scr_entref_t ref);

#pragma once
// What the player methods share inside the game script library: the common prologue and the
// handlers of each family, bound in the one player-method table.
#include "game/game_public.h"
#include "game/script/game_script_public.h"

// The player of a method call: an object of another class is "not an entity", an entity without
// a game client "entity %i is not a player" (both errors on the object); null after the error.
gentity *GScr_GetPlayerEntity(scr_entref_t ref);
// Sends a server command to the player's own client when its number is below the client count.
void GScr_SendPlayerCommand(const gentity *player, int kind, const char *text);

// Weapons and ammunition.
void PlayerCmd_takeWeapon(scr_entref_t ref);
void PlayerCmd_takeAllWeapons(scr_entref_t ref);
void PlayerCmd_isThrowingGrenade(scr_entref_t ref);
void PlayerCmd_hasAGrenadePulledBack(scr_entref_t ref);
void PlayerCmd_getCurrentWeapon(scr_entref_t ref);
void PlayerCmd_getCurrentOffhand(scr_entref_t ref);
void PlayerCmd_hasWeapon(scr_entref_t ref);
void PlayerCmd_switchToWeapon(scr_entref_t ref);
void PlayerCmd_switchToOffhand(scr_entref_t ref);
void PlayerCmd_setSpawnWeapon(scr_entref_t ref);
void PlayerCmd_giveStartAmmo(scr_entref_t ref);
void PlayerCmd_giveMaxAmmo(scr_entref_t ref);
void PlayerCmd_getFractionStartAmmo(scr_entref_t ref);
void PlayerCmd_getFractionMaxAmmo(scr_entref_t ref);
void PlayerCmd_setWeaponAmmoClip(scr_entref_t ref);
void PlayerCmd_setWeaponAmmoStock(scr_entref_t ref);
void PlayerCmd_getWeaponAmmoClip(scr_entref_t ref);
void PlayerCmd_getWeaponAmmoStock(scr_entref_t ref);
void PlayerCmd_anyAmmoForWeaponModes(scr_entref_t ref);
void PlayerCmd_setOffhandSecondaryClass(scr_entref_t ref);
void PlayerCmd_getOffhandSecondaryClass(scr_entref_t ref);
void PlayerCmd_setActionSlot(scr_entref_t ref);
void PlayerCmd_getWeaponsList(scr_entref_t ref);
void PlayerCmd_getWeaponsListPrimaries(scr_entref_t ref);
void PlayerCmd_disableWeapons(scr_entref_t ref);
void PlayerCmd_enableWeapons(scr_entref_t ref);
void PlayerCmd_disableOffhandWeapons(scr_entref_t ref);
void PlayerCmd_enableOffhandWeapons(scr_entref_t ref);
void PlayerCmd_disableWeaponCycling(scr_entref_t ref);
void PlayerCmd_enableWeaponCycling(scr_entref_t ref);
void PlayerCmd_allowADS(scr_entref_t ref);
void PlayerCmd_setSpreadOverride(scr_entref_t ref);
void PlayerCmd_resetSpreadOverride(scr_entref_t ref);
void PlayerCmd_setViewModel(scr_entref_t ref);
void PlayerCmd_getViewModel(scr_entref_t ref);

// Messages, menus, client dvars, sounds, scores and perks.
void PlayerCmd_iprintln(scr_entref_t ref);
void PlayerCmd_iprintlnbold(scr_entref_t ref);
void PlayerCmd_openMenu(scr_entref_t ref);
void PlayerCmd_openMenuNoMouse(scr_entref_t ref);
void PlayerCmd_closeMenu(scr_entref_t ref);
void PlayerCmd_closeInGameMenu(scr_entref_t ref);
void PlayerCmd_setClientDvar(scr_entref_t ref);
void PlayerCmd_setClientDvars(scr_entref_t ref);
void PlayerCmd_playLocalSound(scr_entref_t ref);
void PlayerCmd_stopLocalSound(scr_entref_t ref);
void PlayerCmd_setReverb(scr_entref_t ref);
void PlayerCmd_deactivateReverb(scr_entref_t ref);
void PlayerCmd_setChannelVolumes(scr_entref_t ref);
void PlayerCmd_deactivateChannelVolumes(scr_entref_t ref);
void PlayerCmd_sayAll(scr_entref_t ref);
void PlayerCmd_sayTeam(scr_entref_t ref);
void PlayerCmd_showScoreboard(scr_entref_t ref);
void PlayerCmd_clientSysSetState(scr_entref_t ref);
void PlayerCmd_updateScores(scr_entref_t ref);
void PlayerCmd_updateDMScores(scr_entref_t ref);
void PlayerCmd_setRank(scr_entref_t ref);
void PlayerCmd_setPerk(scr_entref_t ref);
void PlayerCmd_unsetPerk(scr_entref_t ref);
void PlayerCmd_hasPerk(scr_entref_t ref);
void PlayerCmd_clearPerks(scr_entref_t ref);

// Damage, death, spawning and clones.
void PlayerCmd_finishPlayerDamage(scr_entref_t ref);
void PlayerCmd_suicide(scr_entref_t ref);
void PlayerCmd_revive(scr_entref_t ref);
void PlayerCmd_spawn(scr_entref_t ref);
void PlayerCmd_clonePlayer(scr_entref_t ref);

// Movement, view and input.
void PlayerCmd_setOrigin(scr_entref_t ref);
void PlayerCmd_setPlayerAngles(scr_entref_t ref);
void PlayerCmd_getPlayerAngles(scr_entref_t ref);
void PlayerCmd_useButtonPressed(scr_entref_t ref);
void PlayerCmd_attackButtonPressed(scr_entref_t ref);
void PlayerCmd_adsButtonPressed(scr_entref_t ref);
void PlayerCmd_meleeButtonPressed(scr_entref_t ref);
void PlayerCmd_fragButtonPressed(scr_entref_t ref);
void PlayerCmd_secondaryOffhandButtonPressed(scr_entref_t ref);
void PlayerCmd_playerADS(scr_entref_t ref);
void PlayerCmd_isOnGround(scr_entref_t ref);
void PlayerCmd_pingPlayer(scr_entref_t ref);
void PlayerCmd_beginLocationSelection(scr_entref_t ref);
void PlayerCmd_endLocationSelection(scr_entref_t ref);
void PlayerCmd_buttonPressed(scr_entref_t ref);
void PlayerCmd_isInVehicle(scr_entref_t ref);
void PlayerCmd_getVehicleOccupied(scr_entref_t ref);
void PlayerCmd_freezeControls(scr_entref_t ref);
void PlayerCmd_setEnterTime(scr_entref_t ref);
void PlayerCmd_isTalking(scr_entref_t ref);
void PlayerCmd_allowSpectateTeam(scr_entref_t ref);
void PlayerCmd_getGuid(scr_entref_t ref);
void PlayerCmd_getXuid(scr_entref_t ref);
void PlayerCmd_allowJump(scr_entref_t ref);
void PlayerCmd_allowSprint(scr_entref_t ref);

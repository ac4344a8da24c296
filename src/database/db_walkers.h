/*
 * Declares, type by type, the load walker that turns a record image into a native record and, for
 * the types that have one, the mark walk that goes over a finished record. Load walkers for whole
 * assets return the record by value, so the caller decides where the result is stored. Mark walks
 * take their record const and return nothing. Some types, such as techsets, images, loaded sounds
 * and com maps, have a load walker here but no mark walk.
 */
#pragma once
// The per-type record walkers and mark walks (each walker gets its record image, read at the
// aligned stream position in "temp", runs in "virtual" and returns the native record to register).
#include "database/db_assets.h"

material_t Load_Material(const uint8_t *image);
techset_t Load_Techset(const uint8_t *image);
image_t Load_Image(const uint8_t *image);
light_def_t Load_LightDef(const uint8_t *image);
font_t Load_Font(const uint8_t *image);
void Mark_Material(const material_t *material);
void Mark_Font(const font_t *font);
void Mark_LightDef(const light_def_t *light);

snd_alias_list_t Load_SndAliasList(const uint8_t *image);
loaded_sound_t Load_LoadedSound(const uint8_t *image);
snd_driver_globals_t Load_SndDriverGlobals(const uint8_t *image);
void Mark_SndAliasList(const snd_alias_list_t *list);

XAnimRecord Load_XAnim(const uint8_t *image);
XModel Load_XModel(const uint8_t *image);
PhysPreset Load_PhysPreset(const uint8_t *image);
phys_constraints_t Load_PhysConstraints(const uint8_t *image);
void Mark_XAnim(const XAnimRecord *anim);
void Mark_XModel(const XModel *model);
void Mark_PhysConstraints(const phys_constraints_t *constraints);
// Pieces shared with the collision map and destructibles.
void Load_PhysConstraint(phys_constraint_t &constraint, const uint8_t *image);
// Takes a single constraint by reference, where the whole-asset mark walks take a pointer, so an
// owner of several constraints calls it once for each.
void Mark_PhysConstraint(const phys_constraint_t &constraint);

fx_t Load_Fx(const uint8_t *image);
impact_fx_t Load_ImpactFx(const uint8_t *image);
void Mark_Fx(const fx_t *fx);
void Mark_ImpactFx(const impact_fx_t *impact);

menu_list_t Load_MenuList(const uint8_t *image);
menu_def_t Load_Menu(const uint8_t *image);
void Mark_MenuList(const menu_list_t *list);
void Mark_Menu(const menu_def_t *menu);

weapon_def_t Load_WeaponDef(const uint8_t *image);
void Mark_WeaponDef(const weapon_def_t *weapon);

DestructibleDef Load_DestructibleDef(const uint8_t *image);
void Mark_DestructibleDef(const DestructibleDef *def);

gfx_map_t Load_GfxMap(const uint8_t *image);
void Mark_GfxMap(const gfx_map_t *map);

col_map_t Load_ColMap(const uint8_t *image);
col_map_ents_t Load_MapEnts(const uint8_t *image);
com_map_t Load_ComMap(const uint8_t *image);
game_map_t Load_GameMap(const uint8_t *image);
void Mark_ColMap(const col_map_t *map);
void Mark_GameMap(const game_map_t *map);

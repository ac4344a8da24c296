#pragma once
// The per-type record walkers and mark walks (each walker runs with its record image at the
// aligned stream position in "temp" and returns the native record to register).
#include "database/db_assets.h"

material_t Load_Material();
techset_t Load_Techset();
image_t Load_Image();
light_def_t Load_LightDef();
font_t Load_Font();
void Mark_Material(const material_t *material);
void Mark_Font(const font_t *font);
void Mark_LightDef(const light_def_t *light);

snd_alias_list_t Load_SndAliasList();
loaded_sound_t Load_LoadedSound();
snd_driver_globals_t Load_SndDriverGlobals();
void Mark_SndAliasList(const snd_alias_list_t *list);

xanim_data_t Load_XAnim();
xmodel_t Load_XModel();
PhysPreset Load_PhysPreset();
phys_constraints_t Load_PhysConstraints();
void Mark_XAnim(const xanim_data_t *anim);
void Mark_XModel(const xmodel_t *model);
void Mark_PhysConstraints(const phys_constraints_t *constraints);
// Pieces shared with the collision map and destructibles.
void Load_PhysConstraint(phys_constraint_t &constraint, const uint8_t *image);
void Mark_PhysConstraint(const phys_constraint_t &constraint);

fx_t Load_Fx();
impact_fx_t Load_ImpactFx();
void Mark_Fx(const fx_t *fx);
void Mark_ImpactFx(const impact_fx_t *impact);

menu_list_t Load_MenuList();
menu_def_t Load_Menu();
void Mark_MenuList(const menu_list_t *list);
void Mark_Menu(const menu_def_t *menu);

weapon_def_t Load_WeaponDef();
void Mark_WeaponDef(const weapon_def_t *weapon);

DestructibleDef Load_DestructibleDef();
void Mark_DestructibleDef(const DestructibleDef *def);

gfx_map_t Load_GfxMap();
void Mark_GfxMap(const gfx_map_t *map);

col_map_t Load_ColMap();
col_map_ents_t Load_MapEnts();
com_map_t Load_ComMap();
game_map_t Load_GameMap();
void Mark_ColMap(const col_map_t *map);
void Mark_GameMap(const game_map_t *map);

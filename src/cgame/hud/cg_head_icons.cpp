// Icons over players' heads, handed to the effects' sprite list while the frame's scene is built:
// the icon a game script gives a player, the "you" marker in the kill cam, the disconnected marker
// and the talk balloon over talking teammates, stacked upwards.
#include <algorithm>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"

namespace {

// Each frame the snapshot's player entities are walked, and for each one the icons that apply are
// turned into sprites at the head. A running offset carries the height from one icon to the next,
// so the order of the checks is also the stacking order. The kill cam and disconnected markers end
// the chain, leaving no talk balloon above them.
constexpr int MAX_CLIENTS_HUD = 64;
constexpr int TEAM_SPECTATOR = 3;
constexpr int EF_DISCONNECTED = 0x80;
constexpr int EF_TALKING = 0x200000;
constexpr float CONSTANT_SIZE_SCALE = 0.0043f;

const cg_client_info_t *Info(int lc, int client) {
  if (client < 0 || client >= MAX_CLIENTS_HUD) return nullptr;
  return &cgArray[lc].animScriptData.clientInfo[client];
}

material_t *Material(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

}  // namespace

// The sprite sits 21 units above the head tag, or 82 above the entity's origin when the tag cannot
// be found. A null material adds nothing.
void CG_AddHeadIconSprite(int localClientNum, centity_t *cent, material_t *material, float size, float offset,
                          bool constantSize) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || !material) return;
  // Nobody sees an icon over his own head in first person.
  if (cent->nextState.number == cg.snap->ps.clientNum && (cg.snap->ps.otherFlags & 0x6) && !cg.renderingThirdPerson)
    return;
  fx_sprite_t sprite{};
  sprite.material = material;
  if (CG_GetHeadTagPos(localClientNum, cent, sprite.pos, 0)) {
    sprite.pos[2] += offset + 21.0f;
  } else {
    memcpy(sprite.pos, cent->pose.origin, sizeof(sprite.pos));
    sprite.pos[2] += offset + 82.0f;
  }
  sprite.color[0] = sprite.color[1] = sprite.color[2] = sprite.color[3] = 1.0f;
  // The radius has a base of 10, so a size of 0 still gives a visible icon. At constant size it
  // becomes a screen measure: size 6 gives 16 * 0.0043 = 0.0688.
  sprite.radius = size + 10.0f;
  if (constantSize) {
    sprite.radius *= CONSTANT_SIZE_SCALE;
    sprite.flags = FX_SPRITE_SCREEN_SIZE;
  }
  sprite.minScreenRadius = CG_HudDvarFloat("cg_headIconMinScreenRadius", 0.02f);
  FX_SpriteAdd(&sprite);
}

// Both the player and the local client need valid info, because the team checks compare the two.
void CG_AddPlayerHeadIcon(centity_t *cent, int localClientNum) {
  const int lc = localClientNum;
  const cgame_glob_t &cg = cgArray[lc];
  const int client = cent->nextState.number;
  const cg_client_info_t *ci = Info(lc, client);
  const cg_client_info_t *me = Info(lc, cg.clientNum);
  if (!ci || !ci->infoValid || !me || !me->infoValid) return;
  float offset = 0.0f;
  const int icon = cent->nextState.iHeadIcon;
  const int iconTeam = cent->nextState.iHeadIconTeam;
  // Icon numbers start at 1, and 0 means none. An icon with team 0 is shown to everyone, others to
  // their own team and to spectators.
  if (icon >= 1 && icon <= MAX_HEAD_ICONS &&
      (iconTeam == 0 || me->team == TEAM_SPECTATOR || iconTeam == me->team)) {
    const char *name = CL_GetConfigString(CS_HEAD_ICONS + icon - 1);
    const float size = CG_HudDvarFloat("cg_scriptIconSize", 0.0f);
    if (name && name[0] && FS_IsSafeRelativePath(name))
      CG_AddHeadIconSprite(lc, cent, Material(name), size, offset, CG_HudDvarBool("cg_constantSizeHeadIcons", false));
    // The offset grows even when the name was empty or refused. With size 8 it becomes 24, and a
    // talk balloon then sits at 19.
    offset = size + 16.0f;
  }
  if (client == cg.clientNum && cg.killcam.active) {
    CG_AddHeadIconSprite(lc, cent, Material("headiconyouinkillcam"), CG_HudDvarFloat("cg_youInKillCamSize", 6.0f),
                         offset, true);
    return;
  }
  if (cent->nextState.lerp.eFlags & EF_DISCONNECTED) {
    CG_AddHeadIconSprite(lc, cent, Material("headicondisconnected"), CG_HudDvarFloat("cg_connectionIconSize", 0.0f),
                         offset, false);
    return;
  }
  // The balloon shows for the viewer's own team, while a spectator sees it over talking players of
  // either side.
  if ((cent->nextState.lerp.eFlags & EF_TALKING) && (ci->team == me->team || me->team == TEAM_SPECTATOR))
    CG_AddHeadIconSprite(lc, cent, Material("headicontalkballoon"), CG_HudDvarFloat("cg_voiceIconSize", 0.0f),
                         offset - 5.0f, false);
}

void CG_AddPlayerHeadIcons(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return;
  // The count is clamped to the entity array's size before it bounds the loop, so a negative count
  // simply yields no icons.
  const int count = std::clamp(cg.snap->numEntities, 0, CG_MAX_SNAPSHOT_ENTITIES);
  for (int i = 0; i < count; ++i) {
    const entity_state_t &es = cg.snap->entities[i];
    if (es.eType != ET_PLAYER) continue;
    centity_t *cent = CG_GetClientEntity(localClientNum, es.number);
    if (cent) CG_AddPlayerHeadIcon(cent, localClientNum);
  }
}

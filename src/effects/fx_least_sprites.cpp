// Least form of the effects' sprite list: the sprites of a frame are kept in a fixed list until
// effects draw them.
#include "effects/effects_public.h"

namespace {
fx_sprite_t g_sprites[FX_MAX_SPRITES];
int g_spriteCount;
}  // namespace

void FX_SpriteAdd(const fx_sprite_t *sprite) {
  if (!sprite || g_spriteCount >= FX_MAX_SPRITES) return;
  g_sprites[g_spriteCount++] = *sprite;
}

void FX_SpriteBegin() { g_spriteCount = 0; }
int FX_SpriteCount() { return g_spriteCount; }
const fx_sprite_t *FX_Sprites() { return g_sprites; }

// The prebuilt screen quads the viewport passes draw with a material of their own.
#include <cstring>

#include "gfx/r_material.h"
#include "gfx/rb_post.h"

// Corners run from (x, y) along the top edge and back along the bottom, and the indices split them
// on the 0-2 diagonal, so both orders must change together.
void R_BuildScreenQuadVerts(gfx_screen_quad_t *quad, float x, float y, float width, float height) {
  const float xy[4][2] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    gfx_vertex_t &v = quad->verts[k];
    v.xyzw[0] = xy[k][0];
    v.xyzw[1] = xy[k][1];
    v.xyzw[2] = 0;
    v.xyzw[3] = 1;
    v.color = 0xFFFFFFFFu;
    v.texCoord[0] = st[k][0];
    v.texCoord[1] = st[k][1];
    v.normal = GFX_PACKED_NORMAL_2D;
  }
  static const uint16_t kIndices[6] = {3, 0, 2, 2, 0, 1};
  std::memcpy(quad->indices, kIndices, sizeof(kIndices));
  quad->indexCount = 6;
  quad->vertexBytes = static_cast<int>(sizeof(quad->verts));
}

bool RB_DrawScreenQuad(material_t *material, const gfx_screen_quad_t &quad) {
  // The index count doubles as the built mark: a zeroed quad has 0 and is refused before the batch
  // is touched.
  if (!material || quad.indexCount != 6 || !Material_GetTechnique(material, TECHNIQUE_UNLIT)) return false;
  RB_EndTessSurface();
  RB_Set2D();
  RB_BeginSurface(material, TECHNIQUE_UNLIT);
  // Vertices go in from slot 0 and the indices are copied without an offset, so this relies on the
  // flush above having emptied the batch.
  std::memcpy(tess.verts, quad.verts, sizeof(quad.verts));
  for (int i = 0; i < 6; ++i) tess.indices[i] = quad.indices[i];
  tess.vertexCount = 4;
  tess.indexCount = 6;
  RB_EndTessSurface();
  return true;
}

namespace {
constexpr int kViewportQuadClients = 4;
struct viewport_quad_t {
  int rect[4] = {0, 0, 0, 0};
  gfx_screen_quad_t quad{};
};
// Render thread only.
viewport_quad_t g_viewportQuads[kViewportQuadClients];
}  // namespace

gfx_screen_quad_t *RB_ViewportQuad(int localClientNum, int x, int y, int width, int height) {
  // An index outside 0 to 3, such as -1 or 4, shares client 0's slot.
  viewport_quad_t &q = g_viewportQuads[localClientNum < 0 || localClientNum >= kViewportQuadClients ? 0 : localClientNum];
  const int rect[4] = {x, y, width, height};
  // The count test matters on first use: an all-zero viewport would match the initial rect and
  // leave the quad unbuilt.
  if (q.quad.indexCount != 6 || std::memcmp(q.rect, rect, sizeof(rect))) {
    std::memcpy(q.rect, rect, sizeof(rect));
    R_BuildScreenQuadVerts(&q.quad, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                           static_cast<float>(height));
  }
  // The pointer is into static storage, and a later call for the same slot with another viewport
  // rewrites what it points to.
  return &q.quad;
}

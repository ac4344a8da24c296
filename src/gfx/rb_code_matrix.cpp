// Code matrices: nine families of four (the matrix, its inverse, its transpose, the transpose of
// its inverse), built only when a shader asks for one whose inputs changed, camera-relative.
#include <cstring>

#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
using mat4 = float[4][4];

// The core's 4 x 4 routines (row-vector convention, general inverse by cofactors).
void Multiply(const mat4 a, const mat4 b, mat4 out) { MatrixMultiply44(a, b, out); }
void Transpose(const mat4 a, mat4 out) { MatrixTranspose44(a, out); }
void Inverse(const mat4 m, mat4 out) { MatrixInverse44(m, out); }

// p x M with p offset by the eye: row 3 += x row 0 + y row 1 + z row 2 (row 3 weighted by w).
void CameraRelative(const float eye[4], const mat4 in, mat4 out) {
  // Building in a local lets in and out be the same matrix. With eye (10, 0, 0, 1) and an identity
  // input, row 3 becomes (10, 0, 0, 1), so a camera-relative point regains its absolute position
  // before the matrix applies.
  mat4 r;
  memcpy(r, in, sizeof(r));
  for (int c = 0; c < 4; ++c) r[3][c] = in[3][c] * eye[3] + eye[0] * in[0][c] + eye[1] * in[1][c] + eye[2] * in[2][c];
  memcpy(out, r, sizeof(r));
}

// Adds back the eye that R_SetModelPlacement subtracted, so eyeOffset must not have changed since
// then.
void AbsoluteWorld(const gfx_cmd_buf_source_state_t *s, mat4 out) {
  memcpy(out, s->matrices[0], sizeof(mat4));
  for (int c = 0; c < 3; ++c) out[3][c] += s->eyeOffset[c];
}

// One version serves a whole family, and each matrix remembers the version it was built from, so a
// single increment makes all four stale. For m = 6 the family is 1 and the variant 2.
bool Current(const gfx_cmd_buf_source_state_t *s, int m) {
  return s->constantVersions[CODE_CONST_FIRST_MATRIX + m] == s->matrixVersions[m / 4];
}
void MarkCurrent(gfx_cmd_buf_source_state_t *s, int m) {
  s->constantVersions[CODE_CONST_FIRST_MATRIX + m] = s->matrixVersions[m / 4];
}

void BuildBase(gfx_cmd_buf_source_state_t *s, int family) {
  float(*out)[4] = s->matrices[family * 4];
  mat4 t;
  switch (family) {
    case 0:
      break;  // set by the model placement
    case 1:
      CameraRelative(s->eyeOffset, s->viewMatrix, out);
      break;
    case 2:
      memcpy(out, s->projectionMatrix, sizeof(mat4));
      if (s->projectionMode == 2) out[3][2] = s->depthHackZ;
      break;
    case 3:
      AbsoluteWorld(s, t);
      Multiply(t, s->viewMatrix, out);
      break;
    case 4:
      // depthHackZ is not patched into the stored product here, so mode 2 multiplies again from a
      // patched copy of the projection.
      if (s->projectionMode == 2) {
        mat4 proj;
        memcpy(proj, s->projectionMatrix, sizeof(mat4));
        proj[3][2] = s->depthHackZ;
        Multiply(s->viewMatrix, proj, t);
      } else {
        memcpy(t, s->viewProjectionMatrix, sizeof(mat4));
      }
      CameraRelative(s->eyeOffset, t, out);
      break;
    case 5:
      // Matrix 16 is family 4's base, built by this nested call if stale. It adds the eye back, so
      // the camera-relative world matrix goes in as it is.
      if (s->projectionMode == 2) {
        Multiply(s->matrices[0],
                 reinterpret_cast<const float(*)[4]>(R_GetCodeMatrix(s, CODE_CONST_FIRST_MATRIX + 16, 0)), out);
      } else {
        AbsoluteWorld(s, t);
        Multiply(t, s->viewProjectionMatrix, out);
      }
      break;
    case 6:
      CameraRelative(s->eyeOffset, s->lightInputMatrix, out);
      break;
    case 7: {
      // Points at row 0 of family 1's inverse; the rows are contiguous, so elements 8 to 10 are
      // row 2.
      const float *vi = R_GetCodeMatrix(s, CODE_CONST_FIRST_MATRIX + 5, 0);
      const dvar_t *away = Dvar_FindVar("r_outdoorAwayBias"), *down = Dvar_FindVar("r_outdoorDownBias");
      const float a = away ? away->current.value : 0.0f;
      float o[4] = {-a * vi[8], -a * vi[9], -a * vi[10], 0};
      o[2] += down ? down->current.value : 0.0f;
      AbsoluteWorld(s, t);
      Multiply(t, s->outdoorMatrix, out);
      // Same as moving the world origin by o before the multiply. o[3] is 0, so the outdoor
      // matrix's translation row adds nothing.
      for (int c = 0; c < 4; ++c)
        out[3][c] += o[0] * s->outdoorMatrix[0][c] + o[1] * s->outdoorMatrix[1][c] + o[2] * s->outdoorMatrix[2][c] +
                     o[3] * s->outdoorMatrix[3][c];
      break;
    }
    default:
      break;  // family 8 is set whole
  }
  ++s->matrixBuilds[family * 4];
}
}  // namespace

const float *R_GetCodeMatrix(gfx_cmd_buf_source_state_t *s, int index, int row) {
  const int m = index - CODE_CONST_FIRST_MATRIX;
  // An index out of range gets row 0 of the world matrix, whatever row was asked for.
  if (m < 0 || m >= GFX_CODE_MATRIX_COUNT) return s->matrices[0][0];
  row &= 3;
  if (Current(s, m)) return s->matrices[m][row];
  const int b = m & ~3;
  if (!Current(s, b)) {
    BuildBase(s, b / 4);
    MarkCurrent(s, b);
    if (m == b) return s->matrices[m][row];
  }
  // Marked before it is filled, so no return may come between here and the write below.
  MarkCurrent(s, m);
  // m ^ 2 pairs each matrix with its transpose, 0 with 2 and 1 with 3; a current partner saves the
  // inversion.
  if (Current(s, m ^ 2) && (m ^ 2) != m) {
    Transpose(s->matrices[m ^ 2], s->matrices[m]);
  } else {
    const int partner = m ^ 1;
    if (!Current(s, partner)) {
      // Variant 1 inverts the base; variant 3 inverts the transpose (variant 2).
      Transpose(s->matrices[b], s->matrices[partner]);
      MarkCurrent(s, partner);
      ++s->matrixBuilds[partner];
    }
    Inverse(s->matrices[partner], s->matrices[m]);
  }
  ++s->matrixBuilds[m];
  return s->matrices[m][row];
}

// Expects a unit quaternion in x, y, z, w order. A quarter turn about z, (0, 0, 0.7071, 0.7071),
// with scale 2 gives row 0 = (0, 2, 0) and row 1 = (-2, 0, 0).
void R_SetModelPlacement(gfx_cmd_buf_source_state_t *s, const gfx_placement_t &p) {
  const float x = p.quat[0], y = p.quat[1], z = p.quat[2], w = p.quat[3];
  const float x2 = x + x, y2 = y + y, z2 = z + z;
  float(*m)[4] = s->matrices[0];
  m[0][0] = (1 - (y * y2 + z * z2)) * p.scale;
  m[0][1] = (x * y2 + w * z2) * p.scale;
  m[0][2] = (x * z2 - w * y2) * p.scale;
  m[1][0] = (x * y2 - w * z2) * p.scale;
  m[1][1] = (1 - (x * x2 + z * z2)) * p.scale;
  m[1][2] = (y * z2 + w * x2) * p.scale;
  m[2][0] = (x * z2 + w * y2) * p.scale;
  m[2][1] = (y * z2 - w * x2) * p.scale;
  m[2][2] = (1 - (x * x2 + y * y2)) * p.scale;
  for (int c = 0; c < 3; ++c) m[3][c] = p.origin[c] - s->eyeOffset[c];
  m[0][3] = m[1][3] = m[2][3] = 0;
  m[3][3] = 1;
  // Families 3, 5 and 7 are built from the world matrix, so they go stale with it.
  for (int f : {0, 3, 5, 7}) ++s->matrixVersions[f];
  MarkCurrent(s, 0);
}

void R_SetWorldMatrix(gfx_cmd_buf_source_state_t *s, const float m[4][4]) {
  // The matrix must already be camera-relative, since AbsoluteWorld adds the eye to it.
  memcpy(s->matrices[0], m, sizeof(mat4));
  for (int f : {0, 3, 5, 7}) ++s->matrixVersions[f];
  MarkCurrent(s, 0);
}

void R_SetCodeMatrix32(gfx_cmd_buf_source_state_t *s, const float m[4][4]) {
  memcpy(s->matrices[32], m, sizeof(mat4));
  ++s->matrixVersions[8];
  MarkCurrent(s, 32);
}

void R_InitCmdBufSourceState(gfx_cmd_buf_source_state_t *s) {
  memset(static_cast<void *>(s), 0, sizeof(*s));
  // Every matrix stale, every vector unknown to the registers.
  for (uint16_t &v : s->matrixVersions) v = 1;
  for (int i = 0; i < GFX_CODE_VECTOR_COUNT; ++i) s->constantVersions[i] = 1;
  // A weight of 1 keeps the input's own row 3 in CameraRelative.
  s->eyeOffset[3] = 1;
  const float id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // BuildBase computes nothing for matrices 0 and 32, so these identities are what a shader gets
  // until they are set.
  for (float(*m)[4] : {s->matrices[0], s->viewMatrix, s->projectionMatrix, s->viewProjectionMatrix, s->lightInputMatrix,
                       s->outdoorMatrix, s->matrices[32]})
    memcpy(m, id, sizeof(id));
}

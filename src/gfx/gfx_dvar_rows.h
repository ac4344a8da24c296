#pragma once
// The rows of the renderer's dvar table and their registration.
#include <cstdint>

enum gfx_dvar_kind_t { GFX_DVAR_BOOL, GFX_DVAR_INT, GFX_DVAR_FLOAT, GFX_DVAR_ENUM, GFX_DVAR_STRING, GFX_DVAR_COLOR };

struct gfx_dvar_row_t {
  const char *name;
  gfx_dvar_kind_t kind;
  double value;  // bool 0/1, int, float, enumeration index
  double min, max;
  const char **names;
  uint16_t flags;
  const char *description;
};

// Vectors and colours: the components, and the domain of each component (colours: 0 to 1).
struct gfx_dvar_vector_row_t {
  const char *name;
  int components;  // 2, 3 or 4; 0 for a colour
  float value[4];
  float min, max;
  uint16_t flags;
  const char *description;
};

void R_RegisterDvarRow(const gfx_dvar_row_t &row);
void R_RegisterDvarVectorRow(const gfx_dvar_vector_row_t &row);

// The settings that the modules reading them define (no row of their own in the settings table):
// registered after the table's rows, in the table's group order.
void R_RegisterReaderDvars();
int R_ReaderDvarCount();

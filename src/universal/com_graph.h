#pragma once
// Graph curve files: a list of knots read from a text file and evaluated by linear interpolation.
#include "universal/com_types.h"

constexpr int GRAPH_FLOAT_MAX_KNOTS = 32;

struct graph_float_t {
  char name[64];                          // the file name, cut to 63 characters
  float knots[GRAPH_FLOAT_MAX_KNOTS][2];  // (x, y) in file order, expected in ascending x
  int knotCount;                          // the count the file states
  float scale;                            // applied to every value; loaders set 1.0 after parsing
};

// Parses the text that follows the file's identifier: the knot count, then "x y" pairs up to a "}" or
// the end. A 33rd knot, or a count that differs from the knots read, is a drop error.
void GraphFloat_ParseBuffer(graph_float_t *graph, const char *buffer, const char *fileName);
// The curve's value at x times scale; the first segment extends below the first knot, beyond the last
// knot (and for fewer than two knots) the value is -1.
float GraphFloat_GetValue(const graph_float_t *graph, float x);

#include "universal/com_graph.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "universal/com_error.h"
#include "universal/parse.h"
#include "universal/q_shared.h"

namespace {

// Number texts read as the C library's atoi/atof would in the "C" locale: leading junk-free prefix,
// 0 when nothing parses.
float GraphFloat_TokenFloat(const char *token) {
  if (*token == '+') ++token;
  float value = 0.0f;
  std::from_chars(token, token + strlen(token), value);
  return value;
}

int GraphFloat_TokenInt(const char *token) {
  if (*token == '+') ++token;
  int value = 0;
  std::from_chars(token, token + strlen(token), value);
  return value;
}

bool GraphFloat_EndToken(const char *token) { return !token[0] || !strcmp(token, "}"); }

// Ends the parse session on every way out, an unwinding drop error included.
struct graph_parse_session_t {
  explicit graph_parse_session_t(const char *name) { Com_BeginParseSession(name); }
  ~graph_parse_session_t() { Com_EndParseSession(); }
  graph_parse_session_t(const graph_parse_session_t &) = delete;
  graph_parse_session_t &operator=(const graph_parse_session_t &) = delete;
};

}  // namespace

void GraphFloat_ParseBuffer(graph_float_t *graph, const char *buffer, const char *fileName) {
  I_strncpyz(graph->name, fileName, sizeof(graph->name));
  int knotsRead = 0;
  {
    graph_parse_session_t session(fileName);
    const char *text = buffer;
    graph->knotCount = GraphFloat_TokenInt(Com_Parse(&text));
    for (;;) {
      const char *token = Com_Parse(&text);
      if (GraphFloat_EndToken(token)) break;
      const float x = GraphFloat_TokenFloat(token);
      token = Com_Parse(&text);
      if (GraphFloat_EndToken(token)) break;
      const float y = GraphFloat_TokenFloat(token);
      if (knotsRead == GRAPH_FLOAT_MAX_KNOTS)
        Com_Error(ERR_DROP, "\x15GraphFloat_ParseBuffer: File [%s] has too many knots.  Max is [%d]\n", fileName,
                  GRAPH_FLOAT_MAX_KNOTS);
      graph->knots[knotsRead][0] = x;
      graph->knots[knotsRead][1] = y;
      ++knotsRead;
    }
  }
  if (knotsRead != graph->knotCount)
    Com_Error(ERR_DROP, "\x15GraphFloat_ParseBuffer: Error parsing graph file [%s]", fileName);
}

float GraphFloat_GetValue(const graph_float_t *graph, float x) {
  // A count the parser accepted equals the knots stored, so it never exceeds the table.
  const int count = graph->knotCount < GRAPH_FLOAT_MAX_KNOTS ? graph->knotCount : GRAPH_FLOAT_MAX_KNOTS;
  for (int i = 1; i < count; ++i) {
    const float *prev = graph->knots[i - 1];
    const float *knot = graph->knots[i];
    if (x <= knot[0]) {
      // Only the first segment can be met with no width (a step at the first knot): it has no slope
      // to extend, and 0 / 0 handed the stick a NaN. Its end knot's level holds, as just past it.
      if (knot[0] == prev[0]) return knot[1] * graph->scale;
      const float value = prev[1] + (x - prev[0]) / (knot[0] - prev[0]) * (knot[1] - prev[1]);
      return value * graph->scale;
    }
  }
  return -1.0f * graph->scale;
}

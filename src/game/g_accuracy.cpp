// The AI accuracy graphs that weapon files name: small text files of knots (distance fraction,
// accuracy) read when a weapon loads, their knots kept on the permanent hunk.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_public.h"

namespace {
// Loads up to two accuracy graphs for a weapon and stores them on its definition. For each graph
// named, LoadAccuracyGraph checks the file's identifier and size, and ParseKnots turns the rest
// into pairs of floats. Knots gather in a temporary vector, so only a graph that passed every
// check reaches the hunk. The first failure ends the load, but a graph stored before it stays set.
constexpr int MAX_ACCURACY_GRAPH_KNOTS = 16;  // completing this many knots is an error
// An exclusive limit: at most 8191 bytes of text are read, leaving a zero to end the string.
constexpr int ACCURACY_FILE_MAX = 8192;
constexpr char ACCURACY_FILE_ID[] = "WEAPONACCUFILE";

// The whole token as a number; the files are outside input, so anything else is a parse error.
bool TokenNumber(const char *token, float *out) {
  const char *end = token + strlen(token);
  if (token == end) return false;
  const auto [ptr, ec] = std::from_chars(token, end, *out);
  // Requiring ptr to reach the end refuses tokens such as "0.5x", where parsing stops at the x.
  return ec == std::errc() && ptr == end;
}

bool ParseError(const std::string &path) {
  Com_PrintError(CON_CHANNEL_AI, "ERROR: \"%s\" Error in parsing an ai weapon accuracy file\n", path.c_str());
  return false;
}

// The knots of the text after the identifier: false after the warning or error.
bool ParseKnots(const std::string &path, const char *text, std::vector<float> *knots) {
  Com_BeginParseSession("G_LoadWeaponAccuracyGraphs");
  Com_SetParseNegativeNumbers(true);
  const char *cursor = text;
  float count = 0.0f;
  int read = 0;
  bool numbers = TokenNumber(Com_Parse(&cursor), &count);
  while (numbers) {
    const char *token = Com_Parse(&cursor);
    // End of text or a brace only stops the loop; the count check below decides whether enough
    // knots came.
    if (!token[0] || !strcmp(token, "}")) break;
    float fraction = 0.0f, accuracy = 0.0f;
    if (!TokenNumber(token, &fraction)) {
      numbers = false;
      break;
    }
    token = Com_Parse(&cursor);
    // A fraction without its accuracy is not stored: with a count of 3 and the third accuracy
    // absent, read stays 2 and the file is refused.
    if (!token[0] || !strcmp(token, "}")) break;
    if (!TokenNumber(token, &accuracy)) {
      numbers = false;
      break;
    }
    knots->push_back(fraction);
    knots->push_back(accuracy);
    // The sixteenth knot fails even when the file announces 16, so 15 is the most a graph can
    // hold.
    if (++read == MAX_ACCURACY_GRAPH_KNOTS) {
      Com_EndParseSession();
      Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" has too many graph knots\n", path.c_str());
      return false;
    }
  }
  Com_EndParseSession();
  if (!numbers || static_cast<float>(read) != count) return ParseError(path);
  // Fractions sit at even indexes, so with 3 knots the last is at index 4. It must equal 1.0
  // exactly; a graph of no knots skips this test.
  if (read && (*knots)[2 * (read - 1)] != 1.0f) {
    Com_PrintError(CON_CHANNEL_AI, "ERROR: \"%s\" Range must be 0.0 to 1.0\n", path.c_str());
    return false;
  }
  return true;
}

// One graph: false (after the warning or error) when it cannot be read.
bool LoadAccuracyGraph(const char *kind, const char *graphName, std::vector<float> *knots) {
  const std::string path = std::string("accuracy/") + kind + "/" + graphName;
  fs_handle_t f = 0;
  const int length = FS_FOpenFileRead(path.c_str(), &f);
  if (length < 0 || !f) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: Could not load ai weapon accuracy file '%s'\n", path.c_str());
    return false;
  }
  const int idLength = static_cast<int>(sizeof(ACCURACY_FILE_ID) - 1);
  char id[sizeof(ACCURACY_FILE_ID)] = {};
  // The length test comes first, so a short file is never read. A full read leaves the file
  // positioned at the text after the identifier.
  if (length < idLength || FS_Read(id, idLength, f) != idLength || memcmp(id, ACCURACY_FILE_ID, idLength)) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" does not appear to be an ai weapon accuracy file\n",
                     path.c_str());
    FS_FCloseFile(f);
    return false;
  }
  if (length - idLength >= ACCURACY_FILE_MAX) {
    Com_PrintWarning(CON_CHANNEL_AI, "WARNING: \"%s\" Is too long of an ai weapon accuracy file to parse\n",
                     path.c_str());
    FS_FCloseFile(f);
    return false;
  }
  std::vector<char> text(ACCURACY_FILE_MAX, 0);
  FS_Read(text.data(), length - idLength, f);
  FS_FCloseFile(f);
  return ParseKnots(path, text.data(), knots);
}
}  // namespace

bool G_LoadWeaponAccuracyGraphs(weapon_def_t *weapDef) {
  const char *const kinds[2] = {"aivsai", "aivsplayer"};
  const char *const names[2] = {weapDef->aiVsAiAccuracyGraph, weapDef->aiVsPlayerAccuracyGraph};
  // Other weapon types have nothing to load, which counts as success.
  if (weapDef->weaponType != WEAPTYPE_BULLET && weapDef->weaponType != WEAPTYPE_PROJECTILE &&
      weapDef->weaponType != WEAPTYPE_GAS)
    return true;
  for (int graph = 0; graph < 2; ++graph) {
    if (!names[graph] || !names[graph][0]) continue;
    std::vector<float> knots;
    if (!LoadAccuracyGraph(kinds[graph], names[graph], &knots)) return false;
    // An empty graph is valid and leaves the weapon's fields as they were.
    if (knots.empty()) continue;
    auto *copy = static_cast<float *>(Hunk_AllocAlign(static_cast<int>(knots.size() * sizeof(float)), 4));
    memcpy(copy, knots.data(), knots.size() * sizeof(float));
    // Both pointers share one block, so changing a knot through either changes both.
    weapDef->accuracyGraphKnots[graph] = weapDef->originalAccuracyGraphKnots[graph] = copy;
    weapDef->accuracyGraphKnotCount[graph] = weapDef->originalAccuracyGraphKnotCount[graph] =
        static_cast<int>(knots.size() / 2);
  }
  return true;
}

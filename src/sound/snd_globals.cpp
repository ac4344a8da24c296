// The five global sound tables: reverb patches, buses, falloff curves, speaker maps and effect
// patches, each read from its comma-separated file under "soundaliases/globals/".
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Borrowed pointer to the tables that the lookups below search. It is null until
// SND_SetCurrentGlobals runs, and each lookup tests for that first.
snd_driver_globals_t *g_currentGlobals;
// Storage for a bus table loaded from text before any globals are current; see
// SND_LoadBusTableText.
snd_driver_globals_t g_aliasLoaderGlobals;

// One value for each float of a patch from room to HFReference, in declaration order, because
// SND_LoadReverbPatches copies the whole block over them with one memcpy. A field added or moved
// in snd_reverb_patch_t needs the same change here. The -10000 levels read as zero gain, so an
// unfilled patch is silent.
constexpr float kI3dl2Defaults[12] = {-10000, 0, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};

#define RV(field) static_cast<int>(offsetof(snd_reverb_patch_t, field))
// Each entry gives the header text, field offset, required flag, kind, minimum, maximum, text size
// with its terminator, and word list. The file's columns may come in another order, since fields
// are matched by header, but SetCsvRow wants exactly as many columns as there are entries.
const snd_csv_column_t kReverbColumns[] = {
    {"name", RV(name), true, SND_CSV_TEXT, 0, 0, 32, nullptr},
    {"room", RV(room), false, SND_CSV_FLOAT, -10000, 0, 0, nullptr},
    {"roomHF", RV(roomHF), false, SND_CSV_FLOAT, -10000, 0, 0, nullptr},
    {"roomRolloffFactor", RV(roomRolloffFactor), false, SND_CSV_FLOAT, 0, 10, 0, nullptr},
    {"decayTime", RV(decayTime), false, SND_CSV_FLOAT, 0.1f, 20, 0, nullptr},
    {"decayHFRatio", RV(decayHFRatio), false, SND_CSV_FLOAT, 0.1f, 2, 0, nullptr},
    {"reflections", RV(reflections), false, SND_CSV_FLOAT, -10000, 1000, 0, nullptr},
    {"reflectionsDelay", RV(reflectionsDelay), false, SND_CSV_FLOAT, 0, 0.3f, 0, nullptr},
    {"reverb", RV(reverb), false, SND_CSV_FLOAT, -10000, 2000, 0, nullptr},
    {"reverbDelay", RV(reverbDelay), false, SND_CSV_FLOAT, 0, 0.1f, 0, nullptr},
    {"diffusion", RV(diffusion), false, SND_CSV_FLOAT, 0, 100, 0, nullptr},
    {"density", RV(density), false, SND_CSV_FLOAT, 0, 100, 0, nullptr},
    {"HFReference", RV(HFReference), false, SND_CSV_FLOAT, 20, 20000, 0, nullptr},
};
#undef RV

// In these lists a word's position is the value stored in the record, so "oldest" in kVoiceLimit
// is stored as 1. Reordering the words changes what loaded tables mean, and the closing nullptr
// ends the search loops.
const char *const kRestricted[] = {"unrestricted", "restricted", nullptr};
const char *const kPausable[] = {"nopause", "pause", nullptr};
const char *const kNoYes[] = {"no", "yes", nullptr};
const char *const kCategory[] = {"sfx", "music", "voice", nullptr};
const char *const kVoiceLimit[] = {"none", "oldest", "reject", "softest", nullptr};
#define BU(field) static_cast<int>(offsetof(snd_bus_t, field))
// Unlike the reverb and effect files, a bus file may leave out columns or cells: StoreBuses does
// not compare the column count, and an absent value keeps what DefaultBuses put there.
const snd_csv_column_t kBusColumns[] = {
    {"name", BU(name), true, SND_CSV_TEXT, 0, 0, 32, nullptr},
    {"volumeMod", BU(volumeMod), false, SND_CSV_FLOAT, 0, 1, 0, nullptr},
    {"maxVoices", BU(maxVoices), false, SND_CSV_INT, 0, 1024, 0, nullptr},
    {"restricted", BU(restricted), false, SND_CSV_ENUM, 0, 0, 0, kRestricted},
    {"pausable", BU(pausable), false, SND_CSV_ENUM, 0, 0, 0, kPausable},
    {"stopOnDeath", BU(stopOnDeath), false, SND_CSV_ENUM, 0, 0, 0, kNoYes},
    {"isMusic", BU(isMusic), false, SND_CSV_ENUM, 0, 0, 0, kNoYes},
    {"category", BU(category), false, SND_CSV_ENUM, 0, 0, 0, kCategory},
    {"voiceLimitType", BU(voiceLimitType), false, SND_CSV_ENUM, 0, 0, 0, kVoiceLimit},
};
#undef BU

#define EF(field) static_cast<int>(offsetof(snd_effect_patch_t, field))
// Read through SetCsvRow like the reverb columns, so the file must have all seven columns.
const snd_csv_column_t kEffectColumns[] = {
    {"name", EF(name), true, SND_CSV_TEXT, 0, 0, 32, nullptr},
    {"masterRingmod", EF(masterRingmod), false, SND_CSV_FLOAT, 0, 1, 0, nullptr},
    {"reverbRingmod", EF(reverbRingmod), false, SND_CSV_FLOAT, 0, 1, 0, nullptr},
    {"masterLPRatio", EF(masterLPRatio), false, SND_CSV_FLOAT, 0, 1, 0, nullptr},
    {"masterLPDB", EF(masterLPDB), false, SND_CSV_FLOAT, -80, 0, 0, nullptr},
    {"masterHPRatio", EF(masterHPRatio), false, SND_CSV_FLOAT, 0, 1, 0, nullptr},
    {"masterHPDB", EF(masterHPDB), false, SND_CSV_FLOAT, -80, 0, 0, nullptr},
};
#undef EF

// Takes the array by reference, so passing a pointer fails to compile instead of giving a wrong
// count.
template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
  return static_cast<int>(N);
}

// Plain comparisons instead of isspace, which is undefined for the negative values a char can hold
// in non-ASCII text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Works in place: it returns a pointer past the leading blanks and overwrites the trailing ones
// with terminators. A cell of blanks alone comes back as an empty string.
char *Trim(char *cell) {
  while (*cell && IsBlank(*cell)) ++cell;
  char *end = cell + strlen(cell);
  while (end > cell && IsBlank(end[-1])) *--end = 0;
  return cell;
}

// Where the tables' texts come from: the file system, unless a caller hands them in.
snd_table_reader_t g_tableReader;

// The parsed table of a file; false and a message when it is missing.
bool ParseTableFile(const char *path, snd_csv_table_t *table) {
  // The handed-in reader replaces the file system entirely; a path it refuses is not looked for on
  // disk.
  if (g_tableReader) {
    std::string text;
    if (!g_tableReader(path, &text)) {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: unable to load file '%s'\n", path);
      return false;
    }
    *table = SND_ParseCsv(text.data(), static_cast<int>(text.size()), path);
    // True means only that the text was obtained. Text that yields no table comes back with
    // rowCount 0, which each loader tests for itself.
    return true;
  }
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: unable to load file '%s'\n", path);
    return false;
  }
  *table = SND_ParseCsv(static_cast<const char *>(buffer), length, path);
  // The buffer can go at once because SND_ParseCsv copies the text, and the table's cells point
  // into that copy.
  FS_FreeFile(buffer);
  return true;
}

// Records are moved as raw bytes, so they must be trivially copyable, and the comparison reads
// each record's start as its name, so name must be the first member. Callers pass the full array,
// unused slots included; SND_CompareGlobalNames moves those to the end.
void SortByName(void *base, int count, size_t size) {
  // A stable insertion sort keeps equal names in file order; the tables are small.
  auto *bytes = static_cast<char *>(base);
  char *tmp = static_cast<char *>(alloca(size));
  for (int i = 1; i < count; ++i) {
    memcpy(tmp, bytes + i * size, size);
    int j = i - 1;
    // The strict > is what keeps the sort stable: an equal name stops the shift, and the later
    // record lands behind the earlier one.
    while (j >= 0 && SND_CompareGlobalNames(bytes + j * size, tmp) > 0) {
      memcpy(bytes + (j + 1) * size, bytes + j * size, size);
      --j;
    }
    memcpy(bytes + (j + 1) * size, tmp, size);
  }
}

// Ignores case and compares at most 32 characters. Unnamed slots are skipped, so an empty name
// never matches one. Of several equal names the first is found, which after the stable sort is
// also the first in the file.
template <typename T>
int FindByName(const T *items, int count, const char *name) {
  for (int i = 0; i < count; ++i)
    if (items[i].name[0] && !I_strnicmp(items[i].name, name, 32)) return i;
  return -1;
}

// One data row of the reverb or effect file through its column table.
void SetCsvRow(const snd_csv_column_t *columns, int count, const snd_csv_table_t &table, const char *path, int row,
               void *record) {
  // A mismatch drops the row, and the record keeps the defaults its loader wrote beforehand.
  if (table.columnCount != count) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: in %s row %d has %d columns, expected %d\n", path, row,
                   table.columnCount, count);
    return;
  }
  // Indexed by position in the column table, not in the file, so a column table passed here may
  // have at most 32 entries.
  bool present[32] = {};
  for (int column = 0; column < table.columnCount; ++column) {
    const char *header = table.Cell(0, column);
    if (!header) break;
    // A rejected value still returns the column's index. Only an unknown header gives -1, so a bad
    // value is not reported a second time as an unknown column.
    int index = SND_SetCsvField(columns, count, path, header, table.Cell(row, column), row, record);
    if (index < 0)
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s has unknown column '%s'\n", path, header);
    else
      present[index] = true;
  }
  for (int i = 0; i < count; ++i)
    if (columns[i].required && !present[i])
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s is missing column '%s'\n", path, columns[i].name);
}

// Gains are stored source by source: the gain from source s to output o is at s * destinationCount
// + o. The defaults send mono to left and right, and stereo straight through.
void InitSpeakerMap(snd_speaker_map_t *map) {
  memset(map->layouts, 0, sizeof(map->layouts));
  const int counts[SND_SPEAKER_LAYOUTS][2] = {{1, 2}, {2, 2}, {1, 6}, {2, 6}};
  for (int i = 0; i < SND_SPEAKER_LAYOUTS; ++i) {
    map->layouts[i].sourceCount = counts[i][0];
    map->layouts[i].destinationCount = counts[i][1];
  }
  map->layouts[0].gains[0] = map->layouts[0].gains[1] = 1;
  map->layouts[1].gains[0] = map->layouts[1].gains[3] = 1;
  map->layouts[2].gains[0] = map->layouts[2].gains[1] = 1;
  // With six outputs, the second source's row starts at index 6, so its right output is 1 * 6 + 1
  // = 7.
  map->layouts[3].gains[0] = map->layouts[3].gains[7] = 1;
}

// A falloff of 1 - x * x sampled at steps of 1/7: point 0 is (0, 1), point 7 is (1, 0).
void SetDefaultCurve(snd_curve_t *curve) {
  curve->pointCount = SND_CURVE_MAX_POINTS;
  for (int i = 0; i < SND_CURVE_MAX_POINTS; ++i) {
    const float x = static_cast<float>(i) / 7.0f;
    curve->points[i] = {x, 1.0f - x * x};
  }
}

// Column 0 is the name, followed by x, y pairs: point i takes columns 1 + 2i and 2 + 2i. The cells
// are used unchecked, so SND_CheckCsvCells must have passed the row first.
void ParseCurveRow(const snd_csv_table_t &table, int row, snd_curve_t *curve) {
  I_strncpyz(curve->name, table.Cell(row, 0), sizeof(curve->name));
  curve->pointCount = SND_CURVE_MAX_POINTS;
  bool counted = false;
  for (int i = 0; i < SND_CURVE_MAX_POINTS; ++i) {
    curve->points[i].x = static_cast<float>(atof(table.Cell(row, 1 + i * 2)));
    curve->points[i].y = static_cast<float>(atof(table.Cell(row, 2 + i * 2)));
    // Every row has cells for the full number of points, so a shorter curve fills the rest by
    // repeating its last x. With x values 0, 0.5, 1, 1, 1 the repeat is seen at i = 3 and
    // pointCount becomes 3. Neighbouring points inside the count therefore never share an x, which
    // SND_EvaluateCurve needs for its division.
    if (!counted && i >= 1 && curve->points[i].x == curve->points[i - 1].x) {
      curve->pointCount = i;
      counted = true;
    }
  }
}
}  // namespace

// The list must end with a null pointer. The words no and yes come back as "no,yes".
std::string SND_JoinWords(const char *const *words) {
  std::string list;
  for (int w = 0; words[w]; ++w) list += std::string(w ? "," : "") + words[w];
  return list;
}

// Orders names without regard to case over their first 32 characters, but puts an empty name after
// every other one. Sorting a partly filled table thus leaves the used slots packed at the front.
int SND_CompareGlobalNames(const char *a, const char *b) {
  if (!*a) return *b ? 1 : 0;
  if (!*b) return -1;
  return I_strnicmp(a, b, 32);
}

snd_driver_globals_t *SND_CurrentGlobals() { return g_currentGlobals; }
void SND_SetCurrentGlobals(snd_driver_globals_t *globals) { g_currentGlobals = globals; }
snd_driver_globals_t *SND_AliasLoaderGlobals() { return &g_aliasLoaderGlobals; }

// Makes one private copy of the text, normalises it, counts rows and columns, then cuts it into
// cells in place. The cells point into that copy, so they live only as long as the table. Commas
// always separate; there is no quoting. Null or empty input and any failure give a table with no
// rows.
snd_csv_table_t SND_ParseCsv(const char *source, int length, const char *path) {
  snd_csv_table_t table;
  if (!source || length <= 0) return table;
  table.text = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
  char *text = table.text.get();
  memcpy(text, source, static_cast<size_t>(length));
  text[length] = 0;
  // Both steps keep the length, so line ends of any style become one newline. "a\r\nb" turns into
  // "a\n\nb" and then "a \nb"; the blank left behind is trimmed with the cell. Blank lines between
  // rows vanish the same way and make no rows.
  for (int i = 0; i < length; ++i)
    if (text[i] == '\r') text[i] = '\n';
  for (int i = 0; i + 1 < length; ++i)
    if (text[i] == '\n' && text[i + 1] == '\n') text[i] = ' ';
  // Comment lines: a '#' as the very first character of a line.
  for (int i = 0; i < length; ++i) {
    if (text[i] != '#' || (i > 0 && text[i - 1] != '\n')) continue;
    while (i < length && text[i] != '\n') text[i++] = ' ';
    // The comment's own newline is blanked too. The text after it is then preceded only by blanks,
    // which Trim removes, and the comment adds no row.
    if (i < length) text[i] = ' ';
  }
  // Rows are counted by their newlines, and the widest row sets the column count for all. A line
  // with n commas has n + 1 cells, hence the start at 1.
  int rows = 0, columns = 0, cells = 1;
  bool hashBeforeComma = false, sawComma = false;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++rows;
      columns = std::max(columns, cells);
      cells = 1;
      hashBeforeComma = sawComma = false;
    } else if (c == '#' && !sawComma) {
      // Commas after a '#' in a line's first cell are not counted, so such a line cannot widen the
      // table.
      hashBeforeComma = true;
    } else if (c == ',') {
      sawComma = true;
      if (!hashBeforeComma) ++cells;
    }
  }
  if (!rows || !columns) return snd_csv_table_t{};
  // Many lines and one long one in a file would ask for more cells than memory holds, whose
  // indices would pass the int range.
  if (int64_t{rows} * columns > SND_CSV_MAX_CELLS) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s has %d rows of up to %d columns: too many cells\n", path, rows,
                   columns);
    return snd_csv_table_t{};
  }
  // Starting from null makes the missing cells at the end of a short row look the same as empty
  // ones.
  table.cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), nullptr);
  char *cursor = text;
  char *end = text + length;
  for (int row = 0; row < rows; ++row) {
    // Ending the line with a terminator keeps the strchr below from finding a comma in the next
    // row.
    char *lineEnd = static_cast<char *>(memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
    if (!lineEnd) {
      Com_PrintError(CON_CHANNEL_SOUND, "Parse error at end of %s\n", path);
      return snd_csv_table_t{};
    }
    *lineEnd = 0;
    int column = 0;
    char *cell = cursor;
    while (true) {
      char *comma = strchr(cell, ',');
      if (comma) *comma = 0;
      // A cell with nothing in it counts as missing, as a short row's cells do.
      if (column < columns) {
        char *trimmed = Trim(cell);
        table.cells[static_cast<size_t>(row * columns + column)] = *trimmed ? trimmed : nullptr;
      }
      else if (column == columns)
        Com_PrintError(CON_CHANNEL_SOUND, "Parse error in %s too many columns \n", path);
      // Counting goes on past the last column, so an overlong row is reported once, when column
      // equals columns, and its further cells are dropped silently.
      ++column;
      if (!comma) break;
      cell = comma + 1;
    }
    cursor = lineEnd + 1;
  }
  table.columnCount = columns;
  table.rowCount = rows;
  return table;
}

// Checks just the first rowCount rows, so a loader that has capped its rows does not fail on ones
// it will not read. It stops at the first missing cell; the message counts rows and columns from
// 1.
bool SND_CheckCsvCells(const snd_csv_table_t &table, int rowCount, const char *path) {
  for (int row = 0; row < rowCount; ++row)
    for (int column = 0; column < table.columnCount; ++column)
      if (!table.Cell(row, column)) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Parse error row %d column %d of %s\n", row + 1, column + 1, path);
        return false;
      }
  return true;
}

// Converts one cell and writes it at the column's offset in the record. An empty, malformed or
// out-of-range value leaves the field alone, so the caller must fill in defaults first. Returns
// the column's index, or -1 if no column has that header.
int SND_SetCsvField(const snd_csv_column_t *columns, int count, const char *path, const char *columnName,
                    const char *value, int row, void *record) {
  int index = -1;
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(columns[i].name, columnName)) {
      index = i;
      break;
    }
  if (index < 0) return -1;
  const snd_csv_column_t &column = columns[index];
  char *field = static_cast<char *>(record) + column.offset;
  if (!value || !*value) {
    if (column.required)
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s row %d had empty required column %s", path, row, column.name);
    return index;
  }
  switch (column.kind) {
    case SND_CSV_TEXT:
      // Overlong text is refused, not cut: a name column of size 32 takes up to 31 characters and
      // its terminator.
      if (static_cast<int>(strlen(value)) > column.maxLength - 1) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s string too long: %s (max %d) col '%s' row %d\n", path, value,
                       column.maxLength - 1, column.name, row);
      } else {
        I_strncpyz(field, value, column.maxLength);
      }
      break;
    case SND_CSV_FLOAT: {
      float f = 0;
      char extra;
      // The extra %c catches trailing characters: "0.5" converts one item and passes, "0.5x"
      // converts two and "abc" none. The range test is written negated so that a NaN, for which
      // every comparison is false, is rejected too.
      if (sscanf(value, "%f%c", &f, &extra) != 1 || !(f >= column.min && f <= column.max)) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s invalid value %s [%f, %f] col '%s' row %d\n", path, value,
                       static_cast<double>(column.min), static_cast<double>(column.max), column.name, row);
      } else {
        memcpy(field, &f, sizeof(f));
      }
      break;
    }
    case SND_CSV_INT: {
      int n = 0;
      char extra;
      const int lo = static_cast<int>(column.min), hi = static_cast<int>(column.max);
      if (sscanf(value, "%d%c", &n, &extra) != 1 || n < lo || n > hi) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s invalid value %s [%d, %d] col '%s' row %d\n", path, value, lo,
                       hi, column.name, row);
      } else {
        memcpy(field, &n, sizeof(n));
      }
      break;
    }
    // Stores the matched word's position as an int, so the target field must be int-sized.
    case SND_CSV_ENUM: {
      for (int w = 0; column.words[w]; ++w)
        if (!I_stricmp(column.words[w], value)) {
          memcpy(field, &w, sizeof(w));
          return index;
        }
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown %s '%s'; should be one of %s\n", path,
                     column.name, value, SND_JoinWords(column.words).c_str());
      break;
    }
  }
  return index;
}

// Every slot gets its defaults before the file is touched, so a failed load still leaves usable,
// silent patches. One missing cell anywhere in the file refuses all of it.
bool SND_LoadReverbPatches(snd_driver_globals_t *globals) {
  for (snd_reverb_patch_t &patch : globals->reverbPatches) {
    patch.name[0] = 0;
    memcpy(&patch.room, kI3dl2Defaults, sizeof(kI3dl2Defaults));
  }
  const char *path = "soundaliases/globals/reverb.csv";
  snd_csv_table_t table;
  if (!ParseTableFile(path, &table)) return false;
  if (!table.rowCount || !SND_CheckCsvCells(table, table.rowCount, path)) return false;
  // Row 0 holds the headers, so data row n goes to slot n - 1 until the sort moves it.
  int rows = table.rowCount - 1;
  if (rows > SND_MAX_REVERB_PATCHES) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Too many rooms in %s. found %d, maximum is %d\n", path, rows,
                   SND_MAX_REVERB_PATCHES);
    rows = SND_MAX_REVERB_PATCHES;
  }
  for (int row = 1; row <= rows; ++row)
    SetCsvRow(kReverbColumns, Count(kReverbColumns), table, path, row, &globals->reverbPatches[row - 1]);
  // Indices into the patches are meaningful only after this sort.
  SortByName(globals->reverbPatches, SND_MAX_REVERB_PATCHES, sizeof(snd_reverb_patch_t));
  if (FindByName(globals->reverbPatches, SND_MAX_REVERB_PATCHES, "default") < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s does not have a patch called 'default'\n", path);
    return false;
  }
  return true;
}

namespace {
void DefaultBuses(snd_driver_globals_t *globals) {
  for (snd_bus_t &bus : globals->buses) bus = snd_bus_t{"", 1.0f, 70, 0, 1, 0, 0, 0, 0};
}

// Returns true even when single fields were rejected and reported. The buses are not sorted: a
// bus's index is its row in the file less one, also after loading.
bool StoreBuses(snd_driver_globals_t *globals, const snd_csv_table_t &table, const char *path) {
  if (!table.rowCount) return false;
  int rows = table.rowCount - 1;
  if (rows > SND_MAX_GLOBAL_BUSES) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Too many busses in %s. found %d, maximum is %d\n", path, rows,
                   SND_MAX_GLOBAL_BUSES);
    rows = SND_MAX_GLOBAL_BUSES;
  }
  for (int row = 1; row <= rows; ++row) {
    bool present[Count(kBusColumns)] = {};
    for (int column = 0; column < table.columnCount; ++column) {
      const char *header = table.Cell(0, column);
      // A missing header cell ends the row's reading, and columns to its right are ignored.
      if (!header) break;
      int index = SND_SetCsvField(kBusColumns, Count(kBusColumns), path, header, table.Cell(row, column), row,
                                  &globals->buses[row - 1]);
      if (index < 0)
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s has unknown column '%s'\n", path, header);
      else
        present[index] = true;
    }
    for (int i = 0; i < Count(kBusColumns); ++i)
      if (kBusColumns[i].required && !present[i])
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s is missing column '%s'\n", path, kBusColumns[i].name);
  }
  return true;
}
}  // namespace

bool SND_LoadBuses(snd_driver_globals_t *globals) {
  DefaultBuses(globals);
  const char *path = "soundaliases/globals/bus.csv";
  snd_csv_table_t table;
  if (!ParseTableFile(path, &table)) return false;
  return StoreBuses(globals, table, path);
}

// Replaces only the buses when globals are already current; otherwise it clears the alias loader's
// own globals and makes them current. Null text means the default buses and succeeds, while text
// without a complete row returns false with the defaults in place.
bool SND_LoadBusTableText(const char *text) {
  snd_driver_globals_t *globals = SND_CurrentGlobals();
  if (!globals) {
    globals = SND_AliasLoaderGlobals();
    memset(globals, 0, sizeof(*globals));
    globals->name = "singleton";
    SND_SetCurrentGlobals(globals);
  }
  DefaultBuses(globals);
  if (!text) return true;
  const snd_csv_table_t table = SND_ParseCsv(text, static_cast<int>(strlen(text)), "bus.csv");
  return StoreBuses(globals, table, "bus.csv");
}

// This file has no header line: row 0 is already a curve. Curves stored before a failure stay in
// the table.
bool SND_LoadCurves(snd_driver_globals_t *globals) {
  for (snd_curve_t &curve : globals->curves) {
    curve.name[0] = 0;
    SetDefaultCurve(&curve);
  }
  const char *path = "soundaliases/globals/curves.csv";
  snd_csv_table_t table;
  if (!ParseTableFile(path, &table)) return false;
  if (!table.rowCount) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: empty csv %s.\n", path);
    return false;
  }
  // The name plus an x and a y for each point.
  constexpr int kColumns = 1 + SND_CURVE_MAX_POINTS * 2;
  if (table.columnCount != kColumns) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: curve csv %s should have %d cols had %d.\n", path, kColumns,
                   table.columnCount);
    return false;
  }
  int rows = table.rowCount;
  if (rows > SND_MAX_CURVES) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Too many curves in %s. found %d, maximum is %d\n", path, rows,
                   SND_MAX_CURVES);
    rows = SND_MAX_CURVES;
  }
  if (!SND_CheckCsvCells(table, rows, path)) return false;
  for (int row = 0; row < rows; ++row) {
    snd_curve_t *curve = &globals->curves[row];
    ParseCurveRow(table, row, curve);
    // Falling x values are only reported. The curve stays loaded, and SND_EvaluateCurve copes with
    // an x that no segment covers.
    for (int i = 1; i < curve->pointCount; ++i)
      if (curve->points[i - 1].x > curve->points[i].x) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: csv %s curve %s must have increasing x values\n", path,
                       curve->name);
        break;
      }
  }
  SortByName(globals->curves, SND_MAX_CURVES, sizeof(snd_curve_t));
  if (FindByName(globals->curves, SND_MAX_CURVES, "default") < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s does not have a curve called 'default'\n", path);
    return false;
  }
  if (FindByName(globals->curves, SND_MAX_CURVES, "defaultmin") < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s does not have a curve called 'defaultmin' (default min curve)\n",
                   path);
    return false;
  }
  return true;
}

// A map is spread over several rows, one for each source channel of a layout. The first row with a
// new name claims a free slot and gathers all rows of that name; later rows with it are then
// skipped.
bool SND_LoadSpeakerMaps(snd_driver_globals_t *globals) {
  for (snd_speaker_map_t &map : globals->speakerMaps) {
    map.name[0] = 0;
    InitSpeakerMap(&map);
  }
  const char *path = "soundaliases/globals/speakermap.csv";
  snd_csv_table_t table;
  if (!ParseTableFile(path, &table)) return false;
  if (!table.rowCount) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: empty csv %s.\n", path);
    return false;
  }
  static const char *const kHeader[] = {"name", "src_count", "dst_count", "src_channel", "left", "right",
                                        "center", "lfe", "leftsurround", "rightsurround"};
  if (table.columnCount != Count(kHeader)) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: csv %s should have %d cols had %d.\n", path, Count(kHeader),
                   table.columnCount);
    return false;
  }
  // Columns are read by position here, not by header, so the header row must match in order,
  // ignoring case.
  for (int column = 0; column < Count(kHeader); ++column) {
    const char *cell = table.Cell(0, column);
    if (!cell || I_stricmp(cell, kHeader[column])) {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: csv %s col %d must be %s not %s\n", path, column, kHeader[column],
                     cell ? cell : "null");
      return false;
    }
  }
  constexpr int kMaxRows = 192;
  int rows = table.rowCount;
  if (rows > kMaxRows) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Too many maps in %s. found %d, maximum is %d\n", path, rows,
                   SND_MAX_SPEAKER_MAPS);
    rows = kMaxRows;
  }
  if (!SND_CheckCsvCells(table, rows, path)) return false;
  bool haveDefault = false;
  for (int row = 1; row < rows; ++row) {
    const char *name = table.Cell(row, 0);
    bool known = false;
    for (const snd_speaker_map_t &map : globals->speakerMaps)
      if (map.name[0] && !I_strnicmp(map.name, name, 32)) known = true;
    if (known) continue;
    snd_speaker_map_t *map = nullptr;
    for (snd_speaker_map_t &slot : globals->speakerMaps)
      if (!slot.name[0]) {
        map = &slot;
        break;
      }
    // With every slot taken, rows with further names are dropped without a message.
    if (!map) continue;
    I_strncpyz(map->name, name, sizeof(map->name));
    if (!I_stricmp(map->name, "default")) haveDefault = true;
    const int counts[SND_SPEAKER_LAYOUTS][2] = {{1, 2}, {2, 2}, {1, 6}, {2, 6}};
    for (int i = 0; i < SND_SPEAKER_LAYOUTS; ++i) {
      map->layouts[i].sourceCount = counts[i][0];
      map->layouts[i].destinationCount = counts[i][1];
    }
    // Only the source channels that have a row are overwritten; the others keep the gains from
    // InitSpeakerMap.
    for (int other = 1; other < rows; ++other) {
      if (I_stricmp(table.Cell(other, 0), name)) continue;
      const int s = atoi(table.Cell(other, 1));
      const int d = atoi(table.Cell(other, 2));
      const int c = atoi(table.Cell(other, 3));
      if (d == 0) continue;
      // A row must name one of the four layouts and one of its source channels: anything else
      // would write outside the map.
      const snd_speaker_layout_t *found = SND_FindSpeakerLayout(map, s, d);
      if (!found || c < 0 || c >= s) {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "ERROR: csv %s map %s row %d: src_count %d, dst_count %d and src_channel %d name no layout\n",
                       path, map->name, other, s, d, c);
        continue;
      }
      auto *layout = const_cast<snd_speaker_layout_t *>(found);
      // A row with dst_count 1 is given the two-output layout by SND_FindSpeakerLayout, and the
      // smaller count then writes only its left gain. Six outputs read columns 4 to 9, the last of
      // the ten.
      const int outputs = std::min(d, layout->destinationCount);
      for (int o = 0; o < outputs; ++o)
        layout->gains[c * layout->destinationCount + o] = static_cast<float>(atof(table.Cell(other, 4 + o)));
    }
  }
  if (!haveDefault) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s must have a default entry\n", path);
    return false;
  }
  SortByName(globals->speakerMaps, SND_MAX_SPEAKER_MAPS, sizeof(snd_speaker_map_t));
  return true;
}

// Follows the same steps as the reverb patches, with zeroed records as the defaults.
bool SND_LoadEffectPatches(snd_driver_globals_t *globals) {
  for (snd_effect_patch_t &patch : globals->effectPatches) patch = snd_effect_patch_t{};
  const char *path = "soundaliases/globals/effects.csv";
  snd_csv_table_t table;
  if (!ParseTableFile(path, &table)) return false;
  if (!table.rowCount || !SND_CheckCsvCells(table, table.rowCount, path)) return false;
  int rows = table.rowCount - 1;
  if (rows > SND_MAX_EFFECT_PATCHES) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Too many effects in %s. found %d, maximum is %d\n", path, rows,
                   SND_MAX_EFFECT_PATCHES);
    rows = SND_MAX_EFFECT_PATCHES;
  }
  for (int row = 1; row <= rows; ++row)
    SetCsvRow(kEffectColumns, Count(kEffectColumns), table, path, row, &globals->effectPatches[row - 1]);
  SortByName(globals->effectPatches, SND_MAX_EFFECT_PATCHES, sizeof(snd_effect_patch_t));
  if (FindByName(globals->effectPatches, SND_MAX_EFFECT_PATCHES, "default") < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s does not have a patch called 'default'\n", path);
    return false;
  }
  return true;
}

// The reader sits in a file-wide variable for the length of the call, so no other table load may
// run at the same time. Clearing it afterwards returns later loads to the file system.
void SND_LoadGlobalsWith(snd_driver_globals_t *globals, snd_table_reader_t reader) {
  g_tableReader = reader;
  SND_LoadGlobals(globals);
  g_tableReader = nullptr;
}

// Clears everything first, so pointers and indices into the old contents no longer hold. A table
// that fails is reported and the others still load, each over the defaults its loader sets.
void SND_LoadGlobals(snd_driver_globals_t *globals) {
  memset(globals, 0, sizeof(*globals));
  globals->name = "singleton";
  if (!SND_LoadReverbPatches(globals)) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: reverb failed to load\n");
  if (!SND_LoadBuses(globals)) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: buses failed to load\n");
  if (!SND_LoadCurves(globals)) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: curves failed to load\n");
  if (!SND_LoadSpeakerMaps(globals)) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: speaker maps failed to load\n");
  if (!SND_LoadEffectPatches(globals)) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: effects failed to load\n");
}

// Piecewise linear, held flat outside the first and last points. On the default curve x = 0.5 lies
// midway between 3/7 and 4/7, so t is 0.5 and the result is the mean of 0.816 and 0.673, about
// 0.745.
float SND_EvaluateCurve(const snd_curve_t *curve, float x) {
  // The clamp keeps p[n - 1] inside the array: a zeroed curve with pointCount 0 is read as its
  // single first point.
  const int n = std::clamp(curve->pointCount, 1, SND_CURVE_MAX_POINTS);
  const snd_curve_point_t *p = curve->points;
  if (x <= p[0].x) return p[0].y;
  if (x >= p[n - 1].x) return p[n - 1].y;
  for (int i = 1; i < n; ++i) {
    if (p[i - 1].x <= x && x <= p[i].x) {
      const float t = (x - p[i - 1].x) / (p[i].x - p[i - 1].x);
      return (1 - t) * p[i - 1].y + t * p[i].y;
    }
  }
  // Reached when x is NaN, or when the x values are out of order and no segment spans it.
  Com_PrintError(CON_CHANNEL_SOUND, "invalid curve data in curve '%s'\n", curve->name);
  return p[n - 1].y;
}

// A mono output has no layout of its own and falls back to the two-output one for the same
// sources. Callers must therefore take the stride from the layout's destinationCount, not from the
// count they asked for. Null when nothing fits.
const snd_speaker_layout_t *SND_FindSpeakerLayout(const snd_speaker_map_t *map, int sourceCount,
                                                  int destinationCount) {
  for (const snd_speaker_layout_t &layout : map->layouts)
    if (layout.sourceCount == sourceCount && layout.destinationCount == destinationCount) return &layout;
  if (destinationCount == 1)
    for (const snd_speaker_layout_t &layout : map->layouts)
      if (layout.sourceCount == sourceCount && layout.destinationCount == 2) return &layout;
  return nullptr;
}

// Lays the gains out again for another output count, since the stride changes with it: the 1 at
// index 3 of a two-by-two layout moves to index 7 for six outputs. Outputs the layout lacks get 0,
// and surplus ones are dropped.
snd_speaker_layout_t SND_ExpandSpeakerLayout(const snd_speaker_layout_t *layout, int destinationCount) {
  snd_speaker_layout_t matrix{};
  matrix.sourceCount = layout->sourceCount;
  matrix.destinationCount = destinationCount;
  for (int s = 0; s < layout->sourceCount; ++s)
    for (int o = 0; o < destinationCount; ++o) {
      const int at = s * destinationCount + o;
      // The matrix holds 16 gains, so two sources fit with up to eight outputs; anything beyond is
      // left out.
      if (at < 0 || at >= 16) continue;
      matrix.gains[at] = o < layout->destinationCount ? layout->gains[s * layout->destinationCount + o] : 0.0f;
    }
  return matrix;
}

int SND_FindBusIndex(const char *name) {
  const snd_driver_globals_t *globals = g_currentGlobals;
  if (!globals || !name) return -1;
  return FindByName(globals->buses, SND_MAX_GLOBAL_BUSES, name);
}

int SND_FindCurveIndex(const char *name) {
  const snd_driver_globals_t *globals = g_currentGlobals;
  if (!globals || !name) return -1;
  return FindByName(globals->curves, SND_MAX_CURVES, name);
}

// Falls back to 0 where the other index lookups give -1, so the result can index the maps without
// a test. A null or empty name asks for "default".
int SND_FindSpeakerMapIndex(const char *name) {
  const snd_driver_globals_t *globals = g_currentGlobals;
  if (!globals) return 0;
  if (!name || !*name) name = "default";
  const int index = FindByName(globals->speakerMaps, SND_MAX_SPEAKER_MAPS, name);
  return index < 0 ? 0 : index;
}

// Returns a pointer into the current globals, which a reload overwrites or reorders.
const snd_reverb_patch_t *SND_FindReverbRoom(const char *name) {
  const snd_driver_globals_t *globals = g_currentGlobals;
  if (!globals || !name) return nullptr;
  const int index = FindByName(globals->reverbPatches, SND_MAX_REVERB_PATCHES, name);
  return index < 0 ? nullptr : &globals->reverbPatches[index];
}

int SND_GetBusCount() {
  if (SND_Disabled() || g_snd.noDevice || (Dvar_GetIntByName("dedicated") != 0) || !g_currentGlobals) return 0;
  // Counts up to the first unnamed slot, relying on the file's rows filling the slots from the
  // front.
  int count = 0;
  while (count < SND_MAX_GLOBAL_BUSES && g_currentGlobals->buses[count].name[0]) ++count;
  return count;
}

// A slot within range but unused gives an empty string; null means no globals or an index out of
// range.
const char *SND_GetBusName(int bus) {
  if (!g_currentGlobals || bus < 0 || bus >= SND_MAX_GLOBAL_BUSES) return nullptr;
  return g_currentGlobals->buses[bus].name;
}

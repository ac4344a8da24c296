// Sound alias files: "soundaliases/*.csv" read per load kind (0 menus, 1 client game, 2 server),
// filtered by load spec and platform, sorted with duplicates removed and built into alias lists.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sound/snd_local.h"

// One table per load kind, pointing into the g_storage entry of the same kind. A load reads each
// csv into alias_row_t rows, lets SortRows drop duplicates and hands the rest to BuildTables,
// which fills the storage and then publishes its pointers here. The tables own nothing, so their
// pointers last only as long as that storage. The loaded flag is kept apart from the pointers:
// BuildTables carries it over, and the load and unload functions set and clear it.
snd_alias_table_t g_sndAliasTables[SND_ALIAS_KINDS];

namespace {
// The ids index kColumnNames and alias_row_t::seen, so the order here must match the name table
// entry for entry. COL_NONE is 0 so that a plain truth test on an id skips unknown columns. The
// four falloff ids must also stay consecutive, because ParseColumn subtracts the first of them to
// pick a slot.
enum column_id_t {
  COL_NONE = 0,
  COL_NAME = 1,
  COL_SEQUENCE,
  COL_FILE,
  COL_SUBTITLE,
  COL_VOL_MIN,
  COL_VOL_MAX,
  COL_PITCH_MIN,
  COL_PITCH_MAX,
  COL_DIST_MIN,
  COL_DIST_MAX,
  COL_DIST_REVERB_MAX,
  COL_BUS,
  COL_PRIORITY,
  COL_SPATIALIZED,
  COL_TYPE,
  COL_LOOP,
  COL_PROBABILITY,
  COL_LOADSPEC,
  COL_MASTERSLAVE,
  COL_SECONDARY,
  COL_CHAIN,
  COL_VOLUME_FALLOFF,
  COL_REVERB_FALLOFF,
  COL_VOLUME_MIN_FALLOFF,
  COL_REVERB_MIN_FALLOFF,
  COL_STARTDELAY,
  COL_SPEAKERMAP,
  COL_REVERB,
  COL_LFE,
  COL_CENTER,
  COL_ENVELOP_MIN,
  COL_ENVELOP_MAX,
  COL_ENVELOP_PERCENTAGE,
  COL_REAL_DELAY,
  COL_DISTANCE_LPF,
  COL_MATURE,
  COL_STAY_OCCLUDED,
  COL_MIN_PRIORITY,
  COL_MAX_PRIORITY,
  COL_MIN_PRIORITY_THRESHOLD,
  COL_MAX_PRIORITY_THRESHOLD,
  COL_COMPRESSION,
  COL_PLATFORM,
  COL_CONE_INNER,
  COL_CONE_OUTER,
  COL_CONE_OUTER_LEVEL,
  COL_CYL_INNER,
  COL_CYL_OUTER,
  COL_CYL_OUTER_LEVEL,
  COL_REVERB_SEND,
  COL_LIMIT_COUNT,
  COL_LIMIT_TYPE,
  COL_ENTITY_LIMIT_COUNT,
  COL_ENTITY_LIMIT_TYPE,
  COL_TEAM_VOL_MOD,
  COL_TEAM_PITCH_MOD,
  COL_RANDOMIZE_TYPE,
  COL_OCCLUSION_LEVEL,
  COL_OCCLUSION_WET_DRY,
  COL_MOVE_TYPE,
  COL_MOVE_TIME,
  COL_DOPPLER,
  COL_ISBIG,
  COL_COUNT
};

// Header names by column id, compared without regard to case. Entry 0 is a placeholder for
// COL_NONE, and the lookups start at 1 so that a blank header cell never matches it.
const char *const kColumnNames[COL_COUNT] = {"",
                                             "name",
                                             "sequence",
                                             "file",
                                             "subtitle",
                                             "vol_min",
                                             "vol_max",
                                             "pitch_min",
                                             "pitch_max",
                                             "dist_min",
                                             "dist_max",
                                             "dist_reverb_max",
                                             "bus",
                                             "priority",
                                             "spatialized",
                                             "type",
                                             "loop",
                                             "probability",
                                             "loadspec",
                                             "masterslave",
                                             "secondaryaliasname",
                                             "chainaliasname",
                                             "volumefalloffcurve",
                                             "reverb_falloff_curve",
                                             "volume_min_falloff_curve",
                                             "reverb_min_falloff_curve",
                                             "startdelay",
                                             "speakermap",
                                             "reverb",
                                             "lfe percentage",
                                             "center percentage",
                                             "envelop_min",
                                             "envelop_max",
                                             "envelop percentage",
                                             "real_delay",
                                             "distance_lpf",
                                             "mature",
                                             "stay_occluded",
                                             "min_priority",
                                             "max_priority",
                                             "min_priority_threshold",
                                             "max_priority_threshold",
                                             "compression",
                                             "platform",
                                             "cone_inner_angle",
                                             "cone_outer_angle",
                                             "cone_outer_level",
                                             "cyl_inner_radius",
                                             "cyl_outer_radius",
                                             "cyl_outer_level",
                                             "reverb_send",
                                             "limit_count",
                                             "limit_type",
                                             "entity_limit_count",
                                             "entity_limit_type",
                                             "team_vol_mod",
                                             "team_pitch_mod",
                                             "randomize_type",
                                             "occlusion_level",
                                             "occlusion_wet_dry",
                                             "move_type",
                                             "move_time",
                                             "doppler",
                                             "isbig"};

// The platform this program runs on is "pc"; the other names are neutral stand-ins.
const char *const kPlatforms[] = {"console_a", "console_b", "console_c", "pc"};
// Index into kPlatforms; SND_MatchPlatform tests platform cells against this one name only.
constexpr int kCurrentPlatform = 3;

// The word order sets the stored value, which is the index plus one: loaded is 1, streamed 2 and
// primed 3. BuildTables compares against 3 for primed, so a new word belongs at the end. The
// closing null ends the loops over these lists.
const char *const kTypes[] = {"loaded", "streamed", "primed", nullptr};
// ParseEnum stores the index of the matched word, so reordering this list or the ones below
// changes what the alias fields and flag bits mean.
const char *const kLimitTypes[] = {"none", "oldest", "reject", "priority", nullptr};
const char *const kMoveTypes[] = {"none", "left_player", "right_player", "left_shot", "right_shot", nullptr};
const char *const kMature[] = {"both", "yes", "no", nullptr};
// Indexes here become bit numbers in randomizeType: volume is 1, pitch 2 and variant 4.
const char *const kRandomize[] = {"volume", "pitch", "variant", nullptr};

// One csv line while it is being parsed. Strings stay here as std::string, and the pointer members
// of the alias are filled in only by BuildTables, once the text has been copied into storage that
// outlives the row.
struct alias_row_t {
  std::string sourcePath;
  std::string name, secondary, chain, subtitle, file;
  // Tells a subtitle cell that was given from a blank one, so BuildTables can leave a null pointer
  // for the latter.
  bool hasSubtitle = false;
  int sequence = 0;
  snd_alias_t a{};
  float coneInner = 0, coneOuter = 0;
  bool error = false;
  // Combined verdict of the loadspec and platform cells. Each can only turn it off, so the order
  // of the two columns does not matter.
  bool loadSpec = true;
  // Set on rows made from a "_##" file name; ResolveGroup folds such rows by file before it
  // compares sequences.
  bool variant = false;
  int sharesWith = -1;
  // Columns already parsed on this line. It catches a header that repeats a column, and lets
  // vol_min and pitch_min know whether their maximum came first.
  bool seen[COL_COUNT] = {};
};

// Everything the tables of one kind point at. Strings, lists, sounds, primed records and data sit
// in deques because push_back on a deque leaves references to existing elements valid, and
// pointers to them are handed out while more are added. The aliases and files are vectors, so they
// must get their full size before a pointer into them is taken.
struct kind_storage_t {
  std::vector<snd_alias_t> aliases;
  std::deque<snd_alias_list_t> lists;
  std::vector<snd_file_t> files;
  std::deque<std::string> strings;
  std::deque<loaded_sound_t> sounds;
  std::deque<snd_stream_data_t> primed;
  std::deque<std::vector<uint8_t>> data;
};
// Shared pointers, because on a running server the client game kind takes over the server's
// storage rather than building its own. The memory goes when the last kind holding it lets go.
std::shared_ptr<kind_storage_t> g_storage[SND_ALIAS_KINDS];
// Whether "snd_list" is registered now, so that it is neither added twice nor removed when absent.
bool g_listCommandAdded;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a signed char above 127 would give.
std::string Lowered(const char *text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// Sets the values a blank cell leaves in place, since ReadAliasText never passes blank cells to
// ParseColumn. The curve and speaker map defaults are looked up by name, so the sound globals must
// be current before a row is made.
void InitRow(alias_row_t *row, const char *path) {
  row->sourcePath = path;
  snd_alias_t &a = row->a;
  a.volMin = a.volMax = 1;
  a.pitchMin = a.pitchMax = 1;
  // distMax stays 0 here, which ValidateRow takes as unset and replaces with five times distMin:
  // 600 for this default.
  a.distMin = 120;
  a.probability = 1;
  a.slavePercentage = 1;
  a.reverbSend = 0.5f;
  a.teamVolMod = a.teamPitchMod = 1;
  a.occlusionLevel = 0.5f;
  a.occlusionWetDry = 0.5f;
  a.cylOuterLevel = 1;
  // A row is spatialized, low-pass filtered by distance and of type 1, loaded, until its cells say
  // otherwise.
  a.flags = SND_FLAG_SPATIALIZED | SND_FLAG_DISTANCE_LPF | (1u << SND_FLAG_TYPE_SHIFT);
  a.volumeFalloffCurve = SND_FindCurveIndex("default");
  a.reverbFalloffCurve = a.volumeFalloffCurve;
  a.volumeMinFalloffCurve = SND_FindCurveIndex("defaultmin");
  a.reverbMinFalloffCurve = a.volumeMinFalloffCurve;
  a.speakerMap = SND_FindSpeakerMapIndex("default");
}

// Accepts at most 63 letters, digits and underscores. An empty string passes, but blank cells do
// not get here from ReadAliasText.
bool ValidName(const char *path, const char *column, const char *value) {
  if (strlen(value) >= 64) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n", path,
                   column, value, 63);
    return false;
  }
  for (const char *c = value; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is an invalid name string\n", path,
                     column, value);
      return false;
    }
  return true;
}

// A file cell names a file under "sound/": one that is absolute or climbs out is refused.
bool SafeFileName(const char *value) {
  // Refuses a leading slash of either kind and a drive prefix such as "c:".
  if (value[0] == '/' || value[0] == '\\' || (isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':'))
    return false;
  // Two dots in a row are refused anywhere, so a name like "a..b.wav" fails as well as "../b.wav".
  return !strstr(value, "..");
}

// Matches without regard to case and gives the word's index. On an unknown word it reports the
// valid ones, stores 0 and returns false, so callers may use the output either way.
bool ParseEnum(const char *path, const alias_row_t &row, const char *column, const char *value,
               const char *const *words, int *out) {
  for (int w = 0; words[w]; ++w)
    if (!I_stricmp(words[w], value)) {
      *out = w;
      return true;
    }
  Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias %s file %s: Unknown %s '%s'; should be %s\n",
                 row.name.c_str(), path, column, value, SND_JoinWords(words).c_str());
  *out = 0;
  return false;
}

// Reads text with atof, so a cell without a number counts as 0 and passes wherever 0 lies in the
// range. Out of range, the output is clamped and the result is false; through ParseColumn that
// drops the row.
bool FloatRange(const char *path, const char *column, const char *value, float lo, float hi, float *out) {
  float f = static_cast<float>(atof(value));
  if (f < lo || f > hi) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%f' is not within the range of '%f'-'%f'.\n",
                   path, column, static_cast<double>(f), static_cast<double>(lo), static_cast<double>(hi));
    *out = std::clamp(f, lo, hi);
    return false;
  }
  *out = f;
  return true;
}

// Integer twin of FloatRange. Text without a number reads as 0, which a range starting at 1, such
// as the limit counts, refuses.
bool IntRange(const char *path, const char *column, const char *value, int lo, int hi, int *out) {
  int n = atoi(value);
  if (n < lo || n > hi) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%d' is not within the range of '%d'-'%d'.\n",
                   path, column, n, lo, hi);
    *out = std::clamp(n, lo, hi);
    return false;
  }
  *out = n;
  return true;
}

// Sets or clears one flag bit from a lower-case "yes" or "no", after leading blanks. Only the
// start of the cell is compared, so "yes " with a trailing space also works. Any other token is
// reported and leaves the flag at its earlier value, without rejecting the row.
void YesNo(const alias_row_t &row, const char *column, const char *value, uint32_t bit, uint32_t *flags) {
  while (*value == ' ' || *value == '\t') ++value;
  if (!strncmp(value, "yes", 3))
    *flags |= bit;
  else if (!strncmp(value, "no", 2))
    *flags &= ~bit;
  else
    Com_PrintError(CON_CHANNEL_SOUND, "Invalid token '%s' in column '%s' for alias '%s'\n", value, column,
                   row.name.c_str());
}

// Replaces one packed field and leaves the other bits alone. The mask is the unshifted field
// width, for example 127 for a 7-bit field, and the value is cut to it so that it cannot spill
// into the neighbouring field.
void SetBits(uint32_t *flags, int shift, uint32_t mask, int value) {
  *flags = (*flags & ~(mask << shift)) | ((static_cast<uint32_t>(value) & mask) << shift);
}

// Columns that hold one float within a range.
struct float_column_t {
  int id;
  float lo, hi;
  float snd_alias_t::*field;
};
// ParseColumn searches this table before its switch, so a column listed here never reaches a case.
// vol_min is left out because it also sets the maximum.
const float_column_t kFloatColumns[] = {
    {COL_VOL_MAX, 0, 1, &snd_alias_t::volMax},
    {COL_LFE, 0, 1, &snd_alias_t::lfePercentage},
    {COL_CENTER, 0, 1, &snd_alias_t::centerPercentage},
    {COL_ENVELOP_PERCENTAGE, -1, 1, &snd_alias_t::envelopPercentage},
    {COL_MIN_PRIORITY, 0, 127, &snd_alias_t::minPriority},
    {COL_MAX_PRIORITY, 0, 127, &snd_alias_t::maxPriority},
    {COL_MIN_PRIORITY_THRESHOLD, 0, 1, &snd_alias_t::minPriorityThreshold},
    {COL_MAX_PRIORITY_THRESHOLD, 0, 1, &snd_alias_t::maxPriorityThreshold},
    {COL_CYL_INNER, 0, 100000, &snd_alias_t::cylInnerRadius},
    {COL_CYL_OUTER, 0, 100000, &snd_alias_t::cylOuterRadius},
    {COL_CYL_OUTER_LEVEL, 0, 1, &snd_alias_t::cylOuterLevel},
    {COL_REVERB_SEND, 0, 1, &snd_alias_t::reverbSend},
    {COL_TEAM_VOL_MOD, 0, 1, &snd_alias_t::teamVolMod},
    {COL_TEAM_PITCH_MOD, 0, 1, &snd_alias_t::teamPitchMod},
    {COL_OCCLUSION_LEVEL, 0, 1, &snd_alias_t::occlusionLevel},
    {COL_OCCLUSION_WET_DRY, -1, 1, &snd_alias_t::occlusionWetDry},
    {COL_MOVE_TIME, 0, 100, &snd_alias_t::moveTime},
};

// One cell; false rejects the row.
bool ParseColumn(const char *path, const char *mapName, alias_row_t &row, int id, const char *value) {
  snd_alias_t &a = row.a;
  const char *column = kColumnNames[id];
  if (row.seen[id]) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Duplicate entries for the '%s' column\n", path,
                   column);
    return false;
  }
  // Marked before the value is parsed, so a second cell of the same column is refused even when
  // the first one failed.
  row.seen[id] = true;
  for (const float_column_t &entry : kFloatColumns)
    if (entry.id == id) return FloatRange(path, column, value, entry.lo, entry.hi, &(a.*entry.field));
  int n = 0;
  float f = 0;
  switch (id) {
    case COL_NAME:
      // Kept even when refused, so that the row counts as named and only it is dropped.
      row.name = value;
      return ValidName(path, column, value);
    case COL_SECONDARY:
      if (!ValidName(path, column, value)) return false;
      row.secondary = value;
      return true;
    case COL_CHAIN:
      if (!ValidName(path, column, value)) return false;
      row.chain = value;
      return true;
    case COL_SEQUENCE:
      // Rows of one name are ordered by this number, and two rows that share it compete in
      // ResolveGroup.
      row.sequence = atoi(value);
      return true;
    case COL_FILE:
      if (strlen(value) >= 64) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n", path,
                       column, value, 63);
        return false;
      }
      // Stored before the check below, so that a refused path still counts as a named file.
      // ReadAliasText then drops this row alone instead of ending the file for want of a file
      // name.
      row.file = value;
      if (!SafeFileName(value)) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: file '%s' must be a path inside sound/\n",
                       path, value);
        return false;
      }
      return true;
    case COL_SUBTITLE:
      // Subtitles are limited to 7-bit characters; the cast keeps higher bytes from comparing as
      // negative numbers.
      for (const char *c = value; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 128) {
          Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Subtitle '%s' has invalid character '%c' ascii %i\n",
                         path, value, *c, static_cast<unsigned char>(*c));
          return false;
        }
      row.subtitle = value;
      row.hasSubtitle = true;
      return true;
    case COL_VOL_MIN:
      if (!FloatRange(path, column, value, 0, 1, &a.volMin)) return false;
      // A lone vol_min gives a fixed volume: 0.5 makes the range 0.5 to 0.5. If vol_max was read
      // earlier on the line it is kept, and if it comes later it overwrites this value.
      if (!row.seen[COL_VOL_MAX]) a.volMax = a.volMin;
      return true;
    case COL_PITCH_MIN:
      a.pitchMin = static_cast<float>(atof(value));
      // Same rule as for the volume: the minimum also serves as the maximum unless pitch_max has
      // been read already.
      if (!row.seen[COL_PITCH_MAX]) a.pitchMax = a.pitchMin;
      return true;
    case COL_PITCH_MAX:
      a.pitchMax = static_cast<float>(atof(value));
      return true;
    case COL_DIST_MIN:
      a.distMin = static_cast<float>(atof(value));
      return true;
    case COL_DIST_MAX:
      a.distMax = static_cast<float>(atof(value));
      return true;
    case COL_DIST_REVERB_MAX:
      a.distReverbMax = static_cast<float>(atof(value));
      return true;
    case COL_BUS: {
      // The bus is stored as an index in a 6-bit field, so the lookup needs the globals' bus list
      // to be loaded.
      const int bus = SND_FindBusIndex(value);
      if (bus < 0) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound file %s alias %s: Unknown bus '%s'\n", path, row.name.c_str(),
                       value);
        return false;
      }
      SetBits(&a.flags, SND_FLAG_BUS_SHIFT, 63, bus);
      return true;
    }
    case COL_PRIORITY: {
      const bool ok = IntRange(path, column, value, 0, 127, &n);
      // The clamped number is stored even when the range check failed; the row is then rejected
      // through ok.
      SetBits(&a.flags, SND_FLAG_PRIORITY_SHIFT, 127, n);
      return ok;
    }
    case COL_SPATIALIZED:
      if (!I_stricmp(value, "3d") || !I_stricmp(value, "spatialized")) {
        a.flags |= SND_FLAG_SPATIALIZED;
      } else if (!I_stricmp(value, "2d") || !I_stricmp(value, "nonspatialized")) {
        a.flags &= ~SND_FLAG_SPATIALIZED;
      } else {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "ERROR: Sound alias file %s: Unknown sound spatialized type '%s'; valid values are either "
                       "blank, '3d', or 'spatialized' for true, or either '2d' or 'nonspatialized' for false.\n",
                       path, value);
        return false;
      }
      return true;
    case COL_TYPE: {
      int type = -1;
      // Stores the word's position plus one, so "streamed" gives 2. The value -1 means that no
      // word matched.
      for (int w = 0; kTypes[w]; ++w)
        if (!I_stricmp(kTypes[w], value)) type = w + 1;
      if (type < 0) {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "ERROR: Sound alias file %s: Unknown sound type '%s'; should be primed, streamed or loaded\n",
                       path, value);
        return false;
      }
      SetBits(&a.flags, SND_FLAG_TYPE_SHIFT, 3, type);
      return true;
    }
    case COL_LOOP:
      // Both bits are cleared first so the cell fully decides the loop mode. An rlooping sound
      // carries both flags, so a test for SND_FLAG_LOOPING alone finds both looping kinds.
      a.flags &= ~(SND_FLAG_LOOPING | SND_FLAG_RLOOPING);
      if (!I_stricmp(value, "looping")) {
        a.flags |= SND_FLAG_LOOPING;
      } else if (!I_stricmp(value, "rlooping")) {
        // The branch after this one relies on I_stricmp returning nonzero for a difference: it is
        // entered for anything except "nonlooping", which needs no bits set.
        a.flags |= SND_FLAG_LOOPING | SND_FLAG_RLOOPING;
      } else if (I_stricmp(value, "nonlooping")) {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "ERROR: Sound alias file %s: Unknown sound looping type '%s'; valid values are 'looping, "
                       "rlooping, nonlooping'.\n",
                       path, value);
        return false;
      }
      return true;
    case COL_PROBABILITY:
      a.probability = static_cast<float>(atof(value));
      return true;
    case COL_LOADSPEC:
      // Joined with the earlier verdict, so a row already refused for its platform cannot be let
      // in again by its load spec.
      row.loadSpec = row.loadSpec && SND_MatchLoadSpec(mapName, "all_mp", value, path);
      return true;
    case COL_MASTERSLAVE:
      // Any cell but "master" is taken as a slave with its percentage, so "0.4" sets the slave
      // flag and a percentage of 0.4.
      if (!I_stricmp(value, "master")) {
        a.flags |= SND_FLAG_MASTER;
        return true;
      }
      a.flags |= SND_FLAG_SLAVE;
      a.slavePercentage = static_cast<float>(atof(value));
      if (a.slavePercentage < 0 || a.slavePercentage > 1) {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "ERROR: Sound alias file %s: SlavePercentage'%f' is not within the range of '%f'-'%f'.\n", path,
                       static_cast<double>(a.slavePercentage), 0.0, 1.0);
        return false;
      }
      return true;
    case COL_VOLUME_FALLOFF:
    case COL_REVERB_FALLOFF:
    case COL_VOLUME_MIN_FALLOFF:
    case COL_REVERB_MIN_FALLOFF: {
      const int curve = SND_FindCurveIndex(value);
      // An unknown curve is reported but does not drop the row. The -1 is stored, and ValidateRow
      // replaces it for the two reverb curves.
      if (curve < 0) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown curve '%s'\n", path, value);
      // The slots follow the order of the column ids: for the reverb falloff column the difference
      // is 1, which picks the second entry.
      int *slots[] = {&a.volumeFalloffCurve, &a.reverbFalloffCurve, &a.volumeMinFalloffCurve, &a.reverbMinFalloffCurve};
      *slots[id - COL_VOLUME_FALLOFF] = curve;
      return true;
    }
    case COL_STARTDELAY:
      a.startDelay = atoi(value);
      return true;
    case COL_SPEAKERMAP: {
      // The name is checked against the current globals first, so an unknown map, or no globals at
      // all, is reported and falls back to index 0 while the row stays.
      const snd_driver_globals_t *globals = SND_CurrentGlobals();
      bool found = false;
      if (globals)
        for (const snd_speaker_map_t &map : globals->speakerMaps)
          if (map.name[0] && !I_strnicmp(map.name, value, 32)) found = true;
      if (!found) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown speakermap '%s'\n", path, value);
        a.speakerMap = 0;
      } else {
        a.speakerMap = SND_FindSpeakerMapIndex(value);
      }
      return true;
    }
    case COL_REVERB:
      // Searched as substrings, so one cell may name both options, in either order and with any
      // separator.
      if (strstr(value, "fulldrylevel")) a.flags |= SND_FLAG_FULLDRYLEVEL;
      if (strstr(value, "nowetlevel")) a.flags |= SND_FLAG_NOWETLEVEL;
      return true;
    case COL_ENVELOP_MIN:
      a.envelopMin = static_cast<float>(atof(value));
      return true;
    case COL_ENVELOP_MAX:
      a.envelopMax = static_cast<float>(atof(value));
      return true;
    case COL_REAL_DELAY:
      YesNo(row, column, value, SND_FLAG_REAL_DELAY, &a.flags);
      return true;
    case COL_DISTANCE_LPF:
      YesNo(row, column, value, SND_FLAG_DISTANCE_LPF, &a.flags);
      return true;
    case COL_DOPPLER:
      YesNo(row, column, value, SND_FLAG_DOPPLER, &a.flags);
      return true;
    case COL_ISBIG:
      YesNo(row, column, value, SND_FLAG_ISBIG, &a.flags);
      return true;
    case COL_MATURE: {
      // An unknown word leaves n at 0, the index of "both", so neither flag is set. With "both" a
      // row also carries neither flag.
      const bool ok = ParseEnum(path, row, column, value, kMature, &n);
      a.flags &= ~(SND_FLAG_MATURE_YES | SND_FLAG_MATURE_NO);
      if (n == 1) a.flags |= SND_FLAG_MATURE_YES;
      if (n == 2) a.flags |= SND_FLAG_MATURE_NO;
      return ok;
    }
    case COL_STAY_OCCLUDED:
    // These two columns are known, so their headers raise no error, but their cells change nothing
    // in the row.
    case COL_COMPRESSION:
      return true;
    case COL_PLATFORM:
      // Only a result above 0 keeps the row. A blank platform cell never gets here, so such a row
      // stays on every platform.
      row.loadSpec = row.loadSpec && SND_MatchPlatform(value, path, row.name.c_str()) > 0;
      return true;
    case COL_CONE_INNER:
      // The smallest accepted angle is 1, which leaves the 0 from the row's defaults to mean that
      // the cell was blank.
      return FloatRange(path, column, value, 1, 360, &row.coneInner);
    case COL_CONE_OUTER:
      return FloatRange(path, column, value, 1, 360, &row.coneOuter);
    case COL_CONE_OUTER_LEVEL:
      return FloatRange(path, column, value, 0, 1, &f);
    case COL_LIMIT_COUNT:
      return IntRange(path, column, value, 1, 256, &a.limitCount);
    case COL_LIMIT_TYPE:
      return ParseEnum(path, row, column, value, kLimitTypes, &a.limitType);
    case COL_ENTITY_LIMIT_COUNT:
      return IntRange(path, column, value, 1, 256, &a.entityLimitCount);
    case COL_ENTITY_LIMIT_TYPE:
      return ParseEnum(path, row, column, value, kLimitTypes, &a.entityLimitType);
    case COL_RANDOMIZE_TYPE: {
      // strtok_r writes into the text it splits, so it works on a copy of the cell.
      std::string words(value);
      bool ok = true;
      char *save = nullptr;
      for (char *word = strtok_r(words.data(), " \t", &save); word; word = strtok_r(nullptr, " \t", &save)) {
        if (ParseEnum(path, row, column, word, kRandomize, &n))
          a.randomizeType |= 1 << n;
        else
          ok = false;
      }
      return ok;
    }
    case COL_MOVE_TYPE: {
      const bool ok = ParseEnum(path, row, column, value, kMoveTypes, &n);
      SetBits(&a.flags, SND_FLAG_MOVE_TYPE_SHIFT, 7, n);
      return ok;
    }
    default:
      return true;
  }
}

// Checks that need more than one cell, run after the whole line is parsed because columns may come
// in any order. It also repairs some values in place: swapped pitch or volume limits, a blank
// distance and missing reverb curves. False drops the row.
bool ValidateRow(alias_row_t &row) {
  snd_alias_t &a = row.a;
  const char *name = row.name.c_str();
  const char *path = row.sourcePath.c_str();
  // Limits given the wrong way round are swapped, so 1.2 and 0.8 become 0.8 and 1.2. Swapping
  // first means the test below sees the smaller of the two.
  if (a.pitchMin > a.pitchMax) std::swap(a.pitchMin, a.pitchMax);
  if (a.pitchMin <= 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has pitch_min %g <= 0 in %s\n", name,
                   static_cast<double>(a.pitchMin), path);
    return false;
  }
  if (a.volMin > a.volMax) std::swap(a.volMin, a.volMax);
  if (a.volMin < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has vol_min %g < 0 in %s\n", name,
                   static_cast<double>(a.volMin), path);
    return false;
  }
  // A blank or zero dist_max becomes five times the minimum, so dist_min 200 gives 1000. This must
  // come before the comparison below, which would otherwise refuse each row without a dist_max.
  if (a.distMax == 0) a.distMax = 5 * a.distMin;
  if (a.distMax < a.distMin) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has dist_min %g <= dist_max %g in %s\n", name,
                   static_cast<double>(a.distMin), static_cast<double>(a.distMax), path);
    return false;
  }
  if (a.distMin <= 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has dist_min %g <= 0\n", name,
                   static_cast<double>(a.distMin));
    return false;
  }
  // The reverb distance is never shorter than the dry one; a blank cell, read as 0, therefore
  // takes the value of distMax. It depends on distMax being final at this point.
  if (a.distReverbMax < a.distMax) a.distReverbMax = a.distMax;
  if (a.envelopMax < a.envelopMin) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has envelop_min %g <= envelop_max %g in %s\n", name,
                   static_cast<double>(a.envelopMin), static_cast<double>(a.envelopMax), path);
    return false;
  }
  if (a.envelopMin < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has envelop_min %g < 0 in %s\n", name,
                   static_cast<double>(a.envelopMin), path);
    return false;
  }
  // Blank angles are both 0 and pass.
  if (row.coneInner > row.coneOuter) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has cone_inner_angle(%3.0f) > cone_outer_angle (%3.0f) in %s\n",
                   name, static_cast<double>(row.coneInner), static_cast<double>(row.coneOuter), path);
    return false;
  }
  if (a.cylInnerRadius > a.cylOuterRadius) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has cyl_inner_radius(%3.0f) > cyl_outer_radius (%3.0f)in %s\n",
                   name, static_cast<double>(a.cylInnerRadius), static_cast<double>(a.cylOuterRadius), path);
    return false;
  }
  // The -1 comes from a curve name that was not found; the reverb then follows the curve used for
  // the volume.
  if (a.reverbFalloffCurve == -1) a.reverbFalloffCurve = a.volumeFalloffCurve;
  if (a.reverbMinFalloffCurve == -1) a.reverbMinFalloffCurve = a.volumeMinFalloffCurve;
  return true;
}

// Expands a row whose file held "_##" into one row per matching file in the folder of that name.
// With "weapons/shot_##.wav" the caller passes "weapons/shot", so "sound/weapons/shot" is listed
// and "shot_01.wav" there yields the file "weapons/shot/shot_01.wav". The row must not be an
// element of the vector, since push_back may move the elements.
void AddVariants(std::vector<alias_row_t> &rows, const alias_row_t &row) {
  const std::string &f = row.file;
  const std::string folder = "sound/" + f;
  const size_t slash = f.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? f : f.substr(slash + 1);
  int count = 0;
  const char **names = FS_ListFiles(folder.c_str(), "", true, &count);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    std::string entry = names[i];
    const size_t dot = entry.find_last_of('.');
    const std::string stem = dot == std::string::npos ? entry : entry.substr(0, dot);
    // A match is the base name plus exactly three characters before the extension, compared
    // without regard to case: base "shot" has 4, so the stem must have 7, as "shot_01" has.
    if (stem.size() != base.size() + 3 || I_strnicmp(stem.c_str(), base.c_str(), static_cast<int>(base.size())))
      continue;
    // The extension is always written as ".wav", whatever the listed file has.
    const std::string file = f + "/" + stem + ".wav";
    // The length limit is checked again because the folder and file parts make the name longer
    // than the cell was.
    if (file.size() >= 64) {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n",
                     row.sourcePath.c_str(), "file", file.c_str(), 63);
      continue;
    }
    alias_row_t copy = row;
    // The position in the folder listing becomes the sequence, replacing the one in the csv.
    // Skipped entries still use up a number, so sequences may have gaps.
    copy.sequence = i;
    copy.file = file;
    rows.push_back(copy);
    ++added;
  }
  if (names) FS_FreeFileList(names);
  if (!added)
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: alias %s in %s had zero variants\n", row.name.c_str(),
                   row.sourcePath.c_str());
}

// Parses one csv text and appends its accepted rows. The path serves error messages and, kept in
// each row, the rule for duplicates between files. A header without name and file columns ends the
// whole text, while a bad cell ends only its row. Each exit after the parse session begins must
// also end it.
void ReadAliasText(std::vector<alias_row_t> &rows, const char *mapName, const char *path, const char *text) {
  Com_BeginParseSession(path);
  Com_SetCSV(true);
  const char *data = text;
  // The header is the first line that is not a comment.
  while (data && *data && (*data == '#' || *data == '\n' || *data == '\r')) Com_SkipRestOfLine(&data);
  std::vector<int> ids;
  // Reads up to 256 header cells. An unknown or blank cell is kept as COL_NONE, because the index
  // in ids is the column's position and a gap would shift the cells after it.
  while (data && *data && *data != '\n' && ids.size() < 256) {
    const char *cell = Com_ParseOnLine(&data);
    int id = COL_NONE;
    for (int c = 1; c < COL_COUNT; ++c)
      if (!I_stricmp(kColumnNames[c], cell)) id = c;
    if (*cell && id == COL_NONE)
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Invalid column name '%s' in %s at column %d\n", cell, path,
                     static_cast<int>(ids.size()));
    ids.push_back(id);
  }
  Com_SkipRestOfLine(&data);
  const bool hasName = std::find(ids.begin(), ids.end(), COL_NAME) != ids.end();
  const bool hasFile = std::find(ids.begin(), ids.end(), COL_FILE) != ids.end();
  if (!hasName || !hasFile) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: missing 'name' and/or 'file' columns\n", path);
    Com_EndParseSession();
    return;
  }
  std::string previous;
  while (data && *data) {
    // Blank lines, comments and lines whose first cell is empty are skipped without an error.
    if (*data == '\n' || *data == '#' || *data == ',' || *data == '\r') {
      Com_SkipRestOfLine(&data);
      continue;
    }
    // A fresh row for each line, so no value carries over from the line before.
    alias_row_t row;
    InitRow(&row, path);
    bool ok = true;
    bool hasLoadSpec = false;
    for (int id : ids) {
      // The data pointer may become null when the text ends inside a line; the columns left are
      // then read as blank.
      const char *cell = data ? Com_ParseOnLine(&data) : "";
      // Blank cells stop here, which keeps the defaults from InitRow and leaves the column
      // unmarked in seen.
      if (!id || !*cell) continue;
      if (id == COL_LOADSPEC) hasLoadSpec = true;
      if (!ParseColumn(path, mapName, row, id, cell)) ok = false;
    }
    Com_SkipRestOfLine(&data);
    // A line without a name or file is taken as a sign that the table is out of step, so reading
    // stops here. Rows accepted before it stay.
    if (row.name.empty() || row.file.empty()) {
      Com_PrintError(CON_CHANNEL_SOUND,
                     "ERROR: Sound alias file '%s': alias entry missing name and/or file. Error details:\n\talias name: "
                     "'%s', sound file: '%s', previous alias in file: '%s'\n",
                     path, row.name.c_str(), row.file.c_str(), previous.c_str());
      break;
    }
    // Without a loadspec cell the empty spec is matched, which accepts each map. The row's own
    // verdict still counts, because its platform cell may have refused it.
    const bool accepted = hasLoadSpec ? row.loadSpec : row.loadSpec && SND_MatchLoadSpec(mapName, "all_mp", "", path);
    if (!accepted || !ok || row.error) continue;
    if (!ValidateRow(row)) continue;
    previous = row.name;
    // Searched only after the row has passed its checks, so the copies made by AddVariants need no
    // validation of their own.
    const size_t variantAt = row.file.find("_##");
    if (variantAt != std::string::npos) {
      // Cuts the name at the marker, dropping the digits' place and the extension:
      // "weapons/shot_##.wav" becomes "weapons/shot".
      row.file.resize(variantAt);
      row.variant = true;
      AddVariants(rows, row);
    } else {
      rows.push_back(row);
    }
  }
  Com_EndParseSession();
}

// Reads "soundaliases/<fileName>" and frees the file buffer after parsing, which is fine because
// the rows hold their own strings. A file that cannot be read adds no rows and prints nothing
// here.
void LoadAliasFile(std::vector<alias_row_t> &rows, const char *mapName, const char *fileName) {
  char path[MAX_OSPATH];
  Com_sprintf(path, sizeof(path), "soundaliases/%s", fileName);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) return;
  ReadAliasText(rows, mapName, path, static_cast<const char *>(buffer));
  FS_FreeFile(buffer);
}

// Makes map and set keys ignore case, so "Shot.wav" and "shot.wav" are one file, in line with the
// I_stricmp comparisons used for sorting.
struct no_case_less_t {
  bool operator()(const std::string &a, const std::string &b) const { return I_stricmp(a.c_str(), b.c_str()) < 0; }
};

// Variant copies among the rows of one file, in the group's order: a variant copy takes the variant
// copies after it until a plain row takes it, and a plain row takes every variant copy after it; the
// one taken goes, and the one kept takes its sequence.
void FoldVariantCopies(std::vector<alias_row_t *> &group, const std::vector<size_t> &rows) {
  // One sweep by the first plain row removes every variant copy after it, so later plain rows have
  // nothing left to take.
  bool swept = false;
  for (size_t k = 0; k < rows.size(); ++k) {
    alias_row_t *a = group[rows[k]];
    if (!a) continue;
    if (a->variant) {
      // The extra test ends the loop once a plain row has taken this copy. The pointer a stays
      // valid after that, since the rows belong to the caller's vector.
      for (size_t m = k + 1; m < rows.size() && group[rows[k]]; ++m) {
        alias_row_t *b = group[rows[m]];
        if (!b) continue;
        if (b->variant) {
          a->sequence = b->sequence;
          group[rows[m]] = nullptr;
        } else {
          b->sequence = a->sequence;
          group[rows[k]] = nullptr;
        }
      }
    } else if (!swept) {
      for (size_t m = k + 1; m < rows.size(); ++m) {
        alias_row_t *b = group[rows[m]];
        if (!b || !b->variant) continue;
        a->sequence = b->sequence;
        group[rows[m]] = nullptr;
      }
      swept = true;
    }
  }
}

// Rows of one name, resolved as the sort's merge meets them: variant copies of one file fold into
// one, equal sequences from two files keep the later file's, twice in one file drops both. Each rule
// meets only rows of one file or of one sequence, so it runs over those alone, in the group's order:
// comparing every pair of a name's rows took seconds for an alias file with many rows of one name.
void ResolveGroup(std::vector<alias_row_t *> &group) {
  // Names without variant rows skip the grouping by file altogether.
  if (std::any_of(group.begin(), group.end(), [](const alias_row_t *row) { return row->variant; })) {
    std::map<std::string, std::vector<size_t>, no_case_less_t> byFile;
    for (size_t i = 0; i < group.size(); ++i) byFile[group[i]->file].push_back(i);
    for (const auto &entry : byFile) FoldVariantCopies(group, entry.second);
  }
  // Of the rows of one sequence, the first stands until a row of a later file takes its place or a
  // row of its own file drops both, with every other row of that sequence from that file.
  std::map<int, std::vector<size_t>> bySequence;
  for (size_t i = 0; i < group.size(); ++i)
    if (group[i]) bySequence[group[i]->sequence].push_back(i);
  std::vector<std::pair<size_t, const alias_row_t *>> duplicates;
  for (const auto &entry : bySequence) {
    // Source files that had this sequence twice. Further rows from such a file are dropped as
    // well: with three rows from a.csv and one from b.csv, only the one from b.csv stands.
    std::set<std::string, no_case_less_t> dropped;
    // The group's size serves as the mark for no standing row, since it is never a valid index.
    size_t standing = group.size();
    for (size_t at : entry.second) {
      alias_row_t *row = group[at];
      if (dropped.count(row->sourcePath)) {
        group[at] = nullptr;
        continue;
      }
      if (standing == group.size()) {
        standing = at;
        continue;
      }
      const alias_row_t *first = group[standing];
      // Later means later in the case-blind order of the paths, not in the order of loading:
      // between "soundaliases/a.csv" and "soundaliases/b.csv" the row from b.csv stays.
      const int order = I_stricmp(first->sourcePath.c_str(), row->sourcePath.c_str());
      if (order == 0) {
        // Saved for the message below. The row pointer stays good after the slot is cleared,
        // because the row itself is not destroyed.
        duplicates.emplace_back(standing, first);
        dropped.insert(first->sourcePath);
        group[standing] = group[at] = nullptr;
        // With both gone the place is open again, so a row from another file further on can still
        // take it.
        standing = group.size();
      } else if (order > 0) {
        group[at] = nullptr;
      } else {
        group[standing] = nullptr;
        standing = at;
      }
    }
  }
  // In the group's order, as a comparison of every pair meets them.
  std::sort(duplicates.begin(), duplicates.end());
  for (const auto &duplicate : duplicates)
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: sound alias file %s: duplicate alias '%s'\n",
                   duplicate.second->sourcePath.c_str(), duplicate.second->name.c_str());
  // Removes the dropped slots before sorting, since the comparison reads through each pointer.
  group.erase(std::remove(group.begin(), group.end(), nullptr), group.end());
  std::stable_sort(group.begin(), group.end(),
                   [](const alias_row_t *a, const alias_row_t *b) { return a->sequence < b->sequence; });
}

// The rows in name order with the duplicate rules applied, and the count of distinct names.
std::vector<alias_row_t *> SortRows(std::vector<alias_row_t> &rows, int *names) {
  std::vector<alias_row_t *> order;
  for (alias_row_t &row : rows) order.push_back(&row);
  // The sort must be stable: within a name the rows keep the order in which they were read, and
  // ResolveGroup works in that order.
  std::stable_sort(order.begin(), order.end(), [](const alias_row_t *a, const alias_row_t *b) {
    return I_stricmp(a->name.c_str(), b->name.c_str()) < 0;
  });
  std::vector<alias_row_t *> sorted;
  *names = 0;
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j < order.size() && !I_stricmp(order[j]->name.c_str(), order[i]->name.c_str())) ++j;
    std::vector<alias_row_t *> group(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
    ResolveGroup(group);
    if (!group.empty()) ++*names;
    sorted.insert(sorted.end(), group.begin(), group.end());
    i = j;
  }
  return sorted;
}

// The loaded sound of a loaded-type file: "sound/<name>" read whole, its bytes kept with the alias
// kind (an unload frees them). Nothing is read while path or probe generation run; a missing file
// keeps a record without data, so that "snd_list" names it.
loaded_sound_t *SND_LoadSoundFile(kind_storage_t &storage, const std::string &file, bool *exists) {
  *exists = false;
  // A null result here means that nothing was tried, unlike a record without data, which stands
  // for a file that could not be read.
  if (SND_Disabled()) return nullptr;
  const std::string lower = Lowered(file.c_str());
  storage.strings.push_back(lower);
  // The record points at the text in storage, so the string has to be pushed first.
  storage.sounds.push_back(loaded_sound_t{storage.strings.back().c_str(), nullptr, 0});
  loaded_sound_t *sound = &storage.sounds.back();
  void *buffer = nullptr;
  const std::string path = "sound/" + lower;
  const int length = FS_ReadFile(path.c_str(), &buffer);
  *exists = length >= 0 && buffer;
  if (!*exists) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound file '%s' not found\n", path.c_str());
    return sound;
  }
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  // The bytes are copied so that the file system's buffer can be given back at once; later
  // additions to the deque do not move them.
  storage.data.emplace_back(bytes, bytes + length);
  FS_FreeFile(buffer);
  sound->data = storage.data.back().data();
  sound->dataSize = static_cast<uint32_t>(length);
  return sound;
}

// Reads the start of a primed file into memory, up to 0x20c00 (134144) bytes. The record's dir and
// name must be set first, since the path is built from them. When the file cannot be opened or
// read, primed stays null and the file can still be named from its record.
void LoadPrimedData(kind_storage_t &storage, snd_file_t *file) {
  constexpr int kPrimedSize = 0x20c00;
  char path[MAX_OSPATH];
  Com_sprintf(path, sizeof(path), "sound/%s/%s", file->u.streamed.dir, file->u.streamed.name);
  fs_handle_t handle = 0;
  if (FS_FOpenFileRead(path, &handle) < 0 || !handle) {
    Com_PrintError(CON_CHANNEL_ERROR, "Sound file '%s' could not be opened.\n", path);
    return;
  }
  // Allocated at full size and zeroed, so a shorter file is followed by zeros; the record keeps
  // the number of bytes actually read.
  std::vector<uint8_t> buffer(kPrimedSize, 0);
  const int got = FS_Read(buffer.data(), kPrimedSize, handle);
  FS_FCloseFile(handle);
  if (got <= 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "Sound file '%s' could not be read.\n", path);
    return;
  }
  // Moving the vector keeps its heap block, so nothing is copied.
  storage.data.push_back(std::move(buffer));
  storage.strings.push_back(path);
  // The primed bytes travel in the stream data record the fast files use.
  storage.primed.push_back(
      snd_stream_data_t{storage.strings.back().c_str(), storage.data.back().data(), static_cast<uint32_t>(got)});
  file->u.streamed.primed = &storage.primed.back();
}

// Rebuilds the table of one kind from parsed rows: it sorts them, gives each distinct file a
// record, then fills aliases, lists and files in name order. The order matters because the arrays
// are sized before pointers into them are taken.
void BuildTables(std::vector<alias_row_t> &rows, int kind) {
  snd_alias_table_t &table = g_sndAliasTables[kind];
  // The table is emptied before its storage is replaced, so it never points at freed memory. The
  // loaded flag is left for the callers to manage.
  table = snd_alias_table_t{nullptr, 0, nullptr, 0, table.loaded};
  auto storage = std::make_shared<kind_storage_t>();
  // Lets go of the storage from an earlier load of this kind; it is freed here unless another kind
  // shares it.
  g_storage[kind] = storage;
  SND_ResetAliasNameTable(0);
  if (rows.empty()) return;
  int names = 0;
  std::vector<alias_row_t *> sorted = SortRows(rows, &names);
  // Rows naming one file with one type share its record.
  std::vector<alias_row_t *> byFile = sorted;
  // Brings rows with the same file and type next to each other, so that one pass can number them.
  // The name is compared last and only settles the order among sharers.
  std::stable_sort(byFile.begin(), byFile.end(), [](const alias_row_t *a, const alias_row_t *b) {
    const int c = I_stricmp(a->file.c_str(), b->file.c_str());
    if (c) return c < 0;
    if (SND_AliasType(&a->a) != SND_AliasType(&b->a)) return SND_AliasType(&a->a) < SND_AliasType(&b->a);
    return I_stricmp(a->name.c_str(), b->name.c_str()) < 0;
  });
  // Indexed by the row's place in the original vector, which a pointer difference gives. Rows
  // removed as duplicates keep -1 and are never looked up.
  std::vector<int> fileOf(rows.size(), -1);
  int files = 0;
  const alias_row_t *distinct = nullptr;
  for (alias_row_t *row : byFile) {
    // A new record starts when the file or the type changes. One file used twice as loaded and
    // once as streamed thus gets two records.
    if (!distinct || I_stricmp(row->file.c_str(), distinct->file.c_str()) ||
        SND_AliasType(&row->a) != SND_AliasType(&distinct->a)) {
      distinct = row;
      ++files;
    }
    fileOf[static_cast<size_t>(row - rows.data())] = files - 1;
  }
  // Sized once for every kept row, as the upper limit, because the lists below hold pointers into
  // this vector.
  storage->aliases.resize(sorted.size());
  storage->files.assign(static_cast<size_t>(files), snd_file_t{});
  std::vector<bool> filled(static_cast<size_t>(files), false);
  // Room for one and a half times the names, rounded up: 5 names give (15 + 1) / 2 = 8.
  SND_ResetAliasNameTable((3 * names + 1) / 2);
  // Copies text into the storage and returns a pointer that lasts as long as it does. Adding to
  // the deque does not move earlier strings, so short ones kept inside the string object stay put
  // as well.
  auto keep = [&](const std::string &text) {
    storage->strings.push_back(text);
    return storage->strings.back().c_str();
  };
  snd_alias_list_t *list = nullptr;
  int out = 0;
  for (alias_row_t *row : sorted) {
    // The rows are sorted by name, so a change of name starts a new list and the aliases of one
    // list lie side by side from its first one.
    if (!list || I_stricmp(list->aliasName, row->name.c_str())) {
      storage->lists.push_back(snd_alias_list_t{keep(row->name), &storage->aliases[static_cast<size_t>(out)], 0});
      list = &storage->lists.back();
      if (!SND_AddAliasList(list->aliasName, list)) {
        Com_PrintError(CON_CHANNEL_SOUND, "ERROR: alias '%s' already added - ignoring\n", row->name.c_str());
        // The list just added is taken back and the alias index has not moved, so the next
        // accepted list starts in the same slot. With no current list, the next row of the refused
        // name tries to register again.
        storage->lists.pop_back();
        list = nullptr;
        continue;
      }
    }
    snd_alias_t &alias = storage->aliases[static_cast<size_t>(out++)];
    alias = row->a;
    alias.aliasName = list->aliasName;
    alias.nameHash = SND_HashName(list->aliasName);
    alias.subtitle = row->hasSubtitle ? keep(row->subtitle) : nullptr;
    alias.secondaryAliasName = row->secondary.empty() ? nullptr : keep(row->secondary);
    alias.chainAliasName = row->chain.empty() ? nullptr : keep(row->chain);
    alias.lastVariant = 0;
    const int fileIndex = fileOf[static_cast<size_t>(row - rows.data())];
    snd_file_t *file = &storage->files[static_cast<size_t>(fileIndex)];
    alias.soundFile = file;
    ++list->count;
    // The first alias to use a file fills its record; the others only point to it.
    if (filled[static_cast<size_t>(fileIndex)]) continue;
    filled[static_cast<size_t>(fileIndex)] = true;
    const int type = SND_AliasType(&row->a);
    file->type = static_cast<uint8_t>(type);
    if (type == SND_FILE_LOADED) {
      bool exists = false;
      file->u.loadedSound = SND_LoadSoundFile(*storage, row->file, &exists);
      file->exists = exists;
    } else {
      file->exists = 1;
      file->nameHash = SND_HashName(row->file.c_str());
      const size_t slash = row->file.find_last_of("/\\");
      // Streamed names are split at the last slash: "weapons/shot.wav" becomes dir "weapons" and
      // name "shot.wav".
      file->u.streamed.dir = keep(slash == std::string::npos ? "" : row->file.substr(0, slash));
      file->u.streamed.name = keep(slash == std::string::npos ? row->file : row->file.substr(slash + 1));
      file->u.streamed.primed = nullptr;
      if (type == 3) LoadPrimedData(*storage, file);
    }
  }
  // Cuts off slots left by refused names. Shrinking a vector does not reallocate it, so the
  // pointers in the lists and the table stay valid.
  storage->aliases.resize(static_cast<size_t>(out));
  table.aliases = storage->aliases.data();
  table.aliasCount = out;
  table.files = storage->files.data();
  table.fileCount = files;
}

// Returns the number of loaded sounds without data. Missing streamed files are marked and reported
// but not counted, and they are looked for only when one of the two dvars is set. With sound
// disabled nothing was read, so the early return keeps every file from counting as missing.
int CountMissingSoundFiles(int kind) {
  if (SND_Disabled() || !g_snd.started || g_snd.noDevice) return 0;
  const snd_alias_table_t &table = g_sndAliasTables[kind];
  int missing = 0;
  const bool touch = Dvar_GetBoolByName("snd_touchStreamFilesOnLoad") || Dvar_GetBoolByName("fs_copyfiles");
  for (int i = 0; i < table.fileCount; ++i) {
    snd_file_t &file = table.files[i];
    if (file.type == SND_FILE_LOADED) {
      if (!file.exists) ++missing;
      continue;
    }
    if (!touch) continue;
    char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "sound/%s/%s", file.u.streamed.dir, file.u.streamed.name);
    fs_handle_t handle = 0;
    const bool found = FS_FOpenFileRead(path, &handle) >= 0 && handle;
    if (handle) FS_FCloseFile(handle);
    // BuildTables sets this to 1 for streamed files without looking; this is where it first
    // reflects the disk.
    file.exists = found;
    if (!found) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Streamed sound file '%s' not found\n", path);
  }
  return missing;
}

// Lists whatever is not of the loaded type, so primed files appear here as well.
void PrintStreamed(int kind) {
  const snd_alias_table_t &table = g_sndAliasTables[kind];
  for (int i = 0; i < table.fileCount; ++i) {
    const snd_file_t &file = table.files[i];
    if (file.type == SND_FILE_LOADED) continue;
    char name[MAX_OSPATH];
    Com_sprintf(name, sizeof(name), "%s\\%s", file.u.streamed.dir, file.u.streamed.name);
    Com_Printf(CON_CHANNEL_SOUND, file.exists ? "%-64s\n" : "%-64s FILE NOT FOUND\n", name);
  }
}

void PrintLoaded(int kind) {
  const snd_alias_table_t &table = g_sndAliasTables[kind];
  double total = 0;
  for (int i = 0; i < table.fileCount; ++i) {
    const snd_file_t &file = table.files[i];
    // The sound record is null when loading ran with sound disabled, so it is checked before its
    // name is used.
    if (file.type != SND_FILE_LOADED || !file.u.loadedSound) continue;
    if (file.exists) {
      Com_Printf(CON_CHANNEL_SOUND, "%-64s %7.1f KB\n", file.u.loadedSound->name,
                 file.u.loadedSound->dataSize / 1024.0);
      // Kept as a double, so large sums do not overflow, and turned into megabytes only when
      // printed.
      total += file.u.loadedSound->dataSize;
    } else {
      Com_Printf(CON_CHANNEL_SOUND, "%-64s FAILED TO LOAD\n", file.u.loadedSound->name);
    }
  }
  Com_Printf(CON_CHANNEL_SOUND, "\ntotal usage %7.3f MB\n", total / 1048576.0);
}

// Covers menus and the client game only; the server's table is not listed.
void SND_List_f() {
  const bool menu = g_sndAliasTables[0].loaded, game = g_sndAliasTables[1].loaded;
  if (menu) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\n________________________________________\ncurrently streamed menu sounds:\n");
    PrintStreamed(0);
  }
  if (game) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "\n________________________________________\ncurrently streamed in-game sounds:\n");
    PrintStreamed(1);
  }
  if (menu) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "________________________________________\ncurrently loaded menu sounds:\n");
    PrintLoaded(0);
  }
  if (game) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\n________________________________________\ncurrently loaded in-game sounds:\n");
    PrintLoaded(1);
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
}

// Handed to Cmd_AddCommand by address, so it has static storage rather than living in the function
// that registers it.
cmd_function_s g_listCommand;
}  // namespace

const char *SND_PlatformName(int index) { return index >= 0 && index < 4 ? kPlatforms[index] : nullptr; }

// Decides whether a row with this spec belongs to the map. A leading '!' turns the meaning round.
// For map "mp_a", "mp_a mp_b" and "all_mp" give true, "!mp_a" and "all_sp" give false; for "mp_c",
// "!mp_a" gives true and "mp_a" false. An empty spec gives true.
bool SND_MatchLoadSpec(const char *mapName, const char *kindString, const char *spec, const char *path) {
  const std::string lowered = Lowered(spec);
  const char *text = lowered.c_str();
  // Only the first character can negate, and it applies to the whole list. A '!' further on is
  // reported and stays part of its token.
  const bool positive = text[0] != '!';
  if (!positive) ++text;
  if (strchr(text, '!'))
    Com_PrintError(CON_CHANNEL_SOUND,
                   "ERROR: Sound alias file %s: '!' can only be the very first character in a loadspec: %s\n", path,
                   spec);
  std::vector<std::string> tokens;
  std::string copy(text);
  char *save = nullptr;
  for (char *token = strtok_r(copy.data(), " \t\r\n", &save); token; token = strtok_r(nullptr, " \t\r\n", &save)) {
    if (strlen(token) >= 256) {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Load spec token too long: %s\n", path, spec);
      continue;
    }
    tokens.emplace_back(token);
  }
  const std::string m = Lowered(mapName);
  auto has = [&](const std::string &word) { return std::find(tokens.begin(), tokens.end(), word) != tokens.end(); };
  if (has("menu")) {
    if (tokens.size() > 1)
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: 'menu' load spec must be by itself: %s\n", path,
                     spec);
    // An empty map name counts as the menu here, so "menu" accepts it and "!menu" refuses it.
    return (has(m) || m.empty()) ? positive : !positive;
  }
  if (!m.empty() && has(m)) return positive;
  if (has(kindString)) return positive;
  // Any token left other than "all_sp" names a map that is not this one, since a match would have
  // returned above.
  bool otherMap = false;
  for (const std::string &token : tokens)
    if (token != "all_sp") otherMap = true;
  if (otherMap) {
    // Specs that name maps never apply to the menu, not even negated ones: "!mp_a" is refused
    // there.
    if (m.empty() || m == "menu") return false;
    return !positive;
  }
  // Only "all_sp" or nothing is left at this point: "all_sp" is refused, while "!all_sp" and an
  // empty spec are accepted.
  return positive ? !has("all_sp") : has("all_sp");
}

// Returns 1 when the cell admits the current platform. "pc" gives 1 and "console_a" 0; "!pc" gives
// 0 and "!console_a" 1, since an exclusion of others implies the rest. At most four tokens within
// the first 63 characters are looked at.
int SND_MatchPlatform(const char *cell, const char *path, const char *aliasName) {
  char text[64];
  I_strncpyz(text, cell, sizeof(text));
  for (char *c = text; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  bool included = false, excluded = false, anyExclusion = false;
  char *save = nullptr;
  int tokens = 0;
  for (char *token = strtok_r(text, " \t\r\n", &save); token && tokens < 4;
       token = strtok_r(nullptr, " \t\r\n", &save), ++tokens) {
    const bool exclusion = token[0] == '!';
    const char *name = exclusion ? token + 1 : token;
    if (exclusion) anyExclusion = true;
    if (!strcmp(name, kPlatforms[kCurrentPlatform])) (exclusion ? excluded : included) = true;
  }
  if (included && excluded) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: file %s alias %s has a platform both excluded and included\n", path,
                   aliasName);
    return 0;
  }
  return !excluded && (included || anyExclusion) ? 1 : 0;
}

// Loads one kind and marks it loaded. The map path is reduced to the bare name that load specs
// use. When no alias files are found, it returns before touching the table or the flag.
void SND_LoadSoundAliases(const char *mapPath, int kind) {
  if (kind < 0 || kind >= SND_ALIAS_KINDS || !mapPath) return;
  std::string map = mapPath;
  // The longer prefix is tried first, because "maps/" would match it too and leave "mp/" in front
  // of the name.
  if (!I_strnicmp(map.c_str(), "maps/mp/", 8))
    map = map.substr(8);
  else if (!I_strnicmp(map.c_str(), "maps/", 5))
    map = map.substr(5);
  const size_t sep = map.find_last_of("/\\");
  const size_t dot = map.find_last_of('.');
  // Cuts the extension only when the dot follows the last separator: "maps/mp/mp_a.bsp" becomes
  // "mp_a", while the dot in "v1.2/test" is left alone.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) map.resize(dot);
  map = Lowered(map.c_str());
  // When this machine also runs the server, its aliases are already in memory, so the client
  // shares the same storage and table pointers and nothing is parsed again.
  if (kind == 1 && Dvar_GetBoolByName("sv_running") && g_sndAliasTables[2].loaded) {
    g_storage[1] = g_storage[2];
    g_sndAliasTables[1] = g_sndAliasTables[2];
  } else {
    int count = 0;
    const char **files = FS_ListFiles("soundaliases", "csv", true, &count);
    if (!files || !count) {
      if (files) FS_FreeFileList(files);
      Com_PrintError(CON_CHANNEL_SOUND, "WARNING: can't find any sound alias files (soundaliases/*.csv)\n");
      return;
    }
    // Must happen before any file is parsed, as the rows look up curves, buses and speaker maps in
    // the current globals.
    if (!SND_CurrentGlobals()) {
      SND_LoadGlobals(SND_AliasLoaderGlobals());
      SND_SetCurrentGlobals(SND_AliasLoaderGlobals());
    }
    // Rows of all files are gathered before the tables are built, because the rules for duplicates
    // compare rows across files.
    std::vector<alias_row_t> rows;
    for (int i = 0; i < count; ++i) LoadAliasFile(rows, map.c_str(), files[i]);
    FS_FreeFileList(files);
    BuildTables(rows, kind);
  }
  SND_ClearAliasCache();
  // The server kind stops here: it has no console listing and no check for missing files.
  if (kind == 2) {
    g_sndAliasTables[kind].loaded = true;
    return;
  }
  if (!g_sndAliasTables[0].loaded && !g_sndAliasTables[1].loaded && !g_listCommandAdded) {
    Cmd_AddCommand("snd_list", SND_List_f, &g_listCommand);
    g_listCommandAdded = true;
  }
  g_sndAliasTables[kind].loaded = true;
  // Counted after the tables are in place. If snd_errorOnMissing is set, missing sounds are fatal
  // for the menus but only drop the game for the client kind.
  const int missing = CountMissingSoundFiles(kind);
  if (missing && Dvar_GetBoolByName("snd_errorOnMissing"))
    Com_Error(kind == 0 ? ERR_FATAL : ERR_DROP, "\x15%i sound file(s) are missing or in a bad format\n", missing);
}

void SND_UnloadSoundAliases(int kind) {
  if (kind < 0 || kind >= SND_ALIAS_KINDS) return;
  // Playback is stopped before the file records are marked as gone.
  SND_StopSounds(0);
  snd_alias_table_t &table = g_sndAliasTables[kind];
  // Clears only the marks of loaded files. The table keeps its pointers and g_storage its memory
  // until the next load of this kind replaces them, so callers have to go by the loaded flag.
  for (int i = 0; i < table.fileCount; ++i)
    if (table.files[i].type == SND_FILE_LOADED) table.files[i].exists = 0;
  table.loaded = false;
  // The command goes with the last of the two kinds it lists; unloading the server kind leaves it
  // alone.
  if ((kind == 0 || kind == 1) && !g_sndAliasTables[0].loaded && !g_sndAliasTables[1].loaded && g_listCommandAdded) {
    Cmd_RemoveCommand("snd_list");
    g_listCommandAdded = false;
  }
}

// Parses a text and returns how many rows are left after the duplicate rules, counting rows rather
// than names. No table is built and no sound file is read, though "_##" names still list their
// folders.
int SND_ReadAliasText(const char *text, const char *path, const char *mapName) {
  std::vector<alias_row_t> rows;
  ReadAliasText(rows, mapName, path, text);
  int names = 0;
  return static_cast<int>(SortRows(rows, &names).size());
}

bool SND_AliasKindLoaded(int kind) { return kind >= 0 && kind < SND_ALIAS_KINDS && g_sndAliasTables[kind].loaded; }

// Gives the column's id, or 0, the value of COL_NONE, for an unknown name. Case is ignored, as it
// is in the header line.
int SND_AliasColumnId(const char *name) {
  for (int c = 1; c < COL_COUNT; ++c)
    if (!I_stricmp(kColumnNames[c], name)) return c;
  return 0;
}

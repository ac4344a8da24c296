// The player's stats: the 8192-byte record in memory, its file "mpdata" in the profile's folder with
// the backup "mpdatabk0000", the stat accessors and commands, fresh defaults, the prestige reset and
// the rank tables.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cl_stats.h"
#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Keeps the player's stats in the global clStats and moves them between memory, the sealed file
// and its backup. A read verifies the file, falls back to the backup once, then checks the
// record's CRC and version; a failure along the way can end in fresh defaults. Changes go through
// CL_SetPlayerStat, which needs the obtained flag and raises modified, and CL_WritePlayerStats
// saves only when both are set. CL_InitStats has to run before the first read, because it
// registers the dvars and console commands used here.
stats_state_t clStats;

namespace {

constexpr const char *STATS_FILE = "mpdata";
constexpr const char *STATS_BACKUP = "mpdatabk0000";

const dvar_t *FindDvar(const char *name) { return Dvar_FindVar(name); }

// A dvar that is not registered counts as off.
bool DvarOn(const char *name) {
  const dvar_t *dvar = FindDvar(name);
  return dvar && Dvar_GetBoolByName(name);
}

bool SkipsStatsFiles() { return DvarOn("r_reflectionProbeGenerate") || DvarOn("g_connectpaths"); }

const char *LocalAppData() { return Dvar_GetStringByName("fs_localAppData"); }

// Checked before a stats path is built, because Profile_GetPath raises a fatal error when no
// profile is active.
bool HasProfile() {
  const dvar_t *profile = FindDvar("com_playerProfile");
  return profile && profile->current.string && profile->current.string[0];
}

// Skips the 4 CRC bytes, so stat offsets count from the start of the 8188 data bytes.
uint8_t *StatData() { return clStats.record + 4; }

// Stores the lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
// GetLittle32 reverses it.
void PutLittle32(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittle32(const uint8_t *in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The profile-relative path of a stats file: "<name>" or "<game folder>/<name>".
void StatsPath(char *out, int size, const char *gameFolder, const char *name) {
  if (gameFolder && gameFolder[0]) Profile_GetPath(out, size, "%s/%s", gameFolder, name);
  else Profile_GetPath(out, size, "%s", name);
}

bool StatsOSPath(const char *qpath, char *out) { return FS_BuildOSPath(LocalAppData(), "players", qpath, out, true); }

// The whole file when it is exactly the stats file's size.
bool ReadStatsImage(const char *qpath, std::vector<uint8_t> &image) {
  // The loaded buffer is freed whether or not the size matches, and image changes only on success.
  void *data = nullptr;
  const int size = FS_ReadFile(qpath, &data);
  const bool ok = size == STATS_FILE_BYTES && data;
  if (ok) image.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
  if (data) FS_FreeFile(data);
  return ok;
}

bool BackupExists(const char *osPath) {
  FILE *f = FS_FileOpenOS(osPath, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// Two game folders agree when they match ignoring case with '\' and '/' alike.
bool SameGameFolder(const char *a, const char *b) {
  for (;; ++a, ++b) {
    char ca = *a == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(*a)));
    char cb = *b == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(*b)));
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// Moves a damaged stats file aside, starts fresh stats and drops to the menus.
[[noreturn]] void CL_HandleCorruptStatsFile(const char *qpath) {
  char osPath[MAX_OSPATH];
  if (StatsOSPath(qpath, osPath)) {
    char resolved[MAX_OSPATH], aside[MAX_OSPATH + 32];
    FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
    // The millisecond count goes before the file name, giving names like "12345mpdata.corrupt".
    snprintf(aside, sizeof(aside), "%s%d.%s", resolved, Sys_Milliseconds(), "corrupt");
    remove(aside);
    rename(resolved, aside);
    // Covers a failed rename: the damaged file must not stay under the name the fresh stats will
    // use.
    remove(resolved);
  }
  // Has to come before Com_Error, which does not come back here.
  CL_ResetPlayerStats();
  Com_Error(ERR_DROP, "PLATFORM_STATSREADERROR");
}

void SetByte(int index, int value) { CL_SetPlayerStat(index, value); }

// Both ends are inclusive. Stats already at zero are skipped, so clearing an empty range leaves
// the modified flag alone.
void ClearRange(int first, int last) {
  for (int i = first; i <= last; ++i)
    if (CL_GetStatRaw(i)) CL_SetPlayerStat(i, 0);
}

void CL_ResetStatRanges() {
  if (!clStats.obtained) return;
  // Some ranges overlap, such as 501-840 with 800-910, which is harmless because a second clear
  // finds zeros. Index 299, the stored version, and 2326, the prestige count, lie outside them
  // all, so a prestige reset keeps both.
  static constexpr int kRanges[][2] = {{290, 298},   {270, 289},   {0, 199},     {501, 840},
                                       {2501, 2840}, {3000, 3149}, {2800, 2910}, {800, 910}};
  for (const auto &range : kRanges) ClearRange(range[0], range[1]);
}

// One default class: ten byte stats from index block, one more at block + 105, and the item stats
// that go with them. In the table below, unlockBytes repeats stats[5], stats[6], stats[7] and
// secondBlockValue, so a changed item has to be changed in both places.
struct default_class_t {
  int block;
  int stats[10];
  int secondBlockValue;
  int unlockBytes[4];
  int unlockInts[5][2];  // index, value; index 0 ends
};

constexpr default_class_t kDefaultClasses[] = {
    {200, {100, 20, 0, 0, 0, 184, 155, 165, 105, 0}, 173, {184, 155, 165, 173}, {{3020, 1}, {3000, 1}, {3105, 1}}},
    {230, {104, 70, 0, 2, 0, 186, 153, 165, 103, 0}, 172, {186, 153, 165, 172},
     {{3070, 1}, {3002, 1}, {3103, 1}, {3104, 1}}},
    {220, {100, 80, 0, 1, 0, 182, 154, 168, 103, 0}, 173, {182, 154, 168, 173}, {{3080, 1}, {3001, 1}, {3103, 1}}},
    {240, {100, 60, 1, 0, 0, 184, 155, 168, 102, 0}, 173, {184, 155, 168, 173},
     {{3060, 3}, {3000, 1}, {3102, 1}}},
    {210, {100, 10, 0, 0, 0, 182, 162, 169, 105, 0}, 173, {182, 162, 169, 173}, {{3010, 1}, {3000, 1}, {3105, 1}}},
};

// Writes each class twice, the second copy 1000 indexes higher. For block 200 that fills 200-209
// and 1200-1209, then puts 173 at 305 and 1305, and sets bytes 184, 155, 165 and 173 to 1. The
// values for indexes below 2000 must stay within 0..255, or CL_SetPlayerStat raises an error.
void CL_SetDefaultClassStats() {
  for (const default_class_t &c : kDefaultClasses) {
    for (int i = 0; i < 10; ++i) {
      SetByte(c.block + i, c.stats[i]);
      SetByte(c.block + i + 1000, c.stats[i]);
    }
    SetByte(c.block + 105, c.secondBlockValue);
    SetByte(c.block + 1105, c.secondBlockValue);
    for (int item : c.unlockBytes) SetByte(item, 1);
    for (const auto &unlock : c.unlockInts)
      if (unlock[0]) CL_SetPlayerStat(unlock[0], unlock[1]);
  }
}

// Registers the dvar first when it does not exist yet, so the value has somewhere to go.
void SetExternalString(const char *name, const char *value) {
  const dvar_t *dvar = FindDvar(name);
  if (!dvar) dvar = Dvar_RegisterString(name, "", DVAR_EXTERNAL, "External Dvar");
  Dvar_SetString(dvar, value);
}

// Clears first and fills afterwards, as the class defaults land inside the cleared ranges. The
// stats must already be marked obtained, or the setter refuses each change.
void CL_SetDefaultStats() {
  CL_ResetStatRanges();
  // Includes experience (2301) and the prestige count (2326), which a full reset drops.
  ClearRange(2300, 2330);
  ClearRange(2350, 2353);
  CL_SetDefaultClassStats();
  // Names are touched only when no mod folder is set.
  if (!Dvar_GetStringByName("fs_game")[0]) {
    SetExternalString("clanName", "");
    CL_SetDefaultClassNames();
  }
  for (int k = 0; k < 5; ++k) {
    SetByte(300 + 10 * k, 0);
    SetByte(1300 + 10 * k, 0);
  }
  ClearRange(251, 255);
  ClearRange(256, 269);
  // Has to follow the class defaults, which set 3000 and 3002 to 1; in the other order the 9 would
  // be lost.
  CL_SetPlayerStat(3000, 9);
  CL_SetPlayerStat(3002, 9);
  CL_SetPlayerStat(3100, 1);
}

// Unlike CL_SetDefaultStats, this clears chosen indexes instead of the whole 2300-2330 block, so
// the prestige count at 2326 survives for the caller to raise.
void CL_ResetStatsForPrestige() {
  CL_ResetStatRanges();
  CL_SetDefaultClassStats();
  if (!Dvar_GetStringByName("fs_game")[0]) CL_SetDefaultClassNames();
  for (int k = 0; k < 6; ++k) {
    SetByte(300 + 10 * k, 0);
    SetByte(1200 + 10 * k, 0);
  }
  ClearRange(251, 255);
  for (int index : {256, 257, 258, 260, 263, 2301}) CL_SetPlayerStat(index, 0);
  CL_SetPlayerStat(3000, 9);
  CL_SetPlayerStat(3002, 9);
  CL_SetPlayerStat(3100, 1);
}

void CL_StatGetCommand() {
  if (Cmd_Argc() < 2) {
    Com_PrintError(CON_CHANNEL_SERVER, "statget usage: statget <index>\n");
    return;
  }
  // atoi turns text that is not a number into 0, so such an argument prints stat 0.
  const int index = atoi(Cmd_GetArg(1));
  Com_Printf(CON_CHANNEL_SYSTEM, "Stat %i: %i\n", index, CL_GetPlayerStat(0, index));
}

void CL_UploadStatsCommand() { CL_WritePlayerStats(); }

void CL_ReadStatsCommand() {
  if (SkipsStatsFiles()) return;
  CL_ReadPlayerStats(Dvar_GetStringByName("fs_game"));
  // Runs after the read, whatever its outcome, and fills in the class names only when none of them
  // is set.
  CL_SetDefaultClassNamesIfEmpty();
}

void CL_PrestigeResetCommand() {
  if (Cmd_Argc() != 1) {
    Com_PrintError(CON_CHANNEL_SERVER, "prestigeReset usage: prestigeReset\n");
    return;
  }
  // Both values are taken before the reset, which sets the experience at 2301 to zero.
  const int experience = CL_GetPlayerStat(0, 2301);
  const int prestige = CL_GetPlayerStat(0, 2326);
  if (CL_GetRankForXp(experience) < 64) {
    Com_PrintError(CON_CHANNEL_SERVER, "prestigeReset not enough experience\n");
    return;
  }
  // A count of 9 may still go up to 10; at 10 the command refuses.
  if (prestige >= 10) {
    Com_PrintError(CON_CHANNEL_SERVER, "prestigeReset max prestige\n");
    return;
  }
  CL_ResetStatsForPrestige();
  CL_SetPlayerStat(2326, prestige + 1);
  // Nothing is saved here; the flag leaves the new state for the next CL_WritePlayerStats.
  clStats.modified = true;
}

// One element per command registered in CL_InitStats, so adding a command means enlarging the
// array.
cmd_function_s g_statCommands[4];

string_table_t *RankTable(const char *name) {
  string_table_t *table = nullptr;
  StringTable_GetAsset(name, &table);
  return table;
}

}  // namespace

// Leaves out the first 4 bytes, where the CRC itself is stored; otherwise storing the result would
// change it.
uint32_t CL_StatsRecordCrc(const uint8_t *record) { return Com_Crc32(0, record + 4, STATS_DATA_BYTES); }

// Leaves gameFolder as it is; CL_InitStats empties that separately.
void CL_ClearStats() {
  memset(clStats.record, 0, sizeof(clStats.record));
  clStats.obtained = false;
  clStats.modified = false;
}

// Indexes 0..1999 are single bytes and 2000..3497 are signed 32-bit values after them. Index 2326
// sits at data offset 2000 + 4 * 326 = 3304, and the last one, 3497, fills 7988..7991. The
// obtained flag is not checked here.
int CL_GetStatRaw(int index) {
  if (index >= 0 && index < STATS_BYTE_COUNT) return StatData()[index];
  if (index >= STATS_BYTE_COUNT && index <= STATS_LAST_INDEX)
    return static_cast<int32_t>(GetLittle32(StatData() + 2000 + 4 * (index - STATS_BYTE_COUNT)));
  return 0;
}

int CL_GetPlayerStat(int, int index) {
  if (!clStats.obtained) return 0;
  return CL_GetStatRaw(index);
}

bool CL_PlayerStatsObtained() { return clStats.obtained; }

// The single path for changing a stat. It does nothing during demo playback, and an index outside
// 0..3497 is ignored without a message.
void CL_SetPlayerStat(int index, int value) {
  if (clientConnections[0].demoplaying) return;
  if (!clStats.obtained) {
    Com_Printf(CON_CHANNEL_CLIENT, "Tried to set stat index %i before we have obtained player stats\n", index);
    return;
  }
  if (index >= 0 && index < STATS_BYTE_COUNT) {
    // A byte stat cannot hold such a value, so 256 is reported as an error instead of being cut to
    // 0.
    if (value < 0 || value > 255) {
      CL_DumpServerCommands();
      Com_Error(ERR_SERVERDISCONNECT, "Trying to set index %i (which is a byte value) to invalid value %i", index,
                value);
    }
    // Writing the value already stored leaves modified unset, which avoids a needless save.
    if (StatData()[index] == value) return;
    StatData()[index] = static_cast<uint8_t>(value);
    clStats.modified = true;
  } else if (index >= STATS_BYTE_COUNT && index <= STATS_LAST_INDEX) {
    uint8_t *at = StatData() + 2000 + 4 * (index - STATS_BYTE_COUNT);
    if (static_cast<int32_t>(GetLittle32(at)) == value) return;
    PutLittle32(at, static_cast<uint32_t>(value));
    clStats.modified = true;
  }
}

// Points at the live record. Its CRC bytes are refreshed when the stats are written, so they can
// lag behind later changes.
const uint8_t *CL_GetStatsRecord() { return clStats.record; }

void CL_SetDefaultClassNames() {
  static constexpr const char *kNames[10][2] = {
      {"customclass1", "CLASS_SLOT1"},        {"customclass2", "CLASS_SLOT2"},
      {"customclass3", "CLASS_SLOT3"},        {"customclass4", "CLASS_SLOT4"},
      {"customclass5", "CLASS_SLOT5"},        {"prestigeclass1", "CLASS_PRESTIGE1"},
      {"prestigeclass2", "CLASS_PRESTIGE2"},  {"prestigeclass3", "CLASS_PRESTIGE3"},
      {"prestigeclass4", "CLASS_PRESTIGE4"},  {"prestigeclass5", "CLASS_PRESTIGE5"},
  };
  for (const auto &entry : kNames) {
    const char *text = Loc_LocalizeMessage(entry[1], "dvar string", 1);
    // Falls back to the message key itself when the lookup gives no text, so the class still gets
    // a name.
    Dvar_SetCommand(entry[0], text && text[0] ? text : entry[1]);
  }
}

void CL_SetDefaultClassNamesIfEmpty() {
  for (const char *name : {"customclass1", "customclass2", "customclass3", "customclass4", "customclass5",
                           "prestigeclass1", "prestigeclass2", "prestigeclass3", "prestigeclass4", "prestigeclass5"}) {
    const dvar_t *dvar = FindDvar(name);
    // One name that is set is enough to leave all ten alone.
    if (dvar && dvar->current.string && dvar->current.string[0]) return;
  }
  CL_SetDefaultClassNames();
}

// image must hold STATS_FILE_BYTES. The folder field fills 24..283 and the record 284..8475.
// Sealing comes last because it works on the filled image.
void CL_BuildStatsFile(uint8_t *image, const uint8_t *record, const char *gameFolder) {
  memset(image, 0, STATS_FILE_BYTES);
  I_strncpyz(reinterpret_cast<char *>(image + STATS_FILE_FOLDER_OFFSET), gameFolder ? gameFolder : "",
             STATS_FILE_FOLDER_BYTES);
  memcpy(image + STATS_FILE_RECORD_OFFSET, record, STATS_RECORD_BYTES);
  Com_StatsSeal(image);
}

bool CL_VerifyStatsFile(uint8_t *image, int size, const char *gameFolder) {
  // The size is tested first, so the magic is never compared against a shorter buffer.
  if (size != STATS_FILE_BYTES || memcmp(image, STATS_MAGIC, sizeof(STATS_MAGIC)) != 0) return false;
  // The seal refuses a bad proof and leaves the image as it was.
  std::vector<uint8_t> copy(image, image + size);
  if (!Com_StatsUnseal(copy.data())) return false;
  char stored[STATS_FILE_FOLDER_BYTES];
  memcpy(stored, copy.data() + STATS_FILE_FOLDER_OFFSET, sizeof(stored));
  // The field comes from a file and may lack a terminator, which SameGameFolder needs in order to
  // stop.
  stored[sizeof(stored) - 1] = 0;
  // A file sealed for one game folder is refused when found in another.
  if (!SameGameFolder(stored, gameFolder ? gameFolder : "")) return false;
  memcpy(image, copy.data(), copy.size());
  return true;
}

// Zeroes the record, applies the defaults and saves them through the usual write path.
void CL_ResetPlayerStats() {
  memset(clStats.record, 0, sizeof(clStats.record));
  PutLittle32(clStats.record, CL_StatsRecordCrc(clStats.record));
  // Set before the defaults, because CL_SetPlayerStat refuses changes until the stats are
  // obtained.
  clStats.obtained = true;
  Com_Printf(CON_CHANNEL_SYSTEM, "No stats found, zeroing out stats buffer\n");
  CL_SetDefaultStats();
  // Stamps the current version, so the next load does not see a mismatch. The dvar's range of
  // 0..255 fits this byte stat.
  CL_SetPlayerStat(299, Dvar_GetIntByName("stat_version"));
  CL_WritePlayerStats();
}

// Loads the stats of one game folder and replaces what is in memory. Early refusals leave the
// loaded stats untouched; past those checks, obtained stays false until a record is loaded or
// reset.
void CL_ReadPlayerStats(const char *gameFolder) {
  if (SkipsStatsFiles()) return;
  if (clStats.obtained && gameFolder && strchr(gameFolder, '\\')) return;
  // The folder names a path below the profile (a server sends it): only a mod folder is one.
  if (gameFolder && gameFolder[0] && !FS_IsValidGameFolder(gameFolder)) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "Stats for game folder '%s' refused: not a mod folder\n", gameFolder);
    return;
  }
  clStats.obtained = false;
  if (!HasProfile()) return;
  char qpath[MAX_OSPATH];
  if (gameFolder && gameFolder[0]) {
    // Remembered because later saves go to this same folder.
    I_strncpyz(clStats.gameFolder, gameFolder, sizeof(clStats.gameFolder));
  } else {
    clStats.gameFolder[0] = 0;
  }
  StatsPath(qpath, sizeof(qpath), clStats.gameFolder, STATS_FILE);
  std::vector<uint8_t> image;
  // A file that cannot be read or has the wrong size leads straight to fresh stats; the backup is
  // for a file of the right size that fails verification.
  if (!ReadStatsImage(qpath, image)) {
    CL_ResetPlayerStats();
    return;
  }
  bool triedBackup = false;
  // Runs at most twice: the first failure copies the backup over the file and reads it again, and
  // the second goes to the corrupt file handler.
  while (!CL_VerifyStatsFile(image.data(), static_cast<int>(image.size()), clStats.gameFolder)) {
    char backup[MAX_OSPATH], backupOS[MAX_OSPATH], fileOS[MAX_OSPATH];
    StatsPath(backup, sizeof(backup), clStats.gameFolder, STATS_BACKUP);
    // The backup is taken once: a backup that fails too is a damaged file.
    if (triedBackup || !StatsOSPath(backup, backupOS) || !StatsOSPath(qpath, fileOS) || !BackupExists(backupOS))
      CL_HandleCorruptStatsFile(qpath);
    triedBackup = true;
    char resolvedBackup[MAX_OSPATH], resolvedFile[MAX_OSPATH];
    FS_ResolveCaseless(backupOS, resolvedBackup, sizeof(resolvedBackup));
    FS_ResolveCaseless(fileOS, resolvedFile, sizeof(resolvedFile));
    FS_CopyFile(resolvedBackup, resolvedFile);
    // The backup has taken the main file's place; a later save makes a new one when stats_backup
    // is on.
    remove(resolvedBackup);
    if (!ReadStatsImage(qpath, image)) {
      CL_ResetPlayerStats();
      return;
    }
  }
  memcpy(clStats.record, image.data() + STATS_FILE_RECORD_OFFSET, STATS_RECORD_BYTES);
  clStats.obtained = true;
  clStats.modified = false;
  // A second check, on the record inside the verified file: its stored CRC must match its data.
  if (GetLittle32(clStats.record) != CL_StatsRecordCrc(clStats.record)) CL_HandleCorruptStatsFile(qpath);
  const int expected = Dvar_GetIntByName("stat_version");
  const int stored = CL_GetStatRaw(299);
  if (stored == expected) return;
  // With the check off, a mismatch is only reported and the loaded stats stay in use.
  if (Dvar_GetBoolByName("stats_version_check")) {
    CL_ResetPlayerStats();
    Com_SetErrorMessage("MENU_RESETCUSTOMCLASSES");
  } else {
    Com_PrintError(CON_CHANNEL_SYSTEM, "Stats had a version of %d but we expected a version of %d\n", stored,
                   expected);
  }
}

void CL_WritePlayerStats() {
  if (!clStats.obtained || !clStats.modified || SkipsStatsFiles()) return;
  // Must precede building the image, which copies the record together with its CRC.
  PutLittle32(clStats.record, CL_StatsRecordCrc(clStats.record));
  if (!HasProfile()) return;
  char qpath[MAX_OSPATH], backup[MAX_OSPATH];
  StatsPath(qpath, sizeof(qpath), clStats.gameFolder, STATS_FILE);
  StatsPath(backup, sizeof(backup), clStats.gameFolder, STATS_BACKUP);
  std::vector<uint8_t> image(STATS_FILE_BYTES);
  CL_BuildStatsFile(image.data(), clStats.record, clStats.gameFolder);
  // On failure modified stays set, so the next call tries again.
  if (!FS_WriteFileToDir("players", LocalAppData(), qpath, image.data(), STATS_FILE_BYTES)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Unable to write stats: %s.\n", qpath);
    return;
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "Successfully wrote stats data\n");
  clStats.modified = false;
  if (!Dvar_GetBoolByName("stats_backup")) return;
  std::vector<uint8_t> readBack;
  // Reads the file back from disk and verifies it before the copy, so an existing backup is not
  // replaced by a file that fails the check.
  if (!ReadStatsImage(qpath, readBack)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Unable to read stats, so will not do a backup: %s.\n", qpath);
    return;
  }
  if (!CL_VerifyStatsFile(readBack.data(), static_cast<int>(readBack.size()), clStats.gameFolder)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Stats data verification failed; no backup made\n");
    return;
  }
  char fileOS[MAX_OSPATH], backupOS[MAX_OSPATH], resolved[MAX_OSPATH];
  if (!StatsOSPath(qpath, fileOS) || !StatsOSPath(backup, backupOS)) return;
  FS_ResolveCaseless(fileOS, resolved, sizeof(resolved));
  // Copies the sealed file on disk, not readBack, which verification has deciphered.
  FS_CopyFile(resolved, backupOS);
  Com_Printf(CON_CHANNEL_SYSTEM, "Successfully wrote backup stats data\n");
}

void CL_ReloadStatsForGameFolder() {
  // Only stats that were loaded can belong to another game folder.
  if (DvarOn("g_connectpaths") || !clStats.obtained) return;
  const char *game = Dvar_GetStringByName("fs_game");
  // I_stricmp gives nonzero for different names, so a read happens only when the folder has
  // changed, ignoring case.
  if (I_stricmp(game, clStats.gameFolder)) CL_ReadPlayerStats(game);
}

// Binary search over rows that must be in rising order of experience. A row matches from column 2
// up to but not including column 7, and column 0 gives the rank. With 55 rows it starts at row 27,
// and too little experience moves it to row 13. Values beyond either end settle on the first or
// last row; a missing or empty table gives 0.
int CL_GetRankForXp(int experience) {
  const string_table_t *table = RankTable("mp/rankTable.csv");
  if (!table || table->rowCount <= 0) return 0;
  int low = 0;
  int high = table->rowCount - 1;
  int middle = high / 2;
  while (high > low) {
    if (experience < atoi(StringTable_GetColumnValueForRow(table, middle, 2))) high = middle - 1;
    else if (experience >= atoi(StringTable_GetColumnValueForRow(table, middle, 7))) low = middle + 1;
    else break;
    middle = low + (high - low) / 2;
  }
  return atoi(StringTable_GetColumnValueForRow(table, middle, 0));
}

const char *CL_GetRankTableEntry(int rank) {
  const string_table_t *table = RankTable("mp/rankTable.csv");
  return StringTable_Lookup(table, 14, 0, va("%i", rank));
}

material_t *CL_GetRankIcon(int rank, int prestige) {
  const string_table_t *table = RankTable("mp/rankIconTable.csv");
  // Each prestige has its own column after the rank in column 0, so prestige 0 reads column 1 and
  // prestige 10 column 11.
  const char *name = StringTable_Lookup(table, prestige + 1, 0, va("%i", rank));
  material_t *fallback = Material_Register("", 7);
  material_t *icon = name[0] ? Material_Register(name, 7) : fallback;
  // Returns null when the icon is the same material as the fallback, so callers must be ready for
  // null.
  return icon == fallback ? nullptr : icon;
}

void CL_InitStats() {
  CL_ClearStats();
  clStats.gameFolder[0] = 0;
  // The limits keep the version within one byte, as stat 299 requires.
  Dvar_RegisterInt("stat_version", 10, 0, 255, 0, "Stats version number");
  Dvar_RegisterBool("stats_version_check", false, 0, "Reset stats if version numbers do not match");
  Dvar_RegisterBool("stats_backup", true, DVAR_ARCHIVE, "Backup stats file every time the stats file is saved");
  Cmd_AddCommand("statGet", CL_StatGetCommand, &g_statCommands[0]);
  Cmd_AddCommand("uploadStats", CL_UploadStatsCommand, &g_statCommands[1]);
  Cmd_AddCommand("readStats", CL_ReadStatsCommand, &g_statCommands[2]);
  Cmd_AddCommand("prestigeReset", CL_PrestigeResetCommand, &g_statCommands[3]);
}

void Stats_RegisterCommands() { CL_InitStats(); }

// Queues the command instead of reading at once, so the load happens when the command buffer runs.
// Nothing is queued when the profile does not exist.
void CL_QueueStartupStatsRead(int localClientNum) {
  const dvar_t *profile = FindDvar("com_playerProfile");
  if (profile && Profile_Exists(profile->current.string)) Cbuf_AddText(localClientNum, "readStats\n");
}

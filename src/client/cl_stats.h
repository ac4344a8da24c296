#pragma once
// Player profiles and the player's stats record, inside the client.
#include <cstdint>

#include "client/client_public.h"

// ----- profiles -----
constexpr int PROFILE_NAME_MAX = 127;
// "$$$": the profile of a player who has not chosen one yet; its files go to the first real profile.
inline constexpr char PROFILE_PLACEHOLDER[] = "$$$";

// A name that can only ever be one folder below "profiles": letters, digits, '_', '-', '$' and '.',
// at most 127 characters, and neither "." nor "..".
bool Profile_IsPlainName(const char *name);
void Profile_Init(int localClientNum);
bool Profile_LoadActive(int localClientNum);
// The profile named by the text of "profiles/active.txt": its first word when that is a plain name
// (name: PROFILE_NAME_MAX + 1 bytes, empty on false).
bool Profile_ParseActiveName(const char *data, int size, char *name);
bool Profile_Exists(const char *name);
void Profile_Load(const char *name, int localClientNum);
void Profile_SetActive(int localClientNum, const char *name);
bool Profile_Create(const char *name);
bool Profile_Delete(const char *name);
// "profiles/<active>/" and the formatted rest; the length, or size when it did not fit (the buffer
// then ends at size - 1). Without an active profile the first is a fatal error.
int Profile_GetPath(char *buffer, int size, const char *format, ...) VK_PRINTF(3, 4);
int Profile_FormatPathFor(char *buffer, int size, const char *name, const char *format, ...) VK_PRINTF(4, 5);
// Removes a folder and everything in it depth first; links are removed, never followed. Only folders
// strictly inside `inside` are touched. True when the folder is gone.
bool Sys_DeleteFolderTree(const char *osPath, const char *inside);

// ----- stats -----
constexpr int STATS_RECORD_BYTES = 8192;
constexpr int STATS_DATA_BYTES = 8188;
constexpr int STATS_FILE_BYTES = 8476;
constexpr int STATS_FILE_FOLDER_OFFSET = 24;
constexpr int STATS_FILE_FOLDER_BYTES = 260;
constexpr int STATS_FILE_RECORD_OFFSET = 284;
constexpr int STATS_BYTE_COUNT = 2000;
constexpr int STATS_LAST_INDEX = 3497;

struct stats_state_t {
  uint8_t record[STATS_RECORD_BYTES];  // CRC-32 of the data, then the 8188 data bytes
  bool obtained;
  bool modified;
  char gameFolder[256];
};
extern stats_state_t clStats;

// Clears the record with its obtained and modified flags (start-up and each profile load).
void CL_ClearStats();
void CL_InitStats();
void CL_ReadPlayerStats(const char *gameFolder);
void CL_WritePlayerStats();
void CL_ResetPlayerStats();
void CL_ReloadStatsForGameFolder();
void CL_SetDefaultClassNames();
void CL_SetDefaultClassNamesIfEmpty();
// The stat as stored (0 for an index outside 0..3497); statGet's reading also gives 0 before the
// stats are obtained.
int CL_GetStatRaw(int index);
// Checks a stats file image against the game folder expected; on success the image is deciphered
// in place and the result is true.
bool CL_VerifyStatsFile(uint8_t *image, int size, const char *gameFolder);
// Builds the sealed file image of the record and game folder (STATS_FILE_BYTES).
void CL_BuildStatsFile(uint8_t *image, const uint8_t *record, const char *gameFolder);
uint32_t CL_StatsRecordCrc(const uint8_t *record);

/*
 * Fetches definition texts from zone raw files or from disk, as useFastFile says at the time of
 * the call. For info strings, one entry point picks a loader, gets back the text past the
 * identifier and then checks its characters. Whole files go through a matching pair of read and
 * release functions, with no check of their content.
 */
#include "database/com_deftext.h"

#include <cstring>

#include "database/database_public.h"
#include "universal/universal_public.h"

namespace {
bool UseFastFile() { return Dvar_GetBoolByName("useFastFile"); }

// Closes the file on every way out, the drop errors included.
struct FileGuard {
  fileHandle_t f;
  ~FileGuard() {
    if (f) FS_FCloseFile(f);
  }
};
}  // namespace

const char *Com_LoadInfoStringFromFile(const char *fileName, const char *label, const char *identifier, char *buffer) {
  fs_fileOpened = 1;
  fileHandle_t f = 0;
  const int size = FS_FOpenFileRead(fileName, &f);
  if (size < 0 || !f)
    Com_Error(ERR_DROP,
              "\x15"
              "Could not load %s [%s]\n",
              label, fileName);
  FileGuard guard{f};

  const int idLen = static_cast<int>(strlen(identifier));
  const int gotId = FS_Read(buffer, idLen, f);
  // A failed or empty read leaves an empty string, which then fails the comparison with any
  // non-empty identifier.
  buffer[gotId > 0 ? gotId : 0] = 0;
  if (strcmp(buffer, identifier))
    Com_Error(ERR_DROP,
              "\x15"
              "File [%s] is not a %s\n",
              fileName, label);

  // The identifier is already consumed, so the next read starts right after it and overwrites it
  // in buffer. At most 8191 bytes may remain: the terminator then lands in buffer[8191], the last
  // byte.
  const int rest = size - idLen;
  if (rest >= MAX_INFO_STRING_FILE)
    Com_Error(ERR_DROP,
              "\x15"
              "File [%s] is too long of a %s to parse\n",
              fileName, label);
  const int got = rest > 0 ? FS_Read(buffer, rest, f) : 0;
  buffer[got > 0 ? got : 0] = 0;
  return buffer;
}

const char *Com_LoadInfoStringFromZone(const char *fileName, const char *label, const char *identifier) {
  const raw_file_t *rawfile = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, fileName, true, -1).rawfile;
  if (!rawfile)
    Com_Error(ERR_DROP,
              "\x15"
              "Could not load %s file [%s]\n",
              label, fileName);
  const size_t idLen = strlen(identifier);
  // A zone may carry a raw file without text: it is not a definition either.
  if (!rawfile->buffer || strncmp(identifier, rawfile->buffer, idLen))
    Com_Error(ERR_DROP,
              "\x15"
              "File [%s] is not a %s file\n",
              fileName, label);
  return rawfile->buffer + idLen;
}

const char *Com_LoadInfoString(const char *fileName, const char *label, const char *identifier, char *buffer) {
  const char *text = UseFastFile() ? Com_LoadInfoStringFromZone(fileName, label, identifier)
                                   : Com_LoadInfoStringFromFile(fileName, label, identifier, buffer);
  // Runs on the text of either source, after the identifier has been skipped.
  if (strpbrk(text, "\";"))
    Com_Error(ERR_DROP,
              "\x15"
              "File [%s] is not a valid %s\n",
              fileName, label);
  return text;
}

const char *Com_ReadTextFileFromDisk(const char *fileName) {
  // Starts null, so a read that stores no pointer gives the caller null.
  void *buffer = nullptr;
  FS_ReadFile(fileName, &buffer);
  return static_cast<const char *>(buffer);
}

void Com_FreeTextFileFromDisk(const char *text) {
  if (text) FS_FreeFile(const_cast<char *>(text));
}

const char *Com_ReadTextFileFromZone(const char *fileName) {
  const raw_file_t *rawfile = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, fileName, true, -1).rawfile;
  return rawfile ? rawfile->buffer : nullptr;
}

// Does nothing because the text belongs to the raw file asset; it gives both sources the same pair
// of calls.
void Com_FreeTextFileFromZone(const char *) {}

// Keep the returned pair until the text is released: asking again after useFastFile changed could
// give the other source's release function.
com_text_file_source_t Com_GetTextFileSource() {
  if (UseFastFile()) return {Com_ReadTextFileFromZone, Com_FreeTextFileFromZone};
  return {Com_ReadTextFileFromDisk, Com_FreeTextFileFromDisk};
}

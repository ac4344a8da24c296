#pragma once
// Definition texts: info-string files that begin with an identifier word, and whole text files,
// read from the loaded zones (raw files) or from disk as useFastFile says.

constexpr int MAX_INFO_STRING_FILE = 8192;

// The text after the identifier: from the zone's raw file when useFastFile is on, else from disk
// into buffer (MAX_INFO_STRING_FILE bytes). A text holding '"' or ';' is refused. Failures are drop errors.
const char *Com_LoadInfoString(const char *fileName, const char *label, const char *identifier, char *buffer);
const char *Com_LoadInfoStringFromFile(const char *fileName, const char *label, const char *identifier, char *buffer);
// The text stays in the asset; no length limit applies.
const char *Com_LoadInfoStringFromZone(const char *fileName, const char *label, const char *identifier);

// Whole text files for parsers: null when there is none. Release what a reader returned with the
// freeing function of the same source.
const char *Com_ReadTextFileFromDisk(const char *fileName);
void Com_FreeTextFileFromDisk(const char *text);
const char *Com_ReadTextFileFromZone(const char *fileName);
void Com_FreeTextFileFromZone(const char *text);

struct com_text_file_source_t {
  const char *(*read)(const char *fileName);
  void (*release)(const char *text);
};
// The source that useFastFile selects.
com_text_file_source_t Com_GetTextFileSource();

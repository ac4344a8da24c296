#pragma once
// Native records of the sound assets (real pointers where the stream holds 4-byte codes, so each
// is larger than its stream image; `raw` keeps the image's plain fields at their offsets).
#include <cstdint>

// Stream image 12 bytes: 0 name, 4 data (dataSize bytes, unaligned), 8 dataSize.
struct loaded_sound_t {
  const char *name;
  const uint8_t *data;
  uint32_t dataSize;
};

// Stream image 12 bytes: 0 name, 4 data (in block "large", aligned to 2048), 8 dataSize.
struct snd_stream_data_t {
  const char *name;
  const uint8_t *data;
  uint32_t dataSize;
};

// Stream image 20 bytes: 0 type; 4 a loaded sound (type 1) or the streamed file's 16 bytes
// {0 plain, 4 dir, 8 name, 12 primed}.
constexpr uint8_t SND_FILE_LOADED = 1;
struct snd_streamed_t {
  const char *dir;
  const char *name;
  snd_stream_data_t *primed;
};
struct snd_file_t {
  uint8_t type;
  union {
    loaded_sound_t *loadedSound;
    snd_streamed_t streamed;
  } u;
  uint8_t raw[20];
};

// Stream image 184 bytes: 0 aliasName, 8 subtitle, 12 secondaryAliasName, 16 chainAliasName,
// 20 soundFile; the rest plain.
struct snd_alias_t {
  const char *aliasName;
  const char *subtitle;
  const char *secondaryAliasName;
  const char *chainAliasName;
  snd_file_t *soundFile;
  uint8_t raw[184];
};

// Stream image 12 bytes: 0 aliasName, 4 head, 8 count.
struct snd_alias_list_t {
  const char *aliasName;
  snd_alias_t *head;
  int count;
};

// Stream image 23556 bytes: 0 name; the rest plain.
constexpr int SND_DRIVER_GLOBALS_SIZE = 23556;
struct snd_driver_globals_t {
  const char *name;
  uint8_t raw[SND_DRIVER_GLOBALS_SIZE];
};

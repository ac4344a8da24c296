// Walkers of the sound assets: alias lists, loaded sounds and the sound driver globals.
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Takes its values from a 12-byte image: name code at 0, data code at 4, byte count at 8. The
// count has to be read before the sample data, since it sets how much LoadInline takes.
snd_stream_data_t *Load_StreamData(uint32_t code) {
  return LoadSharedStruct<snd_stream_data_t>(
      code, 4, 1, 12, TAG_SND_STREAM_DATA, "primed sound", [](snd_stream_data_t &data, const uint8_t *image) {
        data.name = LoadString(U32(image, 0));
        data.dataSize = U32(image, 8);
        // Sample data lives in "large", pushed also when there is none.
        DB_PushStreamPos(XFILE_BLOCK_LARGE);
        // The samples start on a 2048-byte boundary of the large block. A zero code gives null and
        // reads nothing, whatever dataSize says.
        data.data = LoadInline(U32(image, 4), 2048, data.dataSize, 1, "primed sound data");
        DB_PopStreamPos();
      });
}

// The type byte decides what the words from 4 on mean. For SND_FILE_LOADED the word at 4 is an
// asset reference; otherwise it is a name hash, followed by directory, name and primed data. Test
// type before touching u.
snd_file_t *Load_SoundFile(uint32_t code) {
  return LoadSharedStruct<snd_file_t>(
      code, 4, 1, 20, TAG_SND_FILE, "sound file", [](snd_file_t &file, const uint8_t *image) {
        memcpy(file.raw, image, sizeof(file.raw));
        file.type = image[0];
        file.exists = image[1];
        if (file.type == SND_FILE_LOADED) {
          file.u.loadedSound = LoadAssetRef(ASSET_TYPE_LOADED_SOUND, U32(image, 4)).loadedSound;
        } else {
          file.nameHash = U32(image, 4);
          file.u.streamed.dir = LoadString(U32(image, 8));
          file.u.streamed.name = LoadString(U32(image, 12));
          // Comes after both strings because inline parts are taken from the stream in the order
          // of these calls.
          file.u.streamed.primed = Load_StreamData(U32(image, 16));
        }
      });
}
}  // namespace

snd_alias_list_t Load_SndAliasList(const uint8_t *image) {
  snd_alias_list_t list{};
  list.aliasName = LoadString(U32(image, 0));
  list.count = I32(image, 8);
  // Rejected before the cast below, where -1 would turn into 4294967295 elements.
  if (list.count < 0) DB_CorruptFile("sound alias count");
  list.head = LoadSharedStruct<snd_alias_t>(U32(image, 4), 4, static_cast<uint32_t>(list.count), 184, TAG_SND_ALIAS,
                                            "sound aliases", [](snd_alias_t &alias, const uint8_t *aliasImage) {
                                              // Copies the image tail in one piece, so the members
                                              // from lastVariant on must keep the image's layout.
                                              // The words before it are codes and a hash, and are
                                              // loaded one by one.
                                              memcpy(&alias.lastVariant, aliasImage + SND_ALIAS_PLAIN_OFFSET,
                                                     SND_ALIAS_IMAGE_SIZE - SND_ALIAS_PLAIN_OFFSET);
                                              alias.aliasName = LoadString(U32(aliasImage, 0));
                                              alias.nameHash = U32(aliasImage, 4);
                                              alias.subtitle = LoadString(U32(aliasImage, 8));
                                              alias.secondaryAliasName = LoadString(U32(aliasImage, 12));
                                              alias.chainAliasName = LoadString(U32(aliasImage, 16));
                                              alias.soundFile = Load_SoundFile(U32(aliasImage, 20));
                                            });
  return list;
}

loaded_sound_t Load_LoadedSound(const uint8_t *image) {
  loaded_sound_t sound{};
  sound.name = LoadString(U32(image, 0));
  sound.dataSize = U32(image, 8);
  // The size is in bytes and the data needs no alignment, hence element size 1 and align 1.
  sound.data = LoadInline(U32(image, 4), 1, sound.dataSize, 1, "loaded sound data");
  return sound;
}

snd_driver_globals_t Load_SndDriverGlobals(const uint8_t *image) {
  snd_driver_globals_t globals;
  // Everything after the 4-byte name code is copied as it stands. The struct is not zeroed first,
  // so the copy and the name must fill it.
  memcpy(&globals.reverbPatches, image + 4, SND_DRIVER_GLOBALS_SIZE - 4);
  globals.name = LoadString(U32(image, 0));
  return globals;
}

void Mark_SndAliasList(const snd_alias_list_t *list) {
  // The count is read from the image separately from the head, so a null head can come with a
  // nonzero count.
  if (!list->head) return;
  for (int i = 0; i < list->count; ++i) {
    const snd_file_t *file = list->head[i].soundFile;
    // Only loaded files refer to another asset. For a streamed file u holds strings and primed
    // data, not a header to mark.
    if (!file || file->type != SND_FILE_LOADED) continue;
    MarkHeader(ASSET_TYPE_LOADED_SOUND, file->u.loadedSound);
  }
}

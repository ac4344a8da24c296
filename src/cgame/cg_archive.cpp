// The client game's state kept across a renderer restart, written to and read back from a memory
// file in one order: the HUD elements' show times and visibility, the text blocks and the vision
// channels.
#include <cstddef>
#include <cstring>

#include "cgame/cg_local.h"

// Moves one client's state through a memory file in either direction with the same calls: the
// file's write flag decides whether a value is stored or overwritten. The helpers add no tags or
// lengths, so the sequence of calls in CG_ArchiveState is itself the format, and a change to it
// makes older data unreadable. Vision sets are driven by the table, whose row order is therefore
// part of that format too. Floats and vectors end up in the integer helper, while bools and texts
// go through as raw bytes.
#define VISION_FIELD(key, kind, member) {key, kind, offsetof(vision_set_t, member)}
// The kind must match the member's real type, since ArchiveVisionSet casts the address by kind
// alone. The 35 rows hold 4 bools, 25 floats and 6 vectors, so one set takes 4 + 100 + 72 = 176
// bytes.
const vision_field_t cg_visionFields[CG_VISION_FIELD_COUNT] = {
    VISION_FIELD("r_glow", VISION_FIELD_BOOL, glow),
    VISION_FIELD("r_glowBloomCutoff", VISION_FIELD_FLOAT, glowBloomCutoff),
    VISION_FIELD("r_glowBloomDesaturation", VISION_FIELD_FLOAT, glowBloomDesaturation),
    VISION_FIELD("r_glowBloomIntensity0", VISION_FIELD_FLOAT, glowBloomIntensity0),
    VISION_FIELD("r_glowBloomIntensity1", VISION_FIELD_FLOAT, glowBloomIntensity1),
    VISION_FIELD("r_glowRadius0", VISION_FIELD_FLOAT, glowRadius0),
    VISION_FIELD("r_glowRadius1", VISION_FIELD_FLOAT, glowRadius1),
    VISION_FIELD("r_glowSkyBleedIntensity0", VISION_FIELD_FLOAT, glowSkyBleedIntensity0),
    VISION_FIELD("r_glowSkyBleedIntensity1", VISION_FIELD_FLOAT, glowSkyBleedIntensity1),
    VISION_FIELD("r_glowRayExpansion", VISION_FIELD_FLOAT, glowRayExpansion),
    VISION_FIELD("r_glowRayIntensity", VISION_FIELD_FLOAT, glowRayIntensity),
    VISION_FIELD("r_filmEnable", VISION_FIELD_BOOL, filmEnable),
    VISION_FIELD("r_filmBrightness", VISION_FIELD_FLOAT, filmBrightness),
    VISION_FIELD("r_filmContrast", VISION_FIELD_FLOAT, filmContrast),
    VISION_FIELD("r_filmDesaturation", VISION_FIELD_FLOAT, filmDesaturation),
    VISION_FIELD("r_filmInvert", VISION_FIELD_BOOL, filmInvert),
    VISION_FIELD("r_filmLightTint", VISION_FIELD_VEC3, filmLightTint),
    VISION_FIELD("r_filmDarkTint", VISION_FIELD_VEC3, filmDarkTint),
    VISION_FIELD("r_reviveFX_enable", VISION_FIELD_BOOL, reviveFXEnable),
    VISION_FIELD("r_reviveFX_contrastEdge", VISION_FIELD_FLOAT, reviveFXContrastEdge),
    VISION_FIELD("r_reviveFX_brightnessEdge", VISION_FIELD_FLOAT, reviveFXBrightnessEdge),
    VISION_FIELD("r_reviveFX_desaturationEdge", VISION_FIELD_FLOAT, reviveFXDesaturationEdge),
    VISION_FIELD("r_reviveFX_darkTintEdge", VISION_FIELD_VEC3, reviveFXDarkTintEdge),
    VISION_FIELD("r_reviveFX_lightTintEdge", VISION_FIELD_VEC3, reviveFXLightTintEdge),
    VISION_FIELD("r_reviveFX_blurRadiusEdge", VISION_FIELD_FLOAT, reviveFXBlurRadiusEdge),
    VISION_FIELD("r_reviveFX_motionblurWeight", VISION_FIELD_FLOAT, reviveFXMotionblurWeight),
    VISION_FIELD("r_reviveFX_contrastCenter", VISION_FIELD_FLOAT, reviveFXContrastCenter),
    VISION_FIELD("r_reviveFX_brightnessCenter", VISION_FIELD_FLOAT, reviveFXBrightnessCenter),
    VISION_FIELD("r_reviveFX_desaturationCenter", VISION_FIELD_FLOAT, reviveFXDesaturationCenter),
    VISION_FIELD("r_reviveFX_darkTintCenter", VISION_FIELD_VEC3, reviveFXDarkTintCenter),
    VISION_FIELD("r_reviveFX_lightTintCenter", VISION_FIELD_VEC3, reviveFXLightTintCenter),
    VISION_FIELD("snd_masterRingmod", VISION_FIELD_FLOAT, sndMasterRingmod),
    VISION_FIELD("snd_reverbRingmod", VISION_FIELD_FLOAT, sndReverbRingmod),
    VISION_FIELD("snd_hiFilter", VISION_FIELD_FLOAT, sndHiFilter),
    VISION_FIELD("snd_lowFilter", VISION_FIELD_FLOAT, sndLowFilter),
};
#undef VISION_FIELD

namespace {

// Writes are staged while the memory file's staging area has room and go through its writer
// otherwise; reads go through its reader.
void ArchiveInt(memfile_t *memFile, int *value) {
  uint8_t bytes[4];
  if (memFile->isWrite) {
    // Working unsigned keeps the shifts free of the sign: -2 becomes FE FF FF FF, low byte first
    // on any machine.
    const uint32_t v = static_cast<uint32_t>(*value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    MemFile_StageData(memFile, bytes, 4);
    return;
  }
  MemFile_ReadData(memFile, bytes, 4);
  uint32_t v = 0;
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  *value = static_cast<int>(v);
}

// The bits travel as an int, so no rounding occurs: 1.0f is 0x3F800000 and is stored as 00 00 80
// 3F. When writing, the value is copied back unchanged.
void ArchiveFloat(memfile_t *memFile, float *value) {
  int bits = 0;
  memcpy(&bits, value, sizeof(bits));
  ArchiveInt(memFile, &bits);
  memcpy(value, &bits, sizeof(bits));
}

// Any nonzero byte read becomes true, so the bool never holds another bit pattern.
void ArchiveBool(memfile_t *memFile, bool *value) {
  uint8_t byte = *value ? 1 : 0;
  MemFile_ArchiveData(memFile, &byte, 1);
  *value = byte != 0;
}

// A vision set value by value in the order of its file's keys: a bool is one byte, a float four.
void ArchiveVisionSet(memfile_t *memFile, vision_set_t *set) {
  uint8_t *base = reinterpret_cast<uint8_t *>(set);
  for (const vision_field_t &field : cg_visionFields) {
    void *at = base + field.offset;
    // A kind outside these three moves no bytes in either direction.
    switch (field.kind) {
      case VISION_FIELD_BOOL:
        ArchiveBool(memFile, static_cast<bool *>(at));
        break;
      case VISION_FIELD_FLOAT:
        ArchiveFloat(memFile, static_cast<float *>(at));
        break;
      case VISION_FIELD_VEC3:
        for (int k = 0; k < 3; ++k) ArchiveFloat(memFile, static_cast<float *>(at) + k);
        break;
    }
  }
}

// The whole block is moved, including what lies behind the terminator, so its length never depends
// on the text. The size must be at least 1.
void ArchiveText(memfile_t *memFile, char *text, int size) {
  MemFile_ArchiveData(memFile, text, size);
  if (!memFile->isWrite) text[size - 1] = 0;  // whatever the file held, the text ends inside its block
}

}  // namespace

void CG_ArchiveState(int localClientNum, memfile_t *memFile) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // Taken by reference so that a read lands in the live array. The element count isn't stored, so
  // resizing the array changes the format.
  for (int &time : cg.hudShowTimes) ArchiveInt(memFile, &time);
  ArchiveInt(memFile, &cg.hudVisible);
  // sizeof gives the block size only while these members are arrays, not pointers.
  ArchiveText(memFile, cg.objectiveText, sizeof(cg.objectiveText));
  ArchiveText(memFile, cg.toggleMenuName, sizeof(cg.toggleMenuName));
  // All channels of the first set array go before the second array begins.
  for (vision_set_t *sets : {cg.visionFrom, cg.visionTo, cg.visionCurrent})
    for (int i = 0; i < CG_VISION_CHANNELS; ++i) ArchiveVisionSet(memFile, &sets[i]);
  for (vision_blend_t &blend : cg.visionBlend) {
    ArchiveInt(memFile, &blend.startTime);
    ArchiveInt(memFile, &blend.duration);
    ArchiveInt(memFile, &blend.type);
  }
  ArchiveText(memFile, cg.nakedVisionName, sizeof(cg.nakedVisionName));
  ArchiveText(memFile, cg.nightVisionName, sizeof(cg.nightVisionName));
  for (int &time : cg.pulseTextSoundTimes) ArchiveInt(memFile, &time);
}

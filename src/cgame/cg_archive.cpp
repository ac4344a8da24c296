// The client game's state kept across a renderer restart, written to and read back from a memory
// file in one order: the HUD elements' show times and visibility, then the text blocks.
#include <cstring>

#include "cgame/cg_local.h"

namespace {

void ArchiveInt(memfile_t *memFile, int *value) {
  uint8_t bytes[4];
  if (memFile->isWrite) {
    const uint32_t v = static_cast<uint32_t>(*value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    MemFile_WriteData(memFile, bytes, 4);
    return;
  }
  MemFile_ReadData(memFile, bytes, 4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  *value = static_cast<int>(v);
}

void ArchiveText(memfile_t *memFile, char *text, int size) {
  if (memFile->isWrite) {
    MemFile_WriteData(memFile, text, size);
    return;
  }
  MemFile_ReadData(memFile, text, size);
  text[size - 1] = 0;  // whatever the file held, the text ends inside its block
}

}  // namespace

void CG_ArchiveState(int localClientNum, memfile_t *memFile) {
  cgame_glob_t &cg = cgArray[localClientNum];
  for (int &time : cg.hudShowTimes) ArchiveInt(memFile, &time);
  ArchiveInt(memFile, &cg.hudVisible);
  ArchiveText(memFile, cg.objectiveText, sizeof(cg.objectiveText));
  ArchiveText(memFile, cg.toggleMenuName, sizeof(cg.toggleMenuName));
  ArchiveText(memFile, cg.nakedVisionName, sizeof(cg.nakedVisionName));
  ArchiveText(memFile, cg.nightVisionName, sizeof(cg.nightVisionName));
  for (int &time : cg.pulseTextSoundTimes) ArchiveInt(memFile, &time);
}

#pragma once
// Memory files: a byte stream written into and read back from one caller-supplied buffer, in
// segments, coded raw, with zero runs, or with zlib.
#include <zlib.h>
#include <cstring>

#include "universal/com_types.h"

constexpr int MEMFILE_STAGING_SIZE = 32759;

struct memfile_t {
  uint8_t *buffer;
  int bufferSize;
  int bytesUsed;         // position: bytes written, or read so far
  int tmpBufferUsed;     // bytes in the staging area
  int segmentIndex;      // -1 when no segment is open
  int segmentStart;      // offset of the open segment's length field
  int literalBytesLeft;  // still to deliver from the current zero-run control
  int zeroBytesLeft;
  uint8_t errorOnOverflow;
  uint8_t memoryOverflow;  // corrupted: every further write and read is ignored
  uint8_t compress;        // zlib
  uint8_t zeroRuns;        // zero-run coding (wins over zlib)
  uint8_t isWrite;
  z_stream zs;
  uint8_t tmpBuffer[MEMFILE_STAGING_SIZE];
};

// The first segment is open at once: its length field at offset 0, the position at 4.
void MemFile_InitForWriting(memfile_t *memFile, int size, void *buffer, bool errorOnOverflow, bool compress,
                            bool zeroRuns);
void MemFile_InitForReading(memfile_t *memFile, int size, const void *buffer, bool errorOnOverflow, bool compress,
                            bool zeroRuns);
// Releases a zlib state that is still open.
void MemFile_Shutdown(memfile_t *memFile);

void MemFile_WriteData(memfile_t *memFile, const void *data, int size);
void MemFile_ReadData(memfile_t *memFile, void *data, int size);
void MemFile_EndSegment(memfile_t *memFile);
void MemFile_WriteZeroRuns(const void *data, memfile_t *memFile, int size);
void MemFile_ReadZeroRuns(memfile_t *memFile, void *data, int size);

inline bool MemFile_IsCorrupted(const memfile_t *memFile) { return memFile->memoryOverflow != 0; }

// Small writes collect in the staging area and are coded when it fills or the segment ends.
inline void MemFile_StageData(memfile_t *memFile, const void *data, int size) {
  if (size >= 0 && memFile->tmpBufferUsed + size <= MEMFILE_STAGING_SIZE) {
    memcpy(memFile->tmpBuffer + memFile->tmpBufferUsed, data, static_cast<size_t>(size));
    memFile->tmpBufferUsed += size;
  } else {
    MemFile_WriteData(memFile, data, size);
  }
}

// Writes (staged) or reads, as the file was opened: one archive routine serves both directions.
inline void MemFile_ArchiveData(memfile_t *memFile, void *data, int size) {
  if (memFile->isWrite) MemFile_StageData(memFile, data, size);
  else MemFile_ReadData(memFile, data, size);
}

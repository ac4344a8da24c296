// Memory files. Every write and read is bounds checked: an overrun marks the file corrupted
// instead of touching memory outside the buffer, and a corrupted file ignores all further use.
// zlib runs on the engine's allocation hooks and never sees an exception: errors are raised
// only after zlib has returned.
#include "universal/memfile.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/mem.h"

namespace {
// Bytes of the length field that starts each segment. The stored length counts these bytes too, so
// 4 is the smallest valid length.
constexpr int SEGMENT_HEADER = 4;

// Stores the low byte first, one byte at a time, so neither the host's byte order nor the
// alignment of the position matters: 0x1234 becomes 34 12 00 00.
void WriteLength(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t ReadLength(const uint8_t *at) {
  return at[0] | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

// Run coding takes precedence: with both compress and zeroRuns set, zlib is not used.
bool UsesZlib(const memfile_t *memFile) { return memFile->compress && !memFile->zeroRuns; }

void EndZlib(memfile_t *memFile) {
  // A null state means no stream is open. zlib clears it when a stream is ended, so
  // MemFile_Shutdown after Corrupt does not free it twice.
  if (!memFile->zs.state) return;
  if (memFile->isWrite) deflateEnd(&memFile->zs);
  else inflateEnd(&memFile->zs);
}

// The flag is set and the zlib state freed before the error is raised, since Com_Error may not
// come back. With errorOnOverflow off this returns normally, so callers must stop by themselves.
void Corrupt(memfile_t *memFile, const char *message) {
  memFile->memoryOverflow = 1;
  EndZlib(memFile);
  Com_Printf(CON_CHANNEL_FILES, "%s\n", message);
  if (memFile->errorOnOverflow) Com_Error(ERR_DROP, "%s", message);
}

void WriteOverflow(memfile_t *memFile) { Corrupt(memFile, "Trying to write corrupted file"); }
void ReadOverflow(memfile_t *memFile) { Corrupt(memFile, "Trying to read corrupted file"); }

void InitZlib(memfile_t *memFile) {
  // Clearing the stream leaves state null, which EndZlib relies on when no zlib stream gets
  // opened. The hooks must be in place before the init calls, which allocate through them.
  memset(&memFile->zs, 0, sizeof(memFile->zs));
  memFile->zs.zalloc = Z_ZlibAlloc;
  memFile->zs.zfree = Z_ZlibFree;
  if (!UsesZlib(memFile)) return;
  const int result = memFile->isWrite ? deflateInit(&memFile->zs, Z_DEFAULT_COMPRESSION) : inflateInit(&memFile->zs);
  if (result != Z_OK)
    Corrupt(memFile, memFile->isWrite ? "Trying to write corrupted file" : "Trying to read corrupted file");
}

// Appends bytes at the position; false (and the file corrupted) when they do not fit.
bool Emit(memfile_t *memFile, const void *data, int size) {
  // Compares with the room left instead of adding to the position, so the sum cannot overflow.
  // With 96 of 100 bytes used, 4 bytes fit and 5 corrupt the file with nothing copied.
  if (size > memFile->bufferSize - memFile->bytesUsed) {
    WriteOverflow(memFile);
    return false;
  }
  memcpy(memFile->buffer + memFile->bytesUsed, data, static_cast<size_t>(size));
  memFile->bytesUsed += size;
  return true;
}

bool EmitControl(memfile_t *memFile, int control) {
  const uint8_t byte = static_cast<uint8_t>(control);
  return Emit(memFile, &byte, 1);
}

// A write after the segment was ended opens the next one, its length field at the position.
bool OpenSegmentForWrite(memfile_t *memFile) {
  // The index is 0 while a segment is open and -1 between segments. InitCommon starts at 0, so the
  // first segment needs no opening here.
  if (memFile->segmentIndex >= 0) return true;
  if (memFile->bufferSize - memFile->bytesUsed < SEGMENT_HEADER) {
    WriteOverflow(memFile);
    return false;
  }
  memFile->segmentStart = memFile->bytesUsed;
  // The length is a placeholder until MemFile_EndSegment fills it in.
  WriteLength(memFile->buffer + memFile->bytesUsed, 0);
  memFile->bytesUsed += SEGMENT_HEADER;
  ++memFile->segmentIndex;
  // Each segment is a separate zlib stream; MemFile_EndSegment ended the previous one.
  if (UsesZlib(memFile) && deflateInit(&memFile->zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
    WriteOverflow(memFile);
    return false;
  }
  return true;
}

// Deflates into the buffer at the position; false (and the file corrupted) on overrun or error.
bool Deflate(memfile_t *memFile, const void *data, int size, int flush) {
  z_stream &zs = memFile->zs;
  zs.next_in = static_cast<Bytef *>(const_cast<void *>(data));
  zs.avail_in = static_cast<uInt>(size);
  for (;;) {
    zs.next_out = memFile->buffer + memFile->bytesUsed;
    zs.avail_out = static_cast<uInt>(memFile->bufferSize - memFile->bytesUsed);
    const uInt room = zs.avail_out;
    const int result = deflate(&zs, flush);
    // Advances by what zlib produced: with 50 bytes of room and 38 left over, the position moves
    // by 12.
    memFile->bytesUsed += static_cast<int>(room - zs.avail_out);
    // Finishing succeeds only at the stream's end. Failure here returns false without marking the
    // file corrupted, which lets MemFile_EndSegment report it with its own message.
    if (flush == Z_FINISH) {
      if (result == Z_STREAM_END) return true;
      if (result == Z_OK && zs.avail_out) continue;
      return false;
    }
    // Z_BUF_ERROR only says that no progress was possible; the checks below decide whether input
    // is done or the buffer is full.
    if (result != Z_OK && result != Z_BUF_ERROR) {
      WriteOverflow(memFile);
      return false;
    }
    // Consumed input may still sit inside zlib, so the position need not have moved yet. Z_FINISH
    // brings the rest out.
    if (!zs.avail_in) return true;
    if (!zs.avail_out) {
      WriteOverflow(memFile);
      return false;
    }
  }
}

// Codes bytes by the file's mode.
void Code(memfile_t *memFile, const void *data, int size) {
  // The size test comes before the segment is opened, so flushing an empty staging buffer does not
  // start a new segment.
  if (memFile->memoryOverflow || size <= 0 || !OpenSegmentForWrite(memFile)) return;
  if (memFile->zeroRuns) MemFile_WriteZeroRuns(data, memFile, size);
  else if (memFile->compress) Deflate(memFile, data, size, Z_NO_FLUSH);
  else Emit(memFile, data, size);
}

void FlushStaging(memfile_t *memFile) {
  const int staged = memFile->tmpBufferUsed;
  // Emptied before coding, so the staged bytes are not coded again if coding fails part way.
  memFile->tmpBufferUsed = 0;
  Code(memFile, memFile->tmpBuffer, staged);
}

// The end of the segment being read; moves to the next segment when the position reached it.
// Returns false (the file corrupted) when no valid segment is there.
bool SegmentEnd(memfile_t *memFile, int *end) {
  // Loops to pass over empty segments: a length of 4 ends right where the header ends, so the next
  // header is tried.
  for (;;) {
    if (memFile->segmentIndex < 0) {
      if (memFile->bufferSize - memFile->bytesUsed < SEGMENT_HEADER) {
        ReadOverflow(memFile);
        return false;
      }
      memFile->segmentStart = memFile->bytesUsed;
      memFile->bytesUsed += SEGMENT_HEADER;
      ++memFile->segmentIndex;
      // The next segment holds a new zlib stream, so the inflater starts afresh while keeping its
      // allocated state.
      if (UsesZlib(memFile) && inflateReset(&memFile->zs) != Z_OK) {
        ReadOverflow(memFile);
        return false;
      }
    }
    const uint32_t length = ReadLength(memFile->buffer + memFile->segmentStart);
    // Checked before the cast to int below. With a segment starting at 100 in a 150-byte buffer,
    // lengths 4 to 50 pass; the 0 of a segment never ended is refused.
    if (length < SEGMENT_HEADER || length > static_cast<uint32_t>(memFile->bufferSize - memFile->segmentStart)) {
      ReadOverflow(memFile);
      return false;
    }
    *end = memFile->segmentStart + static_cast<int>(length);
    // With zlib, reaching the end of the input is not the end of the data, as the inflater may
    // still hold output. Inflate moves on when it sees the stream's end instead.
    if (memFile->bytesUsed < *end || UsesZlib(memFile)) return true;
    memFile->segmentIndex = -1;
  }
}

// Copies coded bytes from the buffer, across segment boundaries.
bool ReadRaw(memfile_t *memFile, uint8_t *out, int size) {
  // A read of 10 bytes with 6 left in the segment copies 6, lets SegmentEnd step over the next
  // header, then copies 4. On failure the bytes already copied stay in the output.
  while (size > 0) {
    int end;
    if (!SegmentEnd(memFile, &end)) return false;
    const int chunk = size < end - memFile->bytesUsed ? size : end - memFile->bytesUsed;
    memcpy(out, memFile->buffer + memFile->bytesUsed, static_cast<size_t>(chunk));
    memFile->bytesUsed += chunk;
    out += chunk;
    size -= chunk;
  }
  return true;
}

void Inflate(memfile_t *memFile, uint8_t *out, int size) {
  z_stream &zs = memFile->zs;
  while (size > 0) {
    int end;
    if (!SegmentEnd(memFile, &end)) return;
    zs.next_in = memFile->buffer + memFile->bytesUsed;
    zs.avail_in = static_cast<uInt>(end - memFile->bytesUsed);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(size);
    // Z_FINISH with an output smaller than the rest of the stream normally gives Z_BUF_ERROR, so
    // that result is no failure in itself.
    const int result = inflate(&zs, Z_FINISH);
    // Takes over how much input zlib consumed, so a later read resumes there.
    memFile->bytesUsed = static_cast<int>(zs.next_in - memFile->buffer);
    const int produced = size - static_cast<int>(zs.avail_out);
    out += produced;
    size -= produced;
    if (result == Z_STREAM_END) {
      // The next read continues with the following segment.
      memFile->bytesUsed = end;
      memFile->segmentIndex = -1;
      continue;
    }
    if (size > 0 && (result != Z_BUF_ERROR && result != Z_OK)) {
      ReadOverflow(memFile);
      return;
    }
    // Neither output nor a stream end means the segment's input ran out early; without this test
    // the loop would never finish.
    if (size > 0 && !produced) {
      ReadOverflow(memFile);
      return;
    }
  }
}

// Sets up the state as if the first segment were already open: it starts at 0 and the position
// lies just behind its length field. A negative size counts as zero, which sends both callers down
// their failure path. The buffer remains the caller's.
void InitCommon(memfile_t *memFile, int size, uint8_t *buffer, bool errorOnOverflow, bool compress, bool zeroRuns,
                bool isWrite) {
  memFile->buffer = buffer;
  memFile->bufferSize = size > 0 ? size : 0;
  memFile->bytesUsed = SEGMENT_HEADER;
  memFile->tmpBufferUsed = 0;
  memFile->segmentIndex = 0;
  memFile->segmentStart = 0;
  memFile->literalBytesLeft = 0;
  memFile->zeroBytesLeft = 0;
  memFile->errorOnOverflow = errorOnOverflow;
  memFile->memoryOverflow = 0;
  memFile->compress = compress;
  memFile->zeroRuns = zeroRuns;
  memFile->isWrite = isWrite;
  memset(&memFile->zs, 0, sizeof(memFile->zs));
}
}  // namespace

void MemFile_InitForWriting(memfile_t *memFile, int size, void *buffer, bool errorOnOverflow, bool compress,
                            bool zeroRuns) {
  InitCommon(memFile, size, static_cast<uint8_t *>(buffer), errorOnOverflow, compress, zeroRuns, true);
  if (memFile->bufferSize < SEGMENT_HEADER) {
    // InitCommon put the position behind a header that does not fit, so it is pulled back inside
    // the buffer.
    memFile->bytesUsed = 0;
    WriteOverflow(memFile);
    return;
  }
  WriteLength(memFile->buffer, 0);
  InitZlib(memFile);
}

// The first length field is not examined here; a bad one shows up at the first read that needs
// coded bytes.
void MemFile_InitForReading(memfile_t *memFile, int size, const void *buffer, bool errorOnOverflow, bool compress,
                            bool zeroRuns) {
  // Reading never writes into the buffer.
  InitCommon(memFile, size, static_cast<uint8_t *>(const_cast<void *>(buffer)), errorOnOverflow, compress, zeroRuns,
             false);
  if (memFile->bufferSize < SEGMENT_HEADER) {
    memFile->bytesUsed = 0;
    ReadOverflow(memFile);
    return;
  }
  InitZlib(memFile);
}

// Frees only zlib's state. It neither codes staged bytes nor fills in the segment length, so a
// writer must call MemFile_EndSegment first.
void MemFile_Shutdown(memfile_t *memFile) { EndZlib(memFile); }

void MemFile_WriteData(memfile_t *memFile, const void *data, int size) {
  if (memFile->memoryOverflow) return;
  // Staged bytes were written earlier, so they must be coded first to keep the order. If that
  // overruns, Code sees the flag and does nothing.
  FlushStaging(memFile);
  Code(memFile, data, size);
}

// Returns no result: after a failure memoryOverflow is set and the output may be only partly
// filled.
void MemFile_ReadData(memfile_t *memFile, void *data, int size) {
  if (memFile->memoryOverflow || size <= 0) return;
  uint8_t *out = static_cast<uint8_t *>(data);
  if (memFile->zeroRuns) MemFile_ReadZeroRuns(memFile, out, size);
  else if (memFile->compress) Inflate(memFile, out, size);
  else ReadRaw(memFile, out, size);
}

void MemFile_EndSegment(memfile_t *memFile) {
  if (memFile->memoryOverflow) return;
  if (!UsesZlib(memFile)) {
    FlushStaging(memFile);
    if (memFile->memoryOverflow) return;
  } else {
    // Nothing open and nothing staged: ending again must not produce an empty stream.
    if (memFile->segmentIndex < 0 && !memFile->tmpBufferUsed) return;
    if (!OpenSegmentForWrite(memFile)) return;
    const int staged = memFile->tmpBufferUsed;
    memFile->tmpBufferUsed = 0;
    // The staged bytes go in with the finishing call, so they need no separate flush.
    if (!Deflate(memFile, memFile->tmpBuffer, staged, Z_FINISH)) {
      // An overrun already reported by Deflate or its helpers must not be reported twice.
      if (memFile->memoryOverflow) return;
      Corrupt(memFile, "MemFile_EndSegment: Out of memory");
      return;
    }
    // Releases the deflate state, because the next segment calls deflateInit again and would lose
    // this one.
    deflateEnd(&memFile->zs);
  }
  // Without zlib, a second end with nothing staged arrives here with no segment whose length could
  // be filled in.
  if (memFile->segmentIndex < 0) return;
  memFile->segmentIndex = -1;
  // The length includes its own field: a segment from 0 to 24 stores 24 for 20 coded bytes.
  WriteLength(memFile->buffer + memFile->segmentStart,
              static_cast<uint32_t>(memFile->bytesUsed - memFile->segmentStart));
}

// Codes 8-byte units behind control bytes: 1 to 127 literal units, 129 to 254 for 1 to 126 zero
// units, and 255 plus a count for a tail of 1 to 7 bytes. Eight zero bytes, eight nonzero ones and
// four more become 129, 1, the eight bytes, 255, 4 and the four bytes. Emits at the position
// without opening a segment; Code does that beforehand.
void MemFile_WriteZeroRuns(const void *data, memfile_t *memFile, int size) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  const int units = size / 8;
  int literalStart = 0;
  int literalCount = 0;
  int zeroCount = 0;
  for (int unit = 0; unit < units; ++unit) {
    const uint8_t *at = bytes + unit * 8;
    uint32_t words[2];
    // Copied out because the caller's data need not be aligned for 32-bit reads.
    memcpy(words, at, sizeof(words));
    if (words[0] | words[1]) {
      if (zeroCount) {
        if (!EmitControl(memFile, 128 + zeroCount)) return;
        zeroCount = 0;
      }
      // Only the start of the run is noted; its units are copied together once the run ends.
      if (!literalCount) literalStart = unit;
      // 127 is the largest count that leaves the control byte's high bit clear.
      if (++literalCount == 127) {
        if (!EmitControl(memFile, 127) || !Emit(memFile, bytes + literalStart * 8, 127 * 8)) return;
        literalCount = 0;
      }
    } else {
      if (literalCount) {
        if (!EmitControl(memFile, literalCount) || !Emit(memFile, bytes + literalStart * 8, literalCount * 8)) return;
        literalCount = 0;
      }
      // Stops at 126, since 128 + 127 would be 255, the tail marker.
      if (++zeroCount == 126) {
        if (!EmitControl(memFile, 254)) return;
        zeroCount = 0;
      }
    }
  }
  // A run of one kind is written out before the other kind starts, so at most one of the two
  // counts is nonzero here.
  if (literalCount &&
      (!EmitControl(memFile, literalCount) || !Emit(memFile, bytes + literalStart * 8, literalCount * 8)))
    return;
  if (zeroCount && !EmitControl(memFile, 128 + zeroCount)) return;
  const int tail = size % 8;
  if (tail) {
    if (!EmitControl(memFile, 255) || !EmitControl(memFile, tail)) return;
    Emit(memFile, bytes + units * 8, tail);
  }
}

// What is left of a run stays in memFile between calls, so reads need not match the sizes written.
// Reading 4 bytes of an 8-byte zero run leaves zeroBytesLeft at 4 for the next call.
void MemFile_ReadZeroRuns(memfile_t *memFile, void *data, int size) {
  uint8_t *out = static_cast<uint8_t *>(data);
  while (size > 0) {
    if (memFile->literalBytesLeft) {
      const int chunk = size < memFile->literalBytesLeft ? size : memFile->literalBytesLeft;
      if (!ReadRaw(memFile, out, chunk)) return;
      memFile->literalBytesLeft -= chunk;
      out += chunk;
      size -= chunk;
      continue;
    }
    if (memFile->zeroBytesLeft) {
      const int chunk = size < memFile->zeroBytesLeft ? size : memFile->zeroBytesLeft;
      memset(out, 0, static_cast<size_t>(chunk));
      memFile->zeroBytesLeft -= chunk;
      out += chunk;
      size -= chunk;
      continue;
    }
    uint8_t control;
    if (!ReadRaw(memFile, &control, 1)) return;
    if (control == 255) {
      uint8_t count;
      if (!ReadRaw(memFile, &count, 1)) return;
      // A tail is counted in bytes, unlike the other controls, which count 8-byte units.
      memFile->literalBytesLeft = count;
    } else if (control & 0x80) {
      // Control 130 means two zero units, so 16 bytes. A count of zero, from 128 or 0, yields
      // nothing and the loop reads the next control.
      memFile->zeroBytesLeft = (control & 127) * 8;
    } else {
      memFile->literalBytesLeft = control * 8;
    }
  }
}

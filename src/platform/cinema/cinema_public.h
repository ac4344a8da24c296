#pragma once
// The video decoder interface: the calls the renderer's cinematic playback makes (open from a file or
// from memory, the plane description, the due frame decoded into given planes, pause, next and last
// frame, loop, the read-ahead level, background reads, track volume, error text). Pictures are VP9
// (libvpx) in 4:2:0; an alpha plane travels as a second VP9 stream coded in its luminance; sound is
// Opus (libopus) on track 0, the other tracks are silent.
//
// The video file ("*.vkv"), all fields little-endian:
//   header (40 bytes):
//     u32 magic 'VKV1' (0x31564B56), u32 version (1), u32 width, u32 height (1..4096 each),
//     u32 frame-rate numerator, u32 frame-rate divisor (frames per second = numerator / divisor),
//     u32 frame count (at most 1 << 20), u32 flags (0x1 alpha stream, 0x2 audio stream),
//     u32 audio rate (8000, 12000, 16000, 24000 or 48000 when audio), u32 audio channels (1 or 2)
//   frame index: frame count entries of 20 bytes:
//     u64 offset of the frame's bytes from the file start, u32 video size, u32 alpha size, u32 audio size
//   frame bytes at each offset: the video packet, then the alpha packet, then the audio packet (Opus).
// A frame's video packet is never empty; alpha and audio sizes are 0 without the flag. Every offset and
// size lies inside the file. A frame rate of 0 is accepted by the reader and ends playback at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t CINEMA_FILE_MAGIC = 0x31564B56;  // "VKV1"
constexpr uint32_t CINEMA_FILE_VERSION = 1;
constexpr size_t CINEMA_HEADER_BYTES = 40;
constexpr size_t CINEMA_INDEX_ENTRY_BYTES = 20;
constexpr uint32_t CINEMA_MAX_SIZE = 4096;
constexpr uint32_t CINEMA_MAX_FRAMES = 1u << 20;
constexpr uint32_t CINEMA_FLAG_ALPHA = 0x1;
constexpr uint32_t CINEMA_FLAG_AUDIO = 0x2;
constexpr int CINEMA_TRACK_COUNT = 5;
constexpr const char *CINEMA_FILE_EXTENSION = "vkv";

struct cinema_header_t {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 0;
  uint32_t rateDivisor = 0;
  uint32_t frameCount = 0;
  uint32_t flags = 0;
  uint32_t audioRate = 0;
  uint32_t audioChannels = 0;
};

struct cinema_index_entry_t {
  uint64_t offset = 0;
  uint32_t videoSize = 0;
  uint32_t alphaSize = 0;
  uint32_t audioSize = 0;
};

// Reads the header; false with a reason when the bytes are short or any field is out of range.
bool Cinema_ReadHeader(std::span<const uint8_t> bytes, cinema_header_t *header, std::string *error);
// Reads one index entry (entry i of the index that follows the header in `bytes`, which may be just
// the header and index) and checks it against the file's size.
bool Cinema_ReadIndexEntry(std::span<const uint8_t> bytes, const cinema_header_t &header, uint32_t i, uint64_t fileSize,
                           cinema_index_entry_t *entry, std::string *error);
// The bytes of header and index together.
uint64_t Cinema_IndexEnd(const cinema_header_t &header);
// Milliseconds at which frame `frame` is shown (0 for a negative frame or a frame rate of 0).
uint64_t Cinema_FrameTimeMs(const cinema_header_t &header, int64_t frame);

// The planes a video decodes into: luminance at the video size, the two chroma planes at half size
// (rounded up), alpha at the video size when the video has it.
struct cinema_planes_desc_t {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t chromaWidth = 0;
  uint32_t chromaHeight = 0;
  bool hasAlpha = false;
};

// Destination planes: 8 bits per sample, rows `pitch` bytes apart. `a` may be null.
struct cinema_plane_targets_t {
  uint8_t *y = nullptr;
  uint8_t *cr = nullptr;
  uint8_t *cb = nullptr;
  uint8_t *a = nullptr;
  size_t yPitch = 0;
  size_t crPitch = 0;
  size_t cbPitch = 0;
  size_t aPitch = 0;
};

struct cinema_t;

// Plays `bytes`, which stay owned by the caller and must outlive the video.
cinema_t *Cinema_OpenMemory(const uint8_t *bytes, size_t size, std::string *error);
// Streams the file at `path` (an operating-system path) with a read-ahead buffer of `ioSize` bytes.
cinema_t *Cinema_OpenFile(const char *path, size_t ioSize, std::string *error);
// A source of a streamed video: `read` fills `size` bytes at `offset` (called from the decoder's
// reader thread as well as the caller's), `close` (may be null) releases the context.
struct cinema_reader_t {
  void *context = nullptr;
  bool (*read)(void *context, uint64_t offset, void *dest, size_t size) = nullptr;
  void (*close)(void *context) = nullptr;
  uint64_t size = 0;
};
// Streams from `reader`, which the video owns from here on (it is closed on failure too).
cinema_t *Cinema_OpenReader(const cinema_reader_t &reader, size_t ioSize, std::string *error);
void Cinema_Close(cinema_t *video);

const cinema_header_t &Cinema_Header(const cinema_t *video);
cinema_planes_desc_t Cinema_PlanesDesc(const cinema_t *video);
// The frame that the next decode produces (0-based) and the count.
uint32_t Cinema_FrameNumber(const cinema_t *video);
uint32_t Cinema_FrameCount(const cinema_t *video);

// Whether the current frame is due at `timeMs` of playback (playback time runs while not paused and
// is given by the caller: the decoder keeps no clock of its own).
bool Cinema_FrameDue(const cinema_t *video, uint64_t timeMs);
// Decodes the current frame into `targets`. False when the frame's bytes or packets are corrupt: the
// video is then finished and the reason is in the error text.
bool Cinema_DecodeFrame(cinema_t *video, const cinema_plane_targets_t &targets);
// Steps to the next frame; at the last frame a looping video starts again, any other stays there.
void Cinema_NextFrame(cinema_t *video);
bool Cinema_AtLastFrame(const cinema_t *video);
void Cinema_SetLoop(cinema_t *video, bool loop);
void Cinema_Pause(cinema_t *video, bool paused);
bool Cinema_Paused(const cinema_t *video);
// A frame rate of 0, a corrupt frame or a read failure finish the video for good.
bool Cinema_Finished(const cinema_t *video);

// The read-ahead level in percent (100 for memory playback and when the buffer holds the rest).
int Cinema_ReadAheadLevel(const cinema_t *video);
// Background reads fill the read-ahead buffer on a thread of the decoder while started.
void Cinema_StartBackgroundReads(cinema_t *video);
void Cinema_StopBackgroundReads(cinema_t *video);
bool Cinema_BackgroundReading(const cinema_t *video);

// Track volume 0..32768; track 0 carries the sound, tracks 1 to 4 are silent.
void Cinema_SetTrackVolume(cinema_t *video, int track, int volume);
int Cinema_TrackVolume(const cinema_t *video, int track);
// Decoded sound of the last decoded frame: interleaved 16-bit samples scaled by track 0's volume.
std::span<const int16_t> Cinema_FrameSound(const cinema_t *video);

const std::string &Cinema_ErrorText(const cinema_t *video);

#pragma once
// The project's sound writer: tones, seeded noise, silence and their sequences as RIFF files, mono or
// stereo, from small description texts: 16-bit PCM, MS-ADPCM (both "WAVE") or xWMA ("XWMA", WMA
// version 2 with its packet table), the codecs through libavcodec's encoders.
#include <cstdint>
#include <string>
#include <vector>

namespace soundwriter {

struct Segment {
  enum Kind { TONE, NOISE, SILENCE } kind = SILENCE;
  double seconds = 0;
  double frequency = 0;  // tones
  double amplitude = 0;  // 0..1
  uint32_t seed = 1;     // noise
};

enum Codec { PCM, ADPCM, WMA };
// Streamed files are read from disk while they play: NONE a whole wave file, ONCE or LOOP a streamed
// file (16-bit PCM) that plays once or loops.
enum Stream { NONE, ONCE, LOOP };

// The streamed file layout: a header region of 2,096 bytes, then the data. A looping file whose data
// passes two read windows is padded to whole windows with the data's beginning, so the reader of its
// last window goes on into the loop without a seek.
constexpr uint32_t kStreamHeaderSize = 2096;
constexpr uint32_t kStreamWindowSize = 536576;

struct Sound {
  std::string file;  // the path under "sound/", such as "ui/click.wav"
  int rate = 48000;
  int channels = 1;
  Codec codec = PCM;
  Stream stream = NONE;
  std::vector<Segment> segments;
};

// The interleaved 16-bit samples of a sound.
std::vector<int16_t> Render(const Sound &sound);
// A whole RIFF file of the sound in its codec, or its streamed file; empty when the encoder fails or
// a streamed sound is not PCM (the reason in `error`).
std::vector<uint8_t> WaveFile(const Sound &sound, std::string *error = nullptr);
// The streamed file of these interleaved 16-bit samples: the header region (RIFF, "fmt ", "PRIV"
// with "SNDS", rate, channels, frames and data size, filler, the "data" header) and the data from
// offset 2,096, padded for a long loop.
std::vector<uint8_t> StreamedFile(const std::vector<int16_t> &samples, int rate, int channels, bool looping);

// Pack files: sounds that streams read from inside one file, found by the hash of their path
// ("sound/..."). The file begins with a 20-byte header {"SPAK", version 1, entry count, block size,
// data base offset}; each sound starts on a block boundary.
struct PackMember {
  std::string path;  // "sound/music/theme.wav"
  std::vector<uint8_t> bytes;
};
struct PackEntry {
  uint32_t hash, block, size;
};
struct Pack {
  std::vector<uint8_t> bytes;      // the whole pack file; bytes[0..19] is its header
  std::vector<PackEntry> entries;  // sorted by hash, as the pack index lists them
};
constexpr uint32_t kPackBlockSize = 2048;
// The case-insensitive name hash the runtime looks sounds up by (never 0).
uint32_t PackNameHash(const std::string &path);
// False (with the reason) when two paths share a hash.
bool PackFile(const std::vector<PackMember> &members, Pack *pack, std::string *error);
// Reads a description: lines "file <path>", "rate <hz>", "channels <1|2>", "codec <pcm|adpcm|wma>", "stream
// <once|loop>", "tone <hz> <seconds>
// <amplitude>", "noise <seconds> <amplitude> <seed>", "silence <seconds>"; '#' starts a comment.
// False with a message naming the line when a line is wrong.
bool ParseDescription(const std::string &text, Sound *sound, std::string *error);

}  // namespace soundwriter

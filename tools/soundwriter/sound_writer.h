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

struct Sound {
  std::string file;  // the path under "sound/", such as "ui/click.wav"
  int rate = 48000;
  int channels = 1;
  Codec codec = PCM;
  std::vector<Segment> segments;
};

// The interleaved 16-bit samples of a sound.
std::vector<int16_t> Render(const Sound &sound);
// A whole RIFF file of the sound in its codec; empty when the encoder fails (the reason in `error`).
std::vector<uint8_t> WaveFile(const Sound &sound, std::string *error = nullptr);
// Reads a description: lines "file <path>", "rate <hz>", "channels <1|2>", "codec <pcm|adpcm|wma>", "tone <hz> <seconds>
// <amplitude>", "noise <seconds> <amplitude> <seed>", "silence <seconds>"; '#' starts a comment.
// False with a message naming the line when a line is wrong.
bool ParseDescription(const std::string &text, Sound *sound, std::string *error);

}  // namespace soundwriter

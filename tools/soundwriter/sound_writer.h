#pragma once
// The project's sound writer: tones, seeded noise, silence and their sequences as 16-bit PCM RIFF
// WAVE files, mono or stereo, from small description texts.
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

struct Sound {
  std::string file;  // the path under "sound/", such as "ui/click.wav"
  int rate = 48000;
  int channels = 1;
  std::vector<Segment> segments;
};

// The interleaved 16-bit samples of a sound.
std::vector<int16_t> Render(const Sound &sound);
// A whole RIFF WAVE file of the sound.
std::vector<uint8_t> WaveFile(const Sound &sound);
// Reads a description: lines "file <path>", "rate <hz>", "channels <1|2>", "tone <hz> <seconds>
// <amplitude>", "noise <seconds> <amplitude> <seed>", "silence <seconds>"; '#' starts a comment.
// False with a message naming the line when a line is wrong.
bool ParseDescription(const std::string &text, Sound *sound, std::string *error);

}  // namespace soundwriter

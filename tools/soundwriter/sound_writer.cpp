#include "soundwriter/sound_writer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace soundwriter {
namespace {
void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t> &out, const char *tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

int16_t ToSample(double value) {
  value = std::max(-1.0, std::min(1.0, value));
  return static_cast<int16_t>(std::lround(value * 32767.0));
}
}  // namespace

std::vector<int16_t> Render(const Sound &sound) {
  std::vector<int16_t> samples;
  const double pi = 3.14159265358979323846;
  for (const Segment &segment : sound.segments) {
    const long frames = std::lround(segment.seconds * sound.rate);
    uint32_t state = segment.seed ? segment.seed : 1;
    for (long i = 0; i < frames; ++i) {
      double value = 0;
      if (segment.kind == Segment::TONE) {
        value = segment.amplitude * std::sin(2 * pi * segment.frequency * static_cast<double>(i) / sound.rate);
      } else if (segment.kind == Segment::NOISE) {
        // A linear congruential generator: the same seed always gives the same noise.
        state = state * 1664525u + 1013904223u;
        value = segment.amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
      }
      for (int c = 0; c < sound.channels; ++c) samples.push_back(ToSample(value));
    }
  }
  return samples;
}

std::vector<uint8_t> WaveFile(const Sound &sound) {
  const std::vector<int16_t> samples = Render(sound);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, static_cast<uint32_t>(sound.channels));
  Put32(out, static_cast<uint32_t>(sound.rate));
  Put32(out, static_cast<uint32_t>(sound.rate * sound.channels * 2));
  Put16(out, static_cast<uint32_t>(sound.channels * 2));
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, dataBytes);
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

bool ParseDescription(const std::string &text, Sound *sound, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  *sound = Sound{};
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    Segment segment;
    bool ok = true;
    if (word == "file") {
      ok = static_cast<bool>(words >> sound->file) && sound->file.find("..") == std::string::npos &&
           sound->file[0] != '/';
    } else if (word == "rate") {
      ok = static_cast<bool>(words >> sound->rate) && sound->rate >= 8000 && sound->rate <= 192000;
    } else if (word == "channels") {
      ok = static_cast<bool>(words >> sound->channels) && (sound->channels == 1 || sound->channels == 2);
    } else if (word == "tone") {
      segment.kind = Segment::TONE;
      ok = static_cast<bool>(words >> segment.frequency >> segment.seconds >> segment.amplitude);
    } else if (word == "noise") {
      segment.kind = Segment::NOISE;
      ok = static_cast<bool>(words >> segment.seconds >> segment.amplitude >> segment.seed);
    } else if (word == "silence") {
      ok = static_cast<bool>(words >> segment.seconds);
    } else {
      ok = false;
    }
    if (ok && word != "file" && word != "rate" && word != "channels") {
      ok = segment.seconds >= 0 && segment.seconds <= 60 && segment.amplitude >= 0 && segment.amplitude <= 1;
      if (ok) sound->segments.push_back(segment);
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
  }
  if (sound->file.empty()) {
    *error = "no file line";
    return false;
  }
  return true;
}

}  // namespace soundwriter

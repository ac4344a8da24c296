#pragma once
// Writes video files (".vkv", layout beside the engine's reader in platform/cinema): VP9 pictures in
// 4:2:0 (lossless when asked, so decoded planes can be compared exactly), an optional alpha plane as a
// second VP9 stream in its luminance, and optional Opus sound cut into 20 ms packets, each frame
// carrying the packets that start within its time.
#include <cstdint>
#include <string>
#include <vector>

namespace vkvwriter {

struct Frame {
  std::vector<uint8_t> y;   // width x height
  std::vector<uint8_t> cb;  // (width + 1) / 2 x (height + 1) / 2
  std::vector<uint8_t> cr;
  std::vector<uint8_t> a;  // width x height, only with alpha
};

struct Video {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 30;
  uint32_t rateDivisor = 1;
  bool alpha = false;
  bool lossless = true;
  std::vector<Frame> frames;
  // Sound: interleaved 16-bit samples at audioRate; none when empty.
  uint32_t audioRate = 48000;
  uint32_t audioChannels = 1;
  std::vector<int16_t> audio;
};

// The packets of one frame, before they are laid out in the file.
struct Packets {
  std::vector<uint8_t> video;
  std::vector<uint8_t> alpha;
  std::vector<uint8_t> audio;
};

// Encodes the frames and sound into packets (one per frame each).
bool Encode(const Video &video, std::vector<Packets> *packets, std::string *error);
// Lays out header, index and packets. `flags`, rates and sizes come from `video`; the header fields
// may be overridden afterwards by a test that wants a damaged file.
std::vector<uint8_t> Layout(const Video &video, const std::vector<Packets> &packets);
// Encode and Layout in one.
bool Write(const Video &video, std::vector<uint8_t> *file, std::string *error);

// A test picture: planes that move with the frame number (a gradient, a bar, a chroma sweep).
Frame Pattern(uint32_t width, uint32_t height, uint32_t frame, bool alpha);

}  // namespace vkvwriter

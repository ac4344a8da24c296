/*
 * Turns a short text into the bytes of a sound file. ParseDescription fills a Sound; WaveFile
 * renders its segments to interleaved 16-bit samples and hands them on as a streamed, MS-ADPCM,
 * xWMA or plain PCM file. The two compressed writers share Encode, which leaves the opened codec
 * context with its caller because the block size and set-up bytes are read from it afterwards.
 * PackFile stands apart from this path and joins finished files into one. Nothing here touches the
 * disk, and integers go out low byte first on every machine.
 */
#include "soundwriter/sound_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace soundwriter {
namespace {
// Keeps only the low 16 bits of `v`, low byte first: 0x161 goes out as 61 01.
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

// The clamp comes first because a larger value would not fit the 16-bit cast. The scale is
// symmetric: 1.0 gives 32767 and -1.0 gives -32767, so -32768 never appears. 0.5 gives 16383.5,
// which lround takes to 16384.
int16_t ToSample(double value) {
  value = std::max(-1.0, std::min(1.0, value));
  return static_cast<int16_t>(std::lround(value * 32767.0));
}
}  // namespace

// Segments follow one another with no gap or fade, and each tone starts again at phase 0. Each
// length is rounded to whole frames by itself: 0.5 seconds at 48000 Hz is 24000 frames. One value
// is computed per frame and repeated for each channel, so both sides of a stereo sound are the
// same.
std::vector<int16_t> Render(const Sound &sound) {
  std::vector<int16_t> samples;
  const double pi = 3.14159265358979323846;
  for (const Segment &segment : sound.segments) {
    const long frames = std::lround(segment.seconds * sound.rate);
    // The state restarts for each segment, so its noise does not depend on what comes before it.
    // Seeds 0 and 1 give the same noise.
    uint32_t state = segment.seed ? segment.seed : 1;
    for (long i = 0; i < frames; ++i) {
      double value = 0;
      if (segment.kind == Segment::TONE) {
        value = segment.amplitude * std::sin(2 * pi * segment.frequency * static_cast<double>(i) / sound.rate);
      } else if (segment.kind == Segment::NOISE) {
        // A linear congruential generator: the same seed always gives the same noise.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so only the top 24 are used. They run
        // from 0 to 16777215, which this maps to -1 up to just under 1; a state of 0x80000000
        // gives 0.
        value = segment.amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
      }
      for (int c = 0; c < sound.channels; ++c) samples.push_back(ToSample(value));
    }
  }
  return samples;
}

namespace {
// RIFF chunks start at even offsets, so odd data gets a pad byte that the size field leaves out: 5
// bytes of data give a size of 5 and 6 bytes after the chunk header.
void PutChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &data) {
  PutTag(out, tag);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

std::vector<uint8_t> FormatRecord(uint16_t tag, int channels, int rate, uint32_t average, uint32_t blockAlign,
                                  uint16_t bits, const uint8_t *extra, int extraSize) {
  std::vector<uint8_t> f;
  Put16(f, tag);
  Put16(f, static_cast<uint32_t>(channels));
  Put32(f, static_cast<uint32_t>(rate));
  Put32(f, average);
  Put16(f, blockAlign);
  Put16(f, bits);
  // Plain PCM (tag 1) ends after these 16 bytes, which is why its callers can pass null for
  // `extra`. Other tags add a 16-bit count and the codec's own bytes.
  if (tag != 1) {
    Put16(f, static_cast<uint32_t>(extraSize));
    f.insert(f.end(), extra, extra + extraSize);
  }
  return f;
}

std::vector<uint8_t> Riff(const char *form, const std::vector<std::pair<const char *, std::vector<uint8_t>>> &chunks) {
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, 0);
  PutTag(out, form);
  for (const auto &[tag, data] : chunks) PutChunk(out, tag, data);
  // The size is known only now, so it replaces the zero written at offset 4. It leaves out the
  // "RIFF" tag and the size field itself (8 bytes) but takes in the form tag and the chunks' pad
  // bytes.
  const uint32_t size = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// Owns the three libav objects, so an early return in Encode needs no release code. The free calls
// accept null members, which covers an allocation that failed half-way. Hand it on by pointer: a
// copy would free the same objects a second time.
struct Encoder {
  AVCodecContext *context = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Encodes the samples frame by frame (the last one padded with silence) into packets of the
// encoder's block size.
bool Encode(const Sound &sound, const std::vector<int16_t> &samples, AVCodecID id, Encoder *e,
            std::vector<std::vector<uint8_t>> *packets, std::string *error) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (!codec) {
    *error = "libavcodec has no encoder for this codec";
    return false;
  }
  e->context = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!e->context || !e->frame || !e->packet) {
    *error = "out of memory";
    return false;
  }
  av_channel_layout_default(&e->context->ch_layout, sound.channels);
  e->context->sample_rate = sound.rate;
  // WMA gets planar floats, one plane per channel, and ADPCM interleaved 16-bit integers. The copy
  // loop below must agree with this choice.
  e->context->sample_fmt = id == AV_CODEC_ID_WMAV2 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  if (id == AV_CODEC_ID_WMAV2) e->context->bit_rate = 64000 * sound.channels;
  if (avcodec_open2(e->context, codec, nullptr) < 0) {
    *error = "the encoder refused the sound's format";
    return false;
  }
  // avcodec_open2 sets the frame size, so it cannot be read any earlier.
  const int frameSize = e->context->frame_size;
  const size_t total = samples.size() / static_cast<size_t>(sound.channels);
  // A transform codec's decoder gives its output one frame late: a frame of silence more carries
  // the end of the sound out.
  const size_t encoded = id == AV_CODEC_ID_WMAV2 ? total + static_cast<size_t>(frameSize) : total;
  // The receive call stops succeeding when the encoder wants more input or has been flushed, and
  // that ends the loop. The bytes are copied out because the one packet is used again.
  auto drain = [&]() {
    while (avcodec_receive_packet(e->context, e->packet) == 0) {
      packets->emplace_back(e->packet->data, e->packet->data + e->packet->size);
      av_packet_unref(e->packet);
    }
  };
  // For example, with frames of 2048 and 5000 samples per channel, ADPCM would send 3 frames
  // (starts 0, 2048 and 4096). WMA counts 7048 samples with its extra frame and sends 4.
  for (size_t start = 0; start < encoded; start += static_cast<size_t>(frameSize)) {
    // The encoder may still hold the last frame's buffer, so each round drops this reference and
    // takes a new buffer. Unreferencing also resets the frame's fields, so size, format and layout
    // must be set again.
    av_frame_unref(e->frame);
    e->frame->nb_samples = frameSize;
    e->frame->format = e->context->sample_fmt;
    av_channel_layout_copy(&e->frame->ch_layout, &e->context->ch_layout);
    if (av_frame_get_buffer(e->frame, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    for (int n = 0; n < frameSize; ++n)
      for (int c = 0; c < sound.channels; ++c) {
        const size_t at = start + static_cast<size_t>(n);
        const int16_t v = at < total ? samples[at * static_cast<size_t>(sound.channels) + static_cast<size_t>(c)] : 0;
        if (id == AV_CODEC_ID_WMAV2)
          reinterpret_cast<float *>(e->frame->extended_data[c])[n] = v / 32768.0f;
        else
          reinterpret_cast<int16_t *>(e->frame->extended_data[0])[n * sound.channels + c] = v;
      }
    if (avcodec_send_frame(e->context, e->frame) < 0) {
      *error = "the encoder failed";
      return false;
    }
    drain();
  }
  // A null frame marks the end of the input. Packets the encoder has held back come out only after
  // it, hence the second drain.
  avcodec_send_frame(e->context, nullptr);
  drain();
  return true;
}

// The average byte rate in the header follows from the block: 1024-byte blocks of 2036 samples at
// 44100 Hz would give 22179 bytes a second, rounded down. The set-up bytes are copied into the
// format record while `e` still owns them.
std::vector<uint8_t> AdpcmFile(const Sound &sound, const std::vector<int16_t> &samples, std::string *error) {
  Encoder e;
  std::vector<std::vector<uint8_t>> packets;
  if (!Encode(sound, samples, AV_CODEC_ID_ADPCM_MS, &e, &packets, error)) return {};
  std::vector<uint8_t> data;
  for (const auto &p : packets) data.insert(data.end(), p.begin(), p.end());
  const uint32_t blockAlign = static_cast<uint32_t>(e.context->block_align);
  const uint32_t samplesPerBlock = static_cast<uint32_t>(e.context->frame_size);
  // The encoder's set-up bytes begin with the samples per block, where readers expect them.
  const std::vector<uint8_t> format =
      FormatRecord(2, sound.channels, sound.rate, static_cast<uint32_t>(sound.rate) * blockAlign / samplesPerBlock,
                   blockAlign, 4, e.context->extradata, e.context->extradata_size);
  return Riff("WAVE", {{"fmt ", format}, {"data", data}});
}

std::vector<uint8_t> WmaFile(const Sound &sound, const std::vector<int16_t> &samples, std::string *error) {
  Encoder e;
  std::vector<std::vector<uint8_t>> packets;
  if (!Encode(sound, samples, AV_CODEC_ID_WMAV2, &e, &packets, error)) return {};
  const uint32_t blockAlign = static_cast<uint32_t>(e.context->block_align);
  std::vector<uint8_t> data, table;
  // The packet table: the decoded bytes (16-bit) after each packet, up to the sound's own length and
  // the one frame of the decoder's delay.
  const uint64_t perPacket = static_cast<uint64_t>(e.context->frame_size) * static_cast<uint64_t>(sound.channels) * 2;
  // For example, 5000 mono samples in frames of 2048: a packet decodes to 4096 bytes and the limit
  // is 10000 + 4096 = 14096, so four packets get the entries 4096, 8192, 12288 and 14096. Without
  // the limit the last would be 16384 and count the padding silence too.
  const uint64_t wholeBytes = samples.size() * 2 + perPacket;
  for (size_t i = 0; i < packets.size(); ++i) {
    std::vector<uint8_t> p = packets[i];
    // The header states one block size for all packets, so packet i has to start at i *
    // blockAlign. Zeros fill up a shorter one to keep those after it in place.
    p.resize(blockAlign, 0);
    data.insert(data.end(), p.begin(), p.end());
    Put32(table, static_cast<uint32_t>(std::min(wholeBytes, perPacket * (i + 1))));
  }
  const std::vector<uint8_t> format =
      FormatRecord(0x161, sound.channels, sound.rate, static_cast<uint32_t>(e.context->bit_rate / 8), blockAlign, 16,
                   e.context->extradata, e.context->extradata_size);
  return Riff("XWMA", {{"fmt ", format}, {"dpds", table}, {"data", data}});
}
}  // namespace

std::vector<uint8_t> StreamedFile(const std::vector<int16_t> &samples, int rate, int channels, bool looping) {
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  // The RIFF size covers the header region and the data, not a loop's padding.
  Put32(out, kStreamHeaderSize - 8 + dataSize);
  PutTag(out, "WAVE");
  const uint32_t blockAlign = static_cast<uint32_t>(channels * 2);
  PutChunk(out, "fmt ",
           FormatRecord(1, channels, rate, static_cast<uint32_t>(rate) * blockAlign, blockAlign, 16, nullptr, 0));
  std::vector<uint8_t> priv;
  PutTag(priv, "SNDS");
  Put32(priv, 1);
  Put32(priv, static_cast<uint32_t>(rate));
  Put32(priv, static_cast<uint32_t>(channels));
  Put32(priv, static_cast<uint32_t>(samples.size() / static_cast<size_t>(channels)));
  Put32(priv, dataSize);
  Put32(priv, 0);
  Put32(priv, 0);
  PutChunk(out, "PRIV", priv);
  // Filler up to the "data" chunk header, which ends the region.
  PutChunk(out, "JUNK", std::vector<uint8_t>(kStreamHeaderSize - 8 - out.size() - 8, 0));
  // `out` now holds exactly 2088 bytes: 12 for the RIFF start, 24 for "fmt ", 40 for "PRIV" and
  // 2012 for the filler chunk. This tag and the size end the region at 2096. If "PRIV" grows, the
  // filler shrinks by the same amount, as long as there is room left.
  PutTag(out, "data");
  Put32(out, dataSize);
  for (int16_t v : samples) Put16(out, static_cast<uint16_t>(v));
  if (looping && dataSize > 2 * kStreamWindowSize) {
    // The whole file is rounded up, header included. 1,100,000 bytes of data make a file of
    // 1,102,096 bytes, which becomes three windows (1,609,728), so 507,632 bytes are repeated from
    // the start of the data. The "data" size written above does not count them.
    const size_t total = (out.size() + kStreamWindowSize - 1) / kStreamWindowSize * kStreamWindowSize;
    const size_t padding = total - out.size();
    for (size_t k = 0; k < padding; ++k) out.push_back(out[kStreamHeaderSize + k % dataSize]);
  }
  return out;
}

// Each step wraps at 32 bits. Lower-casing makes "A" and "a" both hash to 352988316. A result of 0
// becomes 1. The pack index is sorted by these values, so any change here means that packs must be
// written again.
uint32_t PackNameHash(const std::string &path) {
  uint32_t h = 5381;
  for (unsigned char c : path) h = h * 65599u + static_cast<uint32_t>(std::tolower(c));
  return h ? h : 1;
}

bool PackFile(const std::vector<PackMember> &members, Pack *pack, std::string *error) {
  *pack = Pack{};
  std::vector<uint8_t> &out = pack->bytes;
  PutTag(out, "SPAK");
  Put32(out, 1);
  Put32(out, static_cast<uint32_t>(members.size()));
  Put32(out, kPackBlockSize);
  Put32(out, kPackBlockSize);
  for (const PackMember &member : members) {
    // Pads up to the next block boundary before each sound; the first time this fills the header
    // out to a whole block. Block numbers count from there: a first sound of 3000 bytes is block 0
    // and ends at offset 5048, so the next starts at 6144, which is block 2. Nothing pads the end
    // of the last sound.
    out.resize((out.size() + kPackBlockSize - 1) / kPackBlockSize * kPackBlockSize, 0);
    const uint32_t block = static_cast<uint32_t>((out.size() - kPackBlockSize) / kPackBlockSize);
    pack->entries.push_back(PackEntry{PackNameHash(member.path), block, static_cast<uint32_t>(member.bytes.size())});
    out.insert(out.end(), member.bytes.begin(), member.bytes.end());
  }
  // Only the index is sorted. The sounds stay in the order given, and each entry's block still
  // points at its own. Sorting also puts equal hashes side by side, so comparing neighbours finds
  // them all, including a path given twice.
  std::sort(pack->entries.begin(), pack->entries.end(),
            [](const PackEntry &a, const PackEntry &b) { return a.hash < b.hash; });
  for (size_t i = 1; i < pack->entries.size(); ++i)
    if (pack->entries[i - 1].hash == pack->entries[i].hash) {
      *error = "two sounds share the hash " + std::to_string(pack->entries[i].hash);
      return false;
    }
  return true;
}

// An empty result always means failure, because even a sound without samples yields headers. The
// stream setting is looked at before the codec, since the streamed layout is written only as PCM.
std::vector<uint8_t> WaveFile(const Sound &sound, std::string *error) {
  const std::vector<int16_t> samples = Render(sound);
  std::string ignored;
  if (!error) error = &ignored;
  if (sound.stream != NONE) {
    if (sound.codec != PCM) {
      *error = "streamed sounds are PCM";
      return {};
    }
    return StreamedFile(samples, sound.rate, sound.channels, sound.stream == LOOP);
  }
  if (sound.codec == ADPCM) return AdpcmFile(sound, samples, error);
  if (sound.codec == WMA) return WmaFile(sound, samples, error);
  std::vector<uint8_t> data;
  for (int16_t s : samples) Put16(data, static_cast<uint16_t>(s));
  const uint32_t blockAlign = static_cast<uint32_t>(sound.channels * 2);
  return Riff("WAVE", {{"fmt ", FormatRecord(1, sound.channels, sound.rate, static_cast<uint32_t>(sound.rate) * blockAlign,
                                             blockAlign, 16, nullptr, 0)},
                       {"data", data}});
}

// Settings can come in any order, and the last one wins if repeated, because nothing is rendered
// until the whole text is read. The order of tone, noise and silence lines is the order of the
// sound. On failure `sound` keeps whatever was read before the bad line.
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
      // The path is later joined to an output folder: a leading '/' would replace that folder and
      // ".." could climb out of it. The test is for the two dots anywhere, so "a..b.wav" is
      // refused too.
      ok = static_cast<bool>(words >> sound->file) && sound->file.find("..") == std::string::npos &&
           sound->file[0] != '/';
    } else if (word == "rate") {
      ok = static_cast<bool>(words >> sound->rate) && sound->rate >= 8000 && sound->rate <= 192000;
    } else if (word == "codec") {
      std::string name;
      ok = static_cast<bool>(words >> name);
      if (name == "pcm") sound->codec = PCM;
      else if (name == "adpcm") sound->codec = ADPCM;
      else if (name == "wma") sound->codec = WMA;
      else ok = false;
    } else if (word == "stream") {
      std::string kind;
      ok = static_cast<bool>(words >> kind);
      if (kind == "once") sound->stream = ONCE;
      else if (kind == "loop") sound->stream = LOOP;
      else ok = false;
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
    // Only lines that make a segment get here with `ok` still set, so the limits on length (0 to
    // 60 seconds) and amplitude (0 to 1) are checked in one place. A silence line passes with its
    // default amplitude of 0.
    if (ok && word != "file" && word != "rate" && word != "channels" && word != "codec" && word != "stream") {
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

// MS-ADPCM and xWMA through libavcodec: each block (ADPCM) or packet (xWMA) of the buffer goes to
// the decoder as one packet, and the decoded samples become interleaved float frames.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

#include "platform/audio/audio_local.h"

namespace {
// Owns the three libavcodec objects, so each return of the decode function frees them. The free
// calls accept null pointers, which covers a partly failed allocation.
struct codec_context_t {
  AVCodecContext *context = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  ~codec_context_t() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

// Reads one sample as a float. Planar formats keep a plane per channel, packed ones interleave in
// plane 0: sample 3 of channel 1 in stereo is element 3 of plane 1, or element 3 * 2 + 1 = 7 of
// plane 0.
float SampleAt(const AVFrame *frame, int channel, int index, int channels) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const uint8_t *base = planar ? frame->extended_data[channel] : frame->extended_data[0];
  const int i = planar ? index : index * channels + channel;
  // Planar formats map to their packed twin here, so one case serves both layouts.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: {
      int16_t v;
      memcpy(&v, base + i * 2, 2);
      return v * (1.0f / 32768.0f);
    }
    case AV_SAMPLE_FMT_S32: {
      int32_t v;
      memcpy(&v, base + i * 4, 4);
      return static_cast<float>(v / 2147483648.0);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      memcpy(&v, base + i * 4, 4);
      return v;
    }
    case AV_SAMPLE_FMT_U8:
      // Unsigned bytes centre on 128: 0 gives -1, 128 gives 0 and 255 gives 127/128.
      return (base[i] - 128) * (1.0f / 128.0f);
    default:
      return 0.0f;
  }
}

// Appends every frame the decoder has ready. Wanting more input or reaching the end of the stream
// is success; other errors are failure.
bool Drain(codec_context_t &c, int channels, std::vector<float> *frames) {
  for (;;) {
    const int result = avcodec_receive_frame(c.context, c.frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    // The caller's channel count is the stride of the output, so a frame with another count would
    // break the interleaving.
    if (c.frame->ch_layout.nb_channels != channels) return false;
    for (int n = 0; n < c.frame->nb_samples; ++n)
      for (int ch = 0; ch < channels; ++ch) frames->push_back(SampleAt(c.frame, ch, n, channels));
    av_frame_unref(c.frame);
  }
}
}  // namespace

// Appends to frames without clearing them first, and divides by blockAlign, so that must not be 0;
// Audio_DecodeBuffer sees to both before calling.
bool Audio_DecodeCodec(const audio_format_t &format, const audio_buffer_t &buffer, std::vector<float> *frames,
                       std::string *error) {
  // A damaged file is reported through the result; the library's own lines would repeat for every
  // bad packet.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  const bool adpcm = format.tag == AUDIO_FORMAT_ADPCM;
  const AVCodec *codec = avcodec_find_decoder(adpcm ? AV_CODEC_ID_ADPCM_MS : AV_CODEC_ID_WMAV2);
  if (!codec) {
    *error = adpcm ? "no MS-ADPCM decoder in libavcodec" : "no WMA decoder in libavcodec";
    return false;
  }
  codec_context_t c;
  c.context = avcodec_alloc_context3(codec);
  c.packet = av_packet_alloc();
  c.frame = av_frame_alloc();
  if (!c.context || !c.packet || !c.frame) {
    *error = "out of memory";
    return false;
  }
  av_channel_layout_default(&c.context->ch_layout, format.channels);
  c.context->sample_rate = static_cast<int>(format.sampleRate);
  c.context->block_align = format.blockAlign;
  c.context->bits_per_coded_sample = format.bitsPerSample;
  c.context->bit_rate = int64_t{format.avgBytesPerSec} * 8;
  if (!format.extra.empty()) {
    // The context takes ownership and frees this with itself, so it must come from libavutil's
    // allocator. The zeroed padding is there because the library may read past the end.
    c.context->extradata = static_cast<uint8_t *>(av_mallocz(format.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c.context->extradata) {
      *error = "out of memory";
      return false;
    }
    memcpy(c.context->extradata, format.extra.data(), format.extra.size());
    c.context->extradata_size = static_cast<int>(format.extra.size());
  }
  if (avcodec_open2(c.context, codec, nullptr) < 0) {
    *error = "the decoder refused the format";
    return false;
  }
  const int channels = format.channels;
  std::vector<uint8_t> packetBytes(format.blockAlign + AV_INPUT_BUFFER_PADDING_SIZE);
  // A trailing partial block is dropped: 2500 bytes with a blockAlign of 1024 make 2 packets.
  const uint32_t packets = buffer.bytes / format.blockAlign;
  for (uint32_t i = 0; i < packets; ++i) {
    // The copy gives each packet the zeroed padding that the source buffer need not have.
    memcpy(packetBytes.data(), buffer.data + static_cast<size_t>(i) * format.blockAlign, format.blockAlign);
    c.packet->data = packetBytes.data();
    c.packet->size = format.blockAlign;
    if (avcodec_send_packet(c.context, c.packet) < 0 || !Drain(c, channels, frames)) {
      *error = "corrupt packet";
      frames->clear();
      return false;
    }
  }
  // A null packet marks the end of input, so the decoder hands over the frames it still holds
  // back.
  avcodec_send_packet(c.context, nullptr);
  if (!Drain(c, channels, frames)) {
    *error = "corrupt packet";
    frames->clear();
    return false;
  }
  // xWMA's packet table gives the decoded length; the decoder may give a little more.
  if (buffer.packets && buffer.packetCount) {
    // The entry of the last packet sent, or the table's last if it is shorter, is halved from
    // bytes of 16-bit samples to samples over all channels. In stereo, 8194 gives 4097, cut below
    // to 4096 floats or 2048 frames.
    const size_t wanted = static_cast<size_t>(buffer.packets[std::min(buffer.packetCount, std::max(packets, 1u)) - 1]) / 2;
    if (wanted < frames->size()) frames->resize(wanted - wanted % channels);
  }
  if (frames->empty()) {
    *error = "no whole packet";
    return false;
  }
  return true;
}

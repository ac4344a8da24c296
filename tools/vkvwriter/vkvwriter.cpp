/*
 * Encodes frames and sound into a cinema file held in memory, and can also paint test frames.
 * Write runs Encode, which gives each video frame one Packets entry, and then Layout, which puts
 * the header, an index and the packets in order. Pictures and alpha go through two separate VP9
 * encoders, both fed in frame order. Sound is coded afterwards, because EncodeAudio spreads its
 * Opus packets over the entries that the picture pass has already set up.
 */
#include "vkvwriter/vkvwriter.h"

#include <opus/opus.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstring>

#include "platform/cinema/cinema_public.h"

namespace vkvwriter {
namespace {

void PutU32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Low half first, which keeps the whole eight bytes in little-endian order.
void PutU64(std::vector<uint8_t> *out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// One VP9 stream; every input frame gives exactly one packet (no look-ahead, no dropped frames).
class StreamEncoder {
 public:
  bool Start(const Video &video, std::string *error) {
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0) != VPX_CODEC_OK) {
      *error = "no VP9 encoder";
      return false;
    }
    cfg.g_w = video.width;
    cfg.g_h = video.height;
    // One tick lasts one frame: a rate of 30000/1001 gives a time base of 1001/30000 s, so the
    // frame index serves as the timestamp. A zero becomes 1 here; only sound insists on a real
    // rate.
    cfg.g_timebase.num = static_cast<int>(video.rateDivisor ? video.rateDivisor : 1);
    cfg.g_timebase.den = static_cast<int>(video.rateNumerator ? video.rateNumerator : 1);
    cfg.g_threads = 1;
    // Without look-ahead the encoder returns a frame's packet in the same call that takes the
    // frame, which Encode relies on.
    cfg.g_lag_in_frames = 0;
    cfg.g_pass = VPX_RC_ONE_PASS;
    cfg.rc_dropframe_thresh = 0;
    cfg.rc_end_usage = VPX_Q;
    cfg.kf_mode = VPX_KF_AUTO;
    // A key frame comes at least every 60 frames, which bounds how far back a decoder must start
    // to reach a given frame.
    cfg.kf_max_dist = 60;
    if (vpx_codec_enc_init(&ctx_, vpx_codec_vp9_cx(), &cfg, 0) != VPX_CODEC_OK) {
      *error = "VP9 encoder start failed";
      return false;
    }
    // Set only once the context exists, so the destructor never destroys one that failed to start.
    // The controls below also need a live context.
    ready_ = true;
    if (video.lossless) vpx_codec_control(&ctx_, VP9E_SET_LOSSLESS, 1);
    vpx_codec_control(&ctx_, VP8E_SET_CPUUSED, 8);
    return true;
  }
  ~StreamEncoder() {
    if (ready_) vpx_codec_destroy(&ctx_);
  }
  bool Encode(uint32_t width, uint32_t height, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int64_t pts,
              std::vector<uint8_t> *packet, std::string *error) {
    vpx_image_t img;
    // The image may pad its rows, so planes are copied row by row using its own stride, while the
    // source rows are tightly packed.
    if (!vpx_img_alloc(&img, VPX_IMG_FMT_I420, width, height, 1)) {
      *error = "out of memory";
      return false;
    }
    // Chroma rounds up, so an odd last column or row keeps its sample: width 5 gives 3.
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (uint32_t r = 0; r < height; ++r)
      std::memcpy(img.planes[VPX_PLANE_Y] + r * img.stride[VPX_PLANE_Y], y + r * width, width);
    for (uint32_t r = 0; r < ch; ++r) {
      // The alpha stream passes null chroma planes; 128 is neutral, so its picture is grey and
      // only luma carries data.
      if (cb) std::memcpy(img.planes[VPX_PLANE_U] + r * img.stride[VPX_PLANE_U], cb + r * cw, cw);
      else std::memset(img.planes[VPX_PLANE_U] + r * img.stride[VPX_PLANE_U], 128, cw);
      if (cr) std::memcpy(img.planes[VPX_PLANE_V] + r * img.stride[VPX_PLANE_V], cr + r * cw, cw);
      else std::memset(img.planes[VPX_PLANE_V] + r * img.stride[VPX_PLANE_V], 128, cw);
    }
    const vpx_codec_err_t status = vpx_codec_encode(&ctx_, &img, pts, 1, 0, VPX_DL_GOOD_QUALITY);
    // Freed before the status is looked at, so the failure path releases it too.
    vpx_img_free(&img);
    if (status != VPX_CODEC_OK) {
      *error = std::string("VP9 encode failed: ") + vpx_codec_error(&ctx_);
      return false;
    }
    packet->clear();
    vpx_codec_iter_t iter = nullptr;
    // The codec owns the packet memory, so the bytes are copied out before the next encode call.
    // Packets of other kinds, such as statistics, are skipped.
    while (const vpx_codec_cx_pkt_t *pkt = vpx_codec_get_cx_data(&ctx_, &iter)) {
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto *bytes = static_cast<const uint8_t *>(pkt->data.frame.buf);
      packet->insert(packet->end(), bytes, bytes + pkt->data.frame.sz);
    }
    if (packet->empty()) {
      *error = "VP9 encoder gave no packet";
      return false;
    }
    return true;
  }

 private:
  vpx_codec_ctx_t ctx_{};
  bool ready_ = false;
};

bool EncodeAudio(const Video &video, std::vector<Packets> *packets, std::string *error) {
  int status = 0;
  // Opus accepts only 8000, 12000, 16000, 24000 or 48000 Hz and one or two channels. Anything else
  // fails here, before the division by channels below.
  OpusEncoder *enc = opus_encoder_create(static_cast<opus_int32>(video.audioRate),
                                         static_cast<int>(video.audioChannels), OPUS_APPLICATION_AUDIO, &status);
  if (!enc || status != OPUS_OK) {
    *error = "Opus encoder start failed";
    return false;
  }
  OpusRepacketizer *joiner = opus_repacketizer_create();
  const size_t chunk = video.audioRate / 50;  // 20 ms
  const size_t channels = video.audioChannels;
  // Counts samples per channel, as do chunk, at and chunkStart; at 48000 Hz a chunk is 960 of
  // them.
  const size_t total = video.audio.size() / channels;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<size_t> chunkStart;
  std::vector<int16_t> pcm(chunk * channels);
  bool ok = true;
  for (size_t at = 0; at < total && ok; at += chunk) {
    // Opus needs a full chunk each time, so a short last one is filled up with silence.
    std::fill(pcm.begin(), pcm.end(), 0);
    const size_t n = std::min(chunk, total - at);
    std::memcpy(pcm.data(), video.audio.data() + at * channels, n * channels * sizeof(int16_t));
    std::vector<uint8_t> out(1500);
    const int got =
        opus_encode(enc, pcm.data(), static_cast<int>(chunk), out.data(), static_cast<opus_int32>(out.size()));
    if (got < 0) {
      *error = "Opus encode failed";
      // Errors clear ok rather than return, so that both Opus objects are still destroyed at the
      // end.
      ok = false;
      break;
    }
    out.resize(static_cast<size_t>(got));
    chunks.push_back(std::move(out));
    chunkStart.push_back(at);
  }
  // Frame i holds the chunks that start at or after its start and before the next frame's.
  size_t next = 0;
  for (size_t f = 0; f < packets->size() && ok; ++f) {
    // Computed from the start of the stream, so rounding never builds up. At 48000 Hz and
    // 30000/1001 the first ends are 1601, 3203, 4804 and 6406, so those frames get 2, 2, 2 and 1
    // chunks. At 60 frames a second some frames get none and their audio stays empty.
    const uint64_t end = (f + 1) * static_cast<uint64_t>(video.audioRate) * video.rateDivisor / video.rateNumerator;
    opus_repacketizer_init(joiner);
    int joined = 0;
    // Six chunks make 120 ms, the longest an Opus packet may last; a chunk beyond that waits for
    // the next frame.
    while (next < chunks.size() && chunkStart[next] < end && joined < 6) {
      // The joiner keeps pointers to the packets instead of copying them, so chunks must stay
      // unchanged until the joined packet is written. It refuses packets whose coding modes
      // differ.
      if (opus_repacketizer_cat(joiner, chunks[next].data(), static_cast<opus_int32>(chunks[next].size())) != OPUS_OK) {
        *error = "Opus packets cannot be joined";
        ok = false;
        break;
      }
      ++joined;
      ++next;
    }
    if (ok && joined) {
      std::vector<uint8_t> out(1500 * 6);
      const opus_int32 got = opus_repacketizer_out(joiner, out.data(), static_cast<opus_int32>(out.size()));
      if (got < 0) {
        *error = "Opus packets cannot be joined";
        ok = false;
      } else {
        out.resize(static_cast<size_t>(got));
        (*packets)[f].audio = std::move(out);
      }
    }
  }
  opus_repacketizer_destroy(joiner);
  opus_encoder_destroy(enc);
  return ok;
}

}  // namespace

bool Encode(const Video &video, std::vector<Packets> *packets, std::string *error) {
  if (video.width == 0 || video.height == 0 || video.frames.empty()) {
    *error = "no frames";
    return false;
  }
  const size_t lumaBytes = static_cast<size_t>(video.width) * video.height;
  const size_t chromaBytes = static_cast<size_t>((video.width + 1) / 2) * ((video.height + 1) / 2);
  // Each stream predicts from its own earlier frames, so alpha cannot share the picture's encoder.
  StreamEncoder picture, alpha;
  if (!picture.Start(video, error) || (video.alpha && !alpha.Start(video, error))) return false;
  packets->assign(video.frames.size(), Packets{});
  for (size_t i = 0; i < video.frames.size(); ++i) {
    const Frame &f = video.frames[i];
    // Encode copies rows without knowing the length of the planes, so the sizes must be exact
    // before it is called.
    if (f.y.size() != lumaBytes || f.cb.size() != chromaBytes || f.cr.size() != chromaBytes ||
        (video.alpha && f.a.size() != lumaBytes)) {
      *error = "frame " + std::to_string(i) + " has planes of the wrong size";
      return false;
    }
    if (!picture.Encode(video.width, video.height, f.y.data(), f.cb.data(), f.cr.data(), static_cast<int64_t>(i),
                        &(*packets)[i].video, error))
      return false;
    if (video.alpha && !alpha.Encode(video.width, video.height, f.a.data(), nullptr, nullptr, static_cast<int64_t>(i),
                                     &(*packets)[i].alpha, error))
      return false;
  }
  if (!video.audio.empty()) {
    // The rate divides in EncodeAudio, and a zero divisor would put every frame's end at 0 and
    // place no sound.
    if (video.rateNumerator == 0 || video.rateDivisor == 0) {
      *error = "sound needs a frame rate";
      return false;
    }
    if (!EncodeAudio(video, packets, error)) return false;
  }
  return true;
}

std::vector<uint8_t> Layout(const Video &video, const std::vector<Packets> &packets) {
  std::vector<uint8_t> out;
  const bool audio = !video.audio.empty();
  PutU32(&out, CINEMA_FILE_MAGIC);
  PutU32(&out, CINEMA_FILE_VERSION);
  PutU32(&out, video.width);
  PutU32(&out, video.height);
  PutU32(&out, video.rateNumerator);
  PutU32(&out, video.rateDivisor);
  PutU32(&out, static_cast<uint32_t>(packets.size()));
  PutU32(&out, (video.alpha ? CINEMA_FLAG_ALPHA : 0) | (audio ? CINEMA_FLAG_AUDIO : 0));
  PutU32(&out, audio ? video.audioRate : 0);
  PutU32(&out, audio ? video.audioChannels : 0);
  // Offsets count from the start of the file, so the two constants must match what is written
  // here: ten 32-bit fields for the header and 8 + 4 + 4 + 4 bytes for each index entry.
  uint64_t offset = CINEMA_HEADER_BYTES + packets.size() * CINEMA_INDEX_ENTRY_BYTES;
  for (const Packets &p : packets) {
    PutU64(&out, offset);
    PutU32(&out, static_cast<uint32_t>(p.video.size()));
    PutU32(&out, static_cast<uint32_t>(p.alpha.size()));
    PutU32(&out, static_cast<uint32_t>(p.audio.size()));
    // One offset serves all three packets, which lie back to back as video, alpha, audio. Sizes
    // 100, 0 and 50 put the next frame 150 bytes further on, and a missing packet simply has size
    // 0.
    offset += p.video.size() + p.alpha.size() + p.audio.size();
  }
  for (const Packets &p : packets) {
    out.insert(out.end(), p.video.begin(), p.video.end());
    out.insert(out.end(), p.alpha.begin(), p.alpha.end());
    out.insert(out.end(), p.audio.begin(), p.audio.end());
  }
  return out;
}

bool Write(const Video &video, std::vector<uint8_t> *file, std::string *error) {
  std::vector<Packets> packets;
  // The caller's file is replaced only after encoding succeeds.
  if (!Encode(video, &packets, error)) return false;
  *file = Layout(video, packets);
  return true;
}

// The result depends on the arguments alone, so a test can paint the same frame again to compare
// with.
Frame Pattern(uint32_t width, uint32_t height, uint32_t frame, bool alpha) {
  Frame f;
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  f.y.resize(static_cast<size_t>(width) * height);
  f.cb.resize(static_cast<size_t>(cw) * ch);
  f.cr.resize(f.cb.size());
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) {
      // The bar covers a quarter of the width and moves 3 pixels left per frame, wrapping round:
      // at width 64 it covers columns 0-15, then 0-12 and 61-63. Outside it luma stays within
      // 16-215, so the bar's 235 stands out.
      const bool bar = (c + frame * 3) % width < width / 4;
      f.y[r * width + c] = static_cast<uint8_t>(bar ? 235 : 16 + (r * 7 + c * 3 + frame * 11) % 200);
    }
  for (uint32_t r = 0; r < ch; ++r)
    for (uint32_t c = 0; c < cw; ++c) {
      f.cb[r * cw + c] = static_cast<uint8_t>(64 + (c * 9 + frame * 5) % 128);
      f.cr[r * cw + c] = static_cast<uint8_t>(64 + (r * 13 + frame * 7) % 128);
    }
  if (alpha) {
    f.a.resize(f.y.size());
    // The cast wraps at 256, so alpha climbs in steps of 17 up to 255 and then goes on from 16.
    for (uint32_t r = 0; r < height; ++r)
      for (uint32_t c = 0; c < width; ++c) f.a[r * width + c] = static_cast<uint8_t>((r + c + frame) * 17);
  }
  return f;
}

}  // namespace vkvwriter

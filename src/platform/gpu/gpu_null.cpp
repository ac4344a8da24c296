// The null GPU backend: no drawing; every call is logged (while the script keeps its log) and its answers
// come from the test's script.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gpu/gpu_format.h"
#include "platform/gpu/gpu_public.h"

// Answers the GPU interface without drawing: an instance makes devices whose calls check their
// arguments, log a line and return results taken from a shared gpu_null_script_t. Textures,
// dynamic buffer contents, counters and recorded draws live in the script, while images, events
// and buffer kinds live in the device. The script is held by plain pointer and must outlive the
// instance and its devices. A device's create, write and draw calls take its lock first and log
// before they validate, so a refused call still leaves its line. The result text and level size
// helpers need no device.
const char *Gpu_ResultText(gpu_result_t result) {
  switch (result) {
    case GPU_OK:
      return "ok";
    case GPU_ERROR:
      return "device error";
    case GPU_DEVICE_LOST:
      return "device lost";
    case GPU_DEVICE_NOT_RESET:
      return "device not reset";
    case GPU_OUT_OF_MEMORY:
      return "out of video memory";
    case GPU_UNSUPPORTED:
      return "not supported";
  }
  // Reached for a value outside the listed results, since the switch has no default.
  return "unknown error";
}

size_t Gpu_TextureLevelBytes(gpu_texture_format_t format, uint32_t width, uint32_t height, uint32_t depth) {
  // Widened to size_t before multiplying, so large levels do not wrap in 32 bits where size_t is
  // 64. A depth of 0 counts as 1.
  const size_t w = width, h = height, d = depth ? depth : 1;
  switch (format) {
    case GPU_TEX_BGRA8:
    case GPU_TEX_BGRX8:
    case GPU_TEX_RGBA8:
    case GPU_TEX_R32F:
    case GPU_TEX_RG16F:
    case GPU_TEX_DEPTH:
      return w * h * d * 4;
    case GPU_TEX_L8:
    case GPU_TEX_A8:
      return w * h * d;
    case GPU_TEX_A8L8:
      return w * h * d * 2;
    case GPU_TEX_BC1:
      // Block formats store 4x4 texels per block and round partial blocks up: 5x5 texels take 2 *
      // 2 blocks, 32 bytes here and 64 in the 16-byte formats below. Even a 1x1 level takes a
      // whole block.
      return ((w + 3) / 4) * ((h + 3) / 4) * d * 8;
    case GPU_TEX_BC2:
    case GPU_TEX_BC3:
      return ((w + 3) / 4) * ((h + 3) / 4) * d * 16;
    default:
      return 0;
  }
}

namespace {
// A line is formatted only while the script keeps its log: the program's own null device runs with
// it off for hours, and formatting every call it will throw away cost a good part of each frame.
void Record(gpu_null_script_t *script, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Record(gpu_null_script_t *script, const char *fmt, ...) {
  if (!script->keepLog) return;
  // Longer text is cut to 255 characters by vsnprintf; RecordLine has no such limit, as it takes a
  // finished string.
  char text[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  script->log.emplace_back(text);
}
void RecordLine(gpu_null_script_t *script, std::string line) {
  if (script->keepLog) script->log.push_back(std::move(line));
}

// Scripted answers are used up in order, and an empty list means success. With device lost
// followed by ok, the first call reports the loss and all later ones succeed.
gpu_result_t TakeFront(std::vector<gpu_result_t> &answers) {
  if (answers.empty()) return GPU_OK;
  gpu_result_t r = answers.front();
  answers.erase(answers.begin());
  return r;
}

// No pixels are kept: the whole image has one colour, the last one it was cleared to.
struct NullImage {
  uint32_t width, height;
  float rgba[4];
  bool depth = false;
};

class NullDevice final : public GpuDevice {
 public:
  NullDevice(gpu_null_script_t *script, const gpu_caps_t &caps, const gpu_device_params_t &params)
      : script_(script), caps_(caps) {
    // Made through NewImage rather than CreateImage, so it raises neither imagesCreated nor
    // liveImages.
    backBuffer_ = NewImage(params.width, params.height);
  }
  // Images and queries still alive are taken off the script's live counts here: with 3 entries in
  // images_, one being the back buffer, liveImages drops by 2. Textures and shaders are not, so
  // any left over remain visible in the script after the device is gone.
  ~NullDevice() override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "ReleaseDevice");
    script_->liveImages -= static_cast<int>(images_.size()) - 1;  // the back buffer was never counted
    script_->liveQueries -= static_cast<int>(queries_);
  }
  const gpu_caps_t &Caps() const override { return caps_; }
  gpu_image_t BackBuffer() override { return backBuffer_; }
  gpu_result_t CreateImage(uint32_t width, uint32_t height, gpu_format_t format, uint32_t samples,
                           gpu_image_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateImage %ux%u format %d samples %u", width, height, format, samples);
    *out = 0;
    // Every attempt counts, refused ones included. Starting from 0, a failImageAt of 2 fails the
    // second call and no other.
    if (++script_->imageAttempts == script_->failImageAt) return GPU_ERROR;
    // The range test has to precede the lookup, as format is the array index.
    if (format < 0 || format >= GPU_FORMAT_COUNT || !caps_.formatRenderable[format]) return GPU_UNSUPPORTED;
    *out = NewImage(width, height);
    // Remembered for CopyImageToTexture, which keeps depth and colour apart.
    images_[*out].depth = format == GPU_FORMAT_D24S8;
    ++script_->imagesCreated;
    ++script_->liveImages;
    return GPU_OK;
  }
  void DestroyImage(gpu_image_t image) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    // A zero handle, the back buffer or an unknown image returns before the log line and leaves
    // the count alone.
    if (!image || image == backBuffer_ || !images_.erase(image)) return;
    Record(script_, "DestroyImage %u", image);
    --script_->liveImages;
  }
  gpu_result_t CreateQuery(gpu_query_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateQuery");
    *out = 0;
    // The scripted failure is tested before the capability, so it wins even on an adapter without
    // occlusion queries.
    if (++script_->queryAttempts == script_->failQueryAt) return GPU_ERROR;
    if (!caps_.occlusionQueries) return GPU_UNSUPPORTED;
    *out = ++nextQuery_;
    ++queries_;
    ++script_->queriesCreated;
    ++script_->liveQueries;
    return GPU_OK;
  }
  void DestroyQuery(gpu_query_t query) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!query || !queries_) return;
    Record(script_, "DestroyQuery");
    --queries_;
    --script_->liveQueries;
    events_.erase(query);
  }
  gpu_result_t BeginFrame() override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "BeginFrame");
    return GPU_OK;
  }
  void Clear(gpu_image_t image, const float rgba[4]) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "Clear %u %g %g %g %g", image, rgba[0], rgba[1], rgba[2], rgba[3]);
    auto it = images_.find(image);
    // An unknown image has been logged by now but changes nothing and reports nothing, since the
    // method returns no result.
    if (it == images_.end()) return;
    for (int i = 0; i < 4; ++i) it->second.rgba[i] = rgba[i];
  }
  // Only logged; the image record holds no depth or stencil values.
  void ClearDepthStencil(gpu_image_t image, float depth, uint8_t stencil) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "ClearDepthStencil %u %g %u", image, depth, stencil);
  }
  gpu_result_t Present() override {
    // The hook runs before the lock is taken, so other threads can use the device while it works.
    if (script_->beforePresent) script_->beforePresent();
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "Present");
    return TakeFront(script_->presentResults);
  }
  gpu_result_t ReadBack(gpu_image_t image, std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "ReadBack %u", image);
    auto it = images_.find(image);
    if (it == images_.end()) return GPU_ERROR;
    const NullImage &img = it->second;
    *width = img.width;
    *height = img.height;
    // Four bytes per pixel, with the first factor widened so the product is not computed in 32
    // bits.
    rgba->resize(size_t(img.width) * img.height * 4);
    for (size_t p = 0; p < rgba->size(); p += 4)
      for (int c = 0; c < 4; ++c) {
        // Clamped to 0..1 because the cast to a byte needs a value in range. Adding 0.5 rounds to
        // nearest: 0.5 becomes 127.5 + 0.5 = 128.
        float v = img.rgba[c] < 0.0f ? 0.0f : (img.rgba[c] > 1.0f ? 1.0f : img.rgba[c]);
        (*rgba)[p + c] = static_cast<uint8_t>(v * 255.0f + 0.5f);
      }
    return GPU_OK;
  }
  gpu_result_t TestCooperativeLevel() override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "TestCooperativeLevel");
    return TakeFront(script_->cooperativeResults);
  }
  gpu_result_t Reset(const gpu_device_params_t &params) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "Reset %ux%u", params.width, params.height);
    gpu_result_t r = TakeFront(script_->resetResults);
    // The back buffer is replaced only on success, and under a new handle, so one fetched earlier
    // from BackBuffer() no longer works. Other images survive the reset.
    if (r == GPU_OK) {
      images_.erase(backBuffer_);
      backBuffer_ = NewImage(params.width, params.height);
    }
    return r;
  }
  void WaitIdle() override {}

 private:
  gpu_image_t NewImage(uint32_t width, uint32_t height) {
    // Counting up before use makes the first handle 1 and leaves 0 to mean no image; numbers are
    // not reused after a destroy.
    gpu_image_t id = ++nextImage_;
    images_[id] = NullImage{width, height, {0, 0, 0, 0}, false};
    return id;
  }
  // Creation is free-threaded, as on the real device: the database thread makes a fast file's
  // textures while the main thread makes the renderer's own.
  mutable std::recursive_mutex lock_;
  gpu_null_script_t *script_;
  gpu_caps_t caps_;
  std::map<gpu_image_t, NullImage> images_;
  gpu_image_t backBuffer_ = 0;
  gpu_image_t nextImage_ = 0;
  gpu_query_t nextQuery_ = 0;
  // Only a count of live queries; which handles are alive is not recorded.
  uint32_t queries_ = 0;

 public:
  gpu_result_t CreateShader(bool isPixelShader, const uint32_t *words, size_t wordCount, gpu_shader_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateShader %s %zu words", isPixelShader ? "pixel" : "vertex", wordCount);
    *out = 0;
    // The null test comes first so that words is not read through a null pointer. Beyond the
    // length and the first word nothing in the code is examined.
    if (!words || wordCount < 5 || words[0] != 0x07230203) return GPU_ERROR;
    ++script_->shadersCreated;
    ++script_->liveShaders;
    *out = ++nextObject_;
    return GPU_OK;
  }
  void DestroyShader(gpu_shader_t shader) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!shader) return;
    Record(script_, "DestroyShader %u", shader);
    --script_->liveShaders;
  }
  // Only a handle is made: neither contents nor size are kept. WriteBuffer and MapBuffer therefore
  // refuse such a buffer, and Draw accepts it as a vertex stream but not as indices.
  gpu_result_t CreateVertexBuffer(const void *, size_t bytes, gpu_buffer_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateVertexBuffer %zu bytes", bytes);
    *out = ++nextObject_;
    return GPU_OK;
  }
  void DestroyBuffer(gpu_buffer_t buffer) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "DestroyBuffer %u", buffer);
    // Both records go together, the bytes in the script and the kind in the device, so later
    // writes or indexed draws with this handle fail.
    script_->buffers.erase(buffer);
    dynamic_.erase(buffer);
  }
  gpu_result_t CreateDynamicBuffer(gpu_buffer_kind_t kind, size_t bytes, gpu_buffer_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateDynamicBuffer %s %zu bytes", kind == GPU_BUFFER_INDEX ? "index" : "vertex", bytes);
    *out = ++nextObject_;
    // Zero-filled to its full size, which then serves as the limit for writes, maps and index
    // ranges.
    script_->buffers[*out].assign(bytes, 0);
    dynamic_[*out] = kind;
    return GPU_OK;
  }
  gpu_result_t WriteBuffer(gpu_buffer_t buffer, size_t offset, const void *data, size_t bytes,
                           gpu_write_mode_t mode) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "WriteBuffer %u offset %zu %zu bytes %s", buffer, offset, bytes,
           mode == GPU_WRITE_DISCARD ? "discard" : "no-overwrite");
    auto it = script_->buffers.find(buffer);
    // The offset is compared first so that the subtraction cannot wrap. In a 100-byte buffer,
    // offset 90 takes 10 bytes but not 11. The write mode affects only the log.
    if (it == script_->buffers.end() || !data || offset > it->second.size() || bytes > it->second.size() - offset)
      return GPU_ERROR;
    memcpy(it->second.data() + offset, data, bytes);
    return GPU_OK;
  }
  gpu_result_t MapBuffer(gpu_buffer_t buffer, size_t bytes, void **out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "MapBuffer %u %zu bytes", buffer, bytes);
    // count() comes before operator[], which would otherwise add an empty buffer for an unknown
    // handle.
    if (!script_->buffers.count(buffer) || bytes > script_->buffers[buffer].size()) return GPU_ERROR;
    const gpu_result_t r = GpuDevice::MapBuffer(buffer, bytes, out);
    // Shifts the mapped address by 0 to 15 bytes, letting the script hand out pointers of any
    // alignment in that range; a mapSkew of 20 gives 4.
    if (r == GPU_OK) *out = static_cast<uint8_t *>(*out) + (script_->mapSkew & 15);
    return r;
  }
  gpu_result_t UnmapBuffer(gpu_buffer_t buffer, size_t usedBytes) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "UnmapBuffer %u %zu bytes", buffer, usedBytes);
    return GpuDevice::UnmapBuffer(buffer, usedBytes);
  }
  gpu_result_t IssueEvent(gpu_query_t query) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "IssueEvent %u", query);
    if (!query) return GPU_ERROR;
    // Issuing again restarts the countdown with the script's current value.
    events_[query] = script_->eventPendingPolls;
    return GPU_OK;
  }
  gpu_result_t EventDone(gpu_query_t query, bool *done) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "EventDone %u", query);
    *done = false;
    auto it = events_.find(query);
    if (it == events_.end()) return GPU_ERROR;
    // With 2 pending polls the answers are false, false, then true, and true from then on. A
    // negative count is never lowered, so the event stays pending.
    if (it->second == 0) *done = true;
    else if (it->second > 0) --it->second;
    return GPU_OK;
  }
  gpu_result_t CopyImageToTexture(gpu_image_t image, gpu_texture_t texture) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CopyImageToTexture %u %u", image, texture);
    auto t = script_->textures.find(texture);
    auto img = images_.find(image);
    if (img == images_.end() || image == 0 || t == script_->textures.end() || t->second.desc.type != GPU_TEXTURE_2D)
      return GPU_ERROR;
    // Depth goes only into a depth texture of its own size, colour never into one.
    const gpu_texture_desc_t &d = t->second.desc;
    if (img->second.depth != (d.format == GPU_TEX_DEPTH)) return GPU_ERROR;
    // Colour copies are not held to this size rule. No pixels move in either case; a call that
    // passes changes nothing in the texture.
    if (img->second.depth && (d.width != img->second.width || d.height != img->second.height)) return GPU_ERROR;
    return GPU_OK;
  }
  bool StateLogOn() const override { return script_->keepLog; }
  void StateLog(std::string line) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    RecordLine(script_, std::move(line));
  }
  void BeginLabel(const char *name) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "BeginLabel %s", name ? name : "");
  }
  void EndLabel() override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "EndLabel");
  }
  // Checks run in a fixed order and the first failure returns GPU_ERROR. The log line is written
  // before them, while drawCalls and the recorded draws cover accepted draws only.
  gpu_result_t Draw(const gpu_draw_t &draw) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (script_->keepLog) {
      std::string line =
          Gpu_Format("Draw %u vertices state %08x %08x", draw.vertexCount, draw.stateBits[0], draw.stateBits[1]) +
          (draw.depthTarget ? Gpu_Format(" depth %u stencil %u", draw.depthTarget, draw.stencilRef) : std::string());
      if (draw.indices)
        line += Gpu_Format(" indices %u first %u count %u offset %u", draw.indices, draw.firstIndex, draw.indexCount,
                           draw.vertexOffset);
      script_->log.push_back(std::move(line));
    }
    if (draw.depthTarget && !images_.count(draw.depthTarget)) return GPU_ERROR;
    if (draw.indices) {
      auto ib = dynamic_.find(draw.indices);
      const auto bytes = script_->buffers.find(draw.indices);
      // Indices are 2 bytes each, so first 6 with count 6 needs (6 + 6) * 2 = 24 bytes. The size_t
      // cast keeps first + count from wrapping in 32 bits.
      if (ib == dynamic_.end() || ib->second != GPU_BUFFER_INDEX || bytes == script_->buffers.end() ||
          (size_t(draw.firstIndex) + draw.indexCount) * 2 > bytes->second.size())
        return GPU_ERROR;
    }
    // Stream 0 needs no entry in streams; streams 1 and 2 use streams[0] and streams[1], which
    // must be set.
    for (const gpu_vertex_attr_t &attr : draw.attrs)
      if (attr.stream > 2 || (attr.stream && !draw.streams[attr.stream - 1])) return GPU_ERROR;
    // This pass must finish before the comparison check below, which looks textures up with
    // operator[] and would add an entry for an unknown handle.
    for (const gpu_texture_binding_t &t : draw.textures)
      if (t.stage >= GPU_MAX_SAMPLER_STAGES || (t.texture && !script_->textures.count(t.texture))) return GPU_ERROR;
    // A depth texture is read only through a comparison sampler and a comparison sampler reads only
    // a depth texture (a real device's answer is undefined otherwise).
    for (const gpu_texture_binding_t &t : draw.textures)
      if (t.texture && (t.sampler.compare > 8 ||
                        (t.sampler.compare != 0) != (script_->textures[t.texture].desc.format == GPU_TEX_DEPTH)))
        return GPU_ERROR;
    ++script_->drawCalls;
    // Full draws are kept only with the log, so a long run without it does not grow memory; the
    // counter rises either way.
    if (script_->keepLog) {
      script_->drawTextures.push_back(draw.textures);
      script_->draws.push_back(draw);
    }
    return GPU_OK;
  }
  bool TextureIsDepth(gpu_texture_t texture) const override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    auto t = script_->textures.find(texture);
    // An unknown handle counts as not depth.
    return t != script_->textures.end() && t->second.desc.format == GPU_TEX_DEPTH;
  }
  gpu_result_t CreateTexture(const gpu_texture_desc_t &desc, gpu_texture_t *out) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "CreateTexture type %d format %d %ux%ux%u levels %u%s", desc.type, desc.format, desc.width,
           desc.height, desc.depth, desc.levels, desc.dynamic ? " dynamic" : "");
    *out = 0;
    // Counted before the argument checks, so a scripted failure can hit any call, including one
    // that would be refused anyway.
    if (++script_->textureAttempts == script_->failTextureAt) return GPU_OUT_OF_MEMORY;
    if (desc.format >= GPU_TEX_FORMAT_COUNT || !caps_.textureFormats[desc.format]) return GPU_UNSUPPORTED;
    // The limit of 32 levels also keeps every shift by level in UpdateTexture below the width of a
    // 32-bit integer.
    if (!desc.width || !desc.height || !desc.depth || !desc.levels || desc.levels > 32 ||
        (desc.type == GPU_TEXTURE_CUBE && desc.width != desc.height) ||
        (desc.type != GPU_TEXTURE_3D && desc.depth != 1))
      return GPU_ERROR;
    // A depth texture is filled by copies only: one 2-D level, no staging.
    if (desc.format == GPU_TEX_DEPTH && (desc.type != GPU_TEXTURE_2D || desc.levels != 1 || desc.dynamic))
      return GPU_ERROR;
    *out = ++nextObject_;
    script_->textures[*out].desc = desc;
    ++script_->liveTextures;
    return GPU_OK;
  }
  gpu_result_t UpdateTexture(gpu_texture_t texture, uint32_t face, uint32_t level, const void *data,
                             size_t bytes) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    Record(script_, "UpdateTexture %u face %u level %u %zu bytes", texture, face, level, bytes);
    auto it = script_->textures.find(texture);
    if (it == script_->textures.end() || !data) return GPU_ERROR;
    const gpu_texture_desc_t &d = it->second.desc;
    const uint32_t faces = d.type == GPU_TEXTURE_CUBE ? 6 : 1;
    if (face >= faces || level >= d.levels) return GPU_ERROR;
    // Each level halves the size but never goes below 1: a 64x16 texture at level 5 is 2x1.
    const uint32_t w = d.width >> level ? d.width >> level : 1, h = d.height >> level ? d.height >> level : 1;
    const uint32_t depth = d.depth >> level ? d.depth >> level : 1;
    // The size must match exactly, with no row padding. That 2x1 level needs 8 bytes in BC1 and 2
    // * 1 * 4 = 8 in BGRA8.
    if (d.format == GPU_TEX_DEPTH || bytes != Gpu_TextureLevelBytes(d.format, w, h, depth)) return GPU_ERROR;
    // Only updates that passed the checks are counted here, unlike the attempts in CreateTexture.
    // A scripted failure leaves the level's old contents in place.
    if (++script_->updateAttempts == script_->failUpdateAt) return GPU_OUT_OF_MEMORY;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Copied, so the caller may free its data at once; a second update of the same face and level
    // replaces the first.
    it->second.levels[{face, level}].assign(p, p + bytes);
    return GPU_OK;
  }
  void DestroyTexture(gpu_texture_t texture) override {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    // Destroying an unknown or already destroyed texture neither logs nor lowers the count.
    if (!script_->textures.erase(texture)) return;
    Record(script_, "DestroyTexture %u", texture);
    --script_->liveTextures;
  }

 private:
  // Shared by shaders, buffers and textures, so their handles never coincide. Images and queries
  // have counters of their own and may carry the same numbers.
  uint32_t nextObject_ = 0;
  // Holds the kind of dynamic buffers only; Draw uses it to refuse a vertex buffer given as
  // indices.
  std::map<gpu_buffer_t, gpu_buffer_kind_t> dynamic_;
  std::map<gpu_query_t, int> events_;  // polls left before each issued event answers done
};

class NullInstance final : public GpuInstance {
 public:
  explicit NullInstance(gpu_null_script_t *script) : script_(script) {}
  uint32_t AdapterCount() override { return static_cast<uint32_t>(script_->adapters.size()); }
  bool AdapterCaps(uint32_t adapterIndex, gpu_caps_t *caps) override {
    Record(script_, "AdapterCaps %u", adapterIndex);
    if (adapterIndex >= script_->adapters.size()) return false;
    // An index out of range has returned by now, so it does not use up a scripted failure. With 2
    // set, the next two valid queries fail and the third succeeds.
    if (script_->adapterCapsFailures > 0) {
      --script_->adapterCapsFailures;
      return false;
    }
    *caps = script_->adapters[adapterIndex];
    return true;
  }
  gpu_result_t CreateDevice(const gpu_device_params_t &params, std::unique_ptr<GpuDevice> *out) override {
    Record(script_, "CreateDevice %ux%u adapter %u samples %u%s", params.width, params.height, params.adapterIndex,
           params.samples, params.nativeWindow ? " window" : "");
    // Emptied first, so each failure below leaves the caller without a device, and a device held
    // there before is destroyed.
    out->reset();
    if (params.adapterIndex >= script_->adapters.size()) return GPU_ERROR;
    // Taken only after the adapter index has been accepted, so a bad index does not consume a
    // scripted answer.
    gpu_result_t r = TakeFront(script_->createDeviceResults);
    if (r != GPU_OK) return r;
    *out = std::make_unique<NullDevice>(script_, script_->adapters[params.adapterIndex], params);
    return GPU_OK;
  }

 private:
  gpu_null_script_t *script_;
};
}  // namespace

std::unique_ptr<GpuInstance> Gpu_CreateNullInstance(gpu_null_script_t *script) {
  return std::make_unique<NullInstance>(script);
}

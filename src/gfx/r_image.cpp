// Image records and their textures: the name hash, texture detail, memory accounting, the walk
// from a texture file's levels into texture levels, the built-ins, lost devices and "imagelist".
#include "gfx/r_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "database/database_public.h"
#include "gfx/r_material.h"
#include "gfx/gfx_world.h"
#include "gfx/r_outdoor.h"

r_image_globals_t imageGlobals;

namespace {
// The records asset records may point at: those in the hash and those of fast-file images. Fast
// files load on the database thread while the render thread draws.
std::mutex g_recordLock;
// Holds addresses without owning them: Image_FromRecord looks a pointer up here before using it as
// a record. Hashed images are owned by imageGlobals.records, the others by g_fastFileRecords.
std::set<const gfx_image_t *> g_liveRecords;
std::map<const gfx_image_t *, std::unique_ptr<gfx_image_t>> g_fastFileRecords;

// 12 * 1048576 bytes. It limits the bytes read from one file and, for wavelet images, those bytes
// plus the decoded blocks of the faces.
constexpr size_t IMAGE_LOAD_ARENA_BYTES = 12582912;

const char *const kCategoryNames[IMAGE_CATEGORY_COUNT] = {"misc  ", "debug ", "$tex+?", "ui    ", "lmap  ",
                                                          "light ", "f/x   ", "hud   ", "model ", "world "};

// Built-ins are registered in category 0, so they stay out of totalMemory.
// Image_TrackTextureMemory adds and Image_Release subtracts by this same test; if the two
// disagreed, the totals would drift.
bool CategoryIsCounted(int category) { return category != 0 && category != 1 && category != 4; }

int Max1(int v) { return v < 1 ? 1 : v; }

// Counts the levels until the largest side reaches 1: 256x64 halves 256 eight times, which gives 9
// levels.
int FullChainLevels(int width, int height, int depth) {
  int largest = std::max({width, height, depth}), levels = 1;
  while (largest > 1) largest >>= 1, ++levels;
  return levels;
}

bool FormatIsDxt(uint32_t format) { return format == R_FMT_DXT1 || format == R_FMT_DXT3 || format == R_FMT_DXT5; }

// Zero marks a format without a size per pixel, the DXT formats included. Image_LoadFromLoadDef
// uses that to refuse formats whose levels it can't measure.
int FormatPixelBytes(uint32_t format) {
  switch (format) {
    case R_FMT_A8R8G8B8:
    case R_FMT_X8R8G8B8:
    case R_FMT_D24S8:
    case R_FMT_G16R16F:
    case R_FMT_R32F:
      return 4;
    case R_FMT_A8L8:
    case R_FMT_D16:
      return 2;
    case R_FMT_A8:
    case R_FMT_L8:
      return 1;
    default:
      return 0;
  }
}

// DXT sizes are rounded up to whole 4x4 blocks: a 5x5 DXT1 level is 2 * 2 blocks of 8 bytes, 32 in
// all, and a 1x1 level still takes one block. Sides below 1 count as 1.
int LevelBytes(uint32_t format, int w, int h, int d) {
  w = Max1(w), h = Max1(h), d = Max1(d);
  if (FormatIsDxt(format)) return ((w + 3) >> 2) * ((h + 3) >> 2) * d * (format == R_FMT_DXT1 ? 8 : 16);
  return w * h * d * FormatPixelBytes(format);
}

// Bytes of one source row of the level (a row of blocks for DXT) and the rows in the level.
int RowBytes(uint32_t format, int width) {
  if (FormatIsDxt(format)) return ((width + 3) >> 2) * (format == R_FMT_DXT1 ? 8 : 16);
  return width * FormatPixelBytes(format);
}
int RowCount(uint32_t format, int height) { return FormatIsDxt(format) ? (height + 3) >> 2 : height; }

}  // namespace

// --- The recording texture device ------------------------------------------------------------------
uint32_t r_recording_texture_device_t::CreateTexture(int mapType, int width, int height, int depth, int levels,
                                                     uint32_t format, uint32_t flags) {
  // Counted before the failure test, so failCreateAt numbers the calls from 1, and 0 turns the
  // failure off.
  ++creates;
  log.push_back("create " + std::to_string(mapType) + " " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                std::to_string(depth) + " levels " + std::to_string(levels) + " format " + std::to_string(format));
  if (failCreateAt && creates == failCreateAt) return 0;
  if (levels == 0) levels = FullChainLevels(width, height, depth);
  // A device that can't mip cube maps keeps one level. Lock then refuses the other levels, which
  // is why the loaders skip them.
  if (mapType == MAPTYPE_CUBE && !canMipCubemaps) levels = 1;
  const uint32_t id = next_++;
  textures_[id] = {mapType, width, height, depth, levels, format, flags, 1, {}, {}};
  return id;
}

uint8_t *r_recording_texture_device_t::Lock(uint32_t texture, int face, int level, int *rowPitch, int *slicePitch) {
  ++lockAttempts;
  auto it = textures_.find(texture);
  if (it == textures_.end() || (failLockAt && lockAttempts == failLockAt)) return nullptr;
  texture_t &t = it->second;
  const int faces = t.mapType == MAPTYPE_CUBE ? 6 : 1;
  if (level < 0 || level >= t.levels || face < 0 || face >= faces) return nullptr;
  const int w = Max1(t.width >> level), h = Max1(t.height >> level);
  const int d = t.mapType == MAPTYPE_3D ? Max1(t.depth >> level) : 1;
  *rowPitch = RowBytes(t.format, w) + rowPadding;
  *slicePitch = *rowPitch * RowCount(t.format, h);
  // Counts the locks that succeeded, per face and level; lockAttempts also counts the refused
  // ones.
  ++t.locks[{face, level}];
  std::vector<uint8_t> &bytes = t.data[{face, level}];
  // Cleared on each lock, so former contents are lost and whatever the caller leaves unwritten
  // reads as 0.
  bytes.assign(static_cast<size_t>(*slicePitch) * d, 0);
  return bytes.data();
}

bool r_recording_texture_device_t::Unlock(uint32_t texture, int face, int level) {
  auto it = textures_.find(texture);
  if (it == textures_.end()) return false;
  if (!rowPadding) return true;
  // Keep the level as tight rows, so that checks compare it with the file's bytes.
  texture_t &t = it->second;
  const int w = Max1(t.width >> level), h = Max1(t.height >> level);
  const int d = t.mapType == MAPTYPE_3D ? Max1(t.depth >> level) : 1;
  const int row = RowBytes(t.format, w), rows = RowCount(t.format, h) * d;
  std::vector<uint8_t> &bytes = t.data[{face, level}];
  std::vector<uint8_t> tight;
  // With a 4-byte row and a rowPadding of 3, rows start at bytes 0, 7 and 14, and the first 4
  // bytes of each are kept.
  for (int r = 0; r < rows; ++r) {
    tight.insert(tight.end(), bytes.begin() + r * (row + rowPadding), bytes.begin() + r * (row + rowPadding) + row);
  }
  bytes = std::move(tight);
  return true;
}

void r_recording_texture_device_t::AddRef(uint32_t texture) {
  auto it = textures_.find(texture);
  if (it != textures_.end()) ++it->second.refs;
}

// The last reference erases the entry; after that Find returns null and Lock and Unlock refuse the
// id. Unknown ids are ignored.
void r_recording_texture_device_t::Release(uint32_t texture) {
  auto it = textures_.find(texture);
  if (it != textures_.end() && --it->second.refs == 0) textures_.erase(it);
}

const r_recording_texture_device_t::texture_t *r_recording_texture_device_t::Find(uint32_t texture) const {
  auto it = textures_.find(texture);
  return it == textures_.end() ? nullptr : &it->second;
}

// --- The texture device over a GPU device ---------------------------------------------------------
r_gpu_texture_device_t::r_gpu_texture_device_t(GpuDevice *device, bool decodeBlocks)
    : device_(device), decodeBlocks_(decodeBlocks) {}

// Destroys the textures still in the table whatever their reference counts, so the GPU device has
// to outlive this object.
r_gpu_texture_device_t::~r_gpu_texture_device_t() {
  for (auto &entry : textures_) device_->DestroyTexture(entry.first);
}

// Picks the GPU format for a texture format. DXT data keeps its blocks when the device supports
// them and decodeBlocks_ is off; otherwise the texture is RGBA8 and Unlock decodes each level.
// GPU_TEX_FORMAT_COUNT means no match, as for the depth formats, and makes CreateTexture return 0.
gpu_texture_format_t r_gpu_texture_device_t::DeviceFormat(uint32_t format) const {
  const gpu_caps_t &caps = device_->Caps();
  const auto block = [&](gpu_texture_format_t bc) {
    return !decodeBlocks_ && caps.textureFormats[bc] ? bc : GPU_TEX_RGBA8;
  };
  switch (format) {
    case R_FMT_A8R8G8B8:
      return GPU_TEX_BGRA8;
    case R_FMT_X8R8G8B8:
      return GPU_TEX_BGRX8;
    case R_FMT_A8:
      return GPU_TEX_A8;
    case R_FMT_L8:
      return GPU_TEX_L8;
    case R_FMT_A8L8:
      return GPU_TEX_A8L8;
    case R_FMT_DXT1:
      return block(GPU_TEX_BC1);
    case R_FMT_DXT3:
      return block(GPU_TEX_BC2);
    case R_FMT_DXT5:
      return block(GPU_TEX_BC3);
    case R_FMT_R32F:
      return GPU_TEX_R32F;
    case R_FMT_G16R16F:
      return GPU_TEX_RG16F;
    default:
      return GPU_TEX_FORMAT_COUNT;
  }
}

uint32_t r_gpu_texture_device_t::CreateTexture(int mapType, int width, int height, int depth, int levels,
                                               uint32_t format, uint32_t flags) {
  const gpu_texture_format_t deviceFormat = DeviceFormat(format);
  if (deviceFormat == GPU_TEX_FORMAT_COUNT || width <= 0 || height <= 0 || depth <= 0) return 0;
  if (levels == 0) levels = FullChainLevels(width, height, mapType == MAPTYPE_3D ? depth : 1);
  gpu_texture_desc_t desc;
  desc.type = mapType == MAPTYPE_CUBE ? GPU_TEXTURE_CUBE : mapType == MAPTYPE_3D ? GPU_TEXTURE_3D : GPU_TEXTURE_2D;
  desc.format = deviceFormat;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.depth = mapType == MAPTYPE_3D ? static_cast<uint32_t>(depth) : 1;
  desc.levels = static_cast<uint32_t>(levels);
  desc.dynamic = (flags & (IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_SYSTEMMEM)) != 0;
  gpu_texture_t made = 0;
  if (device_->CreateTexture(desc, &made) != GPU_OK || !made) return 0;
  // Taken after the device call, so that making a texture doesn't hold up threads that need the
  // table.
  const std::lock_guard<std::mutex> hold(lock_);
  textures_[made] = {mapType, width, height, static_cast<int>(desc.depth), levels, format, deviceFormat, 1, {}};
  return made;
}

// Gives the caller a zeroed buffer in the texture's own format with tight rows; nothing reaches
// the GPU until Unlock. CreateTexture stored a depth of 1 for textures that are not 3D, so the
// same formula for `d` serves all map types.
uint8_t *r_gpu_texture_device_t::Lock(uint32_t texture, int face, int level, int *rowPitch, int *slicePitch) {
  const std::lock_guard<std::mutex> hold(lock_);
  auto it = textures_.find(texture);
  if (it == textures_.end()) return nullptr;
  texture_t &t = it->second;
  const int faces = t.mapType == MAPTYPE_CUBE ? 6 : 1;
  if (level < 0 || level >= t.levels || face < 0 || face >= faces) return nullptr;
  const int w = Max1(t.width >> level), h = Max1(t.height >> level), d = Max1(t.depth >> level);
  *rowPitch = RowBytes(t.format, w);
  *slicePitch = *rowPitch * RowCount(t.format, h);
  std::vector<uint8_t> &bytes = t.locked[{face, level}];
  bytes.assign(static_cast<size_t>(*slicePitch) * d, 0);
  return bytes.data();
}

// Takes the locked buffer out of the table, decodes it when the GPU texture holds RGBA8 in place
// of DXT blocks, and uploads it. A level that was not locked, or was already unlocked, gives
// false.
bool r_gpu_texture_device_t::Unlock(uint32_t texture, int face, int level) {
  std::vector<uint8_t> bytes;
  int w, h;
  uint32_t format;
  gpu_texture_format_t deviceFormat;
  {
    // The decode and the upload run outside: another thread's images need not wait for them.
    const std::lock_guard<std::mutex> hold(lock_);
    auto it = textures_.find(texture);
    if (it == textures_.end()) return false;
    texture_t &t = it->second;
    auto locked = t.locked.find({face, level});
    if (locked == t.locked.end()) return false;
    w = Max1(t.width >> level);
    h = Max1(t.height >> level);
    format = t.format;
    deviceFormat = t.deviceFormat;
    // Moved out and erased under the mutex, so the later steps work on a buffer that belongs to
    // this call alone.
    bytes = std::move(locked->second);
    t.locked.erase(locked);
  }
  if (FormatIsDxt(format) && deviceFormat == GPU_TEX_RGBA8) {
    // A 6x6 DXT1 level arrives as 2 * 2 blocks, 32 bytes, and leaves as 6 * 6 * 4 = 144 bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    const int fileFormat = format == R_FMT_DXT1   ? IMG_FORMAT_DXT1
                           : format == R_FMT_DXT3 ? IMG_FORMAT_DXT3
                                                  : IMG_FORMAT_DXT5;
    if (!Image_DecodeDxtLevel(fileFormat, bytes.data(), bytes.size(), w, h, rgba.data())) {
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't decode a level of a compressed texture\n");
      return false;
    }
    bytes = std::move(rgba);
  }
  const gpu_result_t r = device_->UpdateTexture(texture, static_cast<uint32_t>(face), static_cast<uint32_t>(level),
                                                bytes.data(), bytes.size());
  if (r != GPU_OK) Com_PrintError(CON_CHANNEL_GFX, "ERROR: texture upload failed: %s\n", Gpu_ResultText(r));
  return r == GPU_OK;
}

void r_gpu_texture_device_t::AddRef(uint32_t texture) {
  const std::lock_guard<std::mutex> hold(lock_);
  auto it = textures_.find(texture);
  if (it != textures_.end()) ++it->second.refs;
}

void r_gpu_texture_device_t::Release(uint32_t texture) {
  const std::lock_guard<std::mutex> hold(lock_);
  auto it = textures_.find(texture);
  // The GPU texture goes with its last reference, so an image that borrowed a built-in texture can
  // let go of it without taking it from the others.
  if (it == textures_.end() || --it->second.refs > 0) return;
  device_->DestroyTexture(texture);
  textures_.erase(it);
}

// --- Records and the hash -----------------------------------------------------------------------------
void R_ResetImageGlobals() {
  Image_DetachMaterialImages();
  {
    // The lookup set is emptied before the records are destroyed below, so Image_FromRecord
    // answers null for their addresses instead of returning freed memory.
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_liveRecords.clear();
    g_fastFileRecords.clear();
  }
  // Carried across the reset: the records and settings are forgotten, the device stays.
  r_texture_device_t *device = imageGlobals.device;
  imageGlobals = r_image_globals_t{};
  imageGlobals.device = device;
}

// Multiplies by 33 and xors in the next character: "ab" gives 97, then 97 * 33 = 3201, xor 98 =
// 3299. Characters are sign-extended, so bytes above 127 also flip the high bits. The mask keeps
// the result inside the table and acts as a remainder when IMAGE_HASH_SIZE is a power of two.
// Upper and lower case hash differently.
int Image_HashName(const char *name) {
  uint32_t h = 0;
  for (const char *s = name; *s; ++s)
    h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
  return static_cast<int>(h & (IMAGE_HASH_SIZE - 1));
}

// Probes slot by slot from the name's home slot. An empty slot ends the search, so clearing a
// single slot in the middle of a run would hide the images behind it. Code-created records are
// passed over and can't be found by name here.
gfx_image_t *Image_FindInHash(const char *name) {
  int slot = Image_HashName(name);
  for (int probes = 0; probes < IMAGE_HASH_SIZE; ++probes) {
    gfx_image_t *image = imageGlobals.hash[slot];
    if (!image) return nullptr;
    if (!image->codeCreated && image->name == name) return image;
    slot = (slot + 1) & (IMAGE_HASH_SIZE - 1);
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "stuck %s name %x\n", name, slot);
  return nullptr;
}

// Enters a new record, still without a texture, in the first free slot from its hash. It doesn't
// look for an existing record of that name, so Image_Register calls Image_FindInHash first. Null
// means the table is full.
gfx_image_t *Image_Alloc(const char *name, int track, int semantic, int category) {
  int slot = Image_HashName(name);
  for (int probes = 0; imageGlobals.hash[slot]; ++probes) {
    // A full table refuses the image rather than overwriting another one's slot.
    if (probes == IMAGE_HASH_SIZE) {
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: no room for image '%s': all %i image slots are in use\n", name,
                     IMAGE_HASH_SIZE);
      return nullptr;
    }
    slot = (slot + 1) & (IMAGE_HASH_SIZE - 1);
  }
  auto record = std::make_unique<gfx_image_t>();
  {
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_liveRecords.insert(record.get());
  }
  record->name = name;
  record->track = static_cast<uint8_t>(track);
  record->semantic = static_cast<uint8_t>(semantic);
  record->category = static_cast<uint8_t>(category);
  imageGlobals.hash[slot] = record.get();
  // Ownership moves to the records list. The hash slot keeps a plain pointer, which the move
  // leaves valid.
  imageGlobals.records.push_back(std::move(record));
  return imageGlobals.hash[slot];
}

// --- Texture detail and memory ----------------------------------------------------------------------
void Image_GetPicmip(int semantic, uint8_t picmip[2]) {
  // -1 stands for "not reduced": semantics not picked out below keep their full size, and so do
  // those whose setting is negative.
  int value = -1;
  if (semantic == 2 || (semantic >= 11 && semantic <= 27)) value = imageGlobals.picmip;
  if (semantic == 5) value = imageGlobals.picmipBump;
  if (semantic == 8) value = imageGlobals.picmipSpec;
  if (value < 0) {
    picmip[0] = picmip[1] = 0;
    return;
  }
  picmip[0] = static_cast<uint8_t>(std::clamp(value, 0, 3));
  // Not a setting: the second value gives the size at a fixed picmip of 2, which "imagelist"
  // prints in its min_pc column.
  picmip[1] = 2;
}

// Adds up the levels down to 1x1x1. A 4x4 DXT1 image costs 8 + 8 + 8 = 24 bytes, because its 2x2
// and 1x1 levels still fill a block; as a cube map it costs 6 * 24 = 144.
int Image_GetCardMemoryAmount(uint32_t flags, uint32_t format, int width, int height, int depth) {
  int w = Max1(width), h = Max1(height), d = Max1(depth);
  int total = LevelBytes(format, w, h, d);
  if (!(flags & IMAGE_FLAG_NOMIPMAPS)) {
    while (w > 1 || h > 1 || d > 1) {
      w = Max1(w >> 1), h = Max1(h >> 1), d = Max1(d >> 1);
      total += LevelBytes(format, w, h, d);
    }
  }
  return (flags & IMAGE_FLAG_CUBEMAP) ? total * 6 : total;
}

void Image_TrackTextureMemory(gfx_image_t *image, uint32_t flags, uint32_t format, int width, int height, int depth) {
  for (int i = 0; i < 2; ++i) {
    int w = width, h = height, d = depth;
    // The size given is the created one, already reduced by picmip[0]: only the difference to
    // picmip[i] applies (shifting by picmip[i] again would count picmip[0] twice).
    const int shift = image->picmip[i] - image->picmip[0];
    // With picmip {0, 2} a created 256x256 image counts as 64x64 for the second figure. With {3,
    // 2} the shift is -1, and a created 32x32 image counts as 64x64.
    if (!(flags & IMAGE_FLAG_NOPICMIP) && shift > 0) {
      w = Max1(w >> shift), h = Max1(h >> shift), d = Max1(d >> shift);
    } else if (!(flags & IMAGE_FLAG_NOPICMIP) && shift < 0) {
      w <<= -shift, h <<= -shift;
      if (flags & IMAGE_FLAG_VOLMAP) d <<= -shift;
    }
    const int amount = Image_GetCardMemoryAmount(flags, format, w, h, d);
    if (!imageGlobals.useFastFile && CategoryIsCounted(image->category)) {
      // Adds the difference from the image's former figure, so setting up the same image again
      // replaces its share instead of counting it twice.
      imageGlobals.totalMemory[i] += amount - image->cardMemory[i];
    }
    image->cardMemory[i] = amount;
  }
}

// RGB24 maps to a 4-byte format, so the loaders have to widen those pixels. Wavelet formats map
// like their plain counterparts because they are decoded before the upload. R_FMT_UNKNOWN makes
// Image_LoadFromData refuse the image.
uint32_t Image_TextureFormatForFile(int fileFormat) {
  switch (fileFormat) {
    case IMG_FORMAT_ARGB32:
    case IMG_FORMAT_WAVELET_ARGB32:
      return R_FMT_A8R8G8B8;
    case IMG_FORMAT_RGB24:
    case IMG_FORMAT_WAVELET_RGB24:
      return R_FMT_X8R8G8B8;
    case IMG_FORMAT_LUMINANCE_ALPHA:
    case IMG_FORMAT_WAVELET_LUMINANCE_ALPHA:
      return R_FMT_A8L8;
    case IMG_FORMAT_LUMINANCE:
    case IMG_FORMAT_WAVELET_LUMINANCE:
      return R_FMT_L8;
    case IMG_FORMAT_ALPHA:
    case IMG_FORMAT_WAVELET_ALPHA:
      return R_FMT_A8;
    case IMG_FORMAT_DXT1:
      return R_FMT_DXT1;
    case IMG_FORMAT_DXT3:
      return R_FMT_DXT3;
    case IMG_FORMAT_DXT5:
      return R_FMT_DXT5;
    default:
      return R_FMT_UNKNOWN;
  }
}

// --- Textures -----------------------------------------------------------------------------------------
bool Image_Setup(gfx_image_t *image, int width, int height, int depth, uint32_t flags, uint32_t format) {
  // These are the sizes of the created texture, after picmip, not the file's. Image_UploadLevel
  // derives the size of each level from them.
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  image->depth = static_cast<uint16_t>(depth);
  // Succeeds without a texture when there is nothing to render with, so callers must test
  // image->texture before they upload.
  if (!imageGlobals.loadForRenderer || !imageGlobals.device) return true;
  r_texture_device_t *device = imageGlobals.device;
  // 0 asks the device for the full chain.
  const int levels = (flags & IMAGE_FLAG_NOMIPMAPS) ? 1 : 0;
  if (flags & IMAGE_FLAG_CUBEMAP) {
    image->mapType = MAPTYPE_CUBE;
    // Cube faces are square: the width decides and the given height is dropped.
    image->height = image->width;
    image->depth = 1;
    image->texture = device->CreateTexture(MAPTYPE_CUBE, width, width, 1, levels, format, flags);
  } else if (flags & IMAGE_FLAG_VOLMAP) {
    image->mapType = MAPTYPE_3D;
    image->texture = device->CreateTexture(MAPTYPE_3D, width, height, depth, levels, format, flags);
  } else {
    image->mapType = MAPTYPE_2D;
    image->depth = 1;
    image->texture = device->CreateTexture(MAPTYPE_2D, width, height, 1, levels, format, flags);
  }
  if (!image->texture) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't create a %ix%ix%i texture for image '%s'\n", width, height, depth,
                   image->name.c_str());
    if (!Image_AssignDefaultTexture(image)) image->mapType = MAPTYPE_NONE;
    return false;
  }
  image->format = format;
  Image_TrackTextureMemory(image, flags, format, width, height, depth);
  return true;
}

// Copies one level into the texture. `data` must hold tightly packed rows in image->format, slice
// after slice, and `level` counts from the texture's largest level, not from the file's.
bool Image_UploadLevel(gfx_image_t *image, int face, int level, const uint8_t *data) {
  r_texture_device_t *device = imageGlobals.device;
  if (!device || !image->texture) return false;
  int rowPitch = 0, slicePitch = 0;
  uint8_t *locked = device->Lock(image->texture, face, level, &rowPitch, &slicePitch);
  if (!locked) {
    // Nothing is copied into a level that is not locked.
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't lock level %i of face %i of image '%s'\n", level, face,
                   image->name.c_str());
    return false;
  }
  // Has to agree with the sizes the device works out in Lock: both halve the created size per
  // level and stop at 1.
  const int w = Max1(image->width >> level), h = Max1(image->height >> level);
  const int d = image->mapType == MAPTYPE_3D ? Max1(image->depth >> level) : 1;
  const int row = RowBytes(image->format, w), rows = RowCount(image->format, h);
  for (int z = 0; z < d; ++z) {
    uint8_t *slice = locked + static_cast<size_t>(z) * slicePitch;
    // The source advances by its own tight slice, the destination by the device's slicePitch. A
    // 16x16 DXT1 level, for example, is 4 rows of 32 bytes, copied in one piece when the row pitch
    // is 32 too.
    const uint8_t *source = data + static_cast<size_t>(z) * row * rows;
    if (rowPitch == row) {
      memcpy(slice, source, static_cast<size_t>(row) * rows);
    } else {
      for (int r = 0; r < rows; ++r) memcpy(slice + static_cast<size_t>(r) * rowPitch, source + r * row, row);
    }
  }
  if (!device->Unlock(image->texture, face, level)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't upload level %i of face %i of image '%s'\n", level, face,
                   image->name.c_str());
    return false;
  }
  return true;
}

// Lets the image share a built-in texture. The indexes follow the name order in
// R_InitBuiltinImages: 4 is $identitynormalmap, 1 is $black and 0 is $white. Images that are not
// 2D are refused, and so is a built-in that has no texture yet.
bool Image_AssignDefaultTexture(gfx_image_t *image) {
  if (image->mapType != MAPTYPE_2D) return false;
  gfx_image_t *builtin = imageGlobals.builtins[image->semantic == 5 ? 4 : image->semantic == 8 ? 1 : 0];
  if (!builtin || !builtin->texture || !imageGlobals.device) return false;
  image->texture = builtin->texture;
  image->format = builtin->format;
  // Pairs with the release this image makes later; without it, releasing one borrower could
  // destroy the texture for the rest.
  imageGlobals.device->AddRef(image->texture);
  return true;
}

// Gives back the image's share of the totals, drops its texture reference and marks it
// MAPTYPE_NONE. Zeroed figures and texture make a second call change nothing. Width, height and
// depth stay, and Image_RecoverLostDevice uses them to make water again.
void Image_Release(gfx_image_t *image) {
  if (!imageGlobals.useFastFile && CategoryIsCounted(image->category)) {
    imageGlobals.totalMemory[0] -= image->cardMemory[0];
    imageGlobals.totalMemory[1] -= image->cardMemory[1];
  }
  if (image->texture && imageGlobals.device) imageGlobals.device->Release(image->texture);
  image->texture = 0;
  image->cardMemory[0] = image->cardMemory[1] = 0;
  image->mapType = MAPTYPE_NONE;
}

// Creates the texture at the reduced size and fills it from the file's bytes after the header.
// True means the image has a texture, its own or the default, or that no textures are being made;
// false means the data was refused or no default could stand in.
bool Image_LoadFromData(gfx_image_t *image, const image_file_header_t &header, const uint8_t *data, size_t size) {
  const uint32_t format = Image_TextureFormatForFile(header.format);
  if (format == R_FMT_UNKNOWN) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' has the unknown format %i\n", image->name.c_str(),
                   header.format);
    return false;
  }
  // File level n becomes texture level n - picmip: with picmip 2, a 256x256 file makes a 64x64
  // texture whose level 0 is the file's level 2.
  const int picmip = image->picmip[0];
  const bool volume = (header.flags & IMAGE_FLAG_VOLMAP) != 0;
  const int width = Max1(header.width >> picmip), height = Max1(header.height >> picmip);
  const int depth = volume ? Max1(header.depth >> picmip) : 1;
  // A texture the device refused has the default texture standing in, when there is one.
  if (!Image_Setup(image, width, height, depth, header.flags, format)) return image->texture != 0;
  if (!image->texture) return true;  // textures are not made (no renderer)
  // A level that could not be locked leaves the texture incomplete: the default stands in.
  const auto fallBack = [image] {
    // Image_Release resets mapType, which Image_AssignDefaultTexture tests, so the value is saved
    // and put back.
    const int mapType = image->mapType;
    Image_Release(image);
    image->mapType = mapType;
    if (Image_AssignDefaultTexture(image)) return true;
    image->mapType = MAPTYPE_NONE;
    return false;
  };
  const int levels = Image_CountFileLevels(header);
  const int faces = Image_FileFaceCount(header);
  const bool cube = (header.flags & IMAGE_FLAG_CUBEMAP) != 0;
  const bool oneCubeLevel = cube && !imageGlobals.device->CanMipCubemaps();
  // Levels that are not wanted are still walked: the wavelet path decodes them as the base of the
  // next larger level, and the plain path has to move its offset past them.
  const auto wanted = [&](int level) { return !(oneCubeLevel && level - picmip > 0); };
  bool ok = true;
  if (Image_FormatIsWavelet(header.format)) {
    const int c = Image_FormatFileBytes(header.format);
    // RGB24 is decoded into 4-byte pixels, as it is uploaded as X8R8G8B8.
    const int stride = header.format == IMG_FORMAT_WAVELET_RGB24 ? 4 : c;
    // Each level is rebuilt over the tail of its face's block, so a block of the largest level
    // decoded (the one at picmip) serves the whole chain.
    const size_t faceBytes = static_cast<size_t>(Max1(header.width >> picmip)) * Max1(header.height >> picmip) * stride;
    if (size + faceBytes * faces > IMAGE_LOAD_ARENA_BYTES) {
      // Released first, so that the new texture is no longer counted when the error is raised.
      Image_Release(image);
      Com_Error(ERR_DROP, "Needed to allocate at least %.1f MB to load images",
                static_cast<double>(size + faceBytes * faces) / 1048576.0);
    }
    std::vector<uint8_t> scratch(faceBytes * faces);
    std::vector<uint8_t *> previous(faces, nullptr);
    wavelet_decoder_t decoder;
    Image_WaveletBegin(&decoder, data, size, header.width, header.height, c, stride, levels - 1);
    // Runs from the smallest level up, since each level is built from the one before it; for the
    // first one `previous` is null.
    for (int level = levels - 1; level >= picmip; --level) {
      decoder.level = level;
      const size_t levelBytes =
          static_cast<size_t>(Max1(header.width >> level)) * Max1(header.height >> level) * stride;
      for (int f = 0; f < faces; ++f) {
        // Each level ends where its face's block ends. For 64x64 with 4-byte pixels and picmip 0
        // the block is 16384 bytes: level 2 (1024 bytes) starts at 15360, level 1 (4096 bytes) at
        // 12288 and level 0 at 0.
        uint8_t *destination = scratch.data() + faceBytes * f + faceBytes - levelBytes;
        if (!Image_DecodeWaveletLevel(&decoder, previous[f], destination)) {
          Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is %s\n", image->name.c_str(),
                         decoder.overrun ? "truncated" : "not valid");
          Image_Release(image);
          return false;
        }
        previous[f] = destination;
        if (wanted(level)) ok = Image_UploadLevel(image, f, level - picmip, destination) && ok;
      }
    }
    return ok || fallBack();
  }
  std::vector<uint8_t> expanded;
  size_t offset = 0;
  // The data runs from the smallest level to the largest, and the faces of one level follow each
  // other before the next level begins.
  for (int level = levels - 1; level >= picmip; --level) {
    const size_t bytes = Image_FileLevelBytes(header, level);
    for (int f = 0; f < faces; ++f, offset += bytes) {
      // Tested before the source pointer is used, and for skipped levels too, so a short file is
      // caught at the first level it doesn't hold.
      if (offset + bytes > size) {
        Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is truncated\n", image->name.c_str());
        Image_Release(image);
        return false;
      }
      if (!wanted(level)) continue;
      const uint8_t *source = data + offset;
      if (header.format == IMG_FORMAT_RGB24) {
        // Three bytes become four, with 255 in the added one: 12 source bytes fill 16.
        expanded.resize(bytes / 3 * 4);
        for (size_t i = 0, o = 0; i < bytes; i += 3, o += 4) {
          memcpy(&expanded[o], source + i, 3);
          expanded[o + 3] = 255;
        }
        source = expanded.data();
      }
      ok = Image_UploadLevel(image, f, level - picmip, source) && ok;
    }
  }
  return ok || fallBack();
}

// Builds a texture from a fast-file definition: a header with level count, flags, three 16-bit
// sizes, format and data size, followed by the level data. A false result can come with the
// default texture in place, so the caller has to look at image->texture as well.
bool Image_LoadFromLoadDef(gfx_image_t *image, int mapType, const uint8_t *def, size_t size) {
  if (size < IMAGE_LOAD_DEF_HEADER) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' has no texture definition\n", image->name.c_str());
    return false;
  }
  // Both readers assemble little-endian values byte by byte, so `def` needs no alignment. Sizes
  // are signed: 0x8000 and above turn negative and are refused below.
  const auto u16 = [def](int at) { return static_cast<int16_t>(def[at] | (def[at + 1] << 8)); };
  const auto u32 = [def](int at) {
    return static_cast<uint32_t>(def[at]) | (static_cast<uint32_t>(def[at + 1]) << 8) |
           (static_cast<uint32_t>(def[at + 2]) << 16) | (static_cast<uint32_t>(def[at + 3]) << 24);
  };
  const int levelCount = def[0];
  const uint32_t flags = def[1];
  const int width = u16(2), height = u16(4), depth = u16(6);
  const uint32_t format = u32(8), resourceSize = u32(12);
  if (width <= 0 || height <= 0 || depth <= 0 ||
      (mapType != MAPTYPE_2D && mapType != MAPTYPE_3D && mapType != MAPTYPE_CUBE)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' has a texture definition of %ix%ix%i\n", image->name.c_str(),
                   width, height, depth);
    return false;
  }
  const int faces = mapType == MAPTYPE_CUBE ? 6 : 1;
  const int d = mapType == MAPTYPE_3D ? depth : 1;
  // The no-mipmaps flag overrides the stored count, and a count of 0 means the full chain down to
  // 1.
  const int levels = (flags & IMAGE_FLAG_NOMIPMAPS) ? 1 : levelCount ? levelCount : FullChainLevels(width, height, d);
  // A level's bytes in 64 bits, its sizes shifted at most to nothing: a definition gives any level
  // count, and sizes whose product passed the int range (a volume's wrapped round to a few bytes,
  // and its slices were then read far past the definition).
  const auto levelBytes = [format, width, height, d](int level) {
    const auto size = [level](int full) { return static_cast<uint64_t>(Max1(level < 31 ? full >> level : 0)); };
    const uint64_t w = size(width), h = size(height), z = size(d);
    if (FormatIsDxt(format)) return ((w + 3) >> 2) * ((h + 3) >> 2) * z * (format == R_FMT_DXT1 ? 8 : 16);
    return w * h * z * static_cast<uint64_t>(FormatPixelBytes(format));
  };
  // A 4x4 2D DXT1 definition with the full chain needs 3 levels of 8 bytes, so its data size has
  // to be 24.
  uint64_t needed = 0;
  for (int level = 0; level < levels; ++level) needed += static_cast<uint64_t>(faces) * levelBytes(level);
  // Every level is copied from the definition: its size must be exactly theirs, and present.
  if (resourceSize != needed || resourceSize > size - IMAGE_LOAD_DEF_HEADER ||
      FormatPixelBytes(format) + FormatIsDxt(format) == 0) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' has %u bytes of texture data where its levels need %llu\n",
                   image->name.c_str(), resourceSize, static_cast<unsigned long long>(needed));
    // Set before the call, because Image_AssignDefaultTexture reads it and serves 2D images alone.
    image->mapType = mapType;
    Image_AssignDefaultTexture(image);
    return false;
  }
  // From the definition's flags just the mipmap choice is passed on; the map type comes from the
  // caller. Picmip is turned off because the levels are uploaded at the sizes the definition
  // gives.
  uint32_t createFlags = (flags & IMAGE_FLAG_NOMIPMAPS) | IMAGE_FLAG_NOPICMIP;
  if (mapType == MAPTYPE_CUBE) createFlags |= IMAGE_FLAG_CUBEMAP;
  if (mapType == MAPTYPE_3D) createFlags |= IMAGE_FLAG_VOLMAP;
  image->noPicmip = 1;
  if (!Image_Setup(image, width, height, d, createFlags, format)) return image->texture != 0;
  if (!image->texture) return true;
  const bool oneCubeLevel = mapType == MAPTYPE_CUBE && !imageGlobals.device->CanMipCubemaps();
  const uint8_t *data = def + IMAGE_LOAD_DEF_HEADER;
  bool ok = true;
  // Here each face holds its whole chain, largest level first, while an image file goes level by
  // level from the smallest. `data` also moves past levels that are not uploaded.
  for (int f = 0; f < faces; ++f) {
    for (int level = 0; level < levels; ++level) {
      if (!(oneCubeLevel && level > 0)) ok = Image_UploadLevel(image, f, level, data) && ok;
      data += levelBytes(level);
    }
  }
  return ok;
}

// --- Files ------------------------------------------------------------------------------------------
namespace {

// Reads image files through the file system. Handle 0 means nothing is open, so Close can be
// repeated, Open can follow an earlier Open, and the destructor closes a file left open.
class fs_image_source_t : public image_file_source_t {
 public:
  explicit fs_image_source_t(int kind) : kind_(kind) {}
  ~fs_image_source_t() override { Close(); }
  bool Open(const char *path) override {
    Close();
    return FS_FOpenFileRead(path, &handle_, kind_) >= 0 && handle_;
  }
  size_t Read(void *out, size_t bytes) override {
    const int got = FS_Read(out, static_cast<int>(bytes), handle_);
    // A read error becomes 0 bytes, which the caller's size comparison then reports as a truncated
    // image.
    return got < 0 ? 0 : static_cast<size_t>(got);
  }
  void Close() override {
    if (handle_) FS_FCloseFile(handle_);
    handle_ = 0;
  }

 private:
  int kind_;
  fs_handle_t handle_ = 0;
};

}  // namespace

std::unique_ptr<image_file_source_t> Image_FileSystemSource(int threadKind) {
  return std::make_unique<fs_image_source_t>(threadKind);
}

// Checks the header, settles the image's picmip, reads just the bytes that picmip needs and passes
// them to Image_LoadFromData. Once Open has succeeded, the source is closed on each way out, also
// before the error is raised.
bool Image_LoadFromFile(gfx_image_t *image, image_file_source_t *source) {
  char path[64];
  const int length = snprintf(path, sizeof(path), "images/%s.vki", image->name.c_str());
  // snprintf returns the length it wanted to write. The folder and extension take 11 characters,
  // so names of up to 52 characters fit with the final null.
  if (length < 0 || length >= static_cast<int>(sizeof(path))) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: filename '%s' too long\n", path);
    return false;
  }
  // A device started before the file system has no opener: its file images are missing.
  if (!source || !source->Open(path)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is missing\n", path);
    return false;
  }
  uint8_t headerBytes[IMAGE_FILE_HEADER_SIZE];
  image_file_header_t header;
  if (source->Read(headerBytes, sizeof(headerBytes)) != sizeof(headerBytes)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is truncated\n", path);
    source->Close();
    return false;
  }
  Image_ReadFileHeader(headerBytes, sizeof(headerBytes), &header);
  switch (Image_ValidateFile(header, 0, -1)) {
    case IMAGE_FILE_OK:
      break;
    case IMAGE_FILE_NOT_VKI:
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is not an VK image\n", path);
      source->Close();
      return false;
    case IMAGE_FILE_BAD_VERSION:
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is version %i but should be version %i\n", path,
                     header.version, IMAGE_FILE_VERSION);
      source->Close();
      return false;
    default:
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is not valid\n", path);
      source->Close();
      return false;
  }
  // Small images keep their full size. At 32, the largest picmip of 3 still leaves 4 texels on the
  // shorter side.
  if ((header.flags & (IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS)) || std::min(header.width, header.height) < 32) {
    image->noPicmip = 1;
  }
  if (image->noPicmip) {
    image->picmip[0] = image->picmip[1] = 0;
  } else {
    Image_GetPicmip(image->semantic, image->picmip);
  }
  // Smaller levels come first in the file, so its beginning holds the levels from picmip on and
  // the larger ones need not be read. The stored size counts the header, which has been read
  // already.
  const size_t size = header.fileSizeForPicmip[image->picmip[0]] - IMAGE_FILE_HEADER_SIZE;
  if (size > IMAGE_LOAD_ARENA_BYTES) {
    source->Close();
    Com_Error(ERR_DROP, "Needed to allocate at least %.1f MB to load images", static_cast<double>(size) / 1048576.0);
  }
  std::vector<uint8_t> data(size);
  if (source->Read(data.data(), size) != size) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is truncated\n", path);
    source->Close();
    return false;
  }
  source->Close();
  return Image_LoadFromData(image, header, data.data(), data.size());
}

// --- Built-ins ----------------------------------------------------------------------------------------
void R_PixelCostColor(int cost, uint8_t rgb[3]) {
  static const int stops[6][4] = {{0, 0, 0, 0},      {40, 0, 255, 0},  {56, 255, 255, 0},
                                  {72, 255, 128, 0}, {128, 255, 0, 0}, {255, 255, 255, 255}};
  cost = std::clamp(cost, 0, 255);
  for (int s = 0; s < 5; ++s) {
    // A cost equal to a stop is taken as the end of the lower segment, with t = 1. The last stop
    // is 255, so a clamped cost finds a segment.
    if (cost > stops[s + 1][0]) continue;
    const double t = static_cast<double>(cost - stops[s][0]) / (stops[s + 1][0] - stops[s][0]);
    for (int k = 0; k < 3; ++k) {
      rgb[k] = static_cast<uint8_t>(std::floor(stops[s][k + 1] + (stops[s + 1][k + 1] - stops[s][k + 1]) * t + 0.5));
    }
    return;
  }
}

// Produces the size, format and pixels of one 2D level without touching any image record. False
// means the name is not among the built-ins, and the outputs are then left unset.
bool Image_BuiltinPixels(const char *name, int *width, int *height, uint32_t *format, std::vector<uint8_t> *pixels) {
  struct Solid {
    const char *name;
    uint8_t r, g, b, a;
  };
  static const Solid solids[] = {{"$white", 255, 255, 255, 255},
                                 {"$black", 0, 0, 0, 255},
                                 {"$blank", 0, 0, 0, 0},
                                 {"$gray", 128, 128, 128, 128},
                                 {"$identitynormalmap", 128, 128, 255, 128}};
  for (const Solid &s : solids) {
    if (strcmp(name, s.name) == 0) {
      *width = *height = 1;
      *format = R_FMT_A8R8G8B8;
      *pixels = {s.b, s.g, s.r, s.a};  // memory order B, G, R, A
      return true;
    }
  }
  if (strcmp(name, "$outdoor") == 0) {
    // The loaded world's outdoor heights; black until a world is loaded (its load refills it).
    *width = *height = 512;
    *format = R_FMT_L8;
    // Zeroed beforehand, so pixels that R_GenerateOutdoorPixels doesn't write stay black.
    pixels->assign(512 * 512, 0);
    R_GenerateOutdoorPixels(rgWorld, pixels->data());
    return true;
  }
  if (strcmp(name, "$pixelcostcolorcode") == 0) {
    *width = 256;
    *height = 1;
    *format = R_FMT_X8R8G8B8;
    pixels->resize(256 * 4);
    for (int i = 0; i < 256; ++i) {
      uint8_t rgb[3];
      R_PixelCostColor(i, rgb);
      (*pixels)[4 * i] = rgb[2];
      (*pixels)[4 * i + 1] = rgb[1];
      (*pixels)[4 * i + 2] = rgb[0];
      (*pixels)[4 * i + 3] = 255;
    }
    return true;
  }
  return false;
}

// Image_BuiltinPixels describes a single 2D level, so the six-faced $blackcube is put together
// here. For the others the pixels come first and the record second, so an unknown name takes no
// hash slot.
gfx_image_t *Image_LoadBuiltin(const char *name, int semantic, int category) {
  int width, height;
  uint32_t format;
  std::vector<uint8_t> pixels;
  if (strcmp(name, "$blackcube") == 0) {
    // Six 1x1 faces of black with a zero multiplier: a probe term reading it adds nothing.
    gfx_image_t *image = Image_Alloc(name, IMAGE_TRACK_BUILTIN, semantic, category);
    if (!image) return nullptr;
    image->noPicmip = 1;
    const uint8_t texel[4] = {0, 0, 0, 0};
    // Image_Setup also succeeds when no texture is made, hence the second test. The record is
    // returned whether or not it got a texture.
    if (Image_Setup(image, 1, 1, 1, IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS | IMAGE_FLAG_CUBEMAP,
                    R_FMT_A8R8G8B8) &&
        image->texture) {
      for (int face = 0; face < 6; ++face) Image_UploadLevel(image, face, 0, texel);
    }
    return image;
  }
  if (!Image_BuiltinPixels(name, &width, &height, &format, &pixels)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: Unknown built-in image '%s'", name);
    return nullptr;
  }
  gfx_image_t *image = Image_Alloc(name, IMAGE_TRACK_BUILTIN, semantic, category);
  if (!image) return nullptr;
  image->noPicmip = 1;
  if (Image_Setup(image, width, height, 1, IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS, format) && image->texture) {
    Image_UploadLevel(image, 0, 0, pixels.data());
  }
  return image;
}

// Returns the image already in the hash or makes it. A name starting with '$' is a built-in; other
// names are files, and `source` is used for those alone.
gfx_image_t *Image_Register(const char *name, int semantic, int category, image_file_source_t *source) {
  if (gfx_image_t *found = Image_FindInHash(name)) return found;
  gfx_image_t *image = nullptr;
  if (name[0] == '$') {
    image = Image_LoadBuiltin(name, semantic, category);
  } else if ((image = Image_Alloc(name, IMAGE_TRACK_FILE, semantic, category)) != nullptr) {
    // A failed load keeps its record in the hash, without a texture.
    if (!Image_LoadFromFile(image, source)) image = nullptr;
  }
  if (!image) Com_PrintError(CON_CHANNEL_GFX, "ERROR: failed to load image '%s'\n", name);
  return image;
}

// Turns an asset's texture pointer into its record. The pointer is compared with the known
// addresses and not read through, so one that doesn't belong to a live record gives null.
gfx_image_t *Image_FromRecord(const image_t *image) {
  if (!image || !image->texture) return nullptr;
  std::lock_guard<std::mutex> lock(g_recordLock);
  auto *record = static_cast<gfx_image_t *>(image->texture);
  return g_liveRecords.count(record) ? record : nullptr;
}

// Without a device it returns false and leaves image->texture as it was. Otherwise it returns true
// even when the default texture stands in, because the asset then has a record to point at.
bool Image_LoadFastFileRecord(image_t *image, const uint8_t *def) {
  if (!imageGlobals.device) return false;
  auto record = std::make_unique<gfx_image_t>();
  record->name = image->name ? image->name : "";
  record->track = IMAGE_TRACK_FILE;
  const int mapType = image->raw[0] == 3 ? MAPTYPE_2D : image->raw[0] == 4 ? MAPTYPE_3D : MAPTYPE_CUBE;
  uint32_t resourceSize = 0;
  memcpy(&resourceSize, def + 12, 4);
  if (resourceSize == 0 && image->raw[30] == IMAGE_TRACK_WATER) {
    // Water: a dynamic texture the water update fills, reduced by r_picmip_water.
    record->track = IMAGE_TRACK_WATER;
    const dvar_t *picmipWater = Dvar_FindVar("r_picmip_water");
    // The shift is applied to both sides, which are then held to at least 4: with r_picmip_water
    // at 2, 128 becomes 32, and 8 becomes 4 rather than 2.
    const int shift = picmipWater ? std::clamp(picmipWater->current.integer, 0, 15) : 0;
    const int width = def[2] | def[3] << 8, height = def[4] | def[5] << 8;
    uint32_t format = 0;
    memcpy(&format, def + 8, 4);
    const uint32_t flags = IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_NOPICMIP | (def[0] == 1 ? IMAGE_FLAG_NOMIPMAPS : 0);
    Image_Setup(record.get(), std::max(4, width >> shift), std::max(4, height >> shift), 1, flags, format);
  } else if (resourceSize == 0 ||
             !Image_LoadFromLoadDef(record.get(), mapType, def, IMAGE_LOAD_DEF_HEADER + resourceSize)) {
    // Loaded later from its file (not yet wired), or refused: the default texture stands in
    // (a refused definition already took it).
    if (!record->texture) {
      record->mapType = MAPTYPE_2D;
      Image_AssignDefaultTexture(record.get());
    }
  }
  image->texture = record.get();
  // Covers the registration alone; the texture work above runs without the lock. Until the record
  // is entered here, Image_FromRecord answers null for it.
  std::lock_guard<std::mutex> lock(g_recordLock);
  g_liveRecords.insert(record.get());
  const gfx_image_t *key = record.get();
  g_fastFileRecords[key] = std::move(record);
  return true;
}

// Undoes Image_LoadFastFileRecord. The search also tells whether the asset has a fast-file record:
// if not, as on a second call, it returns false and changes nothing.
bool Image_ReleaseFastFileRecord(image_t *image) {
  std::unique_ptr<gfx_image_t> record;
  {
    std::lock_guard<std::mutex> lock(g_recordLock);
    auto it = g_fastFileRecords.find(static_cast<const gfx_image_t *>(image->texture));
    if (it == g_fastFileRecords.end()) return false;
    // The record leaves both containers under the lock and is destroyed when this function
    // returns, so a lookup can't find it while it is being torn down.
    record = std::move(it->second);
    g_fastFileRecords.erase(it);
    g_liveRecords.erase(record.get());
  }
  // Fast-file images were never counted in the totals (they are kept with the zone's memory).
  if (record->texture && imageGlobals.device) imageGlobals.device->Release(record->texture);
  image->texture = nullptr;
  return true;
}

void Image_Reload(gfx_image_t *image) {
  // Built-ins and the other tracks have no file to read again, so they are left alone.
  if (image->track != IMAGE_TRACK_FILE) return;
  Image_Release(image);
  // The old texture is gone by now, so a failed load has nothing to go back to and is raised as an
  // error.
  if (!imageGlobals.source || !Image_LoadFromFile(image, imageGlobals.source))
    Com_Error(ERR_DROP, "failed to load image '%s'", image->name.c_str());
}

void R_InitBuiltinImages(image_file_source_t *source) {
  static const char *const names[6] = {
      "$white", "$black", "$blank", "$gray", "$identitynormalmap", "$pixelcostcolorcode"};
  // The order fixes the indexes that Image_AssignDefaultTexture uses, so a new name belongs at the
  // end.
  for (int i = 0; i < 6; ++i) imageGlobals.builtins[i] = Image_Register(names[i], 1, 0, source);
  imageGlobals.blackCube = Image_Register("$blackcube", 1, 0, source);
}

// --- Texture detail -------------------------------------------------------------------------------------
picmip_choice_t R_ChoosePicmip(const picmip_inputs_t &in) {
  // The choice is worked out from `in` alone. Messages and the request to write dvars go back in
  // the result, and R_SetPicmip carries them out.
  picmip_choice_t out;
  if (in.reflectionProbeGenerate) {
    out.lines.push_back("Picmip is set to lowest quality for generating reflections.\n");
    out.general = out.normalMap = out.specularMap = 2;
    // Returns ahead of the specular rule below, so all three values stay 2.
    return out;
  }
  if (in.manual) {
    out.lines.push_back("Picmip is set manually.\n");
    out.general = in.manualValues[0];
    out.normalMap = in.manualValues[1];
    out.specularMap = in.manualValues[2];
  } else {
    out.lines.push_back("Texture detail is set automatically.\n");
    int values[3];
    if (in.videoMB >= 450) {
      values[0] = 0, values[1] = 0, values[2] = 0;
    } else if (in.videoMB >= 300) {
      values[0] = 0, values[1] = 0, values[2] = 1;
    } else if (in.videoMB >= 200) {
      values[0] = 0, values[1] = 1, values[2] = 1;
    } else {
      values[0] = 1, values[1] = 1, values[2] = 1;
    }
    // Low system memory sets a lower limit for all three values. With 320 MB of video memory and
    // 512 MB of system memory, 0, 0, 1 is raised to 1, 1, 1. A missing sys_sysMB is passed in as 0
    // and gives the limit 2.
    const int floor = in.systemMB <= 384 ? 2 : in.systemMB <= 640 ? 1 : 0;
    bool raised = false;
    for (int &v : values) {
      if (v < floor) v = floor, raised = true;
    }
    if (raised) {
      char line[160];
      snprintf(line, sizeof(line),
               "Reducing texture detail based on total system memory of %i MB to improve load times.\n", in.systemMB);
      out.lines.push_back(line);
    }
    out.general = values[0];
    out.normalMap = values[1];
    out.specularMap = values[2];
    // Kept apart because the next rule may set specularMap to 3, a value that is not meant for
    // r_picmip_spec.
    out.writtenSpecular = values[2];
    out.writeDvars = true;
  }
  if (!(in.specular && in.rendererInUse != 0)) out.specularMap = 3;
  char line[128];
  snprintf(line, sizeof(line), "Using picmip %i on most textures, %i on normal maps, and %i on specular maps\n",
           out.general, out.normalMap, out.specularMap);
  out.lines.push_back(line);
  return out;
}

namespace {

// A missing dvar, or one of a type not handled here, gives the fallback. Strings go through atoi,
// so text that is not a number gives 0.
int DvarInt(const char *name, int fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return fallback;
  if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM) return dvar->current.integer;
  if (dvar->type == DVAR_TYPE_BOOL) return dvar->current.enabled ? 1 : 0;
  return dvar->type == DVAR_TYPE_STRING && dvar->current.string ? atoi(dvar->current.string) : fallback;
}

}  // namespace

// Has to run before image files load, since Image_GetPicmip reads the globals set here. Images
// loaded earlier keep their detail until they are loaded again.
void R_SetPicmip(int videoMB) {
  picmip_inputs_t in;
  in.videoMB = videoMB;
  in.systemMB = DvarInt("sys_sysMB", 0);
  in.reflectionProbeGenerate = DvarInt("r_reflectionProbeGenerate", 0) != 0;
  in.manual = DvarInt("r_picmip_manual", 0) != 0;
  in.manualValues[0] = DvarInt("r_picmip", 0);
  in.manualValues[1] = DvarInt("r_picmip_bump", 0);
  in.manualValues[2] = DvarInt("r_picmip_spec", 0);
  in.specular = DvarInt("r_specular", 1) != 0;
  in.rendererInUse = DvarInt("r_rendererInUse", 1);
  const picmip_choice_t choice = R_ChoosePicmip(in);
  for (const std::string &line : choice.lines) Com_Printf(CON_CHANNEL_GFX, "%s", line.c_str());
  imageGlobals.picmip = choice.general;
  imageGlobals.picmipBump = choice.normalMap;
  imageGlobals.picmipSpec = choice.specularMap;
  // Automatic detail is written back to the dvars; a manual choice or reflection generation leaves
  // them as they were.
  if (!choice.writeDvars) return;
  const char *const names[3] = {"r_picmip", "r_picmip_bump", "r_picmip_spec"};
  // The values before the specular rule: the dvars hold the chosen detail, not the shader path's.
  const int chosen[3] = {choice.general, choice.normalMap, choice.writtenSpecular};
  for (int i = 0; i < 3; ++i) {
    if (const dvar_t *dvar = Dvar_FindVar(names[i])) Dvar_SetIntFromSource(dvar, chosen[i], DVAR_SOURCE_INTERNAL);
  }
}

void Image_LoadDelayed(gfx_image_t *image, image_file_source_t *source, std::atomic<int> *loadedBytes) {
  if (!image->delayLoad) return;
  // The figure held before the load. loadedBytes advances by it even if the load fails. It is
  // cleared from the image so that the tracking adds the new size in full instead of the
  // difference.
  const int former = image->cardMemory[0];
  image->delayLoad = 0;
  image->cardMemory[0] = image->cardMemory[1] = 0;
  if (imageGlobals.loadForRenderer && !Image_LoadFromFile(image, source)) {
    // A failed load may have left MAPTYPE_NONE, which would rule out the default texture.
    image->mapType = MAPTYPE_2D;
    if (!Image_AssignDefaultTexture(image)) image->mapType = MAPTYPE_NONE;
  }
  if (loadedBytes) loadedBytes->fetch_add(former);
}

// --- Lost device ------------------------------------------------------------------------------------------
void Image_ReleaseDevicePoolTexture(gfx_image_t *image) {
  // Applies to water and the tracks numbered above it; built-in and file textures below it are
  // kept. The image keeps its size for Image_RecoverLostDevice.
  if (image->track >= IMAGE_TRACK_WATER) Image_Release(image);
}

void Image_RecoverLostDevice(gfx_image_t *image, image_file_source_t *source) {
  // An image that still has its texture lost nothing, so calling this for the whole list is fine.
  if (image->texture) return;
  if (image->track == IMAGE_TRACK_WATER && !image->codeCreated) {
    if (imageGlobals.loadForRenderer) {
      image->noPicmip = 1;
      // Made again without contents at the size the image kept. That size is already reduced,
      // which is why picmip stays off.
      Image_Setup(image, image->width, image->height, 1, IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_NOPICMIP, R_FMT_L8);
    }
    return;
  }
  // An image still waiting for Image_LoadDelayed is left out here and returns below. For the rest,
  // the error is raised when neither the file nor a default texture can be had.
  if (image->track == IMAGE_TRACK_FILE && !image->delayLoad) {
    if (!Image_LoadFromFile(image, source) && !Image_AssignDefaultTexture(image)) {
      Com_Error(ERR_DROP, "Couldn't load image '%s' to recover from a lost device", image->name.c_str());
    }
    return;
  }
  if (image->track == IMAGE_TRACK_FILE || image->track >= IMAGE_TRACK_RENDER_TARGET) return;
  if (image->track < IMAGE_TRACK_WATER) {
    Com_Error(ERR_DROP, "No way to recover image '%s' from a lost device", image->name.c_str());
  }
}

// --- "imagelist" ------------------------------------------------------------------------------------------
std::string R_ImageListText(const std::vector<gfx_image_t *> &images, bool all) {
  std::vector<gfx_image_t *> list;
  for (gfx_image_t *image : images) {
    // Code-created images are listed with "all", and then just those that have a texture type.
    if (image->codeCreated && !(all && image->mapType != MAPTYPE_NONE)) continue;
    if (list.size() < IMAGE_HASH_SIZE) list.push_back(image);
  }
  // Categories in order, smallest image first within each. The sort is stable, so images of equal
  // size stay in the order they were given.
  std::stable_sort(list.begin(), list.end(), [](const gfx_image_t *a, const gfx_image_t *b) {
    if (a->category != b->category) return a->category < b->category;
    return a->cardMemory[0] < b->cardMemory[0];
  });
  std::string out = "\n-fmt- -dimension-current min_pc  --name-------\n";
  char line[256];
  double totals[2] = {};
  double categoryTotals[IMAGE_CATEGORY_COUNT][2] = {};
  for (const gfx_image_t *image : list) {
    snprintf(line, sizeof(line), "%4i x %-4i ", image->width, image->height);
    out += line;
    if (image->mapType != MAPTYPE_NONE) {
      switch (image->format) {
        case R_FMT_A8R8G8B8:
          out += "RGBA32";
          break;
        case R_FMT_X8R8G8B8:
          out += "RGB32 ";
          break;
        case R_FMT_A8:
          out += "A8    ";
          break;
        case R_FMT_L8:
          out += "L8    ";
          break;
        case R_FMT_A8L8:
          out += "AL16  ";
          break;
        case R_FMT_R32F:
          out += "R32F  ";
          break;
        case R_FMT_DXT1:
          out += "DXT1  ";
          break;
        case R_FMT_DXT3:
          out += "DXT3  ";
          break;
        case R_FMT_DXT5:
          out += "DXT5  ";
          break;
        default:
          break;
      }
    }
    const int category = image->category < IMAGE_CATEGORY_COUNT ? image->category : 0;
    out += "  ";
    out += kCategoryNames[category];
    for (int i = 0; i < 2; ++i) {
      const double k = image->cardMemory[i] / 1024.0;
      // One decimal below 10 KB, none from there on: 4096 bytes print as 4.0k and 32768 as 32k.
      snprintf(line, sizeof(line), k < 10 ? "%7.1fk" : "%7.0fk", k);
      out += line;
    }
    out += "  " + image->name + "\n";
    for (int i = 0; i < 2; ++i) {
      // With fast files each listed image counts towards the totals. Otherwise misc, debug and
      // lmap images join them only with "all", while their category lines are filled in either
      // way.
      if (imageGlobals.useFastFile) {
        totals[i] += image->cardMemory[i];
      } else {
        categoryTotals[category][i] += image->cardMemory[i];
        if (all || CategoryIsCounted(category)) totals[i] += image->cardMemory[i];
      }
    }
  }
  out += " ---------\n";
  snprintf(line, sizeof(line), " %i total images\n", static_cast<int>(list.size()));
  out += line;
  const char *const columns[2] = {"current", " min_pc"};
  for (int i = 0; i < 2; ++i) {
    snprintf(line, sizeof(line), " %5.1f MB %s total image size\n", totals[i] / 1048576.0, columns[i]);
    out += line;
  }
  if (!imageGlobals.useFastFile) {
    out += "\n       current min_pc\n";
    for (int c = 0; c < IMAGE_CATEGORY_COUNT; ++c) {
      snprintf(line, sizeof(line), "%s:  %5.1f  %5.1f  MB\n", kCategoryNames[c], categoryTotals[c][0] / 1048576.0,
               categoryTotals[c][1] / 1048576.0);
      out += line;
    }
  }
  out += "Related commands: meminfo, imagelist, gfx_world, gfx_model, cg_drawfps, com_statmon, tempmeminfo\n";
  return out;
}

// --- Start-up and shutdown -----------------------------------------------------------------------------
namespace {

cmd_function_s imageListCommand;

// Puts an existing record back, probing from its home slot as Image_Alloc does. If the table is
// full, the record is left out.
void EnterInHash(gfx_image_t *image) {
  int slot = Image_HashName(image->name.c_str());
  for (int probes = 0; imageGlobals.hash[slot] && probes < IMAGE_HASH_SIZE; ++probes) {
    slot = (slot + 1) & (IMAGE_HASH_SIZE - 1);
  }
  if (!imageGlobals.hash[slot]) imageGlobals.hash[slot] = image;
}

}  // namespace

void R_InitImages(int videoMB, image_file_source_t *source) {
  // Stored for Image_Reload. The calls after it depend on their order: picmip has to be known
  // before files load, and the built-ins have to exist before a failed image can borrow one.
  imageGlobals.source = source;
  R_SetPicmip(videoMB);
  R_InitBuiltinImages(source);
  // Marked as code-created, so lookups by name pass it over and R_ShutdownImages keeps its slot.
  if (gfx_image_t *raw = Image_Alloc("$raw", IMAGE_TRACK_RAW, 0, 0)) raw->codeCreated = true;
  // The command outlives an image shutdown, so a later start-up must not add the same static node
  // again.
  if (!Cmd_FindCommand("imagelist")) Cmd_AddCommand("imagelist", R_ImageList_f, &imageListCommand);
}

void R_ShutdownImages() {
  Image_DetachMaterialImages();
  {
    // Fast-file records outlive the device their textures were made on.
    std::lock_guard<std::mutex> lock(g_recordLock);
    for (auto &entry : g_fastFileRecords) {
      gfx_image_t *record = entry.second.get();
      // The textures go but the records stay, as assets may still point at them. Zeroing `texture`
      // keeps Image_ReleaseFastFileRecord from releasing it a second time.
      if (record->texture && imageGlobals.device) imageGlobals.device->Release(record->texture);
      record->texture = 0;
    }
  }
  std::vector<gfx_image_t *> kept;
  // Empties the whole table, so no probe run is left with a gap, and then enters the code-created
  // records afresh. No record is freed here: imageGlobals.records still owns them, now without
  // textures unless they are code-created.
  for (gfx_image_t *&slot : imageGlobals.hash) {
    if (!slot) continue;
    if (slot->codeCreated) {
      kept.push_back(slot);
    } else {
      Image_Release(slot);
    }
    slot = nullptr;
  }
  // These point at records whose textures were just released. Cleared, they make
  // Image_AssignDefaultTexture refuse until R_InitBuiltinImages has run again.
  for (gfx_image_t *&builtin : imageGlobals.builtins) builtin = nullptr;
  imageGlobals.blackCube = nullptr;
  for (gfx_image_t *image : kept) EnterInHash(image);
}

// Walks the hash in slot order and leaves out code-created images. Fast-file images are not in the
// hash, so they are not visited.
void R_EnumImages(void (*function)(gfx_image_t *image, void *data), void *data) {
  for (gfx_image_t *image : imageGlobals.hash) {
    if (image && !image->codeCreated) function(image, data);
  }
}

void R_ImageList_f() {
  const bool all = Cmd_Argc() == 2 && strcmp(Cmd_GetArg(1), "all") == 0;
  std::vector<gfx_image_t *> images;
  for (gfx_image_t *image : imageGlobals.hash) {
    // Code-created images are passed on as well, since R_ImageListText decides whether to show
    // them.
    if (image) images.push_back(image);
  }
  const std::string text = R_ImageListText(images, all);
  // Printed in pieces: the console's print buffer is smaller than a long list.
  for (size_t at = 0; at < text.size(); at += 1000) Com_Printf(CON_CHANNEL_GFX, "%s", text.substr(at, 1000).c_str());
}

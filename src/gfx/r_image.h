#pragma once
// The renderer's images: records, the name hash, texture detail, memory accounting, building
// textures from texture files through a texture device, lost-device handling and "imagelist".
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "gfx/r_image_file.h"
#include "platform/gpu/gpu_public.h"

// Texture formats, by the numbers the renderer has always used for them.
enum r_texture_format_t : uint32_t {
  R_FMT_UNKNOWN = 0,
  R_FMT_A8R8G8B8 = 21,
  R_FMT_X8R8G8B8 = 22,
  R_FMT_A8 = 28,
  R_FMT_L8 = 50,
  R_FMT_A8L8 = 51,
  R_FMT_D24S8 = 75,
  R_FMT_D24X8 = 77,
  R_FMT_D16 = 80,
  R_FMT_G16R16F = 112,
  R_FMT_R32F = 114,
  R_FMT_DXT1 = 0x31545844,
  R_FMT_DXT3 = 0x33545844,
  R_FMT_DXT5 = 0x35545844,
};

enum r_map_type_t : int { MAPTYPE_NONE = 0, MAPTYPE_2D = 3, MAPTYPE_3D = 4, MAPTYPE_CUBE = 5 };

enum r_image_track_t : uint8_t {
  IMAGE_TRACK_BUILTIN = 1,
  IMAGE_TRACK_FILE = 3,
  IMAGE_TRACK_RAW = 4,
  IMAGE_TRACK_WATER = 5,
  IMAGE_TRACK_RENDER_TARGET = 6,
};

constexpr int IMAGE_HASH_SIZE = 2048;
constexpr int IMAGE_CATEGORY_COUNT = 10;

struct gfx_image_t {
  int mapType = MAPTYPE_NONE;
  uint32_t texture = 0;  // the texture device's handle; 0 = none
  uint8_t picmip[2] = {};
  uint8_t noPicmip = 0;
  uint8_t semantic = 0;
  uint8_t category = 0;
  int cardMemory[2] = {};
  uint16_t width = 0, height = 0, depth = 0;
  uint8_t track = 0;
  uint8_t delayLoad = 0;
  bool codeCreated = false;
  uint32_t format = R_FMT_UNKNOWN;  // the texture's format while it has one
  std::string name;
};

// Where textures are made: creation, level locks and release. A lock gives a CPU pointer to the
// level (of one face) with its row and slice pitch, or null when it fails.
struct r_texture_device_t {
  virtual ~r_texture_device_t() = default;
  virtual uint32_t CreateTexture(int mapType, int width, int height, int depth, int levels, uint32_t format,
                                 uint32_t flags) = 0;
  virtual uint8_t *Lock(uint32_t texture, int face, int level, int *rowPitch, int *slicePitch) = 0;
  // False when the level's bytes could not reach the texture.
  virtual bool Unlock(uint32_t texture, int face, int level) = 0;
  virtual void AddRef(uint32_t texture) = 0;
  virtual void Release(uint32_t texture) = 0;
  virtual bool CanMipCubemaps() const = 0;
};

// A texture device that keeps every level's bytes (tests and the headless renderer), and can be
// told to fail the n-th creation or lock.
class r_recording_texture_device_t : public r_texture_device_t {
 public:
  struct texture_t {
    int mapType, width, height, depth, levels;
    uint32_t format, flags;
    int refs;
    std::map<std::pair<int, int>, std::vector<uint8_t>> data;  // (face, level) -> bytes
    std::map<std::pair<int, int>, int> locks;                  // (face, level) -> times locked
  };
  uint32_t CreateTexture(int mapType, int width, int height, int depth, int levels, uint32_t format,
                         uint32_t flags) override;
  uint8_t *Lock(uint32_t texture, int face, int level, int *rowPitch, int *slicePitch) override;
  bool Unlock(uint32_t texture, int face, int level) override;
  void AddRef(uint32_t texture) override;
  void Release(uint32_t texture) override;
  bool CanMipCubemaps() const override { return canMipCubemaps; }
  const texture_t *Find(uint32_t texture) const;
  int LiveTextures() const { return static_cast<int>(textures_.size()); }

  bool canMipCubemaps = true;
  int failCreateAt = 0;  // 1-based count of creations; 0 = never
  int failLockAt = 0;
  int creates = 0;
  int lockAttempts = 0;
  int rowPadding = 0;  // extra bytes per locked row, to exercise pitched copies
  std::vector<std::string> log;

 private:
  std::map<uint32_t, texture_t> textures_;
  uint32_t next_ = 1;
};

// The texture device over a GPU device: each texture is a device texture (handles are the GPU's).
// A lock hands out CPU memory for the level; the unlock uploads it (managed textures through a
// staging copy into device-local memory, dynamic ones through the texture's own host-visible
// staging). Block-compressed formats go up as the device's BC formats, or, where it lacks them
// (or `decodeBlocks` asks for it), decoded to RGBA on the CPU at unlock.
class r_gpu_texture_device_t : public r_texture_device_t {
 public:
  explicit r_gpu_texture_device_t(GpuDevice *device, bool decodeBlocks = false);
  ~r_gpu_texture_device_t() override;
  uint32_t CreateTexture(int mapType, int width, int height, int depth, int levels, uint32_t format,
                         uint32_t flags) override;
  uint8_t *Lock(uint32_t texture, int face, int level, int *rowPitch, int *slicePitch) override;
  bool Unlock(uint32_t texture, int face, int level) override;
  void AddRef(uint32_t texture) override;
  void Release(uint32_t texture) override;
  bool CanMipCubemaps() const override { return true; }
  GpuDevice *Device() const { return device_; }
  // The device format a texture of `format` is made in (GPU_TEX_FORMAT_COUNT: none).
  gpu_texture_format_t DeviceFormat(uint32_t format) const;
  int LiveTextures() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(textures_.size());
  }

 private:
  struct texture_t {
    int mapType, width, height, depth, levels;
    uint32_t format;
    gpu_texture_format_t deviceFormat;
    int refs;
    std::map<std::pair<int, int>, std::vector<uint8_t>> locked;  // (face, level) -> CPU bytes
  };
  GpuDevice *device_;
  bool decodeBlocks_;
  // The database thread makes and fills the images of the zones it loads while the main thread
  // makes its own: the records are shared (the device's calls are free-threaded).
  mutable std::mutex lock_;
  std::map<uint32_t, texture_t> textures_;
};

struct image_file_source_t;

// The state of the image system (one per renderer).
struct r_image_globals_t {
  gfx_image_t *hash[IMAGE_HASH_SIZE] = {};
  int picmip = 0, picmipBump = 0, picmipSpec = 0;
  int totalMemory[2] = {};
  bool useFastFile = false;
  bool loadForRenderer = true;
  r_texture_device_t *device = nullptr;
  std::vector<std::unique_ptr<gfx_image_t>> records;
  gfx_image_t *builtins[6] = {};          // $white, $black, $blank, $gray, $identitynormalmap, $pixelcostcolorcode
  // "$blackcube": what a pass reading a cube samples when its draw has no cube of its own.
  gfx_image_t *blackCube = nullptr;
  image_file_source_t *source = nullptr;  // the main thread's opener, from R_InitImages
};
extern r_image_globals_t imageGlobals;
// Clears the hash, the records and the totals (the hunk level ending).
void R_ResetImageGlobals();

int Image_HashName(const char *name);
gfx_image_t *Image_FindInHash(const char *name);
// Null, with a message, when all 2048 slots are taken.
gfx_image_t *Image_Alloc(const char *name, int track, int semantic, int category);
void Image_GetPicmip(int semantic, uint8_t picmip[2]);
int Image_GetCardMemoryAmount(uint32_t flags, uint32_t format, int width, int height, int depth);
void Image_TrackTextureMemory(gfx_image_t *image, uint32_t flags, uint32_t format, int width, int height, int depth);
uint32_t Image_TextureFormatForFile(int fileFormat);
// Creates the texture (cube, volume or 2-D by the flags) and records size and memory; false, with a
// message and the default texture, when the device refuses it.
bool Image_Setup(gfx_image_t *image, int width, int height, int depth, uint32_t flags, uint32_t format);
// Copies one level (one face) into the texture; false, with a message, when the lock or the upload
// fails.
bool Image_UploadLevel(gfx_image_t *image, int face, int level, const uint8_t *data);
bool Image_AssignDefaultTexture(gfx_image_t *image);
void Image_Release(gfx_image_t *image);

// The whole header-and-levels walk of a texture file already in memory (the bytes up to
// fileSizeForPicmip[picmip[0]]).
bool Image_LoadFromData(gfx_image_t *image, const image_file_header_t &header, const uint8_t *data, size_t size);

// A fast-file texture: the 16-byte definition (level count, flags, width, height, depth, format,
// resourceSize) and its pixels, per face and level from the largest. False, with a message and the
// default texture, when resourceSize does not match the levels or passes the data.
constexpr int IMAGE_LOAD_DEF_HEADER = 16;
bool Image_LoadFromLoadDef(gfx_image_t *image, int mapType, const uint8_t *def, size_t size);

// A texture file opener: each thread kind passes its own.
struct image_file_source_t {
  virtual ~image_file_source_t() = default;
  virtual bool Open(const char *path) = 0;
  virtual size_t Read(void *out, size_t bytes) = 0;
  virtual void Close() = 0;
};
// The file system's opener for the given thread kind (FS_THREAD_MAIN, ...).
std::unique_ptr<image_file_source_t> Image_FileSystemSource(int threadKind);
bool Image_LoadFromFile(gfx_image_t *image, image_file_source_t *source);

// The image system's record behind an asset record (a material's image, a fast-file image); null
// when the asset record holds none (the image system was not running when it was made).
gfx_image_t *Image_FromRecord(const image_t *image);
// With the image system running, a fast-file image's texture is made from its load definition
// (`def`, the 16-byte header and then its pixels) into a record of its own, which `texture` points
// at. A definition without pixels gives the default texture until its file is read. False when
// the image system is not running.
bool Image_LoadFastFileRecord(image_t *image, const uint8_t *def);
// Releases what Image_LoadFastFileRecord made; false when the record is not one of those.
bool Image_ReleaseFastFileRecord(image_t *image);
// Releases a file image's texture and loads it again through the main thread's opener; a failure is
// a drop error. Images that do not come from files are left alone.
void Image_Reload(gfx_image_t *image);

// The built-in images ("$white" ... "$pixelcostcolorcode"): size, format and pixels.
bool Image_BuiltinPixels(const char *name, int *width, int *height, uint32_t *format, std::vector<uint8_t> *pixels);
void R_PixelCostColor(int cost, uint8_t rgb[3]);
gfx_image_t *Image_LoadBuiltin(const char *name, int semantic, int category);
gfx_image_t *Image_Register(const char *name, int semantic, int category, image_file_source_t *source);
void R_InitBuiltinImages(image_file_source_t *source);

// Texture detail: the three values and the lines printed on the way.
struct picmip_choice_t {
  int general = 0, normalMap = 0, specularMap = 0;
  bool writeDvars = false;  // automatic: the dvars take general, normalMap and writtenSpecular
  int writtenSpecular = 0;
  std::vector<std::string> lines;
};
struct picmip_inputs_t {
  int videoMB = 0;
  int systemMB = 0;
  bool reflectionProbeGenerate = false;
  bool manual = false;
  int manualValues[3] = {};
  bool specular = true;
  int rendererInUse = 1;
};
picmip_choice_t R_ChoosePicmip(const picmip_inputs_t &in);
// Chooses texture detail from the settings, sets the three picmip values, writes them back into
// r_picmip, r_picmip_bump and r_picmip_spec when chosen automatically, and prints the lines.
void R_SetPicmip(int videoMB);

// The asset database's delayed pass: a fast-file image flagged `delayLoad` reads its pixels from
// its texture file now (the default texture when that fails); its former cardMemory[0] is added to
// `loadedBytes`, the database's load-progress count.
void Image_LoadDelayed(gfx_image_t *image, image_file_source_t *source, std::atomic<int> *loadedBytes);

// Lost device: before the reset and after it.
void Image_ReleaseDevicePoolTexture(gfx_image_t *image);
void Image_RecoverLostDevice(gfx_image_t *image, image_file_source_t *source);

// Image start-up: texture detail for the device's memory, the built-ins, the code-created "$raw"
// placeholder and the "imagelist" command. Shutdown releases every texture and empties the hash,
// keeping only the code-created records.
void R_InitImages(int videoMB, image_file_source_t *source);
void R_ShutdownImages();
// Every image in the hash that is not code-created, in slot order.
void R_EnumImages(void (*function)(gfx_image_t *image, void *data), void *data);
// The console command "imagelist" (argument "all" adds the code-created records).
void R_ImageList_f();

// The text of "imagelist" for the given images (code-created ones included only with `all`).
std::string R_ImageListText(const std::vector<gfx_image_t *> &images, bool all);

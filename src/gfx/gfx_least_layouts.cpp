// Least form of the renderer device that the asset loaders call: it creates no real resources,
// it records what it was handed, so that loaders can be checked without a GPU.
#include <cstring>
#include <mutex>
#include <set>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"

unsigned char rendererDeviceExists;
gfx_map_t *loadedWorld;
int waterDetailShift;
uint16_t rendererShaderPath;

namespace {
struct device_object_t {
  int kind;
  std::vector<uint8_t> contents;  // vertex buffers: what was written while locked
};
std::mutex g_deviceLock;
std::vector<r_device_record_t> g_records;
// Objects still alive at exit are freed with the set (the device is never shut down explicitly).
struct device_object_set_t : std::set<device_object_t *> {
  ~device_object_set_t() {
    for (device_object_t *object : *this) delete object;
  }
};
device_object_set_t g_objects;

void *CreateObject(const char *call, const char *name, size_t size, int kind) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  g_records.push_back({call, name ? name : "", size, kind});
  device_object_t *object = new device_object_t{kind, {}};
  g_objects.insert(object);
  return object;
}

void ReleaseObject(const char *call, const char *name, void *object) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  auto it = g_objects.find(static_cast<device_object_t *>(object));
  if (it == g_objects.end()) return;
  g_records.push_back({call, name ? name : "", 0, 0});
  delete *it;
  g_objects.erase(it);
}

void ReleaseShader(material_shader_t *shader) {
  if (!shader || !shader->prog) return;
  if (!dx.device || !R_DestroyDeviceShader(dx.device.get(), shader))
    ReleaseObject("release shader", shader->name, shader->prog);
  shader->prog = nullptr;
}
}  // namespace

void Image_LoadFromFastFile(image_t *image, const uint8_t *loadDef) {
  image->texture = nullptr;
  // With the image system on a device the texture is real; the recorder stands in otherwise.
  if (Image_LoadFastFileRecord(image, loadDef)) return;
  if (!rendererDeviceExists) return;
  uint32_t resourceSize;
  memcpy(&resourceSize, loadDef + 12, 4);
  if (resourceSize) {
    const uint8_t mapType = image->raw[0];
    const int kind = mapType == 3 ? 2 : mapType == 4 ? 3 : 6;
    image->texture = CreateObject("texture", image->name, resourceSize, kind);
  } else if (image->raw[30] == 5) {
    image->texture = CreateObject("texture", image->name, 0, 2);
  } else {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    g_records.push_back({"file image", image->name ? image->name : "", 0, 0});
  }
}

void Image_Release(image_t *image) {
  if (image->texture && !Image_ReleaseFastFileRecord(image))
    ReleaseObject("release texture", image->name, image->texture);
  image->texture = nullptr;
  memset(image->raw, 0, 4);
}

void Material_CreateVertexDeclaration(material_pass_t *pass) {
  material_vertex_decl_t *decl = pass->vertexDecl;
  // The GPU interface has no declaration objects: a draw describes its vertex inputs for the
  // format it draws (R_VertexInputs). The recorder stands in only without a renderer device.
  const bool record = rendererDeviceExists && !dx.device;
  for (int slot = 0; slot < MATERIAL_VERTEX_DECL_SLOTS; ++slot)
    decl->declarations[slot] = record ? CreateObject("vertex decl", "", 32, slot) : nullptr;
  decl->raw[2] = 1;
}

// With a renderer device the shader's object is made on it (its handle is `prog`); without one the
// recorder stands in, for loaders checked without a GPU.
static void CreateShader(material_shader_t *shader, bool isPixelShader, const char *call) {
  shader->prog = nullptr;
  if (shader->shaderPath != rendererShaderPath || !shader->program) return;
  if (dx.device) {
    gpu_shader_t handle = 0;
    if (R_CreateDeviceShader(dx.device.get(), shader, isPixelShader, &handle) == GPU_OK)
      shader->prog = reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
    return;
  }
  if (!rendererDeviceExists) return;
  shader->prog = CreateObject(call, shader->name, shader->programSize * 4u, 0);
}
void Material_CreateVertexShader(material_shader_t *shader) { CreateShader(shader, false, "vertex shader"); }
void Material_CreatePixelShader(material_shader_t *shader) { CreateShader(shader, true, "pixel shader"); }

void TechsetReleaseShaders(techset_t *techset) {
  for (material_technique_t *technique : techset->techniques) {
    if (!technique) continue;
    for (int pass = 0; pass < technique->passCount; ++pass) {
      ReleaseShader(technique->passes[pass].vertexShader);
      ReleaseShader(technique->passes[pass].pixelShader);
    }
  }
}

void *R_AllocStaticVertexBuffer(void **vb, int sizeInBytes) {
  device_object_t *buffer = static_cast<device_object_t *>(CreateObject("vertex buffer", "", sizeInBytes, 0));
  *vb = buffer;
  buffer->contents.assign(sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0, 0);
  return buffer->contents.data();
}

void R_UnlockVertexBuffer(void *vb) {
  (void)vb;
  std::lock_guard<std::mutex> lock(g_deviceLock);
  g_records.push_back({"unlock", "", 0, 0});
}

void R_ReleaseStaticVertexBuffer(void *vb) {
  if (vb) ReleaseObject("release vertex buffer", "", vb);
}

const std::vector<uint8_t> *R_VertexBufferContents(const void *vb) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  auto it = g_objects.find(static_cast<device_object_t *>(const_cast<void *>(vb)));
  return it == g_objects.end() ? nullptr : &(*it)->contents;
}

const std::vector<r_device_record_t> &R_DeviceRecords() { return g_records; }
void R_ClearDeviceRecords() {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  g_records.clear();
}
int R_LiveDeviceObjectCount() {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  return static_cast<int>(g_objects.size());
}

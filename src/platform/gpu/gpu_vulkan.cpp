// The Vulkan 1.3 GPU backend. Headless it draws into its own images: present submits the frame and
// waits for it, leaving the back buffer readable. A device is used from several threads at once:
// each call holds the device's lock, so recording and submission never overlap.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/gpu/gpu_public.h"

#ifndef VK_HAVE_VULKAN
bool Gpu_VulkanBuilt() { return false; }
// The caller learns the reason through the string, if it passed one, and gets no instance. The
// variant for later windows forwards here, so both give the same answer.
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstance(bool, void *, std::string *error) {
  if (error) *error = "this build has no Vulkan backend";
  return nullptr;
}
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstanceForWindows(bool validate, std::string *error) {
  return Gpu_CreateVulkanInstance(validate, nullptr, error);
}
bool Gpu_ValidationActive() { return false; }
int Gpu_ValidationMessageCount() { return 0; }
// The width and height are left untouched, so the caller must look at the result before reading
// them.
bool Gpu_SwapchainExtent(GpuDevice *, uint32_t *, uint32_t *) { return false; }
size_t Gpu_PipelineCount(GpuDevice *) { return 0; }
const std::vector<std::string> &Gpu_ValidationMessages() {
  // Static, so that the returned reference stays valid after the call.
  static const std::vector<std::string> none;
  return none;
}
#else
#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

namespace {
// Shared by all instances, since the callback below is a free function. The lock guards the list
// because messages arrive on whichever thread made the Vulkan call.
std::mutex g_messageLock;
std::vector<std::string> g_messages;
bool g_validationOn = false;

// Copies the text, as the callback data lives only for the duration of the call. Returning
// VK_FALSE lets the Vulkan call that caused the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT *data, void *) {
  std::lock_guard<std::mutex> lock(g_messageLock);
  g_messages.push_back(data && data->pMessage ? data->pMessage : "(no text)");
  return VK_FALSE;
}

// Folds Vulkan's results into the few that callers act on. The surface group asks for a Reset; it
// includes VK_SUBOPTIMAL_KHR, which Vulkan itself counts as a success. Other positive codes, such
// as VK_NOT_READY, end as GPU_ERROR, so code that expects them must test for them before coming
// here.
gpu_result_t ToResult(VkResult r) {
  switch (r) {
    case VK_SUCCESS:
      return GPU_OK;
    case VK_ERROR_DEVICE_LOST:
      return GPU_DEVICE_LOST;
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_SUBOPTIMAL_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
      return GPU_DEVICE_NOT_RESET;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return GPU_OUT_OF_MEMORY;
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
    case VK_ERROR_FEATURE_NOT_PRESENT:
    case VK_ERROR_EXTENSION_NOT_PRESENT:
    case VK_ERROR_LAYER_NOT_PRESENT:
      return GPU_UNSUPPORTED;
    default:
      return GPU_ERROR;
  }
}

// The 24-bit depth with stencil where the device has it, else the 32-bit float one (some GPUs offer
// only that).
VkFormat DepthStencilFormat(VkPhysicalDevice physical) {
  // The choice depends only on the physical device, so separate calls agree on the format. Images,
  // their views and the render passes rely on that.
  VkFormatProperties fp;
  vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_D24_UNORM_S8_UINT, &fp);
  if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return VK_FORMAT_D24_UNORM_S8_UINT;
  return VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// The physical device matters just for the depth format. GPU_FORMAT_D24S8 may therefore really be
// a 32-bit float depth format; code must test the gpu format, not the Vulkan one, to learn whether
// an image holds depth.
VkFormat ToVkFormat(gpu_format_t format, VkPhysicalDevice physical) {
  switch (format) {
    case GPU_FORMAT_RGBA8:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case GPU_FORMAT_RGBA16F:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case GPU_FORMAT_R32F:
      return VK_FORMAT_R32_SFLOAT;
    case GPU_FORMAT_D24S8:
      return DepthStencilFormat(physical);
    default:
      return VK_FORMAT_UNDEFINED;
  }
}

// The device format of each texture format and the swizzle that makes it read as the renderer's.
struct texture_format_map_t {
  VkFormat format;
  VkComponentMapping swizzle;
};
// One- and two-channel formats live in red and green, and the view's swizzle spreads them out. An
// L8 texel of 0.25 reads as (0.25, 0.25, 0.25, 1), an A8 texel of 0.5 as (0, 0, 0, 0.5).
// GPU_TEX_DEPTH has no entry, so its format comes from DepthStencilFormat instead.
texture_format_map_t TextureFormat(gpu_texture_format_t format) {
  constexpr VkComponentSwizzle I = VK_COMPONENT_SWIZZLE_IDENTITY, R = VK_COMPONENT_SWIZZLE_R,
                               G = VK_COMPONENT_SWIZZLE_G, ONE = VK_COMPONENT_SWIZZLE_ONE,
                               ZERO = VK_COMPONENT_SWIZZLE_ZERO;
  switch (format) {
    case GPU_TEX_BGRA8:
      return {VK_FORMAT_B8G8R8A8_UNORM, {I, I, I, I}};
    case GPU_TEX_BGRX8:
      return {VK_FORMAT_B8G8R8A8_UNORM, {I, I, I, ONE}};
    case GPU_TEX_RGBA8:
      return {VK_FORMAT_R8G8B8A8_UNORM, {I, I, I, I}};
    case GPU_TEX_L8:
      return {VK_FORMAT_R8_UNORM, {R, R, R, ONE}};
    case GPU_TEX_A8:
      return {VK_FORMAT_R8_UNORM, {ZERO, ZERO, ZERO, R}};
    case GPU_TEX_A8L8:
      return {VK_FORMAT_R8G8_UNORM, {R, R, R, G}};
    case GPU_TEX_BC1:
      return {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, {I, I, I, I}};
    case GPU_TEX_BC2:
      return {VK_FORMAT_BC2_UNORM_BLOCK, {I, I, I, I}};
    case GPU_TEX_BC3:
      return {VK_FORMAT_BC3_UNORM_BLOCK, {I, I, I, I}};
    case GPU_TEX_R32F:
      return {VK_FORMAT_R32_SFLOAT, {I, I, I, I}};
    case GPU_TEX_RG16F:
      return {VK_FORMAT_R16G16_SFLOAT, {I, I, I, I}};
    default:
      return {VK_FORMAT_UNDEFINED, {I, I, I, I}};
  }
}

// Fills the caps from the physical device alone, so an adapter can be described before any device
// is made on it. CreateImage and CreateTexture later check requests against these same tables.
void FillCaps(VkPhysicalDevice physical, gpu_caps_t *caps) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical, &props);
  caps->adapterName = props.deviceName;
  caps->vendorId = props.vendorID;
  caps->deviceId = props.deviceID;
  caps->maxTextureSize = props.limits.maxImageDimension2D;
  caps->maxAnisotropy = static_cast<uint32_t>(props.limits.maxSamplerAnisotropy);
  // Each flag's value equals its sample count. The colour and depth masks are intersected so that
  // a count works for a target and its depth image together: 0x0F and 0x07 leave 0x07, meaning 1,
  // 2 or 4 samples.
  uint32_t counts = props.limits.framebufferColorSampleCounts & props.limits.framebufferDepthSampleCounts;
  caps->sampleCountMask = 0;
  for (uint32_t bit = 0; bit < 7; ++bit)
    if (counts & (1u << bit)) caps->sampleCountMask |= 1u << bit;
  caps->softwareRasterizer = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  caps->occlusionQueries = true;  // occlusion queries are core Vulkan
  caps->separateAlphaBlend = true;
  for (int f = 0; f < GPU_FORMAT_COUNT; ++f) {
    VkFormatProperties fp;
    // Only optimal-tiling features are asked for, because the images here are all created with
    // that tiling.
    vkGetPhysicalDeviceFormatProperties(physical, ToVkFormat(static_cast<gpu_format_t>(f), physical), &fp);
    VkFormatFeatureFlags need =
        f == GPU_FORMAT_D24S8 ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    caps->formatRenderable[f] = (fp.optimalTilingFeatures & need) != 0;
    caps->formatBlendable[f] = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
  }
  caps->maxTextureWidth = caps->maxTextureHeight = props.limits.maxImageDimension2D;
  caps->maxVolumeExtent = props.limits.maxImageDimension3D;
  caps->maxUserClipPlanes = props.limits.maxClipDistances;
  caps->maxStreams = props.limits.maxVertexInputBindings;
  caps->depthTextures = caps->formatRenderable[GPU_FORMAT_D24S8];
  for (int f = 0; f < GPU_TEX_FORMAT_COUNT; ++f) {
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(physical, TextureFormat(static_cast<gpu_texture_format_t>(f)).format, &fp);
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // Two features are needed together, sampling and being a copy destination, so the test
    // compares with the whole mask; a test for non-zero would accept a format with just one of
    // them.
    caps->textureFormats[f] = (fp.optimalTilingFeatures & need) == need;
  }
  {
    // Depth textures take the depth-stencil images' own format, so that a copy needs no conversion.
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(physical, DepthStencilFormat(physical), &fp);
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                      VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    caps->textureFormats[GPU_TEX_DEPTH] = (fp.optimalTilingFeatures & need) == need;
  }
  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(physical, &features);
  // Compressed formats also hang on a device feature, which Init enables where it is supported.
  // Without it the table must not offer them, whatever the format query said.
  if (!features.textureCompressionBC)
    for (int f = GPU_TEX_BC1; f <= GPU_TEX_BC3; ++f) caps->textureFormats[f] = false;
  VkPhysicalDeviceMemoryProperties mem;
  vkGetPhysicalDeviceMemoryProperties(physical, &mem);
  caps->deviceLocalBytes = 0;
  // Takes the largest device-local heap and not the sum: heaps of 8 GB and 256 MB report 8 GB.
  // Heaps in system memory do not count.
  for (uint32_t h = 0; h < mem.memoryHeapCount; ++h)
    if ((mem.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) &&
        mem.memoryHeaps[h].size > caps->deviceLocalBytes)
      caps->deviceLocalBytes = mem.memoryHeaps[h].size;
  caps->availableTextureBytes = caps->deviceLocalBytes;
}

// A plain bundle of handles with no destructor: copying it copies the handles, not the objects.
// The entry in textures_ is the owner, and FreeTexture must run once for it.
struct VulkanTexture {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  gpu_texture_desc_t desc;
  // A dynamic texture keeps its staging buffer (host-visible), sized for its largest level.
  VkBuffer staging = VK_NULL_HANDLE;
  VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
  // GPU_TEX_DEPTH: the image has depth and stencil aspects, its view reads the depth.
  bool depth = false;
};

// A render target or depth image. The layout is the one the image will have after the commands
// recorded so far, kept up to date by Transition; it is the old layout of the next barrier, so a
// change made behind its back would make that barrier wrong.
struct VulkanImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint32_t width = 0, height = 0;
  gpu_format_t format = GPU_FORMAT_RGBA8;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  uint32_t samples = 1;
};

// Records everything into one command buffer and waits for the device in each submit. Between a
// successful submit and the next recording nothing is in flight, which is why one fence, one
// command buffer and one uniform ring are enough, and why destruction during recording is put off
// until the submit. Overlapping frames would need all of these to be duplicated.
class VulkanDevice final : public GpuDevice {
 public:
  VulkanDevice(VkInstance instance, VkPhysicalDevice physical, const gpu_caps_t &caps)
      : instance_(instance), physical_(physical), caps_(caps) {}
  // Objects go in reverse order of dependence: framebuffers and their views before the images,
  // device objects before the device, the swapchain before its surface. Each handle is tested, so
  // a device whose Init stopped halfway is taken down by the same path.
  ~VulkanDevice() override {
    if (device_) {
      vkDeviceWaitIdle(device_);
      DestroyDrawObjects();
      DestroySwapchain();
      if (acquired_) vkDestroySemaphore(device_, acquired_, nullptr);
      for (auto &entry : images_) FreeImage(entry.second);
      if (queryPool_) vkDestroyQueryPool(device_, queryPool_, nullptr);
      if (occlusionPool_) vkDestroyQueryPool(device_, occlusionPool_, nullptr);
      if (fence_) vkDestroyFence(device_, fence_, nullptr);
      // Destroying the pool frees its command buffer too, so cmd_ needs no call of its own.
      if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    // The surface belongs to the instance, not the device, so it is released even if no device was
    // created. For the same reason the instance must outlive this object.
    if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
  }

  // Runs once after construction: surface, queue family, logical device, command objects, query
  // pools, back buffer and, with a window, the swapchain. On failure it returns at once and leaves
  // what was already made to the destructor.
  gpu_result_t Init(const gpu_device_params_t &params) {
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &familyCount, families.data());
    window_ = static_cast<SDL_Window *>(params.nativeWindow);
    // The surface comes before the queue family is chosen, because the family must be able to
    // present to it. On failure the handle is nulled so that the destructor does not touch it.
    if (window_ && !SDL_Vulkan_CreateSurface(window_, instance_, &surface_)) {
      surface_ = VK_NULL_HANDLE;
      return GPU_ERROR;
    }
    family_ = UINT32_MAX;
    for (uint32_t i = 0; i < familyCount; ++i) {
      if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      // Without a surface this stays true and the first graphics family is taken. With one, the
      // family has to do both graphics and presenting, as a single queue serves for both.
      VkBool32 present = VK_TRUE;
      if (surface_) vkGetPhysicalDeviceSurfaceSupportKHR(physical_, i, surface_, &present);
      if (present) {
        family_ = i;
        break;
      }
    }
    if (family_ == UINT32_MAX) return GPU_UNSUPPORTED;
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = family_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    VkPhysicalDeviceFeatures supported{}, wanted{};
    vkGetPhysicalDeviceFeatures(physical_, &supported);
    // Features are requested only where the hardware has them, since vkCreateDevice fails on an
    // unsupported one. What was granted is remembered, and samplers and occlusion queries adapt to
    // it.
    wanted.samplerAnisotropy = supported.samplerAnisotropy;
    wanted.textureCompressionBC = supported.textureCompressionBC;
    wanted.occlusionQueryPrecise = supported.occlusionQueryPrecise;
    preciseQueries_ = supported.occlusionQueryPrecise == VK_TRUE;
    anisotropy_ = supported.samplerAnisotropy == VK_TRUE;
    VkPhysicalDeviceProperties limits{};
    vkGetPhysicalDeviceProperties(physical_, &limits);
    maxLodBias_ = limits.limits.maxSamplerLodBias;
    {
      VkFormatProperties fp;
      vkGetPhysicalDeviceFormatProperties(physical_, DepthStencilFormat(physical_), &fp);
      // Some devices cannot filter the depth format linearly. SamplerFor falls back to nearest for
      // comparison samplers in that case.
      depthLinear_ = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    }
    // Offsets into the uniform ring must be multiples of the device's alignment. The floor of 16
    // is the size of one constant register; as Vulkan's alignment is a power of two, the larger of
    // both satisfies both.
    uniformAlign_ = std::max<VkDeviceSize>(limits.limits.minUniformBufferOffsetAlignment, 16);
    info.pEnabledFeatures = &wanted;
    const char *swapchainExt = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    // The swapchain extension is enabled for windowed devices alone, so a headless one also works
    // where presentation is not available.
    if (surface_) {
      info.enabledExtensionCount = 1;
      info.ppEnabledExtensionNames = &swapchainExt;
    }
    VkResult r = vkCreateDevice(physical_, &info, nullptr, &device_);
    if (r != VK_SUCCESS) {
      device_ = VK_NULL_HANDLE;
      return ToResult(r);
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets the single command buffer be reset by itself, as BeginFrame does at the start of each
    // recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family_;
    if ((r = vkCreateCommandPool(device_, &poolInfo, nullptr, &pool_)) != VK_SUCCESS) return ToResult(r);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if ((r = vkAllocateCommandBuffers(device_, &alloc, &cmd_)) != VK_SUCCESS) return ToResult(r);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if ((r = vkCreateFence(device_, &fenceInfo, nullptr, &fence_)) != VK_SUCCESS) return ToResult(r);
    VkQueryPoolCreateInfo queryInfo{};
    queryInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    queryInfo.queryType = VK_QUERY_TYPE_OCCLUSION;
    queryInfo.queryCount = kMaxQueries;
    if ((r = vkCreateQueryPool(device_, &queryInfo, nullptr, &queryPool_)) != VK_SUCCESS) return ToResult(r);
    // Occlusion queries have a pool of their own; without it the device has none (not a failure).
    queryInfo.queryCount = kMaxOcclusionQueries;
    if (vkCreateQueryPool(device_, &queryInfo, nullptr, &occlusionPool_) != VK_SUCCESS) occlusionPool_ = VK_NULL_HANDLE;
    if (surface_) {
      // One acquire semaphore is enough, as the submit that waits on it is finished before the
      // next image is acquired. The semaphores for presenting are made per swapchain image in
      // MakeSwapchain.
      VkSemaphoreCreateInfo semInfo{};
      semInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
      if ((r = vkCreateSemaphore(device_, &semInfo, nullptr, &acquired_)) != VK_SUCCESS) return ToResult(r);
      vsync_ = params.vsync;
    }
    // Headless setup ends with the back buffer. With a window the swapchain follows, and its
    // failure, for example while the window is minimised, is what Init returns.
    gpu_result_t made = MakeBackBuffer(params);
    if (made != GPU_OK || !surface_) return made;
    return MakeSwapchain(params.width, params.height);
  }

  // The size of the window's swapchain (0 x 0 headless or while it is out of date).
  size_t PipelineCount() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return pipelines_.size();
  }
  void SwapchainExtent(uint32_t *width, uint32_t *height) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *width = swapchain_ ? extent_.width : 0;
    *height = swapchain_ ? extent_.height : 0;
  }

  const gpu_caps_t &Caps() const override { return caps_; }
  gpu_image_t BackBuffer() override { return backBuffer_; }

  // Handles count up from 1 and are not reused, so 0 can stand for no image and a stale handle
  // finds nothing. The new image has undefined contents until it is cleared or drawn to.
  gpu_result_t CreateImage(uint32_t width, uint32_t height, gpu_format_t format, uint32_t samples,
                           gpu_image_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    VulkanImage img;
    gpu_result_t r = AllocImage(width, height, format, samples, &img);
    if (r != GPU_OK) return r;
    *out = ++nextImage_;
    images_[*out] = img;
    return GPU_OK;
  }
  // The back buffer is refused; it goes with Reset or with the device. During recording the handle
  // is queued and stays usable until the submit, when ReleaseFrameObjects calls here again. A
  // handle queued twice is harmless: the second call finds no entry.
  void DestroyImage(gpu_image_t image) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (image == backBuffer_) return;
    auto it = images_.find(image);
    if (it == images_.end()) return;
    if (recording_) {
      pendingImages_.push_back(image);  // the frame being recorded may clear, draw into or read it
      return;
    }
    vkDeviceWaitIdle(device_);
    // The framebuffers and views built on the image refer to it, so they must be destroyed before
    // it is.
    ForgetTargetViews(image);
    FreeImage(it->second);
    images_.erase(it);
  }
  // Takes the first unused slot and returns its index plus 1, which leaves 0 for no query. When
  // all 64 slots are taken the answer is GPU_OUT_OF_MEMORY.
  gpu_result_t CreateQuery(gpu_query_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    for (uint32_t i = 0; i < kMaxQueries; ++i)
      if (!queryUsed_[i]) {
        queryUsed_[i] = true;
        *out = i + 1;
        return GPU_OK;
      }
    return GPU_OUT_OF_MEMORY;
  }
  void DestroyQuery(gpu_query_t query) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Clearing the issued flag along with the slot keeps the next owner of the slot from seeing
    // the old event as its own.
    if (query >= 1 && query <= kMaxQueries) queryUsed_[query - 1] = eventIssued_[query - 1] = false;
  }

  gpu_result_t CreateOcclusionQuery(gpu_query_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    // The occlusion pool is optional, so this is reported as unsupported and not as an error.
    if (!occlusionPool_) return GPU_UNSUPPORTED;
    for (uint32_t i = 0; i < kMaxOcclusionQueries; ++i)
      if (occlusion_[i] == OCCLUSION_FREE) {
        occlusion_[i] = OCCLUSION_IDLE;
        *out = i + 1;
        return GPU_OK;
      }
    return GPU_OUT_OF_MEMORY;
  }
  // An open query is ended in the command buffer before its slot is freed. Its handle may stay in
  // the recorded list; SettleOcclusion looks at the slot's state and passes over a free one.
  void DestroyOcclusionQuery(gpu_query_t query) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!OcclusionValid(query)) return;
    if (openOcclusion_ == query) EndOpenOcclusion();
    occlusion_[query - 1] = OCCLUSION_FREE;
  }
  // Vulkan allows one active occlusion query at a time, so starting one ends another that is still
  // open. Beginning the query that is already open is an error.
  gpu_result_t BeginOcclusionQuery(gpu_query_t query) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!OcclusionValid(query) || openOcclusion_ == query) return GPU_ERROR;
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    if (openOcclusion_) EndOpenOcclusion();
    // Draws end their render pass, so the query spans whole passes, which Vulkan allows.
    vkCmdResetQueryPool(cmd_, occlusionPool_, query - 1, 1);
    vkCmdBeginQuery(cmd_, occlusionPool_, query - 1, preciseQueries_ ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
    // A query begun again within the same recording is in the list already. Its slot is reset, so
    // the count of the last use is the one that remains.
    if (occlusion_[query - 1] != OCCLUSION_RECORDED) recordedOcclusion_.push_back(query);
    occlusion_[query - 1] = OCCLUSION_OPEN;
    openOcclusion_ = query;
    return GPU_OK;
  }
  // Fails for a query that is not the open one. That includes a query which a submit, or the start
  // of another query, has ended already.
  gpu_result_t EndOcclusionQuery(gpu_query_t query) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!OcclusionValid(query) || openOcclusion_ != query) return GPU_ERROR;
    EndOpenOcclusion();
    return GPU_OK;
  }
  // Answers without waiting: GPU_OK with *ready false means ask again later. A query that was
  // never begun, is still open or was lost with a failed submit gives GPU_ERROR instead, so a
  // caller that loops until ready must also stop on errors.
  gpu_result_t OcclusionQueryResult(gpu_query_t query, bool flush, uint64_t *samples, bool *ready) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *samples = 0;
    *ready = false;
    if (!OcclusionValid(query)) return GPU_ERROR;
    if (lost_) return GPU_DEVICE_LOST;
    occlusion_state_t &state = occlusion_[query - 1];
    // Flushing sends the frame recorded so far and waits for it. Since state refers to the slot
    // itself, the tests below see the value that the submit has just stored there.
    if (state == OCCLUSION_RECORDED && flush && recording_) {
      const gpu_result_t r = Submit();
      if (r == GPU_DEVICE_LOST) return r;
    }
    if (state == OCCLUSION_RECORDED) return GPU_OK;  // its work has not been sent yet
    if (state != OCCLUSION_SUBMITTED) return GPU_ERROR;
    uint64_t result[2] = {0, 0};  // the count and its availability
    const VkResult r = vkGetQueryPoolResults(device_, occlusionPool_, query - 1, 1, sizeof(result), result,
                                             sizeof(result), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // Tested before ToResult, which would turn this ordinary answer into an error.
    if (r == VK_NOT_READY) return GPU_OK;
    if (r != VK_SUCCESS) {
      if (r == VK_ERROR_DEVICE_LOST) lost_ = true;
      return ToResult(r);
    }
    if (!result[1]) return GPU_OK;
    *samples = result[0];
    *ready = true;
    return GPU_OK;
  }

  // Calling it with a frame already open does nothing, so methods that record can open one at need
  // without knowing whether the caller did. The command buffer is free to reset because the
  // previous submit was waited for.
  gpu_result_t BeginFrame() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (recording_) return GPU_OK;
    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult r = vkBeginCommandBuffer(cmd_, &begin);
    if (r != VK_SUCCESS) return ToResult(r);
    recording_ = true;
    dynamic_.known = false;  // a new command buffer starts with no dynamic state set
    return GPU_OK;
  }
  // Clears the whole image, whatever the viewport or scissor, with a transfer command outside any
  // render pass. Unknown images and depth images are ignored without an error, as there is no
  // result to return.
  void Clear(gpu_image_t image, const float rgba[4]) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = images_.find(image);
    if (it == images_.end() || it->second.format == GPU_FORMAT_D24S8) return;
    // A clear can be the first command after a present, so it opens the frame itself.
    if (!recording_ && BeginFrame() != GPU_OK) return;
    VulkanImage &img = it->second;
    Transition(img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue colour;
    std::memcpy(colour.float32, rgba, sizeof(colour.float32));
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd_, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
  }
  // The counterpart of Clear for depth images: it writes depth and stencil together and ignores
  // colour images.
  void ClearDepthStencil(gpu_image_t image, float depth, uint8_t stencil) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = images_.find(image);
    if (it == images_.end() || it->second.format != GPU_FORMAT_D24S8) return;
    if (!recording_ && BeginFrame() != GPU_OK) return;
    VulkanImage &img = it->second;
    Transition(img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearDepthStencilValue value{depth, stencil};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd_, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
  }
  // Ends the frame. Headless, it just submits; with a window it copies the back buffer to an
  // acquired swapchain image and presents that. The back buffer keeps its contents in all cases,
  // so it can be read or drawn over afterwards.
  gpu_result_t Present() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    VulkanImage &back = images_[backBuffer_];
    Transition(back, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (!surface_) return Submit();
    // Nothing can be shown until Reset rebuilds the swapchain, but the frame is submitted all the
    // same. Otherwise the recording would stay open and its deferred objects and queries would
    // never be settled.
    if (stale_ || !swapchain_) {
      Submit();
      return GPU_DEVICE_NOT_RESET;
    }
    uint32_t index = 0;
    // Waits without limit for an image. The semaphore is signalled when the image is really free,
    // which may be later than this call returns; the submit below waits for it on the device.
    VkResult r = vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index);
    // A suboptimal swapchain still hands out an image, so the frame goes on and the condition is
    // reported after presenting. On real failures there is no image, and the frame is only
    // submitted.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
      Submit();
      if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_ERROR_SURFACE_LOST_KHR) stale_ = true;
      return ToResult(r);
    }
    // The frame is drawn into our own image and copied to the window's, whatever its format.
    VkImageMemoryBarrier toDst{};
    toDst.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // Starting from the undefined layout drops the image's old contents, which is fine as the blit
    // covers all of it. No earlier write needs to be made visible, hence the empty source mask.
    toDst.srcAccessMask = 0;
    toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toDst.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toDst.srcQueueFamilyIndex = toDst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDst.image = swapImages_[index];
    toDst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The source stage is the same as the stage at which the submit waits for the acquire
    // semaphore. This ties the layout change to that wait; with an earlier stage it could run
    // before the image is free.
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toDst);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {static_cast<int32_t>(back.width), static_cast<int32_t>(back.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {static_cast<int32_t>(extent_.width), static_cast<int32_t>(extent_.height), 1};
    // A blit, unlike a plain copy, converts between channel orders and scales. A 640x480 back
    // buffer in a 1280x960 window shows each pixel as a block of two by two.
    vkCmdBlitImage(cmd_, back.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swapImages_[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    // Copies the first barrier for its image and range, then replaces masks and layouts. The image
    // must be in the present layout before it is handed to the queue.
    VkImageMemoryBarrier toPresent = toDst;
    toPresent.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toPresent.dstAccessMask = 0;
    toPresent.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toPresent.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toPresent);
    VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    // The signal semaphore is picked by image index, not by frame: an image that comes back from
    // acquire is no longer being presented, so its semaphore is free again.
    gpu_result_t submitted = Submit(acquired_, waitStage, rendered_[index]);
    if (submitted != GPU_OK) return submitted;
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &rendered_[index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    VkResult pr = vkQueuePresentKHR(queue_, &present);
    // The frame may have been shown, but the swapchain no longer fits the window. Marking it stale
    // makes later presents fail early until Reset.
    if (pr == VK_SUBOPTIMAL_KHR || pr == VK_ERROR_OUT_OF_DATE_KHR || pr == VK_ERROR_SURFACE_LOST_KHR) {
      stale_ = true;
      return GPU_DEVICE_NOT_RESET;
    }
    if (r == VK_SUBOPTIMAL_KHR) {
      stale_ = true;
      return GPU_DEVICE_NOT_RESET;
    }
    return ToResult(pr);
  }
  // Returns tightly packed pixels, 4 bytes each with the top row first; 640x480 gives 1228800
  // bytes. It submits whatever the current frame has recorded so far and waits, so a call in the
  // middle of a frame splits it and stalls. The outputs are written only on success.
  gpu_result_t ReadBack(gpu_image_t image, std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = images_.find(image);
    if (it == images_.end() || it->second.format != GPU_FORMAT_RGBA8) return GPU_UNSUPPORTED;
    VulkanImage &img = it->second;
    VkDeviceSize bytes = VkDeviceSize(img.width) * img.height * 4;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    gpu_result_t r = AllocBuffer(bytes, &buffer, &memory);
    if (r != GPU_OK) return r;
    // With a frame open this just continues it, so the copy comes after the draws already
    // recorded.
    if ((r = BeginFrame()) == GPU_OK) {
      Transition(img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {img.width, img.height, 1};
      vkCmdCopyImageToBuffer(cmd_, img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
      // Waiting on the fence does not by itself make device writes visible to the processor; this
      // barrier towards host reads does. The buffer's memory is coherent, so no invalidate call is
      // needed before reading.
      VkMemoryBarrier toHost{};
      toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0, nullptr,
                           0, nullptr);
      r = Submit();
    }
    if (r == GPU_OK) {
      void *mapped = nullptr;
      VkResult vr = vkMapMemory(device_, memory, 0, bytes, 0, &mapped);
      if (vr == VK_SUCCESS) {
        rgba->assign(static_cast<uint8_t *>(mapped), static_cast<uint8_t *>(mapped) + bytes);
        vkUnmapMemory(device_, memory);
        *width = img.width;
        *height = img.height;
      } else {
        r = ToResult(vr);
      }
    }
    // Submit has waited for the copy, so the buffer can go at once. Both the successful and the
    // failed paths come through here.
    vkDestroyBuffer(device_, buffer, nullptr);
    vkFreeMemory(device_, memory, nullptr);
    return r;
  }
  // Tells the caller whether to go on drawing, to wait or to call Reset. Nothing in this class
  // clears lost_, so after a real device loss the answer stays GPU_DEVICE_LOST and a new device
  // has to be made.
  gpu_result_t TestCooperativeLevel() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (lost_) return GPU_DEVICE_LOST;
    if (!surface_) return GPU_OK;
    // A minimised window has no size to draw at: lost until it comes back.
    VkSurfaceCapabilitiesKHR sc;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &sc) != VK_SUCCESS) return GPU_DEVICE_LOST;
    if (sc.currentExtent.width == 0 || sc.currentExtent.height == 0) return GPU_DEVICE_LOST;
    return stale_ ? GPU_DEVICE_NOT_RESET : GPU_OK;
  }
  // Rebuilds the back buffer and, with a window, the swapchain at the new size; other images,
  // textures, buffers and shaders stay. The back buffer gets a new handle, so callers must ask
  // BackBuffer() again.
  gpu_result_t Reset(const gpu_device_params_t &params) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (lost_) return GPU_DEVICE_LOST;
    vkDeviceWaitIdle(device_);
    auto it = images_.find(backBuffer_);
    if (it != images_.end()) {
      FreeImage(it->second);
      images_.erase(it);
    }
    backBuffer_ = 0;
    gpu_result_t r = MakeBackBuffer(params);
    if (r != GPU_OK || !surface_) return r;
    return MakeSwapchain(params.width, params.height);
  }
  void WaitIdle() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (device_) vkDeviceWaitIdle(device_);
  }

 private:
  static constexpr uint32_t kMaxQueries = 64;
  static constexpr uint32_t kMaxOcclusionQueries = 1024;
  // An occlusion query's life: made, begun and ended in the work being recorded, then sent with it
  // (its count readable once the device finished) or lost with a submit that failed.
  enum occlusion_state_t : uint8_t {
    OCCLUSION_FREE,
    OCCLUSION_IDLE,
    OCCLUSION_OPEN,
    OCCLUSION_RECORDED,
    OCCLUSION_SUBMITTED,
    OCCLUSION_FAILED
  };
  // Valid means that the pool exists, the handle is in range and its slot is taken. Callers may
  // index occlusion_ with query - 1 after this test; handle 0 fails it before the subtraction.
  bool OcclusionValid(gpu_query_t query) const {
    return occlusionPool_ && query >= 1 && query <= kMaxOcclusionQueries && occlusion_[query - 1] != OCCLUSION_FREE;
  }
  // Does nothing when no query is open, so Submit can call it without asking. Since a submit
  // forces the query to end, its count covers the draws up to that point only.
  void EndOpenOcclusion() {
    if (!openOcclusion_) return;
    vkCmdEndQuery(cmd_, occlusionPool_, openOcclusion_ - 1);
    occlusion_[openOcclusion_ - 1] = OCCLUSION_RECORDED;
    openOcclusion_ = 0;
  }
  // The queries of the work just sent (or lost).
  void SettleOcclusion(bool sent) {
    // Only slots still marked as recorded change. This covers handles listed twice and slots freed
    // or given out anew since they were listed.
    for (gpu_query_t q : recordedOcclusion_)
      if (occlusion_[q - 1] == OCCLUSION_RECORDED) occlusion_[q - 1] = sent ? OCCLUSION_SUBMITTED : OCCLUSION_FAILED;
    recordedOcclusion_.clear();
  }

  // ---- Drawing with shaders ----
  gpu_result_t CreateShader(bool isPixelShader, const uint32_t *words, size_t wordCount, gpu_shader_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    // A SPIR-V module starts with a header of five words, the first being its magic number. The
    // test refuses empty, truncated or byte-swapped input before the driver sees it; it does not
    // validate the code itself.
    if (!words || wordCount < 5 || words[0] != 0x07230203) return GPU_ERROR;
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = wordCount * 4;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    VkResult r = vkCreateShaderModule(device_, &info, nullptr, &module);
    if (r != VK_SUCCESS) return ToResult(r);
    *out = ++nextObject_;
    shaders_[*out] = {module, isPixelShader};
    return GPU_OK;
  }
  // During recording the handle is queued and the shader stays in the table, so draws later in the
  // same frame can still use it. ReleaseFrameObjects repeats the call after the submit.
  void DestroyShader(gpu_shader_t shader) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = shaders_.find(shader);
    if (it == shaders_.end()) return;
    if (recording_) {
      pendingShaders_.push_back(shader);  // its pipelines may be in the frame being recorded
      return;
    }
    vkDeviceWaitIdle(device_);
    // Pipelines are keyed by shader handle, and these could never be found again once the handle
    // is gone, so they are destroyed with the shader. The iterator is taken from erase, as the
    // erased one is no longer valid.
    for (auto p = pipelines_.begin(); p != pipelines_.end();) {
      if (p->first.vs == shader || p->first.ps == shader) {
        vkDestroyPipeline(device_, p->second, nullptr);
        p = pipelines_.erase(p);
      } else {
        ++p;
      }
    }
    vkDestroyShaderModule(device_, it->second.module, nullptr);
    shaders_.erase(it);
  }
  // Makes a buffer that is filled once. Its bytes field stays 0, and WriteBuffer refuses such a
  // buffer; its index flag stays false, so Draw does not accept it as an index buffer.
  gpu_result_t CreateVertexBuffer(const void *data, size_t bytes, gpu_buffer_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    HostBuffer b;
    gpu_result_t r = MakeHostBuffer(data, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &b);
    if (r != GPU_OK) return r;
    *out = ++nextObject_;
    buffers_[*out] = b;
    return GPU_OK;
  }
  void DestroyBuffer(gpu_buffer_t buffer) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return;
    // A buffer the frame being recorded reads goes when that frame is done.
    if (recording_) frameBuffers_.push_back(it->second);
    else FreeHostBuffer(it->second);
    // The handle is gone at once even when the memory lives on until the submit. Draws already
    // recorded hold the Vulkan buffer and not the handle, while new draws with this handle fail.
    buffers_.erase(it);
  }
  // Recording the size is what makes the buffer writable, and WriteBuffer and Draw check their
  // ranges against it. The kind is fixed here, since it decides the Vulkan usage and what Draw
  // lets it be bound as.
  gpu_result_t CreateDynamicBuffer(gpu_buffer_kind_t kind, size_t bytes, gpu_buffer_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    HostBuffer b;
    const bool index = kind == GPU_BUFFER_INDEX;
    gpu_result_t r = MakeHostBuffer(nullptr, bytes,
                                    index ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &b);
    if (r != GPU_OK) return r;
    b.bytes = bytes;
    b.index = index;
    *out = ++nextObject_;
    buffers_[*out] = b;
    return GPU_OK;
  }
  // Copies into host-visible memory right away, not at the submit. Without discard, a write during
  // recording also changes what draws recorded earlier in the frame will read, so the caller must
  // keep to ranges they do not use.
  gpu_result_t WriteBuffer(gpu_buffer_t buffer, size_t offset, const void *data, size_t bytes,
                           gpu_write_mode_t mode) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = buffers_.find(buffer);
    // The size is compared with the room left after the offset, so that offset plus size cannot
    // overflow. For a buffer of 100 bytes and offset 60, 40 bytes pass and 41 fail.
    if (it == buffers_.end() || !data || !it->second.bytes || offset > it->second.bytes ||
        bytes > it->second.bytes - offset)
      return GPU_ERROR;
    HostBuffer &b = it->second;
    if (mode == GPU_WRITE_DISCARD && recording_) {
      // Draws recorded earlier in this frame still read the old contents: they keep them, and
      // the buffer goes on in fresh memory.
      HostBuffer fresh;
      // The new memory is zeroed and the old contents are not carried over, so a discarding write
      // has to supply all the data that later draws need. If the allocation fails the old buffer
      // stays in use unchanged.
      gpu_result_t r = MakeHostBuffer(
          nullptr, b.bytes, b.index ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &fresh);
      if (r != GPU_OK) return r;
      fresh.bytes = b.bytes;
      fresh.index = b.index;
      // The old memory is handed to the frame before the entry is overwritten; after the
      // assignment nothing else would still hold its handles.
      frameBuffers_.push_back(b);
      b = fresh;
    }
    void *mapped = nullptr;
    // Vulkan does not allow mapping zero bytes, so an empty write maps the whole rest of the
    // buffer and copies nothing.
    VkResult vr = vkMapMemory(device_, b.memory, offset, bytes ? bytes : VK_WHOLE_SIZE, 0, &mapped);
    if (vr != VK_SUCCESS) return ToResult(vr);
    if (bytes) std::memcpy(mapped, data, bytes);
    vkUnmapMemory(device_, b.memory);
    return GPU_OK;
  }
  // Needs no command on the device: the event stores the number of the submit that will cover it.
  // With 7 submits done and a frame being recorded it stores 8; with no frame open it stores 7 and
  // is done at once.
  gpu_result_t IssueEvent(gpu_query_t query) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (query < 1 || query > kMaxQueries || !queryUsed_[query - 1]) return GPU_ERROR;
    // Work is waited for at each submit: the event passes with the submit of the frame recorded now.
    eventSerial_[query - 1] = submits_ + (recording_ ? 1 : 0);
    eventIssued_[query - 1] = true;
    return GPU_OK;
  }
  // Does not flush. An event issued during recording stays undone until something submits the
  // frame, so a caller must not spin on it without presenting. A query without an issued event
  // gives GPU_ERROR.
  gpu_result_t EventDone(gpu_query_t query, bool *done) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *done = false;
    if (query < 1 || query > kMaxQueries || !eventIssued_[query - 1]) return GPU_ERROR;
    *done = submits_ >= eventSerial_[query - 1];
    return GPU_OK;
  }
  // Labels go into the open frame and are dropped when none is open. They are counted so that
  // EndLabel cannot close more than were opened and Submit can close what is left.
  void BeginLabel(const char *name) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!recording_ || !LabelCalls()) return;
    VkDebugUtilsLabelEXT label{};
    label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    label.pLabelName = name ? name : "";
    beginLabel_(cmd_, &label);
    ++openLabels_;
  }
  void EndLabel() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An end whose begin was dropped, or whose label a submit has closed already, finds the count
    // at 0 and is ignored.
    if (!recording_ || !openLabels_ || !LabelCalls()) return;
    endLabel_(cmd_);
    --openLabels_;
  }
  // Checks all handles and ranges before it records anything, then gathers the render pass,
  // pipeline and descriptor sets, and records one complete render pass for the draw. The gathering
  // has to come first because it can itself record commands, such as the white texture's upload,
  // that are not allowed inside a pass.
  gpu_result_t Draw(const gpu_draw_t &draw) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto target = images_.find(draw.target);
    auto vs = shaders_.find(draw.vertexShader), ps = shaders_.find(draw.pixelShader);
    auto vb = buffers_.find(draw.vertices);
    // An unknown index handle and no index buffer both give end(); the test below tells them apart
    // by looking at draw.indices. Indices are 16 bits wide, so first 6 and count 3 need 18 bytes.
    // The sum is taken in 64 bits to keep large values from wrapping.
    auto ib = draw.indices ? buffers_.find(draw.indices) : buffers_.end();
    if (draw.indices && (ib == buffers_.end() || !ib->second.index ||
                         (uint64_t(draw.firstIndex) + draw.indexCount) * 2 > ib->second.bytes))
      return GPU_ERROR;
    // Without a colour target a draw writes depth and stencil only.
    const bool depthOnly = !draw.target && draw.depthTarget;
    // The target must be a colour image unless the draw is depth-only, and each shader must be of
    // the right kind. With neither a colour nor a depth target, depthOnly is false and the draw
    // fails here.
    if ((!depthOnly && (target == images_.end() || target->second.format == GPU_FORMAT_D24S8)) ||
        vs == shaders_.end() || ps == shaders_.end() || vb == buffers_.end() || vs->second.isPixel ||
        !ps->second.isPixel)
      return GPU_ERROR;
    // The stage is checked since it later indexes a fixed array. A binding with texture 0 is
    // allowed and reads white.
    for (const gpu_texture_binding_t &t : draw.textures)
      if (t.stage >= GPU_MAX_SAMPLER_STAGES || (t.texture && !textures_.count(t.texture))) return GPU_ERROR;
    VkBuffer streamBuffers[3] = {vb->second.buffer, VK_NULL_HANDLE, VK_NULL_HANDLE};
    uint32_t streamCount = 1;
    // Only streams that an attribute refers to are looked up, so a leftover buffer on an unused
    // stream cannot make the draw fail.
    for (const gpu_vertex_attr_t &a : draw.attrs) {
      if (a.stream > 2) return GPU_ERROR;
      if (a.stream == 0) continue;
      auto found = buffers_.find(draw.streams[a.stream - 1]);
      if (found == buffers_.end()) return GPU_ERROR;
      streamBuffers[a.stream] = found->second.buffer;
      streamCount = std::max(streamCount, static_cast<uint32_t>(a.stream) + 1);
    }
    // A gap (stream 2 without stream 1) binds stream 0's buffer in its place; nothing reads it.
    for (uint32_t i = 1; i < streamCount; ++i)
      if (!streamBuffers[i]) streamBuffers[i] = vb->second.buffer;
    VulkanImage *depth = nullptr;
    // A colour and a depth image used together must have the same size; a framebuffer made from
    // them takes its size from the colour image.
    if (draw.depthTarget) {
      auto found = images_.find(draw.depthTarget);
      if (found == images_.end() || found->second.format != GPU_FORMAT_D24S8 ||
          (!depthOnly &&
           (found->second.width != target->second.width || found->second.height != target->second.height)))
        return GPU_ERROR;
      depth = &found->second;
    }
    // The frame is opened before EnsureLayouts, so on the first draw the white texture is uploaded
    // as part of this frame and causes no submit of its own.
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    gpu_result_t r = EnsureLayouts();
    if (r != GPU_OK) return r;
    VulkanImage *colour = depthOnly ? nullptr : &target->second;
    // The image the pass covers; a depth-only pass is keyed as the depth format.
    const VulkanImage &img = colour ? *colour : *depth;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    // The image pointers stay valid through all this, since map entries do not move when others
    // are added.
    if ((r = TargetPass(draw.target, colour, draw.depthTarget, depth, &pass, &framebuffer)) != GPU_OK) return r;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if ((r = PipelineFor(draw, img.format, depth != nullptr, pass, vs->second.module, ps->second.module, &pipeline)) !=
        GPU_OK)
      return r;
    // Both stages' constants go into the frame's uniform ring, read at dynamic offsets.
    VkDescriptorSet sets[2];
    uint32_t uniformOffsets[2];
    size_t chunks[2];
    for (int stage = 0; stage < 2; ++stage)
      if ((r = UniformBlock(stage == 0 ? draw.vertexConsts : draw.pixelConsts, &chunks[stage], &uniformOffsets[stage])) !=
          GPU_OK)
        return r;
    // The vertex set depends on the ring chunk alone and exists already. The pixel set also
    // depends on the textures and is looked up or made for this frame.
    sets[0] = uniformChunks_[chunks[0]].vertexSet;
    if ((r = PixelSet(chunks[1], draw.textures, &sets[1])) != GPU_OK) return r;
    // The render pass expects its attachments in these layouts and does not convert them. The
    // barriers must be recorded before the pass begins.
    if (colour) Transition(*colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (depth) Transition(*depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea.extent = {img.width, img.height};
    vkCmdBeginRenderPass(cmd_, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // Direct3D's conventions: y down in the target, z 0..1, through a negative viewport height.
    VkViewport viewport{
        0, static_cast<float>(img.height), static_cast<float>(img.width), -static_cast<float>(img.height), 0.0f, 1.0f};
    // Vulkan's y axis points the other way, so the viewport starts at its bottom edge and has a
    // negative height: y 0 and height 480 become y 480 and height -480. An empty viewport falls
    // back to the whole target.
    if (draw.hasViewport && draw.viewport[2] > 0 && draw.viewport[3] > 0)
      viewport = {
          draw.viewport[0],  draw.viewport[1] + draw.viewport[3],      draw.viewport[2],
          -draw.viewport[3], std::clamp(draw.viewport[4], 0.0f, 1.0f), std::clamp(draw.viewport[5], 0.0f, 1.0f)};
    VkRect2D scissor{{0, 0}, {img.width, img.height}};
    // Both edges are clamped, not the width, so the part outside is cut off. With a target 640
    // wide, x -10 and width 50 give edges 0 and 40, a width of 40. The right edge is held at or
    // above the left, so the extent cannot go negative.
    if (draw.hasScissor) {
      // Clipped to the target: Vulkan refuses a scissor with a negative origin.
      const int32_t x0 = std::clamp(draw.scissor[0], 0, static_cast<int32_t>(img.width));
      const int32_t y0 = std::clamp(draw.scissor[1], 0, static_cast<int32_t>(img.height));
      const int32_t x1 =
          std::clamp(draw.scissor[0] + std::max(draw.scissor[2], 0), x0, static_cast<int32_t>(img.width));
      const int32_t y1 =
          std::clamp(draw.scissor[1] + std::max(draw.scissor[3], 0), y0, static_cast<int32_t>(img.height));
      scissor = {{x0, y0}, {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
    }
    SetDynamicState(draw, viewport, scissor);
    // The two offsets go to the sets in order, vertex first. They select this draw's constants
    // inside the chunk, which lets draws with the same textures share a descriptor set.
    vkCmdBindDescriptorSets(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout_, 0, 2, sets, 2, uniformOffsets);
    // The offsets line up with the binding numbers, 0 for the main stream and then 1 and 2. Only
    // the first streamCount of them are read.
    const VkDeviceSize offsets[3] = {draw.vertexOffset, draw.streamOffsets[0], draw.streamOffsets[1]};
    vkCmdBindVertexBuffers(cmd_, 0, streamCount, streamBuffers, offsets);
    if (draw.indices) {
      // The buffer is bound at 0 and the start is passed as firstIndex, in indices and not in
      // bytes.
      vkCmdBindIndexBuffer(cmd_, ib->second.buffer, 0, VK_INDEX_TYPE_UINT16);
      vkCmdDrawIndexed(cmd_, draw.indexCount, 1, draw.firstIndex, 0, 0);
    } else {
      vkCmdDraw(cmd_, draw.vertexCount, 1, 0, 0);
    }
    // Closing the pass after each draw costs some speed but lets clears, copies, barriers and
    // query resets be recorded between any two draws. The attachments are loaded and stored so
    // that nothing is lost between passes.
    vkCmdEndRenderPass(cmd_);
    return GPU_OK;
  }

 private:
  // A buffer in memory the processor can write, used for vertices, indices, uniforms and uploads
  // alike. It is copied freely as a pair of handles, so exactly one holder may free it.
  struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Set for dynamic buffers only; 0 marks one that must not be rewritten.
    size_t bytes = 0;
    bool index = false;  // a dynamic index buffer
  };
  struct ShaderModule {
    VkShaderModule module;
    bool isPixel;
  };
  // Holds what a pipeline is built from and cannot change afterwards. A new property baked into
  // the pipeline must be added here and to both sides of the comparison, or draws that differ in
  // it will share the wrong pipeline.
  struct PipelineKey {
    gpu_shader_t vs, ps;
    uint32_t state0;
    gpu_format_t format;
    bool depth;
    std::string layout;
    bool operator<(const PipelineKey &o) const {
      return std::tie(vs, ps, state0, format, depth, layout) <
             std::tie(o.vs, o.ps, o.state0, o.format, o.depth, o.layout);
    }
  };
  // The command buffer's dynamic state: cull, depth and stencil from the pass's words, viewport,
  // scissor, depth bias and stencil reference; each is set when it differs from what the command
  // buffer has.
  struct DynamicState {
    // False means that the values below say nothing about the command buffer, so the next draw
    // sets all of them.
    bool known = false;
    VkViewport viewport{};
    VkRect2D scissor{};
    float bias[2] = {0, 0};
    uint32_t stencilRef = 0;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkBool32 depthTest = VK_FALSE, depthWrite = VK_FALSE, stencilTest = VK_FALSE;
    VkCompareOp depthOp = VK_COMPARE_OP_ALWAYS;
    VkStencilOpState front{}, back{};
  };
  // Leaves out the masks, which are fixed in the pipeline, and the reference value, which is
  // tracked separately.
  static bool SameStencil(const VkStencilOpState &a, const VkStencilOpState &b) {
    return a.failOp == b.failOp && a.passOp == b.passOp && a.depthFailOp == b.depthFailOp && a.compareOp == b.compareOp;
  }
  static VkCullModeFlags CullMode(uint32_t s0) {
    // Clockwise front faces as in Direct3D; cull 2 drops back faces, 3 front faces.
    const uint32_t cull = (s0 >> 14) & 3;
    return cull == 2 ? VK_CULL_MODE_BACK_BIT : cull == 3 ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_NONE;
  }
  // Issues only the commands whose value changed since the last draw. This works across pipeline
  // changes because every pipeline built here declares the same dynamic states, so binding another
  // one does not disturb them.
  void SetDynamicState(const gpu_draw_t &draw, const VkViewport &viewport, const VkRect2D &scissor) {
    DynamicState &d = dynamic_;
    // Read before the flag is set, since the whole function needs to know whether this is the
    // first draw of the command buffer.
    const bool all = !d.known;
    d.known = true;
    if (all || memcmp(&d.viewport, &viewport, sizeof(viewport))) {
      d.viewport = viewport;
      vkCmdSetViewport(cmd_, 0, 1, &viewport);
    }
    if (all || memcmp(&d.scissor, &scissor, sizeof(scissor))) {
      d.scissor = scissor;
      vkCmdSetScissor(cmd_, 0, 1, &scissor);
    }
    // The bias is in depth units; the device counts in steps of the 24-bit depth format.
    const float bias[2] = {draw.depthBias * 16777216.0f, draw.slopeScaleDepthBias};
    // A bias of 1/16777216 becomes one step. The slope factor has no unit and passes through as it
    // is.
    if (all || bias[0] != d.bias[0] || bias[1] != d.bias[1]) {
      d.bias[0] = bias[0], d.bias[1] = bias[1];
      vkCmdSetDepthBias(cmd_, bias[0], 0.0f, bias[1]);
    }
    // Sets one value: it skips the command if the cached value is equal and no full set is needed,
    // otherwise stores the value and issues the command. The cache must change together with the
    // command, or a later draw would skip a needed one.
    const auto set = [all](auto *have, auto want, auto call) {
      if (!all && *have == want) return;
      *have = want;
      call(want);
    };
    set(&d.stencilRef, uint32_t{draw.stencilRef},
        [&](uint32_t v) { vkCmdSetStencilReference(cmd_, VK_STENCIL_FACE_FRONT_AND_BACK, v); });
    set(&d.cull, CullMode(draw.stateBits[0]), [&](VkCullModeFlags v) { vkCmdSetCullMode(cmd_, v); });
    // The state word is unpacked by the same function the pipelines use, so both read its bits in
    // the same way.
    const VkPipelineDepthStencilStateCreateInfo ds = DepthStencilState(draw.stateBits[1]);
    set(&d.depthTest, ds.depthTestEnable, [&](VkBool32 v) { vkCmdSetDepthTestEnable(cmd_, v); });
    set(&d.depthWrite, ds.depthWriteEnable, [&](VkBool32 v) { vkCmdSetDepthWriteEnable(cmd_, v); });
    set(&d.depthOp, ds.depthCompareOp, [&](VkCompareOp v) { vkCmdSetDepthCompareOp(cmd_, v); });
    set(&d.stencilTest, ds.stencilTestEnable, [&](VkBool32 v) { vkCmdSetStencilTestEnable(cmd_, v); });
    // Vulkan takes the four stencil settings of a face in one command, so a change in one sends
    // all four. The faces are tracked apart, as each has its own cache entry.
    const auto stencil = [&](VkStencilFaceFlags face, const VkStencilOpState &want, VkStencilOpState *have) {
      if (!all && SameStencil(want, *have)) return;
      *have = want;
      vkCmdSetStencilOp(cmd_, face, want.failOp, want.passOp, want.depthFailOp, want.compareOp);
    };
    stencil(VK_STENCIL_FACE_FRONT_BIT, ds.front, &d.front);
    stencil(VK_STENCIL_FACE_BACK_BIT, ds.back, &d.back);
  }

  // The cached framebuffer of one pair of targets and the views it is made from. For a depth-only
  // pass the colour view stays null.
  struct TargetView {
    VkImageView view = VK_NULL_HANDLE;
    VkImageView depthView = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
  };

  // Vulkan has no empty buffers, so 0 bytes makes one of 16. The memory is zeroed before the data
  // goes in, so parts that are never written read as 0 and not as leftovers.
  gpu_result_t MakeHostBuffer(const void *data, size_t bytes, VkBufferUsageFlags usage, HostBuffer *out) {
    gpu_result_t r = AllocBuffer(bytes ? bytes : 16, &out->buffer, &out->memory, usage);
    if (r != GPU_OK) return r;
    void *mapped = nullptr;
    if (vkMapMemory(device_, out->memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
      std::memset(mapped, 0, bytes ? bytes : 16);
      if (data && bytes) std::memcpy(mapped, data, bytes);
      vkUnmapMemory(device_, out->memory);
    }
    return GPU_OK;
  }
  void FreeHostBuffer(HostBuffer &b) {
    if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
    // Clearing the handles makes a second call on the same object do nothing. It has no effect on
    // copies made earlier.
    b = {};
  }

  // Creates on the first draw what all pipelines share: two set layouts, the pipeline layout, the
  // pool for the ring's vertex sets and the white texture. A device that never draws does not pay
  // for them.
  gpu_result_t EnsureLayouts() {
    if (pipelineLayout_) return whiteTexture_ ? GPU_OK : GPU_ERROR;
    for (int stage = 0; stage < 2; ++stage) {
      // The pixel set also holds the sampler stages, one combined image sampler each.
      VkDescriptorSetLayoutBinding bindings[1 + GPU_MAX_SAMPLER_STAGES]{};
      // Both sets have their constants at binding 0. The dynamic type is what allows the buffer
      // offset to be given at bind time.
      bindings[0].binding = 0;
      bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
      bindings[0].descriptorCount = 1;
      bindings[0].stageFlags = stage == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
      for (int t = 0; t < GPU_MAX_SAMPLER_STAGES; ++t) {
        // The shaders have to be compiled with the same numbering: stage t is found at the base
        // plus t in set 1.
        bindings[1 + t].binding = GPU_SAMPLER_BINDING_BASE + t;
        bindings[1 + t].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        bindings[1 + t].descriptorCount = 1;
        bindings[1 + t].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
      }
      VkDescriptorSetLayoutCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
      // The sampler entries are filled in for both stages, but the count cuts them off for the
      // vertex set.
      info.bindingCount = stage == 0 ? 1 : 1 + GPU_MAX_SAMPLER_STAGES;
      info.pBindings = bindings;
      VkResult r = vkCreateDescriptorSetLayout(device_, &info, nullptr, &setLayouts_[stage]);
      if (r != VK_SUCCESS) return ToResult(r);
    }
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 2;
    info.pSetLayouts = setLayouts_;
    VkResult r = vkCreatePipelineLayout(device_, &info, nullptr, &pipelineLayout_);
    if (r != VK_SUCCESS) return ToResult(r);
    // The ring chunks' vertex sets live as long as their chunks.
    const VkDescriptorPoolSize chunkSizes[1] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kMaxUniformChunks}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = kMaxUniformChunks;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = chunkSizes;
    if ((r = vkCreateDescriptorPool(device_, &poolInfo, nullptr, &chunkPool_)) != VK_SUCCESS) return ToResult(r);
    // Stages a draw leaves unbound read opaque white.
    gpu_texture_desc_t white;
    white.format = GPU_TEX_RGBA8;
    const uint8_t bytes[4] = {255, 255, 255, 255};
    // Goes through the public texture calls, which take the lock again; the lock is recursive for
    // such uses. With the frame open, creation and upload are recorded ahead of the draw that
    // needs them.
    gpu_result_t made = CreateTexture(white, &whiteTexture_);
    if (made == GPU_OK) made = UpdateTexture(whiteTexture_, 0, 0, bytes, 4);
    return made;
  }

  // The frame's uniform ring: host-visible chunks, mapped for the device's life, filled at rising
  // offsets and read at dynamic offsets; a chunk's vertex set is made with it. A frame that fills a
  // chunk goes on in the next (made at first need); the ring starts over once the frame is done.
  gpu_result_t UniformBlock(const std::vector<uint8_t> &consts, size_t *chunk, uint32_t *offset) {
    // Constants beyond a full register file are cut. The rest is rounded up to the alignment: with
    // an alignment of 64, 100 bytes take 128. An empty list still takes one block of zeros, so the
    // offset returned is valid.
    const VkDeviceSize size = std::min<VkDeviceSize>(consts.size(), kUniformRange);
    const VkDeviceSize block = std::max<VkDeviceSize>((size + uniformAlign_ - 1) / uniformAlign_, 1) * uniformAlign_;
    // Asks for room for a whole register file, not just for this block. The descriptor always
    // spans the full range from the dynamic offset, and Vulkan requires that range to end inside
    // the buffer.
    if (uniformChunk_ < uniformChunks_.size() && uniformUsed_ + kUniformRange > kUniformChunkBytes) {
      ++uniformChunk_;
      uniformUsed_ = 0;
    }
    if (uniformChunk_ >= uniformChunks_.size()) {
      // The limit matches the size of chunkPool_, which has one vertex set for each possible
      // chunk. Chunks are kept between frames, so a large frame is paid for once.
      if (uniformChunks_.size() >= kMaxUniformChunks) return GPU_OUT_OF_MEMORY;
      UniformChunk c;
      gpu_result_t r = MakeHostBuffer(nullptr, kUniformChunkBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &c.buffer);
      if (r != GPU_OK) return r;
      void *mapped = nullptr;
      VkDescriptorSetAllocateInfo alloc{};
      alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
      alloc.descriptorPool = chunkPool_;
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &setLayouts_[0];
      // The memory stays mapped, so writing constants later needs no Vulkan call. It is unmapped
      // implicitly when the memory is freed.
      VkResult vr = vkMapMemory(device_, c.buffer.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
      if (vr == VK_SUCCESS) vr = vkAllocateDescriptorSets(device_, &alloc, &c.vertexSet);
      if (vr != VK_SUCCESS) {
        FreeHostBuffer(c.buffer);
        return ToResult(vr);
      }
      c.mapped = static_cast<uint8_t *>(mapped);
      WriteUniformDescriptor(c.vertexSet, c.buffer.buffer);
      uniformChunks_.push_back(c);
    }
    UniformChunk &c = uniformChunks_[uniformChunk_];
    if (size) memcpy(c.mapped + uniformUsed_, consts.data(), size);
    // Clears the padding up to the end of the block, so values from an earlier frame do not show
    // there.
    memset(c.mapped + uniformUsed_ + size, 0, block - size);
    *chunk = uniformChunk_;
    *offset = static_cast<uint32_t>(uniformUsed_);
    // Blocks are whole multiples of the alignment, so the next offset is aligned without further
    // work.
    uniformUsed_ += block;
    return GPU_OK;
  }
  // Points a set at the start of a chunk with the range of a full register file. The draw's own
  // place in the chunk is added by the dynamic offset, so the set is written once and never per
  // draw.
  void WriteUniformDescriptor(VkDescriptorSet set, VkBuffer buffer) {
    VkDescriptorBufferInfo info{buffer, 0, kUniformRange};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
  }
  // A pool has room for 512 pixel sets with all their samplers. It joins the list and is kept for
  // later frames, where it is reset and not made again.
  gpu_result_t NewFramePool() {
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kMaxDrawSets},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxDrawSets * GPU_MAX_SAMPLER_STAGES}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = kMaxDrawSets;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult r = vkCreateDescriptorPool(device_, &poolInfo, nullptr, &pool);
    if (r != VK_SUCCESS) return ToResult(r);
    framePools_.push_back(pool);
    return GPU_OK;
  }
  // The pixel stage's set of a ring chunk and the draw's textures: one per frame and combination.
  gpu_result_t PixelSet(size_t chunk, const std::vector<gpu_texture_binding_t> &textures, VkDescriptorSet *set) {
    // All stages start out white with a default sampler, so each binding of the set is valid even
    // when the shader samples a stage that the draw leaves empty.
    VkDescriptorImageInfo images[GPU_MAX_SAMPLER_STAGES];
    const VulkanTexture &white = textures_[whiteTexture_];
    for (int t = 0; t < GPU_MAX_SAMPLER_STAGES; ++t)
      images[t] = {SamplerFor(gpu_sampler_t{}), white.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    for (const gpu_texture_binding_t &b : textures) {
      if (!b.texture) continue;
      images[b.stage].imageView = textures_[b.texture].view;
      images[b.stage].sampler = SamplerFor(b.sampler);
    }
    // The key is the chunk followed by the view and sampler of each stage. The offset inside the
    // chunk is left out on purpose, as it is dynamic; including it would give each draw a set of
    // its own.
    std::vector<uint64_t> key{chunk};
    for (const VkDescriptorImageInfo &i : images) {
      // SamplerFor returns null when the device cannot make a sampler, and a null one must not
      // reach the descriptor write.
      if (!i.sampler) return GPU_ERROR;
      key.push_back(reinterpret_cast<uint64_t>(i.imageView));
      key.push_back(reinterpret_cast<uint64_t>(i.sampler));
    }
    auto found = pixelSets_.find(key);
    if (found != pixelSets_.end()) {
      *set = found->second;
      return GPU_OK;
    }
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &setLayouts_[1];
    // Starts as if a pool had just run out, so that the loop is entered. It then tries the pools
    // in order and makes a new one after the last, until a set is allocated.
    VkResult vr = VK_ERROR_OUT_OF_POOL_MEMORY;
    while (vr != VK_SUCCESS) {
      if (framePool_ >= framePools_.size()) {
        gpu_result_t r = NewFramePool();
        if (r != GPU_OK) return r;
      }
      alloc.descriptorPool = framePools_[framePool_];
      vr = vkAllocateDescriptorSets(device_, &alloc, set);
      if (vr == VK_ERROR_OUT_OF_POOL_MEMORY || vr == VK_ERROR_FRAGMENTED_POOL) {
        ++framePool_;  // this pool is full for the frame
      } else if (vr != VK_SUCCESS) {
        return ToResult(vr);
      }
    }
    // Remembers how many pools the frame has touched, so that only these are reset when it is
    // done.
    framePoolsUsed_ = std::max(framePoolsUsed_, framePool_ + 1);
    WriteUniformDescriptor(*set, uniformChunks_[chunk].buffer.buffer);
    VkWriteDescriptorSet writes[GPU_MAX_SAMPLER_STAGES]{};
    for (int t = 0; t < GPU_MAX_SAMPLER_STAGES; ++t) {
      writes[t].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[t].dstSet = *set;
      writes[t].dstBinding = GPU_SAMPLER_BINDING_BASE + t;
      writes[t].descriptorCount = 1;
      writes[t].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      writes[t].pImageInfo = &images[t];
    }
    vkUpdateDescriptorSets(device_, GPU_MAX_SAMPLER_STAGES, writes, 0, nullptr);
    // Cached for this frame only. The sets die with the pool reset, and a view destroyed later
    // might have its handle value reused by a new one.
    pixelSets_[key] = *set;
    return GPU_OK;
  }

  // Samplers are few and kept for the device's life.
  VkSampler SamplerFor(const gpu_sampler_t &s) {
    uint32_t biasBits;
    memcpy(&biasBits, &s.mipBias, 4);
    // Packs the sampler's settings into separate bit fields: filters and clamps in bits 0-11,
    // anisotropy in 12-19, the bias as raw float bits in 20-51, the comparison in 52-55. Filter 1,
    // mip 2, magnifying filter 1 and anisotropy 1 give 0x1821. A new setting needs free bits here,
    // or two different samplers would be taken for one.
    const uint64_t key = uint64_t{s.filter} | uint64_t{s.mip} << 4 | uint64_t{s.clampU} << 8 | uint64_t{s.clampV} << 9 |
                         uint64_t{s.clampW} << 10 | uint64_t{s.magFilter} << 11 | uint64_t{s.maxAnisotropy} << 12 |
                         uint64_t{biasBits} << 20 | uint64_t{s.compare & 15u} << 52;
    auto found = samplers_.find(key);
    if (found != samplers_.end()) return found->second;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.minFilter = s.filter == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.magFilter = s.magFilter == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    // Vulkan forbids a bias beyond the device's limit, so it is clamped and not refused. The key
    // holds the bias as asked for, so two values clamped to the same limit still make two
    // samplers.
    info.mipLodBias = std::clamp(s.mipBias, -maxLodBias_, maxLodBias_);
    info.mipmapMode = s.mip == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    const auto mode = [](uint8_t clamp) {
      return clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    };
    info.addressModeU = mode(s.clampU);
    info.addressModeV = mode(s.clampV);
    info.addressModeW = mode(s.clampW);
    const uint32_t deviceMax = caps_.maxAnisotropy ? caps_.maxAnisotropy : 1;
    // An anisotropy of 0 means as much as the device offers; other values are capped by the
    // device. DrawFromState sends at least 1, so there the state decides.
    const uint32_t anisotropy = s.maxAnisotropy ? std::min<uint32_t>(s.maxAnisotropy, deviceMax) : deviceMax;
    info.anisotropyEnable = s.filter == 2 && anisotropy_ && anisotropy > 1 ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable ? static_cast<float>(anisotropy) : 1.0f;
    info.minLod = 0.0f;
    // With mip mapping off, the highest level of detail is 0, which keeps sampling on the largest
    // level even if the texture has more.
    info.maxLod = s.mip == 0 ? 0.0f : VK_LOD_CLAMP_NONE;
    if (s.compare >= 1 && s.compare <= 8) {
      // The classic comparisons 1 NEVER .. 8 ALWAYS are the device's in the same order.
      info.compareEnable = VK_TRUE;
      // Comparison 4, which DrawFromState sets for depth textures, becomes NEVER + 3, that is
      // LESS_OR_EQUAL. A value of 0 leaves the sampler an ordinary one.
      info.compareOp = static_cast<VkCompareOp>(VK_COMPARE_OP_NEVER + (s.compare - 1));
      if (!depthLinear_) info.minFilter = info.magFilter = VK_FILTER_NEAREST;
      info.anisotropyEnable = VK_FALSE;
      info.maxAnisotropy = 1.0f;
    }
    VkSampler made = VK_NULL_HANDLE;
    if (vkCreateSampler(device_, &info, nullptr, &made) != VK_SUCCESS) return VK_NULL_HANDLE;
    samplers_[key] = made;
    return made;
  }

  // Runs once the device is done with the submitted frame. It frees the frame's buffers, rewinds
  // the descriptor pools and the uniform ring, and then carries out the destroy calls that were
  // put off.
  void ReleaseFrameObjects() {
    for (HostBuffer &b : frameBuffers_) FreeHostBuffer(b);
    frameBuffers_.clear();
    // Resetting a pool takes back all its sets at once, so the map that points at them has to be
    // cleared too.
    for (size_t p = 0; p < framePoolsUsed_ && p < framePools_.size(); ++p) vkResetDescriptorPool(device_, framePools_[p], 0);
    framePool_ = framePoolsUsed_ = 0;
    pixelSets_.clear();
    uniformChunk_ = 0;
    uniformUsed_ = 0;
    // The list is swapped into a local one before the walk, because DestroyShader appends to the
    // member list if a recording is open, and that would change the vector being walked. Textures
    // and images are handled the same way.
    std::vector<gpu_shader_t> pending;
    pending.swap(pendingShaders_);
    for (gpu_shader_t shader : pending) DestroyShader(shader);
    std::vector<gpu_texture_t> textures;
    textures.swap(pendingTextures_);
    for (gpu_texture_t texture : textures) DestroyTexture(texture);
    std::vector<gpu_image_t> images;
    images.swap(pendingImages_);
    for (gpu_image_t image : images) DestroyImage(image);
  }

  // The render pass and framebuffer of a colour image with an optional depth image, or of a depth
  // image alone (no colour).
  gpu_result_t TargetPass(gpu_image_t id, const VulkanImage *colourImage, gpu_image_t depthId,
                          const VulkanImage *depth, VkRenderPass *pass, VkFramebuffer *framebuffer) {
    // The render pass is cached by format and presence of depth, the framebuffer by the pair of
    // images. A depth-only pass is found under the depth format, which cannot clash with a colour
    // target, since Draw refuses depth images as colour.
    const VulkanImage &img = colourImage ? *colourImage : *depth;
    const int colourCount = colourImage ? 1 : 0;
    auto found = renderPasses_.find({img.format, depth != nullptr});
    if (found == renderPasses_.end()) {
      VkAttachmentDescription colour{};
      colour.format = ToVkFormat(img.format, physical_);
      colour.samples = VK_SAMPLE_COUNT_1_BIT;
      // Each draw has a pass of its own, so it must load what earlier draws left behind. Clearing
      // is done by separate commands and not by the pass.
      colour.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // Initial and final layouts are equal, so the pass changes no layout and the one tracked in
      // VulkanImage stays right.
      colour.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      colour.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
      // The depth attachment follows the colour one, if there is any: index 1 with colour, index 0
      // without. The attachment array and the framebuffer's views use the same order.
      VkAttachmentReference depthRef{static_cast<uint32_t>(colourCount), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
      VkAttachmentDescription attachments[2] = {colour, colour};
      // Starts as a copy of the colour description and so inherits loading and storing of the
      // depth. The stencil operations must be set here, as the colour description does not care
      // about them.
      VkAttachmentDescription &depthAttachment = attachments[colourCount];
      depthAttachment.format = ToVkFormat(GPU_FORMAT_D24S8, physical_);
      depthAttachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      depthAttachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
      depthAttachment.initialLayout = depthAttachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      VkSubpassDescription subpass{};
      subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
      subpass.colorAttachmentCount = static_cast<uint32_t>(colourCount);
      subpass.pColorAttachments = colourCount ? &ref : nullptr;
      if (depth) subpass.pDepthStencilAttachment = &depthRef;
      VkRenderPassCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
      info.attachmentCount = static_cast<uint32_t>(colourCount) + (depth ? 1 : 0);
      info.pAttachments = attachments;
      info.subpassCount = 1;
      info.pSubpasses = &subpass;
      VkRenderPass made = VK_NULL_HANDLE;
      VkResult r = vkCreateRenderPass(device_, &info, nullptr, &made);
      if (r != VK_SUCCESS) return ToResult(r);
      found = renderPasses_.emplace(std::make_pair(img.format, depth != nullptr), made).first;
    }
    *pass = found->second;
    // Looking the pair up creates an empty entry if there is none. If a step below fails, the
    // entry keeps the views made so far and the next draw carries on from there.
    TargetView &tv = targetViews_[{colourImage ? id : 0, depth ? depthId : 0}];
    if (!tv.framebuffer) {
      VkImageViewCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      info.image = img.image;
      info.viewType = VK_IMAGE_VIEW_TYPE_2D;
      info.format = ToVkFormat(img.format, physical_);
      info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkResult r = VK_SUCCESS;
      if (colourImage && !tv.view && (r = vkCreateImageView(device_, &info, nullptr, &tv.view)) != VK_SUCCESS)
        return ToResult(r);
      if (depth && !tv.depthView) {
        info.image = depth->image;
        info.format = ToVkFormat(GPU_FORMAT_D24S8, physical_);
        info.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
        if ((r = vkCreateImageView(device_, &info, nullptr, &tv.depthView)) != VK_SUCCESS) return ToResult(r);
      }
      // Without colour, the depth view moves to the front and the count of 1 hides the second
      // entry.
      const VkImageView views[2] = {colourImage ? tv.view : tv.depthView, tv.depthView};
      VkFramebufferCreateInfo fb{};
      fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
      fb.renderPass = *pass;
      fb.attachmentCount = static_cast<uint32_t>(colourCount) + (depth ? 1 : 0);
      fb.pAttachments = views;
      fb.width = img.width;
      fb.height = img.height;
      fb.layers = 1;
      if ((r = vkCreateFramebuffer(device_, &fb, nullptr, &tv.framebuffer)) != VK_SUCCESS) return ToResult(r);
    }
    *framebuffer = tv.framebuffer;
    return GPU_OK;
  }

  // Every framebuffer the image is the colour or the depth target of.
  void ForgetTargetViews(gpu_image_t id) {
    // Must run before an image is destroyed. An image can be part of several pairs, so the whole
    // map is searched and the walk goes on after a match.
    for (auto it = targetViews_.begin(); it != targetViews_.end();) {
      if (it->first.first != id && it->first.second != id) {
        ++it;
        continue;
      }
      if (it->second.framebuffer) vkDestroyFramebuffer(device_, it->second.framebuffer, nullptr);
      if (it->second.view) vkDestroyImageView(device_, it->second.view, nullptr);
      if (it->second.depthView) vkDestroyImageView(device_, it->second.depthView, nullptr);
      it = targetViews_.erase(it);
    }
  }

  // The colour attribute is stored blue first, so its format puts the channels back in order for
  // the shader. UBYTE4 reaches the shader as integers 0 to 255, UBYTE4N as fractions 0 to 1.
  static VkFormat AttrFormat(gpu_attr_format_t f) {
    switch (f) {
      case GPU_ATTR_FLOAT1:
        return VK_FORMAT_R32_SFLOAT;
      case GPU_ATTR_FLOAT2:
        return VK_FORMAT_R32G32_SFLOAT;
      case GPU_ATTR_FLOAT3:
        return VK_FORMAT_R32G32B32_SFLOAT;
      case GPU_ATTR_FLOAT4:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
      case GPU_ATTR_COLOR:
        return VK_FORMAT_B8G8R8A8_UNORM;
      case GPU_ATTR_UBYTE4:
        return VK_FORMAT_R8G8B8A8_UINT;
      case GPU_ATTR_UBYTE4N:
        return VK_FORMAT_R8G8B8A8_UNORM;
      case GPU_ATTR_HALF2:
        return VK_FORMAT_R16G16_SFLOAT;
    }
    return VK_FORMAT_R32G32B32A32_SFLOAT;
  }
  // The table follows the device's numbering, in which 1 is zero and 2 is one. The field is four
  // bits wide, so values 11 to 15 can occur; they fall back to ONE.
  static VkBlendFactor Factor(uint32_t index) {
    static const VkBlendFactor table[11] = {VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_FACTOR_SRC_COLOR,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                            VK_BLEND_FACTOR_SRC_ALPHA,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                            VK_BLEND_FACTOR_DST_ALPHA,
                                            VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                            VK_BLEND_FACTOR_DST_COLOR,
                                            VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR};
    return index < 11 ? table[index] : VK_BLEND_FACTOR_ONE;
  }
  // Operation 0 stands for blending off, and PipelineFor then disables it; the table still needs
  // an entry for it, because the pipeline's fields are filled in anyway.
  static VkBlendOp Op(uint32_t index) {
    static const VkBlendOp table[6] = {VK_BLEND_OP_ADD,      VK_BLEND_OP_ADD,
                                       VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                       VK_BLEND_OP_MIN,      VK_BLEND_OP_MAX};
    return index < 6 ? table[index] : VK_BLEND_OP_ADD;
  }

  // The depth and stencil of the pass's second state word: depth write (bit 0), test off (bit 1),
  // test function (bits 2-3), stencil front and back enables (6, 7) and their operations.
  static VkPipelineDepthStencilStateCreateInfo DepthStencilState(uint32_t s1) {
    static const VkCompareOp depthOps[4] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_LESS, VK_COMPARE_OP_EQUAL,
                                            VK_COMPARE_OP_LESS_OR_EQUAL};
    static const VkStencilOp stencilOps[8] = {VK_STENCIL_OP_KEEP,
                                              VK_STENCIL_OP_ZERO,
                                              VK_STENCIL_OP_REPLACE,
                                              VK_STENCIL_OP_INCREMENT_AND_CLAMP,
                                              VK_STENCIL_OP_DECREMENT_AND_CLAMP,
                                              VK_STENCIL_OP_INVERT,
                                              VK_STENCIL_OP_INCREMENT_AND_WRAP,
                                              VK_STENCIL_OP_DECREMENT_AND_WRAP};
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // With the test off nothing is written either (a depth write needs the test on).
    ds.depthTestEnable = (s1 & 0x2) ? VK_FALSE : VK_TRUE;
    ds.depthWriteEnable = (s1 & 0x1) ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = depthOps[(s1 >> 2) & 3];
    // Takes the bit positions of a face's four fields, each three bits wide, so the tables cannot
    // be overrun. A pass field of 2 gives REPLACE, a function field of 7 gives ALWAYS.
    const auto face = [&](int pass, int fail, int zfail, int func) {
      VkStencilOpState op{};
      op.passOp = stencilOps[(s1 >> pass) & 7];
      op.failOp = stencilOps[(s1 >> fail) & 7];
      op.depthFailOp = stencilOps[(s1 >> zfail) & 7];
      op.compareOp = static_cast<VkCompareOp>((s1 >> func) & 7);  // never .. always, in the same order
      op.compareMask = op.writeMask = 0xFF;
      return op;
    };
    ds.stencilTestEnable = (s1 & 0x40) ? VK_TRUE : VK_FALSE;
    ds.front = face(8, 11, 14, 17);
    // Without the back enable the front settings serve for both faces.
    ds.back = (s1 & 0x80) ? face(20, 23, 26, 29) : ds.front;
    return ds;
  }

  // Bindings are declared just for streams that an attribute reads.
  static bool UsesStream(const gpu_draw_t &draw, uint32_t stream) {
    for (const gpu_vertex_attr_t &a : draw.attrs)
      if (a.stream == stream) return true;
    return false;
  }

  gpu_result_t PipelineFor(const gpu_draw_t &draw, gpu_format_t format, bool depth, VkRenderPass pass,
                           VkShaderModule vs, VkShaderModule ps, VkPipeline *out) {
    // Describes the vertex layout as text, so that it can be part of the key: a stride of 32 with
    // no further streams starts it with "32,0,0", and each attribute adds its four numbers. Two
    // draws share a pipeline only if strides and attributes agree, in the same order.
    std::string layout = std::to_string(draw.stride) + "," + std::to_string(draw.streamStrides[0]) + "," +
                         std::to_string(draw.streamStrides[1]);
    for (const gpu_vertex_attr_t &a : draw.attrs)
      layout += ":" + std::to_string(a.location) + "," + std::to_string(a.format) + "," + std::to_string(a.offset) +
                "," + std::to_string(a.stream);
    // Cull, depth and stencil are dynamic: the pipeline is defined by blend, alpha test, colour
    // write and fill alone.
    const PipelineKey key{draw.vertexShader, draw.pixelShader, draw.stateBits[0] & ~kDynamicBits0, format, depth, layout};
    // The second state word is not in the key at all and the cull bits are masked out of the
    // first. Draws that differ only in culling, depth or stencil therefore reuse one pipeline.
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) {
      *out = found->second;
      return GPU_OK;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; ++i) {
      stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
      stages[i].module = i == 0 ? vs : ps;
      stages[i].pName = "main";
    }
    // The alpha test is the pixel shader's specialisation constant 0 (0 off, 1 greater than 0,
    // 2 less than 128, 3 at least 128).
    const int32_t alphaTest = (draw.stateBits[0] & 0x800) ? 0 : static_cast<int32_t>((draw.stateBits[0] >> 12) & 3);
    // Constant 0 is four bytes at the start of the data. It is fixed at pipeline creation, so the
    // driver can drop the untaken branches; this is also why the alpha test bits belong in the
    // key.
    const VkSpecializationMapEntry alphaEntry{0, 0, sizeof(alphaTest)};
    VkSpecializationInfo specialization{};
    specialization.mapEntryCount = 1;
    specialization.pMapEntries = &alphaEntry;
    specialization.dataSize = sizeof(alphaTest);
    specialization.pData = &alphaTest;
    stages[1].pSpecializationInfo = &specialization;
    // Stream 0 is declared even if no attribute reads it, which matches Draw, where it is bound
    // each time.
    std::vector<VkVertexInputBindingDescription> bindings{{0, draw.stride, VK_VERTEX_INPUT_RATE_VERTEX}};
    for (uint32_t stream = 1; stream <= 2; ++stream)
      if (UsesStream(draw, stream))
        bindings.push_back({stream, draw.streamStrides[stream - 1], VK_VERTEX_INPUT_RATE_VERTEX});
    std::vector<VkVertexInputAttributeDescription> attrs;
    for (const gpu_vertex_attr_t &a : draw.attrs)
      attrs.push_back({a.location, a.stream, AttrFormat(a.format), a.offset});
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attrs.size());
    input.pVertexAttributeDescriptions = attrs.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts matter here; the rectangles are dynamic and are set by SetDynamicState.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    const uint32_t s0 = draw.stateBits[0];
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = (s0 & 0x80000000u) ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;  // dynamic
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    // The bias values are dynamic, but whether a bias applies is fixed here. It is on for each
    // pass with depth, and a bias of 0 then changes nothing.
    raster.depthBiasEnable = depth ? VK_TRUE : VK_FALSE;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    const uint32_t op = (s0 >> 8) & 7, opAlpha = (s0 >> 24) & 7;
    // Not every format can be blended, float formats in particular. For those the draw goes on
    // without blending, since enabling it would be invalid.
    blend.blendEnable = op != 0 && caps_.formatBlendable[format];
    blend.srcColorBlendFactor = Factor(s0 & 0xF);
    blend.dstColorBlendFactor = Factor((s0 >> 4) & 0xF);
    blend.colorBlendOp = Op(op);
    // An alpha operation of 0 means that no separate alpha blending was asked for, so alpha takes
    // the colour's factors and operation.
    blend.srcAlphaBlendFactor = Factor(opAlpha ? (s0 >> 16) & 0xF : s0 & 0xF);
    blend.dstAlphaBlendFactor = Factor(opAlpha ? (s0 >> 20) & 0xF : (s0 >> 4) & 0xF);
    blend.alphaBlendOp = Op(opAlpha ? opAlpha : op);
    blend.colorWriteMask =
        ((s0 & 0x8000000u) ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT : 0) |
        ((s0 & 0x10000000u) ? VK_COLOR_COMPONENT_A_BIT : 0);
    VkPipelineColorBlendStateCreateInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colour.attachmentCount = format == GPU_FORMAT_D24S8 ? 0 : 1;  // a depth-only pass has no colour
    colour.pAttachments = &blend;
    // The masks stay in the pipeline; tests, operations and the compare come with each draw.
    const VkPipelineDepthStencilStateCreateInfo depthStencil = DepthStencilState(0);
    // SetDynamicState must set each state in this list before the first draw of a command buffer.
    // A state added to one place needs adding to the other.
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
                                      VK_DYNAMIC_STATE_STENCIL_REFERENCE,  VK_DYNAMIC_STATE_DEPTH_BIAS,
                                      VK_DYNAMIC_STATE_CULL_MODE,          VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
                                      VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
                                      VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = static_cast<uint32_t>(sizeof(dynamic) / sizeof(dynamic[0]));
    dyn.pDynamicStates = dynamic;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // A depth-only pass needs the pixel shader only for the alpha test's discards.
    info.stageCount = format == GPU_FORMAT_D24S8 && !alphaTest ? 1 : 2;
    // The vertex stage comes first in the array, so a count of 1 leaves out the pixel stage. Depth
    // is then written without running any pixel shader.
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &colour;
    info.pDepthStencilState = depth ? &depthStencil : nullptr;
    info.pDynamicState = &dyn;
    info.layout = pipelineLayout_;
    info.renderPass = pass;
    VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, out);
    if (r != VK_SUCCESS) return ToResult(r);
    // Stored only after success, so a failed creation is tried again by the next draw that needs
    // it.
    pipelines_[key] = *out;
    return GPU_OK;
  }

  // ---- Textures ----
  gpu_result_t CreateTexture(const gpu_texture_desc_t &desc, gpu_texture_t *out) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = 0;
    // The format's range is tested first, because it is then used as an index into the caps table.
    if (desc.format >= GPU_TEX_FORMAT_COUNT || !caps_.textureFormats[desc.format]) return GPU_UNSUPPORTED;
    const bool cube = desc.type == GPU_TEXTURE_CUBE, volume = desc.type == GPU_TEXTURE_3D;
    // Cube faces must be square, and a depth above 1 is for volumes only. The limit of 32 levels
    // suits sizes held in 32 bits, as each level halves the last.
    if (!desc.width || !desc.height || !desc.depth || !desc.levels || desc.levels > 32 ||
        (cube && desc.width != desc.height) || (!volume && desc.depth != 1))
      return GPU_ERROR;
    const bool depthTexture = desc.format == GPU_TEX_DEPTH;
    // A depth texture is filled by copies only: one 2-D level, no staging.
    if (depthTexture && (desc.type != GPU_TEXTURE_2D || desc.levels != 1 || desc.dynamic)) return GPU_ERROR;
    texture_format_map_t fmt = TextureFormat(desc.format);
    // TextureFormat has no depth entry, so the format comes from the same function as for depth
    // images. That makes a direct copy between them possible; the identity swizzle is kept.
    if (depthTexture) fmt.format = DepthStencilFormat(physical_);
    const VkImageAspectFlags aspects =
        depthTexture ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    VulkanTexture t;
    t.desc = desc;
    t.depth = depthTexture;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = fmt.format;
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.levels;
    info.arrayLayers = cube ? 6 : 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageFormatProperties limits;
    // The caps give general limits; this asks about the exact combination of format, type, usage
    // and flags. A size the device cannot take is reported as unsupported before anything has been
    // created.
    if (vkGetPhysicalDeviceImageFormatProperties(physical_, info.format, info.imageType, info.tiling, info.usage,
                                                 info.flags, &limits) != VK_SUCCESS ||
        desc.width > limits.maxExtent.width || desc.height > limits.maxExtent.height ||
        desc.depth > limits.maxExtent.depth || desc.levels > limits.maxMipLevels)
      return GPU_UNSUPPORTED;
    VkResult r = vkCreateImage(device_, &info, nullptr, &t.image);
    if (r != VK_SUCCESS) return ToResult(r);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, t.image, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    // Device memory is preferred, but any type the image accepts will do, so a device without a
    // matching local type still works.
    if (!FindMemory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &alloc.memoryTypeIndex) &&
        !FindMemory(req.memoryTypeBits, 0, &alloc.memoryTypeIndex)) {
      FreeTexture(t);
      return GPU_OUT_OF_MEMORY;
    }
    if ((r = vkAllocateMemory(device_, &alloc, nullptr, &t.memory)) != VK_SUCCESS ||
        (r = vkBindImageMemory(device_, t.image, t.memory, 0)) != VK_SUCCESS) {
      FreeTexture(t);
      return ToResult(r);
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = t.image;
    view.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : volume ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
    view.format = fmt.format;
    view.components = fmt.swizzle;
    // A view for sampling may show just one of depth and stencil, so it takes the depth alone. The
    // layout barrier further down still has to cover both aspects.
    view.subresourceRange = {depthTexture ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : aspects, 0, desc.levels, 0,
                             info.arrayLayers};
    if ((r = vkCreateImageView(device_, &view, nullptr, &t.view)) != VK_SUCCESS) {
      FreeTexture(t);
      return ToResult(r);
    }
    if (desc.dynamic) {
      // Sized for level 0, which is the largest, so a single buffer serves an update of any level.
      const size_t bytes = Gpu_TextureLevelBytes(desc.format, desc.width, desc.height, desc.depth);
      gpu_result_t made = AllocBuffer(bytes, &t.staging, &t.stagingMemory, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
      if (made != GPU_OK) {
        FreeTexture(t);
        return made;
      }
    }
    // Readable from the start: every level and face goes to the sampling layout at once, so a draw
    // before the first update reads undefined texels but never an image in the wrong layout.
    const bool wasRecording = recording_;
    // If a frame is open, the first barrier joins it and the texture is ready for draws recorded
    // later in it. Otherwise a small frame is opened for it.
    if (!recording_ && BeginFrame() != GPU_OK) {
      FreeTexture(t);
      return GPU_ERROR;
    }
    Barrier(t.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            {aspects, 0, desc.levels, 0, info.arrayLayers});
    *out = ++nextObject_;
    textures_[*out] = t;
    // Closes the frame only if this call opened it. Submitting a frame that somebody else is
    // recording would cut it in two.
    if (!wasRecording) return Submit();
    return GPU_OK;
  }

  // Replaces one whole level of one face. The data is copied before the call returns, so the
  // caller may reuse its memory at once; the texture itself changes in command order, after the
  // draws already recorded.
  gpu_result_t UpdateTexture(gpu_texture_t texture, uint32_t face, uint32_t level, const void *data,
                             size_t bytes) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = textures_.find(texture);
    if (it == textures_.end() || !data) return GPU_ERROR;
    VulkanTexture &t = it->second;
    const gpu_texture_desc_t &d = t.desc;
    if (t.depth) return GPU_ERROR;  // filled by copies only
    // Only cubes have faces 1 to 5; for other types the face must be 0. The levels of a volume are
    // uploaded with all their slices in one call.
    if (face >= (d.type == GPU_TEXTURE_CUBE ? 6u : 1u) || level >= d.levels) return GPU_ERROR;
    // Each level halves the size but never goes below 1: a 256x64 texture at level 7 is 2x1, since
    // 64 >> 7 would be 0.
    const uint32_t w = std::max(1u, d.width >> level), h = std::max(1u, d.height >> level);
    const uint32_t depth = std::max(1u, d.depth >> level);
    // The size has to match exactly, neither short nor long, because the copy command reads as
    // many bytes as the format and extent call for.
    if (bytes != Gpu_TextureLevelBytes(d.format, w, h, depth)) return GPU_ERROR;
    VkBuffer source = t.staging;
    // With no frame open, the last submit has been waited for, so nothing still reads the staging
    // buffer and it can be overwritten. During recording an earlier copy may be waiting to read
    // it, so each update gets a buffer of its own.
    if (t.staging && !recording_) {
      // A dynamic texture's own staging; inside a frame that may still copy out of it, a
      // buffer of the frame's own instead.
      void *mapped = nullptr;
      VkResult mr = vkMapMemory(device_, t.stagingMemory, 0, bytes, 0, &mapped);
      if (mr != VK_SUCCESS) return ToResult(mr);
      std::memcpy(mapped, data, bytes);
      vkUnmapMemory(device_, t.stagingMemory);
    } else {
      HostBuffer b;
      gpu_result_t r = MakeHostBuffer(data, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &b);
      if (r != GPU_OK) return r;
      frameBuffers_.push_back(b);  // freed once the copy is submitted and done
      source = b.buffer;
    }
    const bool wasRecording = recording_;
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, face, 1};
    // The copy needs the destination layout, and sampling needs the other one back. Only the level
    // and face being written take part, so the rest of the texture is left alone.
    Barrier(t.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, face, 1};
    copy.imageExtent = {w, h, depth};
    vkCmdCopyBufferToImage(cmd_, source, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    Barrier(t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
    if (!wasRecording) return Submit();
    return GPU_OK;
  }

  // The white texture is refused, as every pixel set falls back on it; it goes with the device. No
  // wait is needed when nothing is being recorded, since each submit has already waited for its
  // work.
  void DestroyTexture(gpu_texture_t texture) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = textures_.find(texture);
    if (it == textures_.end() || texture == whiteTexture_) return;
    if (recording_) {
      pendingTextures_.push_back(texture);  // the frame being recorded may sample it
      return;
    }
    FreeTexture(it->second);
    textures_.erase(it);
  }

  static bool Compressed(gpu_texture_format_t format) {
    return format == GPU_TEX_BC1 || format == GPU_TEX_BC2 || format == GPU_TEX_BC3;
  }
  // Takes a render target as it is at this point of the frame and puts it into level 0 of a 2-D
  // texture. Multisampled images are refused, as AllocImage gives them no transfer usage, and so
  // are block-compressed textures, which a blit cannot write. Depth must go to depth and colour to
  // colour.
  gpu_result_t CopyImageToTexture(gpu_image_t image, gpu_texture_t texture) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto src = images_.find(image);
    auto dst = textures_.find(texture);
    if (src == images_.end() || src->second.samples != 1 || dst == textures_.end() ||
        dst->second.desc.type != GPU_TEXTURE_2D || Compressed(dst->second.desc.format) ||
        (src->second.format == GPU_FORMAT_D24S8) != dst->second.depth)
      return GPU_ERROR;
    // Depth cannot be scaled or converted in this way, so it has a path of its own.
    if (dst->second.depth) return CopyDepthToTexture(src->second, dst->second);
    const bool wasRecording = recording_;
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    VulkanImage &img = src->second;
    VulkanTexture &t = dst->second;
    // The image's layout is tracked, so it is left in the source layout and the next draw or clear
    // moves it on. The texture's is not, so it must be brought back below.
    Transition(img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    Barrier(t.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {static_cast<int32_t>(img.width), static_cast<int32_t>(img.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {static_cast<int32_t>(t.desc.width), static_cast<int32_t>(t.desc.height), 1};
    // A copy at the same size filters nothing: nearest asks no filtering support of the format
    // (float images, such as the float-Z target, need not offer linear blits).
    const bool sameSize = img.width == t.desc.width && img.height == t.desc.height;
    vkCmdBlitImage(cmd_, img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &blit, sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    Barrier(t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
    if (!wasRecording) return Submit();
    return GPU_OK;
  }

  // Tells DrawFromState which textures need a comparison sampler. Unknown handles count as not
  // depth.
  bool TextureIsDepth(gpu_texture_t texture) const override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto t = textures_.find(texture);
    return t != textures_.end() && t->second.depth;
  }

  // The depth of a depth-stencil image into a depth texture of the same format and size.
  gpu_result_t CopyDepthToTexture(VulkanImage &img, VulkanTexture &t) {
    // A plain copy does not scale, so both sizes must be equal.
    if (img.width != t.desc.width || img.height != t.desc.height) return GPU_ERROR;
    const bool wasRecording = recording_;
    if (!recording_ && BeginFrame() != GPU_OK) return GPU_ERROR;
    Transition(img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // The barriers name both aspects, because Vulkan ties the layouts of depth and stencil
    // together unless a feature separates them. The copy itself takes only the depth, which is all
    // the texture's view reads.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    Barrier(t.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.extent = {img.width, img.height, 1};
    vkCmdCopyImage(cmd_, img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &copy);
    Barrier(t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
    if (!wasRecording) return Submit();
    return GPU_OK;
  }

  // Copes with a texture that is only partly built, which is how CreateTexture cleans up after a
  // failed step. The view goes before the image it refers to, and the final assignment keeps a
  // second call from freeing anything twice.
  void FreeTexture(VulkanTexture &t) {
    if (t.view) vkDestroyImageView(device_, t.view, nullptr);
    if (t.image) vkDestroyImage(device_, t.image, nullptr);
    if (t.memory) vkFreeMemory(device_, t.memory, nullptr);
    if (t.staging) vkDestroyBuffer(device_, t.staging, nullptr);
    if (t.stagingMemory) vkFreeMemory(device_, t.stagingMemory, nullptr);
    t = VulkanTexture{};
  }

  // For textures, whose layout is not tracked: the caller names the old layout and must be right.
  // It covers the three moves used here, from undefined to sampling, from sampling to copy
  // destination and back.
  void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, const VkImageSubresourceRange &range) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // Only the copy has written anything that must be made visible. Leaving the sampling layout
    // needs an ordering against the earlier reads but no flush, so the mask is empty.
    barrier.srcAccessMask = from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : 0;
    barrier.dstAccessMask =
        to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    // From the undefined layout there is nothing to wait for. Otherwise the barrier waits for the
    // fragment shaders or the copy that used the texture last.
    const VkPipelineStageFlags src = from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                     : from == VK_IMAGE_LAYOUT_UNDEFINED          ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT
                                                                         : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    const VkPipelineStageFlags dst = to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                                                                : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    vkCmdPipelineBarrier(cmd_, src, dst, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  }

  // Called by the destructor after the device has gone idle. The frame's leftovers are released
  // first, then the tables; the layouts go last, after the pipelines and sets made from them.
  void DestroyDrawObjects() {
    ReleaseFrameObjects();
    for (auto &p : pipelines_) vkDestroyPipeline(device_, p.second, nullptr);
    pipelines_.clear();
    for (auto &s : shaders_) vkDestroyShaderModule(device_, s.second.module, nullptr);
    shaders_.clear();
    for (auto &b : buffers_) FreeHostBuffer(b.second);
    buffers_.clear();
    for (auto &t : textures_) FreeTexture(t.second);
    textures_.clear();
    whiteTexture_ = 0;
    for (auto &sm : samplers_) vkDestroySampler(device_, sm.second, nullptr);
    samplers_.clear();
    while (!targetViews_.empty()) ForgetTargetViews(targetViews_.begin()->first.first);
    // The framebuffers are gone by now, so the render passes they were made for can follow.
    for (auto &p : renderPasses_) vkDestroyRenderPass(device_, p.second, nullptr);
    renderPasses_.clear();
    // Frees the chunks' buffers; their vertex sets go with chunkPool_ just below, without a call
    // for each.
    for (UniformChunk &c : uniformChunks_) FreeHostBuffer(c.buffer);
    uniformChunks_.clear();
    if (chunkPool_) vkDestroyDescriptorPool(device_, chunkPool_, nullptr);
    chunkPool_ = VK_NULL_HANDLE;
    for (VkDescriptorPool p : framePools_) vkDestroyDescriptorPool(device_, p, nullptr);
    framePools_.clear();
    if (pipelineLayout_) vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
    for (VkDescriptorSetLayout &l : setLayouts_)
      if (l) vkDestroyDescriptorSetLayout(device_, l, nullptr);
    pipelineLayout_ = VK_NULL_HANDLE;
    setLayouts_[0] = setLayouts_[1] = VK_NULL_HANDLE;
  }

  static constexpr uint32_t kMaxDrawSets = 512;
  static constexpr uint32_t kDynamicBits0 = 0xC000;  // the cull bits of the first word
  DynamicState dynamic_;
  uint32_t nextObject_ = 0;
  // Shaders, buffers and textures draw their handles from the one counter above, so a handle of
  // one kind is not found in another kind's table.
  std::map<gpu_shader_t, ShaderModule> shaders_;
  std::map<gpu_buffer_t, HostBuffer> buffers_;
  std::map<PipelineKey, VkPipeline> pipelines_;
  // Keyed by the format of the covering image and whether there is a depth attachment.
  std::map<std::pair<gpu_format_t, bool>, VkRenderPass> renderPasses_;
  std::map<std::pair<gpu_image_t, gpu_image_t>, TargetView> targetViews_;  // (colour, depth or 0)
  VkDescriptorSetLayout setLayouts_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
  // One piece of the uniform ring, with its address for writing and the ready-made vertex set that
  // points at it.
  struct UniformChunk {
    HostBuffer buffer;
    uint8_t *mapped = nullptr;
    VkDescriptorSet vertexSet = VK_NULL_HANDLE;
  };
  static constexpr VkDeviceSize kUniformChunkBytes = 1 << 20;
  static constexpr VkDeviceSize kUniformRange = 16 * GPU_MAX_CONST_REGISTERS;  // a stage's whole register file
  static constexpr uint32_t kMaxUniformChunks = 64;
  std::vector<UniformChunk> uniformChunks_;
  size_t uniformChunk_ = 0;
  // Where the next block goes in the current chunk, and the alignment, which Init replaces with
  // the device's own.
  VkDeviceSize uniformUsed_ = 0, uniformAlign_ = 256;
  VkDescriptorPool chunkPool_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> framePools_;
  // The pool now being filled, and how many were used in this frame; both return to 0 when the
  // frame is released.
  size_t framePool_ = 0, framePoolsUsed_ = 0;
  // Maps a chunk and its bindings to the set made for them in this frame.
  std::map<std::vector<uint64_t>, VkDescriptorSet> pixelSets_;
  // Buffers without a handle that the recorded commands still read: old contents of rewritten
  // buffers, destroyed buffers and upload sources.
  std::vector<HostBuffer> frameBuffers_;
  std::vector<gpu_shader_t> pendingShaders_;
  std::map<gpu_texture_t, VulkanTexture> textures_;
  std::vector<gpu_texture_t> pendingTextures_;
  std::vector<gpu_image_t> pendingImages_;
  std::map<uint64_t, VkSampler> samplers_;
  float maxLodBias_ = 0;
  bool depthLinear_ = false;  // depth textures may be filtered linearly
  gpu_texture_t whiteTexture_ = 0;
  bool anisotropy_ = false;

 public:
 private:
  // The back buffer is an ordinary RGBA8 image in the table, not a swapchain image, so drawing
  // works the same with and without a window. Each call gives it a fresh handle.
  gpu_result_t MakeBackBuffer(const gpu_device_params_t &params) {
    VulkanImage img;
    gpu_result_t r = AllocImage(params.width, params.height, GPU_FORMAT_RGBA8, 1, &img);
    if (r != GPU_OK) return r;
    backBuffer_ = ++nextImage_;
    images_[backBuffer_] = img;
    return GPU_OK;
  }

  // Finds the first memory type that the resource accepts and that has all the wanted properties;
  // want 0 accepts any type. Vulkan lists the types so that the better choice comes first, so the
  // first match is the one to take.
  bool FindMemory(uint32_t typeBits, VkMemoryPropertyFlags want, uint32_t *index) {
    VkPhysicalDeviceMemoryProperties mem;
    vkGetPhysicalDeviceMemoryProperties(physical_, &mem);
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
      if ((typeBits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) {
        *index = i;
        return true;
      }
    return false;
  }

  // Makes an image with memory of its own, but no view; TargetPass creates views when the image is
  // first drawn to. On failure nothing stays allocated.
  gpu_result_t AllocImage(uint32_t width, uint32_t height, gpu_format_t format, uint32_t samples, VulkanImage *img) {
    if (width == 0 || height == 0 || format < 0 || format >= GPU_FORMAT_COUNT) return GPU_ERROR;
    if (!caps_.formatRenderable[format]) return GPU_UNSUPPORTED;
    // A sample count must be a power of two: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails. As a
    // count equals its flag, it can be tested against the mask directly.
    if (samples == 0 || (samples & (samples - 1)) || !(caps_.sampleCountMask & samples)) return GPU_UNSUPPORTED;
    bool depth = format == GPU_FORMAT_D24S8;
    img->samples = samples;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = ToVkFormat(format, physical_);
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = static_cast<VkSampleCountFlagBits>(samples);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                       : (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    // Transfers serve clears, read-backs, copies to textures and presenting. Multisampled images
    // do without these usages.
    if (samples == 1) info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(device_, &info, nullptr, &img->image);
    if (r != VK_SUCCESS) return ToResult(r);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, img->image, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    if (!FindMemory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &alloc.memoryTypeIndex) &&
        !FindMemory(req.memoryTypeBits, 0, &alloc.memoryTypeIndex)) {
      vkDestroyImage(device_, img->image, nullptr);
      return GPU_OUT_OF_MEMORY;
    }
    if ((r = vkAllocateMemory(device_, &alloc, nullptr, &img->memory)) != VK_SUCCESS ||
        (r = vkBindImageMemory(device_, img->image, img->memory, 0)) != VK_SUCCESS) {
      FreeImage(*img);
      return ToResult(r);
    }
    img->width = width;
    img->height = height;
    img->format = format;
    // The contents are undefined at this point, so the first Transition starts from this layout
    // and keeps nothing.
    img->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return GPU_OK;
  }
  // Leaves size, format and layout alone and clears just the handles, so calling it twice does no
  // harm. Framebuffers made with the image are not touched; ForgetTargetViews sees to them.
  void FreeImage(VulkanImage &img) {
    if (img.image) vkDestroyImage(device_, img.image, nullptr);
    if (img.memory) vkFreeMemory(device_, img.memory, nullptr);
    img.image = VK_NULL_HANDLE;
    img.memory = VK_NULL_HANDLE;
  }

  // Makes a buffer with memory of its own that the processor can map. The default usage suits
  // ReadBack, where the device copies into it; other callers pass theirs.
  gpu_result_t AllocBuffer(VkDeviceSize bytes, VkBuffer *buffer, VkDeviceMemory *memory,
                           VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(device_, &info, nullptr, buffer);
    if (r != VK_SUCCESS) return ToResult(r);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, *buffer, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    // Coherent memory makes writes visible to the device without flush calls, and no code here
    // issues any. There is no fallback, since such memory without coherence would need them.
    if (!FindMemory(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                    &alloc.memoryTypeIndex)) {
      vkDestroyBuffer(device_, *buffer, nullptr);
      return GPU_OUT_OF_MEMORY;
    }
    if ((r = vkAllocateMemory(device_, &alloc, nullptr, memory)) != VK_SUCCESS) {
      vkDestroyBuffer(device_, *buffer, nullptr);
      return ToResult(r);
    }
    if ((r = vkBindBufferMemory(device_, *buffer, *memory, 0)) != VK_SUCCESS) {
      vkDestroyBuffer(device_, *buffer, nullptr);
      vkFreeMemory(device_, *memory, nullptr);
      return ToResult(r);
    }
    return GPU_OK;
  }

  // Moves a render target to a layout and notes it in the image. It must be called while recording
  // and outside a render pass. If the image is already in the layout, no barrier is recorded.
  void Transition(VulkanImage &img, VkImageLayout to) {
    if (img.layout == to) return;
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // What used the image last is not known, only its layout, so the masks list all kinds of
    // access a target sees here. Together with the all-commands stages this waits for more than is
    // strictly needed but cannot miss a case.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
                            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = img.layout;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = img.image;
    const VkImageAspectFlags aspect = img.format == GPU_FORMAT_D24S8
                                          ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                          : VK_IMAGE_ASPECT_COLOR_BIT;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    img.layout = to;
  }

  // The device must be idle, because presenting may still hold the semaphores. The images belong
  // to the swapchain and go with it, so only the list is cleared.
  void DestroySwapchain() {
    for (VkSemaphore sem : rendered_) vkDestroySemaphore(device_, sem, nullptr);
    rendered_.clear();
    swapImages_.clear();
    if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
  }

  // Used by Init and by Reset. Any failure before the swapchain is created leaves the old one in
  // place and stale_ as it was.
  gpu_result_t MakeSwapchain(uint32_t width, uint32_t height) {
    vkDeviceWaitIdle(device_);
    VkSurfaceCapabilitiesKHR sc;
    VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &sc);
    if (r != VK_SUCCESS) return ToResult(r);
    VkExtent2D extent = sc.currentExtent;
    // This special value means that the surface takes its size from the swapchain, so the
    // requested size is used. Otherwise the window's real size wins over the request.
    if (extent.width == UINT32_MAX) extent = {width, height};
    if (extent.width == 0 || extent.height == 0) return GPU_DEVICE_LOST;  // minimised
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &formatCount, formats.data());
    if (formats.empty()) return GPU_UNSUPPORTED;
    VkSurfaceFormatKHR format = formats[0];
    // Prefers a plain 8-bit format in the usual colour space, so the blit passes values on
    // unchanged. An sRGB format would encode them a second time; the first format offered is used
    // only when no plain one is there.
    for (const VkSurfaceFormatKHR &f : formats)
      if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
          f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        format = f;
        break;
      }
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &modeCount, modes.data());
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;  // always there
    // Without vsync the immediate mode is taken where offered; it shows frames at once and may
    // tear. Where it is missing, the frame rate stays tied to the display.
    if (!vsync_)
      for (VkPresentModeKHR m : modes)
        if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) mode = m;
    // One more than the minimum keeps an image free while others are being shown. A maximum of 0
    // means no limit: minimum 2 gives 3 images, but with a maximum of 2 it stays at 2.
    uint32_t imageCount = sc.minImageCount + 1;
    if (sc.maxImageCount && imageCount > sc.maxImageCount) imageCount = sc.maxImageCount;
    VkSwapchainKHR old = swapchain_;
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_;
    info.minImageCount = imageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = sc.currentTransform;
    info.compositeAlpha =
        (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
            : static_cast<VkCompositeAlphaFlagBitsKHR>(sc.supportedCompositeAlpha & (~sc.supportedCompositeAlpha + 1));
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    // Handing over the old swapchain lets the system reuse its resources. It must still exist
    // during the create call, so it is destroyed only after it.
    info.oldSwapchain = old;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    r = vkCreateSwapchainKHR(device_, &info, nullptr, &made);
    swapchain_ = old;
    // The old one goes even if the creation failed, because being passed as oldSwapchain has
    // retired it. The device is then without a swapchain, and Present asks for a Reset.
    DestroySwapchain();
    if (r != VK_SUCCESS) return ToResult(r);
    swapchain_ = made;
    extent_ = extent;
    uint32_t count = 0;
    // The system may create more images than were asked for, so the lists are sized by the count
    // it reports.
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
    swapImages_.resize(count);
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, swapImages_.data());
    VkSemaphoreCreateInfo semInfo{};
    semInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // Filled with null first, so that after a failure in the loop DestroySwapchain can still walk
    // the whole list.
    rendered_.assign(count, VK_NULL_HANDLE);
    for (VkSemaphore &sem : rendered_)
      if ((r = vkCreateSemaphore(device_, &semInfo, nullptr, &sem)) != VK_SUCCESS) return ToResult(r);
    // Cleared at the very end, once image list and semaphores are complete.
    stale_ = false;
    return GPU_OK;
  }

  // Ends the recording, sends it and waits until the device has finished, then releases what the
  // frame held. The semaphores are given only by a windowed present. A frame must be open when it
  // is called.
  gpu_result_t Submit(VkSemaphore wait = VK_NULL_HANDLE, VkPipelineStageFlags waitStage = 0,
                      VkSemaphore signal = VK_NULL_HANDLE) {
    // A query still open ends with the work: it counts what was drawn so far.
    EndOpenOcclusion();
    // Cleared before the release step below, since the destroy calls there would otherwise queue
    // the objects again. It also lets a new frame be opened after a submit that failed.
    recording_ = false;
    // Labels left open close with the frame: a command buffer must end with none open.
    for (; openLabels_; --openLabels_) endLabel_(cmd_);
    VkResult r = vkEndCommandBuffer(cmd_);
    if (r != VK_SUCCESS) {
      SettleOcclusion(false);
      return ToResult(r);
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd_;
    // The wait stage tells which part of the work has to hold for the swapchain image. Drawing
    // into our own image may start before that image is free.
    if (wait) {
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &wait;
      submit.pWaitDstStageMask = &waitStage;
    }
    if (signal) {
      submit.signalSemaphoreCount = 1;
      submit.pSignalSemaphores = &signal;
    }
    // The fence is reset straight after the wait, so it is unsignalled for the next submit. Only
    // work that is known to be finished raises the counter that events compare with.
    if ((r = vkQueueSubmit(queue_, 1, &submit, fence_)) == VK_SUCCESS) {
      r = vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
      vkResetFences(device_, 1, &fence_);
      if (r == VK_SUCCESS) ++submits_;
    }
    // Happens after the wait, so a query marked as submitted has its result ready. If sending or
    // waiting failed, its count is lost.
    SettleOcclusion(r == VK_SUCCESS);
    ReleaseFrameObjects();
    // Remembered, so that later calls can report the loss without asking the driver again.
    if (r == VK_ERROR_DEVICE_LOST) lost_ = true;
    return ToResult(r);
  }

  VkInstance instance_;
  VkPhysicalDevice physical_;
  gpu_caps_t caps_;
  SDL_Window *window_ = nullptr;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkExtent2D extent_{0, 0};
  std::vector<VkImage> swapImages_;
  std::vector<VkSemaphore> rendered_;  // one per swapchain image: presentation may still hold it
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  bool stale_ = false;  // out of date or suboptimal: rebuilt by Reset
  bool vsync_ = true;
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkQueryPool queryPool_ = VK_NULL_HANDLE;
  bool queryUsed_[kMaxQueries] = {};
  bool eventIssued_[kMaxQueries] = {};
  // The value of submits_ at which each event counts as passed.
  uint64_t eventSerial_[kMaxQueries] = {};
  uint64_t submits_ = 0;  // submits waited for
  VkQueryPool occlusionPool_ = VK_NULL_HANDLE;
  bool preciseQueries_ = false;  // exact sample counts, not just zero or not
  occlusion_state_t occlusion_[kMaxOcclusionQueries] = {};
  // The handle of the query now open in the command buffer, or 0.
  gpu_query_t openOcclusion_ = 0;
  // Queries begun in the current recording, settled together at the submit. A handle may appear
  // more than once.
  std::vector<gpu_query_t> recordedOcclusion_;
  // Debug labels exist only where the debug-utils extension is on (with the validation layer).
  PFN_vkCmdBeginDebugUtilsLabelEXT beginLabel_ = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT endLabel_ = nullptr;
  bool labelsLooked_ = false;
  uint32_t openLabels_ = 0;
  // Looks the two functions up once, at the first label, and remembers a failure as well. The
  // extension is enabled only together with validation, so without it both pointers stay null and
  // labels cost next to nothing.
  bool LabelCalls() {
    if (!labelsLooked_) {
      labelsLooked_ = true;
      if (g_validationOn) {
        beginLabel_ = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(instance_, "vkCmdBeginDebugUtilsLabelEXT"));
        endLabel_ = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(instance_, "vkCmdEndDebugUtilsLabelEXT"));
      }
    }
    return beginLabel_ && endLabel_;
  }
  // Every call holds it: the render thread records and submits frames while loading makes and fills
  // resources on other threads, and all share the queue, the fence, the command buffer and the
  // tables. Recursive: frame release destroys deferred objects, first draws make the white texture.
  // A resource call made while another thread's frame is open records into that frame.
  mutable std::recursive_mutex lock_;
  // True from BeginFrame to Submit. It decides whether a destroy call acts at once or waits, and
  // whether a resource call submits its own commands.
  bool recording_ = false;
  bool lost_ = false;
  std::map<gpu_image_t, VulkanImage> images_;
  gpu_image_t backBuffer_ = 0;
  gpu_image_t nextImage_ = 0;
};

// Owns the Vulkan instance, the list of usable adapters and, in one mode, SDL's video subsystem.
// Devices keep its instance handle without sharing ownership, so they have to be destroyed first.
class VulkanInstance final : public GpuInstance {
 public:
  // The messenger is a child of the instance and goes before it. SDL's Vulkan library stays loaded
  // until the instance is gone, because the driver code may depend on it; each flag records what
  // Init really started, so nothing else is undone.
  ~VulkanInstance() override {
    if (messenger_) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance_, messenger_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
    if (sdlVulkanLoaded_) SDL_Vulkan_UnloadLibrary();
    if (sdlVideoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Makes the instance in one of three ways: for a given window, for windows that will come later,
  // or headless. It then keeps the physical devices that qualify. On failure it returns false with
  // a text, and the destructor undoes what was started.
  bool Init(bool validate, SDL_Window *window, bool forWindows, std::string *error) {
    uint32_t layerCount = 0;
    vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    std::vector<VkLayerProperties> layers(layerCount);
    vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
    bool haveValidation = false;
    for (const VkLayerProperties &l : layers)
      if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) haveValidation = true;
    // Asking for a layer that is not installed would make vkCreateInstance fail, so validation is
    // dropped silently. Gpu_ValidationActive tells whether it is really on.
    validate = validate && haveValidation;
    g_validationOn = validate;
    const char *layerName = "VK_LAYER_KHRONOS_validation";
    const char *extName = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vkgame";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = OnValidationMessage;
    std::vector<const char *> extensions;
    if (window) {
      // Asked twice, first for the count and then for the names. The names are those that the
      // window system needs to make a surface.
      unsigned count = 0;
      if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) {
        *error = std::string("the window offers no Vulkan surface: ") + SDL_GetError();
        return false;
      }
      extensions.resize(count);
      SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
    } else if (forWindows) {
      // No window yet: the window system's surface extensions come from SDL's own loader.
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no window system: ") + SDL_GetError();
        return false;
      }
      // Set as soon as the step has succeeded, so that a failure in a later step still shuts the
      // subsystem down.
      sdlVideoStarted_ = true;
      if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
        *error = std::string("the window system has no Vulkan loader: ") + SDL_GetError();
        return false;
      }
      sdlVulkanLoaded_ = true;
      unsigned count = 0;
      if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) {
        *error = std::string("the window system offers no Vulkan surface: ") + SDL_GetError();
        return false;
      }
      extensions.resize(count);
      SDL_Vulkan_GetInstanceExtensions(nullptr, &count, extensions.data());
    }
    if (validate) {
      info.enabledLayerCount = 1;
      info.ppEnabledLayerNames = &layerName;
      extensions.push_back(extName);
      // The messenger made further down needs a finished instance and is destroyed before it, so
      // it cannot see messages from those two moments; this entry can.
      info.pNext = &messengerInfo;  // also covers instance creation and destruction
    }
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    VkResult r = vkCreateInstance(&info, nullptr, &instance_);
    if (r != VK_SUCCESS) {
      // Nulled so that the destructor does not pass on a handle left over from the failed call.
      instance_ = VK_NULL_HANDLE;
      *error = std::string("vkCreateInstance failed: ") + Gpu_ResultText(ToResult(r));
      return false;
    }
    if (validate) {
      // An extension function is not exported by the loader and must be fetched by name. If it is
      // missing, the instance works without the separate messenger.
      auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
      if (create) create(instance_, &messengerInfo, nullptr, &messenger_);
    }
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    physical_.resize(count);
    vkEnumeratePhysicalDevices(instance_, &count, physical_.data());
    // Only devices of Vulkan 1.3 and up serve.
    std::vector<VkPhysicalDevice> usable;
    for (VkPhysicalDevice p : physical_) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(p, &props);
      // The pipelines depend on dynamic states for culling, depth and stencil that became core in
      // 1.3, and Init asks for no extension to supply them on older devices.
      if (props.apiVersion >= VK_API_VERSION_1_3) usable.push_back(p);
    }
    // From here on adapter numbers count the usable devices only, so they can differ from Vulkan's
    // own order.
    physical_ = usable;
    if (physical_.empty()) {
      *error = "no Vulkan 1.3 device";
      return false;
    }
    return true;
  }

  uint32_t AdapterCount() override { return static_cast<uint32_t>(physical_.size()); }
  bool AdapterCaps(uint32_t adapterIndex, gpu_caps_t *caps) override {
    if (adapterIndex >= physical_.size()) return false;
    FillCaps(physical_[adapterIndex], caps);
    return true;
  }
  // *out is emptied first and filled only after Init has succeeded. If Init fails, the half-built
  // device is destroyed on return.
  gpu_result_t CreateDevice(const gpu_device_params_t &params, std::unique_ptr<GpuDevice> *out) override {
    out->reset();
    if (params.adapterIndex >= physical_.size()) return GPU_ERROR;
    // Without the surface extensions, making a surface for the window would fail, so the request
    // is turned down before any work is done.
    if (params.nativeWindow && !windowed_) return GPU_UNSUPPORTED;  // the instance was made headless
    gpu_caps_t caps;
    FillCaps(physical_[params.adapterIndex], &caps);
    auto device = std::make_unique<VulkanDevice>(instance_, physical_[params.adapterIndex], caps);
    gpu_result_t r = device->Init(params);
    if (r != GPU_OK) return r;
    *out = std::move(device);
    return GPU_OK;
  }

 private:
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  bool sdlVideoStarted_ = false;
  bool sdlVulkanLoaded_ = false;

 public:
  // Set by the creating functions after Init: the surface extensions are enabled, so devices may
  // be given a window.
  bool windowed_ = false;

 private:
  std::vector<VkPhysicalDevice> physical_;
};
}  // namespace

bool Gpu_VulkanBuilt() { return true; }
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstance(bool validate, void *nativeWindowForSurface, std::string *error) {
  auto instance = std::make_unique<VulkanInstance>();
  // Init writes its message without testing the pointer, so a caller that passes none gets this
  // string in its place.
  std::string ignored;
  SDL_Window *window = static_cast<SDL_Window *>(nativeWindowForSurface);
  if (!instance->Init(validate, window, false, error ? error : &ignored)) return nullptr;
  instance->windowed_ = window != nullptr;
  return instance;
}
// For a caller that wants to list adapters before it opens a window. The instance counts as
// windowed although none exists yet.
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstanceForWindows(bool validate, std::string *error) {
  auto instance = std::make_unique<VulkanInstance>();
  std::string ignored;
  if (!instance->Init(validate, nullptr, true, error ? error : &ignored)) return nullptr;
  instance->windowed_ = true;
  return instance;
}

// Public functions that take a GpuDevice have to check that it is one of this backend; a null
// pointer or another kind of device gives 0.
size_t Gpu_PipelineCount(GpuDevice *device) {
  auto *vk = dynamic_cast<VulkanDevice *>(device);
  return vk ? vk->PipelineCount() : 0;
}

// Width 0 is how the device reports that it has no swapchain, so a headless device gives false
// with both sizes set to 0. For a device of another backend they are not written.
bool Gpu_SwapchainExtent(GpuDevice *device, uint32_t *width, uint32_t *height) {
  auto *vk = dynamic_cast<VulkanDevice *>(device);
  if (!vk) return false;
  vk->SwapchainExtent(width, height);
  return *width != 0;
}
bool Gpu_ValidationActive() { return g_validationOn; }
// Takes the lock, since a message may be added on another thread while the size is read.
int Gpu_ValidationMessageCount() {
  std::lock_guard<std::mutex> lock(g_messageLock);
  return static_cast<int>(g_messages.size());
}
const std::vector<std::string> &Gpu_ValidationMessages() { return g_messages; }
#endif

// The adapters' local video memory: entries of adapters with a monitor are skipped, a failing
// adapter reports 0 and the rest go on, the largest wins in either order.
#include <gtest/gtest.h>

#include "gfx/gfx_device.h"
#include "platform/gpu/gpu_public.h"

namespace {
constexpr uint64_t kMB = 1ull << 20;

class VideoMemory : public testing::Test {
 protected:
  void SetUp() override { instance = Gpu_CreateNullInstance(&script); }
  void TearDown() override { R_ResetPlatform(); }
  void Adapters(std::initializer_list<uint64_t> bytes) {
    script.adapters.clear();
    for (uint64_t b : bytes) {
      gpu_caps_t caps;
      caps.deviceLocalBytes = b;
      script.adapters.push_back(caps);
    }
  }
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
};

TEST_F(VideoMemory, EntriesWithAMonitorChangeNothing) {
  Adapters({1024 * kMB, 256 * kMB});
  uint64_t largest = 128 * kMB;
  EXPECT_TRUE(R_EnumVideoMemoryCallback(instance.get(), {0, true}, &largest));
  EXPECT_EQ(largest, 128 * kMB);
  EXPECT_TRUE(R_EnumVideoMemoryCallback(instance.get(), {1, false}, &largest));
  EXPECT_EQ(largest, 256 * kMB);
  // Over the instance: adapter 0 drives monitor 0, so only adapter 1 counts.
  R_Platform().adapterMonitor = [](unsigned adapter) { return adapter == 0 ? 0 : -1; };
  EXPECT_EQ(R_EnumerateVideoMemory(instance.get()), 256 * kMB);
}

TEST_F(VideoMemory, AFailingAdapterReportsZeroAndTheOthersGoOn) {
  Adapters({512 * kMB, 256 * kMB});
  R_Platform().adapterMonitor = [](unsigned) { return -1; };
  script.adapterCapsFailures = 1;  // the first adapter's question fails
  EXPECT_EQ(R_GetDirectDrawLocalVideoMemory(instance.get(), 0), 0u);
  EXPECT_EQ(R_GetDirectDrawLocalVideoMemory(instance.get(), 7), 0u) << "no such adapter";
  EXPECT_EQ(R_GetDirectDrawLocalVideoMemory(nullptr, 0), 0u);
  script.adapterCapsFailures = 1;
  EXPECT_EQ(R_EnumerateVideoMemory(instance.get()), 256 * kMB);
  EXPECT_EQ(R_EnumerateVideoMemory(nullptr), 0u);
}

TEST_F(VideoMemory, TheLargestWinsInEitherOrder) {
  R_Platform().adapterMonitor = [](unsigned) { return -1; };
  for (auto order : {std::make_pair(256 * kMB, 512 * kMB), std::make_pair(512 * kMB, 256 * kMB)}) {
    Adapters({order.first, order.second});
    EXPECT_EQ(R_EnumerateVideoMemory(instance.get()), 512 * kMB);
  }
  // Above 4 GB the figure is kept whole.
  Adapters({6144 * kMB});
  EXPECT_EQ(R_EnumerateVideoMemory(instance.get()), 6144 * kMB);
}
}  // namespace

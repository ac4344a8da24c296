// The expected hunk usage of a map, read from "hunkusage.dat" through the file system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "client/client.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

constexpr const char *kMap = "maps/mp/mp_demo.d3dbsp";

class HunkUsage : public ::testing::Test {
 protected:
  void SetUp() override { SpineTestInitCore(); }
  void TearDown() override {
    box_.Stop();
    CL_ReadHunkUsage("");  // nothing expected for the next test
  }
  // The file in the base archive, the file system started on it.
  void StartWith(const std::string &text) {
    box_.WriteBaseArchive({{"hunkusage.dat", text}});
    box_.Start();
  }
  vkfixture::FsSandbox box_;
};

TEST_F(HunkUsage, TheFirstPairNamingTheMapGivesItsNumber) {
  struct Case {
    const char *name;
    const char *text;
    int expected;
  };
  const Case cases[] = {
      {"the map's pair", "maps/mp/other.d3dbsp 100\nmaps/mp/mp_demo.d3dbsp 123456\n", 123456},
      {"names match ignoring case, the first pair holds", "MAPS/MP/MP_DEMO.d3dbsp 77\nmaps/mp/mp_demo.d3dbsp 9\n", 77},
      {"read in pairs: a number is never a name", "maps/mp/a.d3dbsp maps/mp/mp_demo.d3dbsp 5 6\n", 0},
      {"no pair of the map", "maps/mp/other.d3dbsp 100\n", 0},
      {"a name without a number", "maps/mp/mp_demo.d3dbsp", 0},
      {"an empty file", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StartWith(c.text);
    CL_ReadHunkUsage("maps/mp/other.d3dbsp");  // a value left from before is replaced
    CL_ReadHunkUsage(kMap);
    EXPECT_EQ(CL_GetExpectedHunkUsage(), c.expected);
    TearDown();
  }
}

TEST_F(HunkUsage, WithoutAReadableFileNothingIsExpected) {
  StartWith("maps/mp/mp_demo.d3dbsp 500\n");
  CL_ReadHunkUsage(kMap);
  ASSERT_EQ(CL_GetExpectedHunkUsage(), 500);
  box_.Stop();
  // No file at all.
  box_.WriteBaseArchive();
  box_.Start();
  CL_ReadHunkUsage(kMap);
  EXPECT_EQ(CL_GetExpectedHunkUsage(), 0);
  box_.Stop();
  // A loose copy in the main folder is refused, as the file system refuses every such file.
  vkfixture::WriteFile(box_.base + "/main/hunkusage.dat", "maps/mp/mp_demo.d3dbsp 500\n");
  box_.Start();
  PrintCapture capture;
  CL_ReadHunkUsage(kMap);
  EXPECT_EQ(CL_GetExpectedHunkUsage(), 0);
  EXPECT_THAT(capture.Text(), HasSubstr("hunkusage.dat must be in an VKD or not in the main directory"));
}

}  // namespace

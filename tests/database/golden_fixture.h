#pragma once
// The fixture of the golden-image tests: loads a golden fast file through the real reader, and
// takes the asset data of a zone-writer build for comparison with the golden bytes.
#include "database/golden_image.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer.h"

class GoldenTest : public DatabaseTest {
 protected:
  void TearDown() override {
    if (loaded_) UnloadDirect();
    DatabaseTest::TearDown();
  }
  // Loads the golden zone; the test stops when the reader refuses it.
  ::testing::AssertionResult Load(const std::vector<golden::Element> &assets, const std::vector<std::string> &strings,
                                  const golden::Bytes &data) {
    if (loaded_) UnloadDirect();
    const std::string error = LoadDirect(golden::FastFile(assets, strings, data.data));
    loaded_ = true;
    if (!error.empty()) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }
  // Loads the writer's build of the same record in place of the golden zone.
  ::testing::AssertionResult LoadWriter(const zonewriter::ZoneWriter &w) {
    if (loaded_) UnloadDirect();
    const std::string error = LoadDirect(w.Build());
    loaded_ = true;
    if (!error.empty()) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }
  // What the writer put after the asset array (the part a golden `Bytes` holds).
  static std::vector<uint8_t> WriterData(const zonewriter::ZoneWriter &w, size_t elements,
                                         const std::vector<std::string> &strings,
                                         const zonewriter::BuildOptions &options = {}) {
    const std::vector<uint8_t> content = w.BuildContent(options);
    const size_t skip = 36 + 16 + golden::ScriptBytes(strings) + 8 * elements;
    return std::vector<uint8_t>(content.begin() + static_cast<std::ptrdiff_t>(skip), content.end());
  }

 private:
  bool loaded_ = false;
};

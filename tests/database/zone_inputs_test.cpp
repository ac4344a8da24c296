// Inputs that once crashed the zone loader's fuzz target: each must now load or be refused.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "database/db_fixture.h"

TEST_F(DatabaseTest, FormerFuzzCrashesLoadOrAreRefused) {
  const std::filesystem::path dir = std::filesystem::path(VK_SOURCE_DIR) / "tests" / "database" / "zone_inputs";
  int inputs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> file;
    if (!data.empty() && (data[0] & 1)) {
      // The fuzz target's inflated form: the rest is the zone content behind a valid container.
      file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
      const std::vector<uint8_t> stream = zonewriter::Deflate(std::vector<uint8_t>(data.begin() + 1, data.end()), 1);
      file.insert(file.end(), stream.begin(), stream.end());
    } else {
      file = data;
    }
    const std::string error = LoadDirect(file);
    EXPECT_NE(error, "") << entry.path();  // none of them is a valid zone
    UnloadDirect();
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

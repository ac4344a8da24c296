// Inputs that once crashed the zone loader's fuzz target: each must now load or be refused.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/db_fixture.h"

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

// A block size near 4 GB must not wrap when the allocation adds its alignment slack.
TEST_F(DatabaseTest, BlockSizesNearFourGigabytesAreRefused) {
  for (int block : {1, 4}) {
    zonewriter::ZoneWriter w;
    w.AddLocalize("MENU_OK", "OK");
    std::vector<uint8_t> content = w.BuildContent();
    const uint32_t huge = 0xFFFFFFF8u;
    memcpy(content.data() + 8 + 4 * block, &huge, 4);
    std::vector<uint8_t> file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
    const std::vector<uint8_t> stream = zonewriter::Deflate(content, 1);
    file.insert(file.end(), stream.begin(), stream.end());
    const std::string error = LoadDirect(file);
    EXPECT_NE(error.find("Could not allocate"), std::string::npos) << block << ": " << error;
    UnloadDirect();
  }
}

// Alignment may carry the position past the end of a block: the next read is then an overrun,
// never a read beyond the block.
TEST_F(DatabaseTest, AlignmentPastTheEndOfABlockIsAnOverrun) {
  for (const std::string name : {"d", "dd", "ddd", "dddd"}) {
    zonewriter::ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(3, [name](zonewriter::StreamWriter &s) {  // a destructible: name, then pieces aligned to 4
      zonewriter::Record r(20);
      r.U32(0, zonewriter::kCodeInline);
      r.U32(8, 1);
      r.U32(12, zonewriter::kCodeInline);
      s.Data(r.bytes.data(), 20);
      s.Push(zonewriter::kVirtualBlock);
      s.Text(name);
      s.Align(4);
      zonewriter::Record piece(248);
      s.Data(piece.bytes.data(), 248);
      s.Pop();
    });
    std::vector<uint8_t> content = w.BuildContent();
    uint32_t size;
    memcpy(&size, content.data() + 8 + 4 * 4, 4);
    size -= 249;  // ends one byte before the aligned pieces (or inside the name)
    memcpy(content.data() + 8 + 4 * 4, &size, 4);
    std::vector<uint8_t> file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
    const std::vector<uint8_t> stream = zonewriter::Deflate(content, 1);
    file.insert(file.end(), stream.begin(), stream.end());
    const std::string error = LoadDirect(file);
    EXPECT_NE(error.find("appears corrupt or unreadable"), std::string::npos) << name << ": " << error;
    UnloadDirect();
  }
}

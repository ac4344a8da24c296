/*
 * Takes light definitions from file bytes to atlas texels: a sampler byte and a NUL-terminated
 * image name are parsed, the image's row gets a column range in a 512-wide atlas, and its texels
 * are copied there between border texels. Registration puts a table of unique names with a default
 * on top of loading, and world primary lights register through it. The table and the atlas columns
 * outlive a test, so tests that use them clear them at start and end. Those that read files first
 * bring up the core, switch to raw files, write an archive and start the sandbox.
 */
#include "gfx/r_light_defs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/image_test_files.h"

namespace {
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Light definitions from the raw files while it lives (fast files, where registered, back after).
struct RawFiles {
  // Stays false when the dvar is not registered; the destructor then finds nothing to restore
  // either.
  bool was = false;
  RawFiles() {
    // The comma makes one statement of the save and the switch, so both depend on the dvar being
    // found.
    if (const dvar_t *d = Dvar_FindVar("useFastFile")) was = d->current.enabled, Dvar_SetBool(d, false);
  }
  ~RawFiles() {
    if (const dvar_t *d = Dvar_FindVar("useFastFile")) Dvar_SetBool(d, was);
  }
};

TEST(LightDefFile, ReadsOnlyWithinItsBytes) {
  struct case_t {
    const char *what;
    std::string bytes;
    bool ok;
    uint8_t sampler;
    const char *image;
  };
  // Strings with a NUL inside need an explicit length, or the constructor would stop at it:
  // sampler 1 + name 7 + NUL 1 = 9. The literals are split after the sampler because a hex escape
  // swallows following hex digits, so "\x07" joined to "atten_a" would read as "\x7a" and
  // "tten_a".
  const std::vector<case_t> cases = {
      {"sampler and name", std::string("\x07" "atten_a\0", 9), true, 7, "atten_a"},
      {"bytes after the NUL are ignored", std::string("\x02" "b\0junk", 7), true, 2, "b"},
      {"empty name", std::string("\x05\0", 2), true, 5, ""},
      {"empty file", std::string(), false, 0, ""},
      {"sampler alone", std::string("\x05"), false, 0, ""},
      {"name without its NUL", std::string("\x01" "light_no_end"), false, 0, ""},
  };
  for (const case_t &c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.bytes);
    r_light_def_file_t file;
    // A copy exactly as long as the file, so a read past it shows under the sanitizers.
    auto exact = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    // An empty file still gets a one-byte buffer, but the parser is told a size of 0.
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(R_ParseLightDefFile(exact.get(), bytes.size(), &file), c.ok) << c.what;
    // The sampler and image of a refused case are placeholders; the parser's output is not looked
    // at after a failure.
    if (!c.ok) continue;
    EXPECT_EQ(file.samplerState, c.sampler) << c.what;
    EXPECT_EQ(file.imageName, c.image) << c.what;
  }
}

TEST(AttenuationAtlas, ColumnsTakeTheirBordersAndTheFullAtlasDrops) {
  R_ResetAttenuationAtlasColumns();
  // A texture takes its width plus 2, and the column returned is that of its first texel, after
  // the left border. Width 200 takes 0 to 201 with texels from 1; width 300 takes 202 to 503 with
  // texels from 203.
  EXPECT_EQ(R_AssignAttenuationAtlasColumn(200), 1);
  EXPECT_EQ(R_AssignAttenuationAtlasColumn(300), 203);
  EXPECT_EQ(R_AttenuationAtlasUsedWidth(), 504);
  // 504 + 7 + 2 = 513, one too many; a width of 6 below ends at exactly 512 and fits.
  EXPECT_EQ(DropError([] { R_AssignAttenuationAtlasColumn(7); }),
            "Total pixel width of all attenuation textures plus 2 border pixels is 513 > 512");
  EXPECT_EQ(R_AttenuationAtlasUsedWidth(), 504);  // the refused one takes nothing
  EXPECT_EQ(R_AssignAttenuationAtlasColumn(6), 505);
  EXPECT_EQ(R_AttenuationAtlasUsedWidth(), 512);
  R_ResetAttenuationAtlasColumns();
}

TEST(AttenuationAtlas, RowFillBordersAndInterpolation) {
  // Two texels: red-ish then blue-ish, R G B A each.
  const uint8_t rgba[8] = {200, 10, 0, 255, 0, 30, 100, 55};
  // Packed as alpha, red, green, blue from the high byte down: 255, 200, 10, 0 gives FF C8 0A 00.
  const uint32_t first = 0xFFC80A00u, last = 0x37001E64u;
  {
    std::vector<uint32_t> row(8, 0xDEADBEEFu);
    // Column 3 is the first texel, so the left border lands in 2 and the right one in 5; the
    // filler on both sides shows nothing else was written.
    R_CopyAttenuationRowToAtlas(rgba, 2, 3, 1, row.data(), static_cast<int>(row.size()));
    EXPECT_EQ(row, (std::vector<uint32_t>{0xDEADBEEFu, 0xDEADBEEFu, first, first, last, last, 0xDEADBEEFu, 0xDEADBEEFu}));
  }
  {
    // Scale 2 from column 1: 3 copies of the first, the two values at t = 1, 3, 3 copies of the last.
    std::vector<uint32_t> row(10, 0);
    // Four texels with borders at scale 2 fill 8 entries, starting at (1 - 1) * 2 = 0.
    R_CopyAttenuationRowToAtlas(rgba, 2, 1, 2, row.data(), static_cast<int>(row.size()));
    // t = 1: (p0 * 3 + p1 + 2) / 4 per channel; t = 3: (p0 + p1 * 3 + 2) / 4.
    EXPECT_EQ(row[0], first);
    EXPECT_EQ(row[2], first);
    // Red is (200 * 3 + 0 + 2) / 4 = 150 (0x96) and alpha (255 * 3 + 55 + 2) / 4 = 205 (0xCD); the
    // + 2 rounds to nearest.
    EXPECT_EQ(row[3], 0xCD960F19u);
    EXPECT_EQ(row[4], 0x6932194Bu);
    EXPECT_EQ(row[5], last);
    EXPECT_EQ(row[7], last);
    EXPECT_EQ(row[8], 0u);
  }
  {
    // A column at the atlas's end writes nothing past the row.
    std::vector<uint32_t> row(4, 0);
    // The width passed is 3 although the vector holds 4, so the last entry is a sentinel: the left
    // border fits at 2 and the rest is dropped.
    R_CopyAttenuationRowToAtlas(rgba, 2, 3, 1, row.data(), 3);
    EXPECT_EQ(row, (std::vector<uint32_t>{0, 0, first, 0}));
  }
}

TEST(LightDefs, LoadThroughTheFileSystem) {
  SpineTestInitCore();
  RawFiles raw;
  vkfixture::FsSandbox sandbox;
  vkiwriter::Image wide = MakeImage(IMG_FORMAT_ARGB32, 200, 1, 1, IMAGE_FLAG_NOMIPMAPS, 3);
  vkiwriter::Image wider = MakeImage(IMG_FORMAT_ARGB32, 300, 1, 1, IMAGE_FLAG_NOMIPMAPS, 4);
  vkiwriter::Image narrow = MakeImage(IMG_FORMAT_ARGB32, 7, 1, 1, IMAGE_FLAG_NOMIPMAPS, 5);
  auto asString = [](const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); };
  sandbox.WriteBaseArchive({
      {"images/atten_200.vki", asString(WriteOrDie(wide))},
      {"images/atten_300.vki", asString(WriteOrDie(wider))},
      {"images/atten_7.vki", asString(WriteOrDie(narrow))},
      {"lights/Light_A", std::string("\x03" "atten_200\0", 11)},
      {"lights/light_b", std::string("\x01" "atten_300\0", 11)},
      {"lights/light_c", std::string("\x01" "atten_7\0", 9)},
      {"lights/broken", std::string("\x01" "atten_7")},
      {"lights/empty", std::string()},
  });
  sandbox.Start();
  // Column numbers below count from an empty atlas, whatever ran before.
  R_FreeLightDefs();
  EXPECT_EQ(R_LoadLightDef("missing"), nullptr);
  EXPECT_EQ(R_LoadLightDef("empty"), nullptr);
  EXPECT_EQ(R_LoadLightDef("broken"), nullptr);
  // A definition that fails to load must not use up atlas width.
  EXPECT_EQ(R_AttenuationAtlasUsedWidth(), 0);
  gfx_light_def_t *a = R_LoadLightDef("Light_A");
  ASSERT_NE(a, nullptr);
  // The name is kept in lower case, whatever case was asked for.
  EXPECT_EQ(a->name, "light_a");
  EXPECT_EQ(a->samplerState, 3);
  EXPECT_NE(a->attenuation, nullptr);
  EXPECT_EQ(a->row.size(), 200u * 4);
  EXPECT_EQ(a->atlasColumn, 1);
  gfx_light_def_t *b = R_LoadLightDef("light_b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->atlasColumn, 203);
  // The same sum as in the column test, reached through a load: 504 are used and a 7-wide image
  // needs 9. The definitions already loaded are still used below.
  EXPECT_EQ(DropError([] { R_LoadLightDef("light_c"); }),
            "Total pixel width of all attenuation textures plus 2 border pixels is 513 > 512");
  // The atlas row holds each definition's texels between its borders.
  std::vector<uint32_t> row(ATTENUATION_ATLAS_WIDTH, 0);
  R_CopyLightDefToAttenuationAtlas(a, 1, row.data(), ATTENUATION_ATLAS_WIDTH);
  R_CopyLightDefToAttenuationAtlas(b, 1, row.data(), ATTENUATION_ATLAS_WIDTH);
  auto argb = [](const uint8_t *p) {
    // The casts come before the shifts because a byte promotes to int, where an alpha of 128 or
    // more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(row[0], argb(a->row.data()));
  EXPECT_EQ(row[1], argb(a->row.data()));
  EXPECT_EQ(row[200], argb(a->row.data() + 199 * 4));
  EXPECT_EQ(row[201], argb(a->row.data() + 199 * 4));
  EXPECT_EQ(row[202], argb(b->row.data()));
  // The right border of the second one: its last texel is at 203 + 299 = 502.
  EXPECT_EQ(row[503], argb(b->row.data() + 299 * 4));
  EXPECT_EQ(row[504], 0u);
  R_FreeLightDefs();
  EXPECT_EQ(R_AttenuationAtlasUsedWidth(), 0);
}
}  // namespace

namespace {
TEST(LightDefs, RegistrationTableAndTheDefault) {
  SpineTestInitCore();
  RawFiles raw;
  vkfixture::FsSandbox sandbox;
  std::vector<vkfixture::ZipMember> members = {{"lights/light_dynamic", std::string("\x01\0", 2)}};
  // With the default this makes 65 files, one more than the table holds. They name no image and so
  // cost two border texels apiece, 128 for a full table, so the count runs out well before the
  // atlas does.
  for (int i = 0; i < MAX_LIGHT_DEFS; ++i) members.push_back({"lights/l" + std::to_string(i), std::string("\x02\0", 2)});
  sandbox.WriteBaseArchive(members);
  sandbox.Start();
  R_FreeLightDefs();
  gfx_light_def_t *first = R_RegisterLightDef("L0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(R_RegisterLightDef("l0"), first);  // any case finds the loaded one
  gfx_light_def_t *fallback = R_RegisterLightDef("no_such_light");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name, "light_dynamic");
  // Missing names share the default's single entry, so they do not use up the table.
  EXPECT_EQ(R_RegisterLightDef("another_missing"), fallback);
  // Two in the table so far; 62 more fill it, the next distinct one is refused.
  for (int i = 1; i < MAX_LIGHT_DEFS - 1; ++i) ASSERT_NE(R_RegisterLightDef(("l" + std::to_string(i)).c_str()), nullptr);
  PrintCapture capture;
  EXPECT_EQ(DropError([] { R_RegisterLightDef("l63"); }),
            "Can't load light def l63; 64 unique light defs already loaded");
  // The list follows the order of registration; the default stands second because the first
  // missing name brought it in.
  EXPECT_NE(capture.Text().find("Loaded light defs:\n  l0\n  light_dynamic\n  l1\n"), std::string::npos);
  // A full table still answers for names it holds.
  EXPECT_EQ(R_RegisterLightDef("L5"), R_RegisterLightDef("l5"));
  R_FreeLightDefs();
}

TEST(LightDefs, MissingDefaultIsADropError) {
  SpineTestInitCore();
  RawFiles raw;
  vkfixture::FsSandbox sandbox;
  // With an empty archive the fallback fails as well as the name asked for, which leaves nothing
  // to return.
  sandbox.WriteBaseArchive({});
  sandbox.Start();
  R_FreeLightDefs();
  EXPECT_EQ(DropError([] { R_RegisterLightDef("anything"); }), "Can't load the default light def 'light_dynamic'");
  R_FreeLightDefs();
}
}  // namespace

#include "gfx/gfx_world.h"
#include "gfx/r_light_dynamic.h"
#include "vkiwriter/lightdefs.h"

namespace {
TEST(LightDefs, PrimaryLightsRegisterWhatTheyNameAndTheSecondaryRowCarriesTheAtlas) {
  SpineTestInitCore();
  RawFiles raw;
  vkfixture::FsSandbox sandbox;
  vkiwriter::Image a = MakeImage(IMG_FORMAT_ARGB32, 4, 1, 1, IMAGE_FLAG_NOMIPMAPS, 3);
  auto asString = [](const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); };
  sandbox.WriteBaseArchive({
      {"images/atten_4.vki", asString(WriteOrDie(a))},
      {"lights/light_dynamic", std::string("\x01\0", 2)},
      {"lights/spot_a", std::string("\x02" "atten_4\0", 9)},
  });
  sandbox.Start();
  R_FreeLightDefs();
  // Registered first, so the default takes atlas columns 0 and 1 ahead of the named lights.
  R_RegisterDefaultLightDef();
  ASSERT_EQ(R_RegisteredLightDefs().size(), 1u);
  // Every added dynamic light takes the default.
  gfx_world_t world{};
  world.primaryLights.assign(4, com_primary_light_t{});
  world.primaryLights[2].name = "Spot_A";
  world.primaryLights[3].name = "not_there";
  R_RegisterPrimaryLightDefs(&world);
  ASSERT_EQ(world.primaryLightDefs.size(), 4u);
  // Lights 0 and 1 were given no name and get null, so readers of this array, indexed like
  // primaryLights, must allow for it.
  EXPECT_EQ(world.primaryLightDefs[0], nullptr);
  EXPECT_EQ(world.primaryLightDefs[1], nullptr);
  ASSERT_NE(world.primaryLightDefs[2], nullptr);
  EXPECT_EQ(world.primaryLightDefs[2]->name, "spot_a");
  // After the default's two border texels (it names no image).
  EXPECT_EQ(world.primaryLightDefs[2]->atlasColumn, 3);
  ASSERT_NE(world.primaryLightDefs[3], nullptr);
  EXPECT_EQ(world.primaryLightDefs[3]->name, "light_dynamic");
  // Scale 1: border, the four texels, border, written as B, G, R, A bytes; the rest untouched.
  std::vector<uint8_t> row(16 * 4, 7);
  R_WriteAttenuationAtlasRow(row.data(), 16, 1);
  const std::vector<uint8_t> &texels = world.primaryLightDefs[2]->row;
  for (int t = 2; t < 8; ++t) {
    // Clamping gives the borders their neighbour's texel: t = 2 reads texel 0 and t = 7 reads
    // texel 3.
    const int from = std::clamp(t - 3, 0, 3);
    EXPECT_EQ(row[4 * t + 0], texels[4 * from + 2]) << t;
    EXPECT_EQ(row[4 * t + 1], texels[4 * from + 1]) << t;
    EXPECT_EQ(row[4 * t + 2], texels[4 * from + 0]) << t;
    EXPECT_EQ(row[4 * t + 3], texels[4 * from + 3]) << t;
  }
  // The default has no texels to copy, so its columns keep the filler.
  EXPECT_EQ(row[0], 7);
  EXPECT_EQ(row[4 * 8], 7);
  R_FreeLightDefs();
}

TEST(LightDefWriter, DescriptionsAndFiles) {
  std::vector<vkiwriter::LightDef> defs;
  std::string error;
  ASSERT_TRUE(vkiwriter::ParseLightDefs("# c\nlightdef light_dynamic 3 falloff # tail\n\nlightdef b 0 img\n", &defs,
                                        &error))
      << error;
  ASSERT_EQ(defs.size(), 2u);
  const std::vector<uint8_t> file = vkiwriter::WriteLightDef(defs[0]);
  r_light_def_file_t parsed;
  // The written bytes go back through the engine's parser, so writer and reader must agree on the
  // layout.
  ASSERT_TRUE(R_ParseLightDefFile(file.data(), file.size(), &parsed));
  EXPECT_EQ(parsed.samplerState, 3);
  EXPECT_EQ(parsed.imageName, "falloff");
  // The sampler must fit one byte and be a number to its last character, and blank lines count
  // towards the line number.
  const struct {
    const char *text, *error;
  } bad[] = {
      {"lightdef a 256 img\n", "line 1: the sampler state is a number from 0 to 255"},
      {"\nlightdef a 1x img\n", "line 2: the sampler state is a number from 0 to 255"},
      {"lightdef a/b 1 img\n", "line 1: names are letters, digits and '_' (at most 63)"},
      {"light a 1 img\n", "line 1: expected: lightdef NAME SAMPLER_STATE IMAGE"},
      {"lightdef a 1\n", "line 1: expected: lightdef NAME SAMPLER_STATE IMAGE"},
  };
  for (const auto &c : bad) {
    std::vector<vkiwriter::LightDef> out;
    EXPECT_FALSE(vkiwriter::ParseLightDefs(c.text, &out, &error)) << c.text;
    // The same string serves every case, so a failure has to replace the earlier message, not add
    // to it.
    EXPECT_EQ(error, c.error) << c.text;
  }
}
}  // namespace

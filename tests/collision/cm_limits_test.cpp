/*
 * Loads one damaged map after another and checks the drop error that each raises. A valid small
 * world is built once as a list of lumps; each table case copies the list, damages the copy,
 * assembles it into a map and loads it under a path of its own. The damage is written at byte
 * offsets into the lumps' records, so the table depends on the record layouts and on what the
 * small world holds. The undamaged lumps are loaded last, which shows that the errors come from
 * the damage. Null and empty map names are tried separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cm_map_load.h"
#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"

namespace {

using mapwriter::BspLump;
using Lumps = std::vector<BspLump>;

// Writes the lowest byte first. at() throws when the offset lies beyond the lump, so a wrong
// offset in a case cannot write elsewhere. Negative fields are passed cast to unsigned: -2 is
// stored as fe ff ff ff.
void PutU32(BspLump *lump, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) lump->bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// Keeps the low 16 bits of v and leaves the bytes after them alone, so one half of a four-byte
// brush record can change without the other.
void PutU16(BspLump *lump, size_t at, uint32_t v) {
  lump->bytes.at(at) = static_cast<uint8_t>(v), lump->bytes.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const BspLump *lump, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(lump->bytes.at(at + i)) << (8 * i);
  return v;
}
// Removes every lump with the id, and does nothing if there is none. Pointers got from L before
// the call must not be used after it.
void Drop(Lumps &lumps, uint32_t id) {
  lumps.erase(std::remove_if(lumps.begin(), lumps.end(), [&](const BspLump &l) { return l.id == id; }), lumps.end());
}
// Drops the old lump first so that the id stays unique. The new one goes to the end, so the order
// of the list may change.
void Set(Lumps &lumps, uint32_t id, std::vector<uint8_t> bytes) {
  Drop(lumps, id);
  lumps.push_back({id, std::move(bytes)});
}
BspLump *L(Lumps &lumps, uint32_t id) { return fixtures::FindLump(lumps, id); }

// Index of the first AABB tree record with (or without) children.
size_t TreeWithChildren(Lumps &lumps, bool children) {
  // Records are 32 bytes long, and byte 26 being nonzero counts as having children.
  BspLump *trees = L(lumps, 36);
  for (size_t i = 0; i < trees->bytes.size() / 32; ++i)
    if ((trees->bytes[i * 32 + 26] != 0) == children) return i;
  // No match gives the same answer as a match at record 0, so the cases need a small world with
  // both kinds of record.
  return 0;
}

struct Case {
  const char *what;
  // Edits a copy of the good lumps in place, so no case sees another's damage.
  std::function<void(Lumps &)> corrupt;
  std::string error;  // exact text, or a part of it when partial
  bool partial;
};

class CollisionLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  // Held for its lifetime alone: a fixture object is made for each test, so this is built before
  // the test's body runs and destroyed after it.
  fixtures::GameFiles files_;
};

TEST_F(CollisionLimits, BadFilesAreDropErrors) {
  // An error text is split after \x15 where the next letter is a hex digit, since \x15CMod would
  // be read with C as part of the escape. Some fields are tried with two kinds of bad value: in
  // lump 29, 70000 does not fit 16 bits and has its own message, while 500 fits but names none of
  // the 8 brushes and gives an error that names the lump.
  const Case cases[] = {
      {"no materials", [](Lumps &l) { Drop(l, 0); }, "\x15Map with no materials", false},
      {"unterminated material name", [](Lumps &l) { memset(L(l, 0)->bytes.data(), 'm', 64); }, "lump 0:", true},
      {"no planes", [](Lumps &l) { Drop(l, 4); }, "\x15Map with no planes", false},
      {"too many planes", [](Lumps &l) { Set(l, 4, std::vector<uint8_t>(65537 * 16, 0)); },
       "\x15Number of planes exceeds 65536", false},
      {"edge counts", [](Lumps &l) { L(l, 6)->bytes.pop_back(); },
       "\x15"
       "CMod_LoadBrushes: bad number of side edge counts: 48 != 49",
       false},
      {"vertex counts", [](Lumps &l) { L(l, 22)->bytes.pop_back(); },
       "\x15"
       "CMod_LoadBrushes: bad number of brush verts counts: 7 != 8",
       false},
      {"too many brushes",
       [](Lumps &l) {
         // Each record is a side count of 6 and material 0. Together they ask for 393216 sides
         // where lump 5 holds 49, so the expected text also shows that the brush count is refused
         // before the missing sides are.
         std::vector<uint8_t> brushes;
         for (int i = 0; i < 65536; ++i) brushes.insert(brushes.end(), {6, 0, 0, 0});
         Set(l, 8, brushes);
         // One zero per brush, so that the lump still matches the number of brushes and does not
         // raise the vertex count error instead.
         Set(l, 22, std::vector<uint8_t>(65536, 0));
       },
       "\x15"
       "CMod_LoadBrushes: cm.numBrushes exceeded",
       false},
      {"brush material", [](Lumps &l) { PutU16(L(l, 8), 4 * 2 + 2, 7); },
       "\x15"
       "CMod_LoadBrushes: bad materialNum: 7",
       false},
      {"side material", [](Lumps &l) { PutU32(L(l, 5), 8 * 3 + 4, 9); },
       "\x15"
       "CMod_LoadBrushes: bad materialNum: 9",
       false},
      {"axial material beyond 16 bits",
       [](Lumps &l) {
         L(l, 0)->bytes.resize(32769 * 72, 0);  // nameless materials up to index 32768
         // Side 2 is one of brush 0's six axial sides. 32768 is one past the signed 16-bit
         // maximum; since a material with that index now exists, only its width is left to refuse.
         PutU32(L(l, 5), 8 * 2 + 4, 32768);
       },
       "\x15"
       "CMod_LoadBrushes: axialMaterialNum exceeded",
       false},
      {"edge offset beyond 16 bits",
       [](Lumps &l) {
         // One more brush of 136 sides with 255 edges each: side 129 starts beyond 32767.
         L(l, 8)->bytes.insert(L(l, 8)->bytes.end(), {136, 0, 0, 0});
         // Keeps one corner count per brush, as the vertex count check demands.
         L(l, 22)->bytes.push_back(0);
         for (int s = 0; s < 136; ++s) {
           // Sides 0, 2 and 4 get 0 and sides 1, 3 and 5 get 1, a box from 0 to 1 on each axis
           // that is not inverted. From side 6 on the same four bytes are a plane index, and 0.0f
           // is all zero bits, so it reads as plane 0.
           const float bound = s < 6 ? static_cast<float>(s & 1) : 0.0f;
           uint8_t record[8] = {};
           memcpy(record, &bound, 4);
           L(l, 5)->bytes.insert(L(l, 5)->bytes.end(), record, record + 8);
           // Side 128 starts at 128 * 255 = 32640, which still fits, and side 129 at 32895, which
           // does not.
           L(l, 6)->bytes.push_back(255);
         }
       },
       "\x15"
       "CMod_LoadBrushes: maximum edge offset exceeded",
       false},
      {"leaf brush list beyond 16 bits",
       [](Lumps &l) {
         // Leaf 0 lists brush 0 32768 times: equal bounds cannot be split.
         Set(l, 29, std::vector<uint8_t>(32768 * 4, 0));
         // The brush count is at offset 16 of each 24-byte leaf record. All are cleared, then leaf
         // 0 alone gets 32768, one more than a signed 16-bit count holds.
         for (size_t i = 0; i < L(l, 28)->bytes.size(); i += 24) PutU32(L(l, 28), i + 16, 0);
         PutU32(L(l, 28), 16, 32768);
       },
       "\x15"
       "CMod_PartionLeafBrushes_r: leafBrushCount exceeded",
       false},
      {"too few sides", [](Lumps &l) { PutU16(L(l, 8), 0, 5); }, "lump 8:", true},
      {"more sides than records", [](Lumps &l) { PutU16(L(l, 8), 4 * 7, 9); }, "lump 5:", true},
      {"inverted brush", [](Lumps &l) { PutU32(L(l, 5), 8 * (6 * 3 + 2), 0x43960000); }, "lump 5:", true},  // min y 300
      {"brush bound not a number", [](Lumps &l) { PutU32(L(l, 5), 8 * 1, 0x7fc00000); }, "lump 5:", true},
      {"side plane", [](Lumps &l) { PutU32(L(l, 5), 8 * 30, 5000); }, "lump 5:", true},
      {"adjacent side", [](Lumps &l) { L(l, 7)->bytes[0] = 6; }, "lump 7:", true},
      {"brush corners", [](Lumps &l) { L(l, 22)->bytes[7] = 200; }, "lump 22:", true},
      {"leaf brush 16 bits", [](Lumps &l) { PutU32(L(l, 29), 0, 70000); },
       "\x15"
       "CMod_LoadLeafBrushes: brushIndex exceeded",
       false},
      {"leaf brush", [](Lumps &l) { PutU32(L(l, 29), 0, 500); }, "lump 29:", true},
      {"no leafs", [](Lumps &l) { Drop(l, 28); }, "\x15Map with no leafs", false},
      {"leaf cluster", [](Lumps &l) { PutU32(L(l, 28), 0, 40000); },
       "\x15"
       "CMod_LoadLeafs: cluster exceeded",
       false},
      {"leaf tree index", [](Lumps &l) { PutU32(L(l, 28), 4, 70000); },
       "\x15"
       "CMod_LoadLeafs: firstCollAabbIndex exceeded",
       false},
      {"leaf tree count", [](Lumps &l) { PutU32(L(l, 28), 8, 70000); },
       "\x15"
       "CMod_LoadLeafs: collAabbCount exceeded",
       false},
      {"leaf tree range", [](Lumps &l) { PutU32(L(l, 28), 8, 60000); }, "lump 28:", true},
      {"leaf cluster below none", [](Lumps &l) { PutU32(L(l, 28), 0, static_cast<uint32_t>(-2)); }, "lump 28:", true},
      {"leaf brush range", [](Lumps &l) { PutU32(L(l, 28), 16, 60000); }, "lump 28:", true},
      {"no submodels", [](Lumps &l) { Drop(l, 37); },
       "\x15Map with no brush models (should at least have the world model)", false},
      {"too many submodels", [](Lumps &l) { Set(l, 37, std::vector<uint8_t>(16384 * 48, 0)); },
       "\x15MAX_SUBMODELS exceeded", false},
      {"submodel tree index", [](Lumps &l) { PutU32(L(l, 37), 48 + 32, 70000); },
       "\x15"
       "CMod_LoadSubmodels: firstCollAabbIndex exceeded",
       false},
      {"submodel tree count", [](Lumps &l) { PutU32(L(l, 37), 48 + 36, 70000); },
       "\x15"
       "CMod_LoadSubmodels: collAabbCount exceeded",
       false},
      {"submodel brush 16 bits", [](Lumps &l) { PutU32(L(l, 37), 48 + 40, 70000); },
       "\x15"
       "CMod_LoadSubmodelBrushNodes: leafBrushes exceeded",
       false},
      {"submodel brush", [](Lumps &l) { PutU32(L(l, 37), 48 + 40, 60000); }, "lump 37:", true},
      {"no nodes", [](Lumps &l) { Drop(l, 27); }, "\x15Map has no nodes", false},
      {"node child 16 bits", [](Lumps &l) { PutU32(L(l, 27), 4, 40000); },
       "\x15"
       "CMod_LoadNodes: children exceeded",
       false},
      {"node child", [](Lumps &l) { PutU32(L(l, 27), 4, 30000); }, "lump 27:", true},
      {"node leaf", [](Lumps &l) { PutU32(L(l, 27), 8, static_cast<uint32_t>(-30000)); }, "lump 27:", true},
      {"node plane", [](Lumps &l) { PutU32(L(l, 27), 0, 5000); }, "lump 27:", true},
      {"node cycle", [](Lumps &l) { PutU32(L(l, 27), 4, 0); }, "leads back", true},
      {"node cycle through a child", [](Lumps &l) { PutU32(L(l, 27), 36 + 8, 0); }, "leads back", true},
      {"node tree too deep",
       [](Lumps &l) {
         BspLump chain{27, std::vector<uint8_t>(36 * 1100, 0)};
         for (uint32_t i = 0; i < 1100; ++i) {
           // Each node's first child is the next node and its second is a leaf; the last node has
           // two leaves. Children only point forward, so the chain is refused for its depth and
           // not as a cycle.
           PutU32(&chain, 36 * i + 4, i + 1 < 1100 ? i + 1 : static_cast<uint32_t>(-1));
           PutU32(&chain, 36 * i + 8, static_cast<uint32_t>(-1));
         }
         Set(l, 27, chain.bytes);
       },
       "deeper than 1024", true},
      {"tree material", [](Lumps &l) { PutU16(L(l, 36), 24, 50); }, "lump 36:", true},
      {"tree children", [](Lumps &l) { PutU32(L(l, 36), 32 * TreeWithChildren(l, true) + 28, 5000); },
       "lump 36:", true},
      {"tree cycle", [](Lumps &l) { PutU32(L(l, 36), 32 * TreeWithChildren(l, true) + 28, 0); }, "leads back", true},
      {"tree partition", [](Lumps &l) { PutU32(L(l, 36), 32 * TreeWithChildren(l, false) + 28, 99); },
       "lump 36:", true},
      {"triangle vertex", [](Lumps &l) { PutU16(L(l, 32), 2, 9); }, "lump 32:", true},
      {"partial triangle", [](Lumps &l) { L(l, 32)->bytes.resize(L(l, 32)->bytes.size() - 2); }, "lump 32:", true},
      {"partition vertex", [](Lumps &l) { PutU16(L(l, 21), 0, 9); }, "lump 21:", true},
      {"walkable bits", [](Lumps &l) { Drop(l, 33); }, "lump 33:", true},
      {"partition triangles", [](Lumps &l) { PutU32(L(l, 35), 20 + 4, 7); }, "lump 35:", true},
      {"partition borders", [](Lumps &l) { PutU32(L(l, 35), 8, 0x7ffffff0); }, "lump 35:", true},
      {"partition indices", [](Lumps &l) { PutU32(L(l, 35), 12, 0xffffffffu); }, "lump 35:", true},
      {"visibility rows", [](Lumps &l) { PutU32(L(l, 38), 4, 1000); }, "lump 38:", true},
      {"visibility header",
       [](Lumps &l) {
         // Three bytes end inside the first of the header's 32-bit values.
         Set(l, 38, {1, 0, 0});
       },
       "lump 38:", true},
      {"leaf cluster beyond visibility", [](Lumps &l) { PutU32(L(l, 38), 0, 1); }, "lump 28:", true},
  };
  const std::vector<BspLump> good = mapwriter::BuildLumps(fixtures::SmallWorld());
  // The side offsets in the table rely on brush 0 having six sides, its count being the low half
  // of its record. The cast is needed only because FindLump takes a list it could change; nothing
  // is written.
  ASSERT_EQ(GetU32(fixtures::FindLump(const_cast<Lumps &>(good), 8), 0) & 0xffff, 6u);
  int serial = 0;
  for (const Case &c : cases) {
    Lumps lumps = good;
    c.corrupt(lumps);
    // With a path of its own for each case, the check that the error names the map cannot be met
    // by text left from an earlier case.
    const std::string path = "maps/mp/cm_bad" + std::to_string(++serial) + ".d3dbsp";
    SCOPED_TRACE(c.what);
    const std::string error = DropError([&] { cmload::LoadCollision(path, mapwriter::AssembleBsp(31, lumps)); });
    if (c.partial) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;  // names the map
      // For an empty error this reads the terminating zero, so the check fails without reading out
      // of bounds.
      EXPECT_EQ(error[0], '\x15') << c.what;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_EQ(cm.inUse, 0) << c.what;
    // No CM_Unload is needed here, unlike after the good load, because the failed load must
    // already have left inUse at 0.
    Com_CleanupBsp();
  }
  // The untouched map loads.
  cmload::LoadCollision("maps/mp/cm_good.d3dbsp", mapwriter::AssembleBsp(31, good));
  EXPECT_EQ(cm.inUse, 1);
  CM_Unload();
  Com_CleanupBsp();
}

TEST_F(CollisionLimits, NullName) {
  RecoveryPoint recovery;
  uint32_t checksum;
  EXPECT_THROW(CM_LoadMap(nullptr, &checksum), com_error_exception_t);
  // Read before the reset below clears the error state. This text has no leading \x15, unlike
  // those in the table.
  EXPECT_STREQ(Com_GetErrorMessage(), "CM_LoadMap: NULL name");
  Com_ResetErrorState();
  // For the empty name only the throw is checked, not its text.
  EXPECT_THROW(CM_LoadMap("", &checksum), com_error_exception_t);
  Com_ResetErrorState();
}

}  // namespace

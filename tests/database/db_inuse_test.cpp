// Worlds that are still in use refuse to be unloaded: a fatal error rather than a dangling world.
#include <gtest/gtest.h>

#include <string>

#include "collision/collision_public.h"
#include "database/com_bsp.h"
#include "database/db_internal.h"
#include "gfx/gfx_public.h"

namespace {
struct InUseCase {
  xasset_type_t type;
  const char *message;
};

class WorldInUse : public testing::TestWithParam<InUseCase> {};

// Where the in-use state lives depends on the type: the collision and com maps carry it in their
// own inUse field, while a gfx map counts as in use when loadedWorld points at it.
xasset_header_t RecordInUse(xasset_type_t type, col_map_t &col, com_map_t &com, bool inUse) {
  xasset_header_t header{};
  col.inUse = com.inUse = inUse ? 1 : 0;
  loadedWorld = nullptr;
  if (type == ASSET_TYPE_COM_MAP) {
    header.comMap = &com;
  } else if (type == ASSET_TYPE_GFX_MAP) {
    // Static because the returned header, and loadedWorld in the in-use case, keep its address
    // after this function returns.
    static gfx_map_t world{};
    header.gfxMap = &world;
    if (inUse) loadedWorld = &world;
  } else {
    header.colMap = &col;
  }
  return header;
}
}  // namespace

TEST_P(WorldInUse, UnloadWhileInUseIsFatalAndAfterwardsQuiet) {
  const InUseCase c = GetParam();
  col_map_t col{};
  com_map_t com{};
  DB_RunReleaseHook(c.type, RecordInUse(c.type, col, com, false));  // not in use: nothing happens
  // RecordInUse sits inside the death-test statement, so it runs in the child process and the
  // flags set here never reach the parent. The child must exit with code 1 and print the message.
  EXPECT_EXIT(DB_RunReleaseHook(c.type, RecordInUse(c.type, col, com, true)), testing::ExitedWithCode(1), c.message);
  loadedWorld = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Worlds, WorldInUse,
                         testing::Values(InUseCase{ASSET_TYPE_COL_MAP_SP, "Cannot unload collision while it is in use"},
                                         InUseCase{ASSET_TYPE_COL_MAP_MP, "Cannot unload collision while it is in use"},
                                         InUseCase{ASSET_TYPE_COM_MAP, "Cannot unload world while it is in use"},
                                         InUseCase{ASSET_TYPE_GFX_MAP, "Cannot unload bsp while it is in use"}),
                         [](const testing::TestParamInfo<InUseCase> &info) {
                           // Test names must be unique, so no two cases may share a type.
                           return std::string("type") + std::to_string(info.param.type);
                         });

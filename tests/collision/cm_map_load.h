#pragma once
// Loading written maps in the collision tests the way the server's spawn does without fast files;
// DropError gives the drop error a load ends in.
#include <cstdint>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/map_fixture.h"

namespace cmload {

// Loads the map file at the game path into the common map and the collision map.
inline void LoadMapFile(const std::string &path, uint32_t *checksum = nullptr) {
  Com_LoadBsp(path.c_str());
  uint32_t sum;
  CM_LoadMap(path.c_str(), checksum ? checksum : &sum);
}

// Writes a map image to the game path, then loads it.
inline void LoadCollision(const std::string &path, const std::vector<uint8_t> &image, uint32_t *checksum = nullptr) {
  fixtures::WriteFileBytes(path, image);
  LoadMapFile(path, checksum);
}

}  // namespace cmload

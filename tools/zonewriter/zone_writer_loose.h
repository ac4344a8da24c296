#pragma once
// Zone writer: technique sets and materials the renderer's loose loaders made (their compiled
// programs, routing, arguments, state and tables), described for a zone.
#include <map>

#include "database/database_public.h"
#include "zonewriter/zone_writer_gfx.h"

namespace zonewriter {

// Shares what two sets of one writer hold in common (techniques, declarations, shaders) by the
// loaded records' addresses, so each is written once.
class LooseDescriber {
 public:
  std::shared_ptr<TechsetDesc> Techset(const techset_t &set);
  // The material's plain image, tables and texture entries (their images are the caller's) with
  // its technique set.
  MaterialDesc Material(const material_t &material);

 private:
  std::map<const void *, std::shared_ptr<void>> shared_;
  template <typename T, typename F>
  std::shared_ptr<T> Shared(const void *key, F make);
};

}  // namespace zonewriter

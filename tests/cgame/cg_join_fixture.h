#pragma once
// The in-process client's frames until its player is in the game and alive (and `more` holds, when
// given), for the client game's end-to-end tests; false after 3000 frames.
#include <functional>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "fixtures/spine_test_support.h"

namespace vkfixture {

inline bool RunUntilPlayerIsIn(const std::function<bool()> &more = {}) {
  constexpr int kClientActive = 10;
  for (int frame = 0; frame < 3000; ++frame) {
    Com_RunFrame();
    if (clientUIActives[0].connectionState == kClientActive && cgArray[0].snap && cgArray[0].snap->ps.pm_type == 0 &&
        cgArray[0].snap->ps.stats[0] > 0 && (!more || more()))
      return true;
  }
  return false;
}

}  // namespace vkfixture

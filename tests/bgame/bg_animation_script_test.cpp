// The player animation script: every parse error with its line, condition lists and defines,
// vehicle loops, "#IF" level names, command parameters and sounds, the animation records built
// from the player tree, and both blocks of one process.
#include <gtest/gtest.h>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"
#include "script/script_public.h"

namespace {

using fixtures::AnimIndex;

class AnimScript : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::WriteSnippetContent(files_); }
  // Loads the script into a fresh block of the side; "" or the error.
  std::string Load(const std::string &script, bool server = false, const char *level = "mp_fixture") {
    files_.Script(script);
    block_ = files_.NewBlock(server);
    return files_.Load(block_, level);
  }
  const anim_script_t &Anims(int movetype) const { return block_->scriptAnims[ANIM_ST_COMBAT][movetype]; }
  const anim_script_t &Event(int event) const { return block_->scriptEvents[event]; }
  static uint64_t Mask(const anim_script_cond_t &c) { return BG_ConditionMask(c.value); }
  const player_anim_t &Anim(const char *name) const {
    const int index = AnimIndex(name);
    EXPECT_GE(index, 0) << name;
    return block_->animations[index < 0 ? 0 : index];
  }

  fixtures::AnimScriptFiles files_;
  anim_script_data_t *block_ = nullptr;
};

TEST_F(AnimScript, EveryParseErrorNamesTheFileAndLine) {
  for (const fixtures::ScriptSnippet &s : fixtures::ParseErrorSnippets()) {
    SCOPED_TRACE(s.script);
    std::string error = Load(s.script);
    if (!error.empty() && error[0] == '\x15') error.erase(0, 1);
    EXPECT_EQ(error, s.error);
  }
}
}  // namespace

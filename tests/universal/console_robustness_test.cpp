// Random texts through every text routine of the console: nothing may crash, hang, or write past
// a buffer (run under the address sanitizer to see the last).
#include <cstring>
#include <string>

#include "console_fixture.h"

namespace {
// The engine's own generator: x = x * 214013 + 2531011, result (x >> 16) & 0x7fff.
struct Lcg {
  uint32_t x;
  int Next() {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every run. From
    // 12345 the first state is 2644521496, which is 40352 after the shift and 7584 after the mask.
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7fff);
  }
};

std::string RandomText(Lcg &rng, int maxLen) {
  static const char alphabet[] = "ab\\\"/*;\n\r\t {}[]-?,.e1 09";
  const int len = rng.Next() % (maxLen + 1);
  std::string s;
  for (int i = 0; i < len; ++i) {
    const int r = rng.Next();
    // The alphabet's terminator is left out of the range, and the raw byte runs from 1 to 255, so
    // no text is cut short by a zero byte.
    s += (r & 7) ? alphabet[r % (sizeof(alphabet) - 1)] : static_cast<char>(1 + r % 255);
  }
  return s;
}
}  // namespace

class RobustnessTest : public ConsoleTest {};

TEST_F(RobustnessTest, RandomTextsThroughEveryRoutine) {
  Lcg rng{12345};
  // One enumeration has no choices and the other has two, so the index lookups below meet an empty
  // list as well as a short one.
  const dvar_t *e = Dvar_RegisterEnum("r_enum", nullptr, 0, 0, "");
  static const char *choices[] = {"a", "bb", nullptr};
  const dvar_t *e2 = Dvar_RegisterEnum("r_enum2", choices, 0, 0, "");
  ::testing::internal::CaptureStdout();  // the info-string refusals print
  for (int iter = 0; iter < 3000; ++iter) {
    const std::string text = RandomText(rng, 400);
    const std::string other = RandomText(rng, 40);

    // Cmd_EndTokenizedString below must close this in each round; the nesting check at the end of
    // the test fails if a level stays open.
    Cmd_TokenizeStringToStack(&cmd_args, text.c_str(), 1 + rng.Next() % 512);
    for (int i = 0; i < Cmd_Argc(); ++i) ASSERT_LT(strlen(Cmd_GetArg(i)), static_cast<size_t>(CMD_TEXT_POOL));
    char args[64];
    Cmd_ArgsBuffer(0, args, sizeof(args));
    Cmd_EndTokenizedString();

    for (int mode = 0; mode < 3; ++mode) {
      Com_BeginParseSession("random");
      if (mode == 1) Com_SetSpaceDelimited(false);
      if (mode == 2) Com_SetCSV(true);
      const char *cursor = text.c_str();
      // The cursor becomes null at the end of the text. The bound of 2000 turns a parser that
      // stops advancing into a failure instead of a hang, as the text has at most 400 characters.
      for (int guard = 0; cursor && guard < 2000; ++guard) {
        if (guard & 1) Com_ParseOnLine(&cursor);
        else Com_Parse(&cursor);
        if (cursor && (guard & 3) == 3) Com_SkipRestOfLine(&cursor);
      }
      ASSERT_EQ(cursor, nullptr) << "parser did not reach the end";
      Com_EndParseSession();
    }

    Com_Filter(other.c_str(), text.c_str());
    Com_Filter(text.c_str(), other.c_str());
    Com_WildcardCompare(other.c_str(), text.c_str());

    char info[MAX_INFO_STRING] = "";
    I_strncpyz(info, text.c_str(), sizeof(info));
    Info_ValueForKey(info, other.c_str());
    Info_SetValueForKey(info, other.c_str(), text.c_str());
    ASSERT_LT(strlen(info), static_cast<size_t>(MAX_INFO_STRING));
    Info_RemoveKey(info, other.c_str());
    const char *pairs = info;
    // Keys and values can be far longer than 16 bytes, so the size limits passed to Info_NextPair
    // come into play.
    char key[16], value[16];
    for (int guard = 0; guard < 600 && *pairs; ++guard) Info_NextPair(&pairs, key, sizeof(key), value, sizeof(value));

    for (int type = 0; type < DVAR_TYPE_COUNT; ++type) {
      dvar_domain_t domain{};
      Dvar_StringToValue(static_cast<dvar_type_t>(type), text.c_str(), domain);
    }
    Dvar_IndexStringToEnumString(e, other.c_str());
    Dvar_IndexStringToEnumString(e2, other.c_str());

    // Com_Compress rewrites its argument in place, so it gets a copy and the later calls still see
    // the original text.
    std::string copy = text;
    Com_Compress(copy.data());
    char path[64];
    I_strncpyz(path, other.c_str(), sizeof(path));
    Com_DefaultCfgExtension(path, sizeof(path));
    char clean[512];
    I_strncpyz(clean, text.c_str(), sizeof(clean));
    I_CleanString(clean);
    I_DrawStrlen(text.c_str());
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(cmd_args.nesting, -1);
}

TEST_F(RobustnessTest, RandomConsoleLines) {
  Lcg rng{777};
  Dvar_RegisterInt("r_int", 1, 0, 10, 0, "");
  for (int iter = 0; iter < 500; ++iter) {
    static const char *commands[] = {"set r_x ",  "toggle r_int ", "r_int ",   "seta r_y ",
                                     "dvarlist ", "wait ",         "vstr r_x "};
    const std::string line = std::string(commands[rng.Next() % 7]) + RandomText(rng, 60);
    Capture([&] {
      Cbuf_AddText(0, (line + "\n").c_str());
      // Four passes, since a wait in the line can hold text back beyond the first one.
      for (int i = 0; i < 4; ++i) Cbuf_Execute(0, 0);
    });
  }
  EXPECT_EQ(cmd_args.nesting, -1);
}

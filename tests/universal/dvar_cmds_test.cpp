/*
 * Drives the dvar console commands by sending command text through the console and comparing the
 * printed output or the state the dvars end in. Dvars go into the fresh registry the fixture
 * builds, and the pointer a registration returns is read again after later commands have changed
 * the value. Helpers that format configuration lines, info strings and dvar lists are called
 * directly. Tests that write a configuration file start a file system sandbox first, then read the
 * file back. Output is often matched as a whole, so wording and spacing are part of what is
 * checked.
 */
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_fixture.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {
// The null entry ends the list. A choice's position is its value, so low is 0 and high is 2.
const char *kLevels[] = {"low", "medium", "high", nullptr};
}

class DvarCmdsTest : public ConsoleTest {};

TEST_F(DvarCmdsTest, QueryAndSetByName) {
  Dvar_RegisterInt("t_query", 2, 0, 5, 0, "query");
  // Each value is followed by ^7, so a colour code inside a value cannot tint the text after it.
  EXPECT_EQ(Run("t_query"), "\"t_query\" is: \"2^7\" default: \"2^7\"\n  Domain is any integer from 0 to 5\n");
  Run("T_QUERY 4");
  EXPECT_EQ(Dvar_GetIntByName("t_query"), 4);
  Dvar_RegisterString("t_words", "", 0, "");
  // The value is rebuilt from the separate words with one space between them, so the runs of
  // spaces are lost.
  Run("t_words several   words  here");
  EXPECT_STREQ(Dvar_GetStringByName("t_words"), "several words here");
  EXPECT_THAT(Run("no_such_thing"), HasSubstr("Unknown command \"no_such_thing\""));
}

TEST_F(DvarCmdsTest, SetFamily) {
  struct Case {
    const char *command, *output;
  } usage[] = {
      {"set", "USAGE: set <variable> <value>\n"},
      {"set onlyname", "USAGE: set <variable> <value>\n"},
      {"seta x", "USAGE: seta <variable> <value>\n"},
      {"sets x", "USAGE: sets <variable> <value>\n"},
      {"setu x", "USAGE: setu <variable> <value>\n"},
      {"set \"a-b\" 1", "invalid variable name: a-b\n"},
      {"reset", "USAGE: reset <variable>\n"},
      {"setfromdvar a", "USAGE: setfromdvar <dest_dvar> <source_dvar>\n"},
      {"setfromdvar a missing", "dvar 'missing' doesn't exist\n"},
      {"setdvartotime", "USAGE: set <variable>\n"},
      {"setfromlocString x", "USAGE: setFromLocalizedString <variable> <string>\n"},
      {"toggle", "USAGE: toggle <variable> <optional value sequence>\n"},
      {"togglep", "USAGE: togglep <variable> <optional value sequence>\n"},
      {"toggle nothing", "toggle failed: dvar 'nothing' not found.\n"},
      {"dvar_int a 1 5 1", "dvar a: min 5 should not be greater than max 1\n"},
      {"dvar_int a 1", "USAGE: dvar_int <name> <default> <min> <max>\n"},
      {"dvar_float a 1 5 1", "dvar a: min 5 should not be greater than max 1\n"},
      {"dvar_bool a", "USAGE: dvar_bool <name> <default>\n"},
  };
  for (const Case &c : usage) EXPECT_EQ(Run(c.command), c.output) << c.command;
  // Several refused commands above name a as the dvar to create; none of them may leave it behind.
  EXPECT_EQ(Dvar_FindVar("a"), nullptr);

  Run("seta t_arch 1");
  Run("sets t_sinfo 2");
  Run("setu t_uinfo 3");
  EXPECT_TRUE(Dvar_FindVar("t_arch")->flags & DVAR_ARCHIVE);
  EXPECT_TRUE(Dvar_FindVar("t_sinfo")->flags & DVAR_SERVERINFO);
  EXPECT_TRUE(Dvar_FindVar("t_uinfo")->flags & DVAR_USERINFO);
  Run("setfromdvar t_copy t_sinfo");
  EXPECT_STREQ(Dvar_GetStringByName("t_copy"), "2");
  Run("setfromlocString t_loc plain text");
  EXPECT_STREQ(Dvar_GetStringByName("t_loc"), "plain text");
  Run("setdvartotime t_time");
  // The time differs from run to run, so only the existence of the dvar is checked.
  EXPECT_NE(Dvar_FindVar("t_time"), nullptr);
  const dvar_t *r = Dvar_RegisterInt("t_reset", 3, 0, 9, 0, "");
  Run("set t_reset 7");
  // Goes back to the registered default 3, not to the value held before the last set.
  Run("reset t_reset");
  EXPECT_EQ(r->current.integer, 3);
}

TEST_F(DvarCmdsTest, Toggles) {
  // Both 0 and 1 lie in this domain, so a toggle moves between them: 3 is not 0, so it becomes 0,
  // and then 1.
  const dvar_t *i05 = Dvar_RegisterInt("t_i05", 3, 0, 5, 0, "");
  // Neither 0 nor 1 lies in 2 to 5, so the ends of the domain take their place: 2 becomes 5, 5
  // becomes 2, and 4 also goes to 2.
  const dvar_t *i25 = Dvar_RegisterInt("t_i25", 2, 2, 5, 0, "");
  const dvar_t *b = Dvar_RegisterBool("t_b", false, 0, "");
  const dvar_t *f = Dvar_RegisterFloat("t_f", 0.5f, 0.0f, 1.0f, 0, "");
  // Starts on the last choice, so a plain toggle wraps round to low. With the sequence 0 2 it
  // skips medium and goes from low to high and back.
  const dvar_t *e = Dvar_RegisterEnum("t_e", kLevels, 2, 0, "");
  // A sequence moves to the entry after the current value: b gives c, and c wraps to a. The value
  // x is not in the sequence, so the toggle starts at its first entry.
  const dvar_t *s = Dvar_RegisterString("t_s", "b", 0, "");
  struct Case {
    const char *command;
    const dvar_t *dvar;
    const char *after;
  } cases[] = {
      {"toggle t_i05", i05, "0"},   {"toggle t_i05", i05, "1"},   {"toggle t_i25", i25, "5"},
      {"toggle t_i25", i25, "2"},   {"set t_i25 4", i25, "4"},    {"toggle t_i25", i25, "2"},
      {"toggle t_b", b, "1"},       {"toggle t_f", f, "0"},       {"toggle t_f", f, "1"},
      {"toggle t_e", e, "low"},     {"toggle t_s a b c", s, "c"}, {"toggle t_s a b c", s, "a"},
      {"set t_s x", s, "x"},        {"toggle t_s a b c", s, "a"}, {"toggle t_e 0 2", e, "high"},
      {"toggle t_e 0 2", e, "low"},
  };
  for (const Case &c : cases) {
    // The cases share their dvars and run in order, each starting from the value the one before
    // left, so moving a row changes what later rows expect.
    Run(c.command);
    EXPECT_STREQ(Dvar_DisplayableValue(c.dvar), c.after) << c.command;
  }
  EXPECT_EQ(Run("toggle t_s"), "'toggle' with no arguments makes no sense for dvar 't_s'\n");
  // The table left t_b at 1, so this toggle gives 0; unlike toggle, togglep prints the new value.
  EXPECT_EQ(Run("togglep t_b"), "t_b toggled to 0\n");
}

TEST_F(DvarCmdsTest, ConsoleRegistration) {
  Run("set t_ext 7");
  // The text 7 from the earlier set is converted to an integer and clamped to the maximum 5. The
  // default 1 given here does not replace it.
  Run("dvar_int t_ext 1 0 5");
  const dvar_t *ext = Dvar_FindVar("t_ext");
  EXPECT_EQ(ext->type, DVAR_TYPE_INT);
  EXPECT_EQ(ext->current.integer, 5);
  EXPECT_STREQ(ext->description, "External Dvar");
  // This dvar belongs to code, so a console registration of another type is refused with a
  // message, while one of the same type passes silently.
  Dvar_RegisterFloat("t_float", 1, 0, 2, 0, "");
  EXPECT_EQ(Run("dvar_int t_float 1 0 5"), "dvar 't_float' is not an integer dvar\n");
  EXPECT_EQ(Run("dvar_bool t_float 1"), "dvar 't_float' is not a boolean dvar\n");
  EXPECT_EQ(Run("dvar_float t_float 1 0 5"), "");
  Run("dvar_bool t_newbool 1");
  EXPECT_TRUE(Dvar_GetBoolByName("t_newbool"));
  Run("dvar_float t_newfloat 0.5 0 1");
  EXPECT_EQ(Dvar_FindVar("t_newfloat")->current.value, 0.5f);
  // A later registration by code converts the console-created dvar.
  Dvar_RegisterBool("t_newbool", false, DVAR_ARCHIVE, "code");
  EXPECT_FALSE(Dvar_FindVar("t_newbool")->flags & DVAR_EXTERNAL);
}

TEST_F(DvarCmdsTest, ListAndDump) {
  // Each flag has its own column in the list and a blank where it is not set, so zz_flags shows a
  // gap between A and C just where zz_latch shows its L.
  Dvar_RegisterInt("zz_flags", 1, 0, 9, DVAR_SERVERINFO | DVAR_USERINFO | DVAR_ROM | DVAR_ARCHIVE | DVAR_CHEAT, "");
  const dvar_t *latch = Dvar_RegisterInt("zz_latch", 1, 0, 9, DVAR_LATCH, "");
  Run("set zz_latch 2");
  const std::string list = Run("dvarlist zz_");
  // The total covers the whole registry, not only the names that match the filter, so it is asked
  // for here and not written as a number.
  const std::string total = "\n" + std::to_string(Dvar_GetCount()) + " total dvars\n";
  EXPECT_EQ(list, "SUR A C zz_flags \"1\"\n     L  zz_latch \"1\"\n" + total);
  const std::string dump = Run("dvardump zz_");
  EXPECT_EQ(dump, "=============================== DVAR DUMP ========================================\n"
                  "      zz_flags \"1\"\n"
                  "      zz_latch \"1\" -- latched \"2\"\n" +
                      std::string("\n") + std::to_string(Dvar_GetCount()) + " total dvars\n" +
                      std::to_string(Dvar_GetCount()) +
                      " dvar indexes\n"
                      "=============================== END DVAR DUMP =====================================\n");
  EXPECT_EQ(latch->current.integer, 1);
  // Nothing reaches the log channel while the log is off.
  EXPECT_EQ(Capture([] { Dvar_Dump(CON_CHANNEL_LOGFILEONLY, nullptr); }), "");
}

TEST_F(DvarCmdsTest, SecretsNeverShowInClear) {
  Run("set rcon_password hunter2");
  const dvar_t *rcon = Dvar_FindVar("rcon_password");
  ASSERT_NE(rcon, nullptr);
  EXPECT_TRUE(Dvar_IsSecret(rcon));
  EXPECT_STREQ(rcon->current.string, "hunter2");
  // Commands that print values: a query, the two listings and a toggle that reports its result.
  // The last one also moves the value from hunter2 to x.
  struct Case {
    const char *command;
  } cases[] = {{"rcon_password"}, {"dvarlist rcon"}, {"dvardump rcon"}, {"togglep rcon_password hunter2 x"}};
  for (const Case &c : cases) {
    const std::string out = Run(c.command);
    EXPECT_THAT(out, Not(HasSubstr("hunter2"))) << c.command;
  }
  // The togglep above left the value at x, so this is a real change back to hunter2 and not a set
  // that finds nothing to do.
  EXPECT_THAT(Run("set rcon_password hunter2"), Not(HasSubstr("hunter2")));
  EXPECT_THAT(Run("rcon_password"), HasSubstr("\"rcon_password\" is: \"<set>^7\" default: \"<set>^7\""));
  const dvar_t *socks = Dvar_RegisterString("net_socksPassword", "", DVAR_ARCHIVE, "SOCKS password");
  Dvar_SetString(socks, "key");
  EXPECT_TRUE(Dvar_IsSecret(socks));
  // A copy of a secret stays secret.
  Run("setfromdvar t_leak net_socksPassword");
  EXPECT_TRUE(Dvar_IsSecret(Dvar_FindVar("t_leak")));
  // Archived secrets are not written to the configuration file.
  // Configuration files are written and read back through the file system of a sandbox.
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = "dvar_cmds_secret_" + std::to_string(getpid()) + ".cfg";
  fileHandle_t f = FS_FOpenFileWrite(path.c_str());
  ASSERT_NE(f, 0);
  // The dvar carries the archive flag and holds a value, so the empty file below can only come
  // from its being secret.
  Dvar_WriteSingleVariable(socks, &f);
  FS_FCloseFile(f);
  void *text = nullptr;
  EXPECT_EQ(FS_ReadFile(path.c_str(), &text), 0);
  FS_FreeFile(text);
}

TEST_F(DvarCmdsTest, EchoedLinesMaskWhatASecretIsGiven) {
  Dvar_RegisterString("t_key", "", 0, "");
  Dvar_MarkSecret(Dvar_FindVar("t_key"));
  // The mark replaces everything from the first value word to the end of that command; the
  // command, the name, their case and their spacing stay as typed. A semicolon outside quotes ends
  // the command, so in the line with t_key abc only abc and the space after it are replaced, and
  // the set that follows is kept.
  struct Case {
    const char *line;
    const char *echo;
  } cases[] = {
      {"rcon_password hunter2", "rcon_password <set>"},
      {"set rcon_password hunter2 and more", "set rcon_password <set>"},
      {"SETA  RCON_PASSWORD \"hunter 2\"", "SETA  RCON_PASSWORD <set>"},
      {"sets \"g_password\" x", "sets \"g_password\" <set>"},
      {"setu t_key x", "setu t_key <set>"},  // marked secret by us, not by name
      {"togglep rcon_password a b", "togglep rcon_password <set>"},
      {"toggle g_password", "toggle g_password"},
      {"echo 1; t_key abc ;set t_plain 2", "echo 1; t_key <set>;set t_plain 2"},
      {"set t_plain \"a;rcon_password x\"", "set t_plain \"a;rcon_password x\""},  // inside quotes
      {"rcon_password", "rcon_password"},                                          // the query shows the mark itself
      {"set rcon_password", "set rcon_password"},
      {"reset rcon_password", "reset rcon_password"},
      {"set t_plain hunter2", "set t_plain hunter2"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char echo[256];
    Dvar_MaskSecretsInLine(c.line, echo, sizeof(echo));
    EXPECT_STREQ(echo, c.echo) << c.line;
  }
  // A small buffer is filled and terminated, never overrun.
  char small[8];
  // The filler makes a write past the given size visible.
  memset(small, 'x', sizeof(small));
  // A size of 6 leaves room for the five characters of rcon_ and the terminator, so index 6 must
  // still hold the filler.
  Dvar_MaskSecretsInLine("rcon_password hunter2", small, 6);
  EXPECT_STREQ(small, "rcon_");
  EXPECT_EQ(small[6], 'x');
}

TEST_F(DvarCmdsTest, ConfigLinesReadBackAsOneCommand) {
  const dvar_t *s = Dvar_RegisterString("t_cfg", "", DVAR_ARCHIVE, "");
  // The value tries to close its own quotes and start new commands. Quotes, line breaks and the
  // backslash are dropped when the line is formatted; the semicolons can stay because they end up
  // inside the quotes.
  Dvar_SetString(s, "a\";quit;\nset t_evil 1;\"b\\");
  char line[256];
  ASSERT_TRUE(Dvar_FormatConfigLine("seta", s->name, s->current.string, line, sizeof(line)));
  EXPECT_STREQ(line, "seta t_cfg \"a;quit;set t_evil 1;b\"\n");
  // Cleared first, so the comparison below passes only if running the line really sets the value.
  Dvar_SetString(s, "");
  Run(line);
  EXPECT_STREQ(s->current.string, "a;quit;set t_evil 1;b");
  EXPECT_EQ(Dvar_FindVar("t_evil"), nullptr);
  // A name with a space would read back as two words, so no line is formatted for it.
  EXPECT_FALSE(Dvar_FormatConfigLine("seta", "bad name", "x", line, sizeof(line)));

  // Configuration files are written and read back through the file system of a sandbox.
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  const std::string path = "dvar_cmds_cfg_" + std::to_string(getpid()) + ".cfg";
  fileHandle_t f = FS_FOpenFileWrite(path.c_str());
  Dvar_RegisterInt("t_default", 4, 0, 9, 0, "");
  // Writes the current value with seta, while Dvar_WriteSingleDefault writes the default with set.
  Dvar_WriteSingleVariable(s, &f);
  Dvar_WriteSingleDefault(Dvar_FindVar("t_default"), &f);
  Dvar_WriteSingleDefault(Dvar_FindVar("sv_cheats"), &f);
  FS_FCloseFile(f);
  void *text = nullptr;
  ASSERT_GT(FS_ReadFile(path.c_str(), &text), 0);
  // sv_cheats is write-protected: its line would only be refused when read back.
  EXPECT_STREQ(static_cast<const char *>(text), "seta t_cfg \"a;quit;set t_evil 1;b\"\nset t_default \"4\"\n");
  FS_FreeFile(text);
}

TEST_F(DvarCmdsTest, InfoStrings) {
  Dvar_RegisterString("b_user", "x", DVAR_USERINFO, "");
  Dvar_RegisterString("a_user", "y", DVAR_USERINFO, "");
  Dvar_RegisterString("s_info", "z", DVAR_SERVERINFO, "");
  Dvar_RegisterString("name", "Player", 0, "");
  Dvar_RegisterString("com_playerProfile", "$$$", 0, "");
  // The info string carries this as clanAbbrev, with the ^1 colour code gone and only the first
  // two letters kept.
  Dvar_RegisterString("clanName", "^1ABCDE", 0, "");
  // The flagged dvars come in name order although b_user was registered first. The name and the
  // clan abbreviation follow them without carrying the user info flag.
  EXPECT_STREQ(Dvar_InfoString(DVAR_USERINFO), "\\a_user\\y\\b_user\\x\\name\\Player\\clanAbbrev\\AB");
  // A mask of two flags takes a dvar that has either of them.
  EXPECT_STREQ(Dvar_InfoString(DVAR_SERVERINFO | DVAR_SCRIPTINFO), "\\s_info\\z");
  // Each visited dvar appends to this buffer, so it has to start as an empty string.
  char big[BIG_INFO_STRING] = "";
  dvar_info_context_t context{DVAR_SERVERINFO, big};
  Dvar_ForEach(Dvar_InfoStringSingleBig, &context);
  EXPECT_STREQ(big, "\\s_info\\z");
}

TEST_F(DvarCmdsTest, ListFiles) {
  Dvar_RegisterInt("t_shock_a", 1, 0, 100, 0, "");
  Dvar_RegisterFloat("t_shock_b", 0.5f, 0, 10, 0, "");
  Dvar_RegisterString("t_shock_c", "def", 0, "");
  const char *names[] = {"t_shock_a", "t_shock_b", "t_shock_c"};
  char buffer[256] = "";
  ASSERT_TRUE(Dvar_WriteListToBuffer(names, 3, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "t_shock_a \"1\"\nt_shock_b \"0.5\"\nt_shock_c \"def\"\n");
  // The first line takes 14 characters and the second 16, so 20 bytes hold only the first.
  char small[20] = "";
  EXPECT_FALSE(Dvar_WriteListToBuffer(names, 3, small, sizeof(small)));
  EXPECT_STREQ(small, "t_shock_a \"1\"\n");  // the line that did not fit is not left half written
  // The 14 characters of the line plus the terminator.
  char exact[15] = "";
  EXPECT_TRUE(Dvar_WriteListToBuffer(names, 1, exact, sizeof(exact)));  // a line that fills it exactly

  // Runs parallel to names: a 1 marks a dvar the file may leave out, here t_shock_c.
  const uint8_t optional[] = {0, 0, 1};
  std::string out = Capture([&] {
    // A later line for the same dvar wins, so t_shock_a ends at 7; names match in any case and
    // words after the value are ignored. An unknown name gives a warning but does not make the
    // read fail.
    EXPECT_TRUE(Dvar_ReadListFromBuffer(names, optional, 3,
                                        "t_shock_a 5\nT_SHOCK_A 7 ignored\nunknown 3\nt_shock_b \"2.5\"\n", "x.shock"));
  });
  EXPECT_EQ(Dvar_GetIntByName("t_shock_a"), 7);
  EXPECT_EQ(Dvar_GetFloatByName("t_shock_b"), 2.5f);
  EXPECT_THAT(out, HasSubstr("WARNING: unknown dvar 'unknown' in file 'x.shock'\n"));
  out = Capture([&] { EXPECT_FALSE(Dvar_ReadListFromBuffer(names, optional, 3, "t_shock_b 1\n", "y.shock")); });
  EXPECT_THAT(out, HasSubstr("ERROR: the following dvars were not specified in file 'y.shock'\n"));
  EXPECT_THAT(out, HasSubstr("  t_shock_a\n"));
  EXPECT_THAT(out, Not(HasSubstr("t_shock_c")));
  EXPECT_EQ(Dvar_GetIntByName("t_shock_a"), 1);  // reset before reading
  // Without the optional array no name is required, so even an empty text is accepted.
  out = Capture([&] { EXPECT_TRUE(Dvar_ReadListFromBuffer(names, nullptr, 3, "", "z.shock")); });
  EXPECT_EQ(out, "");
}

// Numbers that overflow, empty names, NaN bounds and unknown names are refused with a message and
// change nothing; plain junk still reads as atoi reads it.
TEST_F(DvarCmdsTest, BadNumbersAndNamesAreRefused) {
  Dvar_RegisterInt("t_num", 85, 0, 1000, 0, "");
  // The domain is the full integer range, so a refusal here comes from reading the number and not
  // from the domain.
  Dvar_RegisterInt("t_wide", 5, INT_MIN, INT_MAX, 0, "");
  struct Case {
    const char *command;
    const char *printed;  // a part of the output
    const char *dvar;     // checked afterwards, or null
    const char *value;
  };
  const Case cases[] = {
      {"set t_num 99999999999", "'99999999999' is not a valid value for dvar 't_num'\n", "t_num", "85"},
      {"set t_wide 2147483648", "'2147483648' is not a valid value for dvar 't_wide'\n", "t_wide", "5"},
      {"set t_wide -2147483649", "'-2147483649' is not a valid value for dvar 't_wide'\n", "t_wide", "5"},
      {"set t_wide -2147483648", "", "t_wide", "-2147483648"},
      {"set t_wide 2147483647", "", "t_wide", "2147483647"},
      {"set t_num abc", "", "t_num", "0"},  // junk reads as 0, as atoi reads it
      {"set t_num 12abc", "", "t_num", "12"},
      {"set \"\" x", "invalid variable name: \n", nullptr, nullptr},
      {"dvar_int \"\" 1 0 2", "invalid variable name: \n", nullptr, nullptr},
      {"dvar_float t_nan 1 nan nan", "dvar t_nan: min nan and max nan must be numbers\n", nullptr, nullptr},
      {"dvar_float t_nan2 1 0 nan", "must be numbers\n", nullptr, nullptr},
      {"dvar_int t_big 1 0 99999999999", "dvar t_big: default, min and max must be 32-bit integers\n", nullptr,
       nullptr},
      {"reset t_nosuch", "reset failed: dvar 't_nosuch' not found.\n", nullptr, nullptr},
  };
  // Rows build on each other: t_num still holds 85 in the first row and is changed only by the abc
  // and 12abc rows.
  for (const Case &c : cases) {
    const std::string out = Run(c.command);
    EXPECT_THAT(out, HasSubstr(c.printed)) << c.command;
    // An empty substring matches any output, so the rows that must print nothing need this exact
    // check.
    if (!c.printed[0]) {
      EXPECT_EQ(out, "") << c.command;
    }
    if (c.dvar) {
      EXPECT_STREQ(Dvar_GetVariantStringByName(c.dvar), c.value) << c.command;
    }
  }
  EXPECT_EQ(Dvar_FindVar(""), nullptr);
  EXPECT_EQ(Dvar_FindVar("t_nan"), nullptr);
  EXPECT_EQ(Dvar_FindVar("t_nan2"), nullptr);
  EXPECT_EQ(Dvar_FindVar("t_big"), nullptr);
  // An external text that overflows becomes the domain's limit when its owner registers it.
  Run("set t_later 99999999999");
  EXPECT_EQ(Dvar_RegisterInt("t_later", 1, 0, 50, 0, "")->current.integer, 50);
}

/*
 * Checks how a configuration table is matched against a machine and applied to dvars, and when the
 * player is asked about a changed table or machine. The fixture saves the global sys_info,
 * replaces it with a made-up machine and registers the hardware dvars. Table cases then go through
 * Apply, which turns a fatal error into its text, while question cases go through Captured,
 * because a question shows up on stderr. Dvars live in one registry for the whole process, so
 * cases set the ones they depend on. The last case runs the real detection and restores sys_info
 * and the environment itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Overwrites just these three fields of the global sys_info; the others keep what they held. A
// description longer than the array is cut to fit by snprintf.
void SetMachine(double ghz, int mb, const char *gpu) {
  sys_info.configureGHz = ghz;
  sys_info.sysMB = mb;
  snprintf(sys_info.gpuDescription, sizeof(sys_info.gpuDescription), "%s", gpu);
}

// Runs the table; returns the fatal error's text, or "" when it applied.
std::string Apply(const std::string &table) {
  // The message is copied into a std::string before the error state is reset, so the returned text
  // no longer depends on that state, and the next call starts without an old error.
  try {
    RecoveryPoint recovery;
    Com_ApplyAutoConfigureText(0, false, table.c_str(), static_cast<int>(table.size()));
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    const std::string message = Com_GetErrorMessage();
    Com_ResetErrorState();
    return message;
  }
  return "";
}

// An empty result means that fn asked nothing. gtest allows one stderr capture at a time, so calls
// must not be nested.
std::string Captured(const std::function<void()> &fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// A missing dvar gives a readable text instead of null, so a failed string comparison prints
// something useful.
const char *Value(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? Dvar_DisplayableValue(dvar) : "<none>";
}

// Completes tables whose subject is the processor section. Without a matching gpu row, Apply would
// return the EXE_ERR_COULDNT_CONFIGURE error even when a processor row fits.
constexpr const char *kGpuSection = "gpu,t_gpu\n*,any\n";

class AutoConfigure : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initializer runs Dvar_Init once per process, however many cases use the fixture;
    // the comma expression merely supplies a value to store.
    static const bool registryUp = (Dvar_Init(), true);
    (void)registryUp;
    Com_InitParse();
    // Must come before SetMachine, or TearDown would put the made-up machine back.
    saved_ = sys_info;
    SetMachine(2.2, 1024, "ATI RADEON 9800 PRO");
    Sys_RegisterHardwareDvars();
    // Registered first, as the client does, so that setting it keeps its type.
    Dvar_SetInt(Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths"), 0);
    Sys_SetMessageBoxAnswer(-1);
  }
  // The machine and the prepared answer are global and would leak into later cases. Dvars created
  // by a table are not removed.
  void TearDown() override {
    sys_info = saved_;
    Sys_SetMessageBoxAnswer(-1);
  }
  sys_hardware_t saved_;
};

// The expected values agree with h = h * 31337 + byte, cut to 28 bits, plus 1. For "ab": 97 *
// 31337 + 98 + 1 = 3039788. For the byte 0xff, read as -1, the low 28 bits are 0x0fffffff, and
// adding 1 gives 0x10000000. The added 1 keeps a sum from being 0, which stands for nothing
// stored.
TEST_F(AutoConfigure, Checksum) {
  EXPECT_EQ(Com_ConfigureChecksum("", 0), 1);
  EXPECT_EQ(Com_ConfigureChecksum("ab", 2), 3039788);
  EXPECT_EQ(Com_ConfigureChecksum("\xff", 1), 0x10000000);  // bytes are signed
  EXPECT_EQ(Com_ConfigureChecksum("\x80\x80\x80", 3), 195248769);
}

// The figure is rounded to whole megabytes and stops at 1024. 4096 bytes short of 512 MB still
// gives 512, and 300.75 MB gives 301.
TEST_F(AutoConfigure, MemoryFigure) {
  const struct {
    uint64_t bytes;
    int mb;
  } cases[] = {{2ull << 30, 1024},
               {512ull << 20, 512},
               {(512ull << 20) - 4096, 512},
               {(1024ull << 20) + (1 << 19), 1024},
               {(300ull << 20) + (3 << 18), 301}};
  for (const auto &c : cases) EXPECT_EQ(Sys_MemoryFigureMB(c.bytes), c.mb) << c.bytes;
}

TEST_F(AutoConfigure, ProcessorRowChoice) {
  // 2.2 GHz gives the matching value 2.244 and 1024 MB the value 1032.
  EXPECT_EQ(Apply(std::string("cpu ghz,sys mb,t_cpu\n2.0,512,a\n2.0,1024,b\n2.4,256,c\n") + kGpuSection), "");
  // Row c needs 2.4 GHz, above 2.244, and drops out although it is the last. Rows a and b both fit
  // at 2.0 GHz, and the larger memory figure decides for b.
  EXPECT_STREQ(Value("t_cpu"), "b");
  // A 2 GB machine has the figure 1024 and reaches rows up to 1032 MB; of equal rows the first stays.
  SetMachine(1.0, Sys_MemoryFigureMB(2ull << 30), "x");
  EXPECT_EQ(Apply(std::string("cpu ghz,sys mb,t_cpu\n0,1033,big\n0,1032,first\n0,1032,second\n") + kGpuSection), "");
  EXPECT_STREQ(Value("t_cpu"), "first");
  // A machine below 128 MB is matched as 128; comment and empty lines are skipped; quoted fields.
  SetMachine(0.1, 64, "x");
  EXPECT_EQ(Apply(std::string("# comment, with a comma\r\n\r\ncpu ghz,sys mb,t_cpu\r\n#0,128,no\r\n0,128,\"q,1\"\r\n") +
                  kGpuSection),
            "");
  // The quotes are removed and the comma inside them does not split the field. Line ends are \r\n
  // in the first section and \n in kGpuSection, so both kinds are read within one table.
  EXPECT_STREQ(Value("t_cpu"), "q,1");
}

TEST_F(AutoConfigure, AppliedDvarsAndStoredHardware) {
  // Registered without flags, so the DVAR_ARCHIVE found later must come from applying the table.
  const dvar_t *existing = Dvar_RegisterInt("t_existing", 1, 0, 10, DVAR_NOFLAG, "test");
  const std::string table = "cpu ghz,sys mb,t_existing,t_created\n0,128,7,hello\ngpu,t_gpu\nradeon 9800,r98\n*,any\n";
  testing::internal::CaptureStdout();
  EXPECT_EQ(Apply(table), "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("========= autoconfigure\n"), std::string::npos);
  // The log names the figures of the chosen row, 0 GHz and 128 MB, not the machine's 2.2 GHz and
  // 1024 MB.
  EXPECT_NE(out.find("configure_mp.csv: using CPU configuration 0 GHz 128 MB\n"), std::string::npos);
  EXPECT_NE(out.find("configure_mp.csv: using GPU configuration \"radeon 9800\"\n"), std::string::npos);
  EXPECT_EQ(existing->current.integer, 7);
  EXPECT_TRUE(existing->flags & DVAR_ARCHIVE);
  const dvar_t *created = Dvar_FindVar("t_created");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->flags, DVAR_EXTERNAL | DVAR_ARCHIVE);
  EXPECT_STREQ(created->description, "External Dvar");
  EXPECT_STREQ(Value("t_gpu"), "r98");  // the first matching row, not the catch-all
  // The stored sum covers the whole text, gpu section included, so an edit to either section can
  // be noticed.
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), Com_ConfigureChecksum(table.c_str(), static_cast<int>(table.size())));
  EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), "ATI RADEON 9800 PRO");
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), 1024);
  EXPECT_NEAR(Dvar_GetFloatByName("sys_configureGHz"), 2.2f, 1e-6);
}

TEST_F(AutoConfigure, TableErrors) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x15c" would
  // be read as one escape. The "\x14" before "EXE_ERR" is split for the same reason.
  const std::string p = "\x15"
                        "configure_mp.csv: ";
  // One character over the limit of 31.
  const std::string longName(32, 'n');
  std::string manyNames = "cpu ghz,sys mb";
  // Adds d0 to d64, 65 names, one over the limit of 64.
  for (int i = 0; i < 65; ++i) manyNames += ",d" + std::to_string(i);
  // Value columns are counted from 0 after the two machine columns, so a row with one value for a
  // and b lacks column 1. The 3 GHz row fails because the machine reaches only 2.244, and the
  // message prints its 2.2 GHz as 2. Rows after a matching "*" are still checked, as the
  // "later,1,2" case shows.
  const struct {
    std::string table, error;
  } cases[] = {
      {"", p + "unexpected end-of-file\n"},
      {"ghz,sys mb\n", p + "\"cpu ghz\" should be the first column\n"},
      {"cpu ghz,mb\n", p + "\"sys mb\" should be the second column\n"},
      {"cpu ghz,sys mb," + longName + "\n", p + "dvar name \"" + longName + "\" longer than 31\n"},
      {manyNames + "\n", p + "more than 64 dvars\n"},
      {"cpu ghz,sys mb,a,b\n0,128,1\n", p + "missing entry in dvar value column 1\n"},
      {"cpu ghz,sys mb,a\n0,128," + std::string(32, 'v') + "\n",
       p + "entry '" + std::string(32, 'v') + "' in dvar value column 0 is longer than 31\n"},
      {"cpu ghz,sys mb,a\n0,128,1,2\n", p + "extra dvar value column(s): value = 2\n"},
      {"cpu ghz,sys mb,a\n-1,128,1\n", p + "cpu ghz -1 not allowed to be less than 0\n"},
      {"cpu ghz,sys mb,a\n0,127,1\n", p + "sys mb 127 not allowed to be less than 128\n"},
      {"cpu ghz,sys mb,a\n3,128,1\n" + std::string(kGpuSection), p + "\x14"
                                                                     "EXE_ERR_COULDNT_CONFIGURE\x15 2 GHz 1024 MB\n"},
      {"cpu ghz,sys mb,a\n0,128,1\n", p + "\x14"
                                          "EXE_ERR_COULDNT_CONFIGURE\x15 \"ATI RADEON 9800 PRO\"\n"},
      {"cpu ghz,sys mb,a\n0,128,1\ngpu,b\ngeforce,1\n", p + "\x14"
                                                            "EXE_ERR_COULDNT_CONFIGURE\x15 \"ATI RADEON 9800 PRO\"\n"},
      {"cpu ghz,sys mb,a\n0,128,1\ngpu,b\n*,1\n" + std::string(1022, 'f') + ",1\n",
       p + "\"find\" string is too long\n"},
      {"cpu ghz,sys mb,a\n0,128,1\ngpu,b\n*,1\nlater,1,2\n", p + "extra dvar value column(s): value = 2\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(Apply(c.table), c.error) << c.table;
  // A find string one character shorter is accepted.
  EXPECT_EQ(Apply("cpu ghz,sys mb,a\n0,128,1\ngpu,b\n*,1\n" + std::string(1020, 'f') + ",1\n"), "");
}

// Case is ignored and a run of blanks counts as one. A blank in the find string may skip a word
// such as "Mobile" but not a number: "geforce 8" rejects "GeForce 2 8800", and it rejects 7800
// because the 8 must start the number. "?" stands for exactly one character, while "*" can span
// "4" in "Quadro 4 FX".
TEST_F(AutoConfigure, FindStrings) {
  const struct {
    const char *find, *description;
    bool matches;
  } cases[] = {
      {"radeon 9800", "ATI RADEON 9800 PRO", true},
      {"radeon  \t9800", "Radeon 9800 XT", true},
      {"geforce 8", "NVIDIA GeForce 8800 GTX", true},
      {"geforce 8", "NVIDIA GeForce Mobile 8600", true},
      {"geforce 8", "NVIDIA GeForce 7800 GTX", false},
      {"geforce 8", "NVIDIA GeForce 2 8800", false},
      {"x?00", "Radeon X800", true},
      {"x?00", "Radeon X80", false},
      {"quadro*fx", "NVIDIA Quadro 4 FX", true},
      {"*", "", true},
      {"intel", "Unknown video card", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Com_ConfigureFindMatches(c.find, c.description), c.matches) << c.find << " / " << c.description;
}

TEST_F(AutoConfigure, ChangedTableQuestion) {
  Dvar_SetIntByName("sys_configSum", 0);
  std::string err = Captured([] { EXPECT_FALSE(Com_ConfigureSumChanged(1234)); });
  EXPECT_EQ(err, "");  // nothing stored yet: no question
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), 1234);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Com_ConfigureSumChanged(1234)); }), "");

  Sys_SetMessageBoxAnswer(SYS_MB_ANSWER_YES);
  err = Captured([] { EXPECT_TRUE(Com_ConfigureSumChanged(99)); });
  EXPECT_NE(err.find("WIN_CONFIGURE_UPDATED_BODY"), std::string::npos);
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), 99);

  // The prepared answer is still Yes, so false with an empty stderr means the question was
  // skipped, not answered with No.
  Dvar_SetIntByName("g_connectpaths", 2);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Com_ConfigureSumChanged(5)); }), "");
}

TEST_F(AutoConfigure, ChangedMachineQuestion) {
  // No record yet (a first start): nothing is asked and the machine is stored.
  Sys_RegisterHardwareDvars();
  Dvar_SetFloatByName("sys_configureGHz", 0.0f);
  Dvar_SetIntByName("sys_sysMB", 0);
  Dvar_SetStringByName("sys_gpu", "");
  SetMachine(2.2, 1024, "ATI RADEON 9800 PRO");
  Sys_SetMessageBoxAnswer(SYS_MB_ANSWER_YES);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Sys_HardwareChanged()); }), "");
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), 1024);
  EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), "ATI RADEON 9800 PRO");

  Sys_StoreHardwareConfig(77);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Sys_HardwareChanged()); }), "");
  // Small drifts are the same machine.
  SetMachine(2.2 * 1.05, 1024 + 32, "ATI RADEON 9800 PRO");
  // 2.31 GHz and 1056 MB are compared with the stored 2.2 GHz and 1024 MB. The answer is still
  // Yes, so false shows that nothing was asked.
  EXPECT_FALSE(Sys_HardwareChanged());

  // A new card: the question is asked; No still stores the new machine, so it is not asked again.
  SetMachine(2.2, 1024, "ATI RADEON 9800 XT");
  Sys_SetMessageBoxAnswer(SYS_MB_ANSWER_NO);
  std::string err = Captured([] { EXPECT_FALSE(Sys_HardwareChanged()); });
  EXPECT_NE(err.find("WIN_COMPUTER_CHANGE_BODY"), std::string::npos);
  EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), "ATI RADEON 9800 XT");
  // A changed machine also clears the table's sum; Com_ConfigureSumChanged then takes the next
  // table as the first one and does not ask a second question.
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), 0);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Sys_HardwareChanged()); }), "");

  Sys_SetMessageBoxAnswer(SYS_MB_ANSWER_YES);
  SetMachine(3.0, 1024, "ATI RADEON 9800 XT");
  EXPECT_TRUE(Sys_HardwareChanged());
  SetMachine(3.0, 512, "ATI RADEON 9800 XT");
  Dvar_SetIntByName("g_connectpaths", 2);
  EXPECT_EQ(Captured([] { EXPECT_FALSE(Sys_HardwareChanged()); }), "");
  // With g_connectpaths at 2 the halved memory raises no question, yet the new machine is stored.
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), 512);
}

TEST_F(AutoConfigure, ShippedTableFitsEveryMachine) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/content/main/configure_mp.csv", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string table = ss.str();
  // The first machine lies below 128 MB and has an unnamed card, so it needs the table's lowest
  // processor row and its catch-all gpu row. The r_aaSamples values come from the shipped table:
  // changing them there means changing them here.
  const struct {
    double ghz;
    int mb;
    const char *gpu;
    const char *aaSamples;
  } machines[] = {{0.3, 64, "Unknown video card", "1"},
                  {1.2, 512, "NVIDIA GeForce Mobile 8600", "2"},
                  {3.5, 1024, "NVIDIA GeForce GTX 280", "4"},
                  {2.0, 1024, "ATI Radeon HD 3870", "2"}};
  for (const auto &m : machines) {
    SetMachine(m.ghz, m.mb, m.gpu);
    EXPECT_EQ(Apply(table), "") << m.gpu;
    EXPECT_STREQ(Value("r_aaSamples"), m.aaSamples) << m.gpu;
  }
}

TEST(HardwareDetection, ThisMachine) {
  const sys_hardware_t saved = sys_info;
  // On the null device no driver is asked, so no video card is named whatever this machine has: the
  // test holds run by hand as under CTest, which sets the same.
  const char *gpu = getenv("VK_GPU");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedGpu = gpu ? gpu : "";
  setenv("VK_GPU", "null", 1);
  Sys_InitAffinityMasks();  // start-up sets the processor count up before detection
  Sys_DetectHardware();
  EXPECT_GE(sys_info.logicalCpuCount, 1);
  EXPECT_LE(sys_info.logicalCpuCount, 8);
  EXPECT_GE(sys_info.physicalCpuCount, 1);
  EXPECT_GE(sys_info.sysMB, 1);
  EXPECT_LE(sys_info.sysMB, 1024);
  EXPECT_GT(sys_info.cpuGHz, 0.1);
  EXPECT_LT(sys_info.cpuGHz, 20.0);
  EXPECT_GT(sys_info.configureGHz, 0.0);
  EXPECT_STRNE(sys_info.cpuName, "");
  EXPECT_NE(sys_info.cpuName[0], ' ');
  EXPECT_EQ(strlen(sys_info.cpuVendor), 12u);
  EXPECT_STREQ(sys_info.gpuDescription, "Unknown video card");
  // A variable that was absent is removed again, since set but empty is not the same as unset.
  if (gpu) setenv("VK_GPU", savedGpu.c_str(), 1);
  else unsetenv("VK_GPU");
  sys_info = saved;
}

}  // namespace

// Zone paths built from zone, mod and map names go through the file system's path checks.
#include <filesystem>
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"

TEST_F(DatabaseTest, ZonePathsFromModAndMapNamesPassTheFileSystemChecks) {
  const std::string appData = (root / "appdata").string();
  // Files that an unchecked name would reach, and the ones the names may reach.
  vkfixture::WriteFile((root / "zone" / "escape.ff").string(), "x");
  vkfixture::WriteFile((root / "escape.ff").string(), "x");
  vkfixture::WriteFile((root / "zone" / "english" / "MixedCase.ff").string(), "xyz");
  vkfixture::WriteFile(appData + "/mods/good/mod.ff", "x");
  vkfixture::WriteFile(appData + "/mods/good/modzone.ff", "x");
  vkfixture::WriteFile(appData + "/notmods/mod.ff", "x");
  vkfixture::WriteFile(appData + "/usermaps/mp_own/mp_own.ff", "x");
  vkfixture::WriteFile(appData + "/usermaps/mp_own/mp_own_load.ff", "x");
  vkfixture::WriteFile(appData + "/usermaps/mp_own/escape.ff", "x");

  struct Case {
    const char *game;
    const char *name;
    int source;
    bool exists;
  } cases[] = {
      {"", "mixedcase", 0, true},  // found whatever the case on the disk
      {"", "../escape", 0, false},
      {"", "..\\escape", 0, false},
      {"", "/etc/passwd", 0, false},
      {"", "c:escape", 0, false},
      {"", "bad\nname", 0, false},
      {"", "", 0, false},
      {"mods/good", "mod", 1, true},
      {"mods/good", "modzone", 1, true},
      {"", "mod", 1, false},
      {"notmods", "mod", 1, false},  // not a mod folder
      {"mods/../notmods", "mod", 1, false},
      {"mods/good/../../notmods", "mod", 1, false},
      {"", "mp_own", 2, true},
      {"", "mp_own_load", 2, true},
      {"", "mp_own/../../mods/good/mod", 2, false},
      {"", "../usermaps/mp_own/escape", 2, false},
  };
  for (const Case &c : cases) {
    Dvar_SetStringByName("fs_game", c.game);
    EXPECT_EQ(DB_FastFileExists(c.name, c.source), c.exists) << c.game << " / " << c.name << " / " << c.source;
  }
  Dvar_SetStringByName("fs_game", "");
  EXPECT_EQ(DB_GetFastFileSize(0, "MIXEDCASE"), 3);
  EXPECT_EQ(DB_GetFastFileSize(0, "../escape"), 0);
}

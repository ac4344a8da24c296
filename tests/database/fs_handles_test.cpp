#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using vkfixture::CaptureOutput;
using vkfixture::FileExists;
using vkfixture::FsSandbox;
using vkfixture::ReadWholeFile;
using vkfixture::WriteFile;
using vkfixture::WriteZip;
using vkfixture::ZipMember;

namespace {
std::string ReadAll(fs_handle_t f, int len) {
  std::string out(static_cast<size_t>(len), '\0');
  const int got = FS_Read(out.data(), len, f);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

const vkd_t *ArchiveNamed(const char *baseName) {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !strcmp(sp->archive->baseName, baseName)) return sp->archive;
  return nullptr;
}

std::string OpenAndRead(const char *qpath) {
  void *buf = nullptr;
  const int len = FS_ReadFile(qpath, &buf);
  if (len < 0) return "<missing>";
  std::string text(static_cast<const char *>(buf), static_cast<size_t>(len));
  FS_FreeFile(buf);
  return text;
}
}  // namespace

TEST(FsNames, SanitizeFilename) {
  struct Case {
    const char *in;
    const char *out;  // null: refused
  };
  const Case cases[] = {
      {"maps\\mp//x", "maps/mp/x"},
      {"/maps/mp/x", "maps/mp/x"},
      {"\\\\a\\b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b.", "a/b"},
      {"x.cfg", "x.cfg"},
      {"a/../b", nullptr},
      {"..", nullptr},
      {"c::x", nullptr},
  };
  char out[256];
  for (const Case &c : cases) {
    const bool ok = FS_SanitizeFilename(c.in, out, sizeof(out));
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    if (ok && c.out) {
      EXPECT_STREQ(out, c.out) << c.in;
    }
  }
  EXPECT_TRUE(FS_SanitizeFilename(std::string(255, 'a').c_str(), out, sizeof(out)));
  EXPECT_FALSE(FS_SanitizeFilename(std::string(256, 'a').c_str(), out, sizeof(out)));
  EXPECT_EQ(FS_FilenameCompare("Main\\A:b", "main/a/B"), 0);
  EXPECT_NE(FS_FilenameCompare("main/a", "main/b"), 0);
}

TEST(FsNames, OutsidePathsStayInsideTheGameFolders) {
  struct Case {
    const char *path;
    bool download;
  };
  const Case cases[] = {
      {"mods/mine/z_mod.vkd", true}, {"usermaps/mp_x/mp_x.ff", true},  {"usermaps/mp_x/mp_x_load.ff", true},
      {"mods/mine/z.exe", false},    {"main/vk_00.vkd", false},        {"mods/../main/vk_00.vkd", false},
      {"/mods/mine/z.vkd", false},   {"mods/mine/../../z.vkd", false}, {"c:/mods/mine/z.vkd", false},
      {"mods/z.vkd", false},         {"usermaps/x.ff", false},         {"mods//mine/z.vkd", false},
  };
  for (const Case &c : cases) EXPECT_EQ(FS_IsDownloadPathAllowed(c.path), c.download) << c.path;
  EXPECT_TRUE(FS_IsValidGameFolder(""));
  EXPECT_TRUE(FS_IsValidGameFolder("mods/mine"));
  EXPECT_FALSE(FS_IsValidGameFolder("mods/.."));
  EXPECT_FALSE(FS_IsValidGameFolder("main"));
}

TEST(FsHandles, LookupOrderCaseAndSeparators) {
  FsSandbox box;
  box.WriteBaseArchive({{"Maps/MP/Shared.txt", "from archive"}, {"only/archive.txt", "archived"}});
  WriteFile(box.base + "/main/maps/mp/shared.txt", "loose main");
  WriteFile(box.user + "/players/Profiles/Name/Settings.CFG", "player cfg");
  box.Start();
  EXPECT_EQ(OpenAndRead("maps\\mp//SHARED.txt"), "from archive");
  EXPECT_EQ(OpenAndRead("/only/archive.txt"), "archived");
  EXPECT_EQ(OpenAndRead("profiles/name/settings.cfg"), "player cfg");
  EXPECT_EQ(OpenAndRead("only/../archive.txt"), "<missing>");
  EXPECT_EQ(FS_FOpenFileRead("only/archive.txt", nullptr), 1);
  EXPECT_EQ(FS_FOpenFileRead("only/nothing.txt", nullptr), -1);
}

TEST(FsHandles, LooseFilesInTheMainFolderFollowThePureRules) {
  FsSandbox box;
  box.WriteBaseArchive({{"maps/mp/packed.d3dbsp", "packed"}});
  WriteFile(box.base + "/main/config_mp.cfg", "cfg");
  WriteFile(box.base + "/main/maps/mp/x.d3dbsp", "loose map");
  WriteFile(box.base + "/main/english/maps/mp/y.d3dbsp", "localized map");
  box.Start();
  fs_handle_t f = 0;
  std::string out = CaptureOutput([&] { EXPECT_EQ(FS_FOpenFileRead("maps/mp/x.d3dbsp", &f), -2); });
  EXPECT_EQ(f, 0);
  EXPECT_EQ(out, "Error: maps/mp/x.d3dbsp must be in an VKD or not in the main directory\n");
  EXPECT_EQ(OpenAndRead("config_mp.cfg"), "cfg");
  EXPECT_EQ(OpenAndRead("maps/mp/y.d3dbsp"), "localized map");
  EXPECT_EQ(FS_LooseFileMarker(), 0);

  const vkd_t *archive = ArchiveNamed("vk_00");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(FS_PureServerSetLoadedVkds(va("%i", archive->checksum), "vk_00"), 0);
  out = CaptureOutput([&] { EXPECT_EQ(FS_FOpenFileRead("maps/mp/x.d3dbsp", &f), -2); });
  EXPECT_EQ(out, "Error: maps/mp/x.d3dbsp must be in an VKD\n");
  EXPECT_EQ(OpenAndRead("config_mp.cfg"), "cfg");  // always allowed, even under a pure server
  EXPECT_EQ(OpenAndRead("maps/mp/packed.d3dbsp"), "packed");
}

TEST(FsHandles, ImpureArchivesAndTheLooseFallback) {
  FsSandbox box;
  box.WriteBaseArchive({{"maps/mp/only.d3dbsp", "only in archive"}, {"maps/mp/both.d3dbsp", "archive copy"}});
  WriteFile(box.user + "/players/maps/mp/both.d3dbsp", "loose copy");
  box.Start();
  EXPECT_EQ(FS_PureServerSetLoadedVkds("12345", "other_archive"), 0);
  EXPECT_EQ(OpenAndRead("maps/mp/both.d3dbsp"), "loose copy");
  fs_handle_t f = 0;
  try {
    FS_FOpenFileRead("maps/mp/only.d3dbsp", &f);
    FAIL() << "expected a drop error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_EQ(std::string(Com_GetErrorMessage()),
              "Impure client detected. Invalid .VKD files referenced!\n" + box.base + "/main/vk_00.vkd");
  }
  EXPECT_EQ(f, 0);
  fs_pureBypass = 1;
  EXPECT_EQ(OpenAndRead("maps/mp/only.d3dbsp"), "only in archive");
  fs_pureBypass = 0;
  FS_PureServerSetLoadedVkds("", "");
}

TEST(FsHandles, SharedAndPrivateReaders) {
  FsSandbox box;
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  box.WriteBaseArchive({{"data/big.bin", big}});
  box.Start();
  const vkd_t *archive = ArchiveNamed("vk_00");
  fs_handle_t a = 0, b = 0;
  ASSERT_EQ(FS_FOpenFileRead("data/big.bin", &a), static_cast<int>(big.size()));
  ASSERT_EQ(FS_FOpenFileRead("data/big.bin", &b), static_cast<int>(big.size()));
  EXPECT_EQ(fsh[a].privateReader, 0);
  EXPECT_EQ(fsh[b].privateReader, 1);
  EXPECT_EQ(archive->inUse, 1);
  EXPECT_EQ(ReadAll(a, 10), big.substr(0, 10));
  EXPECT_EQ(ReadAll(b, 20), big.substr(0, 20));
  EXPECT_EQ(ReadAll(a, 10), big.substr(10, 10));
  FS_FCloseFile(a);
  EXPECT_EQ(archive->inUse, 0);
  EXPECT_EQ(ReadAll(b, 30), big.substr(20, 30));
  // Seeking backwards restarts the member; forwards skips.
  EXPECT_EQ(FS_Seek(b, 5, FS_SEEK_SET), 0);
  EXPECT_EQ(ReadAll(b, 5), big.substr(5, 5));
  EXPECT_EQ(FS_Seek(b, 90000, FS_SEEK_SET), 0);
  EXPECT_EQ(FS_FTell(b), 90000);
  EXPECT_EQ(ReadAll(b, 5), big.substr(90000, 5));
  EXPECT_EQ(FS_Seek(b, -10, FS_SEEK_END), 0);
  EXPECT_EQ(ReadAll(b, 100), big.substr(big.size() - 10));
  EXPECT_EQ(FS_Seek(b, 1, FS_SEEK_END), -1);
  FS_FCloseFile(b);
  fs_handle_t c = 0;
  FS_FOpenFileRead("data/big.bin", &c);
  EXPECT_EQ(fsh[c].privateReader, 0);
  FS_FCloseFile(c);
}

TEST(FsHandles, ReferencedArchives) {
  FsSandbox box;
  box.WriteBaseArchive({{"maps/mp/x.d3dbsp", "map"}, {"localizedstrings/a.str", "s"}});
  box.Start();
  const vkd_t *archive = ArchiveNamed("vk_00");
  for (const char *name : {"default_mp.cfg", "localizedstrings/A.STR"}) {
    OpenAndRead(name);
    EXPECT_EQ(archive->referenced, 0) << name;
  }
  OpenAndRead("maps/mp/x.d3dbsp");
  EXPECT_EQ(archive->referenced, 1);
  const char *sums = nullptr, *names = nullptr;
  FS_ReferencedVkdChecksumsAndNames(&sums, &names);
  EXPECT_EQ(std::string(sums), std::to_string(archive->checksum) + " ");
  EXPECT_STREQ(names, "main/vk_00");
}

TEST(FsHandles, ReadFileAndTheLoadStack) {
  FsSandbox box;
  box.WriteBaseArchive({{"text.txt", "hello"}});
  box.Start();
  const int before = fs_loadStack;
  EXPECT_EQ(FS_ReadFile("text.txt", nullptr), 5);
  EXPECT_EQ(fs_loadStack, before);
  void *buf = nullptr;
  EXPECT_EQ(FS_ReadFile("text.txt", &buf), 5);
  EXPECT_EQ(fs_loadStack, before + 1);
  EXPECT_STREQ(static_cast<const char *>(buf), "hello");
  FS_FreeFile(buf);
  EXPECT_EQ(fs_loadStack, before);
  EXPECT_EQ(FS_ReadFile("missing.txt", &buf), -1);
  EXPECT_EQ(buf, nullptr);
  EXPECT_THROW(FS_ReadFile("", &buf), com_error_exception_t);
}

TEST(FsHandles, HandleRangesRunOut) {
  FsSandbox box;
  box.WriteBaseArchive({{"text.txt", "hello"}});
  box.Start();
  std::vector<fs_handle_t> open;
  for (int i = 0; i < 49; ++i) {
    fs_handle_t f = 0;
    FS_FOpenFileRead("default_mp.cfg", &f);
    ASSERT_GE(f, 1);
    ASSERT_LE(f, 49);
    open.push_back(f);
  }
  fs_handle_t f = 0;
  const std::string out = CaptureOutput([&] { EXPECT_THROW(FS_FOpenFileRead("text.txt", &f), com_error_exception_t); });
  EXPECT_NE(out.find("FILE  1: 'default_mp.cfg' 0x"), std::string::npos);
  EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                      "FS_HandleForFile: none free");
  for (fs_handle_t h : open) FS_FCloseFile(h);

  for (int i = 0; i < 10; ++i) {
    fs_handle_t s = 0;
    FS_FOpenFileRead("text.txt", &s, FS_THREAD_STREAM);
    EXPECT_EQ(s, 50 + i);
    open.push_back(s);
  }
  fs_handle_t s = 0;
  const std::string warn = CaptureOutput([&] { EXPECT_EQ(FS_FOpenFileRead("text.txt", &s, FS_THREAD_STREAM), -1); });
  EXPECT_EQ(s, 0);
  EXPECT_NE(warn.find("FS_HandleForFile: none free (1)\n"), std::string::npos);
  for (int i = 49; i < static_cast<int>(open.size()); ++i) FS_FCloseFile(open[i]);
  fs_handle_t image = 0;
  FS_FOpenFileRead("text.txt", &image, 7);  // unknown kinds use the image loader's handle
  EXPECT_EQ(image, 60);
  FS_FCloseFile(image);
}

TEST(FsHandles, WritingFiles) {
  FsSandbox box;
  box.WriteBaseArchive();
  box.Start();
  EXPECT_TRUE(FS_WriteFile("configs/out.cfg", "abc", 3));
  EXPECT_EQ(ReadWholeFile(box.base + "/main/configs/out.cfg"), "abc");
  fs_handle_t f = FS_FOpenFileWrite("logs/app.log", true);
  ASSERT_NE(f, 0);
  FS_Printf(f, "%s=%d\n", "value", 7);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadWholeFile(box.user + "/main/logs/app.log"), "value=7\n");
  f = FS_FOpenFileAppend("logs/app.log", true);
  FS_Write("more\n", 5, f);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadWholeFile(box.user + "/main/logs/app.log"), "value=7\nmore\n");
  std::string out = CaptureOutput([&] { EXPECT_EQ(FS_FOpenFileWrite("../escape.cfg"), 0); });
  EXPECT_NE(out.find("refusing to create relative path"), std::string::npos);
  EXPECT_FALSE(FileExists(box.base + "/escape.cfg"));
  EXPECT_FALSE(FS_WriteFile("../../escape.cfg", "x", 1));

  f = FS_SV_FOpenFileWrite("servercache.dat");
  ASSERT_NE(f, 0);
  FS_Write("sv", 2, f);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadWholeFile(box.user + "/servercache.dat"), "sv");
  EXPECT_EQ(FS_SV_FOpenFileWrite("../../outside.dat"), 0);
  // Without a per-user folder the write goes nowhere (it would land at the top of the disk).
  const std::string userFolder = Dvar_GetStringByName("fs_localAppData");
  Dvar_SetStringByName("fs_localAppData", "");
  EXPECT_EQ(FS_SV_FOpenFileWrite("vk_no_user_folder.dat"), 0);
  EXPECT_FALSE(FileExists("/vk_no_user_folder.dat"));
  Dvar_SetStringByName("fs_localAppData", userFolder.c_str());

  // The byte mode of FS_FOpenFileByMode records the size only for reading.
  ASSERT_GE(FS_FOpenFileByMode("configs/out.cfg", &f, FS_READ), 3);
  EXPECT_EQ(fsh[f].fileSize, 3);
  FS_FCloseFile(f);
  EXPECT_EQ(FS_FOpenFileByMode("configs/sync.cfg", &f, FS_APPEND_SYNC), 0);
  EXPECT_EQ(fsh[f].sync, 1);
  FS_Write("s", 1, f);
  EXPECT_EQ(ReadWholeFile(box.base + "/main/configs/sync.cfg"), "s");
  FS_FCloseFile(f);
}

TEST(FsHandles, ServerRootReadsAndRenames) {
  FsSandbox box;
  box.WriteBaseArchive();
  box.Start();
  WriteFile(box.base + "/baseonly.txt", "base");
  fs_handle_t f = 0;
  EXPECT_EQ(FS_SV_FOpenFileRead("baseonly.txt", &f), 0);  // homepath equals basepath: not tried
  EXPECT_EQ(f, 0);
  Dvar_SetString(fs_homepath, (box.root + "/home").c_str());
  EXPECT_EQ(FS_SV_FOpenFileRead("baseonly.txt", &f), 4);
  EXPECT_NE(f, 0);
  FS_FCloseFile(f);
  Dvar_SetString(fs_homepath, box.base.c_str());
  EXPECT_EQ(FS_SV_FOpenFileRead("../base/baseonly.txt", &f), 0);

  WriteFile(box.user + "/dl/tmp.vkd", "downloaded");
  WriteFile(box.user + "/mods/x/z.vkd", "old");
  const std::string out = CaptureOutput([] { FS_SV_Rename("dl/tmp.vkd", "mods/x/z.vkd"); });
  EXPECT_NE(out.find("FS_SV_Rename: replacing existing"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(box.user + "/mods/x/z.vkd"), "downloaded");
  EXPECT_FALSE(FileExists(box.user + "/dl/tmp.vkd"));

  WriteFile(box.user + "/players/a.txt", "a");
  FS_Rename("a.txt", "b.txt");
  EXPECT_EQ(ReadWholeFile(box.user + "/players/b.txt"), "a");
  EXPECT_TRUE(FS_DeleteFromPlayers("b.txt"));
  EXPECT_FALSE(FS_DeleteFromPlayers("b.txt"));
  EXPECT_FALSE(FS_DeleteFromPlayers(""));

  FS_CopyFile((box.user + "/mods/x/z.vkd").c_str(), (box.root + "/copy/deep/z.vkd").c_str());
  EXPECT_EQ(ReadWholeFile(box.root + "/copy/deep/z.vkd"), "downloaded");
}

TEST(FsHandles, OverWriteNeedsAnExistingLooseFile) {
  FsSandbox box;
  box.WriteBaseArchive({{"packed.txt", "p"}});
  WriteFile(box.base + "/main/loose.txt", "old");
  chmod((box.base + "/main/loose.txt").c_str(), 0444);
  box.Start();
  fs_handle_t f = FS_FOpenFileOverWrite("LOOSE.txt");
  ASSERT_NE(f, 0);
  FS_Write("new", 3, f);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadWholeFile(box.base + "/main/loose.txt"), "new");
  try {
    FS_FOpenFileOverWrite("packed.txt");
    FAIL();
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_STREQ(Com_GetErrorMessage(),
                 "FS_FOpenFileOverWrite: Failed to open packed.txt for writing.  It either does not exist or is in a "
                 "vkd file.");
  }
}

TEST(FsHandles, RestartClosesReadHandles) {
  FsSandbox box;
  box.WriteBaseArchive({{"text.txt", "hello"}});
  box.Start();
  fs_handle_t read = 0, member = 0;
  FS_FOpenFileByMode("text.txt", &read, FS_READ);
  FS_FOpenFileRead("text.txt", &member);
  const fs_handle_t write = FS_FOpenFileWrite("kept.txt");
  FS_Restart(0, 0);
  EXPECT_EQ(fsh[read].zip, nullptr);
  EXPECT_EQ(fsh[member].zip, nullptr);  // its archive was closed: the handle cannot outlive it
  EXPECT_NE(fsh[write].file, nullptr);  // writes stay open across a restart
  FS_FCloseFile(write);
}

TEST(FsCaseless, FindsFilesWhateverTheirCaseAndSeesNewOnes) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteFile(box.user + "/players/Late/Other.txt", "o");
  box.Start();
  EXPECT_EQ(FS_FOpenFileRead("late/file.txt", nullptr), -1);
  WriteFile(box.user + "/players/Late/File.TXT", "late");
  EXPECT_EQ(OpenAndRead("LATE/file.txt"), "late");
  char out[MAX_OSPATH];
  FS_ResolveCaseless((box.user + "/PLAYERS/late/missing/x.txt").c_str(), out, sizeof(out));
  EXPECT_EQ(std::string(out), box.user + "/players/Late/missing/x.txt");
}

TEST(FsHandles, ReadErrorsAreFatalExceptOnStreamHandles) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteFile(box.user + "/players/sound/stream.raw", "0123456789");
  box.Start();
  fs_handle_t stream = 0, main = 0;
  ASSERT_EQ(FS_FOpenFileRead("sound/stream.raw", &stream, FS_THREAD_STREAM), 10);
  ASSERT_EQ(FS_FOpenFileRead("sound/stream.raw", &main, FS_THREAD_MAIN), 10);
  // A stream open for writing only makes every read fail.
  const std::string path = box.root + "/unreadable";
  for (fs_handle_t f : {stream, main}) {
    fclose(fsh[f].file);
    fsh[f].file = fopen(path.c_str(), "wb");
  }
  char buf[4];
  EXPECT_EQ(FS_Read(buf, 4, stream), -1);
  EXPECT_THROW(FS_Read(buf, 4, main), com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                      "FS_Read: -1 bytes read");
  FS_FCloseFile(stream);
  FS_FCloseFile(main);
}

TEST(FsHandles, ReadsAtAnOffsetLeaveTheFilePositionAlone) {
  FsSandbox box;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('a' + i % 23);
  box.WriteBaseArchive({{"sound/packed.raw", bytes}});
  WriteFile(box.user + "/players/sound/loose.raw", bytes);
  box.Start();
  for (const char *name : {"sound/loose.raw", "sound/packed.raw"}) {
    fs_handle_t f = 0;
    ASSERT_EQ(FS_FOpenFileRead(name, &f, FS_THREAD_STREAM), 20000) << name;
    char head[3] = {};
    ASSERT_EQ(FS_Read(head, 2, f), 2);
    char buf[100];
    // Forward, backward, to the end and past it.
    const struct {
      int64_t offset;
      int length, got;
    } cases[] = {{15000, 100, 100}, {10, 50, 50}, {19950, 100, 50}, {20000, 10, 0}};
    for (const auto &c : cases) {
      ASSERT_EQ(FS_ReadAt(f, c.offset, buf, c.length), c.got) << name << " at " << c.offset;
      EXPECT_EQ(std::string(buf, static_cast<size_t>(c.got)), bytes.substr(static_cast<size_t>(c.offset), c.got))
          << name;
    }
    EXPECT_EQ(FS_ReadAt(f, -1, buf, 4), -1);
    EXPECT_EQ(FS_ReadAt(0, 0, buf, 4), -1);
    if (fsh[f].file) {
      // A loose file's own position is where the plain read left it.
      ASSERT_EQ(FS_Read(head, 2, f), 2);
      EXPECT_EQ(std::string(head, 2), bytes.substr(2, 2)) << name;
    }
    FS_FCloseFile(f);
  }
}

TEST(FsHandles, ThreadsReadTheSameArchiveAtOnce) {
  FsSandbox box;
  std::vector<ZipMember> members;
  for (int i = 0; i < 20; ++i)
    members.push_back({"data/f" + std::to_string(i) + ".txt", std::string(3000 + i, 'a' + i)});
  box.WriteBaseArchive(members);
  box.Start();
  std::atomic<int> failures{0};
  const auto reader = [&](int kind) {
    for (int round = 0; round < 100; ++round) {
      const int i = round % 20;
      fs_handle_t f = 0;
      const int len = FS_FOpenFileRead(("data/f" + std::to_string(i) + ".txt").c_str(), &f, kind);
      if (!f || len != 3000 + i || ReadAll(f, len) != std::string(3000 + i, 'a' + i)) ++failures;
      FS_FCloseFile(f);
    }
  };
  std::thread stream(reader, FS_THREAD_STREAM);
  std::thread image(reader, FS_THREAD_DATABASE);
  reader(FS_THREAD_MAIN);
  stream.join();
  image.join();
  EXPECT_EQ(failures.load(), 0);
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (sp->archive) {
      EXPECT_EQ(sp->archive->inUse, 0);
    }
  }
}

// A member whose stored or compressed data is damaged reads as an error naming the archive and
// the member, never as text.
TEST(FsHandles, DamagedArchiveMemberIsAnErrorNamingArchiveAndMember) {
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "deflated" : "stored");
    FsSandbox box;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "set damaged_" + std::to_string(i * 7919 % 1000) + " value\n";
    box.WriteBaseArchive({{"damaged.cfg", text, compress}});
    const std::string archive = box.base + "/main/vk_00.vkd";
    std::string bytes = ReadWholeFile(archive);
    // The member's data follows its local header (30 bytes, the name, no extra field here).
    const size_t header = bytes.find("damaged.cfg");
    ASSERT_NE(header, std::string::npos);
    const size_t data = header + strlen("damaged.cfg") + 40;
    for (size_t i = 0; i < 32; ++i) bytes[data + i] = static_cast<char>(bytes[data + i] ^ 0x5a);
    WriteFile(archive, bytes);
    box.Start();
    void *buf = reinterpret_cast<void *>(1);
    int len = 0;
    const std::string out = CaptureOutput([&] { len = FS_ReadFile("damaged.cfg", &buf); });
    EXPECT_EQ(len, -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(out.find("damaged.cfg is damaged in archive " + archive + "\n"), std::string::npos) << out;
    // The undamaged members of the same archive still read.
    EXPECT_GT(FS_ReadFile("default_mp.cfg", nullptr), 0);
  }
}

namespace {
// The member's local header and directory entry: the name follows the one 30 bytes in, the
// other 46.
std::pair<size_t, size_t> MemberHeaders(const std::string &bytes, const std::string &name) {
  size_t local = std::string::npos, central = std::string::npos;
  for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
    if (at >= 30 && bytes.compare(at - 30, 4, "PK\3\4", 4) == 0) local = at - 30;
    if (at >= 46 && bytes.compare(at - 46, 4, "PK\1\2", 4) == 0) central = at - 46;
  }
  return std::make_pair(local, central);
}

uint32_t ArchiveU32At(const std::string &bytes, size_t at) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + b])) << (8 * b);
  return v;
}

void PutArchiveU32At(std::string &bytes, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(v >> (8 * b));
}
}  // namespace

// A read allocates the size the archive's directory states before inflating: a member whose sizes
// no data can have (more than its compressed bytes inflate to, or compressed bytes past the
// archive's end) is damaged at its open, never an allocation of the stated size.
TEST(FsHandles, MemberSizesNoDataCanHaveAreDamage) {
  const auto headers = MemberHeaders;
  const auto sizeAt = ArchiveU32At;
  // The stated sizes as a function of the member's true compressed size and the archive's length.
  struct Case {
    const char *what;
    bool compress;
    uint32_t (*compressed)(uint32_t packed, uint32_t archive);
    uint32_t (*size)(uint32_t packed, uint32_t archive);
    bool opens;
  };
  const Case cases[] = {
      {"stored, one byte more than its data", false, [](uint32_t c, uint32_t) { return c; },
       [](uint32_t c, uint32_t) { return c + 1; }, false},
      {"stored, a gigabyte", false, [](uint32_t c, uint32_t) { return c; }, [](uint32_t, uint32_t) { return 1u << 30; },
       false},
      {"deflated, beyond what its bytes inflate to", true, [](uint32_t c, uint32_t) { return c; },
       [](uint32_t c, uint32_t) { return c * 1032 + 1; }, false},
      {"deflated, compressed bytes past the archive's end", true, [](uint32_t, uint32_t a) { return a; },
       [](uint32_t, uint32_t a) { return a * 1000; }, false},
      {"deflated, the largest size its bytes can inflate to", true, [](uint32_t c, uint32_t) { return c; },
       [](uint32_t c, uint32_t) { return c * 1032; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FsSandbox box;
    box.WriteBaseArchive({{"big.bin", std::string(5000, 'x'), c.compress}, {"kept.txt", "kept", false}});
    const std::string archive = box.base + "/main/vk_00.vkd";
    std::string bytes = ReadWholeFile(archive);
    const auto [local, central] = headers(bytes, "big.bin");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    const uint32_t packed = sizeAt(bytes, central + 20);
    // Local header and directory entry must agree for the member to open at all.
    const auto put = [&](size_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(v >> (8 * b));
    };
    const uint32_t archiveLength = static_cast<uint32_t>(bytes.size());
    for (const size_t at : {local + 18, central + 20}) put(at, c.compressed(packed, archiveLength));
    for (const size_t at : {local + 22, central + 24}) put(at, c.size(packed, archiveLength));
    WriteFile(archive, bytes);
    box.Start();
    fs_handle_t f = 0;
    int len = 0;
    const std::string out = CaptureOutput([&] { len = FS_FOpenFileRead("big.bin", &f, FS_THREAD_MAIN); });
    if (c.opens) {
      // Possible sizes open as stated; the data then fails to fill them, as any damage does.
      EXPECT_NE(f, 0);
      EXPECT_EQ(len, static_cast<int>(c.size(packed, 0)));
      FS_FCloseFile(f);
    } else {
      EXPECT_EQ(f, 0);
      EXPECT_EQ(len, -1);
      EXPECT_NE(out.find("FS_FOpenFileRead: big.bin is damaged in archive " + archive + "\n"), std::string::npos)
          << out;
      void *buf = reinterpret_cast<void *>(1);
      EXPECT_EQ(FS_ReadFile("big.bin", &buf), -1);
      EXPECT_EQ(buf, nullptr);
    }
    // The archive's other members still read.
    EXPECT_EQ(FS_ReadFile("kept.txt", nullptr), 4);
  }
}

// A member may state up to the 2 GB - 1 a read's int holds: a whole read of that size asks for one
// byte more for its terminator, which is counted without overflowing; the hunk refuses the 2 GB, or
// without a hunk the data fails to fill them, and nothing stays open either way.
TEST(FsHandles, AWholeReadOfAMemberAtTheSizeCapFailsCleanly) {
  // Bytes that do not deflate, enough of them that 2 GB - 1 is a size they could inflate to.
  std::string noise(0x7fffffff / 1032 + 4096, '\0');
  uint32_t x = 12345;
  for (char &c : noise) {
    x = x * 214013u + 2531011u;
    c = static_cast<char>(x >> 16);
  }
  FsSandbox box;
  box.WriteBaseArchive({{"huge.bin", noise, true}, {"kept.txt", "kept", false}});
  const std::string archive = box.base + "/main/vk_00.vkd";
  std::string bytes = ReadWholeFile(archive);
  const auto [local, central] = MemberHeaders(bytes, "huge.bin");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  ASSERT_GE(ArchiveU32At(bytes, central + 20), 0x7fffffffu / 1032 + 1);
  for (const size_t at : {local + 22, central + 24}) PutArchiveU32At(bytes, at, 0x7fffffff);
  WriteFile(archive, bytes);
  box.Start();

  void *buf = reinterpret_cast<void *>(1);
  int len = 0;
  std::string error;
  const std::string out = CaptureOutput([&] {
    try {
      len = FS_ReadFile("huge.bin", &buf);
    } catch (const com_error_exception_t &e) {
      EXPECT_EQ(e.level, ERR_DROP);
      error = Com_GetErrorMessage();
      Com_ResetErrorState();
    }
  });
  if (g_hunk.base) {
    EXPECT_EQ(error.rfind("Hunk_AllocateTempMemory: failed on", 0), 0u) << error;
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(len, -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(out.find("FS_ReadFile: huge.bin is damaged in archive " + archive + "\n"), std::string::npos) << out;
  }
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
  EXPECT_EQ(FS_ReadFile("kept.txt", nullptr), 4);
}

// Packs a folder of the project's default content into one archive of the game folder.
// Usage: contentpack <content folder> <output .vkd> [<generated folder>...]
// Every regular file below the folders becomes a member named by its path relative to its folder
// (generated folders hold content that build programs wrote, such as models); the early
// message texts ("localization.txt") stay loose, since they are read before the file system runs.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <content folder> <output .vkd> [<generated folder>...]\n", argv[0]);
    return 2;
  }
  // (file, its folder) pairs.
  std::vector<std::pair<fs::path, fs::path>> files;
  std::error_code ec;
  for (int arg = 1; arg < argc; ++arg) {
    if (arg == 2) continue;
    const fs::path root = argv[arg];
    for (const auto &entry : fs::recursive_directory_iterator(root, ec))
      if (entry.is_regular_file() && entry.path().filename() != "localization.txt")
        files.emplace_back(entry.path(), root);
    if (ec) {
      fprintf(stderr, "contentpack: cannot read %s: %s\n", argv[arg], ec.message().c_str());
      return 1;
    }
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(fs::path(argv[2]).parent_path(), ec);
  const std::string temp = std::string(argv[2]) + ".tmp";
  zipFile zip = zipOpen(temp.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    fprintf(stderr, "contentpack: cannot write %s\n", temp.c_str());
    return 1;
  }
  bool ok = true;
  for (const auto &[file, root] : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    const std::string bytes = data.str();
    const std::string name = fs::relative(file, root).generic_string();
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) {
    fprintf(stderr, "contentpack: writing %s failed\n", temp.c_str());
    fs::remove(temp, ec);
    return 1;
  }
  fs::rename(temp, argv[2], ec);
  if (ec) {
    fprintf(stderr, "contentpack: cannot move %s into place: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  return 0;
}

#pragma once
// Script files held in memory for the lexer and the precompiler, and what they print.
#include <map>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "ui/ui_lexer.h"

namespace ui_test {

using FileMap = std::map<std::string, std::string>;

inline std::map<std::string, std::string> &Files() {
  static std::map<std::string, std::string> files;
  return files;
}
// The names asked for, in order.
inline std::vector<std::string> &Asked() {
  static std::vector<std::string> asked;
  return asked;
}

inline bool ReadMemoryFile(const char *name, std::string *text) {
  Asked().push_back(name);
  auto it = Files().find(name);
  if (it == Files().end()) return false;
  *text = it->second;
  return true;
}

// Serves the given files while it lives.
class MemoryFiles {
 public:
  explicit MemoryFiles(std::map<std::string, std::string> files) {
    Files() = std::move(files);
    Asked().clear();
    Lex_SetFileReader(ReadMemoryFile);
  }
  ~MemoryFiles() {
    Lex_SetFileReader(nullptr);
    Files().clear();
  }
};

}  // namespace ui_test

#pragma once
// Sound alias lists of a test's own, one silent alias each (its file "null.wav" plays nothing),
// which the client game's media registration looks up by name in place of the sound system's.
#include <map>
#include <string>

#include "database/database_public.h"

namespace cgtest {

struct TestAlias {
  std::string name;
  snd_file_t file{};
  snd_alias_t alias{};
  snd_alias_list_t list{};
};

inline std::map<std::string, TestAlias> &TestAliases() {
  static std::map<std::string, TestAlias> aliases;
  return aliases;
}

inline void AddTestAlias(const std::string &name) {
  TestAlias &a = TestAliases()[name];
  a.name = name;
  a.file.type = 2;  // streamed: its name is what the sound system looks at
  a.file.u.streamed.name = "null.wav";
  a.alias.aliasName = a.name.c_str();
  a.alias.soundFile = &a.file;
  a.list = snd_alias_list_t{a.name.c_str(), &a.alias, 1};
}

// Null for a name the test did not give.
inline snd_alias_list_t *FindTestAlias(const char *name) {
  auto it = TestAliases().find(name);
  return it == TestAliases().end() ? nullptr : &it->second.list;
}

}  // namespace cgtest

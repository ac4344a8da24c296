#pragma once
// Zone writer: sound alias lists, loaded sounds and the sound driver globals.
#include "zonewriter/zone_writer.h"

namespace zonewriter {

struct LoadedSoundDesc {
  std::string name;
  std::vector<uint8_t> data;
  bool hasData = true;
};

struct StreamDataDesc {
  std::string name;
  std::vector<uint8_t> data;
  bool hasData = true;
};

struct SoundFileDesc {
  uint8_t type = 1;  // 1 loaded, any other streamed
  AssetRef<LoadedSoundDesc> loaded;
  std::optional<std::string> dir, name;
  std::shared_ptr<StreamDataDesc> primed;
};

struct AliasDesc {
  std::string name;
  std::optional<std::string> subtitle, secondary, chain;
  std::shared_ptr<SoundFileDesc> file;
  std::vector<uint8_t> raw = std::vector<uint8_t>(184);
};

struct SoundDesc {
  std::string name;
  std::shared_ptr<std::vector<AliasDesc>> aliases;
  int count = -1;  // -1: the number of aliases
};

void WriteLoadedSound(StreamWriter &w, const LoadedSoundDesc &sound);
void WriteSound(StreamWriter &w, const SoundDesc &sound);
void WriteSndDriverGlobals(StreamWriter &w, const std::string &name);
void WriteSoundRef(StreamWriter &w, const AssetRef<SoundDesc> &ref, uint32_t code);

// Name stubs: the code of a stub member and its data.
uint32_t StubCode(const StreamWriter &w, const std::shared_ptr<std::string> &name);
void WriteStub(StreamWriter &w, const std::shared_ptr<std::string> &name, uint32_t code);

}  // namespace zonewriter

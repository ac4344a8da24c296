/*
 * Writes sounds, loaded sounds and name stubs, each record going out before the data its inline
 * codes announce. A sound leads to its alias array, each alias to a sound file, and a file either
 * to a loaded sound or to names with optional primed stream data. Stream bytes go to the large
 * block, while loaded sound bytes stay in the virtual one.
 */
#include "zonewriter/zone_writer_sound.h"

namespace zonewriter {
namespace {
void WriteStreamData(StreamWriter &w, const StreamDataDesc &data) {
  w.Align(4);
  w.Remember(&data);
  Record r(12);
  const uint32_t nameCode = w.StringCode(&data.name);
  r.U32(0, nameCode);
  r.U32(4, data.hasData ? kCodeInline : 0);
  // The size is stored even when hasData is false and the pointer is coded 0.
  r.U32(8, static_cast<uint32_t>(data.data.size()));
  Emit(w, r);
  w.StringData(&data.name, nameCode);
  // The name is written before this push so that it stays in the current block; only the payload
  // moves to the large block, on a 2048-byte boundary.
  w.Push(kLargeBlock);
  if (data.hasData) {
    w.Align(2048);
    w.Data(data.data.data(), data.data.size());
  }
  w.Pop();
}

void WriteSoundFile(StreamWriter &w, const SoundFileDesc &file) {
  w.Align(4);
  w.Remember(&file);
  Record r(20);
  r.U8(0, file.type);
  // The first code has two uses: the loaded sound at offset 4 for type 1, otherwise the directory
  // at 8. The unused fields stay zero.
  uint32_t c1 = 0, c2 = 0, c3 = 0;
  if (file.type == 1) {
    c1 = RefCode(w, file.loaded);
    r.U32(4, c1);
  } else {
    c1 = w.StringCode(Opt(file.dir));
    c2 = w.StringCode(Opt(file.name));
    c3 = SharedCode(w, file.primed);
    r.U32(8, c1);
    r.U32(12, c2);
    r.U32(16, c3);
  }
  Emit(w, r);
  if (file.type == 1) {
    RefData(w, file.loaded, c1, WriteLoadedSound);
  } else {
    w.StringData(Opt(file.dir), c1);
    w.StringData(Opt(file.name), c2);
    if (c3 == kCodeInline) WriteStreamData(w, *file.primed);
  }
}
}  // namespace

void WriteLoadedSound(StreamWriter &w, const LoadedSoundDesc &sound) {
  Record r(12);
  const uint32_t nameCode = w.StringCode(&sound.name);
  r.U32(0, nameCode);
  r.U32(4, sound.hasData ? kCodeInline : 0);
  r.U32(8, static_cast<uint32_t>(sound.data.size()));
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&sound.name, nameCode);
  if (sound.hasData) w.Data(sound.data.data(), sound.data.size());
  w.Pop();
}

void WriteSound(StreamWriter &w, const SoundDesc &sound) {
  Record r(12);
  const uint32_t nameCode = w.StringCode(&sound.name);
  r.U32(0, nameCode);
  const uint32_t headCode = SharedCode(w, sound.aliases);
  r.U32(4, headCode);
  // A count of 0 or more overrides the list's size, and a negative one takes it from the list.
  // With three aliases, -1 stores 3 but 0 stores 0, though all three aliases may still be written.
  r.U32(8, static_cast<uint32_t>(sound.count >= 0 ? sound.count
                                 : sound.aliases  ? static_cast<int>(sound.aliases->size())
                                                  : 0));
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&sound.name, nameCode);
  if (headCode == kCodeInline) {
    w.Align(4);
    w.Remember(sound.aliases.get());
    struct Codes {
      uint32_t name, subtitle, secondary, chain, file;
    };
    // All alias records come before the first string or file, so each alias's codes must be kept
    // for the second loop.
    std::vector<Codes> codes;
    for (const AliasDesc &a : *sound.aliases) {
      Record e(184);
      // The raw bytes go in first, cut or zero-padded to 184, and the codes then replace any old
      // pointer values at 0, 8, 12, 16 and 20.
      e.bytes = a.raw;
      e.bytes.resize(184);
      Codes c{w.StringCode(&a.name), w.StringCode(Opt(a.subtitle)), w.StringCode(Opt(a.secondary)),
              w.StringCode(Opt(a.chain)), SharedCode(w, a.file)};
      codes.push_back(c);
      e.U32(0, c.name);
      e.U32(8, c.subtitle);
      e.U32(12, c.secondary);
      e.U32(16, c.chain);
      e.U32(20, c.file);
      Emit(w, e);
    }
    for (size_t i = 0; i < sound.aliases->size(); ++i) {
      const AliasDesc &a = (*sound.aliases)[i];
      w.StringData(&a.name, codes[i].name);
      w.StringData(Opt(a.subtitle), codes[i].subtitle);
      w.StringData(Opt(a.secondary), codes[i].secondary);
      w.StringData(Opt(a.chain), codes[i].chain);
      if (codes[i].file == kCodeInline) WriteSoundFile(w, *a.file);
    }
  }
  w.Pop();
}

// Apart from the name code and the byte at 100, the whole record is zero.
void WriteSndDriverGlobals(StreamWriter &w, const std::string &name) {
  Record r(23556);
  const uint32_t nameCode = w.StringCode(&name);
  r.U32(0, nameCode);
  r.U8(100, 0x42);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&name, nameCode);
  w.Pop();
}

void WriteSoundRef(StreamWriter &w, const AssetRef<SoundDesc> &ref, uint32_t code) {
  RefData(w, ref, code, WriteSound);
}

// The caller puts this code in its own record and later hands it to WriteStub.
uint32_t StubCode(const StreamWriter &w, const std::shared_ptr<std::string> &name) { return SharedCode(w, name); }
void WriteStub(StreamWriter &w, const std::shared_ptr<std::string> &name, uint32_t code) {
  // Any other code leaves the stream untouched, without even alignment.
  if (code != kCodeInline) return;
  w.Align(4);
  w.Remember(name.get());
  const uint32_t nameCode = w.StringCode(name.get());
  w.U32(nameCode);
  w.Advance(4);
  w.StringData(name.get(), nameCode);
}

}  // namespace zonewriter

/*
 * Writes a weapon as a 2476-byte record image, then the data its members point to. A table of
 * member offsets and kinds drives two passes over the same rows: the first puts a code for each
 * member into the image, the second writes the data that belongs to each code. Codes are kept by
 * offset between the passes, so both agree on what is inline. Flame tables and bounce sounds
 * repeat this codes-then-data scheme on a smaller scale.
 */
#include "zonewriter/zone_writer_weapon.h"

namespace zonewriter {
namespace {
enum Kind { S, MODEL, FX, MAT, SND, SCR, BOUNCE, KNOTS, FLAME };
struct Row {
  // Offset of the first member and the number of members in a run: {12, 16, MODEL} covers 12 to 72
  // in steps of 4, while SCR runs step by 2.
  int offset, count;
  Kind kind;
};
// The walk order of the loader.
const Row kRows[] = {
    {0, 1, S},      {4, 1, S},        {8, 1, S},        {12, 16, MODEL}, {76, 1, MODEL},   {80, 35, S},
    {220, 1, S},    {224, 8, SCR},    {240, 20, SCR},   {280, 20, SCR},  {380, 1, FX},     {384, 1, FX},
    {388, 59, SND}, {624, 1, BOUNCE}, {628, 1, S},      {632, 1, S},     {636, 1, S},      {652, 4, FX},
    {668, 1, MAT},  {672, 1, MAT},    {900, 16, MODEL}, {964, 5, MODEL}, {984, 1, MAT},    {992, 1, MAT},
    {1008, 1, S},   {1016, 1, S},     {1040, 1, S},     {1308, 1, MAT},  {1312, 1, MAT},   {1552, 1, MAT},
    {1564, 1, MAT}, {1592, 1, S},     {1664, 1, MODEL}, {1672, 1, FX},   {1680, 1, FX},    {1684, 4, SND},
    {1980, 1, FX},  {2008, 1, FX},    {2012, 1, SND},   {2176, 1, S},    {2184, 1, KNOTS}, {2192, 1, KNOTS},
    {2180, 1, S},   {2188, 1, KNOTS}, {2196, 1, KNOTS}, {2288, 1, S},    {2292, 1, S},     {2312, 1, S},
    {2428, 1, S},   {2432, 1, S},     {2452, 1, S},     {2456, 1, S},    {2460, 1, FLAME}, {2464, 1, FLAME},
    {2468, 1, FX},  {2472, 1, FX},
};

// Called only for an inline code. The caller passes the object its shared pointer holds, not a
// copy, so the address remembered here is the one SharedCode looks at.
void WriteFlame(StreamWriter &w, const FlameTableDesc &f) {
  w.Align(4);
  w.Remember(&f);
  Record r(476);
  const uint32_t nameCode = w.StringCode(f.name ? &*f.name : nullptr);
  r.U32(424, nameCode);
  uint32_t mc[8], sc[4];
  // Material codes fill 428 to 456 and sound codes 460 to 472, up to the end of the record. They
  // are kept because the data below must go out under the same codes.
  for (int i = 0; i < 8; ++i) r.U32(428 + 4 * i, mc[i] = RefCode(w, f.materials[i]));
  for (int i = 0; i < 4; ++i) r.U32(460 + 4 * i, sc[i] = StubCode(w, f.sounds[i]));
  w.Data(r.bytes.data(), r.bytes.size());
  w.StringData(f.name ? &*f.name : nullptr, nameCode);
  for (int i = 0; i < 8; ++i) WriteMaterialRef(w, f.materials[i], mc[i]);
  for (int i = 0; i < 4; ++i) WriteStub(w, f.sounds[i], sc[i]);
}
}  // namespace

void WriteWeapon(StreamWriter &w, const WeaponDesc &weapon) {
  Record r(2476);
  // The copy exists so that the name can become the string at offset 0. Its shared pointers still
  // point to the caller's objects, so sharing between weapons is kept.
  WeaponDesc d = weapon;
  d.strings[0] = weapon.name;
  // Plain words go in first: where one has the offset of a table member or a knot count, the later
  // write replaces it, even with 0.
  for (const auto &[at, value] : d.words) r.U32(at, value);
  r.U32(2200, static_cast<uint32_t>(d.aiVsAiKnotCount));
  r.U32(2204, static_cast<uint32_t>(d.aiVsPlayerKnotCount));
  std::map<int, uint32_t> codes;
  for (const Row &row : kRows) {
    for (int i = 0; i < row.count; ++i) {
      if (row.kind == SCR) {
        const int at = row.offset + 2 * i;
        const std::string *s = FindAt(d.scriptStrings, at);
        r.U16(at, s ? w.ScriptString(*s) : 0);
        continue;
      }
      const int at = row.offset + 4 * i;
      uint32_t code = 0;
      switch (row.kind) {
        case S:
          code = w.StringCode(FindAt(d.strings, at));
          break;
        case MODEL:
          if (auto *ref = FindAt(d.models, at)) code = RefCode(w, *ref);
          break;
        case FX:
          if (auto *ref = FindAt(d.effects, at)) code = RefCode(w, *ref);
          break;
        case MAT:
          if (auto *ref = FindAt(d.materials, at)) code = RefCode(w, *ref);
          break;
        case SND:
          if (auto *stub = FindAt(d.sounds, at)) code = StubCode(w, *stub);
          break;
        case BOUNCE:
          code = SharedCode(w, d.bounceSound);
          break;
        case KNOTS:
          if (auto *k = FindAt(d.knots, at)) code = SharedCode(w, *k);
          break;
        case FLAME:
          code = SharedCode(w, at == 2460 ? d.flameFirstPerson : d.flameThirdPerson);
          break;
        case SCR:
          break;
      }
      codes[at] = code;
      r.U32(at, code);
    }
  }
  w.Data(r.bytes.data(), r.bytes.size());
  w.Push(kVirtualBlock);
  // Data follows table order, not offset order: 2180 comes after 2192. Moving a row moves its
  // bytes in the stream.
  for (const Row &row : kRows) {
    if (row.kind == SCR) continue;
    for (int i = 0; i < row.count; ++i) {
      const int at = row.offset + 4 * i;
      const uint32_t code = codes[at];
      switch (row.kind) {
        case S:
          w.StringData(FindAt(d.strings, at), code);
          break;
        case MODEL:
          if (auto *ref = FindAt(d.models, at)) WriteXModelRef(w, *ref, code);
          break;
        case FX:
          if (auto *ref = FindAt(d.effects, at)) WriteFxRef(w, *ref, code);
          break;
        case MAT:
          if (auto *ref = FindAt(d.materials, at)) WriteMaterialRef(w, *ref, code);
          break;
        case SND:
          if (auto *stub = FindAt(d.sounds, at)) WriteStub(w, *stub, code);
          break;
        case BOUNCE:
          // Any code other than kCodeInline has no data to write at this point.
          if (code == kCodeInline) {
            w.Align(4);
            w.Remember(d.bounceSound.get());
            uint32_t stubCodes[31];
            for (int s = 0; s < 31; ++s) {
              stubCodes[s] = StubCode(w, (*d.bounceSound)[s]);
              w.U32(stubCodes[s]);
              w.Advance(4);
            }
            for (int s = 0; s < 31; ++s) WriteStub(w, (*d.bounceSound)[s], stubCodes[s]);
          }
          break;
        case KNOTS:
          if (code == kCodeInline) {
            const auto &k = *FindAt(d.knots, at);
            w.Align(4);
            w.Remember(k.get());
            // The offset picks the count: 2184 and 2192 use the first, 2188 and 2196 the second.
            const int count = at == 2184 || at == 2192 ? d.aiVsAiKnotCount : d.aiVsPlayerKnotCount;
            std::vector<float> data = *k;
            // The length follows the count, not the vector: a count of 3 writes 6 floats, padding
            // with zeros or cutting off the surplus.
            data.resize(static_cast<size_t>(count) * 2);
            w.Data(data.data(), data.size() * 4);
          }
          break;
        case FLAME:
          if (code == kCodeInline) WriteFlame(w, *(at == 2460 ? d.flameFirstPerson : d.flameThirdPerson));
          break;
        case SCR:
          break;
      }
    }
  }
  w.Pop();
}

}  // namespace zonewriter

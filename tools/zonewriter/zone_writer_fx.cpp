/*
 * Puts effects and impact-effect tables into the zone stream. A writer first takes the codes of
 * its references and stores them in a fixed-size record, then follows the record with the data of
 * those references, passing the same codes along. The element images of an effect stand together
 * as one array, so their codes wait in a list until WriteElem writes what belongs to each element.
 * The impact table works the same way, except that some of its entries are patched after the table
 * is already in the stream.
 */
#include "zonewriter/zone_writer_fx.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zonewriter {
namespace {
// Must branch on the type exactly as VisualData does: the code given here decides what a reader
// expects to find, and the data is written there. Types 7 and 8 carry nothing, so they code 0 here
// and write nothing there.
uint32_t VisualCode(StreamWriter &w, uint8_t type, const FxVisualDesc &v) {
  switch (type) {
    case 6:
      return RefCode(w, v.model);
    case 9:
    case 11:
      return w.StringCode(Opt(v.name));
    case 7:
    case 8:
      return 0;
    default:
      return RefCode(w, v.material);
  }
}
void VisualData(StreamWriter &w, uint8_t type, const FxVisualDesc &v, uint32_t code) {
  switch (type) {
    case 6:
      WriteXModelRef(w, v.model, code);
      break;
    case 9:
    case 11:
      w.StringData(Opt(v.name), code);
      break;
    case 7:
    case 8:
      break;
    default:
      WriteMaterialRef(w, v.material, code);
      break;
  }
}

// Codes kept between an element's image and its data. For decals and for two or more visuals,
// `visuals` codes the array; for one visual it is the code of that visual itself.
struct ElemCodes {
  uint32_t visuals, impact, death, emitted;
};

// Writes what follows the element images, in a fixed order: samples, visuals, effect names, trail.
// Both sample arrays hold one entry more than their count, so a velSampleCount of 2 gives 3 * 96 =
// 288 bytes. The samples are plain fill bytes, 1 for velocity and 2 for angles.
void WriteElem(StreamWriter &w, const FxElemDesc &e, const ElemCodes &c) {
  w.Align(4);
  w.Data(std::vector<uint8_t>((e.velSampleCount + 1u) * 96, 1).data(), (e.velSampleCount + 1u) * 96);
  w.Align(4);
  w.Data(std::vector<uint8_t>((e.angleSampleCount + 1u) * 48, 2).data(), (e.angleSampleCount + 1u) * 48);
  if (e.elemType == 10) {
    if (e.hasVisuals) {
      w.Align(4);
      std::vector<uint32_t> codes;
      for (const FxMarkDesc &m : e.marks) {
        // Two codes per mark go into one flat list, so mark 1 owns codes 2 and 3. The materials
        // come after the whole array, hence the second loop.
        codes.push_back(RefCode(w, m.first));
        codes.push_back(RefCode(w, m.second));
        w.U32(codes[codes.size() - 2]);
        w.U32(codes.back());
        w.Advance(8);
      }
      for (size_t i = 0; i < e.marks.size(); ++i) {
        WriteMaterialRef(w, e.marks[i].first, codes[2 * i]);
        WriteMaterialRef(w, e.marks[i].second, codes[2 * i + 1]);
      }
    }
  } else if (e.visuals.size() <= 1) {
    // A lone visual has no array: its code already stands in the element image, and its data
    // follows directly.
    if (!e.visuals.empty()) VisualData(w, e.elemType, e.visuals[0], c.visuals);
  } else if (e.hasVisuals) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const FxVisualDesc &v : e.visuals) {
      codes.push_back(VisualCode(w, e.elemType, v));
      w.U32(codes.back());
      w.Advance(4);
    }
    for (size_t i = 0; i < e.visuals.size(); ++i) VisualData(w, e.elemType, e.visuals[i], codes[i]);
  }
  w.StringData(Opt(e.effectOnImpact), c.impact);
  w.StringData(Opt(e.effectOnDeath), c.death);
  w.StringData(Opt(e.effectEmitted), c.emitted);
  if (e.trail) {
    w.Align(4);
    Record t(28);
    // The trail counts are elements, not bytes: 60 bytes of vertices give a count of 3.
    t.U32(12, static_cast<uint32_t>(e.trail->verts.size() / 20));
    t.U32(16, kCodeInline);
    t.U32(20, static_cast<uint32_t>(e.trail->inds.size()));
    t.U32(24, kCodeInline);
    Emit(w, t);
    w.Align(4);
    w.Data(e.trail->verts.data(), e.trail->verts.size());
    w.Align(2);
    w.Data(e.trail->inds.data(), e.trail->inds.size() * 2);
  }
}
}  // namespace

void WriteFx(StreamWriter &w, const FxDesc &fx) {
  Record r(36);
  const uint32_t nameCode = w.StringCode(&fx.name);
  r.U32(0, nameCode);
  r.U32(16, static_cast<uint32_t>(fx.elems.size()));
  r.U32(32, fx.elems.empty() ? 0 : kCodeInline);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&fx.name, nameCode);
  if (!fx.elems.empty()) {
    w.Align(4);
    std::vector<ElemCodes> codes;
    for (const FxElemDesc &e : fx.elems) {
      Record img(256);
      img.U8(180, e.elemType);
      // Stored in one byte, so an element can have at most 255 marks or visuals.
      img.U8(181, static_cast<uint8_t>(e.elemType == 10 ? e.marks.size() : e.visuals.size()));
      img.U8(182, e.velSampleCount);
      img.U8(183, e.angleSampleCount);
      img.U32(184, kCodeInline);
      img.U32(188, kCodeInline);
      ElemCodes c{};
      // With hasVisuals off, an array member is coded 0, and WriteElem then writes no array
      // either.
      if (e.elemType == 10 || e.visuals.size() > 1) c.visuals = e.hasVisuals ? kCodeInline : 0;
      else if (!e.visuals.empty()) c.visuals = VisualCode(w, e.elemType, e.visuals[0]);
      c.impact = w.StringCode(Opt(e.effectOnImpact));
      c.death = w.StringCode(Opt(e.effectOnDeath));
      c.emitted = w.StringCode(Opt(e.effectEmitted));
      img.U32(192, c.visuals);
      img.U32(220, c.impact);
      img.U32(224, c.death);
      img.U32(228, c.emitted);
      img.U32(248, e.trail ? kCodeInline : 0);
      Emit(w, img);
      codes.push_back(c);
    }
    // Runs only after the last element image, since the images have to lie side by side as an
    // array of 256-byte records.
    for (size_t i = 0; i < fx.elems.size(); ++i) WriteElem(w, fx.elems[i], codes[i]);
  }
  w.Pop();
}

void WriteImpactFx(StreamWriter &w, const ImpactFxDesc &impact) {
  Record r(8);
  const uint32_t nameCode = w.StringCode(&impact.name);
  r.U32(0, nameCode);
  r.U32(4, kCodeInline);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&impact.name, nameCode);
  w.Align(4);
  std::vector<uint32_t> codes(560, 0);
  // The table has a fixed size of 560 entries. Shorter lists leave the rest at 0, and effects past
  // the end are ignored.
  const size_t count = std::min<size_t>(impact.effects.size(), 560);
  for (size_t i = 0; i < count; ++i) codes[i] = RefCode(w, impact.effects[i]);
  // An effect used again in the table after a first use with an alias slot points at that slot;
  // its code is known only once the first use is written, and is filled in then.
  std::map<const FxDesc *, size_t> firstUse;
  std::vector<bool> later(560, false);
  for (size_t i = 0; i < count; ++i) {
    // Entries with any other code need no data of their own here, so they can neither be a first
    // use nor wait for one.
    if (codes[i] != kCodeInline && codes[i] != kCodeInlineWithSlot) continue;
    const auto [it, fresh] = firstUse.emplace(impact.effects[i].asset.get(), i);
    // If the first use is inline without a slot, there is nothing to point at, and the later use
    // keeps its own code.
    if (!fresh && codes[it->second] == kCodeInlineWithSlot) later[i] = true;
  }
  // Kept as an offset rather than a pointer, because the buffer grows while the effects are
  // written and may move.
  const size_t table = w.out.size();
  for (uint32_t c : codes) w.U32(c);
  w.Advance(560 * 4);
  for (size_t i = 0; i < count; ++i) {
    if (later[i]) {
      const uint32_t code = w.Known(impact.effects[i].asset.get());
      // With the same effect at 3 and 40, entry 40 is overwritten at table + 160 once entry 3 has
      // been written.
      std::memcpy(w.out.data() + table + 4 * i, &code, 4);
      continue;
    }
    WriteFxRef(w, impact.effects[i], codes[i]);
  }
  w.Pop();
}

// Equal names get the same FxDesc object, and WriteImpactFx recognises repeats by that object's
// address. Position gives the meaning: target 4 of kind 2 is entry 2 * 35 + 4 = 74. Names past 560
// are ignored.
ImpactFxDesc ImpactFxFromNames(const std::string &name, const std::vector<std::string> &effectNames) {
  ImpactFxDesc impact;
  impact.name = name;
  impact.effects.assign(560, AssetRef<FxDesc>{});
  std::map<std::string, std::shared_ptr<FxDesc>> effects;
  for (size_t i = 0; i < effectNames.size() && i < 560; ++i) {
    if (effectNames[i].empty()) continue;
    std::shared_ptr<FxDesc> &fx = effects[effectNames[i]];
    if (!fx) fx = std::make_shared<FxDesc>(FxDesc{effectNames[i], {}});
    impact.effects[i] = Ref(fx, true);
  }
  return impact;
}

void WriteFxRef(StreamWriter &w, const AssetRef<FxDesc> &ref, uint32_t code) { RefData(w, ref, code, WriteFx); }

}  // namespace zonewriter

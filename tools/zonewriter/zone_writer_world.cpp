/*
 * Writes the renderer's world as an 800-byte record image, then the data behind its members in a
 * fixed order. The image is completed first, because the sizes of run-time members are read back
 * from its count fields. Arrays of structures go out as a run of element records followed by the
 * data those elements refer to, with the codes kept in between. Cells can reach each other through
 * portals, so each one is remembered before its members are written.
 */
#include "zonewriter/zone_writer_world.h"

#include <algorithm>
#include <cstring>

namespace zonewriter {
namespace {
// Plain inline members: member offset, count field (0: none), element size, alignment.
struct PlainMember {
  size_t offset, countField, size;
  uint32_t align;
};
// Element size only serves to derive the count: 64 bytes at 260 with size 32 put 2 into field 256.
// Lookup is by offset, so the order of rows does not set the order of writing.
constexpr PlainMember kPlain[] = {
    {20, 16, 2, 2},    {36, 32, 4, 4},     {260, 256, 32, 4}, {272, 12, 2, 2},   {324, 0, 2, 2},   {332, 328, 1, 1},
    {340, 336, 4, 4},  {348, 344, 168, 4}, {364, 360, 56, 4}, {56, 52, 44, 4},   {68, 64, 1, 1},   {672, 608, 2, 2},
    {676, 604, 28, 4}, {684, 240, 32, 4},  {756, 752, 24, 4}, {764, 760, 12, 4}, {772, 768, 4, 4}, {784, 0, 1, 4},
};
const PlainMember &Plain(size_t offset) {
  for (const PlainMember &m : kPlain)
    if (m.offset == offset) return m;
  // WriteGfxMap looks up each plain member before it touches the stream, so an unknown offset
  // throws with nothing written.
  throw std::invalid_argument("no plain world member at that offset");
}

struct World {
  StreamWriter &w;
  const GfxMapDesc &map;
  Record image{800};

  // Reads the image, not the description, so a count is found whether it came from `fields` or was
  // derived from data.
  uint32_t F(size_t offset) const { return image.Get32(offset); }
  void WritePlain(size_t offset) {
    auto it = map.plain.find(offset);
    if (it == map.plain.end()) return;
    w.Align(Plain(offset).align);
    w.Data(it->second.data(), it->second.size());
  }
  // Puts no bytes in the stream and only moves the position in the run-time block. Callers work
  // out the size in 64 bits, and the low 32 bits are used. Membership in `runtime` decides, so a
  // listed member of size 0 still aligns the block.
  void WriteRuntime(size_t offset, uint32_t align, uint64_t bytes) {
    if (!map.runtime.count(offset)) return;
    w.Push(kRuntimeBlock);
    w.Align(align);
    w.Advance(static_cast<uint32_t>(bytes));
    w.Pop();
  }
};

// A structure's image seeded with its plain fields.
Record Seeded(size_t size, const std::vector<uint8_t> &raw) {
  // A raw image longer than the structure is cut, and a shorter one fills only the front. Callers
  // must write counts and codes after this, or the raw bytes would cover them.
  Record r(size);
  // An empty image has no data pointer to copy from.
  if (size && !raw.empty()) std::memcpy(r.bytes.data(), raw.data(), std::min(size, raw.size()));
  return r;
}
// Lets a raw list be shorter than its array: elements past its end get an empty image. The
// fallback is static because a reference to it is returned.
const std::vector<uint8_t> &RawAt(const std::vector<std::vector<uint8_t>> &raws, size_t i) {
  static const std::vector<uint8_t> none;
  return i < raws.size() ? raws[i] : none;
}

template <typename T>
void WriteArray(StreamWriter &w, const std::vector<T> &data, uint32_t align) {
  w.Align(align);
  w.Data(data.data(), data.size() * sizeof(T));
}

void WriteCellMembers(StreamWriter &w, const GfxCellDesc &cell);

// Builds only the 56-byte record. Whoever writes it must also call WriteCellMembers for the same
// cell, since the codes set here promise that data. The count at 48 is a single byte, so it can
// express at most 255.
Record CellImage(const GfxCellDesc &cell) {
  Record r = Seeded(56, cell.raw);
  r.U32(24, cell.trees ? static_cast<uint32_t>(cell.trees->size()) : 0);
  r.U32(28, Coded(cell.trees));
  r.U32(32, cell.portals ? static_cast<uint32_t>(cell.portals->size()) : 0);
  r.U32(36, Coded(cell.portals));
  r.U32(40, cell.words ? static_cast<uint32_t>(cell.words->size()) : 0);
  r.U32(44, Coded(cell.words));
  r.U8(48, cell.bytes ? static_cast<uint8_t>(cell.bytes->size()) : 0);
  r.U32(52, Coded(cell.bytes));
  return r;
}

void WriteCellMembers(StreamWriter &w, const GfxCellDesc &cell) {
  if (cell.trees) {
    w.Align(4);
    // Codes are taken once, with the records, and reused below. Asking again after an array has
    // been remembered could give another answer than the one already in the stream.
    std::vector<uint32_t> codes;
    for (const GfxCellTreeDesc &tree : *cell.trees) {
      Record r = Seeded(40, tree.raw);
      r.U16(30, tree.indices ? static_cast<uint16_t>(tree.indices->size()) : 0);
      codes.push_back(SharedCode(w, tree.indices));
      r.U32(32, codes.back());
      w.Data(r.bytes.data(), 40);
    }
    for (size_t i = 0; i < cell.trees->size(); ++i) {
      if (codes[i] != kCodeInline) continue;
      const auto &indices = (*cell.trees)[i].indices;
      w.Align(2);
      w.Remember(indices.get());
      w.Data(indices->data(), indices->size() * 2);
    }
  }
  if (cell.portals) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const GfxPortalDesc &portal : *cell.portals) {
      Record r = Seeded(68, portal.raw);
      // A cell already remembered is named by its code, a new one is marked inline and written
      // below, and a missing one gives 0. Cells in the map's own list are all remembered before
      // this runs, so portals to them never repeat their data.
      codes.push_back(portal.cell ? (w.Known(portal.cell.get()) ? w.Known(portal.cell.get()) : kCodeInline) : 0);
      r.U32(32, codes.back());
      r.U32(36, Coded(portal.vertices));
      // Vertices are three floats each, so 12 floats count as 4. The field is one byte wide.
      r.U8(40, portal.vertices ? static_cast<uint8_t>(portal.vertices->size() / 3) : 0);
      w.Data(r.bytes.data(), 68);
    }
    for (size_t i = 0; i < cell.portals->size(); ++i) {
      const GfxPortalDesc &portal = (*cell.portals)[i];
      if (codes[i] == kCodeInline) {
        w.Align(4);
        // Remembering must come before the recursive call: a portal leading back to this cell then
        // finds its code, and the recursion ends.
        w.Remember(portal.cell.get());
        const Record r = CellImage(*portal.cell);
        w.Data(r.bytes.data(), 56);
        WriteCellMembers(w, *portal.cell);
      }
      // Each portal's vertices follow directly after the cell it wrote, if any, and before the
      // next portal's data.
      if (portal.vertices) WriteArray(w, *portal.vertices, 4);
    }
  }
  if (cell.words) WriteArray(w, *cell.words, 4);
  if (cell.bytes) WriteArray(w, *cell.bytes, 1);
}

}  // namespace

// Call this only after WriteGfxMap, because a portal that has lost its cell is written with code
// 0. It clears the portals of the cells in the map's own list.
void ReleaseGfxCellLinks(GfxMapDesc *map) {
  if (!map->cells) return;
  for (const std::shared_ptr<GfxCellDesc> &cell : *map->cells)
    if (cell && cell->portals)
      for (GfxPortalDesc &portal : *cell->portals) portal.cell.reset();
}

void WriteGfxMap(StreamWriter &w, const GfxMapDesc &map) {
  World world{w, map};
  Record &r = world.image;
  // Lowest priority: derived counts and codes written below replace these values at the same
  // offsets.
  for (const auto &[offset, value] : map.fields) r.U32(offset, value);
  for (const auto &[offset, data] : map.plain) {
    const PlainMember &m = Plain(offset);
    r.U32(offset, kCodeInline);
    if (m.countField) r.U32(m.countField, static_cast<uint32_t>(data.size() / m.size));
    // Field 780 combines the data size with the low four bits already stored there. A size of 64
    // with stored bits 3 gives 67, so the size should be a multiple of 16 to keep the two apart.
    if (offset == 784) r.U32(780, static_cast<uint32_t>(data.size()) | (r.bytes[780] & 15u));
  }
  for (size_t offset : map.runtime) r.U32(offset, kCodeInline);
  const auto count = [&](size_t field, size_t n) { r.U32(field, static_cast<uint32_t>(n)); };
  if (map.reflectionProbes) count(244, map.reflectionProbes->size());
  if (map.planes) count(8, map.planes->size() / 20);
  if (map.cells) count(264, map.cells->size());
  if (map.lightmaps) count(288, map.lightmaps->size());
  if (map.materialEntries) count(396, map.materialEntries->size());
  if (map.groups) count(236, map.groups->size());
  // Groups and light regions share the count at 236, so both lists need the same length; if they
  // differ, this later write wins.
  if (map.lightRegions) count(236, map.lightRegions->size());
  if (map.surfaces) count(24, map.surfaces->size());
  // The plain member at 676 uses this count too. When both are given, it needs 28 bytes for each
  // static model.
  if (map.staticModels) count(604, map.staticModels->size());
  const uint32_t nameCode = w.StringCode(&map.name);
  const uint32_t secondCode = w.StringCode(Opt(map.secondName));
  const uint32_t thirdCode = w.StringCode(Opt(map.thirdName));
  r.U32(0, nameCode);
  r.U32(4, secondCode);
  r.U32(48, thirdCode);
  const uint32_t sky = RefCode(w, map.skyImage), worldImage = RefCode(w, map.worldImage);
  const uint32_t matA = RefCode(w, map.worldMaterialA), matB = RefCode(w, map.worldMaterialB);
  const uint32_t matC = RefCode(w, map.worldMaterialC);
  r.U32(40, sky);
  r.U32(564, worldImage);
  r.U32(408, matA);
  r.U32(412, matB);
  r.U32(796, matC);
  const uint32_t lightCode = SharedCode(w, map.light);
  // Without a light, the image keeps whatever `fields` put at 216. The planes member at 268 is
  // treated the same way.
  if (map.light) r.U32(216, lightCode);
  const uint32_t planesCode = SharedCode(w, map.planes);
  if (map.planes) r.U32(268, planesCode);
  // Presence decides here, not length: an empty but present array is coded inline with a count of
  // 0.
  if (map.reflectionProbes) r.U32(248, kCodeInline);
  if (map.cells) r.U32(284, kCodeInline);
  if (map.lightmaps) r.U32(292, kCodeInline);
  if (map.materialEntries) r.U32(400, kCodeInline);
  if (map.groups) r.U32(596, kCodeInline);
  if (map.lightRegions) r.U32(600, kCodeInline);
  if (map.surfaces) r.U32(680, kCodeInline);
  if (map.staticModels) r.U32(688, kCodeInline);
  // From here on the image is only read. A change to it would alter run-time sizes without
  // reaching the stream.
  w.Data(r.bytes.data(), 800);
  w.Push(kVirtualBlock);
  const auto F = [&](size_t offset) { return world.F(offset); };

  w.StringData(&map.name, nameCode);
  w.StringData(Opt(map.secondName), secondCode);
  world.WritePlain(20);
  world.WritePlain(36);
  WriteImageRef(w, map.skyImage, sky);
  w.StringData(Opt(map.thirdName), thirdCode);
  if (lightCode == kCodeInline) {
    w.Align(4);
    w.Remember(map.light.get());
    Record light = Seeded(64, map.light->raw);
    const uint32_t defCode = RefCode(w, map.light->def);
    light.U32(60, defCode);
    w.Data(light.bytes.data(), 64);
    RefData(w, map.light->def, defCode, WriteLightDef);
  }
  if (map.reflectionProbes) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &probe : *map.reflectionProbes) {
      // Before the push, the number of codes equals the index of the current element, so the raw
      // image must be fetched first. Surfaces and static models rely on the same order.
      Record p = Seeded(16, RawAt(map.reflectionProbeRaw, codes.size()));
      codes.push_back(RefCode(w, probe));
      p.U32(12, codes.back());
      w.Data(p.bytes.data(), 16);
    }
    for (size_t i = 0; i < codes.size(); ++i) WriteImageRef(w, (*map.reflectionProbes)[i], codes[i]);
  }
  world.WriteRuntime(252, 4, uint64_t{4} * F(244));
  world.WritePlain(260);
  if (planesCode == kCodeInline) {
    w.Align(4);
    w.Remember(map.planes.get());
    w.Data(map.planes->data(), map.planes->size());
  }
  world.WritePlain(272);
  // Takes 2048 bytes for each cell, so 2 cells reserve 4096.
  world.WriteRuntime(276, 4, uint64_t{2048} * F(264));
  if (map.cells) {
    w.Align(4);
    for (size_t i = 0; i < map.cells->size(); ++i) {
      // The code is the position of this cell's own record, taken before its bytes are written.
      // Doing this for the whole list before the next loop lets a portal name a cell that comes
      // later.
      w.RememberCode((*map.cells)[i].get(), w.Here());
      const Record c = CellImage(*(*map.cells)[i]);
      w.Data(c.bytes.data(), 56);
    }
    for (const auto &cell : *map.cells) WriteCellMembers(w, *cell);
  }
  if (map.lightmaps) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &[primary, secondary] : *map.lightmaps) {
      Record l(8);
      // Two codes are stored per lightmap, primary then secondary, hence the indexes 2 * i and 2 *
      // i + 1 below.
      codes.push_back(RefCode(w, primary));
      l.U32(0, codes.back());
      codes.push_back(RefCode(w, secondary));
      l.U32(4, codes.back());
      w.Data(l.bytes.data(), 8);
    }
    for (size_t i = 0; i < map.lightmaps->size(); ++i) {
      WriteImageRef(w, (*map.lightmaps)[i].first, codes[2 * i]);
      WriteImageRef(w, (*map.lightmaps)[i].second, codes[2 * i + 1]);
    }
  }
  for (size_t offset : {324, 332, 340, 348}) world.WritePlain(offset);
  world.WriteRuntime(352, 4, uint64_t{4} * F(288));
  world.WriteRuntime(356, 4, uint64_t{4} * F(288));
  world.WritePlain(364);
  if (map.materialEntries) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &entry : *map.materialEntries) {
      Record e(8);
      codes.push_back(RefCode(w, entry));
      e.U32(0, codes.back());
      w.Data(e.bytes.data(), 8);
    }
    for (size_t i = 0; i < codes.size(); ++i) WriteMaterialRef(w, (*map.materialEntries)[i], codes[i]);
  }
  world.WritePlain(56);
  world.WritePlain(68);
  WriteMaterialRef(w, map.worldMaterialA, matA);
  WriteMaterialRef(w, map.worldMaterialB, matB);
  WriteImageRef(w, map.worldImage, worldImage);
  // One bit per cell, rounded up to whole 32-bit words: 40 cells need 2 words. The next line
  // reserves such a row for each cell, here 40 * 2 * 4 = 320 bytes.
  const int64_t cellWords = (static_cast<int64_t>(static_cast<int32_t>(F(264))) + 31) >> 5;
  world.WriteRuntime(568, 4, static_cast<uint64_t>(cellWords) * F(264) * 4);
  world.WriteRuntime(572, 4, uint64_t{6} * F(712));
  world.WriteRuntime(576, 4, uint64_t{4} * F(716));
  // With 10 at 236 and 3 at 232 the span is 6, and the member at 580 then reserves 6 * 32768 =
  // 196608 bytes.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(F(236)) - F(232) - 1);
  world.WriteRuntime(580, 4, span * 32768);
  world.WriteRuntime(584, 4, span * F(712) * 4);
  world.WriteRuntime(588, 4, span * F(716) * 4);
  world.WriteRuntime(592, 1, F(712));
  if (map.groups) {
    w.Align(4);
    for (const GfxGroupDesc &g : *map.groups) {
      Record e(12);
      e.U16(0, g.a ? static_cast<uint16_t>(g.a->size()) : 0);
      e.U16(2, g.b ? static_cast<uint16_t>(g.b->size()) : 0);
      e.U32(4, Coded(g.a));
      e.U32(8, Coded(g.b));
      w.Data(e.bytes.data(), 12);
    }
    // Data goes group by group, `a` before `b`, after the whole run of 12-byte records.
    for (const GfxGroupDesc &g : *map.groups) {
      if (g.a) WriteArray(w, *g.a, 2);
      if (g.b) WriteArray(w, *g.b, 2);
    }
  }
  if (map.lightRegions) {
    w.Align(4);
    for (const GfxLightRegionDesc &region : *map.lightRegions) {
      Record e(8);
      e.U32(0, region.hulls ? static_cast<uint32_t>(region.hulls->size()) : 0);
      e.U32(4, Coded(region.hulls));
      w.Data(e.bytes.data(), 8);
    }
    for (const GfxLightRegionDesc &region : *map.lightRegions) {
      if (!region.hulls) continue;
      w.Align(4);
      for (const auto &hull : *region.hulls) {
        // The index comes from the element's address, so the loop variable must stay a reference.
        // An absent hull still gets its 80-byte record, with count and code 0.
        Record h = Seeded(80, RawAt(region.hullRaw, static_cast<size_t>(&hull - region.hulls->data())));
        h.U32(72, hull ? static_cast<uint32_t>(hull->size() / 20) : 0);
        h.U32(76, Coded(hull));
        w.Data(h.bytes.data(), 80);
      }
      for (const auto &hull : *region.hulls)
        if (hull) WriteArray(w, *hull, 4);
    }
  }
  // The draw block (at 604).
  for (size_t offset : {644, 648, 652}) world.WriteRuntime(offset, 1, F(604));
  for (size_t offset : {656, 660, 664}) world.WriteRuntime(offset, 1, F(608));
  world.WriteRuntime(668, 128, uint64_t{8} * F(636));
  world.WritePlain(672);
  world.WritePlain(676);
  if (map.surfaces) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &surface : *map.surfaces) {
      Record s = Seeded(52, RawAt(map.surfaceRaw, codes.size()));
      codes.push_back(RefCode(w, surface));
      s.U32(20, codes.back());
      w.Data(s.bytes.data(), 52);
    }
    for (size_t i = 0; i < codes.size(); ++i) WriteMaterialRef(w, (*map.surfaces)[i], codes[i]);
  }
  world.WritePlain(684);
  if (map.staticModels) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &model : *map.staticModels) {
      Record s = Seeded(92, RawAt(map.staticModelRaw, codes.size()));
      codes.push_back(RefCode(w, model));
      s.U32(56, codes.back());
      w.Data(s.bytes.data(), 92);
    }
    for (size_t i = 0; i < codes.size(); ++i) WriteXModelRef(w, (*map.staticModels)[i], codes[i]);
  }
  world.WriteRuntime(692, 4, uint64_t{8} * F(608));
  world.WriteRuntime(696, 128, uint64_t{4} * F(640));
  // The run-time block (at 704).
  world.WriteRuntime(720, 4, uint64_t{4} * F(264) * F(704));
  world.WriteRuntime(724, 4, uint64_t{4} * F(264) * F(708));
  // Offsets alternate between two sets: 728, 732 and 736 take their length from field 704, while
  // 740, 744 and 748 take it from 708. The order of the list is the order in which space is
  // reserved.
  for (size_t offset : {728, 740, 732, 744, 736, 748})
    world.WriteRuntime(offset, 16, uint64_t{32} * (offset == 728 || offset == 732 || offset == 736 ? F(704) : F(708)));
  for (size_t offset : {756, 764, 772, 784}) world.WritePlain(offset);
  // This reference is written last although its code was taken with the others, before the record
  // went out.
  WriteMaterialRef(w, map.worldMaterialC, matC);
  w.Pop();
}

}  // namespace zonewriter

/*
 * Gathers assets as a list of elements and turns them into a compressed zone file. The Add
 * functions store their arguments; BuildContent then writes the script strings, a type and code
 * pair per element, and the elements' data in list order. A StreamWriter holds the shared state:
 * the output bytes, a position for each memory block and the peak of each position. A member's
 * code is chosen before its data, and that same code decides whether the data follows. Build
 * deflates the content behind a plain prefix.
 */
#include "zonewriter/zone_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace zonewriter {
namespace {
constexpr uint32_t kInline = 0xFFFFFFFFu;
constexpr uint32_t kInlineWithSlot = 0xFFFFFFFEu;
constexpr int kTypeLocalize = 23, kTypeRawFile = 32, kTypeStringTable = 33, kTypePackIndex = 34;
constexpr int kTemp = 0, kVirtual = 4;

using Emitter = StreamWriter;

struct Walk {
  Emitter &e;
  // Record images live in "temp", which rewinds after each asset.
  void BeginRecord(uint32_t code, bool slot, uint32_t *slotOffset) {
    e.block = kTemp;
    e.pos[kTemp] = 0;
    // The slot takes four bytes of "virtual" ahead of the record's members but puts nothing in the
    // stream. From position 13 it aligns to 16, reports 16 as the slot and leaves 20.
    if (slot) {
      e.block = kVirtual;
      e.Align(4);
      *slotOffset = e.pos[kVirtual];
      e.Advance(4);
      e.block = kTemp;
    }
    (void)code;
  }
};
}  // namespace

int ZoneWriter::AddRawFile(const std::string &name, const std::string &contents, bool reserveAliasSlot) {
  Element el;
  el.kind = Kind::RawFile;
  el.type = kTypeRawFile;
  el.name = name;
  el.value = contents;
  el.aliasSlot = reserveAliasSlot;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

int ZoneWriter::AddLocalize(const std::string &name, const std::string &value, bool reserveAliasSlot) {
  Element el;
  el.kind = Kind::Localize;
  el.type = kTypeLocalize;
  el.name = name;
  el.value = value;
  el.aliasSlot = reserveAliasSlot;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

// Throws before anything is stored, so a mismatch leaves the list as it was. 3 columns and 2 rows
// need exactly 6 cells.
int ZoneWriter::AddStringTable(const StringTableDesc &table) {
  if (table.cells.size() != static_cast<size_t>(table.columns) * table.rows)
    throw std::invalid_argument("string table cell count does not match its size");
  Element el;
  el.kind = Kind::StringTable;
  el.type = kTypeStringTable;
  el.table = table;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

int ZoneWriter::AddPackIndex(const std::string &name, const uint8_t header[20],
                             const std::vector<PackIndexEntry> &entries) {
  Element el;
  el.kind = Kind::PackIndex;
  el.type = kTypePackIndex;
  el.name = name;
  memcpy(el.header, header, 20);
  const uint32_t count = static_cast<uint32_t>(entries.size());
  memcpy(el.header + 8, &count, 4);  // the entry count is byte 12 of the record
  el.entries = entries;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

// The target must come first because its slot offset has to be known when this element is written.
// Raw files and localize entries added with a slot qualify; an alias reference has no slot itself,
// so references cannot be chained.
int ZoneWriter::AddAliasReference(int earlierIndex) {
  if (earlierIndex < 0 || earlierIndex >= static_cast<int>(elements_.size()) || !elements_[earlierIndex].aliasSlot)
    throw std::invalid_argument("alias reference needs an earlier element with an alias slot");
  Element el;
  el.kind = Kind::AliasRef;
  el.type = elements_[earlierIndex].type;
  el.ref = earlierIndex;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

int ZoneWriter::AddRawElement(int type, uint32_t headerCode) {
  Element el;
  el.kind = Kind::RawElement;
  el.type = type;
  el.rawCode = headerCode;
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

// The function is kept and called again on each build, so whatever it refers to must outlive the
// last build. It runs for the codes -1 and -2; with another code no record is written.
int ZoneWriter::AddAsset(int type, std::function<void(StreamWriter &)> writeRecord, uint32_t headerCode) {
  Element el;
  el.kind = Kind::Custom;
  el.type = type;
  el.rawCode = headerCode;
  el.write = std::move(writeRecord);
  elements_.push_back(el);
  return static_cast<int>(elements_.size()) - 1;
}

int ZoneWriter::AddScriptString(const std::string &text) {
  scriptStrings_.push_back(text);
  return static_cast<int>(scriptStrings_.size()) - 1;
}

std::vector<uint8_t> ZoneWriter::BuildContent(const BuildOptions &options) const {
  Emitter e(options.shareStrings);
  for (size_t i = 0; i < scriptStrings_.size(); ++i) e.scriptStringIndex[scriptStrings_[i]] = static_cast<uint16_t>(i);
  std::vector<uint8_t> body;
  // The zone header is patched in front once the block sizes are known.
  e.block = kVirtual;
  // These four words go to the stream without an Advance, so they take no room in "virtual" and
  // the first array starts at position 0.
  e.U32(static_cast<uint32_t>(scriptStrings_.size()));
  e.U32(scriptStrings_.empty() ? 0 : kInline);
  e.U32(static_cast<uint32_t>(elements_.size()));
  e.U32(elements_.empty() ? 0 : kInline);
  if (!scriptStrings_.empty()) {
    e.Align(4);
    // An empty text is a null entry (coded 0): what index 0 of "no string" refers to.
    for (const std::string &text : scriptStrings_) e.U32(text.empty() ? 0 : kInline);
    e.Advance(static_cast<uint32_t>(scriptStrings_.size() * 4));
    for (const std::string &text : scriptStrings_)
      if (!text.empty()) e.StringData(&text, kInline);
  }
  std::vector<uint32_t> slotOffsets(elements_.size(), 0);
  if (!elements_.empty()) {
    e.Align(4);
    // Codes are known up front: -1, -2 with a slot, or an alias slot's offset code.
    std::vector<uint32_t> codes(elements_.size());
    for (size_t i = 0; i < elements_.size(); ++i) {
      const Element &el = elements_[i];
      e.U32(static_cast<uint32_t>(el.type));
      codes[i] = el.kind == Kind::RawElement || el.kind == Kind::Custom ? el.rawCode
                 : el.kind == Kind::AliasRef                            ? 0
                 : el.aliasSlot                                         ? kInlineWithSlot
                                                                        : kInline;
      e.U32(codes[i]);
    }
    // An index and not a pointer, because the output vector may move as it grows. Each pair is 8
    // bytes with the code second, so element 2 has its code at codeStart + 20.
    const size_t codeStart = e.out.size() - elements_.size() * 8;
    e.Advance(static_cast<uint32_t>(elements_.size() * 8));
    for (size_t i = 0; i < elements_.size(); ++i) {
      const Element &el = elements_[i];
      switch (el.kind) {
        case Kind::RawElement:
          break;
        case Kind::Custom:
          WriteAssetRecord(e, codes[i], el.write);
          e.block = kVirtual;
          break;
        case Kind::AliasRef: {
          const uint32_t code = OffsetCode(kVirtual, slotOffsets[el.ref]);
          memcpy(e.out.data() + codeStart + i * 8 + 4, &code, 4);
          break;
        }
        case Kind::StringTable: {
          e.block = kVirtual;
          e.Align(4);
          const uint32_t nameCode = e.StringCode(&el.table.name);
          e.U32(nameCode);
          e.U32(static_cast<uint32_t>(el.table.columns));
          e.U32(static_cast<uint32_t>(el.table.rows));
          e.U32(kInline);
          e.Advance(16);
          e.StringData(&el.table.name, nameCode);
          e.Align(4);
          std::vector<uint32_t> cellCodes;
          // Every cell is coded before the first is written. With sharing on, a cell can refer to
          // a text written earlier, such as the table's name, but two equal new cells both get -1
          // and both texts follow. A null cell is 0, unlike an empty text, which still has a zero
          // byte.
          for (const auto &cell : el.table.cells) cellCodes.push_back(cell ? e.StringCode(&*cell) : 0);
          for (uint32_t c : cellCodes) e.U32(c);
          e.Advance(static_cast<uint32_t>(cellCodes.size() * 4));
          for (size_t c = 0; c < el.table.cells.size(); ++c)
            if (el.table.cells[c]) e.StringData(&*el.table.cells[c], cellCodes[c]);
          break;
        }
        default: {
          Walk walk{e};
          walk.BeginRecord(codes[i], el.aliasSlot, &slotOffsets[i]);
          // Record image in "temp", aligned to 4, then its members in "virtual".
          if (el.kind == Kind::Localize) {
            // The value is walked first, so a shared name may refer to the value's text.
            const uint32_t valueCode = e.StringCode(&el.value);
            e.U32(valueCode);
            const size_t nameAt = e.out.size();
            // Held open until the value is written, since that can change the name's code: with
            // sharing on and name and value both a new "Yes", the name becomes the offset of the
            // value's text instead of -1.
            e.U32(0);
            e.Advance(8);
            e.block = kVirtual;
            e.StringData(&el.value, valueCode);
            const uint32_t nameCode = e.StringCode(&el.name);
            memcpy(e.out.data() + nameAt, &nameCode, 4);
            e.StringData(&el.name, nameCode);
          } else if (el.kind == Kind::RawFile) {
            e.block = kVirtual;
            const uint32_t nameCode = e.StringCode(&el.name);
            e.block = kTemp;
            e.U32(nameCode);
            // The size leaves out the closing zero: contents "abc" give 3 here, while 4 bytes are
            // written below.
            e.U32(static_cast<uint32_t>(el.value.size()));
            e.U32(kInline);
            e.Advance(12);
            e.block = kVirtual;
            e.StringData(&el.name, nameCode);
            e.Bytes(el.value.data(), el.value.size());
            e.out.push_back(0);
            e.Advance(static_cast<uint32_t>(el.value.size() + 1));
          } else if (el.kind == Kind::PackIndex) {
            e.block = kVirtual;
            const uint32_t nameCode = e.StringCode(&el.name);
            e.block = kTemp;
            e.U32(nameCode);
            e.Bytes(el.header, 20);
            e.U32(kInline);
            e.Advance(28);
            e.block = kVirtual;
            e.StringData(&el.name, nameCode);
            e.Align(4);
            for (const PackIndexEntry &p : el.entries) {
              e.U32(p.hash);
              e.U32(p.offset);
              e.U32(p.size);
            }
            e.Advance(static_cast<uint32_t>(el.entries.size() * 12));
          }
          e.block = kVirtual;
          break;
        }
      }
    }
  }
  std::vector<uint8_t> content;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) content.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(36 + e.out.size()));
  put(0);
  // The peak of each block and not its final position, because "temp" is rewound between records.
  for (int b = 0; b < 7; ++b) put(e.high[b]);
  content.insert(content.end(), e.out.begin(), e.out.end());
  return content;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

std::vector<uint8_t> ZoneWriter::Build(const BuildOptions &options) const {
  std::vector<uint8_t> file(options.magic.begin(), options.magic.end());
  // The magic fills exactly 8 bytes: a shorter one is padded with zeros, a longer one is cut. The
  // version follows low byte first, 387 as 83 01 00 00.
  file.resize(8, 0);
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(options.version >> (8 * i)));
  const std::vector<uint8_t> stream = Deflate(BuildContent(options), options.compressionLevel);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

bool ZoneWriter::WriteFile(const std::string &path, const BuildOptions &options) const {
  // Built before the file is opened, so an exception here leaves an existing file untouched.
  const std::vector<uint8_t> data = Build(options);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

}  // namespace zonewriter

namespace zonewriter {

// The block sits in the top 3 bits and the offset in the lower 29, which it must not exceed.
// Adding 1 keeps 0 free for null: block 4 at offset 16 gives 0x80000011.
uint32_t OffsetCode(int block, uint32_t offset) { return ((static_cast<uint32_t>(block) << 29) | offset) + 1; }

void StreamWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void StreamWriter::Bytes(const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out.insert(out.end(), p, p + size);
}
void StreamWriter::Advance(uint32_t size) {
  pos[block] += size;
  if (pos[block] > high[block]) high[block] = pos[block];
}
// Needs a power of two; 13 aligned to 4 gives 16. No padding enters the stream, as just the
// position moves.
void StreamWriter::Align(uint32_t alignment) { pos[block] = (pos[block] + alignment - 1) & ~(alignment - 1); }

uint32_t StreamWriter::StringCode(const std::string *text) {
  if (!text) return 0;
  if (shareStrings_) {
    auto it = written_.find(*text);
    if (it != written_.end()) return it->second;
  }
  return kCodeInline;
}
void StreamWriter::StringData(const std::string *text, uint32_t code) {
  if (!text || code != kCodeInline) return;
  // Recorded before the bytes move the position, so the code points at the text's first character.
  if (shareStrings_) written_.emplace(*text, OffsetCode(block, pos[block]));
  Bytes(text->c_str(), text->size() + 1);
  Advance(static_cast<uint32_t>(text->size() + 1));
}

// The "temp" position is saved whatever the new block, but Pop restores it just when leaving
// "temp". A 20-byte record therefore keeps its place while its members are written in "virtual",
// and is dropped by the outer Pop.
void StreamWriter::Push(int newBlock) {
  stack_.push_back({block, pos[kTempBlock]});
  block = newBlock;
}
void StreamWriter::Pop() {
  // Leaving "temp" rewinds it, as the loader does: record images there are scratch.
  if (block == kTempBlock) pos[kTempBlock] = stack_.back().tempPos;
  block = stack_.back().block;
  stack_.pop_back();
}
uint32_t StreamWriter::Here() const { return OffsetCode(block, pos[block]); }
void StreamWriter::Data(const void *data, size_t size) {
  // "runtime" is zero-filled by the loader: nothing of it is in the stream.
  if (block != kRuntimeBlock) Bytes(data, size);
  Advance(static_cast<uint32_t>(size));
}
void StreamWriter::Text(const std::string &text) { Data(text.c_str(), text.size() + 1); }
void StreamWriter::Reserve(uint32_t size) { Advance(size); }

// 0 can stand for unknown because an offset code is at least 1. Objects are told apart by address,
// so they must stay alive for the whole build.
uint32_t StreamWriter::Known(const void *object) const {
  auto it = objects_.find(object);
  return it == objects_.end() ? 0 : it->second;
}
void StreamWriter::Remember(const void *object) { objects_[object] = Here(); }
// An empty text is looked up like any other, so a record with an unset script string needs the
// empty entry in the list.
uint16_t StreamWriter::ScriptString(const std::string &text) const {
  auto it = scriptStringIndex.find(text);
  if (it == scriptStringIndex.end()) throw std::invalid_argument("script string not in the zone's list: " + text);
  return it->second;
}

void Record::U32(size_t offset, uint32_t v) { memcpy(bytes.data() + offset, &v, 4); }
void Record::U16(size_t offset, uint16_t v) { memcpy(bytes.data() + offset, &v, 2); }
void Record::F32(size_t offset, float v) { memcpy(bytes.data() + offset, &v, 4); }

// A null or offset code leads to a matched Push and Pop with nothing written. Otherwise body runs
// with "temp" current and must pop what it pushes, or the last Pop would restore the wrong block.
void WriteAssetRecord(StreamWriter &w, uint32_t code, const std::function<void(StreamWriter &)> &body,
                      uint32_t *slotCode) {
  w.Push(kTempBlock);
  if (code == kCodeInline || code == kCodeInlineWithSlot) {
    w.Align(4);
    if (code == kCodeInlineWithSlot) {
      w.Push(kVirtualBlock);
      w.Align(4);
      if (slotCode) *slotCode = w.Here();
      w.Reserve(4);
      w.Pop();
    }
    body(w);
  }
  w.Pop();
}

}  // namespace zonewriter

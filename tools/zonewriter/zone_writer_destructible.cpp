/*
 * Writes one destructible: a 20-byte record at the current position, then its name, pristine model
 * and array of 248-byte pieces in "virtual". The pieces take two passes, the first emitting every
 * piece image and the second the data those images refer to. The codes chosen in the first pass
 * are reused in the second, so that what follows matches what the images announce.
 */
#include "zonewriter/zone_writer_destructible.h"

#include <cstring>

namespace zonewriter {
namespace {
// Kept rather than worked out again, because writing data can change the answer. Two pieces with
// the same new notify text are both coded -1 in their images; asking again for the second, with
// sharing on, would give an offset and its text would be left out.
struct StageCodes {
  uint32_t model, effect, sound, notify, loop, spawn[3];
};
struct PieceCodes {
  StageCodes stages[5];
  uint32_t bone, constraint, damage, burnEffect, burnSound;
};
}  // namespace

void WriteDestructible(StreamWriter &w, const DestructibleDesc &def) {
  Record r(20);
  const uint32_t nameCode = w.StringCode(&def.name);
  r.U32(0, nameCode);
  const uint32_t pristineCode = RefCode(w, def.pristineModel);
  r.U32(4, pristineCode);
  r.U32(8, static_cast<uint32_t>(def.pieces.size()));
  // An empty array with hasPieces set is still coded -1, and no piece bytes follow.
  r.U32(12, def.hasPieces ? kCodeInline : 0);
  r.U8(16, def.clientOnly ? 1 : 0);
  w.Data(r.bytes.data(), 20);
  w.Push(kVirtualBlock);
  w.StringData(&def.name, nameCode);
  WriteXModelRef(w, def.pristineModel, pristineCode);
  if (def.hasPieces) {
    w.Align(4);
    std::vector<PieceCodes> codes(def.pieces.size());
    for (size_t p = 0; p < def.pieces.size(); ++p) {
      const DestructiblePieceDesc &piece = def.pieces[p];
      PieceCodes &c = codes[p];
      Record img(248);
      for (int s = 0; s < 5; ++s) {
        const DestructibleStageDesc &st = piece.stages[s];
        StageCodes &sc = c.stages[s];
        sc.model = RefCode(w, st.model);
        sc.effect = RefCode(w, st.breakEffect);
        sc.sound = StubCode(w, st.breakSound);
        sc.notify = w.StringCode(Opt(st.breakNotify));
        sc.loop = w.StringCode(Opt(st.loopSound));
        // Five stages of 40 bytes fill the first 200: stage 2 starts at 80 and its last spawn code
        // sits at 116.
        const size_t at = 40 * s;
        img.U32(at, sc.model);
        img.F32(at + 4, st.breakHealth);
        img.U32(at + 8, static_cast<uint32_t>(st.flags));
        img.U32(at + 12, sc.effect);
        img.U32(at + 16, sc.sound);
        img.U32(at + 20, sc.notify);
        img.U32(at + 24, sc.loop);
        for (int m = 0; m < 3; ++m) img.U32(at + 28 + 4 * m, sc.spawn[m] = RefCode(w, st.spawnModels[m]));
      }
      img.U32(200, c.bone = w.StringCode(Opt(piece.attachBone)));
      // Stored as a 16-bit index into the script strings, so the second pass has nothing to write
      // for it; a text missing from that list throws.
      img.U16(204, w.ScriptString(piece.attachBoneName));
      img.U8(206, piece.parentPiece);
      img.F32(208, piece.parentDamage);
      img.F32(212, piece.bulletDamageScale);
      img.F32(216, piece.explosiveDamageScale);
      img.F32(220, piece.damageEntity);
      img.U32(228, static_cast<uint32_t>(piece.health));
      img.U32(224, c.constraint = RefCode(w, piece.physConstraint));
      img.U32(232, c.damage = StubCode(w, piece.damageSound));
      img.U32(236, c.burnEffect = RefCode(w, piece.burnEffect));
      img.U32(240, c.burnSound = StubCode(w, piece.burnSound));
      img.U16(244, w.ScriptString(piece.pieceLabel));
      w.Data(img.bytes.data(), 248);
    }
    for (size_t p = 0; p < def.pieces.size(); ++p) {
      const DestructiblePieceDesc &piece = def.pieces[p];
      const PieceCodes &c = codes[p];
      for (int s = 0; s < 5; ++s) {
        const DestructibleStageDesc &st = piece.stages[s];
        const StageCodes &sc = c.stages[s];
        WriteXModelRef(w, st.model, sc.model);
        WriteFxRef(w, st.breakEffect, sc.effect);
        WriteStub(w, st.breakSound, sc.sound);
        w.StringData(Opt(st.breakNotify), sc.notify);
        w.StringData(Opt(st.loopSound), sc.loop);
        for (int m = 0; m < 3; ++m) WriteXModelRef(w, st.spawnModels[m], sc.spawn[m]);
      }
      w.StringData(Opt(piece.attachBone), c.bone);
      RefData(w, piece.physConstraint, c.constraint, WritePhysConstraints);
      WriteStub(w, piece.damageSound, c.damage);
      WriteFxRef(w, piece.burnEffect, c.burnEffect);
      WriteStub(w, piece.burnSound, c.burnSound);
    }
  }
  w.Pop();
}

}  // namespace zonewriter

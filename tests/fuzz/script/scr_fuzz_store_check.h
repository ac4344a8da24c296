#pragma once
// The variable store checked whole after a fuzz input: a fault that leaves it inconsistent (a
// child unlinked through the wrong parent, a stale id, a lost free id) shows here at the input that
// made it instead of as a crash or a hang many inputs later, or never.
#include <cstdio>
#include <vector>

#include "script/scr_local.h"
#include "script/script_public.h"

namespace scr_fuzz {

[[noreturn]] inline void StoreFault(const char *what, unsigned int a, unsigned int b) {
  fprintf(stderr, "variable store: %s (%u, %u)\n", what, a, b);
  __builtin_trap();
}

// Every live object's children: a list whose links agree both ways and end at the object's last
// child, each child's id naming its contents and each found again by its name (or a namesake of
// the same object), no child in two lists, an array's size its count of children, and the live
// children and the free count every child id. The object free list: exactly the free objects.
inline void CheckStore(scr_instance_t inst) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  const scr_variable_t *vars = s.variables;
  std::vector<uint16_t> owner(SCR_CHILD_END - SCR_CHILD_BASE + 1);  // each child's object, by contents
  unsigned int freeObjects = 0, liveChildren = 0;
  for (unsigned int id = 1; id <= SCR_OBJECT_ID_MAX; id++) {
    const scr_variable_t &o = vars[SCR_OBJECT_BASE + id];
    if (Scr_StatusState(o.status) == SCR_SLOT_FREE) {
      freeObjects++;
      continue;
    }
    unsigned int count = 0, prevId = 0, lastContents = 0;
    for (unsigned int c = o.nextSibling; c;) {
      if (c < SCR_CHILD_BASE || c > SCR_CHILD_END) StoreFault("child contents out of the child range", id, c);
      if (++count > SCR_CHILD_END - SCR_CHILD_BASE) StoreFault("a list of children without end", id, c);
      if (Scr_StatusState(vars[c].status) == SCR_SLOT_FREE) StoreFault("a free slot in a list of children", id, c);
      const unsigned int cid = Scr_GetVarIdFromIndex(inst, id, c);
      if (!cid || cid > SCR_CHILD_END - SCR_CHILD_BASE || vars[SCR_CHILD_BASE + cid].storage != c)
        StoreFault("a child's id does not name its contents", id, c);
      if (owner[c - SCR_CHILD_BASE]) StoreFault("a child in two lists", id, cid);
      owner[c - SCR_CHILD_BASE] = id;
      if (vars[c].prevSibling != prevId) StoreFault("a child's previous link", id, cid);
      prevId = cid;
      lastContents = c;
      const unsigned int next = vars[SCR_CHILD_BASE + cid].nextSibling;
      c = next ? vars[SCR_CHILD_BASE + next].storage : 0;
    }
    if (o.prevSibling != lastContents) StoreFault("an object's last child", id, o.prevSibling);
    if (Scr_StatusType(o.status) == SCR_TYPE_ARRAY && Scr_GetArraySize(inst, id) != count)
      StoreFault("an array's size", id, count);
    liveChildren += count;
  }
  // A lookup by a child's name finds it, or another child of the same object under that name: byte
  // code may make two locals of one name (the compiler never does), which the store keeps apart.
  for (unsigned int c = SCR_CHILD_BASE; c <= SCR_CHILD_END; c++) {
    const unsigned int id = owner[c - SCR_CHILD_BASE];
    if (!id || Scr_StatusState(vars[c].status) == SCR_SLOT_EXTERNAL) continue;
    const unsigned int name = Scr_StatusName(vars[c].status);
    const unsigned int found = Scr_FindVariable(inst, id, name);
    if (found != c && (found < SCR_CHILD_BASE || found > SCR_CHILD_END || owner[found - SCR_CHILD_BASE] != id ||
                       Scr_StatusName(vars[found].status) != name))
      StoreFault("a child not found by its name", id, name);
  }
  // Walking the free list itself would cost more than most inputs' runs; a lost, doubled or
  // orphaned child shows in the sum.
  if (liveChildren + s.childFree != SCR_CHILD_END - SCR_CHILD_BASE - 1)
    StoreFault("live children and free ids do not add up to every id", liveChildren, s.childFree);
  unsigned int listed = 0;
  for (unsigned int f = Scr_ObjectFreeListFirst(vars); f; f = vars[SCR_OBJECT_BASE + f].value) {
    if (f > SCR_OBJECT_ID_MAX + 1 || ++listed > SCR_OBJECT_ID_MAX + 1) StoreFault("the object free list", f, listed);
    if (f <= SCR_OBJECT_ID_MAX && Scr_StatusState(vars[SCR_OBJECT_BASE + f].status) != SCR_SLOT_FREE)
      StoreFault("a live object on the free list", f, 0);
  }
  if (listed < freeObjects) StoreFault("free objects missing from the free list", listed, freeObjects);
}

}  // namespace scr_fuzz

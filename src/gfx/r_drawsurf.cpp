// Draw surfaces: the surface data stream in atomic chunks, the partial lists, the two sorts and the
// merge into the frame's draw-surface array.
#include "gfx/r_drawsurf.h"

#include <cstring>
#include <utility>

#include "gfx/r_cmds.h"
#include "gfx/r_warnings.h"

// Zeroed at start, so a null buffer[0] means that the lists are not set up yet. The functions
// below test for that before they hand out storage.
gfx_draw_surf_partial_lists_t gfx_draw_surf_partial_lists;

namespace {
// The position in this table is the list index that callers pass, so entries cannot be reordered
// or inserted without changing those indices.
constexpr int32_t kListCapacity[GFX_PARTIAL_LIST_COUNT] = {
    8192, 8192, 8192,  // lit: world, static models, scene entities
    512,  512,  512,   // decal
    8192, 8192, 8192,  // marks: other sorts, sort 48, sort 24
    64,                // ropes
    8192, 8192, 8192,  // emissive: world, static models, scene entities
    8192, 8192, 8192,  // code meshes and clouds: other sorts, 48, 24
    8192, 8192, 8192,  // reflected emissive code meshes
    4096, 4096, 4096, 64,  // sun shadow partition 0
    8192, 8192, 8192, 64,  // sun shadow partition 1
    256,  256,  512,   // spot shadow 0
    256,  256,  512,   // spot shadow 1
    256,  256,  512,   // spot shadow 2
    256,  256,  512,   // spot shadow 3
    512,               // the shadow cookie
};
// Evaluated at compile time to size the storage array, which therefore follows any change in the
// table.
constexpr int TotalCapacity() {
  int total = 0;
  for (int32_t capacity : kListCapacity) total += capacity;
  return total;
}
gfx_draw_surf_t g_listStorage[TotalCapacity()];
gfx_frame_surfaces_t g_frameSurfaces[2];

// Needs one free word at run->current, which R_AllocDrawSurf guarantees for an open run. What is
// left of the chunk stays with the writer for its next run.
void CloseRun(gfx_draw_surf_run_t *run) {
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  frame->surfData[run->current] = 0;
  ++run->current;
  --run->wordsLeft;
  run->key = DRAWSURF_NO_RUN;
}

// The explicit-stack quicksort; `flip` is XORed into every key before it is compared.
void SortDrawSurfs(gfx_draw_surf_t *surfs, int count, uint64_t flip) {
  struct Range {
    gfx_draw_surf_t *first;
    int count;
  } stack[30];
  int depth = 0;
  for (;;) {
    // Ranges of 8 or fewer go to the selection sort below.
    while (count > 8) {
      // The middle element becomes the pivot, so input that is already sorted still splits evenly.
      // It waits in slot 0 while the rest is partitioned.
      std::swap(surfs[0], surfs[count / 2]);
      const uint64_t pivot = surfs[0] ^ flip;
      int i = 0, j = count;
      for (;;) {
        // The upward scan needs its bound, as no larger key may exist. The downward scan needs
        // none, because the pivot in slot 0 stops it. Both stop on equal keys, which keeps the
        // parts balanced when many keys are the same.
        do ++i;
        while (i < count && (surfs[i] ^ flip) < pivot);
        do --j;
        while ((surfs[j] ^ flip) > pivot);
        if (i >= j) break;
        std::swap(surfs[i], surfs[j]);
      }
      // At this point j is the last slot whose key is not above the pivot, so the swap puts the
      // pivot in its final place and neither part includes it.
      std::swap(surfs[0], surfs[j]);
      const int below = j, above = count - j - 1;
      // The larger part waits on the stack: its depth stays below log2 of the count.
      if (below < above) {
        stack[depth++] = {surfs + j + 1, above};
        count = below;
      } else {
        stack[depth++] = {surfs, below};
        surfs += j + 1;
        count = above;
      }
    }
    // Selection sort: the largest remaining surface goes to the end.
    for (int end = count - 1; end > 0; --end) {
      int largest = 0;
      for (int k = 1; k <= end; ++k)
        if ((surfs[k] ^ flip) > (surfs[largest] ^ flip)) largest = k;
      std::swap(surfs[largest], surfs[end]);
    }
    if (depth == 0) return;
    --depth;
    surfs = stack[depth].first;
    count = stack[depth].count;
  }
}

uint32_t PrimarySort(gfx_draw_surf_t surf) {
  return R_DrawSurfField(surf, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS);
}

// Appends surfaces to the frame's array, or warns and copies nothing when they do not fit.
void AppendSurfs(gfx_frame_surfaces_t *frame, const gfx_draw_surf_t *surfs, int count) {
  // All or nothing: a run that does not fit is left out whole.
  if (frame->drawSurfCount + count > GFX_MAX_DRAWSURFS) {
    R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
    return;
  }
  memcpy(frame->drawSurfs + frame->drawSurfCount, surfs, sizeof(gfx_draw_surf_t) * static_cast<size_t>(count));
  frame->drawSurfCount += count;
}
}  // namespace

// Only the lowest bit counts, so a running frame number alternates between the two records.
gfx_frame_surfaces_t *R_FrameSurfacesOf(int index) { return &g_frameSurfaces[index & 1]; }

gfx_frame_surfaces_t *R_FrameSurfaces() {
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  return frame->surfaces ? frame->surfaces : &g_frameSurfaces[0];
}

// Only the counters are cleared. Old contents stay in the arrays and are written over as the
// counters rise again.
void R_ResetFrameSurfaces(gfx_frame_surfaces_t *surfaces) {
  surfaces->drawSurfCount = 0;
  surfaces->surfDataUsed.store(0);
  surfaces->preTessIndexCount.store(0);
}

void R_InitDrawSurfLists() {
  gfx_draw_surf_t *next = g_listStorage;
  for (int i = 0; i < GFX_PARTIAL_LIST_COUNT; ++i) {
    gfx_draw_surf_partial_lists.capacity[i] = kListCapacity[i];
    gfx_draw_surf_partial_lists.buffer[i] = next;
    gfx_draw_surf_partial_lists.count[i] = 0;
    // The lists lie back to back in one block: list 1 starts at 8192, list 3 at 24576.
    next += kListCapacity[i];
  }
}

void R_ResetDrawSurfLists() {
  if (!gfx_draw_surf_partial_lists.buffer[0]) R_InitDrawSurfLists();
  for (auto &count : gfx_draw_surf_partial_lists.count) count = 0;
}

gfx_draw_surf_list_t R_BeginDrawSurfList(int index) {
  // The writer works on its own copy of the pointers, and the list's count does not change until
  // R_EndDrawSurfList. One list must therefore not be filled this way and through
  // R_AllocListDrawSurf at once.
  if (!gfx_draw_surf_partial_lists.buffer[0]) R_InitDrawSurfLists();
  gfx_draw_surf_t *start = gfx_draw_surf_partial_lists.buffer[index];
  return {start, start + gfx_draw_surf_partial_lists.capacity[index]};
}

void R_EndDrawSurfList(int index, const gfx_draw_surf_list_t &list) {
  gfx_draw_surf_partial_lists.count[index] =
      static_cast<int32_t>(list.current - gfx_draw_surf_partial_lists.buffer[index]);
}

int R_AllocDrawSurf(gfx_draw_surf_run_t *run, gfx_draw_surf_list_t *list, gfx_draw_surf_t key, uint32_t words) {
  // A request that no chunk can hold with its terminating 0 would run past the chunk.
  if (words >= GFX_SURF_DATA_CHUNK) return 0;
  // A different key ends the open run, since a run holds the data of one key only.
  if (run->key != key && run->key != DRAWSURF_NO_RUN) CloseRun(run);
  // Equality also takes a new chunk, to leave a word for the terminating 0: with 10 words left, a
  // request for 9 fits and one for 10 does not.
  if (run->wordsLeft <= words) {
    if (run->key != DRAWSURF_NO_RUN) CloseRun(run);
    gfx_frame_surfaces_t *frame = R_FrameSurfaces();
    // The atomic add gives each writer a different chunk, so threads can fill the stream without a
    // lock. The 65536 words make 128 chunks, and a start below the limit always has a whole chunk
    // behind it.
    const uint32_t previous = frame->surfDataUsed.fetch_add(GFX_SURF_DATA_CHUNK);
    if (previous >= GFX_SURF_DATA_WORDS) {
      // No run is open here, so the writer is left with no words and the next call asks for a
      // chunk again.
      run->wordsLeft = 0;
      R_WarnOncePerFrame(R_WARN_PRIM_DRAW_SURF_BUFFER_SIZE);
      return 0;
    }
    run->current = previous;
    run->wordsLeft = GFX_SURF_DATA_CHUNK;
  }
  // While the key stays the same, more data joins the open run and no new list entry is made.
  if (run->key != key) {
    if (list->current >= list->end) {
      R_WarnOncePerFrame(R_WARN_MAX_SCENE_DRAWSURFS, "R_AllocDrawSurf");
      return 0;
    }
    // The run remembers the caller's full key for later comparisons, while the list entry gets the
    // run's start word in its low 16 bits. Starts are below 65536, so they fit the field.
    run->key = key;
    *list->current++ = (key & ~DRAWSURF_OBJECT_MASK) | run->current;
  }
  return 1;
}

void R_EndDrawSurfRun(gfx_draw_surf_run_t *run) {
  if (run->key != DRAWSURF_NO_RUN) CloseRun(run);
}

gfx_draw_surf_t *R_AllocListDrawSurf(int index) {
  if (!gfx_draw_surf_partial_lists.buffer[0]) R_InitDrawSurfLists();
  // Each thread gets a different slot number. In a list of 64, the call that gets slot 64 is
  // refused and takes its increment back, so the count may exceed the capacity for a moment.
  const int32_t slot = gfx_draw_surf_partial_lists.count[index].fetch_add(1);
  const int32_t capacity = gfx_draw_surf_partial_lists.capacity[index];
  if (slot < capacity) return gfx_draw_surf_partial_lists.buffer[index] + slot;
  gfx_draw_surf_partial_lists.count[index].fetch_sub(1);
  R_WarnOncePerFrame(R_WARN_MAX_FX_DRAWSURFS, capacity, index);
  return nullptr;
}

void R_SortDrawSurfs(int count, gfx_draw_surf_t *surfs) { SortDrawSurfs(surfs, count, 0); }

void R_SortDrawSurfsPrimaryDescending(int count, gfx_draw_surf_t *surfs) {
  // Flipping the top 6 bits reverses their order alone: sort 63 compares as 0 and comes first,
  // while surfaces of equal sort stay in ascending order.
  SortDrawSurfs(surfs, count, DRAWSURF_PRIMARY_SORT_MASK);
}

// Each list must already be ascending by primary sort, because only the front of each one is
// examined.
void R_MergeDrawSurfLists(int first, int count) {
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  int room = GFX_MAX_DRAWSURFS - frame->drawSurfCount;
  if (room <= 0) return;
  struct Active {
    const gfx_draw_surf_t *surfs;
    int count;
  } active[GFX_PARTIAL_LIST_COUNT];
  int activeCount = 0;
  for (int i = first; i < first + count; ++i) {
    int listCount = gfx_draw_surf_partial_lists.count[i].load();
    // The cut is written back to the list's count. Once the room is used up, later lists are cut
    // to 0 and skipped.
    if (listCount > room) {
      listCount = room;
      gfx_draw_surf_partial_lists.count[i] = room;
      R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
    }
    if (listCount == 0) continue;
    active[activeCount++] = {gfx_draw_surf_partial_lists.buffer[i], listCount};
    room -= listCount;
  }
  if (activeCount == 0) return;
  // Each round takes the lowest primary sort from every list that starts with it, in list order.
  // Lists with sorts 3, 3, 7 and 3, 5 give 3, 3, 3, then 5, and the remaining 7 is copied after
  // the loop. Equal sorts are not ordered by the rest of the key.
  while (activeCount > 1) {
    uint32_t lowest = PrimarySort(active[0].surfs[0]);
    for (int a = 1; a < activeCount; ++a) {
      const uint32_t sort = PrimarySort(active[a].surfs[0]);
      if (sort < lowest) lowest = sort;
    }
    int kept = 0;
    for (int a = 0; a < activeCount; ++a) {
      Active list = active[a];
      int run = 0;
      while (run < list.count && PrimarySort(list.surfs[run]) == lowest) ++run;
      if (run) AppendSurfs(frame, list.surfs, run);
      list.surfs += run;
      list.count -= run;
      // Lists with surfaces left are moved down in place. `kept` never passes `a`, so no unread
      // entry is overwritten.
      if (list.count) active[kept++] = list;
    }
    activeCount = kept;
  }
  // The last list needs no comparing and is copied in one piece. None is left when the final lists
  // ran out in the same round.
  if (activeCount == 1) AppendSurfs(frame, active[0].surfs, active[0].count);
}

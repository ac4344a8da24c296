// Draw surfaces: the key fields, runs in the surface data stream, the partial lists, both sorts and
// the merge into the frame's draw-surface array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_warnings.h"

namespace {
// Builds a key from 0, so the fields not passed here, such as fade, lightmap and surface type,
// stay 0. Key(5, 1) is 5 in the top six bits, from bit 58, plus 1 at bit 33. Comparing two such
// keys as plain integers therefore compares the primary sort first, then the material, then the
// object.
gfx_draw_surf_t Key(uint32_t primarySort, uint32_t material = 0, uint32_t object = 0) {
  gfx_draw_surf_t key = 0;
  key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS, primarySort);
  key = R_SetDrawSurfField(key, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, material);
  return R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, object);
}

// The cases work on the renderer's one set of frame surfaces and partial lists, not on copies.
// Everything a case changes there, including the counts, stays until the resets in SetUp and
// TearDown.
class DrawSurfs : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    // Clears what is remembered about earlier warnings, so a case that expects a printed warning
    // does not find it held back because another case has just caused it.
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    frame = R_FrameSurfaces();
    R_ResetFrameSurfaces(frame);
    R_InitDrawSurfLists();
  }
  void TearDown() override {
    // The frame's surfaces and the lists are the renderer's own: a case that filled them to the
    // brim would leave the next case's frame no room to draw.
    R_ResetFrameSurfaces(frame);
    R_InitDrawSurfLists();
  }
  // Writes through a local writer, and the list's count is only brought up to date by
  // R_EndDrawSurfList. There is no check for room here, so callers must pass no more keys than the
  // list's capacity.
  void Fill(int list, std::vector<gfx_draw_surf_t> keys) {
    gfx_draw_surf_list_t writer = R_BeginDrawSurfList(list);
    for (gfx_draw_surf_t key : keys) *writer.current++ = key;
    R_EndDrawSurfList(list, writer);
  }
  std::vector<gfx_draw_surf_t> Merged() const {
    return std::vector<gfx_draw_surf_t>(frame->drawSurfs, frame->drawSurfs + frame->drawSurfCount);
  }
  gfx_frame_surfaces_t *frame = nullptr;
};

TEST_F(DrawSurfs, EveryKeyFieldRoundTripsWithoutTouchingTheOthers) {
  struct Field {
    int shift, bits;
    uint64_t mask;
  } fields[] = {
      {DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, 0x000000000000FFFFull},
      {DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS, 0x00000000000F0000ull},
      {DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, 0x0000000001F00000ull},
      {DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, 0x00000001FE000000ull},
      {DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 0x00000FFE00000000ull},
      {DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS, 0x0000300000000000ull},
      {DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 0x003FC00000000000ull},
      {DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, 0x03C0000000000000ull},
      {DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS, 0xFC00000000000000ull},
  };
  uint64_t all = 0;
  // Every mask is checked against the ones gathered so far and then added to them. No overlap and
  // a final value of all ones together prove that each of the 64 bits belongs to exactly one
  // field.
  for (const Field &f : fields) {
    SCOPED_TRACE(f.shift);
    EXPECT_EQ(DrawSurfMask(f.shift, f.bits), f.mask);
    EXPECT_EQ(all & f.mask, 0u) << "fields do not overlap";
    all |= f.mask;
    // Largest value the field can hold, such as 65535 for the 16 object bits. The shift is done in
    // 64 bits before the result is narrowed.
    const uint32_t top = static_cast<uint32_t>((uint64_t{1} << f.bits) - 1);
    for (uint32_t value : {0u, 1u, top / 2, top}) {
      // A background of mixed ones and zeros, so a setter that clears or sets bits beside its own
      // field is caught in both directions.
      const gfx_draw_surf_t others = 0x5A5A5A5A5A5A5A5Aull;
      const gfx_draw_surf_t key = R_SetDrawSurfField(others, f.shift, f.bits, value);
      EXPECT_EQ(R_DrawSurfField(key, f.shift, f.bits), value);
      EXPECT_EQ(key & ~f.mask, others & ~f.mask);
    }
  }
  EXPECT_EQ(all, ~uint64_t{0}) << "the fields fill the 64 bits";
  // The reflection probe straddles the words: its top bit is bit 32.
  EXPECT_EQ(R_SetDrawSurfField(0, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, 0x80),
            uint64_t{1} << 32);
}

TEST_F(DrawSurfs, EqualKeysInARowShareOneSurfaceAndRun) {
  gfx_draw_surf_list_t list = R_BeginDrawSurfList(0);
  // Starts with no words left and DRAWSURF_NO_RUN, so the first request has no run to continue and
  // must open one.
  gfx_draw_surf_run_t run{0, 0, DRAWSURF_NO_RUN};
  const gfx_draw_surf_t a = Key(5, 1), b = Key(5, 2);
  // R_AllocDrawSurf only finds room. The caller stores the words and then moves current and
  // wordsLeft itself; without that step the next request would be given the same words again.
  const auto write = [&](gfx_draw_surf_t key, uint32_t word) {
    ASSERT_EQ(R_AllocDrawSurf(&run, &list, key, 2), 1);
    frame->surfData[run.current] = word;
    frame->surfData[run.current + 1] = word;
    run.current += 2;
    run.wordsLeft -= 2;
  };
  write(a, 11);
  write(a, 12);
  write(b, 13);
  write(a, 14);
  // Writes the 0 behind the last run, expected at word 10. The earlier runs got theirs when a
  // different key arrived.
  R_EndDrawSurfRun(&run);
  R_EndDrawSurfList(0, list);
  ASSERT_EQ(gfx_draw_surf_partial_lists.count[0].load(), 3);
  const gfx_draw_surf_t *surfs = gfx_draw_surf_partial_lists.buffer[0];
  // The object field of a stored surface holds the word where its run starts, so it is masked off
  // before the rest is compared with the key.
  EXPECT_EQ(surfs[0] & ~DRAWSURF_OBJECT_MASK, a);
  EXPECT_EQ(surfs[1] & ~DRAWSURF_OBJECT_MASK, b);
  EXPECT_EQ(surfs[2] & ~DRAWSURF_OBJECT_MASK, a) << "the same key after another makes a second surface";
  // The first run holds both records of A, then its 0.
  const uint32_t first = R_DrawSurfField(surfs[0], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  EXPECT_EQ(first, 0u);
  const std::vector<uint32_t> words(frame->surfData, frame->surfData + 12);
  // Words 0 to 3 are the two records of the first run, 5 and 6 the second run, 8 and 9 the third,
  // each run followed by its 0. Word 11 lies past the data and is compared with itself, so its
  // value does not matter.
  EXPECT_EQ(words, (std::vector<uint32_t>{11, 11, 12, 12, 0, 13, 13, 0, 14, 14, 0, words[11]}));
  EXPECT_EQ(R_DrawSurfField(surfs[1], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), 5u);
  EXPECT_EQ(R_DrawSurfField(surfs[2], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), 8u);
}

TEST_F(DrawSurfs, ARunNeverLeavesItsChunk) {
  gfx_draw_surf_list_t list = R_BeginDrawSurfList(1);
  gfx_draw_surf_run_t run{0, 0, DRAWSURF_NO_RUN};
  const gfx_draw_surf_t key = Key(3);
  // 5 x 102 = 510 words leave 2: a request of 2 does not fit strictly inside and starts a new chunk.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(R_AllocDrawSurf(&run, &list, key, 102), 1);
    run.current += 102;
    run.wordsLeft -= 102;
  }
  EXPECT_EQ(run.wordsLeft, 2u);
  // The closing 0 needs a word of its own: 510 + 2 would fill all 512 words and leave none for it.
  // So a request must be smaller than wordsLeft, not equal to it.
  ASSERT_EQ(R_AllocDrawSurf(&run, &list, key, 2), 1);
  EXPECT_EQ(run.current, 512u) << "a new chunk";
  R_EndDrawSurfList(1, list);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[1].load(), 2) << "and a new surface with the same key";
  EXPECT_EQ(frame->surfData[510], 0u) << "the first run was closed inside its chunk";
  // A request of a whole chunk or more is refused rather than written past its chunk.
  gfx_draw_surf_run_t big{0, 0, DRAWSURF_NO_RUN};
  EXPECT_EQ(R_AllocDrawSurf(&big, &list, key, 512), 0);
  EXPECT_EQ(R_AllocDrawSurf(&big, &list, key, 511), 1) << "511 words and the terminating 0 fill a chunk";
}

TEST_F(DrawSurfs, TheLastChunkEndsAtWord65535AndTheNextRequestFails) {
  gfx_draw_surf_list_t list = R_BeginDrawSurfList(2);
  // Moves the frame's word counter to 65536 - 512 = 65024, so one chunk is left. The first request
  // gets word 65024, and its 511 words end just before word 65535.
  frame->surfDataUsed = GFX_SURF_DATA_WORDS - GFX_SURF_DATA_CHUNK;
  gfx_draw_surf_run_t run{0, 0, DRAWSURF_NO_RUN};
  ASSERT_EQ(R_AllocDrawSurf(&run, &list, Key(1), 511), 1);
  EXPECT_EQ(run.current + 511, GFX_SURF_DATA_WORDS - 1) << "word 65,535 holds the terminating 0";
  run.current += 511;
  run.wordsLeft -= 511;
  PrintCapture capture;
  // One word is left, but it is kept for the terminator, so even a request for one word needs a
  // new chunk and there is none. The refusal still closes the open run: the 0 is written and
  // wordsLeft drops to 0, so the run cannot be continued.
  EXPECT_EQ(R_AllocDrawSurf(&run, &list, Key(1), 1), 0);
  EXPECT_EQ(run.wordsLeft, 0u);
  EXPECT_EQ(frame->surfData[GFX_SURF_DATA_WORDS - 1], 0u);
  EXPECT_NE(capture.Text().find("PRIM_DRAW_SURF_BUFFER_SIZE((128 * 512)) exceeded - not drawing surface\n"),
            std::string::npos);
}

TEST_F(DrawSurfs, SharedListsGiveSlotsUntilFullThenWarn) {
  // List 9 holds 64 surfaces, so every one of these calls must return a slot and the next one must
  // return null.
  for (int i = 0; i < 64; ++i) ASSERT_NE(R_AllocListDrawSurf(9), nullptr);
  PrintCapture capture;
  EXPECT_EQ(R_AllocListDrawSurf(9), nullptr);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[9].load(), 64) << "the refused slot is given back";
  EXPECT_NE(capture.Text().find("Max fx drawsurfs 64 exceed for region 9 - not drawing surface\n"), std::string::npos);
}

TEST_F(DrawSurfs, TheCapacityTableIsTranscribed) {
  // Indexed by list number: list 3 holds 512 surfaces and list 9 holds 64. Other cases here depend
  // on these sizes.
  const int want[GFX_PARTIAL_LIST_COUNT] = {8192, 8192, 8192, 512,  512,  512,  8192, 8192, 8192, 64,
                                            8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 4096,
                                            4096, 4096, 64,   8192, 8192, 8192, 64,   256,  256,  512,
                                            256,  256,  512,  256,  256,  512,  256,  256,  512,  512};
  for (int i = 0; i < GFX_PARTIAL_LIST_COUNT; ++i) EXPECT_EQ(gfx_draw_surf_partial_lists.capacity[i], want[i]) << i;
  // The lists lie back to back in one block, so list 3 starts 3 x 8192 = 24576 surfaces after list
  // 0. Writing past the capacity of one list would run into the next.
  for (int i = 1; i < GFX_PARTIAL_LIST_COUNT; ++i)
    EXPECT_EQ(gfx_draw_surf_partial_lists.buffer[i],
              gfx_draw_surf_partial_lists.buffer[i - 1] + gfx_draw_surf_partial_lists.capacity[i - 1]);
}

TEST_F(DrawSurfs, MergeOrdersByPrimarySortThenListOrder) {
  const gfx_draw_surf_t a5 = Key(5, 1), a9 = Key(9, 1), b5 = Key(5, 2), b7 = Key(7, 2);
  Fill(3, {a5, a9});
  Fill(4, {b5, b7});
  // The arguments are the first list and the number of lists, so this merges lists 3 and 4. Both
  // hold a key of sort 5, and the one from list 3 goes first.
  R_MergeDrawSurfLists(3, 2);
  EXPECT_EQ(Merged(), (std::vector<gfx_draw_surf_t>{a5, b5, b7, a9}));
}

TEST_F(DrawSurfs, UnsortedMarkListsKeepTheOrderTheyWereAdded) {
  // Lists 7 and 8 (sorts 48 and 24) are never sorted: whatever their other bits, they stay in order.
  const gfx_draw_surf_t m1 = Key(48, 9), m2 = Key(48, 1), m3 = Key(48, 5);
  const gfx_draw_surf_t n1 = Key(24, 7), n2 = Key(24, 2);
  // The returned slot is written without a null check, which holds here because lists 7 and 8 have
  // room for 8192 surfaces.
  for (gfx_draw_surf_t key : {m1, m2, m3}) *R_AllocListDrawSurf(7) = key;
  for (gfx_draw_surf_t key : {n1, n2}) *R_AllocListDrawSurf(8) = key;
  // Covers lists 3 to 9. List 8 comes after list 7, yet its keys land first because sort 24 is
  // below 48; inside each list the materials stay in the order 9, 1, 5 and 7, 2.
  R_MergeDrawSurfLists(3, 7);
  EXPECT_EQ(Merged(), (std::vector<gfx_draw_surf_t>{n1, n2, m1, m2, m3}));
}

TEST_F(DrawSurfs, AListLongerThanTheRoomIsCutAndLaterListsGetNothing) {
  frame->drawSurfCount = GFX_MAX_DRAWSURFS - 3;
  Fill(0, {Key(1), Key(2), Key(3), Key(4), Key(5)});
  // This key has the lowest primary sort of all, and still gets no place: room is given out list
  // by list before the merge compares sorts, and list 0 has used up the three free slots.
  Fill(1, {Key(0)});
  PrintCapture capture;
  R_MergeDrawSurfLists(0, 2);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[0].load(), 3) << "cut to the room before copying";
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[1].load(), 0);
  EXPECT_EQ(frame->drawSurfCount, GFX_MAX_DRAWSURFS);
  EXPECT_EQ(frame->drawSurfs[GFX_MAX_DRAWSURFS - 3], Key(1));
  EXPECT_EQ(frame->drawSurfs[GFX_MAX_DRAWSURFS - 1], Key(3));
  EXPECT_NE(capture.Text().find("MAX_DRAWSURFS(32768) exceeded - not drawing geometry\n"), std::string::npos);
}

TEST_F(DrawSurfs, ALoweredPrimarySortGoesFirst) {
  // The primary sort is the topmost field, so subtracting one unit of it turns 10 into 9 and
  // leaves the material 2 and the object 7 untouched.
  std::vector<gfx_draw_surf_t> surfs = {Key(10, 3), Key(10, 1), Key(10, 2, 7) - DRAWSURF_PRIMARY_SORT_ONE};
  R_SortDrawSurfs(static_cast<int>(surfs.size()), surfs.data());
  EXPECT_EQ(R_DrawSurfField(surfs[0], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 9u);
  EXPECT_EQ(R_DrawSurfField(surfs[0], DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS), 2u);
  EXPECT_EQ(R_DrawSurfField(surfs[0], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), 7u);
}

TEST_F(DrawSurfs, BothSortsOrderRandomKeysAsTheStandardSortDoes) {
  std::mt19937_64 random(1234);
  // The odd counts 1, 9 and 17 draw from just 16 values, which carry the same number in the
  // primary sort and object fields. The last count is the size of a full draw-surface array, and 0
  // must leave an empty array alone.
  for (int count : {0, 1, 2, 8, 9, 17, 100, 1000, 32768}) {
    SCOPED_TRACE(count);
    std::vector<gfx_draw_surf_t> keys(static_cast<size_t>(count));
    // Few distinct values in some rounds, so equal keys and runs of them are covered.
    for (gfx_draw_surf_t &key : keys) key = count % 2 ? random() % 16 * 0x0400000000000001ull : random();
    std::vector<gfx_draw_surf_t> ascending = keys, want = keys;
    R_SortDrawSurfs(count, ascending.data());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ascending, want);
    std::vector<gfx_draw_surf_t> descending = keys;
    R_SortDrawSurfsPrimaryDescending(count, descending.data());
    // Flipping the six primary sort bits reverses their order alone: sort 5 compares as 58 and
    // sort 9 as 54, so 9 comes first, while the lower 58 bits still ascend.
    std::sort(want.begin(), want.end(), [](gfx_draw_surf_t a, gfx_draw_surf_t b) {
      return (a ^ DRAWSURF_PRIMARY_SORT_MASK) < (b ^ DRAWSURF_PRIMARY_SORT_MASK);
    });
    EXPECT_EQ(descending, want);
  }
  // Already sorted and reversed input.
  std::vector<gfx_draw_surf_t> sorted(5000);
  // Puts i both at bit 0 and at bit 40. The largest i, 4999, needs 13 bits, so nothing overflows
  // and the keys strictly ascend without duplicates.
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i * 0x10000000001ull;
  std::vector<gfx_draw_surf_t> reversed(sorted.rbegin(), sorted.rend());
  R_SortDrawSurfs(static_cast<int>(reversed.size()), reversed.data());
  EXPECT_EQ(reversed, sorted);
}
}  // namespace

/*
 * Checks the delta coding of network records by writing a new record against an old one, reading
 * the message back against the same old one and comparing. A seeded generator fills records from
 * the field tables with values their codings can carry, so most comparisons can be exact. The
 * lower tests price single fields in bits; later ones cover entities, client states, player states
 * and user commands, including damaged counts. Writer and reader must start from the same
 * baseline, time and lastEntityNum, and reads must follow the order of the writes. The map centre
 * and the dvar registry are global, so tests that change them restore or empty them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bgame/bgame_public.h"
#include "fixtures/core_setup.h"
#include "delta/delta_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// A small generator whose whole state is x. A fixed seed gives the same sequence on every run, so
// a failing round can be repeated; adding or removing a draw shifts the values that follow.
struct Rng {
  uint32_t x;
  explicit Rng(uint32_t seed) : x(seed) {}
  uint32_t Next() {
    x = x * 214013 + 2531011;
    const uint32_t hi = (x >> 16) & 0x7fff;
    x = x * 214013 + 2531011;
    return (hi << 17) ^ ((x >> 16) & 0x7fff) ^ (x << 30);
  }
  // Both ends are included: Range(0, 5) takes the remainder by 6 and gives 0 to 5. hi must not be
  // below lo, and hi - lo + 1 has to fit in an int.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

uint32_t W(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}
float F(uint32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}
// The offset is in bytes, as in the field tables. memcpy lets the word be read from a record of
// whatever type without an aliasing problem.
uint32_t GetWord(const void *rec, int offset) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t *>(rec) + offset, 4);
  return v;
}
void SetWord(void *rec, int offset, uint32_t v) { memcpy(static_cast<uint8_t *>(rec) + offset, &v, 4); }

// A ranged coding can carry the values min + k / steps, with k from 0 to (max - min) * steps.
struct Ranged {
  float min, max, steps;
};
// Gives the range behind a ranged coding, or returns false and leaves r untouched for other
// codings. For -72 the range holds 800 * 10 = 8000 steps; for -77 it holds 2 * 100 = 200.
bool RangedOf(int bits, Ranged *r) {
  switch (bits) {
    case -72:
      *r = {-400, 400, 10};
      return true;
    case -73:
      *r = {-6, 6, 10};
      return true;
    case -74:
      *r = {-180, 180, 10};
      return true;
    case -75:
      *r = {-90, 90, 10};
      return true;
    case -76:
      *r = {-1, 1, 10};
      return true;
    case -77:
      *r = {-1, 1, 100};
      return true;
    case -80:
      *r = {0, 1, 1000};
      return true;
    case -81:
      *r = {0, 1, 100};
      return true;
    default:
      return false;
  }
}

// A word that survives its coding exactly, relative to the message time.
uint32_t WireValue(int bits, Rng &rng, int time) {
  // About one draw in six is zero, to exercise that value often. Coding -86 is left out because
  // its values start at 1.0, so 0 would not survive the trip.
  if (bits != -86 && rng.Range(0, 5) == 0) return 0;
  // 32 is handled apart because shifting a 32-bit one by 32 is undefined. For 5 bits the mask is
  // 31.
  if (bits > 0) return bits == 32 ? rng.Next() : rng.Next() & ((1u << bits) - 1);
  if (bits >= -32 && bits < 0) {
    const int n = -bits;
    // The signed range of n bits: for -8 this is -128 to 127, stored sign-extended to the whole
    // word.
    const int v = rng.Range(-(1 << (n - 1)), (1 << (n - 1)) - 1);
    return static_cast<uint32_t>(v);
  }
  Ranged r;
  if (RangedOf(bits, &r)) {
    const int space = static_cast<int>((r.max - r.min) * r.steps);
    return W(r.min + static_cast<float>(rng.Range(0, space)) / r.steps);
  }
  switch (bits) {
    case 0:
    case -89:
    case -99: {
      // Whole numbers within this span take the short form: 4096 either side fits 13 bits, 2048
      // fits 12. The other two draws give values outside that form: fractions or large numbers,
      // and either -0.0 or 1e9.
      const int half = bits == -99 ? 2048 : 4096;
      switch (rng.Range(0, 2)) {
        case 0:
          return W(static_cast<float>(rng.Range(-half, half - 1)));
        case 1:
          return W(static_cast<float>(rng.Range(-100000, 100000)) * 0.37f);
        default:
          return bits == -99 ? W(-0.0f) : W(1e9f);
      }
    }
    case -85: {
      // Alpha keeps 5 bits, so the test value must be one that 5 bits expand to. The top bits are
      // repeated below: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. The three colour bytes
      // are left as drawn.
      const uint32_t v = rng.Next() & 31;
      return (rng.Next() & 0xFFFFFF) | (((v << 3) | (v >> 2)) << 24);
    }
    case -86:
      // 64 values a tenth apart, from 1.0 to 7.3.
      return W(1.0f + 0.1f * static_cast<float>(rng.Range(0, 63)));
    case -87:
    case -100:
      // Multiples of a 65536th of a full turn, so the angle falls exactly on a 16-bit step.
      return W(static_cast<float>(rng.Range(-32768, 32767)) * (360.0f / 65536.0f));
    case -88:
      return rng.Next();
    case -90:
      return W(static_cast<float>(rng.Range(-65536, 65535)));
    case -91:
    case -92:
      return W(static_cast<float>(rng.Range(-32768, 32767)));
    case -93:
    case -94:
      return rng.Next() & 0xFF;
    case -95:
      // Whole hundreds from 0 to 12700; other numbers would be lost in the coding.
      return static_cast<uint32_t>(rng.Range(0, 127) * 100);
    case -96:
      return rng.Next() & 1023;
    case -97:
      // Half the draws lie at most 255 before the message time, where one byte of age is enough;
      // the rest are arbitrary words.
      return rng.Range(0, 1) ? static_cast<uint32_t>(time - rng.Range(0, 255)) : rng.Next();
    case -98:
      return rng.Next();
    default:
      return rng.Next();
  }
}

// Touches just the words that the table lists. Callers start from a zeroed record when they later
// compare whole records, and set number and type after this call, since a table row may overwrite
// them.
void FillFromTable(void *rec, const net_field_t *table, int count, Rng &rng, int time) {
  for (int i = 0; i < count; ++i) SetWord(rec, table[i].offset, WireValue(table[i].bits, rng, time));
}

// Makes about half the words of to equal to from, so deltas mix changed and unchanged rows.
void MixWith(void *to, const void *from, const net_field_t *table, int count, Rng &rng) {
  for (int i = 0; i < count; ++i)
    if (rng.Range(0, 1)) SetWord(to, table[i].offset, GetWord(from, table[i].offset));
}

// Owns the buffer that msg writes to, so a Message must outlive the reads from it. The tests write
// first, then call StartReading and read the same bytes.
struct Message {
  std::vector<uint8_t> data;
  msg_t msg{};
  explicit Message(int size = 65536) : data(static_cast<size_t>(size)) { MSG_Init(&msg, data.data(), size); }
  // Limits the reader to the bytes that were written, so reading on past them can be noticed as an
  // overflow. It may be called again to replay the message. Tests that read an entity index set
  // lastEntityNum again afterwards.
  void StartReading() {
    MSG_InitReadOnly(&msg, data.data(), msg.cursize);
    MSG_BeginReading(&msg);
  }
  // Takes the unused bits of the last byte off the total. Ten bits fill two bytes with bit & 7
  // equal to 2, so 16 - 6 = 10; when bit & 7 is 0 the last byte is full and nothing is taken off.
  int BitsUsed() const { return msg.cursize * 8 - ((msg.bit & 7) ? 8 - (msg.bit & 7) : 0); }
};

// Sends one word through the writer and reader and returns its cost in bits. The read result goes
// to readBack, which may be null when just the cost matters.
int FieldCost(const net_field_t &field, uint32_t oldWord, uint32_t newWord, int time, uint32_t *readBack) {
  struct Rec {
    uint32_t word;
  } from{oldWord}, to{newWord}, out{0};
  net_field_t row = field;
  // The records here are one word long, so the copied row has to point at offset 0 whatever its
  // place in a real record.
  row.offset = 0;
  Message m;
  MSG_WriteDeltaField(&m.msg, time, &from, &to, &row, false);
  const int bits = m.BitsUsed();
  m.StartReading();
  MSG_ReadDeltaField(&m.msg, time, &from, &out, &row, false, false);
  EXPECT_FALSE(m.msg.overflowed);
  if (readBack) *readBack = out.word;
  return bits;
}

const net_field_t kFloatRow{"f", 0, 0, 0};
const net_field_t kTimeRow{"t", 0, -97, 0};
const net_field_t kFlagsRow{"e", 0, -98, 0};
const net_field_t kColorRow{"c", 0, -85, 0};
const net_field_t kRanged77Row{"r", 0, -77, 0};

}  // namespace

// A small whole number costs three leading bits and 13 more. 5000 lies outside that span and
// travels as a raw float, -0.0 needs just the three bits, and an unchanged value costs one.
TEST(DeltaField, FloatCosts) {
  uint32_t back;
  EXPECT_EQ(FieldCost(kFloatRow, W(3.0f), W(4.0f), 0, &back), 1 + 1 + 1 + 13);
  EXPECT_EQ(F(back), 4.0f);
  EXPECT_EQ(FieldCost(kFloatRow, W(0.0f), W(5000.0f), 0, &back), 3 + 32);
  EXPECT_EQ(F(back), 5000.0f);
  // Compared as a word, because 0.0 == -0.0 as floats and a lost sign would go unseen.
  EXPECT_EQ(FieldCost(kFloatRow, W(2.0f), W(-0.0f), 0, &back), 3);
  EXPECT_EQ(back, W(-0.0f));
  EXPECT_EQ(FieldCost(kFloatRow, W(7.0f), W(7.0f), 0, nullptr), 1);
}

// Tests the edge of the short form: an age of 255 still fits the byte, while 300 sends the whole
// 32-bit time.
TEST(DeltaField, TimeCosts) {
  const int time = 100000;
  uint32_t back;
  EXPECT_EQ(FieldCost(kTimeRow, 0, static_cast<uint32_t>(time - 300), time, &back), 1 + 1 + 32);
  EXPECT_EQ(back, static_cast<uint32_t>(time - 300));
  EXPECT_EQ(FieldCost(kTimeRow, 0, static_cast<uint32_t>(time - 255), time, &back), 1 + 1 + 8);
  EXPECT_EQ(back, static_cast<uint32_t>(time - 255));
}

TEST(DeltaField, FlagsKeepAllThirtyTwoBits) {
  uint32_t back;
  // Two changed bits, one above bit 23: the whole word travels.
  EXPECT_EQ(FieldCost(kFlagsRow, 0x1, 0x01000003, 0, &back), 1 + 1 + 32);
  EXPECT_EQ(back, 0x01000003u);
  // Here a single bit differs, bit 30, so 5 bits naming its position are enough and the reader
  // flips it in the old word.
  EXPECT_EQ(FieldCost(kFlagsRow, 0x5, 0x40000005, 0, &back), 1 + 1 + 5);
  EXPECT_EQ(back, 0x40000005u);
}

TEST(DeltaField, ColourAlphaToggleAndRanges) {
  uint32_t back;
  // With the colour bytes equal and alpha going between 0 and 255, two bits say it all, in either
  // direction.
  EXPECT_EQ(FieldCost(kColorRow, 0xFF102030, 0x00102030, 0, &back), 2);
  EXPECT_EQ(back, 0x00102030u);
  EXPECT_EQ(FieldCost(kColorRow, 0x00102030, 0xFF102030, 0, &back), 2);
  EXPECT_EQ(back, 0xFF102030u);
  // A ranged field beyond its range travels as its last step.
  FieldCost(kRanged77Row, W(0.0f), W(2.0f), 0, &back);
  EXPECT_FLOAT_EQ(F(back), 1.0f);
}

// Draws old and new values for the listed codings, 200 pairs each. A failure names the coding, and
// the fixed seed brings the same pair back.
TEST(DeltaField, EveryCodingRoundTripsWireValues) {
  Rng rng(7);
  const int codings[] = {1,   5,   8,   10,  16,  24,  32,  -8,  -16, 0,   -72, -73, -74, -75, -76, -77, -80,
                         -81, -85, -86, -87, -88, -89, -90, -91, -92, -93, -94, -95, -96, -97, -98, -99, -100};
  const int time = 50000;
  for (int bits : codings) {
    const net_field_t row{"x", 0, bits, 0};
    for (int i = 0; i < 200; ++i) {
      const uint32_t oldWord = WireValue(bits, rng, time), newWord = WireValue(bits, rng, time);
      uint32_t back;
      FieldCost(row, oldWord, newWord, time, &back);
      // These codings are compared as floats, so 0.0 is accepted for the -0.0 that WireValue draws
      // for -99. Two NaNs never compare equal and are therefore let through explicitly.
      if (bits == -87 || bits == -100 || bits == 0 || bits == -89 || bits == -99) {
        if (!(std::isnan(F(newWord)) && std::isnan(F(back)))) {
          EXPECT_EQ(F(back), F(newWord)) << "coding " << bits << " value " << F(newWord);
        }
      } else {
        EXPECT_EQ(back, newWord) << "coding " << bits << " old " << oldWord;
      }
    }
  }
}

// A script sets the map centre to any vector: a coordinate less a centre far off (or no number,
// whose rounding is the int's least) passed the int before it was cut to the written bits.
TEST(DeltaField, CoordinatesAgainstAFarMapCentreRoundTrip) {
  // Centres that do not convert to an int normally: NaN, infinity and 3e9 either way, along with
  // the largest float below 2^31 and -2^31 itself.
  const float far[] = {std::nanf(""), 3e9f, -3e9f, 2147483520.0f, -2147483648.0f, INFINITY};
  const int codings[] = {-90, -91, -92};
  // Moves that stay within the coding's span around the (rounded) centre's low bits.
  const float moves[][2] = {{0.0f, 1000.0f}, {-20000.0f, 20000.0f}, {5000.0f, -5000.0f}};
  for (float centre : far) {
    const float at[3] = {centre, centre, centre};
    MSG_SetMapCenter(at);
    for (int bits : codings) {
      const net_field_t row{"x", 0, bits, 0};
      for (const auto &move : moves) {
        uint32_t back;
        FieldCost(row, W(move[0]), W(move[1]), 0, &back);
        EXPECT_EQ(F(back), move[1]) << "centre " << centre << " coding " << bits << " from " << move[0];
      }
    }
  }
  // The centre is global and enters the coordinate codings of later tests, so it goes back to the
  // origin.
  const float origin[3] = {0, 0, 0};
  MSG_SetMapCenter(origin);
}

// For 26 entity types, checks that the listed rows arrive and that the reader leaves the remaining
// words of the target as they were.
TEST(DeltaEntity, EveryTableRoundTripsAndLeavesUnlistedWords) {
  Rng rng(11);
  const int time = 40000;
  for (int type = 0; type < 26; ++type) {
    const net_field_list_t &list = MSG_GetEntityFieldList(type);
    for (int round = 0; round < 20; ++round) {
      entity_state_t from{}, to{}, out;
      FillFromTable(&from, list.fields, list.count, rng, time);
      FillFromTable(&to, list.fields, list.count, rng, time);
      MixWith(&to, &from, list.fields, list.count, rng);
      // Set after the filling and mixing, which overwrite the type with a random byte. The type
      // must match the list used here, because the coder picks its table by it.
      from.number = to.number = 77;
      from.eType = to.eType = type;
      // A pattern that marks untouched words: one still holding 0xA5A5A5A5 at the end was not
      // written by the reader.
      memset(&out, 0xA5, sizeof(out));
      Message m;
      // Entity numbers are coded relative to the last one, so writer and reader both have to start
      // from -1.
      m.msg.lastEntityNum = -1;
      MSG_WriteDeltaEntity(&m.msg, time, &from, &to, true);
      m.StartReading();
      m.msg.lastEntityNum = -1;
      // The caller reads the number first and passes it on; MSG_ReadDeltaEntity starts after it
      // and returns 0 for an entity that stays, 1 for a removal.
      const int number = MSG_ReadEntityIndex(&m.msg, GENTITYNUM_BITS);
      ASSERT_EQ(number, 77);
      EXPECT_EQ(MSG_ReadDeltaEntity(&m.msg, time, &from, &out, number), 0);
      EXPECT_FALSE(m.msg.overflowed);
      EXPECT_EQ(out.number, 77);
      std::vector<bool> listed(71, false);
      // Word 0 is the entity number, which travels outside the table and so counts as written.
      listed[0] = true;
      for (int i = 0; i < list.count; ++i) {
        const int off = list.fields[i].offset;
        listed[static_cast<size_t>(off / 4)] = true;
        EXPECT_EQ(GetWord(&out, off), GetWord(&to, off)) << "type " << type << " row " << list.fields[i].name;
      }
      for (int w = 0; w < 71; ++w)
        if (!listed[static_cast<size_t>(w)]) {
          EXPECT_EQ(GetWord(&out, w * 4), 0xA5A5A5A5u) << "type " << type << " word " << w;
        }
    }
  }
}

// Types 17 to 19 use the actor table, and types from 20 on the event table, even for a number as
// high as 200. The sampled types below 17 use the general one.
TEST(DeltaEntity, TableChoiceAndDirectory) {
  const int sharesGeneral[] = {0, 5, 10, 15, 16};
  for (int t : sharesGeneral) EXPECT_EQ(MSG_GetEntityFieldList(t).fields, generalEntityFields);
  for (int t : {17, 18, 19}) EXPECT_EQ(MSG_GetEntityFieldList(t).fields, actorEntityFields);
  for (int t : {20, 25, 200}) EXPECT_EQ(MSG_GetEntityFieldList(t).fields, eventEntityFields);
  // Every table opens with the 8-bit type, which a reader needs before it knows the table.
  for (int t = 0; t < 21; ++t) {
    EXPECT_STREQ(s_netFieldList[t].fields[0].name, "eType");
    EXPECT_EQ(s_netFieldList[t].fields[0].bits, 8);
  }
  EXPECT_STREQ(MSG_EntityTypeName(4), "Missle");
  // The flagged rows the tables carry.
  EXPECT_EQ(playerEntityFields[1].changeHints, NETF_ALWAYS);
  EXPECT_EQ(playerEntityFields[2].changeHints, NETF_ALWAYS);
  for (int i = 5; i <= 12; ++i) EXPECT_EQ(playerStateFields[i].changeHints, NETF_ARCHIVE) << i;
}

TEST(DeltaEntity, RemovalUnchangedAndDamagedCounts) {
  entity_state_t from{}, to{};
  from.number = to.number = 3;
  from.eType = to.eType = ET_HELICOPTER;
  to.lerp.pos.trBase[0] = 10;
  // Changing the last row makes the coder walk the whole table, so the highest valid row count is
  // covered too.
  to.partBits[3] = 1;  // the last row of the 59-row table
  Message m;
  m.msg.lastEntityNum = -1;
  MSG_WriteDeltaEntity(&m.msg, 0, &from, nullptr, false);  // removal
  MSG_WriteDeltaEntity(&m.msg, 0, &from, &from, false);    // unchanged, not forced: nothing
  MSG_WriteDeltaEntity(&m.msg, 0, &from, &from, true);     // forced: no change
  MSG_WriteDeltaEntity(&m.msg, 0, &from, &to, false);
  m.StartReading();
  m.msg.lastEntityNum = -1;
  entity_state_t out{};
  // Four writes leave three records, because the unchanged, unforced one adds nothing. The reads
  // therefore expect removal, no change, then the changed entity.
  EXPECT_EQ(MSG_ReadEntityIndex(&m.msg, 10), 3);
  EXPECT_EQ(MSG_ReadDeltaEntity(&m.msg, 0, &from, &out, 3), 1);
  EXPECT_EQ(MSG_ReadEntityIndex(&m.msg, 10), 3);
  EXPECT_EQ(MSG_ReadDeltaEntity(&m.msg, 0, &from, &out, 3), 0);
  EXPECT_EQ(memcmp(&out, &from, sizeof(out)), 0);
  EXPECT_EQ(MSG_ReadEntityIndex(&m.msg, 10), 3);
  EXPECT_EQ(MSG_ReadDeltaEntity(&m.msg, 0, &from, &out, 3), 0);
  EXPECT_EQ(out.partBits[3], 1);
  EXPECT_EQ(out.lerp.pos.trBase[0], 10.0f);
  EXPECT_FALSE(m.msg.overflowed);

  // lastChanged 60 for a helicopter (59 rows) is refused.
  Message bad;
  MSG_WriteBit0(&bad.msg);
  MSG_WriteBit1(&bad.msg);
  MSG_WriteBits(&bad.msg, 60, 7);
  MSG_WriteBits(&bad.msg, 1, 1);
  // The type row goes in as a real field, since the reader needs the type to know how many rows
  // its table has.
  MSG_WriteDeltaField(&bad.msg, 0, &from, &from, &generalEntityFields[0], true);
  MSG_WriteLong(&bad.msg, 0);
  bad.StartReading();
  EXPECT_EQ(MSG_ReadDeltaEntity(&bad.msg, 0, &from, &out, 3), 0);
  EXPECT_TRUE(bad.msg.overflowed);
}

// The network print level is the "cl_shownet" of the registry as it is now: after a reset of the
// dvars another dvar may sit where the old record was.
TEST(DeltaEntity, RemovalPrintFollowsTheShowNetDvarOfTheCurrentRegistry) {
  // One state of the registry with the output expected from it: at -1 the removal is printed, at 0
  // it is not.
  struct Round {
    bool otherDvarFirst;  // puts a different dvar in the slot an earlier round's "cl_shownet" had
    int shownet;
    bool prints;
  };
  const Round rounds[] = {
      {false, 0, false}, {true, -1, true}, {false, -1, true}, {true, 0, false}, {false, 0, false},
  };
  entity_state_t from{};
  from.number = 3;
  Message m;
  m.msg.lastEntityNum = -1;
  MSG_WriteDeltaEntity(&m.msg, 0, &from, nullptr, false);
  for (size_t r = 0; r < std::size(rounds); ++r) {
    // Rebuilds the registry in each round, so a pointer to cl_shownet kept from an earlier round
    // would read a stale or different dvar. The same message is replayed, so just the dvar decides
    // what is printed.
    SpineTestEmptyRegistry();
    Dvar_Init();
    if (rounds[r].otherDvarFirst) Dvar_RegisterInt("delta_test_other", 0, -2, 4, 0, "");
    Dvar_RegisterInt("cl_shownet", rounds[r].shownet, -2, 4, 0, "");
    m.StartReading();
    m.msg.lastEntityNum = -1;
    char printed[256];
    Com_BeginRedirect(printed, sizeof(printed), nullptr);
    entity_state_t out{};
    EXPECT_EQ(MSG_ReadEntityIndex(&m.msg, 10), 3) << r;
    EXPECT_EQ(MSG_ReadDeltaEntity(&m.msg, 0, &from, &out, 3), 1) << r;
    Com_EndRedirect();
    EXPECT_EQ(strstr(printed, "#3   remove") != nullptr, rounds[r].prints) << r << ": " << printed;
  }
  SpineTestEmptyRegistry();
}

// Compares whole records with memcmp, which works because both sides start zeroed and differ from
// zero just in table rows and the number. Round 0 passes a null baseline to the client state coder
// on both sides.
TEST(DeltaStruct, ClientAndArchivedRecordsRoundTrip) {
  Rng rng(5);
  for (int round = 0; round < 30; ++round) {
    client_state_t from{}, to{}, out{};
    FillFromTable(&from, clientStateFields, 36, rng, 0);
    FillFromTable(&to, clientStateFields, 36, rng, 0);
    MixWith(&to, &from, clientStateFields, 36, rng);
    from.clientIndex = to.clientIndex = 9;
    Message m;
    m.msg.lastEntityNum = -1;
    MSG_WriteDeltaClientState(&m.msg, 0, round ? &from : nullptr, &to, true);
    m.StartReading();
    m.msg.lastEntityNum = -1;
    // A client record opens with a bit that the caller reads before the 6-bit number; entity
    // records have the number straight away, in 10 bits.
    EXPECT_EQ(MSG_ReadBit(&m.msg), 1);
    EXPECT_EQ(MSG_ReadEntityIndex(&m.msg, 6), 9);
    EXPECT_EQ(MSG_ReadDeltaClientState(&m.msg, 0, round ? &from : nullptr, &out, 9), 0);
    EXPECT_EQ(memcmp(&out, &to, sizeof(out)), 0) << round;

    archived_entity_t af{}, at{}, ao{};
    FillFromTable(&af, archivedEntityFields, 79, rng, 1000);
    FillFromTable(&at, archivedEntityFields, 79, rng, 1000);
    MixWith(&at, &af, archivedEntityFields, 79, rng);
    af.s.number = at.s.number = 500;
    Message a;
    a.msg.lastEntityNum = -1;
    MSG_WriteDeltaArchivedEntity(&a.msg, 1000, &af, &at, true);
    a.StartReading();
    a.msg.lastEntityNum = -1;
    EXPECT_EQ(MSG_ReadEntityIndex(&a.msg, 10), 500);
    EXPECT_EQ(MSG_ReadDeltaArchivedEntity(&a.msg, 1000, &af, &ao, 500), 0);
    EXPECT_FALSE(a.msg.overflowed);
    EXPECT_EQ(memcmp(&ao, &at, sizeof(ao)), 0) << round;
  }
  // A client removal: leading bit, number, removed bit.
  client_state_t gone{};
  gone.clientIndex = 4;
  Message r;
  r.msg.lastEntityNum = -1;
  MSG_WriteDeltaClientState(&r.msg, 0, &gone, nullptr, false);
  r.StartReading();
  r.msg.lastEntityNum = -1;
  EXPECT_EQ(MSG_ReadBit(&r.msg), 1);
  EXPECT_EQ(MSG_ReadEntityIndex(&r.msg, 6), 4);
  client_state_t out{};
  EXPECT_EQ(MSG_ReadDeltaClientState(&r.msg, 0, &gone, &out, 4), 1);
}

namespace {

// Fills a player state with values that the wire can carry. The order matters: narrower values
// overwrite the general ones set just before.
void FillPlayerState(player_state_t *ps, Rng &rng, int time) {
  FillFromTable(ps, playerStateFields, 163, rng, time);
  for (int &s : ps->stats) s = rng.Range(0, 30000);
  // These two entries have smaller ranges than the 0 to 30000 of the loop above, 6 and 8 bits, so
  // they must be set after it.
  ps->stats[3] = rng.Range(0, 63);
  ps->stats[4] = rng.Range(0, 255);
  // Up to 40 of the 256 weapon slots get values; a slot drawn twice keeps the last ones. The
  // others stay zero, so sparse arrays are tested.
  for (int i = 0; i < 40; ++i) {
    const int w = rng.Range(0, 255);
    ps->ammo[w] = rng.Range(0, 1023);
    ps->ammoclip[w] = rng.Range(0, 127);
    ps->heatpercent[w] = static_cast<float>(rng.Range(0, 100));
    ps->overheat[w] = static_cast<uint8_t>(rng.Range(0, 1));
    ps->weaponModels[w] = static_cast<uint8_t>(rng.Next());
  }
  for (objective_t &o : ps->objectives) {
    o.state = rng.Range(0, 7);
    FillFromTable(&o, objectiveFields, 6, rng, time);
  }
  const int used = rng.Range(0, MAX_HUDELEMS);
  for (int i = 0; i < used; ++i) {
    FillFromTable(&ps->hudElemsA[i], hudElemFields, 40, rng, time);
    // Set after the table fill and never 0, because type 0 marks a free slot and would end the
    // list of elements early.
    ps->hudElemsA[i].type = rng.Range(1, 15);
  }
  for (int i = 0; i < 3; ++i) {
    FillFromTable(&ps->hudElemsB[i], hudElemFields, 40, rng, time);
    ps->hudElemsB[i].type = rng.Range(1, 15);
  }
}

}  // namespace

TEST(DeltaPlayerState, RoundTripsWithTheArchiveRuleOff) {
  Rng rng(3);
  const int time = 70000;
  for (int round = 0; round < 20; ++round) {
    auto from = std::make_unique<player_state_t>();
    auto to = std::make_unique<player_state_t>();
    auto out = std::make_unique<player_state_t>();
    FillPlayerState(from.get(), rng, time);
    FillPlayerState(to.get(), rng, time);
    MixWith(to.get(), from.get(), playerStateFields, 163, rng);
    // Odd rounds keep the first HUD array equal, so both the unchanged and the changed path are
    // taken.
    if (round & 1) memcpy(to->hudElemsA, from->hudElemsA, sizeof(to->hudElemsA));
    msg_ps_context_t context{};
    context.archiveRuleDisabled = true;
    Message m(1 << 17);
    MSG_WriteDeltaPlayerState(&m.msg, time, &context, round == 0 ? nullptr : from.get(), to.get());
    ASSERT_FALSE(m.msg.overflowed);
    m.StartReading();
    MSG_ReadDeltaPlayerState(&m.msg, time, round == 0 ? nullptr : from.get(), out.get(), false);
    EXPECT_FALSE(m.msg.overflowed);
    // Word by word first, so that a failure names the field; the arrays outside the table follow
    // as whole blocks.
    for (int i = 0; i < 163; ++i)
      EXPECT_EQ(GetWord(out.get(), playerStateFields[i].offset), GetWord(to.get(), playerStateFields[i].offset))
          << playerStateFields[i].name;
    EXPECT_EQ(memcmp(out->stats, to->stats, sizeof(to->stats)), 0);
    EXPECT_EQ(memcmp(out->ammo, to->ammo, sizeof(to->ammo)), 0);
    EXPECT_EQ(memcmp(out->ammoclip, to->ammoclip, sizeof(to->ammoclip)), 0);
    EXPECT_EQ(memcmp(out->heatpercent, to->heatpercent, sizeof(to->heatpercent)), 0);
    EXPECT_EQ(memcmp(out->overheat, to->overheat, sizeof(to->overheat)), 0);
    EXPECT_EQ(memcmp(out->objectives, to->objectives, sizeof(to->objectives)), 0);
    EXPECT_EQ(memcmp(out->hudElemsA, to->hudElemsA, sizeof(to->hudElemsA)), 0) << round;
    // Adds the element and row of a mismatch, which the memcmp on the whole array cannot tell.
    for (int e = 0; e < MAX_HUDELEMS; ++e)
      for (int r = 0; r < 40; ++r)
        if (GetWord(&out->hudElemsA[e], hudElemFields[r].offset) != GetWord(&to->hudElemsA[e], hudElemFields[r].offset))
          ADD_FAILURE() << "elem " << e << " row " << hudElemFields[r].name << " "
                        << GetWord(&out->hudElemsA[e], hudElemFields[r].offset) << " vs "
                        << GetWord(&to->hudElemsA[e], hudElemFields[r].offset);
    EXPECT_EQ(memcmp(out->hudElemsB, to->hudElemsB, sizeof(to->hudElemsB)), 0) << round;
    EXPECT_EQ(memcmp(out->weaponModels, to->weaponModels, sizeof(to->weaponModels)), 0);
  }
}

TEST(DeltaPlayerState, ACallerThatKnowsPartsEqualGetsTheSameBytes) {
  // Each round keeps some of the parts equal (weapon arrays, objectives with weapon models, HUD
  // elements) and tells the writer so; the others differ and are not told.
  Rng rng(11);
  const int time = 70000;
  for (int round = 0; round < 16; ++round) {
    auto from = std::make_unique<player_state_t>();
    auto to = std::make_unique<player_state_t>();
    FillPlayerState(from.get(), rng, time);
    FillPlayerState(to.get(), rng, time);
    MixWith(to.get(), from.get(), playerStateFields, 163, rng);
    // The bits of round pick the equal parts, and bit 0 switches the archive rule, so 16 rounds
    // cover the combinations. Round 6 keeps arrays and objectives equal, lets the HUD be drawn
    // freely and leaves the rule on.
    const bool arrays = round & 2, objectives = round & 4, hud = round & 8;
    if (arrays) {
      memcpy(to->ammo, from->ammo, sizeof(to->ammo));
      memcpy(to->ammoclip, from->ammoclip, sizeof(to->ammoclip));
      memcpy(to->heatpercent, from->heatpercent, sizeof(to->heatpercent));
      memcpy(to->overheat, from->overheat, sizeof(to->overheat));
    } else {
      // Forces a difference, as random fills could by chance agree.
      to->ammoclip[round] = from->ammoclip[round] + 1;
      to->overheat[7] = static_cast<uint8_t>(from->overheat[7] ^ 1);
    }
    if (objectives) {
      memcpy(to->objectives, from->objectives, sizeof(to->objectives));
      memcpy(to->weaponModels, from->weaponModels, sizeof(to->weaponModels));
    } else {
      to->weaponModels[3] = static_cast<uint8_t>(from->weaponModels[3] + 1);
    }
    if (hud) {
      memcpy(to->hudElemsA, from->hudElemsA, sizeof(to->hudElemsA));
      memcpy(to->hudElemsB, from->hudElemsB, sizeof(to->hudElemsB));
    }
    std::vector<uint8_t> written[2];
    for (const bool known : {false, true}) {
      msg_ps_context_t context{};
      context.archiveRuleDisabled = round & 1;
      context.clientArchive = true;
      // A flag may be set just when the part really is equal. The context is a hint that saves
      // comparing and must not change the bytes, which is checked by writing the same pair with
      // and without it.
      context.weaponArraysSame = known && arrays;
      context.objectivesSame = known && objectives;
      context.hudElemsSame = known && hud;
      Message m(1 << 17);
      MSG_WriteDeltaPlayerState(&m.msg, time, &context, from.get(), to.get());
      ASSERT_FALSE(m.msg.overflowed);
      written[known].assign(m.data.begin(), m.data.begin() + m.msg.cursize);
    }
    EXPECT_EQ(written[0], written[1]) << round;
  }
}

TEST(DeltaPlayerState, ArchiveRuleSendsArchivedRowsAgainstZeroAndHoldsAngles) {
  auto from = std::make_unique<player_state_t>();
  auto to = std::make_unique<player_state_t>();
  auto out = std::make_unique<player_state_t>();
  from->origin[0] = 100;
  *to = *from;
  to->commandTime = 5000;
  to->viewangles[1] = 45;
  msg_ps_context_t context{};
  context.clientArchive = true;
  context.reportedCommandTime = 4000;  // not what to holds: archive bit 1
  Message m;
  MSG_WriteDeltaPlayerState(&m.msg, 5000, &context, from.get(), to.get());
  m.StartReading();
  MSG_ReadDeltaPlayerState(&m.msg, 5000, from.get(), out.get(), true);
  EXPECT_FALSE(m.msg.overflowed);
  EXPECT_EQ(out->origin[0], 100.0f);    // sent against zero
  EXPECT_EQ(out->viewangles[1], 0.0f);  // the client predicts its own view angles
  EXPECT_EQ(out->commandTime, 5000);

  // Archive bit 0 and no archived prediction: the old values stay.
  context.reportedCommandTime = 5000;
  // Copied before the origin moves, so the reported origin is 100 and the new one 100.05. That gap
  // counts as a match, so the origin is not sent and the reader keeps 100.
  memcpy(context.reportedOrigin, to->origin, sizeof(context.reportedOrigin));
  to->origin[0] = 100.05f;
  Message z;
  MSG_WriteDeltaPlayerState(&z.msg, 5000, &context, from.get(), to.get());
  z.StartReading();
  MSG_ReadDeltaPlayerState(&z.msg, 5000, from.get(), out.get(), true);
  EXPECT_FALSE(z.msg.overflowed);
  EXPECT_EQ(out->origin[0], 100.0f);
}

TEST(DeltaPlayerState, DamagedCountsSetOverflow) {
  auto from = std::make_unique<player_state_t>();
  auto out = std::make_unique<player_state_t>();
  Message m;
  MSG_WriteBits(&m.msg, 1, 1);
  MSG_WriteBits(&m.msg, 200, 8);  // more rows than the table has
  MSG_WriteLong(&m.msg, 0);
  m.StartReading();
  MSG_ReadDeltaPlayerState(&m.msg, 0, from.get(), out.get(), false);
  EXPECT_TRUE(m.msg.overflowed);

  // A HUD element whose last changed row lies past the table.
  hudelem_t hf[MAX_HUDELEMS] = {}, ho[MAX_HUDELEMS] = {};
  Message h;
  MSG_WriteBits(&h.msg, 1, 5);
  // 45 is past the 40 rows of the HUD table, though it fits in the 6 bits of the field.
  MSG_WriteBits(&h.msg, 45, 6);
  MSG_WriteLong(&h.msg, 0);
  h.StartReading();
  MSG_ReadDeltaHudElems(&h.msg, 0, hf, ho, MAX_HUDELEMS);
  EXPECT_TRUE(h.msg.overflowed);
}

TEST(DeltaPlayerState, HudArraysClearSlotsPastTheSentCount) {
  auto from = std::make_unique<player_state_t>();
  auto to = std::make_unique<player_state_t>();
  auto out = std::make_unique<player_state_t>();
  for (int i = 0; i < 5; ++i) from->hudElemsA[i].type = 1 + i;
  from->hudElemsA[7].type = 3;  // after the first free slot: left alone
  *to = *from;
  to->hudElemsA[2].type = 0;
  // Slots 2 to 4 are now free, so two elements are sent. The reader clears on from slot 2 until it
  // meets a slot already free in the old array, slot 5, which is why slot 7 keeps its type.
  to->hudElemsA[3].type = 0;
  to->hudElemsA[4].type = 0;
  msg_ps_context_t context{};
  context.archiveRuleDisabled = true;
  Message m;
  MSG_WriteDeltaPlayerState(&m.msg, 0, &context, from.get(), to.get());
  m.StartReading();
  MSG_ReadDeltaPlayerState(&m.msg, 0, from.get(), out.get(), false);
  EXPECT_EQ(out->hudElemsA[1].type, 2);
  EXPECT_EQ(out->hudElemsA[2].type, 0);
  EXPECT_EQ(out->hudElemsA[4].type, 0);
  EXPECT_EQ(out->hudElemsA[7].type, 3);
}

TEST(DeltaUsercmd, KeyedCommandsRoundTrip) {
  Rng rng(9);
  usercmd_t from{};
  for (int round = 0; round < 400; ++round) {
    usercmd_t to = from;
    // Three steps in four are at most 100, which fits a byte; the others are at least 300 and need
    // the longer form.
    to.serverTime += rng.Range(0, 3) ? rng.Range(1, 100) : rng.Range(300, 100000);
    switch (rng.Range(0, 3)) {
      case 0:
        break;
      case 1:
        to.angles[0] = rng.Range(0, 65535);
        to.forwardmove = static_cast<int8_t>(rng.Range(-127, 127));
        to.buttons ^= 1;
        break;
      default:
        to.buttons = rng.Range(0, 0x0FFFFFFF);
        to.weapon = static_cast<uint8_t>(rng.Next());
        to.offHandIndex = static_cast<uint8_t>(rng.Next());
        to.angles[1] = rng.Range(0, 65535);
        to.angles[2] = rng.Range(0, 65535);
        to.rightmove = static_cast<int8_t>(rng.Range(-127, 127));
        to.selectedLocation[0] = static_cast<int8_t>(rng.Range(-128, 127));
        to.selectedLocation[1] = static_cast<int8_t>(rng.Range(-128, 127));
        to.meleeChargeYaw = static_cast<float>(rng.Range(0, 65535)) * (360.0f / 65536.0f);
        to.meleeChargeDist = static_cast<uint8_t>(rng.Next());
        break;
    }
    const int key = static_cast<int>(rng.Next());
    Message m;
    MSG_WriteDeltaUsercmdKey(&m.msg, key, &from, &to);
    m.StartReading();
    usercmd_t out;
    MSG_ReadDeltaUsercmdKey(&m.msg, key, &from, &out);
    EXPECT_FALSE(m.msg.overflowed);
    EXPECT_EQ(out.serverTime, to.serverTime);
    EXPECT_EQ(out.buttons, to.buttons);
    EXPECT_EQ(out.angles[0], to.angles[0]);
    EXPECT_EQ(out.angles[1], to.angles[1]);
    EXPECT_EQ(out.angles[2], to.angles[2]);
    EXPECT_EQ(out.weapon, to.weapon);
    EXPECT_EQ(out.offHandIndex, to.offHandIndex);
    EXPECT_EQ(out.forwardmove, to.forwardmove);
    EXPECT_EQ(out.rightmove, to.rightmove);
    // The melee values are compared just when button bit 0x4 is set, and the selected location
    // when one of the bits in 0x50000 is set; without them they need not match.
    if (to.buttons & 0x4) {
      EXPECT_EQ(out.meleeChargeYaw, to.meleeChargeYaw);
      EXPECT_EQ(out.meleeChargeDist, to.meleeChargeDist);
    }
    if (to.buttons & 0x50000) {
      EXPECT_EQ(memcmp(out.selectedLocation, to.selectedLocation, 2), 0);
    }
    // The next baseline is what the reader got, not what was written, since the two may differ in
    // fields that did not travel.
    from = out;
  }
}

// A step of 50 with nothing else changed costs two bits and one byte of time.
TEST(DeltaUsercmd, TimeStepOnlyCostsTwoBitsAndAByte) {
  usercmd_t from{}, to{};
  from.serverTime = 1000;
  to = from;
  to.serverTime = 1050;
  Message m;
  MSG_WriteDeltaUsercmdKey(&m.msg, 0x1234567, &from, &to);
  EXPECT_EQ(m.BitsUsed(), 2 + 8);
  // A wrong key reads other values: the key matters.
  to.angles[0] = 1000;
  Message k;
  MSG_WriteDeltaUsercmdKey(&k.msg, 0x1234567, &from, &to);
  k.StartReading();
  usercmd_t out;
  MSG_ReadDeltaUsercmdKey(&k.msg, 0x7654321, &from, &out);
  EXPECT_NE(out.angles[0], 1000);
}

TEST(DeltaUsercmd, FromPlayerState) {
  auto ps = std::make_unique<player_state_t>();
  ps->weapon = 7;
  ps->offHandIndex = 2;
  ps->viewangles[0] = 90;
  ps->delta_angles[0] = 0;
  ps->viewangles[1] = -90;
  ps->otherFlags = 0x4;
  ps->eFlags = 0x4;
  ps->leanf = -0.5f;
  ps->fWeaponPosFrac = 0.25f;
  ps->pm_flags = 0x8000;
  usercmd_t cmd;
  MSG_UsercmdFromPlayerState(&cmd, ps.get());
  EXPECT_EQ(cmd.weapon, 7);
  EXPECT_EQ(cmd.offHandIndex, 2);
  // Angles become 16-bit fractions of a turn: 90 / 360 * 65536 = 16384. For -90 the result is
  // -16384, which wraps to 49152.
  EXPECT_EQ(cmd.angles[0], 16384);
  EXPECT_EQ(cmd.angles[1], 49152);
  EXPECT_EQ(cmd.buttons, 0x200 | 0x40 | 0x800 | 0x2);
}

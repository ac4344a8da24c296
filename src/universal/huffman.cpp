/*
 * Compresses and expands byte buffers with one fixed Huffman code derived from a constant table of
 * weights. The first use builds it exactly once: BuildTree merges leaves by weight, then
 * AssignCodes walks the tree to fill the per-symbol codes and the decoding table. After that the
 * shared state is only read. Codes go out lowest bit first, and both directions depend on it.
 * Changing a weight, the sort or the merge order changes the code and breaks exchange with peers.
 */
#include "universal/huffman.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sys/sys_public.h"
#include "universal/com_print.h"

namespace {

constexpr int kWeights[256] = {
    274054, 68777, 40460, 40266, 48059, 39006, 48630, 27692, 17712, 15439, 12386, 10758, 9420, 9979, 9346,  15256,
    13184,  14319, 7750,  7221,  6095,  5666,  12606, 7263,  7322,  5807,  11628, 6199,  7826, 6349, 7698,  9656,
    28968,  5164,  13629, 6058,  4745,  4519,  5199,  4807,  5323,  3433,  3455,  3563,  6979, 5229, 5002,  4423,
    14108,  13631, 11908, 11801, 10261, 7635,  7215,  7218,  9353,  6161,  5689,  4649,  5026, 5866, 8002,  10534,
    15381,  8874,  11798, 7199,  12814, 6103,  4982,  5972,  6779,  4929,  5333,  3503,  4345, 6098, 14117, 16440,
    6446,   3062,  4695,  3085,  4198,  4013,  3878,  3414,  5514,  4092,  3261,  4740,  4544, 3127, 3385,  7688,
    11126,  6417,  5297,  4529,  6333,  4210,  7056,  4658,  6190,  3512,  2843,  3479,  9369, 5203, 4980,  5881,
    7509,   4292,  6097,  5492,  4648,  2996,  4988,  4163,  6534,  4001,  4342,  4488,  6039, 4827, 7112,  8654,
    26712,  8688,  9677,  9368,  7209,  3399,  4473,  4677,  11087, 4094,  3404,  4176,  6733, 3702, 11420, 4867,
    5968,   3475,  3722,  3560,  4571,  2720,  3189,  3099,  4595,  4044,  4402,  3889,  4989, 3186, 3153,  5387,
    8020,   3322,  3775,  2886,  4191,  2879,  3110,  2576,  3693,  2436,  4935,  3017,  3538, 5688, 3444,  3410,
    9170,   4708,  3425,  3273,  3684,  4564,  6957,  4817,  5224,  3285,  3143,  4227,  5630, 6053, 5851,  6507,
    13692,  8270,  8260,  5583,  7568,  4082,  3984,  4574,  6440,  3533,  2992,  2708,  5190, 3889, 3799,  4582,
    6020,   3464,  4431,  3495,  2906,  2243,  3856,  3321,  8759,  3928,  2905,  3875,  4382, 3885, 5869,  6235,
    10685,  4433,  4639,  4305,  4683,  2849,  3379,  4683,  5477,  4127,  3853,  3515,  4913, 3601, 5237,  6617,
    9019,   4857,  4112,  5180,  5998,  4925,  4986,  6365,  7930,  5948,  8085,  7732,  8643, 8901, 9653,  32647,
};

// Lies above the byte symbols 0..255 and the extra leaf 256, so it can't be mistaken for a leaf.
constexpr int kInternalSymbol = 257;
// 257 leaves plus the 256 merges that join them into one tree.
constexpr int kNodeCount = 513;
constexpr int kTableBits = HUFFMAN_MAX_CODE_BITS;

struct huff_node_t {
  huff_node_t *left;
  huff_node_t *right;
  huff_node_t *parent;
  int weight;
  int symbol;
};

struct huffman_t {
  huff_node_t pool[kNodeCount];
  int nodeCount;
  huff_node_t *root;
  huff_node_t *leaves[258];
  // Encoding: code bits in emission order and their count, per symbol.
  uint32_t codeBits[HUFFMAN_SYMBOLS];
  uint8_t codeLength[HUFFMAN_SYMBOLS];
  // Decoding: the next kTableBits input bits (first bit lowest) give the byte and the code length.
  uint8_t decodeByte[1 << kTableBits];
  uint8_t decodeLength[1 << kTableBits];
};

huffman_t g_huff;
std::once_flag g_huffOnce;

// Takes the next pool slot and makes the node its children's parent. Its own parent stays unset
// until a later merge, which is why BuildTree clears the root's by hand.
huff_node_t *NewNode(int weight, int symbol, huff_node_t *left, huff_node_t *right) {
  huff_node_t *node = &g_huff.pool[g_huff.nodeCount++];
  node->left = left;
  node->right = right;
  node->weight = weight;
  node->symbol = symbol;
  if (left) left->parent = node;
  if (right) right->parent = node;
  return node;
}

// The sort must be stable: equal weights keep their list order, and that order decides which codes
// they get.
void SortByWeight(huff_node_t **begin, huff_node_t **end) {
  std::stable_sort(begin, end, [](const huff_node_t *a, const huff_node_t *b) { return a->weight < b->weight; });
}

// Exchanges the places of two leaves while each keeps its symbol. Both slots are found before
// either is written, so siblings swap correctly too. It must run before AssignCodes, which reads
// the final shape.
void SwapLeaves(huff_node_t *a, huff_node_t *b) {
  huff_node_t *pa = a->parent;
  huff_node_t *pb = b->parent;
  huff_node_t **slotA = pa->left == a ? &pa->left : &pa->right;
  huff_node_t **slotB = pb->left == b ? &pb->left : &pb->right;
  *slotA = b;
  *slotB = a;
  a->parent = pb;
  b->parent = pa;
}

// Going left adds a 0 and going right a 1 at bit position length, so the first step from the root
// is the lowest bit. Lengths must not exceed kTableBits, or the shift below would go negative.
// Symbol 256 has no byte value and decodes as 0.
void AssignCodes(huff_node_t *node, uint32_t bits, int length) {
  if (node->symbol != kInternalSymbol) {
    g_huff.codeBits[node->symbol] = bits;
    g_huff.codeLength[node->symbol] = static_cast<uint8_t>(length);
    // Every table index whose low `length` bits are this code decodes to this leaf.
    const uint8_t byte = node->symbol == 256 ? 0 : static_cast<uint8_t>(node->symbol);
    // The 3-bit code 101, for example, owns indexes 5, 13, 21 and so on in steps of 8.
    for (uint32_t high = 0; high < (1u << (kTableBits - length)); ++high) {
      const uint32_t index = bits | (high << length);
      g_huff.decodeByte[index] = byte;
      g_huff.decodeLength[index] = static_cast<uint8_t>(length);
    }
    return;
  }
  AssignCodes(node->left, bits, length + 1);
  AssignCodes(node->right, bits | (1u << length), length + 1);
}

void BuildTree() {
  const int start = Sys_Milliseconds();
  g_huff.nodeCount = 0;
  huff_node_t *extra = NewNode(0, 256, nullptr, nullptr);
  g_huff.leaves[256] = extra;
  g_huff.root = extra;
  huff_node_t *list[256];
  for (int i = 0; i < 256; ++i) {
    list[i] = NewNode(kWeights[i], i, nullptr, nullptr);
    g_huff.leaves[i] = list[i];
  }
  SortByWeight(list, list + 256);
  // Joining the zero-weight extra leaf to the lightest byte keeps the list at 256 entries.
  list[0] = NewNode(extra->weight + list[0]->weight, kInternalSymbol, extra, list[0]);
  for (int k = 0; k < 255; ++k) {
    // Slots below k are used up. Each pass sorts the rest and merges the two lightest into slot k
    // + 1, so the last pass, k = 254, leaves the root in list[255].
    SortByWeight(list + k, list + 256);
    list[k + 1] = NewNode(list[k]->weight + list[k + 1]->weight, kInternalSymbol, list[k], list[k + 1]);
  }
  g_huff.root = list[255];
  g_huff.root->parent = nullptr;
  // The code the peers use has these two equal-weight leaves exchanged.
  SwapLeaves(g_huff.leaves[155], g_huff.leaves[205]);
  AssignCodes(g_huff.root, 0, 0);
  Com_Printf(CON_CHANNEL_SYSTEM, "Huffman Took %d Milliseconds\n", Sys_Milliseconds() - start);
}

// Up to 57 input bits from bit position pos, first bit lowest; bits past the end read as 0.
inline uint64_t PeekBits(const uint8_t *in, int length, int64_t pos) {
  const int64_t byte = pos >> 3;
  uint64_t word = 0;
  // The direct load needs 8 bytes inside the buffer and a little-endian machine to agree with the
  // byte-by-byte branch, which puts the first byte lowest.
  if (byte + 8 <= length) {
    memcpy(&word, in + byte, 8);
  } else {
    for (int64_t i = byte; i < length; ++i) word |= static_cast<uint64_t>(in[i]) << (8 * (i - byte));
  }
  return word >> (pos & 7);
}

}  // namespace

// Threads that arrive during the build wait until it is finished, so none sees half-filled tables.
void MSG_InitHuffman() { std::call_once(g_huffOnce, BuildTree); }

int Huff_CodeLength(int symbol) {
  MSG_InitHuffman();
  return symbol >= 0 && symbol < HUFFMAN_SYMBOLS ? g_huff.codeLength[symbol] : 0;
}

uint32_t Huff_CodeBits(int symbol) {
  MSG_InitHuffman();
  return symbol >= 0 && symbol < HUFFMAN_SYMBOLS ? g_huff.codeBits[symbol] : 0;
}

// Returns the bytes written, with zero bits filling up the last one. The output size isn't passed
// in: out must have room for length * HUFFMAN_MAX_CODE_BITS bits, rounded up to whole bytes.
int MSG_HuffmanCompress(int length, const uint8_t *in, uint8_t *out) {
  MSG_InitHuffman();
  uint64_t acc = 0;
  int accBits = 0;
  int written = 0;
  for (int i = 0; i < length; ++i) {
    // Fewer than 8 bits are pending here, so a new code always fits in the accumulator.
    acc |= static_cast<uint64_t>(g_huff.codeBits[in[i]]) << accBits;
    accBits += g_huff.codeLength[in[i]];
    while (accBits >= 8) {
      out[written++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      accBits -= 8;
    }
  }
  if (accBits > 0) out[written++] = static_cast<uint8_t>(acc);
  return written;
}

// The stream carries no symbol count, so padding bits decode into extra bytes if out has room. The
// caller must know the true length or tolerate a longer result.
int MSG_HuffmanDecompress(const uint8_t *in, int length, uint8_t *out, int outSize) {
  MSG_InitHuffman();
  if (length <= 0 || outSize <= 0) return 0;
  const int64_t totalBits = static_cast<int64_t>(length) * 8;
  const uint32_t mask = (1u << kTableBits) - 1;
  int64_t pos = 0;
  int produced = 0;
  // Fast path: each 64-bit load serves several codes while 8 whole bytes remain.
  const int64_t fastEnd = (static_cast<int64_t>(length) - 8) * 8;
  while (pos < fastEnd && produced + 5 <= outSize) {
    uint64_t word;
    memcpy(&word, in + (pos >> 3), 8);
    word >>= pos & 7;  // at least 57 valid bits: five codes of up to 11 bits
    for (int n = 0; n < 5; ++n) {
      const uint32_t index = static_cast<uint32_t>(word) & mask;
      const int len = g_huff.decodeLength[index];
      out[produced++] = g_huff.decodeByte[index];
      word >>= len;
      pos += len;
    }
  }
  // Finishes the last input bytes, or the last few outputs when fewer than five fit. The codes
  // fill the whole table, so each lookup moves pos by at least one bit and the loop ends.
  while (pos < totalBits && produced < outSize) {
    const uint32_t index = static_cast<uint32_t>(PeekBits(in, length, pos)) & mask;
    out[produced++] = g_huff.decodeByte[index];
    pos += g_huff.decodeLength[index];
  }
  return produced;
}

#pragma once
// Whole-number arguments of the content tools' command lines.

namespace cli {

// The text as a whole number in [min, max] in the given base (0: decimal, or 0x hexadecimal),
// nothing else: no sign of trouble such as trailing text or an overflow passes.
bool ParseNumber(const char *text, long min, long max, int base, long *out);

}  // namespace cli

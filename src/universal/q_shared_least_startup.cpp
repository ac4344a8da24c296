// Least form of the byte-order start-up; the string utilities replace it.
#include "universal/q_shared.h"

void Com_InitByteOrder() {}

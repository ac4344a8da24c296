#pragma once
// The engine core's face: other subsystems include only this header.
#include "universal/com_types.h"
#include "universal/com_print.h"
#include "universal/com_error.h"
#include "universal/threads.h"
#include "universal/q_shared.h"
#include "universal/mem.h"
#include "universal/dvar.h"
#include "universal/cmd.h"
#include "universal/parse.h"
#include "universal/q_math.h"
#include "universal/com_bsp.h"
#include "universal/com_deftext.h"

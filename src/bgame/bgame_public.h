#pragma once
// The shared game rules' face.
#include "bgame/bg_public.h"

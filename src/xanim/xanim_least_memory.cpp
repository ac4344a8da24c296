// Least form of the animated-model releases that the hunk's file-data table calls; the
// animation work replaces these (they are weak so that its definitions win).
#include "xanim/xanim_public.h"

__attribute__((weak)) void XAnimClearList(void *list) { (void)list; }
__attribute__((weak)) void XModelReleaseStrings(void *record) { (void)record; }
__attribute__((weak)) void XAnimReleaseStrings(void *record) { (void)record; }

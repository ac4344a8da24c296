#pragma once
// The animation-tree registry's face to the compiler: "#using_animtree" and the placeholders of
// animation references.
#include "script/script_public.h"

// Compiles "#using_animtree": registers the tree and makes it the current one. Returns the
// tree's index in its list.
int Scr_UsingAnimTree(scr_string_t name, scr_instance_t inst, int sourcePos);
// The 1-based index of the current tree, 0 without one.
int Scr_CurrentAnimTreeIndex(scr_instance_t inst);
// Chains the 4-byte code slot at codeOffset into the references of name in the current tree.
void Scr_AddAnimReferenceAt(scr_instance_t inst, int codeOffset, scr_string_t name);
// Drops the registry without releasing its strings (their table is being reset).
void Scr_ForgetAnimTrees(scr_instance_t inst);

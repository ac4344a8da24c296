#pragma once
// The reference-counted store of dvar texts (string values and the names of dvars created by
// name). Equal texts share one pointer. Its face matches the interning of script strings
// (intern with a reference, drop a reference), so the registry can move onto those later.
//
// Other threads read string values straight from the dvar records without a lock, so a text
// whose last reference is dropped is retired, not freed: it stays readable (and is revived if
// the same text is interned again). DvarString_FreeRetired frees it once the thread layer's grace
// period shows that no other engine thread can still hold it (each has waited since).

// Interns text and takes one reference; returns the shared pointer.
const char *DvarString_Intern(const char *text);
void DvarString_AddRef(const char *interned);
void DvarString_Release(const char *interned);
// References held on an interned text (0 for a retired one).
int DvarString_RefCount(const char *interned);
void DvarString_FreeRetired();
// Texts held by the store, live and retired.
int DvarString_Count();

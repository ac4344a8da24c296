#pragma once
// String, info-string and path utilities.
#include "universal/com_types.h"

// Formats into the next of the calling thread's 16 buffers of 1024 bytes.
const char *va(const char *fmt, ...) VK_PRINTF(1, 2);
int I_stricmp(const char *s0, const char *s1);
int I_strnicmp(const char *s0, const char *s1, int n);
int I_strcmp(const char *s0, const char *s1);
int I_strncmp(const char *s0, const char *s1, int n);
// Bounded copy: at most size - 1 characters, always terminated.
void I_strncpyz(char *dest, const char *src, int destsize);
// Bounded append; a destination already full is a fatal error.
void I_strncat(char *dest, int size, const char *src);
int Com_sprintf(char *dest, size_t size, const char *fmt, ...) VK_PRINTF(3, 4);

// Tests the host's byte order and fills the conversion hooks.
void Com_InitByteOrder();

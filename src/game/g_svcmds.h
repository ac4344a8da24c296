#pragma once
// The game's console commands and the IP filter list kept in `g_banIPs`.
#include <cstdint>

#include "game/game_public.h"

constexpr int IP_FILTER_LIMIT = 1024;
constexpr uint32_t IP_FILTER_FREE = 0xFFFFFFFFu;

// One filter: mask and compare bytes in address order (byte 0 is the first part of the text).
struct ipFilter_t {
  uint8_t mask[4];
  uint8_t compare[4];
};

struct ip_filter_list_t {
  ipFilter_t filters[IP_FILTER_LIMIT];
  int count;  // entries ever used; free ones below it are reused first
};
extern ip_filter_list_t g_ipFilters;

bool G_IsIPFilterFree(const ipFilter_t &filter);
// Parses "a.b.c.d" (fewer parts filter a prefix; a part of 0 matches anything) into a filter.
bool StringToFilter(const char *text, ipFilter_t *filter);
void AddIP(const char *text);
void UpdateIPBans();
// Empties the list and adds every word of `g_banIPs`.
void G_ProcessIPBans();

// The type names of `entityState.eType` 0 .. 19.
extern const char *const g_entityTypeNames[20];

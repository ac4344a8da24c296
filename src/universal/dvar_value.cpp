// Dvar values: text forms, parsing, domains, clamping and comparison. Pure functions of
// (type, value, domain).
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/q_shared.h"

namespace {
// About 1/255, so a byte of 255 prints as 1.
constexpr float kByteToUnit = 0.003921569f;

// Relies on the three vector types being consecutive and rising in size: DVAR_TYPE_FLOAT_3 gives 1
// + 2 = 3.
int VectorSize(dvar_type_t type) { return type - DVAR_TYPE_FLOAT_2 + 2; }

// NaN compares false with everything, so every test is written to let only real numbers pass.
bool FloatInRange(float v, float min, float max) { return v >= min && v <= max; }

// The fallback replaces NaN before the limits are applied, so a fallback outside the range is
// clamped as well. It must itself be a number, because NaN passes both comparisons.
float ClampFloat(float v, float min, float max, float fallback) {
  if (std::isnan(v)) v = fallback;
  if (v < min) return min;
  if (v > max) return max;
  return v;
}

// Limits to 0..1 and then rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t UnitToByte(float v) {
  if (!(v > 0.0f)) v = 0.0f;  // also NaN
  if (v >= 1.0f) v = 1.0f;
  return static_cast<uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

// An index outside the list reads as empty text, including index 0 of an enum without strings,
// which Dvar_ValueInDomain accepts.
const char *EnumText(const dvar_domain_t &domain, int index) {
  if (domain.enumeration.stringCount <= 0 || index < 0 || index >= domain.enumeration.stringCount) return "";
  return domain.enumeration.strings[index];
}
}  // namespace

// Enum and string results point into the domain or the value itself and last only as long as that
// storage. %g keeps six significant digits, so a float may change on a round trip through text:
// 0.1234567 prints as 0.123457.
const char *Dvar_ValueToString(const dvar_t *dvar, dvar_value_t value) {
  switch (dvar->type) {
    case DVAR_TYPE_BOOL:
      return value.enabled ? "1" : "0";
    case DVAR_TYPE_FLOAT:
      return va("%g", value.value);
    case DVAR_TYPE_FLOAT_2:
      return va("%g %g", value.vector[0], value.vector[1]);
    case DVAR_TYPE_FLOAT_3:
      return va("%g %g %g", value.vector[0], value.vector[1], value.vector[2]);
    case DVAR_TYPE_FLOAT_4:
      return va("%g %g %g %g", value.vector[0], value.vector[1], value.vector[2], value.vector[3]);
    case DVAR_TYPE_INT:
      return va("%i", value.integer);
    case DVAR_TYPE_ENUM:
      return EnumText(dvar->domain, value.integer);
    case DVAR_TYPE_STRING:
      return value.string ? value.string : "";
    case DVAR_TYPE_COLOR:
      return va("%g %g %g %g", value.color[0] * kByteToUnit, value.color[1] * kByteToUnit, value.color[2] * kByteToUnit,
                value.color[3] * kByteToUnit);
    default:
      return "";
  }
}

// sscanf stops at the first component it can't read and the rest keep their 0, so "1 0.5" gives
// the bytes 255 128 0 0.
void Dvar_StringToColor(const char *text, uint8_t *color) {
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  sscanf(text, "%g %g %g %g", &c[0], &c[1], &c[2], &c[3]);
  for (int i = 0; i < 4; ++i) color[i] = UnitToByte(c[i]);
}

// Tries a whole name first, then an index, then a prefix. The order matters: an entry named "2"
// wins over index 2. A character that isn't a digit ends the search, so the prefix pass sees only
// digits whose number is out of range: in a list of five, "19" can select "1920x1080". Empty text
// counts as number 0 and so selects the first entry, unless some entry is itself empty.
int Dvar_StringToEnum(const dvar_domain_t *domain, const char *text) {
  const int count = domain->enumeration.stringCount;
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(domain->enumeration.strings[i], text)) return i;
  int number = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return DVAR_ENUM_NOT_FOUND;
    // Saturate instead of overflowing: a huge number is simply out of range.
    number = number > 100000000 ? 1000000000 : number * 10 + (*p - '0');
  }
  if (number >= 0 && number < count) return number;
  const int len = static_cast<int>(strlen(text));
  for (int i = 0; i < count; ++i)
    if (!I_strnicmp(domain->enumeration.strings[i], text, len)) return i;
  return DVAR_ENUM_NOT_FOUND;
}

// The caller may pass null for overflowed when it doesn't need to know that the number was cut to
// a limit.
int Dvar_ParseInt(const char *text, bool *overflowed) {
  // atoi's reading (blanks, a sign, digits, anything after ignored), but a number beyond the
  // 32-bit range stops at its limit instead of wrapping round.
  const char *p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long magnitude = 0;
  bool over = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // The cap is one above the positive limit so that -2147483648 comes through exactly and
    // unflagged. Capping at each digit also keeps the 64-bit product from overflowing, however
    // long the text is.
    if (magnitude > 2147483648LL) {
      over = true;
      magnitude = 2147483648LL;
    }
  }
  // Without a minus sign the limit is one lower: "2147483648" becomes 2147483647 and is flagged.
  if (!negative && magnitude > 2147483647LL) {
    over = true;
    magnitude = 2147483647LL;
  }
  if (overflowed) *overflowed = over;
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// The string case stores the caller's pointer without copying, so the text must outlive the value.
// Nothing is checked against the domain here: numbers may lie outside it, and an enum text without
// a match yields DVAR_ENUM_NOT_FOUND.
dvar_value_t Dvar_StringToValue(dvar_type_t type, const char *text, dvar_domain_t domain) {
  dvar_value_t v{};
  switch (type) {
    case DVAR_TYPE_BOOL:
      v.enabled = atoi(text) != 0;
      break;
    case DVAR_TYPE_FLOAT:
      v.value = static_cast<float>(atof(text));
      break;
    case DVAR_TYPE_FLOAT_2:
      sscanf(text, "%g %g", &v.vector[0], &v.vector[1]);
      break;
    case DVAR_TYPE_FLOAT_3:
      // Both "(1, 2, 3)" and "1 2 3" are accepted. The parenthesised form needs its commas: "(1 2
      // 3)" reads only the first component.
      if (text[0] == '(') sscanf(text, "( %g, %g, %g )", &v.vector[0], &v.vector[1], &v.vector[2]);
      else sscanf(text, "%g %g %g", &v.vector[0], &v.vector[1], &v.vector[2]);
      break;
    case DVAR_TYPE_FLOAT_4:
      sscanf(text, "%g %g %g %g", &v.vector[0], &v.vector[1], &v.vector[2], &v.vector[3]);
      break;
    case DVAR_TYPE_INT:
      v.integer = Dvar_ParseInt(text, nullptr);
      break;
    case DVAR_TYPE_ENUM:
      v.integer = Dvar_StringToEnum(&domain, text);
      break;
    case DVAR_TYPE_STRING:
      v.string = text;
      break;
    case DVAR_TYPE_COLOR:
      Dvar_StringToColor(text, v.color);
      break;
    default:
      break;
  }
  return v;
}

// Accepts only a plain index, never a name. In a list of three, "2" gives the third string, while
// "3", "2x" and empty text give an empty result.
const char *Dvar_IndexStringToEnumString(const dvar_t *dvar, const char *text) {
  const int count = dvar->domain.enumeration.stringCount;
  if (count <= 0 || !text[0]) return "";
  int number = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return "";
    // The last value that is still multiplied is 100000000, and ten times that plus 9 fits in an
    // int; anything larger sticks at 1000000000.
    number = number > 100000000 ? 1000000000 : number * 10 + (*p - '0');
  }
  return number < count ? dvar->domain.enumeration.strings[number] : "";
}

// Both ends of a range are allowed. An unknown type is never in its domain.
bool Dvar_ValueInDomain(dvar_type_t type, dvar_value_t value, dvar_domain_t domain) {
  switch (type) {
    case DVAR_TYPE_BOOL:
    case DVAR_TYPE_STRING:
    case DVAR_TYPE_COLOR:
      return true;
    case DVAR_TYPE_FLOAT:
      return FloatInRange(value.value, domain.value.min, domain.value.max);
    case DVAR_TYPE_FLOAT_2:
    case DVAR_TYPE_FLOAT_3:
    case DVAR_TYPE_FLOAT_4:
      for (int i = 0; i < VectorSize(type); ++i)
        if (!FloatInRange(value.vector[i], domain.vector.min, domain.vector.max)) return false;
      return true;
    case DVAR_TYPE_INT:
      return value.integer >= domain.integer.min && value.integer <= domain.integer.max;
    case DVAR_TYPE_ENUM:
      // Index 0 passes even when the enum has no strings.
      return value.integer == 0 || (value.integer >= 0 && value.integer < domain.enumeration.stringCount);
    default:
      return false;
  }
}

// Numbers move to the nearest limit, and the fallback is used only for NaN components and bad enum
// indexes. Strings and colors come back unchanged.
dvar_value_t Dvar_ClampValueToDomain(dvar_type_t type, dvar_value_t value, dvar_value_t fallback,
                                     dvar_domain_t domain) {
  switch (type) {
    case DVAR_TYPE_BOOL:
      value.enabled = value.enabled != 0;
      break;
    case DVAR_TYPE_FLOAT:
      value.value = ClampFloat(value.value, domain.value.min, domain.value.max, fallback.value);
      break;
    case DVAR_TYPE_FLOAT_2:
    case DVAR_TYPE_FLOAT_3:
    case DVAR_TYPE_FLOAT_4:
      for (int i = 0; i < VectorSize(type); ++i)
        value.vector[i] = ClampFloat(value.vector[i], domain.vector.min, domain.vector.max, fallback.vector[i]);
      break;
    case DVAR_TYPE_INT:
      if (value.integer < domain.integer.min) value.integer = domain.integer.min;
      if (value.integer > domain.integer.max) value.integer = domain.integer.max;
      break;
    case DVAR_TYPE_ENUM:
      // A bad index takes the fallback, not the nearest entry: 7 in a list of three doesn't become
      // 2. The fallback index isn't checked here, so the caller must supply a valid one.
      if (value.integer < 0 || value.integer >= domain.enumeration.stringCount) value.integer = fallback.integer;
      break;
    default:
      break;
  }
  return value;
}

// Floats are compared exactly, without tolerance: 0 equals -0, while a NaN is unequal even to
// itself.
bool Dvar_ValuesEqual(dvar_type_t type, dvar_value_t a, dvar_value_t b) {
  switch (type) {
    case DVAR_TYPE_BOOL:
      return a.enabled == b.enabled;
    case DVAR_TYPE_FLOAT:
      return a.value == b.value;
    case DVAR_TYPE_FLOAT_2:
    case DVAR_TYPE_FLOAT_3:
    case DVAR_TYPE_FLOAT_4:
      for (int i = 0; i < VectorSize(type); ++i)
        if (!(a.vector[i] == b.vector[i])) return false;
      return true;
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
    case DVAR_TYPE_COLOR:
      // The four color bytes are compared at once through the integer that overlays them.
      return a.unsignedInt == b.unsignedInt;
    case DVAR_TYPE_STRING:
      // Interned texts share a pointer, so equal ones stop here without reading characters. Two
      // nulls are equal, and a null differs from an empty text.
      if (a.string == b.string) return true;
      return a.string && b.string && !strcmp(a.string, b.string);
    default:
      return false;
  }
}

// The buffer must hold at least 1024 bytes, since its size isn't passed in. lineCount may be null;
// it counts the enum entries listed and not the heading, and stays 0 for the other types.
const char *Dvar_DomainToString(dvar_type_t type, dvar_domain_t domain, char *buffer, int *lineCount) {
  constexpr int size = 1024;
  if (lineCount) *lineCount = 0;
  buffer[0] = 0;
  // The vector cases use these flags too but print domain.vector, so both domain members must keep
  // min and max in the same places.
  const bool floatMinOpen = domain.value.min <= -DVAR_FLOAT_UNBOUNDED;
  const bool floatMaxOpen = domain.value.max >= DVAR_FLOAT_UNBOUNDED;
  switch (type) {
    case DVAR_TYPE_BOOL:
      Com_sprintf(buffer, size, "Domain is 0 or 1");
      break;
    case DVAR_TYPE_FLOAT:
      if (floatMinOpen && floatMaxOpen) Com_sprintf(buffer, size, "Domain is any number");
      else if (floatMinOpen) Com_sprintf(buffer, size, "Domain is any number %g or smaller", domain.value.max);
      else if (floatMaxOpen) Com_sprintf(buffer, size, "Domain is any number %g or bigger", domain.value.min);
      else Com_sprintf(buffer, size, "Domain is any number from %g to %g", domain.value.min, domain.value.max);
      break;
    case DVAR_TYPE_FLOAT_2:
    case DVAR_TYPE_FLOAT_3:
    case DVAR_TYPE_FLOAT_4: {
      const int n = VectorSize(type);
      if (floatMinOpen && floatMaxOpen) Com_sprintf(buffer, size, "Domain is any %iD vector", n);
      else if (floatMinOpen)
        Com_sprintf(buffer, size, "Domain is any %iD vector with components %g or smaller", n, domain.vector.max);
      else if (floatMaxOpen)
        Com_sprintf(buffer, size, "Domain is any %iD vector with components %g or bigger", n, domain.vector.min);
      else
        Com_sprintf(buffer, size, "Domain is any %iD vector with components from %g to %g", n, domain.vector.min,
                    domain.vector.max);
      break;
    }
    case DVAR_TYPE_INT: {
      // The extreme int values stand for "no limit", so the text leaves them out.
      const bool minOpen = domain.integer.min == INT_MIN;
      const bool maxOpen = domain.integer.max == INT_MAX;
      if (minOpen && maxOpen) Com_sprintf(buffer, size, "Domain is any integer");
      else if (minOpen) Com_sprintf(buffer, size, "Domain is any integer %i or smaller", domain.integer.max);
      else if (maxOpen) Com_sprintf(buffer, size, "Domain is any integer %i or bigger", domain.integer.min);
      else Com_sprintf(buffer, size, "Domain is any integer from %i to %i", domain.integer.min, domain.integer.max);
      break;
    }
    case DVAR_TYPE_ENUM: {
      int pos = 0;
      Com_sprintfPos(buffer, size, &pos, "Domain is one of the following:");
      for (int i = 0; i < domain.enumeration.stringCount; ++i) {
        // A negative result ends the list before the count goes up, so lineCount leaves out the
        // entry that failed.
        if (Com_sprintfPos(buffer, size, &pos, "\n  %2i: %s", i, domain.enumeration.strings[i]) < 0) break;
        if (lineCount) ++*lineCount;
      }
      break;
    }
    case DVAR_TYPE_STRING:
      Com_sprintf(buffer, size, "Domain is any text");
      break;
    case DVAR_TYPE_COLOR:
      Com_sprintf(buffer, size, "Domain is any 4-component color, in RGBA format");
      break;
    default:
      break;
  }
  // Guarantees a terminator within the 1024 bytes, whatever the formatting above left there.
  buffer[size - 1] = 0;
  return buffer;
}

void Dvar_PrintDomain(dvar_type_t type, dvar_domain_t domain) {
  // Must match the size that Dvar_DomainToString assumes.
  char buffer[1024];
  Com_Printf(CON_CHANNEL_SYSTEM, "  %s\n", Dvar_DomainToString(type, domain, buffer, nullptr));
}

bool Dvar_IsValidName(const char *name) {
  // An empty name would make a dvar that no command can reach.
  if (!name || !name[0]) return false;
  for (const char *p = name; *p; ++p) {
    const char c = *p;
    // Explicit ASCII ranges keep the answer independent of the locale and turn down bytes above
    // 127: "r_mode2" passes, "r mode" and "r-mode" don't.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

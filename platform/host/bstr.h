#pragma once
/* Length-prefixed UTF-16 strings that cross the module boundary.
 *
 * Layout of one string: a 32-bit byte length, then the UTF-16 units, then a 16-bit NUL.
 * The pointer handed out points at the first unit, so it reads as a NUL-terminated string,
 * while the length prefix keeps embedded NULs. Whoever receives a string frees it with
 * SysFreeString; the module and the host both link this one library, so either side may.
 */
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define BSTR_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A new string holding `count` units copied from `units` (zero-filled when `units` is null).
 * Returns null when memory runs out or the byte length would not fit in 32 bits. */
BSTR_API char16_t* SysAllocStringLen(const char16_t* units, uint32_t count);

/* A new string copied from a NUL-terminated one; null for a null argument or no memory. */
BSTR_API char16_t* SysAllocString(const char16_t* nulTerminated);

/* Releases a string from this library; null is allowed and does nothing. */
BSTR_API void SysFreeString(char16_t* s);

/* Length in UTF-16 units, from the prefix; 0 for null. */
BSTR_API uint32_t SysStringLen(const char16_t* s);

/* Length in bytes, from the prefix; 0 for null. */
BSTR_API uint32_t SysStringByteLen(const char16_t* s);

#ifdef __cplusplus
}
#endif

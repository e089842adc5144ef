/* Quorvel.dll, the file a host loads: the six exports, each handing on to QuorvelCore.dll in the
 * same folder. The core is loaded on the first call with that folder first in the search for
 * the DLLs it imports (Qt, the compiler's runtime, the TLS and HTTP libraries), so the module
 * works from wherever its folder sits, with neither the host's folder, its working folder nor
 * PATH knowing it. This file imports nothing but the system's DLLs, and loading it runs nothing. */
#include <windows.h>
#include <oleauto.h>
#include <stdint.h>
#include <wchar.h>

#define CORE_NAME L"QuorvelCore.dll"

enum { LongestPath = 32768 };

typedef void(__stdcall* TText)(BSTR*);
typedef int32_t(__stdcall* TNumber)(void);
typedef void(__stdcall* TVoid)(void);
typedef void(__stdcall* TCallProc)(BSTR, HWND, int32_t, int32_t, BSTR, BSTR, BSTR, BSTR);

static HMODULE core;
static DWORD coreError;
static wchar_t corePath[LongestPath];

/* The core beside this file, loaded once (a host calls its modules from one thread). */
static HMODULE Core(void) {
    if (core != NULL || coreError != 0) return core;
    HMODULE self = NULL;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)corePath, &self)) {
        coreError = GetLastError();
        return NULL;
    }
    const DWORD length = GetModuleFileNameW(self, corePath, LongestPath);
    wchar_t* slash = length > 0 && length < LongestPath ? wcsrchr(corePath, L'\\') : NULL;
    if (slash == NULL || (size_t)(slash + 1 - corePath) + wcslen(CORE_NAME) >= LongestPath) {
        coreError = ERROR_BAD_PATHNAME;
        return NULL;
    }
    wcscpy(slash + 1, CORE_NAME);
    /* With an absolute path, the altered search looks for the core's imports in its folder
     * before the host's. */
    core = LoadLibraryExW(corePath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (core == NULL) coreError = GetLastError();
    return core;
}

static FARPROC Find(const char* name) {
    HMODULE c = Core();
    return c != NULL ? GetProcAddress(c, name) : NULL;
}

/* Said where the operator sees it: a host has no console. */
static void SayCoreMissing(HWND parent) {
    wchar_t text[LongestPath + 128];
    _snwprintf(text, sizeof text / sizeof text[0] - 1,
               L"The module cannot load %ls (error %lu).", corePath[0] ? corePath : CORE_NAME,
               coreError);
    text[sizeof text / sizeof text[0] - 1] = L'\0';
    MessageBoxW(parent, text, L"Quorvel", MB_OK | MB_ICONERROR);
}

void __stdcall Description(BSTR* result) {
    TText f = (TText)(void (*)(void))Find("Description");
    if (f != NULL) f(result);
}

void __stdcall Category(BSTR* result) {
    TText f = (TText)(void (*)(void))Find("Category");
    if (f != NULL) f(result);
}

int32_t __stdcall SelectIcon(void) {
    TNumber f = (TNumber)(void (*)(void))Find("SelectIcon");
    return f != NULL ? f() : 0;
}

int32_t __stdcall CategoryIcon(void) {
    TNumber f = (TNumber)(void (*)(void))Find("CategoryIcon");
    return f != NULL ? f() : 0;
}

void __stdcall NewPosition(void) {
    TVoid f = (TVoid)(void (*)(void))Find("NewPosition");
    if (f != NULL) f();
}

void __stdcall CallProc(BSTR caption, HWND parent, int32_t hostValue, int32_t unused, BSTR s1,
                        BSTR s2, BSTR s3, BSTR s4) {
    TCallProc f = (TCallProc)(void (*)(void))Find("CallProc");
    if (f != NULL)
        f(caption, parent, hostValue, unused, s1, s2, s3, s4);
    else
        SayCoreMissing(parent);
}

/* A host of the module's own platform, in plain C on Win32 and without the two callbacks: it
 * loads Quorvel.dll and calls every export as an Object Pascal host does (stdcall, a WideString
 * result as a hidden last argument), checking after each call that the module popped exactly
 * the arguments pushed. Then it opens a window in a window of its own, resizes it, calls
 * NewPosition and closes the module's window, driving everything from its own message loop.
 * It runs with such a host's floating-point settings (x87 control word $1332, MXCSR $1900:
 * invalid operation, division by zero and overflow raise exceptions) and checks that they are
 * the same after every call and every round of its loop. A 0.0/0.0 raises there, and gives a NaN
 * inside the guard the module's entries run in.
 *   abi_host QUORVEL.DLL
 * Prints one line per failed check and exits 1 when any failed. */
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "HostFloatingPoint.h"
#include "ZeroByZero.h"

enum {
    ExpectedSelectIcon = 11,
    ExpectedCategoryIcon = 34,
    HostValue = 7,
    StartWidth = 640,
    StartHeight = 400,
    ResizedWidth = 800,
    ResizedHeight = 520,
    WaitMs = 20000,
    /* Enough calls that a string left behind each time would show in the process's memory. */
    LeakRounds = 200000,
    LeakAllowedBytes = 2 << 20
};

/* The x87 exception masks of the control word, and its status word's pending exceptions with
 * their summary and busy bits. */
static const uint16_t X87Masks = 0x3F;
static const uint16_t X87Pending = 0x80FF;
static const uint32_t MxcsrMasks = 0x1F80;
/* Where FXSAVE's image in CONTEXT.ExtendedRegisters keeps the x87 words and MXCSR. */
enum { FxsaveControlWord = 0, FxsaveStatusWord = 2, FxsaveMxcsr = 24 };

static int failures = 0;
static volatile LONG floatingPointFaults = 0;

static void Fail(const char* what) {
    printf("FAIL: %s\n", what);
    fflush(stdout);
    ++failures;
}

/* The module gives the host its floating-point settings back (the exception flags of MXCSR
 * aside, which only record what happened). */
static void CheckFloatingPoint(const char* after) {
    uint16_t word;
    uint32_t mxcsr;
    ReadFloatingPoint(&word, &mxcsr);
    if (word != HostControlWord || mxcsr != HostMxcsr) {
        printf("FAIL: after %s the x87 control word is %#x and MXCSR %#x\n", after, word,
               (unsigned)mxcsr);
        ++failures;
        SetHostFloatingPoint();
    }
}

/* Calls `fn` with `count` 32-bit arguments pushed from the last to the first, as the caller of
 * a stdcall function does, and returns EAX. *stackDelta is ESP after the call less ESP before
 * the pushes: 0 when the function popped exactly its arguments. */
static uint32_t CallPascal(FARPROC fn, const uint32_t* args, uint32_t count, int32_t* stackDelta) {
    uint32_t result, before, after;
    uint32_t n = count;
    const uint32_t* a = args;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=S"(before), "=D"(after), "+c"(n), "+d"(a)
        : "b"(fn)
        : "memory", "cc");
    *stackDelta = (int32_t)(after - before);
    CheckFloatingPoint("a call of an export");
    return result;
}

/* Counts a floating-point exception and lets the faulting instruction run again with every
 * exception masked, so that the test goes on. */
static LONG CALLBACK CountFloatingPointFault(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != STATUS_FLOAT_INVALID_OPERATION && code != STATUS_FLOAT_MULTIPLE_TRAPS &&
        code != STATUS_FLOAT_MULTIPLE_FAULTS)
        return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&floatingPointFaults);
    CONTEXT* context = pointers->ContextRecord;
    context->FloatSave.ControlWord |= X87Masks;
    context->FloatSave.StatusWord &= ~(DWORD)X87Pending;
    BYTE* fx = context->ExtendedRegisters;
    uint16_t word;
    uint32_t mxcsr;
    memcpy(&word, fx + FxsaveControlWord, sizeof word);
    word |= X87Masks;
    memcpy(fx + FxsaveControlWord, &word, sizeof word);
    memcpy(&word, fx + FxsaveStatusWord, sizeof word);
    word &= (uint16_t)~X87Pending;
    memcpy(fx + FxsaveStatusWord, &word, sizeof word);
    memcpy(&mxcsr, fx + FxsaveMxcsr, sizeof mxcsr);
    mxcsr = (mxcsr | MxcsrMasks) & ~MxcsrFlags;
    memcpy(fx + FxsaveMxcsr, &mxcsr, sizeof mxcsr);
    return EXCEPTION_CONTINUE_EXECUTION;
}

/* The host's own settings again, on an empty x87 stack: a division that raised leaves its
 * operands there. */
static void ResetHostFloatingPoint(void) {
    __asm__ volatile("fninit");
    SetHostFloatingPoint();
}

static FARPROC Export(HMODULE module, const char* name) {
    FARPROC f = GetProcAddress(module, name);
    if (f == NULL) {
        printf("FAIL: %s is not exported by its plain name\n", name);
        ++failures;
    }
    return f;
}

static void CheckStack(const char* name, int32_t delta) {
    if (delta != 0) {
        printf("FAIL: %s left the stack %d bytes off\n", name, (int)delta);
        ++failures;
    }
}

static SIZE_T PrivateBytes(void) {
    PROCESS_MEMORY_COUNTERS_EX counters;
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters, sizeof counters);
    return counters.PrivateUsage;
}

/* A text export into a result variable that already holds a string, then many times into the
 * same variable: each call must release what the variable held, and the host frees the last. */
static void CheckText(FARPROC f, const char* name, const wchar_t* expected) {
    if (f == NULL) return;
    BSTR result = SysAllocString(L"a string the host held before");
    uint32_t args[1] = {(uint32_t)(uintptr_t)&result};
    int32_t delta = 0;
    CallPascal(f, args, 1, &delta);
    CheckStack(name, delta);
    if (result == NULL || wcscmp(result, expected) != 0 || SysStringLen(result) != wcslen(expected))
        printf("FAIL: %s gave another text\n", name), ++failures;
    SysFreeString(result);

    result = NULL;
    CallPascal(f, args, 1, &delta);
    if (result == NULL || wcscmp(result, expected) != 0)
        printf("FAIL: %s into an empty variable gave another text\n", name), ++failures;
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < LeakRounds; ++i) CallPascal(f, args, 1, &delta);
    const SIZE_T after = PrivateBytes();
    SysFreeString(result);
    if (after > before + LeakAllowedBytes)
        printf("FAIL: %d calls of %s grew the process by %lu bytes\n", LeakRounds, name,
               (unsigned long)(after - before)), ++failures;
}

static void CheckNumber(FARPROC f, const char* name, uint32_t expected) {
    if (f == NULL) return;
    int32_t delta = 0;
    const uint32_t value = CallPascal(f, NULL, 0, &delta);
    CheckStack(name, delta);
    if (value != expected) printf("FAIL: %s gave %u\n", name, value), ++failures;
}

/* The same 0.0/0.0 raises with the host's settings, on each unit, and gives a NaN inside the
 * module's guard, through the diagnostic entry its core exports besides the six. */
static void CheckZeroByZero(void) {
    const HMODULE core = GetModuleHandleW(L"QuorvelCore.dll");
    const FARPROC guarded = core != NULL ? GetProcAddress(core, "GuardedZeroByZero") : NULL;
    if (guarded == NULL) {
        Fail("QuorvelCore.dll is not loaded or exports no GuardedZeroByZero");
        return;
    }
    PVOID handler = AddVectoredExceptionHandler(1, CountFloatingPointFault);
    ZeroByZeroX87();
    ResetHostFloatingPoint();
    if (floatingPointFaults != 1) Fail("0.0/0.0 on the x87 unit did not raise in the host");
    ZeroByZeroSse();
    ResetHostFloatingPoint();
    if (floatingPointFaults != 2) Fail("0.0/0.0 in SSE did not raise in the host");
    int32_t delta = 0;
    if (CallPascal(guarded, NULL, 0, &delta) != 1) Fail("0.0/0.0 inside the guard gave no NaN");
    CheckStack("GuardedZeroByZero", delta);
    if (floatingPointFaults != 2) Fail("0.0/0.0 inside the guard raised");
    RemoveVectoredExceptionHandler(handler);
    ResetHostFloatingPoint();
}

static void Pump(void) {
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        CheckFloatingPoint("a message dispatched");
    }
}

/* Runs the host's loop until `done` holds or the wait ends; whether it held. */
static int PumpUntil(int (*done)(HWND), HWND window) {
    const DWORD start = GetTickCount();
    while (!done(window)) {
        if (GetTickCount() - start > WaitMs) return 0;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return 1;
}

static int HasVisibleChild(HWND window) {
    const HWND child = GetWindow(window, GW_CHILD);
    return child != NULL && IsWindowVisible(child);
}

static int HasNoChild(HWND window) { return GetWindow(window, GW_CHILD) == NULL; }

static int ChildFills(HWND window) {
    const HWND child = GetWindow(window, GW_CHILD);
    RECT parent, inner;
    if (child == NULL || !IsWindowVisible(child)) return 0;
    GetClientRect(window, &parent);
    GetWindowRect(child, &inner);
    return inner.right - inner.left == parent.right && inner.bottom - inner.top == parent.bottom;
}

static HWND MakeHostWindow(void) {
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"QuorvelAbiHost";
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"QuorvelAbiHost", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, StartWidth, StartHeight, NULL,
                                  NULL, windowClass.hInstance, NULL);
    ShowWindow(window, SW_SHOW);
    Pump();
    return window;
}

static void CheckWindow(FARPROC callProc, FARPROC newPosition) {
    const HWND host = MakeHostWindow();
    BSTR caption = SysAllocString(L"Etiquetas");
    BSTR spare = SysAllocString(L"");
    uint32_t args[8] = {(uint32_t)(uintptr_t)caption, (uint32_t)(uintptr_t)host, HostValue, 0,
                        (uint32_t)(uintptr_t)spare, 0, (uint32_t)(uintptr_t)spare, 0};
    int32_t delta = 0;
    CallPascal(callProc, args, 8, &delta);
    CheckStack("CallProc", delta);
    /* The module reads its arguments and frees none: the host frees them. */
    if (SysStringLen(caption) != wcslen(L"Etiquetas")) Fail("CallProc changed its caption");
    SysFreeString(caption);
    SysFreeString(spare);
    if (!PumpUntil(HasVisibleChild, host)) {
        Fail("no window of the module appeared inside the host's");
        return;
    }
    if (!PumpUntil(ChildFills, host)) Fail("the module's window does not fill the client area");

    SetWindowPos(host, NULL, 0, 0, ResizedWidth, ResizedHeight, SWP_NOMOVE | SWP_NOZORDER);
    CallPascal(newPosition, NULL, 0, &delta);
    CheckStack("NewPosition", delta);
    if (!PumpUntil(ChildFills, host)) Fail("after NewPosition the window does not fill the area");

    /* The host closes the module's window; without callbacks the module tells it nothing. */
    PostMessageW(GetWindow(host, GW_CHILD), WM_CLOSE, 0, 0);
    if (!PumpUntil(HasNoChild, host)) Fail("the module's window did not close on WM_CLOSE");
    DestroyWindow(host);
    Pump();
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s QUORVEL.DLL\n", argv[0]);
        return 2;
    }
    SetHostFloatingPoint();
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == NULL) {
        printf("FAIL: %s does not load (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    int32_t delta = 0;
    CheckText(Export(module, "Description"), "Description", L"Supervisores");
    CheckText(Export(module, "Category"), "Category", L"Premia\u00e7\u00f5es");
    CheckNumber(Export(module, "SelectIcon"), "SelectIcon", ExpectedSelectIcon);
    CheckNumber(Export(module, "CategoryIcon"), "CategoryIcon", ExpectedCategoryIcon);
    CheckZeroByZero();
    const FARPROC newPosition = Export(module, "NewPosition");
    const FARPROC callProc = Export(module, "CallProc");
    if (newPosition != NULL) {
        /* Before any window: nothing to move. */
        CallPascal(newPosition, NULL, 0, &delta);
        CheckStack("NewPosition", delta);
    }
    if (callProc != NULL && newPosition != NULL) CheckWindow(callProc, newPosition);
    printf("%s\n", failures == 0 ? "all exports called" : "some checks failed");
    return failures == 0 ? 0 : 1;
}

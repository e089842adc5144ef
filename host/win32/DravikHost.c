/* dravik-host.exe [--preload DLL]... MODULE.DLL: a host of the module's own kind on plain Win32
 * (no Qt). It loads each DLL named with --preload first, as a host's own libraries are (a test
 * preloads one named as another Qt's would be), then the module, makes a menu from its Category
 * and Description, opens the module into its client area from that menu (CallProc), calls
 * NewPosition when it is resized, and exports the two callbacks, logging each on standard output.
 * Its own GetMessage/DispatchMessage loop drives the module's windows.
 *
 * Lines on standard input drive it as the menu and the frame would (for tests), each handled by a
 * message-only window of its own, which the module does not know of:
 *   open VALUE      CallProc with host value VALUE          -> "opened"
 *   resize W H      the frame to W x H pixels (NewPosition)  -> "resized"
 *   geometry        the client area and each child window    -> "geometry W H", "child X Y W H"..
 *   close N         WM_CLOSE to the N-th module window opened (from 1)
 *   focus frame     the keyboard to the frame, as the host activating it does
 *   focus none      the keyboard to no window, as when the host's own control had it
 *                   -> "focus module", "focus frame" or "focus none": where it is then
 *   clipboard       the clipboard's text (UTF-8, each line break a space), then empties it
 *                                                            -> "clipboard TEXT"
 *   floating-point  the x87 control word and MXCSR its window thread runs with, in hex
 *                                                            -> "floating-point 1332 1900"
 *   seen            each part of its code the module called into since the last `seen` (its
 *                   callbacks, and the messages a window of the module's sends its frame as it
 *                   takes the activation from it), how often, and the settings the first
 *                   call without the host's had (else the host's) -> "seen WM_ACTIVATE 2 1332 1900"
 *                   .., "seen end"
 *   quit            ends the host                            -> "bye"
 * It prints "ready CATEGORY/DESCRIPTION" (UTF-8) once the menu is built. Like a host of the
 * module's platform it runs with invalid operation, division by zero and overflow unmasked
 * (x87 control word $1332, MXCSR $1900). */
#include <windows.h>
#include <oleauto.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostFloatingPoint.h"

enum {
    StartWidth = 800,
    StartHeight = 560,
    MenuOpen = 100,
    CommandMessage = WM_APP + 1,
    MaxLine = 256,
    MaxWindows = 64,
    FirstHostValue = 7
};

typedef void(__stdcall* TTextExport)(BSTR*);
typedef void(__stdcall* TVoidExport)(void);
typedef void(__stdcall* TCallProc)(BSTR, HWND, int32_t, int32_t, BSTR, BSTR, BSTR, BSTR);

static HMODULE module;
static HWND frame;
/* Where the commands are handled: a window of the host's own that the module does not know. */
static HWND commands;
static HWND opened[MaxWindows];
static int openedCount;
static int nextHostValue = FirstHostValue;

/* The parts of the host's code that `seen` tells of. */
enum { SeenSetLibOpen, SeenResetLibOpen, SeenActivate, SeenNcActivate, SeenKinds };
static const char* const seenNames[SeenKinds] = {"SetLibOpen", "ResetLibOpen", "WM_ACTIVATE",
                                                 "WM_NCACTIVATE"};
static struct {
    int count;
    uint16_t word;
    uint32_t mxcsr;
} seen[SeenKinds];

static void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

/* One more run of that part of the host's code, with the settings it has; the first without
 * the host's is the one kept. */
static void Record(int kind) {
    uint16_t word;
    uint32_t mxcsr;
    ReadFloatingPoint(&word, &mxcsr);
    const int keptHosts = seen[kind].word == HostControlWord && seen[kind].mxcsr == HostMxcsr;
    if (seen[kind].count++ == 0 || keptHosts) {
        seen[kind].word = word;
        seen[kind].mxcsr = mxcsr;
    }
}

static void Seen(void) {
    for (int kind = 0; kind < SeenKinds; ++kind) {
        if (seen[kind].count == 0) continue;
        Say("seen %s %d %x %x", seenNames[kind], seen[kind].count, (unsigned)seen[kind].word,
            (unsigned)seen[kind].mxcsr);
    }
    memset(seen, 0, sizeof seen);
    Say("seen end");
}

void __stdcall SetLibOpen(int32_t value) {
    Record(SeenSetLibOpen);
    Say("SetLibOpen %d", (int)value);
}

void __stdcall ResetLibOpen(int32_t value) {
    Record(SeenResetLibOpen);
    Say("ResetLibOpen %d", (int)value);
}

static FARPROC Find(const char* name) {
    FARPROC f = GetProcAddress(module, name);
    if (f == NULL) Say("missing export %s", name);
    return f;
}

/* A text export into a variable, as an Object Pascal WideString result is: the host's BSTR. */
static BSTR Text(const char* name) {
    BSTR text = NULL;
    TTextExport f = (TTextExport)(void (*)(void))Find(name);
    if (f != NULL) f(&text);
    return text;
}

static void PrintUtf8(const char* prefix, BSTR a, BSTR b) {
    char first[MaxLine] = "", second[MaxLine] = "";
    if (a != NULL) WideCharToMultiByte(CP_UTF8, 0, a, -1, first, sizeof first, NULL, NULL);
    if (b != NULL) WideCharToMultiByte(CP_UTF8, 0, b, -1, second, sizeof second, NULL, NULL);
    Say("%s %s/%s", prefix, first, second);
}

/* The module's newest child window, which the latest CallProc made. */
static HWND NewestChild(void) {
    HWND found = NULL;
    for (HWND child = GetWindow(frame, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        int known = 0;
        for (int i = 0; i < openedCount; ++i) known |= opened[i] == child;
        if (!known) found = child;
    }
    return found;
}

static void Open(int32_t hostValue) {
    TCallProc callProc = (TCallProc)(void (*)(void))Find("CallProc");
    if (callProc == NULL) return;
    BSTR caption = SysAllocString(L"Etiquetas");
    BSTR empty = SysAllocString(L"");
    callProc(caption, frame, hostValue, 0, empty, empty, empty, empty);
    SysFreeString(caption);
    SysFreeString(empty);
    const HWND child = NewestChild();
    if (child != NULL && openedCount < MaxWindows) opened[openedCount++] = child;
    Say("opened");
}

static void Geometry(void) {
    RECT client;
    GetClientRect(frame, &client);
    Say("geometry %ld %ld", client.right, client.bottom);
    for (int i = 0; i < openedCount; ++i) {
        RECT r;
        if (!IsWindow(opened[i]) || !IsWindowVisible(opened[i])) continue;
        GetWindowRect(opened[i], &r);
        MapWindowPoints(HWND_DESKTOP, frame, (POINT*)&r, 2);
        Say("child %d %ld %ld %ld %ld", i + 1, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

/* Read on the frame's thread, which runs the message loop: what the host's own code would run
 * with after the module returned to it, or inside a loop of the module's. */
static void FloatingPoint(void) {
    uint16_t word;
    uint32_t mxcsr;
    ReadFloatingPoint(&word, &mxcsr);
    Say("floating-point %x %x", (unsigned)word, (unsigned)mxcsr);
}

/* What the operator copied (Ctrl+C in a message box copies its title, text and buttons), on one
 * line; emptied, so that the next copy is told from this one. */
static void Clipboard(void) {
    char* text = NULL;
    if (!OpenClipboard(frame)) {
        Say("clipboard");
        return;
    }
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* units = data != NULL ? (const wchar_t*)GlobalLock(data) : NULL;
    if (units != NULL) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, units, -1, NULL, 0, NULL, NULL);
        text = size > 0 ? malloc((size_t)size) : NULL;
        if (text != NULL) WideCharToMultiByte(CP_UTF8, 0, units, -1, text, size, NULL, NULL);
        GlobalUnlock(data);
    }
    EmptyClipboard();
    CloseClipboard();
    for (char* c = text; c != NULL && *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    Say("clipboard %s", text != NULL ? text : "");
    free(text);
}

/* Gives the keyboard to the frame or to no window, then says which window holds it. */
static void Focus(const char* where) {
    SetFocus(strncmp(where, "frame", 5) == 0 ? frame : NULL);
    const HWND holder = GetFocus();
    Say("focus %s", holder == NULL            ? "none"
                    : holder == frame         ? "frame"
                    : IsChild(frame, holder)  ? "module"
                                              : "other");
}

static void Command(const char* line) {
    int a = 0, b = 0;
    if (sscanf(line, "open %d", &a) == 1) {
        Open(a);
    } else if (sscanf(line, "resize %d %d", &a, &b) == 2) {
        SetWindowPos(frame, NULL, 0, 0, a, b, SWP_NOMOVE | SWP_NOZORDER);
        Say("resized");
    } else if (strncmp(line, "geometry", 8) == 0) {
        Geometry();
    } else if (sscanf(line, "close %d", &a) == 1 && a >= 1 && a <= openedCount) {
        PostMessageW(opened[a - 1], WM_CLOSE, 0, 0);
    } else if (strncmp(line, "focus ", 6) == 0) {
        Focus(line + 6);
    } else if (strncmp(line, "clipboard", 9) == 0) {
        Clipboard();
    } else if (strncmp(line, "floating-point", 14) == 0) {
        FloatingPoint();
    } else if (strncmp(line, "seen", 4) == 0) {
        Seen();
    } else if (strncmp(line, "quit", 4) == 0) {
        DestroyWindow(frame);
    }
}

static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == MenuOpen) Open(nextHostValue++);
        return 0;
    case WM_SIZE: {
        TVoidExport newPosition = (TVoidExport)(void (*)(void))GetProcAddress(module, "NewPosition");
        if (newPosition != NULL) newPosition();
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        Record(SeenActivate);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCACTIVATE:
        Record(SeenNcActivate);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

static LRESULT CALLBACK CommandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != CommandMessage) return DefWindowProcW(window, message, wParam, lParam);
    Command((const char*)lParam);
    free((void*)lParam);
    return 0;
}

/* Standard input, a line at a time, handed to the frame's thread. */
static DWORD WINAPI ReadCommands(LPVOID unused) {
    (void)unused;
    char line[MaxLine];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* copy = _strdup(line);
        if (copy == NULL || !PostMessageW(commands, CommandMessage, 0, (LPARAM)copy)) free(copy);
    }
    return 0;
}

static void BuildMenu(void) {
    BSTR category = Text("Category");
    BSTR description = Text("Description");
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, MenuOpen, description != NULL ? description : L"?");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)popup, category != NULL ? category : L"?");
    SetMenu(frame, bar);
    PrintUtf8("ready", category, description);
    SysFreeString(category);
    SysFreeString(description);
}

/* The module or a DLL of the host's own; NULL, said on standard error, when it does not load. */
static HMODULE Load(const char* path) {
    const HMODULE loaded = LoadLibraryA(path);
    if (loaded == NULL) {
        fprintf(stderr, "dravik-host: %s does not load (error %lu)\n", path, GetLastError());
    }
    return loaded;
}

int main(int argc, char** argv) {
    SetHostFloatingPoint();
    int next = 1;
    for (; next + 1 < argc && strcmp(argv[next], "--preload") == 0; next += 2) {
        if (Load(argv[next + 1]) == NULL) return 1;
    }
    if (next + 1 != argc) {
        fprintf(stderr, "usage: %s [--preload DLL]... MODULE.DLL\n", argv[0]);
        return 2;
    }
    module = Load(argv[next]);
    if (module == NULL) return 1;
    // Its classes' names begin with "Q", as Qt's do: the module must tell its windows from the
    // host's by more than a name.
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = FrameProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"QDravikHost";
    windowClass.hbrBackground = (HBRUSH)(COLOR_APPWORKSPACE + 1);
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    RegisterClassW(&windowClass);
    frame = CreateWindowExW(0, L"QDravikHost", L"Dravik", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, StartWidth, StartHeight, NULL, NULL,
                            windowClass.hInstance, NULL);
    WNDCLASSW commandClass = {0};
    commandClass.lpfnWndProc = CommandProc;
    commandClass.hInstance = windowClass.hInstance;
    commandClass.lpszClassName = L"QDravikCommands";
    RegisterClassW(&commandClass);
    commands = CreateWindowExW(0, L"QDravikCommands", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                               windowClass.hInstance, NULL);
    BuildMenu();
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);
    CreateThread(NULL, 0, ReadCommands, NULL, 0, NULL);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Say("bye");
    return 0;
}

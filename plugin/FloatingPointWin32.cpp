#include "FloatingPointWin32.h"

#include <windows.h>
#include <commctrl.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QtGlobal>

#include <string>
#include <unordered_map>
#include <vector>

#include "text/SystemMessage.h"

namespace Quorvel {

namespace {

// Our subclass of Qt's windows.
constexpr UINT_PTR GuardSubclassId = 0x51464C;  // any number of our own

LRESULT CALLBACK Guarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                         DWORD_PTR /*data*/) {
    const TRunTimeFloatingPoint runTime;
    if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, &Guarded, GuardSubclassId);
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// The folder a module's file is in, with its last separator; empty when unknown.
std::wstring FolderOf(HMODULE module) {
    const std::wstring path = Sys::ModuleFileName(module);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(address), &module);
    return module;
}

// The folders the module's and Qt's code is loaded from: the core's, Qt's DLLs' and Qt's own
// plug-in folder (in the module folder these are all one). The application's folder, which Qt
// also searches for plug-ins, is the host's.
std::vector<std::wstring> CodeFolders() {
    std::vector<std::wstring> folders;
    for (const void* code :
         {reinterpret_cast<const void*>(&FolderOf), reinterpret_cast<const void*>(&qVersion)})
        if (HMODULE module = ModuleOf(code)) folders.push_back(FolderOf(module));
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!plugins.isEmpty())
        folders.push_back(QDir::toNativeSeparators(QDir::cleanPath(plugins)).toStdWString() +
                          L'\\');
    return folders;
}

// Whether code at `address` belongs to a DLL in one of those folders or below, never the host's
// program itself.
bool IsModulesOrQtsCode(const void* address) {
    static const std::vector<std::wstring> ours = CodeFolders();
    HMODULE module = ModuleOf(address);
    if (module == nullptr || module == ::GetModuleHandleW(nullptr)) return false;
    const std::wstring folder = FolderOf(module);
    for (const std::wstring& own : ours)
        if (!own.empty() && folder.size() >= own.size() &&
            ::CompareStringOrdinal(folder.data(), static_cast<int>(own.size()), own.data(),
                                   static_cast<int>(own.size()), TRUE) == CSTR_EQUAL)
            return true;
    return false;
}

// A window is Qt's when its class's procedure is Qt's: a host's class may have any name, one
// beginning with "Q" as Qt's do included. Looked up once per class procedure.
bool IsQtWindow(HWND window) {
    const auto procedure = reinterpret_cast<const void*>(::GetClassLongPtrW(window, GCLP_WNDPROC));
    if (procedure == nullptr) return false;
    static std::unordered_map<const void*, bool> known;
    const auto [place, added] = known.try_emplace(procedure, false);
    if (added) place->second = IsModulesOrQtsCode(procedure);
    return place->second;
}

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto window = reinterpret_cast<HWND>(wParam);
        if (IsQtWindow(window)) ::SetWindowSubclass(window, &Guarded, GuardSubclassId, 0);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message Qt's loop would dispatch into the host's code: one for a window not of Qt's, or a
// thread timer's, whose procedure may be the host's (the module's own guards itself).
bool ForTheHost(const MSG& message) {
    if (message.hwnd == nullptr) return message.message == WM_TIMER && message.lParam != 0;
    return !IsQtWindow(message.hwnd);
}

class THostMessages final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        // Qt's window procedures hand on their messages under this name as well: those are for
        // Qt's windows and stay with Qt.
        if (type != "windows_generic_MSG" || !Host::InsideModule()) return false;
        const auto* taken = static_cast<const MSG*>(message);
        if (!ForTheHost(*taken)) return false;
        const Host::THostFloatingPoint hostsCode;
        ::TranslateMessage(taken);
        ::DispatchMessageW(taken);
        return true;
    }
};

}  // namespace

void GuardQtWindowProcedures() {
    static const HHOOK hook =
        ::SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
    (void)hook;
}

void DispatchHostMessagesAsTheHost(QCoreApplication& application) {
    // Kept for the process: the filter outlives each application the module makes.
    static auto* filter = new THostMessages;
    application.installNativeEventFilter(filter);
}

}  // namespace Quorvel

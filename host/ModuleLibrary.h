#pragma once
// One loaded module: its six exports resolved, its menu texts and icon numbers read once.
#include <cstdint>
#include <memory>
#include <string>

#include <QString>

namespace DravikHost {

class ModuleLibrary {
public:
    // Loads the shared library at `path` (RTLD_NOW | RTLD_LOCAL) and resolves its exports.
    // On failure returns nullptr and sets `error` to a message naming the file and the cause.
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string& error);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const std::string& Path() const { return FPath; }
    const QString& Description() const { return FDescription; }
    const QString& Category() const { return FCategory; }
    int32_t SelectIcon() const { return FSelectIcon; }
    int32_t CategoryIcon() const { return FCategoryIcon; }

    // Opens the module's window inside `parentWindow`; the four text arguments go out empty.
    void CallProc(const QString& caption, uintptr_t parentWindow, int32_t hostValue);
    void NewPosition();

private:
    using TextFn = char16_t* (*)();
    using IntFn = int32_t (*)();
    using VoidFn = void (*)();
    using CallProcFn = void (*)(const char16_t*, uintptr_t, int32_t, int32_t, const char16_t*,
                                const char16_t*, const char16_t*, const char16_t*);

    explicit ModuleLibrary(std::string path, void* handle);
    // Takes over the string a module returned and frees it through libbstr.
    static QString TakeText(char16_t* s);

    std::string FPath;
    void* FHandle = nullptr;
    CallProcFn FCallProc = nullptr;
    VoidFn FNewPosition = nullptr;
    QString FDescription;
    QString FCategory;
    int32_t FSelectIcon = 0;
    int32_t FCategoryIcon = 0;
};

}  // namespace DravikHost

/*
 * Loads a module from a shared library and wraps its six exports. Load opens the file, resolves
 * all the names, then reads the texts and icon numbers once, so a returned object has both of its
 * function pointers set. CallProc and NewPosition forward through those pointers, which are valid
 * only until the destructor closes the handle.
 */
#include "ModuleLibrary.h"

#include <dlfcn.h>

#include "host/Host.h"

namespace DravikHost {

namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string& missing) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    // Missing names are joined, as in "SelectIcon, CallProc", so that one error reports them all.
    if (fn == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return fn != nullptr;
}

Host::BStrPtr MakeText(const QString& text) {
    return Host::BStrPtr(Host::ToBSTR(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()))));
}

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string& error) {
    // Clears any earlier error, so that the text read after a failed dlopen belongs to that call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "Cannot load module " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    // The object owns the handle from here on, so the early return for missing exports also closes
    // the library.
    std::unique_ptr<ModuleLibrary> module(new ModuleLibrary(path, handle));
    TextFn description = nullptr;
    TextFn category = nullptr;
    IntFn selectIcon = nullptr;
    IntFn categoryIcon = nullptr;
    std::string missing;
    Resolve(handle, "Description", description, missing);
    Resolve(handle, "Category", category, missing);
    Resolve(handle, "SelectIcon", selectIcon, missing);
    Resolve(handle, "CategoryIcon", categoryIcon, missing);
    Resolve(handle, "NewPosition", module->FNewPosition, missing);
    Resolve(handle, "CallProc", module->FCallProc, missing);
    if (!missing.empty()) {
        error = "Module " + path + " lacks the export(s): " + missing;
        return nullptr;
    }
    module->FDescription = TakeText(description());
    module->FCategory = TakeText(category());
    module->FSelectIcon = selectIcon();
    module->FCategoryIcon = categoryIcon();
    return module;
}

ModuleLibrary::ModuleLibrary(std::string path, void* handle)
    : FPath(std::move(path)), FHandle(handle) {}

ModuleLibrary::~ModuleLibrary() {
    if (FHandle != nullptr) dlclose(FHandle);
}

QString ModuleLibrary::TakeText(char16_t* s) {
    Host::BStrPtr owned(s);
    const std::u16string units = Host::FromBSTR(owned.get());
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

void ModuleLibrary::CallProc(const QString& caption, uintptr_t parentWindow, int32_t hostValue) {
    constexpr int32_t Unused = 0;
    // These strings live only until the call returns, so the module has to copy any text it wants
    // to keep.
    const Host::BStrPtr text = MakeText(caption);
    const Host::BStrPtr s1 = MakeText({}), s2 = MakeText({}), s3 = MakeText({}), s4 = MakeText({});
    FCallProc(text.get(), parentWindow, hostValue, Unused, s1.get(), s2.get(), s3.get(), s4.get());
}

void ModuleLibrary::NewPosition() { FNewPosition(); }

}  // namespace DravikHost

#include "host/Host.h"

#include "host/bstr.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Host {

namespace {

constexpr size_t InitialPathSize = 256;
constexpr size_t MaxPathSize = 1 << 20;

// Holds one reference to the main program taken with dlopen(nullptr).
struct ProgramHandle {
    void* handle = dlopen(nullptr, RTLD_NOW);
    ~ProgramHandle() {
        if (handle != nullptr) dlclose(handle);
    }
    ProgramHandle() = default;
    ProgramHandle(const ProgramHandle&) = delete;
    ProgramHandle& operator=(const ProgramHandle&) = delete;
};

}  // namespace

std::string ExecutablePath() {
    // readlink does not say whether it truncated, so grow until the answer fits.
    for (size_t size = InitialPathSize; size <= MaxPathSize; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw EOSError(std::string("Cannot read the executable path: ") + std::strerror(errno));
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
    }
    throw EOSError("Cannot read the executable path: path too long");
}

void* FindHostExport(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    ProgramHandle program;
    if (program.handle == nullptr) return nullptr;
    void* symbol = dlsym(program.handle, name);
    if (symbol == nullptr) return nullptr;
    // dlsym on the main program's handle searches the global scope (libc and friends too);
    // only a definition inside the executable itself counts as a host export.
    link_map* programMap = nullptr;
    if (dlinfo(program.handle, RTLD_DI_LINKMAP, &programMap) != 0) return nullptr;
    Dl_info info{};
    link_map* symbolMap = nullptr;
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return symbolMap == programMap ? symbol : nullptr;
}

void CallHostCallback(void* callback, int32_t value) {
    reinterpret_cast<void (*)(int32_t)>(callback)(value);
}

std::u16string FromBSTR(const char16_t* s) {
    if (s == nullptr) return {};
    return std::u16string(s, SysStringLen(s));
}

char16_t* ToBSTR(std::u16string_view text) noexcept {
    if (text.size() > UINT32_MAX) return nullptr;
    // SysAllocStringLen zero-fills for a null source; an empty view may have a null data().
    static constexpr char16_t empty[] = u"";
    return SysAllocStringLen(text.empty() ? empty : text.data(),
                             static_cast<uint32_t>(text.size()));
}

void FreeBSTR(char16_t* s) noexcept { SysFreeString(s); }

}  // namespace Host

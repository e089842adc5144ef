// The module's six exports on Windows, in the conventions of the host's platform: stdcall, by
// their plain names (Quorvel.def), BSTRs of the system's allocator. A function whose result is
// a text takes the caller's result variable as a hidden last argument: the module stores a
// fresh string there and releases the one the variable held.
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <string_view>

#include "Boundary.h"
#include "FloatingPointWin32.h"
#include "win32/ZeroByZero.h"

namespace {

void StoreText(BSTR* result, std::u16string_view text) noexcept {
    if (result == nullptr) return;
    // Frees what *result held (nothing for a null one) once the copy is made; on failure the
    // variable keeps its string.
    ::SysReAllocStringLen(result, reinterpret_cast<const OLECHAR*>(text.data()),
                          static_cast<UINT>(text.size()));
}

}  // namespace

extern "C" {

void __stdcall Description(BSTR* result) {
    const Quorvel::TRunTimeFloatingPoint runTime;
    StoreText(result, Quorvel::DescriptionText());
}

void __stdcall Category(BSTR* result) {
    const Quorvel::TRunTimeFloatingPoint runTime;
    StoreText(result, Quorvel::CategoryText());
}

int32_t __stdcall SelectIcon() {
    const Quorvel::TRunTimeFloatingPoint runTime;
    return Quorvel::SelectIconNumber();
}

int32_t __stdcall CategoryIcon() {
    const Quorvel::TRunTimeFloatingPoint runTime;
    return Quorvel::CategoryIconNumber();
}

void __stdcall NewPosition() {
    const Quorvel::TRunTimeFloatingPoint runTime;
    Quorvel::Reposition();
}

void __stdcall CallProc(BSTR caption, HWND parent, int32_t hostValue, int32_t /*unused*/,
                        BSTR /*s1*/, BSTR /*s2*/, BSTR /*s3*/, BSTR /*s4*/) {
    const Quorvel::TRunTimeFloatingPoint runTime;
    Quorvel::OpenWindow(reinterpret_cast<const char16_t*>(caption),
                        reinterpret_cast<uintptr_t>(parent), hostValue);
}

// Not one of the six: QuorvelCore.dll alone exports it (Quorvel.dll hands on only those), so
// that a test host can show what the guard around every entry does. A 0.0/0.0 on each unit
// inside the guard: 1 when both gave a NaN. No arguments, so its convention is the caller's.
__declspec(dllexport) int32_t GuardedZeroByZero() {
    const Quorvel::TRunTimeFloatingPoint runTime;
    const double x87 = ZeroByZeroX87();
    const float sse = ZeroByZeroSse();
    return std::isnan(x87) && std::isnan(sse) ? 1 : 0;
}

}  // extern "C"

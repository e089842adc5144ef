#include "host/FloatingPointWin32.h"

#include <windows.h>

namespace Host {

namespace {

// What the C run-time starts with: x87 exceptions masked, 64-bit precision, rounding to nearest;
// SSE exceptions masked, flags clear.
constexpr uint16_t RunTimeControlWord = 0x037F;
constexpr uint32_t RunTimeMxcsr = 0x1F80;

// This thread's guards: how many are active, and what the outermost saved from the host.
struct TGuards {
    int Active = 0;
    uint16_t HostControlWord = 0;
    uint32_t HostMxcsr = 0;
};
thread_local TGuards Guards;

bool HasSse() { return ::IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0; }

uint16_t ControlWord() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t Mxcsr() {
    uint32_t mxcsr = 0;
    if (HasSse()) __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

// Pending x87 flags would raise at the next instruction once the new masks are in.
void Load(uint16_t word, uint32_t mxcsr) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
    if (HasSse()) __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace

TRunTimeFloatingPoint::TRunTimeFloatingPoint() noexcept
    : FControlWord(ControlWord()), FMxcsr(Mxcsr()) {
    if (Guards.Active++ == 0) {
        Guards.HostControlWord = FControlWord;
        Guards.HostMxcsr = FMxcsr;
    }
    Load(RunTimeControlWord, RunTimeMxcsr);
}

TRunTimeFloatingPoint::~TRunTimeFloatingPoint() {
    --Guards.Active;
    Load(FControlWord, FMxcsr);
}

THostFloatingPoint::THostFloatingPoint() noexcept : FInsideModule(InsideModule()) {
    if (FInsideModule) Load(Guards.HostControlWord, Guards.HostMxcsr);
}

THostFloatingPoint::~THostFloatingPoint() {
    if (FInsideModule) Load(RunTimeControlWord, RunTimeMxcsr);
}

bool InsideModule() noexcept { return Guards.Active > 0; }

}  // namespace Host

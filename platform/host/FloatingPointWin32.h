#pragma once
// The floating-point environment the C run-time expects, around every entry from the host into
// the module, and the host's own around every call from the module back into the host's code.
// A host of the module's platform runs with invalid operation, division by zero and overflow
// unmasked (x87 control word $1332, MXCSR $1900), where code written for the run-time's
// defaults (ours, Qt's, the libraries') would fault on a NaN or a division by zero; the host's
// own code, in turn, may count on its exceptions being raised.
#include <cstdint>

namespace Host {

// Saves the caller's x87 control word and MXCSR, sets the run-time's defaults (every exception
// masked, the flags clear), and gives the caller its own back when it goes, exceptions included.
// The outermost one on a thread holds the host's settings for THostFloatingPoint.
class TRunTimeFloatingPoint {
public:
    TRunTimeFloatingPoint() noexcept;
    ~TRunTimeFloatingPoint();
    TRunTimeFloatingPoint(const TRunTimeFloatingPoint&) = delete;
    TRunTimeFloatingPoint& operator=(const TRunTimeFloatingPoint&) = delete;

private:
    uint16_t FControlWord = 0;
    uint32_t FMxcsr = 0;
};

// Around a call from the module into the host's code (a callback, a window procedure of the
// host's): while a TRunTimeFloatingPoint is active on the thread, the host's settings, as the
// outermost one found them, and the run-time's again, flags clear, once the host's code
// returned. Outside any, the thread runs with the host's settings already and nothing changes.
class THostFloatingPoint {
public:
    THostFloatingPoint() noexcept;
    ~THostFloatingPoint();
    THostFloatingPoint(const THostFloatingPoint&) = delete;
    THostFloatingPoint& operator=(const THostFloatingPoint&) = delete;

private:
    bool FInsideModule;
};

// Whether a TRunTimeFloatingPoint is active on this thread: the module's code is on its stack.
bool InsideModule() noexcept;

}  // namespace Host

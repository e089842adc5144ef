#pragma once
// The floating-point environment the C run-time expects, around every entry from the host into
// the module. A host of the module's platform runs with invalid operation, division by zero and
// overflow unmasked (x87 control word $1332, MXCSR $1900), where code written for the run-time's
// defaults (ours, Qt's, the libraries') would fault on a NaN or a division by zero.
#include <cstdint>

namespace Quorvel {

// Saves the caller's x87 control word and MXCSR, sets the run-time's defaults (every exception
// masked, the flags clear), and gives the caller its own back when it goes, exceptions included.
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

// From now on, every window of Qt's that this thread makes has its window procedure run inside
// a TRunTimeFloatingPoint: the host's loop enters Qt through them (input, painting, Qt's timers
// and posted events). Called before the module's first window; more calls do nothing.
void GuardQtWindowProcedures();

}  // namespace Quorvel

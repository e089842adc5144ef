#pragma once
/* The floating-point settings a host of the module's platform runs with: invalid operation,
 * division by zero and overflow unmasked (x87 control word $1332, MXCSR $1900). dravik-host.exe
 * and the test host that calls the exports both set and read them with these. */
#include <stdint.h>

static const uint16_t HostControlWord = 0x1332;
static const uint32_t HostMxcsr = 0x1900;
static const uint16_t X87ReservedBit = 0x40;
static const uint32_t MxcsrFlags = 0x3F;

static inline void SetHostFloatingPoint(void) {
    uint16_t word = HostControlWord;
    uint32_t mxcsr = HostMxcsr;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

/* The x87 control word and MXCSR this thread runs with now. The reserved bit 6 of the control
 * word reads as set, and MXCSR's exception flags only record what happened, so neither counts. */
static inline void ReadFloatingPoint(uint16_t* word, uint32_t* mxcsr) {
    __asm__ volatile("fnstcw %0" : "=m"(*word));
    __asm__ volatile("stmxcsr %0" : "=m"(*mxcsr));
    *word &= (uint16_t)~X87ReservedBit;
    *mxcsr &= ~MxcsrFlags;
}

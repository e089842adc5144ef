#pragma once
/* 0.0/0.0 on the x87 unit and in SSE, in assembly so that the compiler neither folds it nor picks
 * the unit. With invalid operation masked (the C run-time's defaults) each gives a NaN; unmasked,
 * as a host of the module's platform runs, each raises. The module's diagnostic entry and the
 * test host that runs the same division outside the module both use these. */

static inline double ZeroByZeroX87(void) {
    double result;
    /* The x87 unit raises a pending exception at the next waiting instruction: fwait. */
    __asm__ volatile("fldz\n\tfldz\n\tfdivrp\n\tfwait\n\tfstpl %0" : "=m"(result));
    return result;
}

__attribute__((target("sse"))) static inline float ZeroByZeroSse(void) {
    float result;
    __asm__ volatile("xorps %%xmm0, %%xmm0\n\tdivss %%xmm0, %%xmm0\n\tmovss %%xmm0, %0"
                     : "=m"(result)
                     :
                     : "xmm0");
    return result;
}

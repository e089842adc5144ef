/* Stands in for the core DLL of another Qt that a host has loaded before the module: only its
 * name matters, as Windows hands an already loaded DLL to whatever imports that name. It exports
 * nothing of Qt's. */
__declspec(dllexport) int AnotherQtCore(void);

int AnotherQtCore(void) { return 0; }

// The window look-ups of a build without a window-system back-end: nothing is known.
#include "host/NativeWindow.h"

namespace Host {

std::optional<TWindowSize> ForeignWindowSize(std::uintptr_t) { return std::nullopt; }

void TakeKeyboardFocus(std::uintptr_t) {}

void ForgetKeyboardFocus(std::uintptr_t) {}

void KeepForeignParent(std::uintptr_t) {}

void ReleaseForeignParent(std::uintptr_t) {}

bool DisplayOpens() { return true; }

const char* DisplayVariable() { return "DISPLAY"; }

const char* HeadlessPlatform() { return "offscreen"; }

}  // namespace Host

#pragma once
// The module's floating-point guards on the ways the host's loop enters Qt, and on the host's
// windows whose messages Qt's own loops dispatch.
#include "host/FloatingPointWin32.h"

class QCoreApplication;

namespace Quorvel {

using Host::TRunTimeFloatingPoint;

// From now on, every window of Qt's that this thread makes has its window procedure run inside
// a TRunTimeFloatingPoint: the host's loop enters Qt through them (input, painting, Qt's timers
// and posted events). Called before the module's first window; more calls do nothing.
void GuardQtWindowProcedures();

// While the module's code is on the stack (a loop of Qt's own: a message box, a preview), the
// messages that loop takes for windows that are not Qt's (the host's frame, say) and the host's
// thread timers are dispatched under the host's floating-point settings, as its own loop would.
void DispatchHostMessagesAsTheHost(QCoreApplication& application);

}  // namespace Quorvel

/*
 * Turns a caught exception into one line on the error stream and the exit code for its kind.
 */
#include "Errors.h"

#include <ostream>

namespace Mirdeva {

int ReportFailure(const std::exception_ptr& failure, std::ostream& err) {
    try {
        // Rethrowing lets the handlers pick by type; EUsageError comes first because the
        // Sys::Exception handler would catch it too.
        std::rethrow_exception(failure);
    } catch (const EUsageError& e) {
        err << "mirdeva: " << e.Message() << std::endl;
        return kExitUsage;
    } catch (const Sys::Exception& e) {
        err << "mirdeva: " << e.Message() << std::endl;
        return kExitFailure;
    } catch (const std::exception& e) {
        err << "mirdeva: internal error: " << e.what() << std::endl;
    } catch (...) {
        err << "mirdeva: internal error: an exception of unknown type" << std::endl;
    }
    return kExitInternal;
}

}  // namespace Mirdeva

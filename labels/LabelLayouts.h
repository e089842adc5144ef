#pragma once
// The label layouts by the names the batch tool and the module's configuration use: the built-in
// ones, or layout files of one's own.
#include <string>

#include "report/Layout.h"

namespace Quorvel {

// The built-in layouts' names, as messages list them.
inline constexpr const char* BuiltInLayoutNames = "grande, pequeno, gondola";

// ":/reports/frGrande.json" for "grande", likewise "pequeno" and "gondola"; empty for any other.
std::string BuiltInLayoutResource(const std::string& name);

// A built-in layout by name, or a layout file (IsLayoutPath), read and checked against the
// print list's fields, so that nothing of a layout that fails is printed. Any other name, and
// every fault of the file, raises Report::EReportError naming the file, object and problem.
Report::TLayout LoadLabelLayout(const std::string& nameOrPath);

}  // namespace Quorvel

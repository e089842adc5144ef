/*
 * Turns a layout's name or path into a layout that is ready to print. A name is looked for among
 * the built-in resources first; a text that is not one of them has to pass as a path, and the file
 * is then read against the print list's field names.
 */
#include "LabelLayouts.h"

#include <QString>

#include <array>
#include <utility>

#include "Config.h"
#include "PrintListReportData.h"
#include "ULabelList.h"

namespace Quorvel {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 3> BuiltIn{{
    {"grande", ":/reports/frGrande.json"},
    {"pequeno", ":/reports/frPequeno.json"},
    {"gondola", ":/reports/frGondola.json"},
}};

}  // namespace

std::string BuiltInLayoutResource(const std::string& name) {
    for (const auto& [builtIn, resource] : BuiltIn)
        if (name == builtIn) return resource;
    return {};
}

Report::TLayout LoadLabelLayout(const std::string& nameOrPath) {
    std::string path = BuiltInLayoutResource(nameOrPath);
    if (path.empty() && IsLayoutPath(nameOrPath)) path = nameOrPath;
    if (path.empty())
        throw Report::EReportError("there is no layout '" + nameOrPath + "' (built in: " +
                                   BuiltInLayoutNames + "; a layout file is named by a path)");
    // Opened without rows, just to supply the field names.
    Data::TFDMemTable printList;
    DefinePrintList(printList);
    return Report::LoadLayoutFile(QString::fromStdString(path), ReportDataSetName,
                                  PrintListFields(printList));
}

}  // namespace Quorvel

/*
 * Turns a route template and its parameters into a request and loads the reply into the in-memory
 * table. Reload() needs a connection to be set; it connects and opens the table before asking
 * Route() for the address, then copies each record of the result set into a new row as text.
 * Clear() resets the parameters for another request and keeps the template.
 */
#include "Kelvoro.View.h"

#include <vector>

#include "text/Text.h"

namespace Kelvoro {

std::string TKelvoroView::Route() const {
    const Data::TParam& routeParam = FParams.ParamByName("route");
    std::string route = routeParam.IsNull() ? std::string() : routeParam.Text();
    for (int i = 0; i < FParams.Count(); ++i) {
        const Data::TParam& param = FParams.Items(i);
        if (!param.IsNull()) {
            // Names are matched as plain text, so order matters when one begins another: with id=5
            // ahead of idItem, ":idItem" becomes "5Item". A null parameter leaves its placeholder
            // in the route.
            route = Text::ReplaceAllIgnoreCase(route, ":" + param.Name(), param.Text());
        }
    }
    if (!Text::IsBlank(FQueryParams)) {
        route += "?";
        route += FQueryParams;
    }
    return route;
}

void TKelvoroView::Clear() {
    for (int i = 0; i < FParams.Count(); ++i) {
        Data::TParam& param = FParams.Items(i);
        if (param.Name() != "route") {
            param.Clear();
        }
    }
}

void TKelvoroView::Reload() {
    if (FConnection == nullptr) {
        throw Data::EDatabaseError("The view has no connection");
    }
    if (!FConnection->Connected()) {
        FConnection->SetConnected(true);
    }
    if (!Active()) {
        Open();
    }
    const std::string route = Route();
    TDB* db = FConnection->DB();
    if (db == nullptr) {
        throw Data::EDatabaseError("The connection has no client");
    }

    std::unique_ptr<TResultSet> resultSet = TResultSet::CreateLoaded(*db);
    resultSet->SetModelName(FModelResponse);
    bool suspended = false;
    // Runs on success and on failure. Controls are enabled again only if this call disabled them,
    // which keeps the two calls paired.
    auto cleanUp = [&] {
        First();
        if (suspended) {
            EnableControls();
        }
    };
    try {
        // The old rows are dropped only after Get() has returned true; an exception later, such as
        // for a missing field, does not bring them back.
        if (resultSet->Get(route)) {
            EmptyDataSet();
            ReserveRows(resultSet->Count());
            const std::vector<std::string>& attributes = resultSet->Attributes();
            if (!attributes.empty()) {
                DisableControls();
                suspended = true;
                // Each attribute's field is found once, on the first record, in attribute order,
                // so a missing field fails exactly where a lookup per value would.
                std::vector<Data::TField*> fields(attributes.size(), nullptr);
                while (!resultSet->Eof()) {
                    Append();
                    for (size_t i = 0; i < attributes.size(); ++i) {
                        if (fields[i] == nullptr) {
                            fields[i] = &FieldByName(attributes[i]);
                        }
                        fields[i]->SetAsString(resultSet->AttributeView(i));
                    }
                    Post();
                    resultSet->Next();
                }
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

}  // namespace Kelvoro

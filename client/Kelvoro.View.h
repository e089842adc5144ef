#pragma once
// An in-memory table that fills itself from a data-service route template.
#include <string>

#include "Kelvoro.Connection.h"
#include "data/MemTable.h"
#include "data/Params.h"

namespace Kelvoro {

class TKelvoroView : public Data::TFDMemTable {
public:
    TKelvoroView() = default;

    // Held by reference, not owned.
    TKelvoroConnection* Connection() const { return FConnection; }
    void SetConnection(TKelvoroConnection* v) { FConnection = v; }
    const std::string& ModelResponse() const { return FModelResponse; }
    void SetModelResponse(std::string v) { FModelResponse = std::move(v); }
    Data::TParams& Params() { return FParams; }
    const Data::TParams& Params() const { return FParams; }
    const std::string& QueryParams() const { return FQueryParams; }
    void SetQueryParams(std::string v) { FQueryParams = std::move(v); }

    // Connects if needed, fills the route template and replaces the rows with the records of
    // the reply; a failed request leaves the rows as they were.
    void Reload();
    // Sets every parameter but "route" to null.
    void Clear();
    // The route Reload sends: the "route" parameter with each non-null parameter substituted
    // in collection order (":name", letter case ignored), then "?" and QueryParams if not blank.
    std::string Route() const;

private:
    TKelvoroConnection* FConnection = nullptr;
    std::string FModelResponse;
    Data::TParams FParams;
    std::string FQueryParams;
};

}  // namespace Kelvoro

#include "Kelvoro.View.h"

#include <algorithm>
#include <exception>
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

namespace {

// Fills staged rows from a reply's records as the parse reads them. Each attribute's field is
// found once per reply, on the first record that reaches it, in attribute order, so that a
// missing field fails exactly where a look-up per value would. The first failure ends the
// filling and is kept, to be raised once the reply has proved to be a success; the row it
// interrupted stays when a field of it was set.
class TRowFiller final : public Json::TJSONElementSink {
public:
    TRowFiller(TKelvoroView& view, Data::TRowStage& stage) : FView(view), FStage(stage) {}

    // The first record was no object: the reply is refused, as a result set refuses it.
    bool Refused() const { return FRefused; }
    const std::exception_ptr& Failure() const { return FFailure; }

    void Begin(const Json::TJSONObject& before, std::size_t textBytes) override {
        // Room for the records the envelope announces, within what its text can hold.
        constexpr std::size_t kLeastRecordBytes = 3;  // "{}" and a comma
        int32_t count = 0;
        const Json::TJSONValue* announced = before.GetValue("count");
        if (announced != nullptr && Text::TryStrToInt(announced->Value(), count) && count > 0)
            FStage.Reserve(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count),
                                                                  textBytes / kLeastRecordBytes)));
    }

    bool Element(const Json::TJSONValue& record) override {
        if (FFirst) {
            FFirst = false;
            const Json::TJSONObject* first = Json::AsObject(&record);
            if (first == nullptr) {
                FRefused = true;
                return false;
            }
            FReader = TAttributeReader(*first);
            FFields.assign(FReader.Names().size(), nullptr);
        }
        // A reply whose first record has no members fills no rows.
        if (FFields.empty()) return false;
        Data::TRow row = FStage.Append();
        bool set = false;
        try {
            std::size_t matched = 0;
            for (size_t i = 0; i < FFields.size(); ++i) {
                if (FFields[i] == nullptr) FFields[i] = &FView.FieldByName(FReader.Names()[i]);
                FFields[i]->SetText(row, FReader.Text(&record, i, matched, FScratch));
                set = true;
            }
            return true;
        } catch (...) {
            FFailure = std::current_exception();
            if (!set) FStage.DropLast();
            return false;
        }
    }

private:
    TKelvoroView& FView;
    Data::TRowStage& FStage;
    bool FFirst = true;
    bool FRefused = false;
    TAttributeReader FReader;
    std::vector<Data::TField*> FFields;
    std::string FScratch;
    std::exception_ptr FFailure;
};

}  // namespace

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
    // One pass: the rows are filled while the reply is parsed, into a stage that replaces the
    // rows only once the reply has proved to be a success; any other outcome keeps them.
    Data::TRowStage stage(*this);
    TRowFiller filler(*this, stage);
    if (!resultSet->Get(route, filler) || filler.Refused()) {
        First();
        return;
    }
    // Observers hear of the new rows once, when they and the cursor are in place.
    DisableControls();
    ReplaceRows(stage);
    First();
    EnableControls();
    if (filler.Failure()) std::rethrow_exception(filler.Failure());
}

}  // namespace Kelvoro

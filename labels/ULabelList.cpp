/*
 * Sets up two tables and carries products between them. A look-up sends a code through the product
 * view and copies the record that comes back into a TProduct; Add writes such a product as a new
 * row of the print list. Both tables get their fields before they are opened. The product view
 * works through the caller's connection, which must therefore outlive the list.
 */
#include "ULabelList.h"

#include <array>
#include <cstdint>

#include "text/ConvertErrors.h"
#include "text/Exception.h"
#include "text/Text.h"

namespace Quorvel {

namespace {

constexpr const char* LookUpRoute = "standard/:db/:model/:id";
constexpr const char* ProductModel = "produtos";
// Design-time values the stored view carries until the first look-up replaces them.
constexpr const char* StoredStore = "loja01";
constexpr const char* StoredSampleCode = "42";
// Two full 30-character texts and the space between them make 61, so the last character is then
// lost.
constexpr size_t NomeFabricanteSize = 60;
// The EAN is kept whole however long it comes: a 14-digit GTIN cut to 13 digits would print as
// the valid EAN-13 of another product.
constexpr int EanUnbounded = 0;

// The product's text fields that the print list keeps as well, in this order in both, sized as
// the service sends them.
struct TTextField {
    const char* Name;
    int Size;
};
constexpr std::array<TTextField, 4> SharedTextFields = {
    {{"nome", 30}, {"tipo", 30}, {"cor", 3}, {"fabricante", 30}}};

// Both tables draw these fields from one array, so a size changed there changes in both, and a
// text that fits the view also fits the list.
void AddSharedTextFields(Data::TFieldDefs& defs) {
    for (const TTextField& field : SharedTextFields)
        defs.Add(field.Name, Data::TFieldType::String, field.Size);
}

}  // namespace

void DefineProductView(Kelvoro::TKelvoroView& view) {
    using Data::TFieldType;
    using Data::TParamType;
    view.SetModelResponse(ProductModel);
    Data::TParams& params = view.Params();
    // The ":db", ":model" and ":id" parts of the route carry the names of the three parameters
    // that follow.
    params.Add("route", TFieldType::WideString, TParamType::Input).SetAsString(LookUpRoute);
    params.Add("db", TFieldType::String).SetAsString(StoredStore);
    params.Add("model", TFieldType::String).SetAsString(ProductModel);
    params.Add("id", TFieldType::String).SetAsString(StoredSampleCode);

    Data::TFieldDefs& defs = view.FieldDefs();
    defs.Add("id", TFieldType::Integer);
    AddSharedTextFields(defs);
    defs.Add("filo", TFieldType::String, 1);
    defs.Add("ean", TFieldType::String, EanUnbounded);
    defs.Add("ncm", TFieldType::String, 8);
    defs.Add("site", TFieldType::String, 1);
    defs.Add("unidade", TFieldType::String, 3);
    defs.Add("sincronizado", TFieldType::String, 1);
    defs.Add("codigoReferencia", TFieldType::Integer);
    defs.Add("preco", TFieldType::Float);
    defs.Add("custoSaida", TFieldType::Float);
    defs.Add("estoque", TFieldType::Integer);
    view.Open();
}

// Only nomeFabricante has no counterpart in the product view: Add builds it from two other fields.
// codigo takes the view's id.
void DefinePrintList(Data::TFDMemTable& table) {
    using Data::TFieldType;
    Data::TFieldDefs& defs = table.FieldDefs();
    defs.Add("codigo", TFieldType::Integer);
    AddSharedTextFields(defs);
    defs.Add("nomeFabricante", TFieldType::String, static_cast<int>(NomeFabricanteSize));
    defs.Add("ean", TFieldType::String, EanUnbounded);
    defs.Add("preco", TFieldType::Float);
    table.Open();
}

TLabelList::TLabelList(Kelvoro::TKelvoroConnection& connection)
    : FProductView(std::make_unique<Kelvoro::TKelvoroView>()),
      FPrintList(std::make_unique<Data::TFDMemTable>()) {
    FProductView->SetConnection(&connection);
    DefineProductView(*FProductView);
    DefinePrintList(*FPrintList);
}

std::optional<TProduct> TLabelList::LookUp(const std::string& storeDefault,
                                           const std::string& codeText) {
    return LookUp(storeDefault, codeText, codeText);
}

std::optional<TProduct> TLabelList::LookUp(const std::string& storeDefault,
                                           const std::string& codeText,
                                           const std::string& asTyped) {
    Kelvoro::TKelvoroView& view = *FProductView;
    view.Clear();
    view.Params().ParamByName("Route").SetAsString(LookUpRoute);
    view.Params().ParamByName("db").SetAsString(Text::LowerAscii(storeDefault));
    view.Params().ParamByName("model").SetAsString(ProductModel);
    int32_t code = 0;
    // For the entry "4x*3" the code "4x" fails here and the error quotes "4x*3"; the request has
    // not been sent yet.
    if (!Text::TryStrToInt(codeText, code)) {
        throw Sys::InvalidInteger(asTyped);
    }
    view.Params().ParamByName("id").SetAsInteger(code);
    // A failed request leaves a view's rows as they were; without this the previous product
    // would be offered again for the new code.
    if (view.Active()) {
        view.EmptyDataSet();
    }
    view.Reload();
    // An empty view alone does not prove the code unknown: a reply that was not JSON can leave it
    // empty as well, so the connection's DB is asked before nullopt is returned.
    if (view.RecordCount() == 0) {
        const Kelvoro::TDB* db = view.Connection()->DB();
        if (db != nullptr && db->ReplyWasNotJson())
            throw EServiceFailure("The data service at " + view.Connection()->URL() +
                                  " answered the look-up with a text that is not JSON");
        return std::nullopt;
    }
    TProduct product;
    product.Codigo = view.FieldByName("id").AsInteger();
    const auto text = [&view](const char* field) {
        return Text::PrintableText(view.FieldByName(field).AsString());
    };
    product.Nome = text("nome");
    product.Tipo = text("tipo");
    product.Cor = text("cor");
    product.Fabricante = text("fabricante");
    product.Ean = text("ean");
    // AsFloat gives 0 for a null field, so without this test a product with no price would get a
    // price of 0.
    if (const Data::TField& preco = view.FieldByName("preco"); !preco.IsNull())
        product.Preco = preco.AsFloat();
    return product;
}

void TLabelList::Add(const TProduct& product) {
    Data::TFDMemTable& list = *FPrintList;
    // Append starts a pending row, the setters fill it and Post commits it. If a setter or Post
    // throws, Cancel drops the row, so that no half-filled product stays in the list, and the
    // error goes on to the caller.
    list.Append();
    try {
        list.FieldByName("codigo").SetAsInteger(product.Codigo);
        list.FieldByName("nome").SetAsString(product.Nome);
        list.FieldByName("tipo").SetAsString(product.Tipo);
        list.FieldByName("cor").SetAsString(product.Cor);
        list.FieldByName("fabricante").SetAsString(product.Fabricante);
        // The field cuts the joined text to its 60 characters.
        list.FieldByName("nomeFabricante").SetAsString(product.Nome + " " + product.Fabricante);
        list.FieldByName("ean").SetAsString(product.Ean);
        // With no price the field is not written and stays null, which is distinct from a price of
        // 0.
        if (product.Preco) list.FieldByName("preco").SetAsFloat(*product.Preco);
        list.Post();
    } catch (...) {
        list.Cancel();
        throw;
    }
}

}  // namespace Quorvel

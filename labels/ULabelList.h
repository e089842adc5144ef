#pragma once
// The label list without widgets: the product view, the print list and the look-up that fills
// one from the other. The window and the batch printing tool both sit on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Kelvoro.Connection.h"
#include "Kelvoro.View.h"
#include "data/MemTable.h"
#include "text/Exception.h"

namespace Quorvel {

// The product view's stored settings: model "produtos", the parameters route
// ("standard/:db/:model/:id"), db, model and id with their design-time values, the fifteen
// fields of a product record; opened.
void DefineProductView(Kelvoro::TKelvoroView& view);

// The print list's stored fields: codigo, nome, tipo, cor, fabricante, nomeFabricante, ean and
// preco; opened.
void DefinePrintList(Data::TFDMemTable& table);

// A product as the look-up found it: what the window shows and what the print list takes. Its
// texts are as they print: control characters left out, line breaks and tabs as spaces.
struct TProduct {
    int32_t Codigo = 0;
    std::string Nome;
    std::string Tipo;
    std::string Cor;
    std::string Fabricante;
    // Kept in the print list for the layouts that print them; the grid does not show them.
    std::string Ean;
    std::optional<double> Preco;  // none when the service gave none
};

// A look-up answered with a text that is not the service's reply envelope (blank, or no JSON at
// all, such as an error page): the service failed, which says nothing of the code. The message
// names the service's address.
QUORVEL_EXCEPTION(EServiceFailure, Sys::Exception);

class TLabelList {
public:
    // The connection is the caller's; the product view refers to it.
    explicit TLabelList(Kelvoro::TKelvoroConnection& connection);

    Kelvoro::TKelvoroView& ProductView() { return *FProductView; }  // rvProduto
    Data::TFDMemTable& PrintList() { return *FPrintList; }          // tbProdutos

    // Resets the view's parameters, fills route, db (the store with A..Z lowered), model and id
    // (the code converted to a 32-bit integer, or Sys::EConvertError "'%s' is not a valid integer
    // value" before anything is sent), empties the view's rows so that a failed request finds
    // nothing, and reloads. The product the view then holds (its first record), or none; a reply
    // that is not the envelope fails with EServiceFailure.
    std::optional<TProduct> LookUp(const std::string& storeDefault, const std::string& codeText);
    // The same for a code taken out of a longer entry (CODE*N): a code that is no number is
    // refused quoting `asTyped`, the whole entry, so that the message shows what was typed.
    std::optional<TProduct> LookUp(const std::string& storeDefault, const std::string& codeText,
                                   const std::string& asTyped);

    // Appends a product to the end of the print list and commits it: codigo, nome, tipo, cor,
    // fabricante, nomeFabricante = nome + " " + fabricante cut to 60, ean and preco.
    void Add(const TProduct& product);

private:
    std::unique_ptr<Kelvoro::TKelvoroView> FProductView;
    std::unique_ptr<Data::TFDMemTable> FPrintList;
};

}  // namespace Quorvel

// Field lookup, text storage and value conversions.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "PrintList.h"
#include "data/MemTable.h"
#include "text/Exception.h"

using Data::EDatabaseError;
using Data::TFieldType;
using DataTest::MakePrintList;

TEST(Field, LookupIgnoresOnlyAsciiCase) {
    Data::TFDMemTable t;
    t.FieldDefs().Add("nomeFabricante", TFieldType::String, 60);
    // The name mixes ASCII letters with one outside that range, so a single field can show both
    // sides of the rule: "C" and "DIGO" match in either case, while the accented letter must match
    // exactly.
    t.FieldDefs().Add("Código", TFieldType::Integer);
    t.Open();
    EXPECT_EQ(t.FieldByName("NOMEFABRICANTE").FieldName(), "nomeFabricante");
    EXPECT_EQ(t.FieldByName("CóDIGO").FieldName(), "Código");
    // Ó is not one of A..Z: it does not match ó.
    EXPECT_EQ(t.FindField("CÓDIGO"), nullptr);
    // FindField answers null for an unknown name, whereas FieldByName throws and names the field
    // it was asked for.
    EXPECT_EQ(t.FindField("nome"), nullptr) << "no prefix match";
    try {
        t.FieldByName("fabricante");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'fabricante' not found");
    }
}

TEST(Field, TextIsCutToSizeInWindows1252Characters) {
    struct Case {
        const char* field;
        std::string input;
        std::string stored;  // as read back, UTF-8
    } const cases[] = {
        // each accented letter is one character, not its two UTF-8 bytes
        {"cor", "ção", "ção"},
        {"cor", "çãoX", "ção"},
        {"cor", "AZ", "AZ"},
        // 31 characters into 30
        {"nome", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"nome", "Ação Água Óleo €", "Ação Água Óleo €"},
        // no Windows-1252 form
        {"cor", "日本", "??"},
        {"nome", "", ""},
        // composed before the conversion: a letter and its combining accent are one character
        {"cor", "A\xCC\x81gua", "Águ"},
        {"nome",
         "Ac\xCC\xA7"
         "a\xCC\x83o",
         "Ação"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto t = MakePrintList();
        t->Append();
        t->FieldByName(c.field).SetAsString(c.input);
        t->Post();
        EXPECT_EQ(t->FieldByName(c.field).AsString(), c.stored);
        EXPECT_EQ(t->CellText(0, t->FieldByName(c.field).Index()), c.stored);
    }
}

// An empty text may come as a view without a pointer (a null member of a reply): it is stored
// as empty without reading through it (the sanitizer build checks the copy).
TEST(Field, EmptyViewWithoutAPointerStoresAnEmptyText) {
    auto t = MakePrintList();
    t->Append();
    t->FieldByName("nome").SetAsString(std::string_view());
    t->Post();
    EXPECT_EQ(t->FieldByName("nome").AsString(), "");
}

// A wide text field keeps every character; only 8-bit text fields take the code page's form.
TEST(Field, WideTextKeepsEveryCharacter) {
    Data::TFDMemTable t;
    // The size counts characters here too. The second input has five, so the cut to 4 drops the
    // emoji whole, while the field without a size keeps it.
    t.FieldDefs().Add("wide", TFieldType::WideString, 4);
    t.FieldDefs().Add("free", TFieldType::WideString);
    t.FieldDefs().Add("ansi", TFieldType::String);  // no size: no cut
    t.Open();
    const struct {
        std::string input;
        std::string wide;  // cut to 4 characters
        std::string ansi;
    } cases[] = {
        {"日本語", "日本語", "???"},
        {"Š–€œ😀", "Š–€œ", "Š–€œ?"},  // in 1252 but outside Latin-1, and outside the BMP
        {"abcdef", "abcd", "abcdef"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        t.Append();
        t.FieldByName("wide").SetAsString(c.input);
        t.FieldByName("free").SetAsString(c.input);
        t.FieldByName("ansi").SetAsString(c.input);
        t.Post();
        EXPECT_EQ(t.FieldByName("wide").AsString(), c.wide);
        EXPECT_EQ(t.FieldByName("free").AsString(), c.input);
        EXPECT_EQ(t.FieldByName("ansi").AsString(), c.ansi);
    }
    // Rows keep their own texts through edits, deletes and a reopen of the cursor.
    t.First();
    // The first row is changed and then deleted. A text stored under the wrong row would show up
    // below as "mudou" or as a neighbour's value.
    t.Edit();
    t.FieldByName("free").SetAsString("mudou");
    t.Post();
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 3);
    t.First();
    EXPECT_EQ(t.FieldByName("free").AsString(), "Š–€œ😀");
    // After the delete, row 0 is the former second row and row 1 the former third. Column 1 is
    // "free", the second field defined.
    EXPECT_EQ(t.CellText(1, 1), "abcdef");
    EXPECT_TRUE(!t.FieldByName("wide").IsNull());
    // The last row was given empty texts. An empty text is a value in a text field and not null,
    // unlike in a number field, where it clears the value.
    t.Last();
    EXPECT_TRUE(t.FieldByName("wide").IsNull() == false &&
                t.FieldByName("wide").AsString().empty());
}

TEST(Field, TextToNumberConversions) {
    struct Case {
        const char* field;
        std::string input;
        bool ok;
        std::string result;  // AsString after a good assignment, or the error message
    } const cases[] = {
        {"codigo", "42", true, "42"},
        {"codigo", "-2147483648", true, "-2147483648"},
        {"codigo", "0042", true, "42"},
        {"codigo", "", true, ""},  // empty text makes a number null
        {"codigo", "12a", false, "'12a' is not a valid integer value"},
        {"codigo", "2147483648", false, "'2147483648' is not a valid integer value"},
        {"codigo", "1.5", false, "'1.5' is not a valid integer value"},
        {"codigo", "ção", false, "'ção' is not a valid integer value"},
        {"preco", "1.5", true, "1.5"},
        {"preco", "0.1", true, "0.1"},
        {"preco", "-3", true, "-3"},
        {"preco", "1,5", false, "'1,5' is not a valid floating point value"},
        {"preco", "abc", false, "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.input);
        // A new table for each case means the field starts out null, which is what the check after
        // a refused value relies on.
        auto t = MakePrintList();
        t->Append();
        Data::TField& f = t->FieldByName(c.field);
        if (c.ok) {
            f.SetAsString(c.input);
            EXPECT_EQ(f.AsString(), c.result);
            // A number field is null after a good assignment only if the text was empty. The
            // limits are those of 32 bits: -2147483648 is accepted and 2147483648, one above the
            // maximum, is refused.
            EXPECT_EQ(f.IsNull(), c.input.empty());
        } else {
            try {
                f.SetAsString(c.input);
                // This records a failure without leaving the test, so the check for an unchanged
                // field and the remaining cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const Sys::EConvertError& e) {
                EXPECT_EQ(e.Message(), c.result);
                EXPECT_EQ(e.ClassName(), "EConvertError");
            }
            EXPECT_TRUE(f.IsNull()) << "a refused value leaves the field unchanged";
        }
    }
}

TEST(Field, TypedReadsAndWrites) {
    auto t = MakePrintList();
    t->Append();
    Data::TField& codigo = t->FieldByName("codigo");
    Data::TField& nome = t->FieldByName("nome");
    Data::TField& preco = t->FieldByName("preco");
    // The fields have not been assigned yet. A null number reads as zero, so callers who must tell
    // the two apart need IsNull.
    EXPECT_EQ(codigo.AsInteger(), 0);
    EXPECT_EQ(preco.AsFloat(), 0.0);

    preco.SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(preco.AsString(), "0.30000000000000004") << "shortest text that reads back the same";
    preco.SetAsInteger(7);
    EXPECT_EQ(preco.AsString(), "7");
    codigo.SetAsFloat(2.5);
    EXPECT_EQ(codigo.AsInteger(), 2) << "halves round to even";
    // A text field stores the number as text and parses it again when read as an integer, which is
    // why the later "x1" is accepted on writing and fails only on reading.
    nome.SetAsInteger(-12);
    EXPECT_EQ(nome.AsInteger(), -12);
    nome.SetAsString("x1");
    EXPECT_THROW(nome.AsInteger(), Sys::EConvertError);
    EXPECT_THROW(nome.AsFloat(), Sys::EConvertError);
    // 3e9 is above the 32-bit maximum of 2147483647, so it is refused with an exception and not
    // wrapped to another number.
    EXPECT_THROW(codigo.SetAsFloat(3e9), Sys::EConvertError);
    nome.Clear();
    EXPECT_TRUE(nome.IsNull());
}

// The parameter collection.
#include <gtest/gtest.h>

#include "data/Params.h"
#include "text/Exception.h"

using Data::TFieldType;
using Data::TParamType;

TEST(Params, OrderedLookupIgnoringAsciiCase) {
    Data::TParams params;
    params.Add("route", TFieldType::WideString, TParamType::Input).SetAsString("standard/:db/:id");
    params.Add("db", TFieldType::String);
    Data::TParam& id = params.Add("id", TFieldType::String);
    params.Add("ID", TFieldType::Integer);  // a second one of the same name is never found

    ASSERT_EQ(params.Count(), 4);
    EXPECT_EQ(params.Items(1).Name(), "db");
    EXPECT_EQ(&params.ParamByName("Route"), &params.Items(0));
    EXPECT_EQ(params.Items(0).DataType(), TFieldType::WideString) << "text keeps a wide type";
    EXPECT_EQ(params.Items(0).ParamType(), TParamType::Input);
    EXPECT_EQ(&params.ParamByName("Id"), &id);
    EXPECT_EQ(params.FindParam("rout"), nullptr);
    EXPECT_THROW(params.Items(-1), Sys::EListError);
    EXPECT_THROW(params.Items(4), Sys::EListError);
    try {
        params.ParamByName("model");
        FAIL();
    } catch (const Data::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'model' not found");
        EXPECT_EQ(e.ClassName(), "EDatabaseError");
    }
}

TEST(Params, ValuesAndTheirText) {
    Data::TParam p("id", TFieldType::String, TParamType::Input);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.Text(), "");
    EXPECT_EQ(p.AsInteger(), 0);

    p.SetAsInteger(3030018);
    // Setting a value also replaces the declared type, so a String parameter becomes Integer here
    // and String again below.
    EXPECT_EQ(p.DataType(), TFieldType::Integer);
    EXPECT_EQ(p.Text(), "3030018");
    EXPECT_EQ(std::get<int32_t>(p.Value()), 3030018);

    p.SetAsString("");
    EXPECT_FALSE(p.IsNull()) << "the empty text is a value";
    EXPECT_EQ(p.DataType(), TFieldType::String);
    p.SetAsString("0042");
    // Conversion happens on reading, so the leading zeros are lost only in the number.
    EXPECT_EQ(p.AsInteger(), 42);
    EXPECT_EQ(p.Text(), "0042") << "text is kept as it is";
    p.SetAsString("12a");
    try {
        p.AsInteger();
        FAIL();
    } catch (const Sys::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
    // Clear removes the value but keeps the name.
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.Name(), "id");
}

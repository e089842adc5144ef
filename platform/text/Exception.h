#pragma once
// The one base of every failure in the project: a type name and a message text.
#include <exception>
#include <string>

namespace Sys {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    // The failure's type name, as handlers of error events see it ("EConvertError", ...).
    virtual std::string ClassName() const { return "Exception"; }
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Declares a failure type whose ClassName() is its own name.
#define QUORVEL_EXCEPTION(Name, Base)                            \
    class Name : public Base {                                   \
    public:                                                      \
        using BaseType = Base;                                   \
        using BaseType::BaseType;                                \
        std::string ClassName() const override { return #Name; } \
    }

QUORVEL_EXCEPTION(EConvertError, Exception);   // a text that is not a number, date, ...
QUORVEL_EXCEPTION(EAbstractError, Exception);  // "Abstract Error"
QUORVEL_EXCEPTION(EInOutError, Exception);     // file creation or writing failed

}  // namespace Sys

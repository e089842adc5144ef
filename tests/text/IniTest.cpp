#include "text/Ini.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Each line probes one rule.
const char kIni[] =
    "\xEF\xBB\xBF"                          // a UTF-8 byte-order mark
    "top=outside\r\n"                       // a key before any section belongs to none
    "; comment=1\r\n"                       // comments with ';' ...
    "[General]\r\n"                         // CRLF line ends
    "# URLBase=commented\r\n"               // ... and with '#'
    "  URLBase  =  api.example.test  \r\n"  // blanks around names and values
    "StoreDefault=LOJA01\r\n"
    "Empty=\r\n"               // present but empty
    "Quoted=\" spaced \"\r\n"  // one pair of quotes removed, inner blanks kept
    "Single='x'\r\n"
    "Unpaired=\"x\r\n"    // a lone quote stays
    "urlbase=second\r\n"  // the first match wins
    "\r\n"
    "noequals\r\n"   // a line without '=' is ignored
    "[ service ]\n"  // blanks inside the brackets, LF only
    "User=ana=b\n"   // only the first '=' splits
    "[GENERAL]\n"
    "Late=yes";  // a repeated section, last line without a line end

TEST(Ini, ProfileStringRules) {
    struct IniCase {
        const char* section;
        const char* key;
        const char* expected;
    };
    const IniCase cases[] = {
        {"General", "URLBase", "api.example.test"},
        {"general", "URLBASE", "api.example.test"},
        {"General", "StoreDefault", "LOJA01"},
        {"General", "Empty", ""},
        {"General", "Quoted", " spaced "},
        {"General", "Single", "x"},
        {"General", "Unpaired", "\"x"},
        {"General", "Missing", "default"},
        {"General", "top", "default"},
        {"General", "noequals", "default"},
        {"General", "Late", "yes"},
        {"Service", "User", "ana=b"},
        {"Nowhere", "URLBase", "default"},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(Text::ReadIniValue(kIni, c.section, c.key, "default"), c.expected);
    }
}

TEST(Ini, ReadsFilesAndDefaultsWhenMissing) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quorvel_ini_test_" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << kIni;
    }
    EXPECT_EQ(Text::GetPrivateProfileString("General", "StoreDefault", "d", path.string()),
              "LOJA01");
    EXPECT_EQ(Text::GetPrivateProfileString("General", "Nope", "d", path.string()), "d");
    std::filesystem::remove(path);
    EXPECT_EQ(Text::GetPrivateProfileString("General", "StoreDefault", "d", path.string()), "d");
}

}  // namespace

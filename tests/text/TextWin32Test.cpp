// The ANSI conversion through the system's converter, where Windows builds differ from the table
// of the Linux builds.
#include "text/Text.h"

#include <gtest/gtest.h>

namespace {

// The system's ANSI code page (1252 here) with its best fit: ő is "o" as in every program of
// the system; the five bytes 1252 leaves undefined are the C1 controls of the same number.
TEST(Ansi, TheSystemsCodePageFitsAndKeepsUndefinedBytes) {
    EXPECT_EQ(Text::Utf8ToAnsi("x\xC5\x91y"), "xoy");
    EXPECT_EQ(Text::AnsiToUtf8("\x81"
                               "b\x8D"),
              "\xC2\x81"
              "b\xC2\x8D");
}

}  // namespace

// The ANSI conversion by table, where Linux builds differ from the system's converter on Windows.
#include "text/Text.h"

#include <gtest/gtest.h>

namespace {

// Windows-1252 by table: what has no 1252 form of its own is '?', with no best fit (ő is not
// "o"), and so are the five bytes 1252 leaves undefined.
TEST(Ansi, ByTableWhatHasNoFormIsAQuestionMark) {
    EXPECT_EQ(Text::Utf8ToAnsi("x\xC5\x91y"), "x?y");
    EXPECT_EQ(Text::AnsiToUtf8("\x81"
                               "b\x8D"),
              "?b?");
}

}  // namespace

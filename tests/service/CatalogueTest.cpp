// The service's units that the HTTPS tests reach only indirectly: the sample catalogue, the
// file import, the exit code of a failure, the replay memory's bounds and the server nonces.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Catalogue.h"
#include "Errors.h"
#include "Import.h"
#include "Nonce.h"
#include "ReplayMemory.h"
#include "Seed.h"
#include "text/Ean13.h"
#include "text/Utf8.h"

#include "Certificates.h"

using namespace Mirdeva;

TEST(SeedTest, SampleRecordsAreDeterministicAndFitTheirFields) {
    const auto ids = SampleIds(500);
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids[0], 42);
    EXPECT_EQ(ids[1], 3030018);
    bool accents = false;
    for (auto id : ids) {
        const Product p = SampleProduct(id);
        SCOPED_TRACE(id);
        EXPECT_EQ(p, SampleProduct(id));
        ASSERT_EQ(p.ean.size(), 13u);
        EXPECT_EQ(p.ean[12], Text::Ean13CheckDigit(p.ean));
        for (Field f : {Field::Nome, Field::Tipo, Field::Cor, Field::Fabricante, Field::Unidade}) {
            std::size_t chars = 0;
            ASSERT_TRUE(Text::ValidUtf8(*Product(p).TextField(f), &chars));
            EXPECT_LE(chars, static_cast<std::size_t>(InfoOf(f).maxChars)) << InfoOf(f).name;
            EXPECT_GT(chars, 0u) << InfoOf(f).name;
        }
        EXPECT_LT(p.custoSaidaCents, p.precoCents);
        accents = accents || p.nome.find('\xC3') != std::string::npos;
    }
    EXPECT_TRUE(accents);
}

TEST(ImportTest, CsvWithQuotingAndJsonGiveTheSameRecords) {
    const auto csv = ParseCatalogue(
        "\xEF\xBB\xBFid,nome,fabricante,preco,estoque\r\n"              // byte-order mark and CR LF
        "7,\"Prato \"\"Fundo\"\", 22 cm\",Louças Conceição,12.5,3\r\n"  // quotes and a comma inside
        "\n"                                                            // blank line skipped
        "8,\"Duas\nlinhas\",,0,0\n");                                   // line break inside a cell
    const auto json = ParseCatalogue(
        R"([{"id":7,"nome":"Prato \"Fundo\", 22 cm","fabricante":"Lou\u00E7as Concei\u00E7\u00E3o","preco":12.50,"estoque":3},)"
        R"({"id":8,"nome":"Duas\nlinhas","preco":0,"estoque":0}])");
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv, json);
    EXPECT_EQ(csv[0].precoCents, 1250);
}

TEST(ImportTest, BadFilesNameTheFault) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"nome,preco\nx,1\n", "\"id\" is required"},
        {"id,peso\n1,2\n", "unknown column"},
        {"id,nome\n1\n", "line 2"},
        {"id,nome\n1,ok\n2,\"open\n", "not closed"},
        {"id,estoque\n1,muitos\n", "line 2: \"estoque\" must be an integer"},
        {"[{\"nome\":\"x\"}]", "record 1"},
        {"[{\"id\":1},", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseCatalogue(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EImportError& e) {
            EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
        }
    }
}

// Whatever reaches the top of a command or a thread ends in one line and a documented code.
TEST(FailureTest, EachKindHasItsExitCodeAndOneLine) {
    const struct {
        std::exception_ptr failure;
        int exitCode;
        const char* line;
    } cases[] = {
        {std::make_exception_ptr(EUsageError("--count is required")), kExitUsage,
         "mirdeva: --count is required\n"},
        {std::make_exception_ptr(EStartError("cannot listen")), kExitFailure,
         "mirdeva: cannot listen\n"},
        {std::make_exception_ptr(std::bad_alloc()), kExitInternal,
         "mirdeva: internal error: std::bad_alloc\n"},
        {std::make_exception_ptr(std::out_of_range("basic_string::substr")), kExitInternal,
         "mirdeva: internal error: basic_string::substr\n"},
        {std::make_exception_ptr(42), kExitInternal,
         "mirdeva: internal error: an exception of unknown type\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream err;
        EXPECT_EQ(ReportFailure(c.failure, err), c.exitCode);
        EXPECT_EQ(err.str(), c.line);
    }
}

// A header is remembered for the whole window, whatever the traffic below the count, and
// forgotten after it; past the count the oldest go first.
TEST(ReplayMemoryTest, ForgetsByTimeAndBeyondTheCountOnly) {
    using namespace std::chrono_literals;
    const std::string dir = TestSupport::TempDir("mirdeva-replay");
    const std::string path = dir + "/mirdeva.db";
    {
        Database db(path);
        PrepareSchema(db);
    }
    ReplayMemory memory(path, {.window = 24h, .entries = 1000});
    const auto t0 = ReplayMemory::WallClock::now();
    ASSERT_TRUE(memory.Admit("ana", "captured", "00000001", t0));
    for (int i = 0; i < 900; ++i)
        ASSERT_TRUE(memory.Admit("ana", "later" + std::to_string(i), "00000001", t0 + 1min));
    EXPECT_FALSE(memory.Admit("ana", "captured", "00000001", t0 + 23h));
    EXPECT_TRUE(memory.Admit("bruno", "captured", "00000001", t0 + 23h));  // another user's
    // A day on, the next admission sweeps it out.
    EXPECT_TRUE(memory.Admit("ana", "next", "00000001", t0 + 24h + 1s));
    EXPECT_TRUE(memory.Admit("ana", "captured", "00000001", t0 + 24h + 1s));
    EXPECT_FALSE(memory.Admit("ana", "later899", "00000001", t0 + 24h + 1s));

    // The count is kept by the sweep that a minute later brings.
    ReplayMemory small(path, {.window = 24h, .entries = 3});
    const auto t1 = t0 + 24h + 2s;
    for (const char* cnonce : {"a", "b", "c", "d"})
        ASSERT_TRUE(small.Admit("eva", cnonce, "1", t1));
    ASSERT_TRUE(small.Admit("eva", "e", "1", t1 + 1min));
    EXPECT_TRUE(small.Admit("eva", "a", "1", t1 + 1min));   // the oldest, beyond three
    EXPECT_FALSE(small.Admit("eva", "d", "1", t1 + 1min));  // still among the last three
    std::filesystem::remove_all(dir);
}

TEST(ServerNoncesTest, FreshWithinTheLifetimeThenStaleAndNeverForgeable) {
    using namespace std::chrono_literals;
    using State = ServerNonces::State;
    const ServerNonces nonces(std::string(32, 'k'), 300s);
    const auto t0 = ServerNonces::WallClock::now();
    const std::string nonce = nonces.Issue(t0);
    // Issued at a whole second: fresh for the lifetime from then.
    EXPECT_EQ(nonces.Check(nonce, t0 + 299s), State::Fresh);
    EXPECT_EQ(nonces.Check(nonce, t0 + 301s), State::Stale);
    std::string altered = nonce;
    altered[15] = altered[15] == '0' ? '1' : '0';  // a later time under the same tag
    struct Case {
        const char* what;
        std::string nonce;
    } forged[] = {
        {"another time", altered},
        {"another key's", ServerNonces(std::string(32, 'x'), 300s).Issue(t0)},
        {"cut short", nonce.substr(0, nonce.size() - 1)},
        {"not hexadecimal", std::string(nonce.size(), 'z')},
        {"empty", ""},
    };
    for (const Case& c : forged) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nonces.Check(c.nonce, t0), State::Forged);
    }
    // The key outlives the process, for its owner alone.
    const std::string dir = TestSupport::TempDir("mirdeva-nonce");
    const std::string key = ServerNonces::LoadOrCreateKey(dir + "/nonce.key");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(ServerNonces::LoadOrCreateKey(dir + "/nonce.key"), key);
    EXPECT_EQ(std::filesystem::status(dir + "/nonce.key").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove_all(dir);
}

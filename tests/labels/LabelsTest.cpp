// quorvel-labels run as a child process against the real service on a loopback port with a
// fresh CA; its PDFs read back with poppler.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <latch>
#include <sstream>
#include <tuple>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "Certificates.h"
#include "CupsServer.h"
#include "MirdevaProcess.h"
#include "TestServer.h"

namespace {

namespace fs = std::filesystem;

// The tool under test: this build's, or the program QUORVEL_LABELS_UNDER_TEST names (a Windows
// build's tool, through the launcher that runs it under Wine).
const std::string LabelsExe = [] {
    const char* other = std::getenv("QUORVEL_LABELS_UNDER_TEST");
    return other != nullptr && *other != '\0' ? std::string(other)
                                              : std::string(QUORVEL_LABELS_EXE);
}();
const std::string MirdevaExe = MIRDEVA_BINARY;
const std::string User = "balcao";
const std::string Password = "Senha-Secreta-71";
constexpr double PtPerMm = 72 / 25.4;
constexpr double TolerancePt = 0.5;

struct TWord {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double Height() const { return yMax - yMin; }
};
using TPage = std::vector<TWord>;

// The words of each page, as `pdftotext -bbox` places them, in points from the top-left.
std::vector<TPage> ReadPdf(const std::string& file) {
    const MirdevaTest::Outcome o = MirdevaTest::Run({QUORVEL_PDFTOTEXT, "-bbox", file, "-"});
    if (o.exitCode != 0) throw std::runtime_error("pdftotext " + file + ": " + o.err);
    std::vector<TPage> pages;
    static const std::regex tag(
        R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(o.out.begin(), o.out.end(), tag), end; it != end; ++it) {
        const std::smatch& m = *it;
        if (m[5].matched) {
            pages.back().push_back(
                {m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
        } else {
            pages.emplace_back();
        }
    }
    return pages;
}

// The label codes of a page: its words in the largest type, in reading order.
std::vector<TWord> Codes(const TPage& page) {
    double tallest = 0;
    for (const TWord& w : page) tallest = std::max(tallest, w.Height());
    std::vector<TWord> codes;
    for (const TWord& w : page)
        if (w.Height() > 0.9 * tallest) codes.push_back(w);
    return codes;
}

std::vector<std::vector<std::string>> CodeTexts(const std::vector<TPage>& pages) {
    std::vector<std::vector<std::string>> out;
    for (const TPage& page : pages) {
        out.emplace_back();
        for (const TWord& w : Codes(page)) out.back().push_back(w.text);
    }
    return out;
}

// The barcodes on each page as zbarimg reads them from a rendering at `dpi` ("EAN-13:789..."),
// sorted: a reader finds them in no set order.
std::vector<std::vector<std::string>> Barcodes(const std::string& pdf, int pages, int dpi = 300) {
    std::vector<std::vector<std::string>> out;
    for (int page = 1; page <= pages; ++page) {
        const std::string png = pdf + "-" + std::to_string(page);
        const MirdevaTest::Outcome r = MirdevaTest::Run(
            {QUORVEL_PDFTOPPM, "-r", std::to_string(dpi), "-png", "-f", std::to_string(page), "-l",
             std::to_string(page), "-singlefile", pdf, png});
        if (r.exitCode != 0) throw std::runtime_error("pdftoppm " + pdf + ": " + r.err);
        // zbarimg exits with 4 when a page holds no symbol.
        const MirdevaTest::Outcome z = MirdevaTest::Run({QUORVEL_ZBARIMG, "-q", png + ".png"});
        if (z.exitCode != 0 && z.exitCode != 4) throw std::runtime_error("zbarimg: " + z.err);
        std::vector<std::string> codes;
        std::istringstream lines(z.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) codes.push_back(line);
        std::sort(codes.begin(), codes.end());
        out.push_back(std::move(codes));
    }
    return out;
}

// A page's words joined by blanks, in the order poppler reads them.
std::string Words(const TPage& page) {
    std::string out;
    for (const TWord& w : page) out += (out.empty() ? "" : " ") + w.text;
    return out;
}

// The EAN-13 of twelve digits: they and their check digit.
std::string Ean13(const std::string& twelve) {
    int sum = 0;
    for (std::size_t i = 0; i < twelve.size(); ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), 0600);
}

// A print job's document written to `pdf` as a PDF: as it came, or made from the PostScript a
// Windows printer's driver hands the spooler under Wine.
void WriteJobAsPdf(const std::string& document, const std::string& pdf) {
    if (!document.starts_with("%!")) return WriteFile(pdf, document);
    const std::string ps = pdf + ".ps";
    WriteFile(ps, document);
    const MirdevaTest::Outcome o = MirdevaTest::Run({QUORVEL_PS2PDF, ps, pdf});
    if (o.exitCode != 0) throw std::runtime_error("ps2pdf " + ps + ": " + o.err);
}

class Labels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new std::string(TestSupport::TempDir("quorvel-labels-"));
        Pki = new TestSupport::TPki(TestSupport::MakePki(*Dir + "/pki"));
        const std::string data = *Dir + "/data";
        ASSERT_EQ(MirdevaTest::MakeCatalogue(
                      {.dataDir = data, .count = 10, .user = User, .password = Password}),
                  "");
        Server = new MirdevaTest::Server();
        Server->Start({MirdevaExe, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                       Pki->CertFile, "--key", Pki->KeyFile});
        HostIni = new std::string(*Dir + "/Dravik.ini");
        ModuleIni = new std::string(*Dir + "/Quorvel.ini");
        WriteFile(*HostIni,
                  "[General]\nURLBase=https://localhost:8000/kelvoro\nStoreDefault=Loja01\n");
        WriteModuleIni(*ModuleIni, Password, Pki->CAFile, Server->Port());
        // The tool must pick its platform by itself when there is no screen.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    }
    static void TearDownTestSuite() {
        delete Server;
        fs::remove_all(*Dir);
        delete Dir;
        delete Pki;
        delete HostIni;
        delete ModuleIni;
    }
    void SetUp() override {
        ::setenv("DRAVIK_INI", HostIni->c_str(), 1);
        ::setenv("QUORVEL_INI", ModuleIni->c_str(), 1);
    }

    static void WriteModuleIni(const std::string& path, const std::string& password,
                               const std::string& caFile, int port) {
        WriteFile(path, "[Service]\nUser=" + User + "\nPassword=" + password +
                            "\nCAFile=" + caFile +
                            "\nConnectTo=localhost:443:127.0.0.1:" + std::to_string(port) + "\n");
    }

    // Runs the tool; whatever happens, the password never appears in what it says.
    static MirdevaTest::Outcome RunLabels(const std::vector<std::string>& args,
                                          const std::string& input = {}) {
        std::vector<std::string> argv{LabelsExe};
        argv.insert(argv.end(), args.begin(), args.end());
        MirdevaTest::Outcome o = MirdevaTest::Run(argv, input);
        // A Windows build's tool ends its lines as Windows programs do, with CR LF.
        if (LabelsExe != QUORVEL_LABELS_EXE)
            for (std::string* text : {&o.out, &o.err})
                *text = std::regex_replace(*text, std::regex("\r\n"), "\n");
        EXPECT_EQ(o.err.find(Password), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(Password), std::string::npos) << o.out;
        return o;
    }

    // Runs the tool against a scripted server in place of the service.
    static MirdevaTest::Outcome RunAgainst(const TestSupport::TTestServer& server,
                                           const std::vector<std::string>& args) {
        const std::string ini = *Dir + "/Scripted.ini";
        WriteModuleIni(ini, Password, server.CAFile(), server.Port());
        ::setenv("QUORVEL_INI", ini.c_str(), 1);
        return RunLabels(args);
    }

    std::string Pdf(const std::string& name) const { return *Dir + "/" + name + ".pdf"; }

    static std::string* Dir;
    static TestSupport::TPki* Pki;
    static MirdevaTest::Server* Server;
    static std::string* HostIni;
    static std::string* ModuleIni;
};

std::string* Labels::Dir = nullptr;
TestSupport::TPki* Labels::Pki = nullptr;
MirdevaTest::Server* Labels::Server = nullptr;
std::string* Labels::HostIni = nullptr;
std::string* Labels::ModuleIni = nullptr;

using TCodes = std::vector<std::vector<std::string>>;

TEST_F(Labels, FoundCodesPrintInOrderWithTheirCounts) {
    const std::string pdf = Pdf("found");
    const auto o = RunLabels({"--pdf", pdf, "42", "3030018*3", "0042"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err.find("Código"), std::string::npos) << o.err;
    // Large labels, three to a page; the typed 0042 prints as the service's 42.
    EXPECT_EQ(CodeTexts(ReadPdf(pdf)), (TCodes{{"42", "3030018", "3030018"}, {"3030018", "42"}}));
}

TEST_F(Labels, CodesNotFoundAreReportedAndTheOthersStillPrint) {
    const std::string pdf = Pdf("some");
    const auto o =
        RunLabels({"--layout", "pequeno", "--pdf", pdf, "42", "99999999", "12a", "3030018*2"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "99999999: Código inválido.\n12a: '12a' is not a valid integer value.\n");
    EXPECT_EQ(CodeTexts(ReadPdf(pdf)), (TCodes{{"42", "3030018", "3030018"}}));

    // Nothing found: exit 4, nothing written, and yesterday's file stays as it was.
    const std::string none = Pdf("none");
    WriteFile(none, "yesterday's labels");
    const auto all = RunLabels({"--pdf", none, "99999999"});
    EXPECT_EQ(all.exitCode, 4);
    EXPECT_NE(all.err.find("99999999: Código inválido.\n"), std::string::npos) << all.err;
    EXPECT_NE(all.err.find("no code was found; nothing was written"), std::string::npos);
    EXPECT_EQ(ReadText(none), "yesterday's labels");
}

// Runs started together ask in the same microseconds with the same request counts; the service
// refuses a repeated Digest header as a replay, so every run succeeding shows that their client
// nonces differ.
TEST_F(Labels, RunsStartedTogetherAllSucceed) {
    constexpr int kRuns = 4;
    std::vector<MirdevaTest::Outcome> outcomes(kRuns);
    std::latch start(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] {
            start.arrive_and_wait();
            outcomes[static_cast<size_t>(i)] = RunLabels(
                {"--pdf", Pdf("together" + std::to_string(i)), "42", "3030018", "42", "3030018"});
        });
    for (std::thread& run : runs) run.join();
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[static_cast<size_t>(i)].exitCode, 0)
            << outcomes[static_cast<size_t>(i)].err;
    }
}

TEST_F(Labels, CodesFromStandardInput) {
    const std::string pdf = Pdf("stdin");
    // A byte-order mark before the first code, as some editors write it.
    const auto o = RunLabels({"--layout", "pequeno", "--pdf", pdf, "-"},
                             "\xEF\xBB\xBF"
                             "42\n\n  3030018*3 \r\n1\n");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::vector<TPage> pages = ReadPdf(pdf);
    EXPECT_EQ(CodeTexts(pages), (TCodes{{"42", "3030018", "3030018", "3030018", "1"}}));
    // Three across, then the next row of small labels.
    const std::vector<TWord> codes = Codes(pages.at(0));
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_NEAR(codes[3].yMin - codes[0].yMin, 233.77 / 96 * 72, TolerancePt);
}

// The first code's place with and without skipped places: a whole number of columns and rows on.
// (That a skipped place draws no frame either is the report engine's own test.)
TEST_F(Labels, SkipLeavesTheFirstPlacesOfTheFirstPageEmpty) {
    struct TCase {
        const char* layout;
        const char* skip;
        int columns, rows;  // how far the first label moves
        int pages;
    };
    const TCase cases[] = {
        {"pequeno", "4", 1, 1, 1},  // fifth place: second column of the second row
        {"pequeno", "8", 2, 2, 2},  // last place of the page; the second label opens page two
        {"grande", "2", 0, 2, 2},
    };
    const double columnPt = 81 * PtPerMm, rowPt[] = {233.77 / 96 * 72, 313.52 / 96 * 72};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " skip " + c.skip);
        const std::string plain = Pdf("plain"), skipped = Pdf("skipped");
        ASSERT_EQ(RunLabels({"--layout", c.layout, "--pdf", plain, "42", "3030018"}).exitCode, 0);
        const auto o =
            RunLabels({"--layout", c.layout, "--skip", c.skip, "--pdf", skipped, "42", "3030018"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const std::vector<TPage> before = ReadPdf(plain), after = ReadPdf(skipped);
        ASSERT_EQ(static_cast<int>(after.size()), c.pages);
        const TWord first = Codes(before.at(0)).at(0), moved = Codes(after.at(0)).at(0);
        EXPECT_EQ(moved.text, "42");
        EXPECT_NEAR(moved.xMin - first.xMin, c.columns * columnPt, TolerancePt);
        EXPECT_NEAR(moved.yMin - first.yMin, c.rows * rowPt[c.layout[0] == 'g' ? 1 : 0],
                    TolerancePt);
    }
}

TEST_F(Labels, BadArgumentsExitWith2BeforeAnyOutput) {
    const std::string pdf = Pdf("bad");
    struct TCase {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    };
    const std::vector<TCase> cases{
        {{"42"}, "", "give one of --pdf FILE, --print, --printer QUEUE and --preview"},
        {{"--pdf", pdf, "--preview", "42"}, "", "give only one of"},
        {{"--pdf", pdf, "--pdf", Pdf("other"), "42"}, "", "give only one of"},  // a second --pdf
        {{"--pdf", pdf, "--printer", "etiquetas", "42"}, "", "--printer goes with --print"},
        {{"--printer", "nenhuma", "42"}, "", "no print queue named 'nenhuma'"},
        {{"--preview", "42"}, "", "--preview needs a display, and DISPLAY is not set"},
        {{"--pdf", pdf}, "", "no product codes given"},
        {{"--layout", "medio", "--pdf", pdf, "42"}, "", "--layout must be grande or pequeno"},
        {{"--layout", *Dir + "/no-such-layout.json", "--pdf", pdf, "42"},
         "",
         "cannot open layout file '" + *Dir + "/no-such-layout.json'"},
        // A device is no layout file: refused before anything is read from it.
        {{"--layout", "/dev/zero", "--pdf", pdf, "42"},
         "",
         "cannot open layout file '/dev/zero': not a regular file"},
        {{"--offset", "1.5", "--pdf", pdf, "42"}, "", "--offset must be X,Y in millimetres"},
        {{"--offset", "1,5,2", "--pdf", pdf, "42"}, "", "not '1,5,2'"},
        {{"--offset", "a,b", "--pdf", pdf, "42"}, "", "not 'a,b'"},
        {{"--skip", "-1", "--pdf", pdf, "42"}, "", "--skip must be a whole number"},
        {{"--skip", "x", "--pdf", pdf, "42"}, "", "--skip must be a whole number"},
        {{"--skip", "3", "--pdf", pdf, "42"}, "", "less than the 3 label places"},  // grande
        {{"--layout", "pequeno", "--skip", "9", "--pdf", pdf, "42"},
         "",
         "less than the 9 label places"},
        {{"--pdf", pdf, "42*0"}, "", "the label count in '42*0'"},
        {{"--pdf", pdf, "42*"}, "", "the label count in '42*'"},
        {{"--pdf", pdf, "42*2x"}, "", "the label count in '42*2x'"},
        {{"--pdf", pdf, "42*1000"}, "", "the label count in '42*1000' must be at most 999"},
        {{"--pdf", pdf, "42*99999999999"}, "", "'42*99999999999' must be at most 999"},
        {{"--skip", "99999999999", "--pdf", pdf, "42"}, "", "less than the 3 label places"},
        {{"--pdf", pdf, "-", "42"}, "", "must be the only code"},
        {{"--pdf", pdf, "-"}, "42*-1\n", "the label count in '42*-1'"},  // from standard input too
        {{"--pdf", pdf, "-"}, "\n \n", "no product codes on standard input"},
        {{"--pdf", pdf, "-"},
         "42\n" + std::string(5000, '4'),
         "a line of standard input is longer than 4096 characters"},
        {{"--frame", "--pdf", pdf, "42"}, "", "unknown option --frame"},
        {{"--pdf"}, "", "--pdf needs a value"},
        {{"--pdf", *Dir + "/no/such/folder/x.pdf", "42"}, "", "cannot be written"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto o = RunLabels(c.args, c.input);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// Help and the version go to standard output with exit 0, before anything else is checked.
TEST_F(Labels, HelpAndVersion) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--pdf", "x.pdf", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto o = RunLabels(args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out.rfind("usage: quorvel-labels ", 0), 0u) << o.out;
        EXPECT_NE(o.out.find("--version"), std::string::npos) << o.out;
        EXPECT_EQ(o.err, "");
    }
    const auto o = RunLabels({"--version"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(std::regex_match(o.out, std::regex("quorvel-labels [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << o.out;
}

TEST_F(Labels, MissingCredentialsAreAConfigurationError) {
    const std::string ini = *Dir + "/NoUser.ini";
    WriteFile(ini, "[Service]\nCAFile=" + Pki->CAFile + "\n");
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const auto o = RunLabels({"--pdf", Pdf("x"), "42"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("no service user and password in " + ini), std::string::npos) << o.err;
}

TEST_F(Labels, APasswordNoKeyringGivesOrARefusedFileIsAConfigurationError) {
    // A user without a password: the keyring is asked, and here none answers.
    const std::string ini = *Dir + "/NoPassword.ini";
    WriteModuleIni(ini, "", Pki->CAFile, Server->Port());
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus != nullptr ? bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    const auto noKeyring = RunLabels({"--pdf", Pdf("x"), "42"});
    if (bus != nullptr)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(noKeyring.exitCode, 2);
    EXPECT_NE(noKeyring.err.find("No desktop keyring answers"), std::string::npos) << noKeyring.err;

    // A file others can change: its credentials and trust settings are not used.
    const std::string shared = *Dir + "/Shared.ini";
    WriteModuleIni(shared, Password, Pki->CAFile, Server->Port());
    ::chmod(shared.c_str(), 0622);
    ::setenv("QUORVEL_INI", shared.c_str(), 1);
    const auto refused = RunLabels({"--pdf", Pdf("x"), "42"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("The configuration file " + shared +
                               " is refused: users other than its owner can change it"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(Pdf("x")));
}

// Each failure of the connection by its own exit code and its real cause, with the address the
// tool actually dialled.
TEST_F(Labels, ServiceFailuresNameTheirCause) {
    const TestSupport::TPki stranger = TestSupport::MakePki(*Dir + "/other-pki");
    struct TCase {
        const char* what;
        std::string password, caFile;
        int port;
        int exitCode;
        std::string message;
    };
    const std::string url = "https://localhost/kelvoro/v2/mirdeva";
    const TCase cases[] = {
        {"nothing listens", Password, Pki->CAFile, 1, 3,
         "cannot reach the data service at " + url + " (connecting to 127.0.0.1:1): "},
        {"certificate from an unknown CA", Password, stranger.CAFile, Server->Port(), 3,
         "cannot reach the data service at " + url +
             " (connecting to 127.0.0.1:" + std::to_string(Server->Port()) + "): "},
        {"wrong password", "not-the-password", Pki->CAFile, Server->Port(), 5,
         "refused the credentials of user 'balcao'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = *Dir + "/Unreachable.ini";
        WriteModuleIni(ini, c.password, c.caFile, c.port);
        ::setenv("QUORVEL_INI", ini.c_str(), 1);
        const std::string pdf = Pdf("unreachable");
        const auto o = RunLabels({"--pdf", pdf, "42"});
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("not-the-password"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// A service that takes the connection and never answers costs one handshake time-out: the tool
// keeps why the handshake failed instead of asking again. The kernel completes each connection
// for the listening socket; the test takes them off its queue after the run and counts them.
TEST_F(Labels, ASilentServiceIsAskedOnceAndCostsOneTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    const std::string ini = *Dir + "/Silent.ini";
    WriteModuleIni(ini, Password, Pki->CAFile, ntohs(address.sin_port));
    std::ofstream(ini, std::ios::app) << "HandshakeTimeOut=1\n";
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const std::string pdf = Pdf("silent");
    const auto o = RunLabels({"--pdf", pdf, "42"});
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("cannot reach the data service at https://localhost/kelvoro/v2/mirdeva"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(pdf));

    int connections = 0;
    for (int c; (c = ::accept(listener, nullptr, nullptr)) >= 0; ++connections) ::close(c);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(connections, 1);
    ::close(listener);
}

// Without the host's file, or without the store it names, every code would look unknown: the file
// is named before any request.
TEST_F(Labels, MissingHostConfigurationIsNamedBeforeAnyRequest) {
    const std::string missing = *Dir + "/NoSuch.ini", noStore = *Dir + "/NoStore.ini";
    WriteFile(noStore, "[General]\nURLBase=https://localhost:8000/kelvoro\n");
    const std::pair<std::string, std::string> cases[] = {
        {missing, "cannot read the host configuration file " + missing},
        {noStore,
         "the host configuration file " + noStore + " names no store ([General] StoreDefault)"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        ::setenv("DRAVIK_INI", file.c_str(), 1);
        const auto o = RunLabels({"--pdf", Pdf("nohost"), "42"});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("Código"), std::string::npos) << o.err;
    }
}

// A platform without a screen would leave a modal preview waiting for ever, and a display that
// does not open would make Qt abort: both are refused with a message.
TEST_F(Labels, PreviewWithoutAScreenIsRefused) {
    struct TCase {
        const char* variable;
        const char* value;
        const char* message;
    };
    const TCase cases[] = {
        {"QT_QPA_PLATFORM", "offscreen", "--preview needs a display; the 'offscreen' platform"},
        {"DISPLAY", ":9999", "--preview cannot open the display ':9999'"},
        {"QT_QPA_PLATFORM", "vkkhrdisplay", "the 'vkkhrdisplay' platform has none"},
        // A platform Qt cannot open makes it abort: that is a message too.
        {"QT_QPA_PLATFORM", "wayland", "--preview cannot open a display with the Qt platform"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.variable);
        ::setenv(c.variable, c.value, 1);
        const auto o = RunLabels({"--preview", "42"});
        ::unsetenv(c.variable);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

// A PDF is drawn off-screen whatever display the session names, also one that is gone.
TEST_F(Labels, APdfNeedsNoDisplay) {
    const std::pair<const char*, const char*> settings[] = {{"DISPLAY", ":9999"},
                                                            {"QT_QPA_PLATFORM", "wayland"}};
    for (const auto& [variable, value] : settings) {
        SCOPED_TRACE(variable);
        const std::string pdf = Pdf("nodisplay");
        ::setenv(variable, value, 1);
        const auto o = RunLabels({"--pdf", pdf, "42"});
        ::unsetenv(variable);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(CodeTexts(ReadPdf(pdf)), (TCodes{{"42"}}));
    }
}

// Output errors are exit 2 with the cause; a device is written directly, a pipe too.
TEST_F(Labels, OutputToDevices) {
    const auto full = RunLabels({"--pdf", "/dev/full", "42*30"});
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_NE(full.err.find("cannot write '/dev/full': No space left on device"), std::string::npos)
        << full.err;

    const auto piped = MirdevaTest::Run(
        {"/bin/sh", "-c", "\"$0\" --pdf /dev/stdout 42 3030018 | " QUORVEL_PDFINFO " -",
         LabelsExe});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(std::regex_search(piped.out, std::regex("Pages:\\s+1\n"))) << piped.out;
}

// A disk that fills up in the middle of a write (the system takes part of it): the cause is
// named, and the old file stays. The small disk (4 KiB left) is a tmpfs in a mount namespace of
// the test's own.
TEST_F(Labels, AFullDiskNamesTheCauseAndLeavesTheOldFile) {
    const std::string unshare = "/usr/bin/unshare";
    if (::access(unshare.c_str(), X_OK) != 0 ||
        MirdevaTest::Run({unshare, "-rm", "/bin/true"}).exitCode != 0)
        GTEST_SKIP() << "no user and mount namespaces here (unshare -rm)";
    const std::string folder = *Dir + "/small-disk";
    fs::create_directories(folder);
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 9; echo old > \"$1/labels.pdf\"; "
        "head -c 57344 /dev/zero > \"$1/filler\"; \"$0\" --pdf \"$1/labels.pdf\" 42*2; "
        "echo \"exit $?\"; cat \"$1/labels.pdf\"; ls \"$1\"";
    const auto o = MirdevaTest::Run({unshare, "-rm", "/bin/sh", "-c", script, LabelsExe, folder});
    if (o.out.find("exit ") == std::string::npos) GTEST_SKIP() << "cannot mount a tmpfs: " << o.err;
    EXPECT_EQ(o.out, "exit 2\nold\nfiller\nlabels.pdf\n");
    EXPECT_NE(o.err.find("cannot write '" + folder + "/labels.pdf': No space left on device"),
              std::string::npos)
        << o.err;
}

// What a run ended by SIGINT or SIGTERM says: its exit code, as the script echoes it, and why.
void ExpectInterrupted(const MirdevaTest::Outcome& o, const std::string& signal) {
    EXPECT_NE(o.out.find(signal == "INT" ? "exit 130" : "exit 143"), std::string::npos)
        << o.out << o.err;
    EXPECT_NE(o.err.find("interrupted by SIG" + signal + "; nothing was written"),
              std::string::npos)
        << o.err;
}

// A signal in the middle of writing a long run: the tool ends at once with the signal's exit
// code, yesterday's file is untouched and no temporary file is left beside it.
TEST_F(Labels, InterruptDuringALongRunLeavesTheOldFile) {
    const std::string folder = *Dir + "/interrupted";
    fs::create_directories(folder);
    const std::string pdf = folder + "/labels.pdf";
    WriteFile(pdf, "yesterday's labels");
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // Waits until the tool writes into the folder (its temporary file may have no name
        // there), then signals it.
        const std::string script =
            "\"$0\" --pdf \"$1\" 42*999 3030018*999 1*999 2*999 3*999 42*999 42*999 42*999 "
            "42*999 42*999 42*999 42*999 42*999 42*999 42*999 42*999 42*999 42*999 42*999 42*999 "
            "& pid=$!; n=0; "
            "while ! ls -l /proc/$pid/fd 2>/dev/null | grep -q \"$2/\" && [ $n -lt 1200 ]; do "
            "sleep 0.02; n=$((n+1)); done; "
            "kill -" +
            std::string(signal) + " $pid; wait $pid; echo \"exit $?\"";
        const auto o = MirdevaTest::Run({"/bin/sh", "-c", script, LabelsExe, pdf, folder});
        ExpectInterrupted(o, signal);
        EXPECT_TRUE(ReadText(pdf) == "yesterday's labels");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"labels.pdf"});
    }
}

// Codes typed on a terminal may never end: a signal while the tool waits for the next one ends
// the run as interrupted, with nothing written.
TEST_F(Labels, InterruptWhileWaitingForCodesOnStandardInput) {
    const std::string pdf = Pdf("waiting");
    WriteFile(pdf, "yesterday's labels");
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // One code, then the input stays open; the signal comes once the tool waits reading it.
        // (A tool that goes on waiting is told so, and sees its input end 10 s later.)
        const std::string script =
            "rm -f \"$1.in\"; mkfifo \"$1.in\"; \"$0\" --pdf \"$1\" - < \"$1.in\" & pid=$!; "
            "exec 3>\"$1.in\"; echo 42 >&3; n=0; "
            "while [ \"$(cut -d' ' -f1,2 /proc/$pid/syscall 2>/dev/null)\" != '0 0x0' ] && "
            "[ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); done; "
            "kill -$2 $pid; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 500 ]; do "
            "sleep 0.02; n=$((n+1)); done; kill -0 $pid 2>/dev/null && echo 'still waiting'; "
            "exec 3>&-; wait $pid; echo \"exit $?\"; "
            "rm -f \"$1.in\"";
        const auto o = MirdevaTest::Run({"/bin/sh", "-c", script, LabelsExe, pdf, signal});
        EXPECT_EQ(o.out.find("still waiting"), std::string::npos);
        ExpectInterrupted(o, signal);
        EXPECT_EQ(ReadText(pdf), "yesterday's labels");
    }
}

// On a terminal, progress covers the look-ups and the pages written, with their counts.
TEST_F(Labels, ProgressOnATerminal) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    const std::string pdf = Pdf("progress");
    const auto o = MirdevaTest::Run(
        {"/usr/bin/script", "-qefc", "'" + LabelsExe + "' --pdf '" + pdf + "' 42*30", "/dev/null"});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_NE(o.out.find("looked up 1/1 code, 30 labels"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("writing page 10/10, 30 labels"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("wrote 30 labels (10 pages) to " + pdf), std::string::npos) << o.out;
}

// Printing on the queues of a spooler started for the test: the named queue or the default one
// gets the job, with the pages of the PDF: the same words and the same barcodes on each page.
// A Windows printer's driver under Wine hands the spooler PostScript in which Qt's text is
// outlines: there the barcodes are compared.
TEST_F(Labels, PrintsOnNamedQueues) {
    CupsTest::TServer spooler;
    if (!spooler.Available()) GTEST_SKIP() << "no print spooler: " << spooler.Reason();
    const auto none = RunLabels({"--list-printers"});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "quorvel-labels: no print queue is set up\n");
    spooler.AddQueue("balcao");  // the default
    spooler.AddQueue("etiquetas");
    spooler.AddQueue("fechada");
    spooler.Reject("fechada");

    const auto list = RunLabels({"--list-printers"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "balcao (default)\netiquetas\nfechada\n");

    const std::vector<std::string> labels{"--layout", "gondola", "42*20", "3030018*2"};
    const auto with = [&labels](std::vector<std::string> args) {
        args.insert(args.end(), labels.begin(), labels.end());
        return args;
    };
    const std::string pdf = Pdf("printed");
    ASSERT_EQ(RunLabels(with({"--pdf", pdf})).exitCode, 0);
    const TCodes barcodes = Barcodes(pdf, 2);
    struct TCase {
        std::vector<std::string> args;
        std::string queue;
    };
    const TCase cases[] = {
        {{"--printer", "etiquetas"}, "etiquetas"},
        {{"--print"}, "balcao"},
    };
    int job = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.queue);
        const auto o = RunLabels(with(c.args));
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, "sent 22 labels (2 pages) to " + c.queue + ", which took the job\n");
        const std::string document = spooler.WaitForJob(++job, std::chrono::seconds(20));
        ASSERT_FALSE(document.empty());
        const std::string printed = Pdf("job");
        WriteJobAsPdf(document, printed);
        EXPECT_EQ(Barcodes(printed, 2), barcodes);
        if (!document.starts_with("%!")) {
            EXPECT_EQ(CodeTexts(ReadPdf(printed)), CodeTexts(ReadPdf(pdf)));
        }
    }
}

// A queue that refuses the job is an error naming it.
TEST_F(Labels, AQueueThatRefusesTheJobIsNamed) {
    CupsTest::TServer spooler;
    if (!spooler.Available()) GTEST_SKIP() << "no print spooler: " << spooler.Reason();
    spooler.AddQueue("fechada");
    spooler.Reject("fechada");
    const auto refused = RunLabels({"--printer", "fechada", "42"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("print queue 'fechada' refused the job"), std::string::npos)
        << refused.err;
}

// A look-up whose exchange fails is no "Código inválido.": the service went away after the
// handshake, and the tool says so and exits as for a service that cannot be reached.
// A spooler that does not answer is named as the cause, rather than the queue being missing.
TEST_F(Labels, ASpoolerThatDoesNotAnswerIsNamed) {
    const std::string socket = *Dir + "/no-spooler.sock";
    ::setenv("CUPS_SERVER", socket.c_str(), 1);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--list-printers"}, "--list-printers: "},
        {{"--print", "42"}, "--print: no default printer is set up ("},
        {{"--printer", "etiquetas", "42"},
         "--printer: there is no print queue named 'etiquetas' ("},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto o = RunLabels(args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(message + "the print spooler at " + socket + " does not answer"),
                  std::string::npos)
            << o.err;
    }
    ::unsetenv("CUPS_SERVER");
}

// A look-up that fails after the handshake is the service failing, not a code it does not know:
// exit 3, and the message says what went wrong.
TEST_F(Labels, ExchangeFailingAfterTheHandshakeExitsWith3) {
    const struct {
        const char* what;
        TestSupport::TScriptedReply reply;
        std::string message;  // how standard error starts
    } cases[] = {
        {"connection dropped", TestSupport::TScriptedReply::Drop(),
         "42: the service could not be reached: "},
        {"not the envelope",
         TestSupport::TScriptedReply::Text(502, "<html>Bad Gateway</html>", "text/html"),
         "42: The data service at https://localhost/kelvoro/v2/mirdeva answered the look-up with "
         "a text that is not JSON.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TTestServer scripted;
        scripted.Enqueue(TestSupport::TScriptedReply::Json(
            200,
            R"({"success":true,"status":200,"count":0,"message":"ok","datatype":"","data":{}})"));
        scripted.SetHandler([&c](const TestSupport::TReceivedRequest&) { return c.reply; });
        const std::string pdf = Pdf("failed");
        const auto o = RunAgainst(scripted, {"--pdf", pdf, "42"});
        EXPECT_EQ(o.exitCode, 3);
        EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find("Código inválido."), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// The service's message reaches standard error without the control characters in it: no escape
// sequence retitles or clears the terminal, no bell rings.
TEST_F(Labels, ServiceTextReachesStandardErrorWithoutControls) {
    TestSupport::TTestServer scripted;
    scripted.Enqueue(TestSupport::TScriptedReply::Json(
        200, R"({"success":false,"status":503,"count":0,)"
             R"("message":"\u001b]0;owned\u0007\u001b[2Jdown\u009b31m now"})"));
    const auto o = RunAgainst(scripted, {"--pdf", Pdf("controls"), "42"});
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_NE(o.err.find("the service answered: ]0;owned[2Jdown31m now"), std::string::npos)
        << o.err;
    for (const std::string control : {"\x1b", "\x07", "\xc2\x9b"})
        EXPECT_EQ(o.err.find(control), std::string::npos) << o.err;
}

// The shelf-edge sheet: 21 labels to a page, each with its product's EAN-13 and its price.
TEST_F(Labels, GondolaSheetsBarcodesReadAsTheProductsEans) {
    const std::string pdf = Pdf("gondola");
    const auto o = RunLabels({"--layout", "gondola", "--pdf", pdf, "42*20", "3030018*2"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // A reader names a symbol once however often a page repeats it; the prices count the labels.
    const std::string a = "EAN-13:" + Ean13("789100000042"), b = "EAN-13:" + Ean13("789303001800");
    EXPECT_EQ(Barcodes(pdf, 2), (TCodes{{a, b}, {b}}));
    const std::vector<TPage> pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& [page, labels] : {std::pair{0, 21}, {1, 1}})
        EXPECT_EQ(std::count_if(pages[page].begin(), pages[page].end(),
                                [](const TWord& w) { return w.text == "R$"; }),
                  labels);
    EXPECT_EQ(Words(pages[1]), "Pote Hermético Redondo 500 ml R$ 8,99 7 893030 018007");
}

TEST_F(Labels, LayoutFileIsPrintedAndOneThatFailsPrintsNothing) {
    // A Code 128 of the code and an EAN-13 without digits, one label to a 60 x 40 mm page.
    const auto layoutOf = [](const std::string& codeField) {
        return R"({"format": 1, "name": "Codigo",
      "page": {"name": "P", "orientation": "landscape", "width": 60, "height": 40,
               "margins": {"left": 5, "top": 5}},
      "bands": [{"name": "Etiqueta", "kind": "detailData", "dataSet": "frxDBDataset1",
                 "height": 100, "objects": [
        {"name": "Codigo", "type": "barcode", "symbology": "code128",
         "text": "[frxDBDataset1.\")" +
               codeField + R"(\"]", "left": 0, "top": 0, "width": 180, "height": 60},
        {"name": "EAN", "type": "barcode", "symbology": "ean13", "humanReadable": false,
         "text": "[frxDBDataset1.\"ean\"]", "left": 0, "top": 62, "width": 180, "height": 36}]}]})";
    };
    const std::string layout = *Dir + "/codigo.json";
    WriteFile(layout, layoutOf("codigo"));
    const std::string pdf = Pdf("custom");
    const auto o = RunLabels({"--layout", layout, "--pdf", pdf, "42", "3030018"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(Barcodes(pdf, 2), (TCodes{{"CODE-128:42", "EAN-13:" + Ean13("789100000042")},
                                        {"CODE-128:3030018", "EAN-13:" + Ean13("789303001800")}}));

    // A reference to a field the print list does not have: exit 2, nothing written.
    const std::string bad = *Dir + "/bad.json";
    WriteFile(bad, layoutOf("código"));
    const std::string none = Pdf("bad-layout");
    const auto failed = RunLabels({"--layout", bad, "--pdf", none, "42"});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_EQ(failed.err, "quorvel-labels: " + bad +
                              ": object 'Codigo' in band 'Etiqueta': [frxDBDataset1.\"código\"] "
                              "refers to unknown field 'código' of data set 'frxDBDataset1'\n");
    EXPECT_FALSE(fs::exists(none));
}

// --offset moves everything on the PDF by exactly its millimetres; the configured printer
// offsets apply to printing only.
TEST_F(Labels, OffsetShiftsThePdfOnlyWhenAsked) {
    const std::string ini = *Dir + "/Offset.ini";
    WriteModuleIni(ini, Password, Pki->CAFile, Server->Port());
    { std::ofstream(ini, std::ios::app) << "[Printer]\nOffsetX=4\nOffsetY=4\n"; }
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const std::string plain = Pdf("offset-none"), configured = Pdf("offset-config");
    ASSERT_EQ(RunLabels({"--pdf", plain, "42"}).exitCode, 0);
    ASSERT_EQ(RunLabels({"--pdf", configured, "42"}).exitCode, 0);
    const std::vector<TPage> before = ReadPdf(plain);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(before[0].empty());
    EXPECT_NEAR(ReadPdf(configured).at(0).at(0).xMin, before[0][0].xMin, 0.01);
    constexpr double ToleranceMm = 0.1;
    for (const auto& [arg, dx, dy] : {std::tuple{"2.5,-1.5", 2.5, -1.5}, {"-1.25,3", -1.25, 3.0}}) {
        SCOPED_TRACE(arg);
        const std::string shifted = Pdf("offset-shifted");
        const auto o = RunLabels({"--offset", arg, "--pdf", shifted, "42"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const std::vector<TPage> after = ReadPdf(shifted);
        ASSERT_EQ(after.at(0).size(), before[0].size());
        for (std::size_t i = 0; i < before[0].size(); ++i) {
            SCOPED_TRACE(before[0][i].text);
            EXPECT_NEAR((after[0][i].xMin - before[0][i].xMin) / PtPerMm, dx, ToleranceMm);
            EXPECT_NEAR((after[0][i].yMin - before[0][i].yMin) / PtPerMm, dy, ToleranceMm);
        }
    }
}

// An offset that would move a label off the paper, or is larger than any calibration, is refused
// before anything is asked or written; the message names the figure and the paper.
TEST_F(Labels, OffsetsThatMoveLabelsOffThePaperAreRefused) {
    const std::string larger = "is larger than the 20.00 mm a printer's calibration may be";
    const std::pair<std::string, std::string> cases[] = {
        {"300,0", "the offset of 300.00 mm across and 0.00 mm down " + larger},
        {"1e300,0", "the offset of 1e+300 mm across and 0.00 mm down " + larger},
        {"0,-20.5", "the offset of 0.00 mm across and -20.50 mm down " + larger},
        // The large labels start 10.44 mm from the paper's left edge, their code 5.53 mm down.
        {"-11,0",
         "the offset of -11.00 mm across and 0.00 mm down moves the labels' left edge "
         "to -0.56 mm, off the 210.00 mm x 297.00 mm paper"},
        {"0,-6",
         "the offset of 0.00 mm across and -6.00 mm down moves the labels' top edge to "
         "-0.47 mm, off the 210.00 mm x 297.00 mm paper"},
    };
    const std::string pdf = Pdf("offset-refused");
    for (const auto& [arg, message] : cases) {
        SCOPED_TRACE(arg);
        const auto o = RunLabels({"--offset", arg, "--pdf", pdf, "42"});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.err, "quorvel-labels: --offset: " + message + "\n");
        EXPECT_FALSE(fs::exists(pdf));
    }
    const auto within = RunLabels({"--offset", "-10,-5", "--pdf", pdf, "42"});
    EXPECT_EQ(within.exitCode, 0) << within.err;
}

// A product whose EAN-13 is no EAN-13 still gets its label, without the barcode, and the tool
// says so and exits with 1.
TEST_F(Labels, BarcodeThatCannotBeMadeIsReportedAndExits1) {
    TestSupport::TTestServer scripted;
    scripted.SetHandler([](const TestSupport::TReceivedRequest& r) {
        const bool bad = r.Path.find("/produtos/7") != std::string::npos;
        return TestSupport::TScriptedReply::Json(
            200, std::string(R"({"success":true,"status":200,"count":1,"message":"ok",)") +
                     R"("datatype":"produtos","data":{"produtos":[{"id":)" + (bad ? "7" : "8") +
                     R"(,"nome":"CAIXA","ean":")" + (bad ? "7891234567890" : "7891234567895") +
                     R"(","preco":3}]}})");
    });
    const std::string ini = *Dir + "/Scripted.ini";
    WriteModuleIni(ini, Password, scripted.CAFile(), scripted.Port());
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const std::string pdf = Pdf("bad-ean");
    const auto o = RunLabels({"--layout", "gondola", "--pdf", pdf, "8", "7"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err,
              "quorvel-labels: label 2 (product 7): barcode 'EAN' left out: EAN-13 value "
              "'7891234567890' has the check digit 0, not 5.\n");
    EXPECT_EQ(Barcodes(pdf, 1), (TCodes{{"EAN-13:7891234567895"}}));
    // Both labels keep their name and price; only the first has digits under bars.
    const std::vector<TPage> pages = ReadPdf(pdf);
    std::vector<std::string> words;
    for (const TWord& w : pages.at(0)) words.push_back(w.text);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"3,00", "3,00", "567895", "7", "891234", "CAIXA",
                                               "CAIXA", "R$", "R$"}));
}

// What the service sends is printed as it is meant or not at all: a 14-digit GTIN is no EAN-13
// (not the valid EAN-13 of its first 13 digits), a product without a price prints no bare "R$",
// prices round half up from their decimal text, accents sent combining print composed and
// control characters neither print nor join words. Each warning names the product.
TEST_F(Labels, WhatTheServiceSendsPrintsRightOrNotAtAll) {
    struct TProduct {
        int id;
        std::string nome, ean, preco;  // preco as JSON: a number, null, or nothing
    };
    const TProduct products[] = {
        {1, R"(CAIXA\tGRANDE)", "17891234000016", "2.675"},
        {2, R"(A\u0301GUA\u0007 T\u00D4NICA\u001b\u009b)", "7891234567895", "null"},
        {3, R"(PA\u0303O\nDOCE)", "7891000000427", "1.005"},
        {4, "SAL", "7891000000434", ""},
        {5, "ARROZ", "7891000000441", "12.345"},
    };
    TestSupport::TTestServer scripted;
    scripted.SetHandler([&products](const TestSupport::TReceivedRequest& r) {
        // The handshake is answered like a look-up: it only needs a reply that succeeds.
        const std::size_t at = r.Path.find("/produtos/");
        const int id = at == std::string::npos ? 1 : std::atoi(r.Path.c_str() + at + 10);
        const TProduct& p = products[std::clamp(id, 1, 5) - 1];
        return TestSupport::TScriptedReply::Json(
            200, R"({"success":true,"status":200,"count":1,"message":"ok","datatype":"produtos",)"
                 R"("data":{"produtos":[{"id":)" +
                     std::to_string(p.id) + R"(,"nome":")" + p.nome + R"(","ean":")" + p.ean +
                     "\"" + (p.preco.empty() ? "" : ",\"preco\":" + p.preco) + "}]}}");
    });
    const std::string ini = *Dir + "/Scripted.ini";
    WriteModuleIni(ini, Password, scripted.CAFile(), scripted.Port());
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const std::string pdf = Pdf("service-values");
    const auto o = RunLabels({"--layout", "gondola", "--pdf", pdf, "1", "2", "3", "4", "5"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "wrote 5 labels (1 page) to " + pdf + "\n");
    EXPECT_EQ(o.err,
              "quorvel-labels: label 1 (product 1): barcode 'EAN' left out: EAN-13 value "
              "'17891234000016' has 14 digits, not 13.\n"
              "quorvel-labels: label 2 (product 2): text 'Preco' left out: field 'preco' has no "
              "value.\n"
              "quorvel-labels: label 4 (product 4): text 'Preco' left out: field 'preco' has no "
              "value.\n");
    // At the resolutions shop scanners read labels at, no symbol of the cut value appears.
    for (const int dpi : {150, 200}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(Barcodes(pdf, 1, dpi),
                  (TCodes{{"EAN-13:7891000000427", "EAN-13:7891000000434", "EAN-13:7891000000441",
                           "EAN-13:7891234567895"}}));
    }
    const std::vector<TPage> pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const std::string words = Words(pages[0]);
    for (const char* name : {"CAIXA GRANDE", "ÁGUA TÔNICA", "PÃO DOCE", "SAL", "ARROZ"})
        EXPECT_NE(words.find(name), std::string::npos) << name << " in " << words;
    std::vector<std::string> prices;
    for (const TWord& w : pages[0])
        if (w.text.find(',') != std::string::npos) prices.push_back(w.text);
    std::sort(prices.begin(), prices.end());
    EXPECT_EQ(prices, (std::vector<std::string>{"1,01", "12,35", "2,68"}));
    EXPECT_EQ(words.find('?'), std::string::npos) << words;
    EXPECT_EQ(std::count_if(pages[0].begin(), pages[0].end(),
                            [](const TWord& w) { return w.text == "R$"; }),
              3);
}

// A destination with an instance prints on the instance's queue with the instance's options, and
// is watched there; so does the user's default instance.
TEST_F(Labels, QueueInstancesPrintOnTheirQueueWithTheirOptions) {
    CupsTest::TServer spooler;
    if (!spooler.Available()) GTEST_SKIP() << "no print spooler: " << spooler.Reason();
    spooler.AddQueue("etiquetas");
    spooler.AddInstance("etiquetas", "rolo", "job-priority=77");
    const auto list = RunLabels({"--list-printers"});
    EXPECT_NE(list.out.find("etiquetas/rolo\n"), std::string::npos) << list.out;
    const auto named = RunLabels({"--printer", "etiquetas/rolo", "42"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "sent 1 label (1 page) to etiquetas/rolo, which took the job\n");
    EXPECT_FALSE(spooler.WaitForJob(1, std::chrono::seconds(20)).empty());

    spooler.AddInstance("etiquetas", "folha", "job-priority=33", true);
    const auto byDefault = RunLabels({"--print", "42*2"});
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
    EXPECT_EQ(byDefault.out, "sent 2 labels (1 page) to etiquetas/folha, which took the job\n");
    EXPECT_FALSE(spooler.WaitForJob(2, std::chrono::seconds(20)).empty());
    std::vector<std::pair<int, int>> jobs;  // id, priority
    for (const auto& job : spooler.Jobs("etiquetas")) jobs.emplace_back(job.id, job.priority);
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::pair<int, int>>{{1, 77}, {2, 33}}));

    // A queue's calibration that would move the labels off the paper prints nothing.
    const std::string ini = *Dir + "/Calibrated.ini";
    WriteModuleIni(ini, Password, Pki->CAFile, Server->Port());
    { std::ofstream(ini, std::ios::app) << "[Printer]\nOffsetX=15\n"; }
    ::setenv("QUORVEL_INI", ini.c_str(), 1);
    const auto calibrated = RunLabels({"--printer", "etiquetas", "42"});
    EXPECT_EQ(calibrated.exitCode, 2);
    EXPECT_EQ(calibrated.err,
              "quorvel-labels: the calibration of 'etiquetas' ([Printer] OffsetX, OffsetY in " +
                  ini +
                  "): the offset of 15.00 mm across and 0.00 mm down moves the labels' right "
                  "edge to 214.56 mm, off the 210.00 mm x 297.00 mm paper\n");
    EXPECT_EQ(spooler.Jobs("etiquetas").size(), 2u);
}

// Whenever the tool reports a job as not printed, the spooler no longer has it to print: on a
// stopped queue, on a queue whose printer fails (held to be retried), and when SIGINT comes
// while the tool watches the job.
TEST_F(Labels, AJobReportedAsNotPrintedIsWithdrawn) {
    CupsTest::TServer spooler;
    if (!spooler.Available()) GTEST_SKIP() << "no print spooler: " << spooler.Reason();
    spooler.AddQueue("balcao");
    spooler.AddQueue("parada");
    spooler.Stop("parada");
    spooler.AddFailingQueue("falha");
    spooler.AddSlowQueue("lenta");
    const auto allCanceled = [&spooler](const std::string& queue) {
        const auto jobs = spooler.Jobs(queue);
        EXPECT_EQ(jobs.size(), 1u) << queue;
        for (const auto& job : jobs) EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << queue;
    };
    for (const auto& [queue, message] :
         {std::pair<std::string, std::string>{"parada", "print queue 'parada' holds job "},
          {"falha", "print queue 'falha' held job "}}) {
        SCOPED_TRACE(queue);
        const auto o = RunLabels({"--printer", queue, "42"});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        allCanceled(queue);
    }
    // The signal comes once the job is on the queue, while the tool watches it.
    const std::string script =
        "\"$0\" --printer lenta 42 & pid=$!; n=0; "
        "while ! lpstat -o lenta | grep -q lenta && [ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); "
        "done; kill -INT $pid; wait $pid; echo \"exit $?\"";
    const auto o = MirdevaTest::Run({"/bin/sh", "-c", script, LabelsExe});
    EXPECT_NE(o.out.find("exit 130"), std::string::npos) << o.out << o.err;
    EXPECT_EQ(o.out.find("took the job"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("interrupted by SIGINT; the print job was withdrawn"), std::string::npos)
        << o.err;
    allCanceled("lenta");
}

}  // namespace

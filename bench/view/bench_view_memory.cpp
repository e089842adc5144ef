// Memory of one 50,000-record Reload in a fresh process: the peak resident size above the
// start, and what stays resident once the view (with the result set it made) is gone and once
// the connection, whose client keeps the last reply text, is gone too. The server runs in the
// parent process, so that its copy of the reply is not counted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "BenchCommon.h"
#include "ViewBench.h"

namespace {

using namespace ViewBench;

int Measure(const std::string& url, const std::string& caFile, int out) {
    auto connection = std::make_unique<Kelvoro::TKelvoroConnection>();
    SetUp(*connection, url, caFile);
    const long startRss = Bench::RssKiB();
    const long startPeak = Bench::PeakRssKiB();
    {
        Kelvoro::TKelvoroView view;
        view.SetConnection(connection.get());
        DefineProductView(view);
        ReloadOnce(view);
    }
    const long peak = Bench::PeakRssKiB();
    const long afterView = Bench::RssKiB();
    connection.reset();
    const long afterConnection = Bench::RssKiB();
    const long figures[3] = {peak - startPeak, afterView - startRss, afterConnection - startRss};
    return write(out, figures, sizeof figures) == sizeof figures ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--measure") {
        return Measure(argv[2], argv[3], std::stoi(argv[4]));
    }
    const double replyMiB = Reply().size() / 1048576.0;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const std::string url = BaseURL();
    const std::string ca = Server()->CAFile();
    const std::string fd = std::to_string(pipeFds[1]);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        execl("/proc/self/exe", "bench_view_memory", "--measure", url.c_str(), ca.c_str(),
              fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    long figures[3] = {};
    const bool got = read(pipeFds[0], figures, sizeof figures) == sizeof figures;
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the measuring process failed\n");
        return 1;
    }
    std::printf("heap policy: glibc's defaults, as the module runs\n");
    std::printf("reply: %.1f MiB, %d records\n", replyMiB, kRecords);
    std::printf("resident after the view and its result set are released: %.1f MiB above start\n",
                figures[1] / 1024.0);
    std::printf(
        "resident after the connection (and the last reply text) is released too: %.1f "
        "MiB above start\n",
        figures[2] / 1024.0);
    std::printf("peak: %.1f MiB above start\n", figures[0] / 1024.0);
    Bench::PrintRatio(figures[0] / 1024.0, replyMiB, "peak memory above start / reply size");
    return 0;
}

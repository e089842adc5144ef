// Reload of product replies of 1,000 to 200,000 records into a view with the product fields,
// against the least any client must do to hold those records: a libcurl fetch (body reserved
// from Content-Length) and a RapidJSON DOM parse. The sides run in alternation in one process
// under one heap policy; the bare TLS transfer and a memcpy of the reply are the floors. Peak
// memory is measured for each side in a fresh process of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "BenchCommon.h"
#include "ViewBench.h"

namespace {

using namespace ViewBench;

constexpr int kSizes[] = {1000, 10000, kRecords, 200000};

double SecondsFor(int records) { return records >= kRecords ? 8.0 : 3.0; }

void CompareTimes(int records) {
    Kelvoro::TKelvoroConnection connection;
    SetUp(connection, BaseURL(), Server()->CAFile());
    connection.SetConnected(true);
    Kelvoro::TKelvoroView view;
    view.SetConnection(&connection);
    DefineProductView(view, records);
    const std::string url = BaseURL() + "/" + ProductsRoute(records);
    const std::string& reply = Reply(records);
    std::string copy;
    const Bench::TRounds t = Bench::InterleaveAll(
        {[&] { ReloadOnce(view, records); },
         [&] { Bench::ParseDom(Bench::BareCurlGet(url, Server()->CAFile())); },
         [&] { (void)Bench::BareCurlGet(url, Server()->CAFile()); }, [&] { copy.assign(reply); }},
        SecondsFor(records));
    std::printf(
        "reload %6d rows: Reload %8.2f ms, libcurl + RapidJSON DOM %8.2f ms, bare TLS transfer "
        "%8.2f ms, memcpy of the reply %6.2f ms (median of %d interleaved rounds)\n",
        records, t.Medians[0] / 1e6, t.Medians[1] / 1e6, t.Medians[2] / 1e6, t.Medians[3] / 1e6,
        t.Rounds);
    const std::string rows = std::to_string(records) + " rows: ";
    Bench::PrintRatio(t.Medians[0], t.Medians[1], rows + "Reload / (libcurl + RapidJSON DOM)");
    Bench::PrintRatio(t.Medians[0], t.Medians[2], rows + "Reload / bare TLS transfer (the floor)");
    Server()->ClearRequests();
}

// The child's side of a memory figure: one fetch in a fresh process, its peak resident size
// (VmHWM, which exec resets) above the start, written to `out`.
int MeasureMemory(bool baseline, const std::string& url, const std::string& caFile, int records,
                  int out) {
    const long before = Bench::PeakRssKiB();
    if (baseline) {
        Bench::ParseDom(Bench::BareCurlGet(url + "/" + ProductsRoute(records), caFile));
    } else {
        Kelvoro::TKelvoroConnection connection;
        SetUp(connection, url, caFile);
        Kelvoro::TKelvoroView view;
        view.SetConnection(&connection);
        DefineProductView(view, records);
        ReloadOnce(view, records);
    }
    const long peak = Bench::PeakRssKiB() - before;
    return write(out, &peak, sizeof peak) == sizeof peak ? 0 : 1;
}

// Peak KiB above start of one fetch in a fresh process of this program.
long PeakOf(bool baseline, int records) {
    int fds[2];
    if (pipe(fds) != 0) Bench::Abort("pipe");
    const std::string url = BaseURL(), ca = Server()->CAFile(), n = std::to_string(records),
                      fd = std::to_string(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        execl("/proc/self/exe", "bench_view", baseline ? "--baseline-memory" : "--reload-memory",
              url.c_str(), ca.c_str(), n.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    long peak = 0;
    const bool got = read(fds[0], &peak, sizeof peak) == sizeof peak;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Bench::Abort("the measuring process");
    return peak;
}

void CompareMemory(int records) {
    const double reply = Reply(records).size() / 1048576.0;
    const double ours = PeakOf(false, records) / 1024.0;
    const double theirs = PeakOf(true, records) / 1024.0;
    std::printf(
        "peak %6d rows: Reload %.1f MiB, libcurl + RapidJSON DOM %.1f MiB above start, for a "
        "%.1f MiB reply (the floor)\n",
        records, ours, theirs, reply);
    const std::string rows = std::to_string(records) + " rows: ";
    Bench::PrintRatio(ours, reply, rows + "Reload peak memory / reply size");
    Bench::PrintRatio(ours, theirs, rows + "Reload peak memory / (libcurl + RapidJSON DOM)'s");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && (std::string(argv[1]) == "--reload-memory" ||
                      std::string(argv[1]) == "--baseline-memory")) {
        return MeasureMemory(std::string(argv[1]) == "--baseline-memory", argv[2], argv[3],
                             std::atoi(argv[4]), std::atoi(argv[5]));
    }
    Bench::SameHeapPolicy(argv);
    Server();
    for (const int records : kSizes) CompareTimes(records);
    for (const int records : kSizes) CompareMemory(records);
    return 0;
}

#pragma once
// Shared pieces of the benchmarks: sample replies, the bare libcurl baseline and a main that
// prints side-by-side ratios after Google Benchmark has run.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Bench {

// A product reply envelope with `count` records carrying the product view's members, in the
// form the service sends ({"data":{"produtos":[...]}}), non-ASCII text escaped.
std::string ProductReply(int count);
// The same records as a plain small envelope for one product.
std::string SmallReply();

// GET `url` over a fresh connection with a new easy handle, as any client that opens its own
// connection must: the trust store from `caFile` is parsed once per process and shared, and the
// body is reserved from Content-Length. Returns the body; aborts the benchmark on failure.
std::string BareCurlGet(const std::string& url, const std::string& caFile,
                        const std::string& authorization = "");

// Prints `what` and ends the benchmark: a side that did not do its work has nothing to measure.
[[noreturn]] void Abort(const char* what);
// A RapidJSON DOM parse of `text`, the least any client that hands out a parsed reply must do;
// aborts unless the text is a JSON object.
void ParseDom(const std::string& text);

// Runs the registered benchmarks and returns the real time per iteration, in ns, by function
// name and arguments ("BM_TDB/small"): the median over repetitions, else the one run's mean.
std::map<std::string, double> RunBenchmarks(int argc, char** argv);

// Prints "ratio: X <label>" for a / b.
void PrintRatio(double a, double b, const std::string& label);

// Peak resident set size of this process so far, in KiB.
long PeakRssKiB();
// Resident set size of this process now, in KiB.
long RssKiB();

// The middle of `v` once sorted (the upper of the two middles of an even count); 0 when empty.
double Median(std::vector<double> v);

// Median wall-clock times, in ns, of two operations run in alternation (a, b, then b, a, ...)
// for at least `minSeconds` and `minRounds` rounds, after one unmeasured run of each: load
// from other processes then falls on both sides alike.
struct TInterleaved {
    double A = 0;
    double B = 0;
    int Rounds = 0;
};
TInterleaved Interleave(const std::function<void()>& a, const std::function<void()>& b,
                        double minSeconds, int minRounds = 10);
// The same for any number of operations: each round runs them all, forwards and backwards in
// turn. Medians in the order of `ops`.
struct TRounds {
    std::vector<double> Medians;
    int Rounds = 0;
};
TRounds InterleaveAll(const std::vector<std::function<void()>>& ops, double minSeconds,
                      int minRounds = 10);

// Runs the program again (same arguments) with the glibc heap tunables that every side of a
// benchmark shares, unless they are set already; then prints which. Call first in main.
void SameHeapPolicy(char** argv);

}  // namespace Bench

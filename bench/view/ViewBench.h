#pragma once
// What the view benchmarks share: product replies of any size, the loopback server that answers
// them, and the product view as the label window places it.
#include <string>

#include "Kelvoro.Connection.h"
#include "Kelvoro.View.h"
#include "TestServer.h"

namespace ViewBench {

constexpr int kRecords = 50000;

// The reply of `records` products (made once per size).
const std::string& Reply(int records = kRecords);
// Started on first use; answers the handshake, and for any other route the reply of as many
// records as its last segment says (kRecords when that is no number).
TestSupport::TTestServer* Server();
std::string BaseURL();
// The route the product view sends for `records` products.
std::string ProductsRoute(int records);

// A connection to `url` trusting `caFile`, with the benchmark's credentials.
void SetUp(Kelvoro::TKelvoroConnection& connection, const std::string& url,
           const std::string& caFile);
// The product view, asking for `records` products at once.
void DefineProductView(Kelvoro::TKelvoroView& view, int records = kRecords);
// One reload; aborts unless it gave `records` rows.
void ReloadOnce(Kelvoro::TKelvoroView& view, int records = kRecords);

}  // namespace ViewBench

#pragma once
// What the view benchmarks share: the 50,000-record reply, the loopback server that answers it,
// and the product view as the label window places it.
#include <string>

#include "Kelvoro.Connection.h"
#include "Kelvoro.View.h"
#include "TestServer.h"

namespace ViewBench {

constexpr int kRecords = 50000;

const std::string& Reply();
// Started on first use; answers the handshake and, for any other route, the reply.
TestSupport::TTestServer* Server();
std::string BaseURL();

// A connection to `url` trusting `caFile`, with the benchmark's credentials.
void SetUp(Kelvoro::TKelvoroConnection& connection, const std::string& url,
           const std::string& caFile);
// The product view, asking for every product at once.
void DefineProductView(Kelvoro::TKelvoroView& view);
// One reload; aborts unless it gave every record.
void ReloadOnce(Kelvoro::TKelvoroView& view);

}  // namespace ViewBench

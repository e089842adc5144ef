/*
 * Parses one request piece by piece: Feed hands bytes to a Beast parser whose handlers copy the
 * method, target, Authorization, body and connection wishes into FRequest. A handler that refuses
 * something records the reason through Fail and also sets ec, which makes put return to Feed. Feed
 * moves FStage from Header to Body or Done, or to Failed, and its loop ends once the stage is Done
 * or Failed. No step resets these members, so a reader serves a single request.
 */
#include "RequestReader.h"

#include <algorithm>
#include <limits>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "text/Ascii.h"

namespace Mirdeva {

namespace http = boost::beast::http;
using boost::beast::error_code;

// Beast's parser with handlers that keep only what the service reads, and that refuse a
// header beyond its line count or a body form the service does not take while the header is
// still being read.
class RequestReader::Parser : public http::basic_parser<true> {
public:
    Parser(RequestReader& owner, const RequestLimits& limits) : FOwner(owner), FLimits(limits) {
        // header_limit takes 32 bits, so a larger configured value is capped instead of being cut
        // to its low bits.
        header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(limits.headerBytes, std::numeric_limits<std::uint32_t>::max())));
        body_limit(limits.bodyBytes);
    }

private:
    void on_request_impl(http::verb, boost::beast::string_view method,
                         boost::beast::string_view target, int, error_code&) override {
        FOwner.FRequest.method.assign(method.data(), method.size());
        FOwner.FRequest.target.assign(target.data(), target.size());
    }

    void on_response_impl(int, boost::beast::string_view, int, error_code& ec) override {
        ec = http::error::bad_method;  // never called for requests
    }

    void on_field_impl(http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, error_code& ec) override {
        if (++FLines > FLimits.headerLines) {
            FOwner.Fail(431, "too many header lines");
            ec = http::error::header_limit;
            return;
        }
        // Name and value are counted without the colon and the blanks around the value.
        if (nameText.size() + value.size() > FLimits.lineBytes) {
            FOwner.Fail(400, "header line too long");
            ec = http::error::header_limit;
            return;
        }
        ParsedRequest& r = FOwner.FRequest;
        switch (name) {
            case http::field::authorization:
                // The flag, not an empty string, marks the first one, so an empty first
                // Authorization still shuts out a second.
                if (!FHaveAuthorization) r.authorization.assign(value.data(), value.size());
                FHaveAuthorization = true;
                break;
            case http::field::transfer_encoding: FTransferEncoding = true; break;
            case http::field::content_encoding: {
                const std::string_view v(value.data(), value.size());
                // The client labels its plain body "utf-8"; that is no transformation.
                if (!v.empty() && !Text::SameTextAscii(v, "utf-8") &&
                    !Text::SameTextAscii(v, "identity"))
                    FCompressed = true;
                break;
            }
            case http::field::expect:
                r.expectContinue = Text::SameTextAscii(std::string_view(value.data(), value.size()),
                                                       "100-continue");
                break;
            default: break;
        }
    }

    void on_header_impl(error_code& ec) override {
        // Bodies the service would have to read without a bound, or inflate without one.
        if (FTransferEncoding) {
            FOwner.Fail(411, "a request body needs a Content-Length");
            ec = http::error::bad_transfer_encoding;
        } else if (FCompressed) {
            FOwner.Fail(415, "compressed request bodies are not accepted");
            ec = http::error::bad_transfer_encoding;
        } else {
            FOwner.FRequest.keepAlive = keep_alive();
        }
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        // Beast has compared the declared length with body_limit by now, so the reservation stays
        // within bodyBytes.
        if (length) FOwner.FRequest.body.reserve(static_cast<std::size_t>(*length));
    }

    std::size_t on_body_impl(boost::beast::string_view body, error_code&) override {
        FOwner.FRequest.body.append(body.data(), body.size());
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code& ec) override {
        ec = http::error::bad_transfer_encoding;  // refused with the header already
    }

    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view,
                                   error_code& ec) override {
        ec = http::error::bad_transfer_encoding;
        return 0;
    }

    void on_finish_impl(error_code&) override {}

    RequestReader& FOwner;
    RequestLimits FLimits;
    std::size_t FLines = 0;
    bool FHaveAuthorization = false;
    bool FTransferEncoding = false;
    bool FCompressed = false;
};

RequestReader::RequestReader(const RequestLimits& limits)
    : FParser(std::make_unique<Parser>(*this, limits)), FLimits(limits) {}

RequestReader::~RequestReader() = default;

void RequestReader::Fail(int status, std::string message) {
    // A header line that is too long shows the need: its handler fails with 400 and sets
    // header_limit, which Feed maps to 431; that second call returns here and the 400 stays.
    if (FStage == Stage::Failed) return;  // the first reason stands
    FStage = Stage::Failed;
    FStatus = status;
    FMessage = std::move(message);
}

std::size_t RequestReader::Feed(std::string_view bytes) {
    std::size_t used = 0;
    while (FStage == Stage::Header || FStage == Stage::Body) {
        if (used == bytes.size() && FStage == Stage::Body) break;
        error_code ec;
        const bool inHeader = FStage == Stage::Header;
        const std::size_t n =
            FParser->put(boost::asio::const_buffer(bytes.data() + used, bytes.size() - used), ec);
        used += n;
        // The parser takes the header line by line and bounds only what it is given at once;
        // the bound on the whole header is kept here.
        if (inHeader) FHeaderBytes += n;
        // On need_more the unused tail is an unfinished header line, so it counts too: with a
        // limit of 16384, 16000 bytes taken and 500 left over make 16500 and give 431. Otherwise
        // what is left may be body or the next request and is not counted.
        if (inHeader && FHeaderBytes + (ec == http::error::need_more ? bytes.size() - used : 0) >
                            FLimits.headerBytes) {
            Fail(431, "request header too large");
            break;
        }
        if (ec == http::error::need_more) break;
        if (ec) {
            if (ec == http::error::header_limit)
                Fail(431, "request header too large");
            else if (ec == http::error::body_limit)
                Fail(413, "payload too large");
            else
                Fail(400, "bad request");
            break;
        }
        // Tested first because a request without a body finishes in the same put as its header.
        if (FParser->is_done()) {
            FStage = Stage::Done;
        } else if (FParser->is_header_done() && FStage == Stage::Header) {
            FStage = Stage::Body;
            // Until now put returned at the end of the header, so FStage could change before body
            // bytes were taken; eager lets one call run on through the body.
            FParser->eager(true);
        }
        // A put that took nothing would get the same input again, so the loop ends instead of
        // spinning.
        if (used == bytes.size() || (n == 0 && FStage != Stage::Done)) break;
    }
    return used;
}

}  // namespace Mirdeva

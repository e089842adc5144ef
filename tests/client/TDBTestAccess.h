/*
 * Static forwarders to TDB operations that tests cannot call directly. Arguments are handed on and
 * the result returned unchanged, so what a test sees is TDB's own behaviour; the caller owns the
 * returned object or controller.
 */
#pragma once
// Reaches the client's private reply-side operations, which tests exercise without a network.
#include "Kelvoro.DB.h"

namespace Kelvoro {

class TDBTestAccess {
public:
    static std::unique_ptr<Json::TJSONObject> ParseReply(TDB& db, const std::string& text) {
        return db.ParseReply(Json::TJSONSource(text));
    }
    static std::unique_ptr<TController> CreateController(TDB& db, const Json::TJSONObject& reply,
                                                         const std::string& model) {
        return db.CreateController(reply, model);
    }
    static std::string PrepareBody(TDB& db, const std::string& text,
                                   const std::vector<std::string>& names) {
        return db.PrepareBody(text, names);
    }
};

}  // namespace Kelvoro

#pragma once
// Where the system's trust anchors are on this platform: a CA bundle file, or a certificate store
// of the system's own. One implementation file per platform, chosen by the build.
#include <openssl/x509.h>

#include <string>

namespace Http {

// The file holding the system's anchors, or empty where the system keeps them in a store of its
// own (LoadSystemAnchors).
std::string SystemAnchorFile();
// Adds the anchors of the system's store to `store`; false when it holds none.
bool LoadSystemAnchors(X509_STORE* store);

}  // namespace Http

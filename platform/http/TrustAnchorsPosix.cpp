#include "http/TrustAnchors.h"

namespace Http {

std::string SystemAnchorFile() { return "/etc/ssl/certs/ca-certificates.crt"; }

// The system's anchors are a file here: SystemAnchorFile.
bool LoadSystemAnchors(X509_STORE*) { return false; }

}  // namespace Http

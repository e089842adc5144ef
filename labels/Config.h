#pragma once
// The host's configuration file (service address, store) and the module's own (credentials,
// trust anchors, address mapping).
#include <cstddef>
#include <string>

#include "Kelvoro.Connection.h"
#include "http/Http.h"
#include "text/Text.h"

namespace Quorvel {

// DRAVIK_INI when set, else /opt/Dravik/Bin/Dravik.ini.
std::string HostIniPath();
// QUORVEL_INI when set, else Quorvel.ini beside the module's file.
std::string ModuleIniPath();

struct TModuleConfig {
    // The password does not outlive the settings that carried it.
    ~TModuleConfig() { Text::WipeSecret(Password); }

    std::string DefaultHost = "localhost";
    std::string User;
    std::string Password;
    std::string CAFile;     // empty: the system trust store
    std::string ConnectTo;  // HOST:PORT:CONNECT-HOST:CONNECT-PORT, empty: none
    // The most a reply may hold, in bytes ("64M", "512K", "1G" and plain byte counts read).
    std::size_t MaxReplySize = Http::kDefaultMaxReplySize;
    // How long the handshake waits to connect and for each part of the reply ([Service]
    // HandshakeTimeOut, whole seconds).
    int32_t HandshakeTimeOutMs = Kelvoro::DefaultHandshakeTimeOutMs;
};

// Reads section [Service] of the module's configuration file. A file that users other than its
// owner can read draws one warning on standard error (never showing the password). Changes no
// process-wide setting: a TServiceSession hands the values to its own connection.
TModuleConfig LoadModuleConfig();

// Whether a layout is named by a file rather than a built-in name: the text holds a "/" or ends
// in ".json".
bool IsLayoutPath(const std::string& text);

// [Labels] of the module's configuration: what the button `key` ("Grande", "Pequeno") prints,
// a built-in layout's name or a layout file (a relative path is taken from the configuration
// file's folder); empty when unset.
std::string ConfiguredLayout(const std::string& key);

// The calibration of a printer queue in millimetres: [Printer NAME] OffsetX= and OffsetY= for
// the queue NAME, each falling back to [Printer]'s, then to 0. A value that is no number raises
// an error naming the file, the section and the key.
struct TPrinterOffset {
    double X = 0, Y = 0;
};
TPrinterOffset PrinterOffset(const std::string& queue);

struct THostConfig {
    std::string URLBase;       // as read, default: the default service host
    std::string StoreDefault;  // as read, default: empty
};
THostConfig ReadHostConfig(const std::string& defaultHost);

// The host taken out of a URLBase value: text from two positions after the first "/", then up
// to the next "/", then up to the first ":" ("https://srv:8000/x" -> "srv", "srv/api" -> "pi").
std::string ExtractHost(const std::string& urlBase);

// "https://" + host + Http::ServicePath.
std::string ServiceURL(const std::string& host);

}  // namespace Quorvel

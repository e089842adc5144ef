#include "Config.h"

#include <charconv>
#include <cstdint>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "ConfigFile.h"
#include "Places.h"
#include "http/ServicePath.h"
#include "text/Exception.h"
#include "text/Ini.h"

namespace Quorvel {

namespace {

constexpr const char* ModuleIniName = "Quorvel.ini";
constexpr int32_t MsPerSecond = 1000;

std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The module's file, checked as credentials and trust settings must be: missing gives the
// defaults; another user's, one others could have changed, or one over the size limit is refused.
TConfigFile ReadModuleFile(const std::string& path) {
    return ReadConfigFile(path, TConfigTrust::OwnerOnly);
}

// The credentials file should be its owner's alone; say so once per reading, naming the file.
void WarnWhenShared(const std::string& path, const TConfigFile& file) {
    if (file.ReadableByOthers)
        std::fprintf(stderr,
                     "Quorvel: warning: %s can be read by users other than its owner; "
                     "restrict it with %s\n",
                     path.c_str(), HowToRestrictReading(path).c_str());
}

// A size in bytes, with an optional K, M or G (powers of 1024); nothing else, and not zero.
bool ReadSize(std::string_view text, std::size_t& out) {
    text = Text::Trim(text);
    std::size_t scale = 1;
    if (!text.empty()) {
        switch (Text::UpperAscii(text.back())) {
            case 'K': scale = std::size_t{1} << 10; break;
            case 'M': scale = std::size_t{1} << 20; break;
            case 'G': scale = std::size_t{1} << 30; break;
            default: break;
        }
        if (scale != 1) text.remove_suffix(1);
    }
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > SIZE_MAX / scale)
        return false;
    out = static_cast<std::size_t>(n) * scale;
    return true;
}

// Whole seconds from 1 up to what a time-out in milliseconds holds, as milliseconds.
bool ReadSeconds(std::string_view text, int32_t& outMs) {
    int32_t seconds = 0;
    if (!Text::TryStrToInt(Text::Trim(text), seconds) || seconds < 1 ||
        seconds > std::numeric_limits<int32_t>::max() / MsPerSecond)
        return false;
    outMs = seconds * MsPerSecond;
    return true;
}

}  // namespace

std::string HostIniPath() {
    std::string path = EnvPath("DRAVIK_INI");
    return path.empty() ? DefaultHostIniPath() : path;
}

std::string ModuleIniPath() {
    std::string path = EnvPath("QUORVEL_INI");
    if (!path.empty()) return path;
    return ModuleFolder() + ModuleIniName;
}

TModuleConfig LoadModuleConfig() {
    const std::string path = ModuleIniPath();
    TConfigFile file = ReadModuleFile(path);
    const std::string& text = file.Text;
    TModuleConfig config;
    if (!text.empty()) {
        WarnWhenShared(path, file);
        constexpr std::string_view section = "Service";
        config.DefaultHost = Text::ReadIniValue(text, section, "DefaultHost", config.DefaultHost);
        config.User = Text::ReadIniValue(text, section, "User", "");
        config.Password = Text::ReadIniValue(text, section, "Password", "");
        config.CAFile = Text::ReadIniValue(text, section, "CAFile", "");
        config.ConnectTo = Text::ReadIniValue(text, section, "ConnectTo", "");
        const std::string maxReply = Text::ReadIniValue(text, section, "MaxReplySize", "");
        if (!maxReply.empty() && !ReadSize(maxReply, config.MaxReplySize))
            std::fprintf(stderr,
                         "Quorvel: warning: MaxReplySize '%s' in %s is no size; using %zu\n",
                         maxReply.c_str(), path.c_str(), config.MaxReplySize);
        const std::string handshake = Text::ReadIniValue(text, section, "HandshakeTimeOut", "");
        if (!handshake.empty() && !ReadSeconds(handshake, config.HandshakeTimeOutMs))
            std::fprintf(stderr,
                         "Quorvel: warning: HandshakeTimeOut '%s' in %s is no whole number of "
                         "seconds; using %d\n",
                         handshake.c_str(), path.c_str(), config.HandshakeTimeOutMs / MsPerSecond);
    }
    Text::WipeSecret(file.Text);  // it holds the password too
    return config;
}

namespace {

// The module's file as text for settings that hold no secret; the copy of the password it
// carries is wiped when it goes.
class TModuleText {
public:
    TModuleText() : FPath(ModuleIniPath()), FText(ReadModuleFile(FPath).Text) {}
    ~TModuleText() { Text::WipeSecret(FText); }
    TModuleText(const TModuleText&) = delete;
    TModuleText& operator=(const TModuleText&) = delete;

    const std::string& Path() const { return FPath; }
    std::string Value(std::string_view section, std::string_view key,
                      std::string_view fallback) const {
        return Text::ReadIniValue(FText, section, key, fallback);
    }

private:
    std::string FPath;
    std::string FText;
};

// A length in millimetres read from the configuration, written as "1.5" or "-0,8" (a decimal comma
// is taken too); `fallback` when the key is not set.
double ReadMillimetres(const TModuleText& ini, const std::string& section, const char* key,
                       double fallback) {
    const std::string text = ini.Value(section, key, "");
    if (text.empty()) return fallback;
    std::string number = text;
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0;
    if (!Text::TryStrToFloat(number, value) || !std::isfinite(value))
        throw EConfigError("[" + section + "] " + key + " in " + ini.Path() +
                           " must be a number of millimetres, not '" + text + "'");
    return value;
}

}  // namespace

bool IsLayoutPath(const std::string& text) {
    return text.find('/') != std::string::npos || std::string_view(text).ends_with(".json");
}

std::string ConfiguredLayout(const std::string& key) {
    const TModuleText ini;
    const std::string value = ini.Value("Labels", key, "");
    // A file named relative to the configuration is looked for beside it (in the platform's
    // path syntax: on Windows a drive or a leading backslash makes a path absolute too).
    if (!IsLayoutPath(value) || std::filesystem::path(value).has_root_path()) return value;
    return (std::filesystem::path(ini.Path()).parent_path() / value).string();
}

TPrinterOffset PrinterOffset(const std::string& queue) {
    const TModuleText ini;
    TPrinterOffset offset;
    offset.X = ReadMillimetres(ini, "Printer", "OffsetX", 0);
    offset.Y = ReadMillimetres(ini, "Printer", "OffsetY", 0);
    if (!queue.empty()) {
        const std::string section = "Printer " + queue;
        offset.X = ReadMillimetres(ini, section, "OffsetX", offset.X);
        offset.Y = ReadMillimetres(ini, section, "OffsetY", offset.Y);
    }
    return offset;
}

THostConfig ReadHostConfig(const std::string& defaultHost) {
    // One reading of the file serves both keys.
    const std::string text = ReadConfigFile(HostIniPath(), TConfigTrust::AnyOwner).Text;
    THostConfig config;
    config.URLBase = Text::ReadIniValue(text, "General", "URLBase", defaultHost);
    config.StoreDefault = Text::ReadIniValue(text, "General", "StoreDefault", "");
    return config;
}

std::string ExtractHost(const std::string& urlBase) {
    std::string host = urlBase;
    // Two positions on from the first "/": past "//" after a scheme, or one character of a path.
    if (const size_t slash = host.find('/'); slash != std::string::npos)
        host = slash + 2 < host.size() ? host.substr(slash + 2) : std::string();
    if (const size_t slash = host.find('/'); slash != std::string::npos) host.erase(slash);
    if (const size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    return host;
}

std::string ServiceURL(const std::string& host) { return "https://" + host + Http::ServicePath; }

}  // namespace Quorvel

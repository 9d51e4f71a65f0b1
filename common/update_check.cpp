/*
 * Checks a version file over HTTP with libcurl. CheckForUpdates downloads at most
 * kVersionFileLimit bytes through KeepHead, accepts only an HTTP 200 answer, and passes the text
 * to ParseReleaseVersion and then CompareWithProgram. Every failure to fetch becomes Unreachable.
 * libcurl's global setup runs once per process through InitialiseCurl.
 */
#include "common/update_check.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/leading_int.hpp"
#include "common/product.hpp"
#include "common/split_string.hpp"

namespace vorna {
namespace {

constexpr long kHttpOk = 200;

struct Download {
    std::string text;
    bool truncated = false;
};

// Keeps the first kVersionFileLimit bytes; past them the transfer is stopped.
std::size_t KeepHead(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t bytes = size * count;
    // This cannot underflow: the call that overflows appends only room bytes, so text never grows
    // past the limit. Example: with 1000 bytes held and 100 arriving, room is 24, so 24 bytes are
    // kept and the transfer stops.
    const std::size_t room = kVersionFileLimit - download->text.size();
    if (bytes > room) {
        download->text.append(data, room);
        download->truncated = true;
        return 0;  // enough: ends the transfer with a write error
    }
    download->text.append(data, bytes);
    return bytes;
}

void InitialiseCurl() {
    static std::once_flag once;
    // call_once keeps two concurrent first checks from both running curl_global_init.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

ReleaseVersion ParseReleaseVersion(std::string_view text) {
    ReleaseVersion version;
    const auto pieces = SplitString(text, ".");
    if (!pieces) {
        return version;
    }
    int* fields[] = {&version.major, &version.minor, &version.third};
    for (std::size_t i = 0; i < pieces->size() && i < 3; ++i) {
        *fields[i] = LeadingInt((*pieces)[i]);
    }
    return version;
}

UpdateVerdict CompareWithProgram(const ReleaseVersion& release, const ReleaseVersion& program) {
    // Unequal versions are ordered by the defaulted <=>, which compares major, then minor, then
    // third. So a release of 2.10.0 is Newer than 2.9.0.
    if (release == program) {
        return UpdateVerdict::Current;
    }
    return release > program ? UpdateVerdict::Newer : UpdateVerdict::Older;
}

std::string UpdateUserAgent() {
    return "VORNA Manager - Version " + std::string(kClientVersion) + " - " +
           std::string(kVendorWebAddress);
}

UpdateVerdict CheckForUpdates(const std::string& url, std::chrono::milliseconds limit) {
    InitialiseCurl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return UpdateVerdict::Unreachable;
    }
    const std::string agent = UpdateUserAgent();
    Download download;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    // Proxy settings from the environment are ignored for every host.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // Only http and https are allowed, both for the first request and for each of up to five
    // redirects.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // safe on a worker thread
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepHead);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    const CURLcode result = curl_easy_perform(handle);
    // A write error is accepted only when KeepHead stopped the transfer itself after filling its
    // limit. The kept bytes are then compared as usual.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && download.truncated)) {
        return UpdateVerdict::Unreachable;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not a version file: reading it as 0.0.0 would claim a Beta.
    if (status != kHttpOk) {
        return UpdateVerdict::Unreachable;
    }
    return CompareWithProgram(ParseReleaseVersion(download.text));
}

}  // namespace vorna

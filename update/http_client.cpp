/*
 * Runs HTTP transfers through libcurl loaded at run time: Curl() opens the library once and binds
 * every function needed, and Perform sets up an easy handle with fixed protocol, redirect and
 * timeout rules plus the caller's limits. OnWrite streams the body into the caller's sink and
 * OnProgress reports progress and watches for cancellation. Both record in a shared Transfer why
 * they stopped, and Perform turns that into one HttpResult with a message. The public calls wrap
 * Perform: a GET into any sink, into a string or into a file that is removed on failure, a
 * multipart file POST, and a reachability probe.
 */
#include "update/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/version.h"

namespace {

// libcurl is opened on the first transfer, not linked: its TLS, Kerberos and LDAP libraries would
// otherwise be loaded and relocated at every start of every program, which is most of the start-up
// time of quorin-cli. Only the library's own name is opened (the loader's usual search), never a
// path from the outside.
struct CurlLibrary {
    // Set only when every symbol was bound and the global init succeeded; callers test it before
    // touching any pointer.
    bool loaded = false;
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_mime* (*mime_init)(CURL*) = nullptr;
    curl_mimepart* (*mime_addpart)(curl_mime*) = nullptr;
    CURLcode (*mime_name)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mime_filedata)(curl_mimepart*, const char*) = nullptr;
    void (*mime_free)(curl_mime*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

// Casts dlsym's result to the slot's pointer type; false for a missing symbol, so the && chain
// below stops at the first miss.
template <class F>
bool Bind(void* handle, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

// The library, opened and initialised once (loaded is false when it or a function is missing).
const CurlLibrary& Curl()
{
    static CurlLibrary lib;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single load; a failed load is not
    // retried, so loaded stays false for the rest of the program.
    std::call_once(once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // Binding fills a local copy, so lib is overwritten only with a complete, initialised set
        // and otherwise keeps all-null pointers.
        CurlLibrary l;
        const bool all = Bind(handle, "curl_global_init", l.global_init) && Bind(handle, "curl_easy_init", l.easy_init) &&
                         Bind(handle, "curl_easy_setopt", l.easy_setopt) &&
                         Bind(handle, "curl_easy_perform", l.easy_perform) &&
                         Bind(handle, "curl_easy_getinfo", l.easy_getinfo) &&
                         Bind(handle, "curl_easy_cleanup", l.easy_cleanup) &&
                         Bind(handle, "curl_easy_strerror", l.easy_strerror) &&
                         Bind(handle, "curl_mime_init", l.mime_init) && Bind(handle, "curl_mime_addpart", l.mime_addpart) &&
                         Bind(handle, "curl_mime_name", l.mime_name) && Bind(handle, "curl_mime_filedata", l.mime_filedata) &&
                         Bind(handle, "curl_mime_free", l.mime_free) && Bind(handle, "curl_slist_append", l.slist_append) &&
                         Bind(handle, "curl_slist_free_all", l.slist_free_all);
        // The handle stays open for the life of the program (libcurl keeps global state).
        if (all && l.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
            l.loaded = true;
            lib = l;
        }
    });
    return lib;
}

// State for one transfer that both callbacks share; it lives on Perform's stack and reaches them
// through the user pointer libcurl passes back.
struct Transfer {
    const HttpSink* sink;
    const HttpOptions* options;
    int64_t received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    bool cancelled = false;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    // libcurl expects size*count bytes to be taken; returning any other count aborts the transfer
    // with a write error, which is how each stop below ends it.
    const size_t bytes = size * count;
    if (t.options->cancel && t.options->cancel->load()) {
        t.cancelled = true;
        return 0;
    }
    // A server that sends more than it should is cut off before the extra bytes are kept.
    if (t.options->maxBytes >= 0 && t.received + static_cast<int64_t>(bytes) > t.options->maxBytes) {
        // With maxBytes 100, 60 received and a 50-byte chunk, 110 > 100 stops here and none of the
        // chunk reaches the sink; a negative maxBytes means no cap.
        t.tooLarge = true;
        return 0;
    }
    if (!(*t.sink)(data, bytes)) {
        t.sinkFailed = true;
        return 0;
    }
    // Counted only after the sink accepted the bytes, so received is what the sink holds.
    t.received += static_cast<int64_t>(bytes);
    return bytes;
}

// libcurl calls this periodically, also while no data flows; a nonzero return aborts the transfer,
// which the cancelled flag maps to Cancelled.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    Transfer& t = *static_cast<Transfer*>(user);
    if (t.options->cancel && t.options->cancel->load()) {
        t.cancelled = true;
        return 1;
    }
    // The caller's progress gets the bytes the sink took and the announced size, -1 when libcurl
    // knows none (total 0); returning false cancels.
    if (t.options->progress && !t.options->progress(t.received, total > 0 ? static_cast<int64_t>(total) : -1)) {
        t.cancelled = true;
        return 1;
    }
    (void)now;
    return 0;
}

}  // namespace

const char* HttpResultText(HttpResult result)
{
    switch (result) {
    case HttpResult::Ok: return "ok";
    case HttpResult::Failed: return "failed";
    case HttpResult::Cancelled: return "cancelled";
    case HttpResult::TooLarge: return "larger than announced";
    case HttpResult::SinkFailed: return "cannot store the data";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

namespace {

HttpResponse Perform(const std::string& url, const HttpSink& sink, const HttpOptions& options,
                     const std::function<bool(CURL*)>& prepare)
{
    HttpResponse response;
    // Without the library no handle is made; the response returns with only the error text set.
    if (!Curl().loaded) {
        response.error = "the HTTP library libcurl.so.4 cannot be loaded";
        return response;
    }
    CURL* curl = Curl().easy_init();
    if (!curl) {
        response.error = "cannot start a transfer";
        return response;
    }
    Transfer t{&sink, &options};
    // libcurl writes its detailed message here during easy_perform, so the buffer must outlive it;
    // zeroed so an empty first byte means no message.
    char errorText[CURL_ERROR_SIZE] = {0};
    Curl().easy_setopt(curl, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Only web addresses, also after a redirect (no file://, no other protocols).
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed up to five times; FAILONERROR turns an HTTP status of 400 or more
    // into a failed transfer instead of a delivered error page.
    Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, as needed when transfers run off the main
    // thread.
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    const std::string agent = std::string("Quorin/") + kProgramVersion;
    Curl().easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // The connect limit falls back to 10 seconds when the option is 0 or negative.
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSec > 0 ? options.connectTimeoutSec : 10L);
    if (options.stallTimeoutSec > 0) {
        // A stall is a rate below 1 byte per second lasting stallTimeoutSec seconds; libcurl then
        // aborts.
        Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSec);
    }
    if (options.totalTimeoutSec > 0)
        Curl().easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSec);
    if (options.maxBytes >= 0)
        Curl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Without NOPROGRESS 0 the progress callback is never called.
    Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // prepare runs after the defaults so it can override them, as the POST does with
    // FOLLOWLOCATION; a false return skips the transfer and reports CURLE_FAILED_INIT.
    const bool prepared = !prepare || prepare(curl);
    const CURLcode code = prepared ? Curl().easy_perform(curl) : CURLE_FAILED_INIT;
    // The status is read even after a failure, so a stop through FAILONERROR still reports the
    // HTTP code.
    Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    Curl().easy_cleanup(curl);
    response.received = t.received;

    // A callback abort also yields a non-OK code, so the flags recorded in t are checked before
    // the generic failure, cancellation first.
    if (code == CURLE_OK) {
        response.result = HttpResult::Ok;
    } else if (t.cancelled) {
        response.result = HttpResult::Cancelled;
        response.error = "cancelled";
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.result = HttpResult::TooLarge;
        response.error = "more data than announced";
    } else if (t.sinkFailed) {
        response.result = HttpResult::SinkFailed;
        response.error = "cannot store the data";
    } else {
        response.result = HttpResult::Failed;
        // Message preference: the prepare failure, else libcurl's detailed buffer, else the
        // generic text for the code.
        response.error = !prepared ? "cannot prepare the request" : errorText[0] ? errorText : Curl().easy_strerror(code);
    }
    return response;
}

}  // namespace

HttpResponse OrvikHttpGet(const std::string& url, const HttpSink& sink, const HttpOptions& options)
{
    return Perform(url, sink, options, nullptr);
}

HttpResponse OrvikHttpPostFile(const std::string& url, const std::string& file, const std::vector<std::string>& headers,
                               std::string& body, const HttpOptions& options)
{
    // Cleared first so the string holds only what this request received.
    body.clear();
    curl_mime* mime = nullptr;
    curl_slist* list = nullptr;
    const HttpResponse r = Perform(url, [&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    }, options, [&](CURL* curl) {
        mime = Curl().mime_init(curl);
        curl_mimepart* part = Curl().mime_addpart(mime);
        // The part named file reads the file's contents from disk when the request is sent.
        if (!mime || !part || Curl().mime_name(part, "file") != CURLE_OK || Curl().mime_filedata(part, file.c_str()) != CURLE_OK)
            return false;
        Curl().easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        for (const std::string& h : headers)
            list = Curl().slist_append(list, h.c_str());
        Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        // A redirect must not carry the headers (a token) to another server.
        Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        return true;
    });
    // The function pointers are null unless the library loaded; freeing happens after Perform has
    // cleaned up the easy handle that used them.
    if (Curl().loaded) {
        Curl().mime_free(mime);
        Curl().slist_free_all(list);
    }
    return r;
}

HttpResponse OrvikHttpGetText(const std::string& url, std::string& body, const HttpOptions& options)
{
    body.clear();
    return OrvikHttpGet(url, [&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    }, options);
}

HttpResponse OrvikHttpGetFile(const std::string& url, const std::string& path, const HttpOptions& options)
{
    // Opened before the request, so a path that cannot be created fails without any network
    // traffic.
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        HttpResponse response;
        response.result = HttpResult::SinkFailed;
        response.error = "cannot create " + path;
        return response;
    }
    HttpResponse response = OrvikHttpGet(url, [fp](const char* data, size_t size) {
        return std::fwrite(data, 1, size, fp) == size;
    }, options);
    // fclose flushes buffered data, so a write error may surface only here; it replaces only an
    // otherwise Ok result.
    if (std::fclose(fp) != 0 && response.result == HttpResult::Ok) {
        response.result = HttpResult::SinkFailed;
        response.error = "cannot write " + path;
    }
    // Any result other than Ok removes the partial file; a failure to remove is ignored through
    // ec.
    if (response.result != HttpResult::Ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return response;
}

bool OrvikHttpReachable(const std::string& url, long timeoutSec)
{
    HttpOptions options;
    options.connectTimeoutSec = timeoutSec;
    options.totalTimeoutSec = timeoutSec;
    // A 65536-byte cap keeps the probe small; timeoutSec serves as both the connect and the total
    // limit.
    options.maxBytes = 65536;
    std::string body;
    // A page longer than the cap still proves the connection.
    const HttpResult result = OrvikHttpGetText(url, body, options).result;
    return result == HttpResult::Ok || result == HttpResult::TooLarge;
}

#include "update/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    const size_t bytes = size * count;
    if (t.options->cancel && t.options->cancel->load()) {
        t.cancelled = true;
        return 0;
    }
    // A server that sends more than it should is cut off before the extra bytes are kept.
    if (t.options->maxBytes >= 0 && t.received + static_cast<int64_t>(bytes) > t.options->maxBytes) {
        t.tooLarge = true;
        return 0;
    }
    if (!(*t.sink)(data, bytes)) {
        t.sinkFailed = true;
        return 0;
    }
    t.received += static_cast<int64_t>(bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    Transfer& t = *static_cast<Transfer*>(user);
    if (t.options->cancel && t.options->cancel->load()) {
        t.cancelled = true;
        return 1;
    }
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
    return "failed";
}

namespace {

HttpResponse Perform(const std::string& url, const HttpSink& sink, const HttpOptions& options,
                     const std::function<bool(CURL*)>& prepare)
{
    HttpResponse response;
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "cannot start a transfer";
        return response;
    }
    Transfer t{&sink, &options};
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Only web addresses, also after a redirect (no file://, no other protocols).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorin/1.00");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSec > 0 ? options.connectTimeoutSec : 10L);
    if (options.stallTimeoutSec > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSec);
    }
    if (options.totalTimeoutSec > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSec);
    if (options.maxBytes >= 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const bool prepared = !prepare || prepare(curl);
    const CURLcode code = prepared ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(curl);
    response.received = t.received;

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
        response.error = !prepared ? "cannot prepare the request" : errorText[0] ? errorText : curl_easy_strerror(code);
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
    body.clear();
    curl_mime* mime = nullptr;
    curl_slist* list = nullptr;
    const HttpResponse r = Perform(url, [&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    }, options, [&](CURL* curl) {
        mime = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(mime);
        if (!mime || !part || curl_mime_name(part, "file") != CURLE_OK || curl_mime_filedata(part, file.c_str()) != CURLE_OK)
            return false;
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        for (const std::string& h : headers)
            list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        // A redirect must not carry the headers (a token) to another server.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        return true;
    });
    curl_mime_free(mime);
    curl_slist_free_all(list);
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
    if (std::fclose(fp) != 0 && response.result == HttpResult::Ok) {
        response.result = HttpResult::SinkFailed;
        response.error = "cannot write " + path;
    }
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
    options.maxBytes = 65536;
    std::string body;
    // A page longer than the cap still proves the connection.
    const HttpResult result = OrvikHttpGetText(url, body, options).result;
    return result == HttpResult::Ok || result == HttpResult::TooLarge;
}

// OrvikHttpGet: the program's one HTTP(S) client, on libcurl (opened on the first transfer, so a
// program that never goes online never loads it). One GET (or one form POST) per call, the body
// handed to a sink piece by piece, with a connect time-out, a stall time-out, an optional overall
// time-out, progress, cancel, and a size cap that stops the transfer at the size the caller
// expects. Only http:// and https:// addresses are followed (redirects included); HTTP errors
// (4xx, 5xx) fail. Used by the update downloads, the fetch of "update.xml", the internet test and
// the uploader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class HttpResult {
    Ok,          // the whole body arrived
    Failed,      // no connection, bad address, HTTP error status, time-out or broken transfer
    Cancelled,   // the cancel flag was set or the progress callback answered false
    TooLarge,    // the server announced or sent more than the cap
    SinkFailed,  // the sink refused a piece (a full disk)
};

const char* HttpResultText(HttpResult result);

struct HttpOptions {
    long connectTimeoutSec = 10;  // to open the connection (and the TLS session)
    long stallTimeoutSec = 30;    // the transfer fails when under 1 byte/s arrives for this long
    long totalTimeoutSec = 0;     // the whole transfer; 0 for no limit
    int64_t maxBytes = -1;        // size cap of the body; -1 for none
    // Checked while waiting and between pieces; set from another thread to stop the transfer.
    const std::atomic<bool>* cancel = nullptr;
    // Called with the bytes received so far and the announced total (-1 when unknown); answering
    // false cancels the transfer.
    std::function<bool(int64_t received, int64_t total)> progress;
};

struct HttpResponse {
    HttpResult result = HttpResult::Failed;
    long status = 0;           // HTTP status of the last response, 0 when none arrived
    int64_t received = 0;      // body bytes handed to the sink
    std::string error;         // a readable reason for the log when the result is not Ok
};

// Hands each piece of the body to `sink`; a sink answering false stops the transfer (SinkFailed).
using HttpSink = std::function<bool(const char* data, size_t size)>;

HttpResponse OrvikHttpGet(const std::string& url, const HttpSink& sink, const HttpOptions& options = HttpOptions());

// The body into memory (capped by options.maxBytes when set).
HttpResponse OrvikHttpGetText(const std::string& url, std::string& body, const HttpOptions& options = HttpOptions());

// The body into a file, created or truncated; on any result but Ok the file is removed.
HttpResponse OrvikHttpGetFile(const std::string& url, const std::string& path, const HttpOptions& options = HttpOptions());

// POSTs `file` as the multipart form field "file" (under its own file name) with extra request
// `headers` ("Name: value"); the answer's body goes to `body` (capped by options.maxBytes).
HttpResponse OrvikHttpPostFile(const std::string& url, const std::string& file, const std::vector<std::string>& headers,
                               std::string& body, const HttpOptions& options = HttpOptions());

// True when `url` answers a GET with a success status within `timeoutSec` (at most 64 KiB read).
bool OrvikHttpReachable(const std::string& url, long timeoutSec = 10);

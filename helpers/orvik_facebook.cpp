// OrvikFacebook: the sharing uploader. It posts a scanned file over HTTPS to the configured endpoint
// (setting SharingURL) with a token kept in the desktop keyring (libsecret), never in a file, on a
// command line or in a log.
//   OrvikFacebook Velmora auth test LANG
//       exit 0 when sharing is set up (an endpoint is configured and the keyring holds its token)
//   OrvikFacebook Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG
//       posts PATH; with ShowSuccessMsg shows the language text "Dialog_facebook_UploadOK"
//   OrvikFacebook Velmora store token        (the token is read from standard input)
//   OrvikFacebook Velmora forget token
// The endpoint must be https://; plain http:// is accepted only for this machine (127.0.0.1,
// localhost), where nothing travels over a network.
#include <csignal>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "helpers/uploader_common.h"
#include "update/http_client.h"
#include "update/update_settings.h"

namespace {

const SecretSchema* TokenSchema()
{
    static const SecretSchema schema = {
        "com.velmora.Quorin.Sharing", SECRET_SCHEMA_NONE,
        {{"endpoint", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

std::string Endpoint() { return g_strSharingURL.ToStdString(wxConvUTF8); }

bool EndpointAllowed(const std::string& url)
{
    if (url.rfind("https://", 0) == 0)
        return url.size() > 8;
    for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"})
        if (url.rfind(local, 0) == 0)
            return true;
    return false;
}

// The token, wiped by the caller; empty when the keyring has none or cannot be reached.
std::string LookupToken(const std::string& endpoint)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(TokenSchema(), nullptr, &error, "endpoint", endpoint.c_str(), nullptr);
    if (error) {
        std::fprintf(stderr, "OrvikFacebook: keyring: %s\n", error->message);
        g_error_free(error);
    }
    if (!secret)
        return std::string();
    std::string token = secret;
    secret_password_free(secret);
    return token;
}

void Wipe(std::string& s)
{
    volatile char* p = &s[0];
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

int StoreToken(const std::string& endpoint)
{
    std::string token;
    std::getline(std::cin, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' '))
        token.pop_back();
    if (token.empty() || token.find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "OrvikFacebook: no token on standard input\n");
        return 1;
    }
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(TokenSchema(), SECRET_COLLECTION_DEFAULT, "Quorin sharing token",
                                                   token.c_str(), nullptr, &error, "endpoint", endpoint.c_str(), nullptr);
    Wipe(token);
    if (!ok) {
        std::fprintf(stderr, "OrvikFacebook: keyring: %s\n", error ? error->message : "cannot store");
        if (error)
            g_error_free(error);
        return 1;
    }
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: OrvikFacebook Velmora auth test LANG\n"
                 "       OrvikFacebook Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG\n"
                 "       OrvikFacebook Velmora store token | forget token\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the process half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    LoadUploaderSettings();
    const std::string endpoint = Endpoint();
    if (args.size() == 3 && args[0] == "Velmora" && args[2] == "token" && (args[1] == "store" || args[1] == "forget")) {
        if (!EndpointAllowed(endpoint)) {
            std::fprintf(stderr, "OrvikFacebook: SharingURL must be an https:// address\n");
            return 1;
        }
        if (args[1] == "store")
            return StoreToken(endpoint);
        return secret_password_clear_sync(TokenSchema(), nullptr, nullptr, "endpoint", endpoint.c_str(), nullptr) ? 0 : 1;
    }
    UploaderCommand command;
    if (!ParseUploaderCommand(args, command))
        return Usage();
    if (!EndpointAllowed(endpoint)) {
        std::printf("not set up\n");
        return 1;
    }
    std::string token = LookupToken(endpoint);
    if (command.authTest) {
        const bool ready = !token.empty();
        Wipe(token);
        std::printf("%s\n", ready ? "ready" : "not set up");
        return ready ? 0 : 1;
    }
    if (token.empty()) {
        std::fprintf(stderr, "OrvikFacebook: sharing is not set up\n");
        return 1;
    }
    std::vector<std::string> headers = {"Authorization: Bearer " + token};
    Wipe(token);
    HttpOptions options;
    options.connectTimeoutSec = 10;
    options.totalTimeoutSec = 600;
    options.maxBytes = 1 << 20;
    std::string answer;
    const HttpResponse r = OrvikHttpPostFile(endpoint, command.path, headers, answer, options);
    Wipe(headers[0]);
    if (r.result != HttpResult::Ok) {
        std::fprintf(stderr, "OrvikFacebook: upload failed: %s\n", r.error.c_str());
        return 1;
    }
    if (command.showSuccess)
        ShowUploadSuccess("Dialog_facebook_UploadOK", command.lang, argc, argv);
    return 0;
}

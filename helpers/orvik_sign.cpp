// orvik-sign: makes update signing keys and signs or checks files, for publishing packages and
// firmware images (and for tests). The secret key never belongs in the repository.
//   orvik-sign keygen PUBLIC_FILE SECRET_FILE
//   orvik-sign sign SECRET_FILE FILE [SIGNATURE_FILE]     (default FILE.sig)
//   orvik-sign verify PUBLIC_FILE FILE [SIGNATURE_FILE]
#include <csignal>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/update_signature.h"

namespace {

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteText(const std::string& path, const std::string& text, bool secret)
{
    if (secret) {
        const mode_t old = umask(077);
        std::ofstream out(path, std::ios::trunc);
        umask(old);
        // A file that was there keeps its mode through the truncation: the key is made the
        // owner's alone before it is written.
        if (!out || chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)
            return false;
        out << text << "\n";
        return static_cast<bool>(out);
    }
    std::ofstream out(path, std::ios::trunc);
    out << text << "\n";
    return static_cast<bool>(out);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: orvik-sign keygen PUBLIC_FILE SECRET_FILE\n"
                 "       orvik-sign sign SECRET_FILE FILE [SIGNATURE_FILE]\n"
                 "       orvik-sign verify PUBLIC_FILE FILE [SIGNATURE_FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the process half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2)
        return Usage();
    const std::string verb = argv[1];
    if (verb == "keygen" && argc == 4) {
        std::string pub, sec;
        if (!GenerateSigningKeys(pub, sec) || !WriteText(argv[2], pub, false) || !WriteText(argv[3], sec, true)) {
            std::fprintf(stderr, "orvik-sign: cannot make the keys\n");
            return 1;
        }
        return 0;
    }
    if ((verb == "sign" || verb == "verify") && (argc == 4 || argc == 5)) {
        const std::string file = argv[3];
        const std::string sigFile = argc == 5 ? argv[4] : file + ".sig";
        if (verb == "verify") {
            std::string error;
            if (!VerifyFileSignature(file, sigFile, argv[2], error)) {
                std::fprintf(stderr, "orvik-sign: %s\n", error.c_str());
                return 1;
            }
            std::printf("good signature\n");
            return 0;
        }
        std::string secret, data, sig;
        if (!ReadAll(argv[2], secret) || !ReadAll(file, data) ||
            !SignData(reinterpret_cast<const uint8_t*>(data.data()), data.size(), secret, sig) ||
            !WriteText(sigFile, sig, false)) {
            std::fprintf(stderr, "orvik-sign: cannot sign %s\n", file.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}

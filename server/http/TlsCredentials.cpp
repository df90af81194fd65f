// TlsCredentials: reading and checking the PEM files, and wiping the key.
#include "server/http/TlsCredentials.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Far above any certificate chain or key; a larger file is not one.
constexpr std::streamoff kMostPemBytes = 1 << 20;

bool ReadPem(const std::string& path, const char* what, std::string* text, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = std::string("TLS: cannot read the ") + what + " file " + path + ": " + std::strerror(errno);
        return false;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size <= 0 || size > kMostPemBytes) {
        *error = std::string("TLS: the ") + what + " file " + path +
                 (size <= 0 ? " is empty" : " is too large to be one");
        return false;
    }
    text->assign(static_cast<size_t>(size), '\0');
    file.read(text->data(), size);
    if (!file) {
        *error = std::string("TLS: cannot read the ") + what + " file " + path;
        return false;
    }
    return true;
}

// Whether the text holds a PEM block whose label ends with `label` ("CERTIFICATE",
// "PRIVATE KEY" for PKCS#8, RSA and EC keys alike).
bool HasPemBlock(const std::string& text, const std::string& label) {
    size_t at = 0;
    while ((at = text.find("-----BEGIN ", at)) != std::string::npos) {
        size_t end = text.find("-----", at + 11);
        if (end == std::string::npos) return false;
        std::string name = text.substr(at + 11, end - at - 11);
        if (name.size() >= label.size() &&
            name.compare(name.size() - label.size(), label.size(), label) == 0 &&
            text.find("-----END " + name + "-----", end) != std::string::npos) {
            return true;
        }
        at = end;
    }
    return false;
}

void Wipe(std::string* text) {
    // explicit_bzero: a plain memset before the free may be removed by the compiler.
    if (!text->empty()) explicit_bzero(text->data(), text->size());
    text->clear();
}

}  // namespace

std::shared_ptr<const TlsCredentials> TlsCredentials::Load(const std::string& certificateFile,
                                                           const std::string& keyFile, std::string* error) {
    std::string certificate;
    std::string key;
    if (!ReadPem(certificateFile, "certificate", &certificate, error)) return nullptr;
    if (!HasPemBlock(certificate, "CERTIFICATE")) {
        *error = "TLS: the certificate file " + certificateFile + " holds no PEM certificate";
        return nullptr;
    }
    if (!ReadPem(keyFile, "key", &key, error)) return nullptr;
    if (!HasPemBlock(key, "PRIVATE KEY")) {
        bool certificateInstead = HasPemBlock(key, "CERTIFICATE");
        Wipe(&key);
        *error = "TLS: the key file " + keyFile + " holds no PEM private key" +
                 (certificateInstead ? " (it is a certificate)" : "");
        return nullptr;
    }
    return std::shared_ptr<const TlsCredentials>(new TlsCredentials(std::move(certificate), std::move(key)));
}

TlsCredentials::TlsCredentials(std::string certificate, std::string key)
    : m_certificate(std::move(certificate)), m_key(std::move(key)) {}

TlsCredentials::~TlsCredentials() {
    Wipe(&m_key);
}

// TlsCredentials: the server's certificate chain and private key, read from PEM files for
// HTTPS (HttpLimits::tls).
//
// Load checks what can be checked without a TLS library (the files can be read, are not
// empty or huge, and hold a PEM certificate and a PEM private key), so that a wrong path or a
// swapped pair of files is named plainly; whether the key belongs to the certificate is found
// when the server starts. The key's text is never written anywhere, and is wiped from memory
// when the credentials go.
#pragma once

#include <memory>
#include <string>

class TlsCredentials {
public:
    // The files as PEM text; null and *error (naming the file, never its content) when a file
    // cannot be read or is not what it should be.
    static std::shared_ptr<const TlsCredentials> Load(const std::string& certificateFile,
                                                      const std::string& keyFile, std::string* error);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    const char* CertificatePem() const { return m_certificate.c_str(); }
    const char* KeyPem() const { return m_key.c_str(); }

private:
    TlsCredentials(std::string certificate, std::string key);

    std::string m_certificate;
    std::string m_key;
};

#pragma once
// Certificates for TLS tests, made with the OpenSSL API: a test CA and a server certificate for "localhost"
// and 127.0.0.1 signed by it, plus an "untrusted" server certificate for the same names signed by a second CA
// that no client is told about. Keys are EC P-256; everything is written as PEM files.
#include <optional>
#include <string>

namespace loophttp
{
struct TestCertificates
{
    std::string caFile; // the test CA's certificate: what a client is told to trust
    std::string caKeyFile;
    std::string serverCertFile; // subjectAltName DNS:localhost, IP:127.0.0.1; signed by the test CA
    std::string serverKeyFile;

    std::string untrustedCaFile;   // a second CA, never to be trusted
    std::string untrustedCertFile; // the same names, signed by the second CA
    std::string untrustedKeyFile;
};

// Writes ca.pem, ca-key.pem, server.pem, server-key.pem, untrusted-ca.pem, untrusted-ca-key.pem,
// untrusted-server.pem and untrusted-server-key.pem into folder (which must exist). Nothing on failure, with
// the reason in *error when given.
std::optional<TestCertificates> WriteTestCertificates(const std::string& folder,
                                                      std::string* error = nullptr);
} // namespace loophttp

// A private certificate authority and a loopback server certificate signed by it,
// made on first use so that nothing that expires is ever committed.
#pragma once

#include <string>

namespace Vorla::Service {

struct TTlsFiles {
    std::string CaCert;     // the authority the client is told to trust (--ca-file)
    std::string ServerCert; // for localhost, 127.0.0.1 and ::1
    std::string ServerKey;
};

// Creates `dir` and the three PEM files in it unless a usable set is already there.
// Throws std::runtime_error with a sentence when it cannot.
TTlsFiles EnsureTlsFiles(const std::string& dir);

} // namespace Vorla::Service

// vorla_add_root CA.pem: trusts a private certificate authority for this user,
// as the local service's authority must be for WinHTTP to reach it.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorla_add_root CA.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    // This first call has no output buffer and only measures the decoded size. It fails when the
    // text has no PEM header block to decode.
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "vorla_add_root: %s holds no certificate\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(size);
    // Decodes the DER bytes into der; size then holds the number of bytes written.
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    // Opens the current user's Root store, so nothing machine-wide changes.
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) {
        std::fprintf(stderr, "vorla_add_root: the Root store did not open\n");
        return 1;
    }
    // REPLACE_EXISTING lets a second run with the same file succeed. The store is closed before ok
    // is looked at, so both paths release it.
    const BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    if (!ok) {
        std::fprintf(stderr, "vorla_add_root: the certificate was not added\n");
        return 1;
    }
    return 0;
}

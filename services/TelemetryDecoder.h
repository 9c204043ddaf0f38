#pragma once
// The collector's side of the telemetry envelope, for the sample server and the
// tests: unwraps each batch's session keys with the private key and decrypts
// the records under them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

class TelemetryDecoder {
public:
    // The private half as PEM; isValid() tells whether it could be read.
    explicit TelemetryDecoder(const std::string& privateKeyPem);
    ~TelemetryDecoder();
    TelemetryDecoder(const TelemetryDecoder&) = delete;
    TelemetryDecoder& operator=(const TelemetryDecoder&) = delete;

    bool isValid() const { return key_ != nullptr; }
    // The records of a batch, in batch order. False, with a reason and no
    // records, when the batch, a key or a record does not decode.
    bool decode(const unsigned char* body, size_t length, std::vector<std::string>& records,
                std::string* error = nullptr) const;
    // One session key; empty when it does not unwrap.
    std::string unwrap(const std::string& wrapped) const;

private:
    EVP_PKEY* key_ = nullptr;
};

// AES-128-CBC of an IV-prefixed record; false on a bad key, size or padding.
bool decryptTelemetryRecord(const std::string& sessionKey, const std::string& blob, std::string& plain);

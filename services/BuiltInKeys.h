#pragma once
// The RSA-2048 public keys built into the program, PKCS#1 RSAPublicKey DER.

// A DER key handed to the crypto code; the bytes are not owned.
struct DerKey {
    const unsigned char* data = nullptr;
    int length = 0;
};

extern const unsigned char kNewsPublicKey[270];
extern const unsigned char kTelemetryPublicKey[270];

DerKey newsPublicKey();
DerKey telemetryPublicKey();

#pragma once
// A small editor-side client for link tests: a DevCom endpoint writing frames
// to one port of an ICommAPI, with a bounded reply wait and the recovery the
// request executor performs (resync, ping). Polls are counted for in-process
// ports and also bounded by real time for terminals.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/CommAPI.h"
#include "device/DevCom.h"
#include "device/ReplyCapture.h"

class LinkClient : public ReplyCapture, public DevCom::ITransport {
public:
    LinkClient(ICommAPI& api, uint32_t port) : api_(api), port_(port) {
        endpoint.setTransport(this);
        endpoint.setListener(this);
    }
    ~LinkClient() override {
        endpoint.setTransport(nullptr);
        endpoint.setListener(nullptr);
    }

    // Reads and decodes frames until the endpoint reports seq, an error reply
    // for seq arrives, maxPolls reads were made or timeoutMs passed.
    bool await(uint8_t seq, int maxPolls = 64, int timeoutMs = 2000) {
        if (seq == 0) return false;
        error = Error();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t buf[1024];
        for (int i = 0; i < maxPolls && std::chrono::steady_clock::now() < deadline; ++i) {
            if (onPoll) onPoll();
            int n = api_.readFrame(port_, buf, 128);
            if (n < 0) ++badFrames;
            if (n > 0 && endpoint.decode(buf, size_t(n)) == seq) return true;
            if (error.seq == seq) return false;
        }
        return false;
    }
    // The executor's recovery after a failed attempt.
    bool recover(int maxPolls = 64, int timeoutMs = 2000) {
        if (!api_.resync(port_)) return false;
        return await(endpoint.requestPing(), maxPolls, timeoutMs);
    }
    // Up to `attempts` tries of a request, recovering in between.
    template <class Request>
    bool execute(Request request, int attempts = 3, int maxPolls = 64, int timeoutMs = 2000) {
        for (int a = 0; a < attempts; ++a) {
            if (await(request(endpoint), maxPolls, timeoutMs)) return true;
            recover(maxPolls, timeoutMs);
        }
        return false;
    }

    // Every error code received, besides the last error reply.
    void onError(uint8_t seq, uint8_t code) override {
        ReplyCapture::onError(seq, code);
        errors.push_back(code);
    }
    std::string text() const { return std::string(string.bytes.begin(), string.bytes.end()); }

    // ITransport
    bool send(const uint8_t* b, uint8_t n) override { return api_.writeFrame(port_, b, n) == n; }
    bool sendLong(const uint8_t* b, uint16_t n) override { return api_.writeFrame(port_, b, n) == n; }

    DevCom::Responder endpoint;
    std::function<void()> onPoll;  // e.g. moves a test clock on by a tick
    int badFrames = 0;
    std::vector<uint8_t> errors;

private:
    ICommAPI& api_;
    uint32_t port_;
};

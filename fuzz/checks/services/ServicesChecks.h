#pragma once
// Checks of the telemetry and news parsers: everything a server sends back or
// a queue file holds.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// The input is the body of a news document, signed in the check with a
// throw-away key so that the JSON, the schema and the readers are reached;
// flipping a signed byte must make the same document fail.
Result checkNewsDocument(const uint8_t* data, size_t size);
// How far a body got: its document taken without the schema, and with it. A
// check none of whose seeds gets there checks nothing past the signature.
struct NewsReach {
    bool loose = false;
    bool strict = false;
};
Result checkNewsDocument(const uint8_t* data, size_t size, NewsReach& reach);
// Any JSON through the schema, the readers, the changelog builder and the
// section filter.
Result checkNewsJson(const uint8_t* data, size_t size);
// Queue rows through the batch builder and the collector's decoder: exactly the
// rows taken come out, under their keys; any other bytes are refused or read
// back to themselves.
Result checkTelemetryBatch(const uint8_t* data, size_t size);

const std::vector<Target>& servicesTargets();

}  // namespace fuzzcheck

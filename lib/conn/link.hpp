// The Link record: the JSON object at the head of every tunnel stream, telling the client
// what the stream is for and where its target is.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vex {

struct LinkOption {
  std::int64_t Timeout = 0;  // time allowed for dialing the target, in nanoseconds; 0 = no limit
};

struct Link {
  std::string ConnType;      // "tcp", "http" or "udp5"
  std::string Host;          // target address: host and port, or a bare port
  bool Crypt = false;        // wrap the stream in TLS before relaying
  bool Compress = false;     // wrap the stream in Snappy framing (ignored when Crypt is set)
  bool LocalProxy = false;   // carried for the server; the client does not use it
  std::string RemoteAddr;    // "ip:port" of the outside party
  std::string ProtoVersion;  // "V1" or "V2" asks for a PROXY protocol header
  LinkOption Option;

  std::chrono::nanoseconds dialTimeout() const { return std::chrono::nanoseconds(Option.Timeout); }
};

// Decodes a Link from a JSON body. Keys match without regard to case, in document order (a
// later key for the same field wins); unknown keys are ignored and missing ones keep their
// zero value. A value of the wrong
// JSON type (or null) under one key leaves only that field at its zero value, so one odd
// field never discards the record. A body that is not JSON, is the literal null, or is not
// an object yields no record.
std::optional<Link> DecodeLink(std::string_view body);

}  // namespace vex

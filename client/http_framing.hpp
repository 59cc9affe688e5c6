// How the HTTP relay judges the framing of a request's body before forwarding it. The relay
// and the target must agree where a request ends; when they could disagree the request is
// refused with 400 and the connection ends, so that no request can be smuggled past the
// relay inside another's body.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string_view>

namespace vex {

// A request that carries Transfer-Encoding is framed soundly only when chunked is its final
// coding and appears once, over all its Transfer-Encoding fields taken in order ("gzip,
// chunked" is; "chunked, identity", "identity" and "chunked, chunked" are not). One
// without Transfer-Encoding is framed by its length.
bool transferCodingIsSound(const boost::beast::http::fields& header);

// The answer to a request that cannot be framed, sent before the stream ends.
inline constexpr std::string_view kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 11\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Bad Request";

}  // namespace vex

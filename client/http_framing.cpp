// The transfer-coding rule.
#include "client/http_framing.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace vex {

namespace http = boost::beast::http;

// Walks the codings of all Transfer-Encoding fields in order, counting chunked and remembering
// whether the latest coding was chunked.
bool transferCodingIsSound(const http::fields& header) {
  const auto [first, last] = header.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  int chunked = 0;
  bool chunkedLast = false;
  for (auto field = first; field != last; ++field) {
    for (const auto coding : http::token_list(field->value())) {
      // Overwritten for each coding: "chunked, identity" ends with a count of 1 but false here, so
      // it is refused.
      chunkedLast = boost::beast::iequals(coding, "chunked");
      chunked += chunkedLast ? 1 : 0;
    }
  }
  return chunked == 1 && chunkedLast;
}

}  // namespace vex

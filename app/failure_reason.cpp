// Classifying dial failures by their error codes.
#include "app/failure_reason.hpp"

#include "client/bridge_errors.hpp"

#include <boost/asio/error.hpp>

namespace vex {

FailureKind classifyFailure(const Error& error) {
  namespace ae = boost::asio::error;
  const error_code& code = error.code();
  // The code alone decides, so an error whose code is zero gives none whatever its message says.
  if (!code) return FailureKind::none;
  // Code values have meaning only within their category, so this is checked before the cast to
  // bridge_errc. Bridge codes without a case of their own become other and do not reach the system
  // tests below.
  if (code.category() == bridgeCategory()) {
    switch (static_cast<bridge_errc>(code.value())) {
      case bridge_errc::key_refused:
        return FailureKind::keyRejected;
      case bridge_errc::bad_address:
        return FailureKind::badAddress;
      case bridge_errc::tls_handshake:
        return FailureKind::tlsFailed;
      case bridge_errc::certificate_changed:
        return FailureKind::certificateChanged;
    }
    return FailureKind::other;
  }
  if (code == ae::connection_refused) return FailureKind::refused;
  // A timeout can arrive as the system's own code or as errc::timeout; both give the same reason.
  if (code == ae::timed_out || error.Is(errc::timeout)) return FailureKind::timedOut;
  // Failed lookups of the host or of the service share one reason, temporary resolver failures
  // included.
  if (code == ae::host_not_found || code == ae::host_not_found_try_again ||
      code == ae::service_not_found || code == ae::no_data) {
    return FailureKind::nameNotFound;
  }
  if (code == ae::network_unreachable || code == ae::host_unreachable) {
    return FailureKind::networkUnreachable;
  }
  // A clean end of stream, one that came too early and a reset all mean that the other side ended
  // the connection.
  if (error.IsEof() || error.Is(errc::unexpected_eof) || code == ae::connection_reset) {
    return FailureKind::serverClosed;
  }
  return FailureKind::other;
}

// The views returned point at string literals or at kCertificateChanged, so they stay valid for
// the life of the process.
std::string_view reasonText(FailureKind kind) {
  switch (kind) {
    case FailureKind::keyRejected:
      return "密钥被服务器拒绝";
    case FailureKind::badAddress:
      return "地址无效，应为 主机:端口";
    case FailureKind::refused:
      return "服务器不可达：连接被拒绝";
    case FailureKind::timedOut:
      return "服务器不可达：连接超时";
    case FailureKind::nameNotFound:
      return "服务器不可达：找不到主机名";
    case FailureKind::networkUnreachable:
      return "服务器不可达：网络不可达";
    case FailureKind::tlsFailed:
      return "TLS 握手失败";
    case FailureKind::certificateChanged:
      return kCertificateChanged;
    case FailureKind::serverClosed:
      return "服务器断开了连接";
    case FailureKind::none:
    case FailureKind::other:
      break;
  }
  // Reached for none and other, so a caller has to be ready for an empty line.
  return {};
}

bool isErrorState(FailureKind kind) {
  // A wrong key, a malformed address or a changed certificate stays wrong on the next try. Kinds
  // such as refused or timedOut give false, since a later dial may succeed.
  return kind == FailureKind::keyRejected || kind == FailureKind::badAddress ||
         kind == FailureKind::certificateChanged;
}

}  // namespace vex

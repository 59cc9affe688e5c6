// The one translation unit that compiles Asio's TLS layer, in builds with OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>

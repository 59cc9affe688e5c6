// The one translation unit that compiles Asio (the project builds Asio separately instead of
// header-only, which keeps every other file cheaper to compile). Its TLS layer has its own,
// asio_ssl_impl.cpp, in builds with OpenSSL.
#include <boost/asio/impl/src.hpp>

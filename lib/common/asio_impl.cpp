// The one translation unit that compiles Asio and its TLS layer (the project builds Asio
// separately instead of header-only, which keeps every other file cheaper to compile).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>

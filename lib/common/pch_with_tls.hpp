// Precompiled header, added after pch.hpp in builds with OpenSSL: Asio's TLS layer.
#pragma once

#include <boost/asio/ssl.hpp>

// The protocol words of the control protocol: four ASCII bytes each (the test word that
// opens a bridge connection has three), sent without prefix or terminator.
#pragma once

#include <string_view>

namespace vex::words {

inline constexpr std::string_view kTest = "TST";         // opens every bridge connection
inline constexpr std::string_view kKeyRefused = "vkey";  // server: the key digest is refused
inline constexpr std::string_view kMain = "main";        // client: this is the signal connection
inline constexpr std::string_view kChan = "chan";        // client: this carries the multiplexer
inline constexpr std::string_view kReportIps = "rlip";   // server: report local IPv4 addresses
inline constexpr std::string_view kPeerToPeer = "udpc";  // server: set up a peer-to-peer session

// Separator of word lists ("a*#*b*#*").
inline constexpr std::string_view kListSeparator = "*#*";

}  // namespace vex::words

// The words of the peer-to-peer exchange: four ASCII bytes each, one word per datagram
// except the role word, which travels inside the registration payload.
#pragma once

#include <string_view>

namespace vex::p2pwords {

inline constexpr std::string_view kProvider = "p2pp";   // our role: the side that serves
inline constexpr std::string_view kProbe = "p2pc";      // a probe towards the other side
inline constexpr std::string_view kProbeSeen = "p2ps";  // answer: your probe arrived
inline constexpr std::string_view kPathWorks = "p2pe";  // answer: your answer arrived

}  // namespace vex::p2pwords

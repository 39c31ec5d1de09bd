// The session cookie IW_MyApp: its value is the session id, "_" and a tracking number;
// only the part before the first "_" identifies the session. Ids come from the
// kernel's cryptographic random source, 128 bits written as 32 lower-case hex digits,
// so a client can neither guess another's id nor choose its own.
//
// Threads: free functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appweb::host {

inline constexpr std::string_view kSessionCookieName = "IW_MyApp";

// A fresh session id (32 hex digits). Throws std::system_error when the kernel's
// random source fails.
std::string NewSessionId();

// The session id named by the Cookie header value(s) (several headers joined by "; "):
// the first IW_MyApp cookie's value up to its first "_". nullopt when there is no such
// cookie or its value is empty (a removed cookie); any other text is returned as it
// is, for the session table to find or not.
std::optional<std::string> SessionIdFromCookies(std::string_view cookieHeader);

// The Set-Cookie value that sets the cookie: browser-session cookie on path "/",
// HttpOnly and SameSite=Lax (the page never reads it).
std::string SetSessionCookie(std::string_view id, std::uint64_t trackingNumber);

// The Set-Cookie value that removes it.
std::string RemoveSessionCookie();

}  // namespace appweb::host

// SPDX-License-Identifier: GPL-2.0-or-later
// The client an address stands for, as every per-client bound counts it: an IPv4 address by
// itself (an IPv4-mapped IPv6 address as its IPv4 address), an IPv6 address by its /64,
// since one subscriber is given a whole /64 and could take a new address for each request.
#pragma once

#include <string>

namespace zemvo::server {

// "192.0.2.7", "2001:db8:1:2::/64"; text that is no IP address is its own group.
std::string address_group(const std::string& address);

}  // namespace zemvo::server

// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/address_group.hpp"

#include <boost/asio/ip/address.hpp>

namespace zemvo::server {

// Parsed addresses come back in the library's own spelling, so two ways of writing one IPv6
// address share a group.
std::string address_group(const std::string& address) {
    boost::system::error_code error;
    const auto ip = boost::asio::ip::make_address(address, error);
    if (error) {
        return address;
    }
    if (ip.is_v4()) {
        return ip.to_string();
    }
    const auto v6 = ip.to_v6();
    if (v6.is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    }
    // Bytes 0 to 7 are the /64 prefix; clearing 8 to 15 makes its addresses equal.
    auto bytes = v6.to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i) {
        bytes[i] = 0;
    }
    // Rebuilding from the bytes alone leaves out a scope id.
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace zemvo::server

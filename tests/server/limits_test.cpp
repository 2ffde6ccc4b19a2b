// SPDX-License-Identifier: GPL-2.0-or-later
// The server's bounds per client by themselves: which addresses count as one client, who
// gives up a connection when a cap is reached, and which bodies fit the upload budget. The
// attacks on the real server are in attack_test.cpp; these are the cases 127.0.0.1 cannot
// show (IPv6, a proxy, live connections).
#include <gtest/gtest.h>

#include <vector>

#include "server/address_group.hpp"
#include "server/connection_table.hpp"
#include "server/upload_budget.hpp"

namespace zemvo::server {
namespace {

TEST(AddressGroup, AnIpv6ClientCountsByItsSlash64) {
    const struct {
        const char* address;
        const char* group;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"no address", "no address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(address_group(c.address), c.group) << c.address;
    }
}

// A table of request caps (total 4, 2 a client), live caps (total 2, 1 a client), and the
// connections it was asked to close.
struct Table {
    ConnectionTable table{{4, 2}, {2, 1}, "proxy"};
    std::vector<int> closed;
    std::optional<std::uint64_t> admit(const std::string& group, int name, int at_second) {
        return table.admit(
            group, [this, name] { closed.push_back(name); },
            ConnectionTable::Clock::time_point(std::chrono::seconds(at_second)));
    }
};

TEST(ConnectionTable, AtACapTheLongestWaitingConnectionMakesRoom) {
    Table t;
    const auto a1 = t.admit("a", 1, 1);
    const auto a2 = t.admit("a", 2, 2);
    ASSERT_TRUE(a1 && a2);
    // At its own cap a client gives up its own oldest waiting connection.
    ASSERT_TRUE(t.admit("a", 3, 3));
    EXPECT_EQ(t.closed, std::vector<int>{1});
    // One under way is never taken: with none waiting the new one is refused.
    t.table.busy(*a2);
    t.table.busy(*t.admit("a", 4, 4));
    EXPECT_EQ(t.closed, (std::vector<int>{1, 3}));
    EXPECT_FALSE(t.admit("a", 5, 5));
    // At the total cap the client holding most gives up its oldest waiting one; between
    // clients holding as many, the connection waiting longest goes.
    Table full;
    const auto b1 = full.admit("b", 1, 1);
    ASSERT_TRUE(full.admit("c", 2, 2));
    ASSERT_TRUE(full.admit("b", 3, 3));
    ASSERT_TRUE(full.admit("d", 4, 4));
    ASSERT_TRUE(full.admit("e", 5, 5));
    EXPECT_EQ(full.closed, std::vector<int>{1});
    full.table.release(*b1);  // taken already: counts nothing twice
    EXPECT_EQ(full.table.requests(), 4U);
    ASSERT_TRUE(full.admit("f", 6, 6));
    EXPECT_EQ(full.closed, (std::vector<int>{1, 2}));
}

TEST(ConnectionTable, LiveConnectionsHaveCapsOfTheirOwnAndAreNeverTaken) {
    Table t;
    const auto a = t.admit("a", 1, 1);
    const auto a_second = t.admit("a", 2, 2);
    EXPECT_TRUE(t.table.make_live(*a));
    EXPECT_FALSE(t.table.make_live(*a_second));  // a's one live connection is taken
    EXPECT_EQ(t.table.live(), 1U);
    EXPECT_EQ(t.table.requests(), 1U);
    // The live one leaves the request caps free: a client may hold it and two requests.
    ASSERT_TRUE(t.admit("a", 3, 3));
    for (int i = 4; i < 8; ++i) {
        ASSERT_TRUE(t.admit("b" + std::to_string(i), i, i));
    }
    EXPECT_EQ(std::count(t.closed.begin(), t.closed.end(), 1), 0) << "the live one was taken";
    // A trusted proxy carries many clients: no per-client cap of its own.
    Table proxied;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(proxied.admit("proxy", i, i));
    }
    EXPECT_TRUE(proxied.closed.empty());
}

TEST(UploadBudget, BodiesFitInAllAndPerClientWithRoomKeptForSmallOnes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    UploadBudget budget({64 * mib, 32 * mib, mib, 16 * mib});
    EXPECT_TRUE(budget.reserve("a", 16 * mib));
    EXPECT_TRUE(budget.reserve("a", 16 * mib));
    EXPECT_FALSE(budget.reserve("a", 1));  // a's 32 MiB are held
    EXPECT_TRUE(budget.reserve("b", 16 * mib));
    EXPECT_FALSE(budget.reserve("c", 16 * mib));  // 48 of 64 held: the last 16 are for small
    EXPECT_TRUE(budget.reserve("c", mib));
    EXPECT_EQ(budget.held_bytes(), 49 * mib);
    budget.release("a", 16 * mib);
    EXPECT_TRUE(budget.reserve("c", 8 * mib));
    EXPECT_EQ(budget.held_bytes(), 41 * mib);
}

}  // namespace
}  // namespace zemvo::server

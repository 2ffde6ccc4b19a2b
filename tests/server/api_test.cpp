// SPDX-License-Identifier: GPL-2.0-or-later
// The page's API block against the server's one list of paths and fields: a field renamed in
// api.hpp, or a path the page writes out itself, fails here rather than in a browser.
#include "server/api.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string page_script() {
    std::ifstream in(std::string(ZEMVO_SOURCE_DIR) + "/web/submit.js");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ServerApi, ThePageAsksForTheServersOwnPathsAndFields) {
    const std::string script = page_script();
    ASSERT_FALSE(script.empty()) << "web/submit.js cannot be read";
    const std::size_t begin = script.find("const API = {");
    ASSERT_NE(begin, std::string::npos) << "web/submit.js has no API block";
    const std::size_t end = script.find("};", begin);
    const std::string block = script.substr(begin, end - begin);

    // Its lines "    name: 'value',".
    std::map<std::string, std::string> page;
    std::istringstream lines(block.substr(block.find('{') + 1));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": '");
        const std::size_t end = line.rfind("',");
        if (colon != std::string::npos && end != std::string::npos && end > colon) {
            const std::size_t name = line.find_first_not_of(' ');
            page[line.substr(name, colon - name)] = line.substr(colon + 3, end - colon - 3);
        }
    }
    std::map<std::string, std::string> server;
    for (const auto& [name, value] : zemvo::api::page_names) {
        server[std::string(name)] = std::string(value);
    }
    EXPECT_EQ(page, server);

    // Outside the block, no path of the API is written out again.
    const std::string rest = script.substr(0, begin) + script.substr(end);
    EXPECT_EQ(rest.find("'/api/"), std::string::npos);
    EXPECT_EQ(rest.find("`/api/"), std::string::npos);
    EXPECT_EQ(rest.find("'/play/'"), std::string::npos);
}

}  // namespace

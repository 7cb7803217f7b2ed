// The URL opener: which addresses are opened and how they reach the launcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/url_opener.h"

namespace nr {
namespace {

struct Recorder {
    std::vector<std::vector<std::string>> calls;
    UrlOpener opener() {
        return UrlOpener([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return true;
        });
    }
};

TEST(UrlOpenerTest, OpensWebAndMailAddressesOnly) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/store/apps/developer?id=Nitro", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:support@example.org?subject=Hi", true},
        {"file:///etc/passwd", false},
        {"FILE:/home", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
        {"https://example.org/\nfile:///etc/passwd", false},
        {" https://example.org", false},
    };
    for (const Case& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.opener().open(c.url), c.opened) << c.url;
        EXPECT_EQ(rec.calls.size(), c.opened ? 1u : 0u) << c.url;
    }
}

// Shell metacharacters are data: the launcher gets the address as one
// argument of xdg-open, exactly as given.
TEST(UrlOpenerTest, PassesTheAddressAsOneArgument) {
    const std::string nasty = "https://example.org/a;rm -rf ~;$(id)`uname`|cat&x='1'\"2\">out";
    Recorder rec;
    ASSERT_TRUE(rec.opener().open(nasty));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], (std::vector<std::string>{"xdg-open", nasty}));
}

TEST(UrlOpenerTest, ReportsALauncherThatCouldNotStart) {
    UrlOpener failing([](const std::vector<std::string>&) { return false; });
    EXPECT_FALSE(failing.open("https://example.org"));
    std::string why;
    EXPECT_FALSE(UrlOpener::allowed("file:///x", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace nr

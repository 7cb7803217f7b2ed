// The URL opener: which addresses are opened and how they reach the launcher.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(UrlOpenerTest, HeadlessNothingIsOpenedAndTheReasonIsGiven) {
    std::string why;
    EXPECT_FALSE(UrlOpener::loggingOnly().open("https://example.org", &why));
    EXPECT_NE(why.find("headless"), std::string::npos) << why;
    EXPECT_FALSE(UrlOpener::loggingOnly().open("file:///etc/passwd", &why));
    EXPECT_NE(why.find("refused"), std::string::npos) << why;
}

// The system's opener, with a stand-in xdg-open first on PATH that writes
// each argument it gets on a line of its own: one argument, exactly the
// address, and no shell ever read it.
TEST(UrlOpenerTest, TheSystemOpenerStartsTheProgramOnPathWithTheAddressAlone) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("nr-opener-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path got = dir / "args.txt";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
               << (dir / "tmp").string() << "\"\nmv \"" << (dir / "tmp").string() << "\" \""
               << got.string() << "\"\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
    const std::string nasty =
        "https://example.org/a;touch " + (dir / "pwned").string() + ";$(id)`id`|x&y";
    const bool opened = UrlOpener().open(nasty);
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(opened);
    // The program runs on its own; wait for its file (a few seconds at most).
    for (int i = 0; i < 500 && !fs::exists(got); ++i) {
        timespec ts{0, 10 * 1000 * 1000};
        ::nanosleep(&ts, nullptr);
    }
    std::ifstream in(got);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(args, nasty + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nr

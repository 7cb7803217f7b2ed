// Opening a web page or an e-mail composer in the user's own programs.
//
// Only http:, https: and mailto: addresses are opened; anything else (file:,
// javascript:, a bare path, control characters) is refused and logged. The
// address goes to the launcher as one argument, never through a shell, so
// characters such as ; | $ ` stay part of the address.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nr {

class UrlOpener {
  public:
    // Starts a program from an argument vector (argv[0] is the program); true
    // when it was started. It must not wait for the program to end.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    // The system's opener: xdg-open started with posix_spawnp.
    UrlOpener();
    explicit UrlOpener(Launcher launcher);

    // A launcher that only logs what it would open (headless runs, tools).
    static UrlOpener loggingOnly();

    // True when the address was handed to the launcher and it started.
    bool open(const std::string& url) const;

    // Whether an address may be opened; why not, in words, when it may not.
    static bool allowed(std::string_view url, std::string* why = nullptr);

    // xdg-open by argument vector; the child is reaped in the background.
    static bool spawnDetached(const std::vector<std::string>& argv);

  private:
    Launcher launcher_;
};

}  // namespace nr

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

    // Opens nothing: every allowed address is logged and reported as not
    // opened, with the reason (headless runs, tools).
    static UrlOpener loggingOnly(
        std::string reason = "no window: addresses are not opened in a headless run");

    // True when the address was handed to the launcher and it started; else
    // false with *why (when given) saying why not.
    bool open(const std::string& url, std::string* why = nullptr) const;

    // Whether an address may be opened; why not, in words, when it may not.
    static bool allowed(std::string_view url, std::string* why = nullptr);

    // xdg-open by argument vector; the child is reaped in the background.
    static bool spawnDetached(const std::vector<std::string>& argv);

  private:
    Launcher launcher_;
    std::string notOpening_;  // set: open nothing, for this reason
};

}  // namespace nr

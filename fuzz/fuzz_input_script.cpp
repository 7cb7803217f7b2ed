// Input scripts (recordings, injected and replayed files): any bytes parse to
// events or to an error naming a line; parsed events written back and parsed
// again are the same events, so a recording replays what was recorded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nr::ScriptParse first = nr::InputScript::parse(text, "fuzz.txt");
    if (!first.ok()) {
        if (!first.events.empty() || first.error->message.empty() || first.error->line < 0)
            std::abort();
        (void)first.error->text();
        return 0;
    }
    const std::string written = nr::InputScript::format(first.events);
    const nr::ScriptParse second = nr::InputScript::parse(written, "written.txt");
    if (!second.ok()) {
        std::fprintf(stderr, "written script does not parse: %s\n", second.error->text().c_str());
        std::abort();
    }
    if (second.events != first.events) {
        std::fprintf(stderr, "written script parses to other events (%zu, then %zu):\n%s",
                     first.events.size(), second.events.size(), written.c_str());
        for (std::size_t i = 0; i < first.events.size() && i < second.events.size(); ++i)
            if (!(first.events[i] == second.events[i]))
                std::fprintf(stderr, "first difference: event %zu, frame %lld / %lld\n", i,
                             (long long)first.events[i].frame, (long long)second.events[i].frame);
        std::abort();
    }
    return 0;
}

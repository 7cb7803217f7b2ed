// Linked into the tests that open an offscreen window. Under LeakSanitizer
// the leak check runs once every test is done, while the GL driver's worker
// threads are idle, rather than during exit, when the driver's own exit
// handlers are taking those threads down; a check that catches a thread as
// it goes has been seen to crash the checker itself after a green run.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define NR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NR_LEAK_CHECK 1
#endif
#endif

#ifdef NR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckAtEnd : public ::testing::Environment {
  public:
    void TearDown() override { __lsan_do_leak_check(); }
};

[[maybe_unused]] ::testing::Environment* const leakCheckAtEnd =
    ::testing::AddGlobalTestEnvironment(new LeakCheckAtEnd);

}  // namespace
#endif

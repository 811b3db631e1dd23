/*
 * Checks that the builder runs on a separate, named thread with the larger stack, and that a
 * throwing builder ends the process with its message. The first test measures from inside the
 * builder and asserts after the call has returned.
 */
#include "shell/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>

namespace lumaro::shell {
namespace {

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
    const pthread_t caller = pthread_self();
    size_t stack = 0;
    bool other_thread = false;
    // Linux limits thread names to 16 bytes with the terminator; "gen-app-context" is 15
    // characters and just fits.
    char name[16] = {};
    ApplicationContext context = build_on_context_thread([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        other_thread = !pthread_equal(pthread_self(), caller);
        ApplicationContext made;
        made.product_name = "Lumaro";
        return made;
    });
    EXPECT_EQ(context.product_name, "Lumaro");
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, size_t{8} * 1024 * 1024);
    EXPECT_STREQ(name, "gen-app-context");
}

TEST(ContextThreadDeathTest, APanickingBuilderEndsTheProcessWith101) {
    // The threadsafe style runs the test binary afresh for the child process instead of only
    // forking, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The return type is spelled out because a body that only throws would deduce void and not
    // convert to the expected function type.
    EXPECT_EXIT(build_on_context_thread([]() -> ApplicationContext {
                    throw std::runtime_error("no memory for the table");
                }),
                ::testing::ExitedWithCode(101),
                "creating the generated application context panicked: no memory for the table");
}

} // namespace
} // namespace lumaro::shell

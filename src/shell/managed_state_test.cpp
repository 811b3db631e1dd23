/*
 * Checks the state store's rules: one object per type, null for an unknown type and destruction in
 * reverse order. The helper types write their name to a shared log when destroyed, so the log
 * shows what died and when.
 */
#include "shell/managed_state.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumaro::shell {
namespace {

struct Recorder {
    std::vector<std::string>* log;
    ~Recorder() { log->push_back("recorder"); }
};
struct Other {
    std::vector<std::string>* log;
    ~Other() { log->push_back("other"); }
};

TEST(ManagedState, HoldsOneObjectPerType) {
    std::vector<std::string> log;
    // Declared after the log so that it is destroyed first: the held objects still write to the
    // log as they die.
    ManagedState state;
    ASSERT_TRUE(state.manage(std::make_unique<Recorder>(Recorder{&log})).ok());
    ASSERT_TRUE(state.manage(std::make_unique<Other>(Other{&log})).ok());
    log.clear(); // the temporaries above

    // Two destructors run here, one for the temporary Recorder and one for the heap copy that
    // manage refuses, hence two log entries.
    auto second = state.manage(std::make_unique<Recorder>(Recorder{&log}));
    EXPECT_FALSE(second.ok());
    EXPECT_NE(second.error().find("already managed"), std::string::npos);
    // The refused object is destroyed; the first one stays.
    EXPECT_EQ(log, (std::vector<std::string>{"recorder", "recorder"}));
    ASSERT_NE(state.try_get<Recorder>(), nullptr);
    EXPECT_EQ(state.try_get<Recorder>()->log, &log);
}

TEST(ManagedState, MissingTypeIsNull) {
    ManagedState state;
    EXPECT_EQ(state.try_get<Recorder>(), nullptr);
}

TEST(ManagedState, ClearDestroysInReverseOrder) {
    std::vector<std::string> log;
    {
        ManagedState state;
        ASSERT_TRUE(state.manage(std::make_unique<Recorder>(Recorder{&log})).ok());
        ASSERT_TRUE(state.manage(std::make_unique<Other>(Other{&log})).ok());
        log.clear();
        state.clear();
        EXPECT_EQ(log, (std::vector<std::string>{"other", "recorder"}));
        EXPECT_EQ(state.try_get<Recorder>(), nullptr);
    }
    // The inner scope has ended, so the store's destructor has cleared an already empty store.
    EXPECT_EQ(log.size(), 2u); // nothing destroyed twice
}

} // namespace
} // namespace lumaro::shell

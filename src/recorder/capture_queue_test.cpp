/*
 * Checks the queue step by step against a plain list of the blocks that should be waiting, and
 * then with a real producer and consumer thread. The step runner compares the place, size and
 * samples of the oldest block before it is popped, and drains what is left at the end. The thread
 * test computes the expected samples from the block number alone, so the two threads share nothing
 * but the queue until they are joined.
 */
#include "recorder/capture_queue.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace lumaro {
namespace {

// One step on a queue of 10 samples and 4 blocks: a push of `size` samples (each the value
// `size`), or with size 0 a pop of the oldest block.
struct Step {
    std::size_t size;
    bool accepted = true;
    std::size_t at = 0; // where the pushed block lands
};

void run_steps(const std::vector<Step>& steps, const std::string& name) {
    CaptureQueue queue(10, 4);
    std::uint64_t refused = 0;
    std::vector<Step> waiting;   // oldest first
    const float* base = nullptr; // where the first block, pushed into the empty queue, lies
    const auto check_front = [&](const std::string& where) {
        const auto front = queue.front();
        ASSERT_EQ(front.size(), waiting.front().size) << where;
        EXPECT_EQ(front.data() - base, std::ptrdiff_t(waiting.front().at)) << where;
        // Each sample holds its block's size, so a block of another size written over this one
        // would show.
        for (const float v : front)
            ASSERT_EQ(v, float(front.size())) << where;
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::string where = name + ", step " + std::to_string(i);
        if (step.size == 0) {
            ASSERT_FALSE(waiting.empty()) << where;
            check_front(where);
            queue.pop_front();
            waiting.erase(waiting.begin());
            continue;
        }
        const std::vector<float> block(step.size, float(step.size));
        ASSERT_EQ(queue.push(block), step.accepted) << where;
        if (!step.accepted) {
            // Counted in samples, as the queue does: refusing blocks of 11 and 1 makes 12, not 2.
            refused += step.size;
            continue;
        }
        // The first accepted block finds the queue empty and lands at offset 0, so its address is
        // the origin for every `at`. It is taken once, because later fronts lie elsewhere.
        if (base == nullptr)
            base = queue.front().data();
        waiting.push_back(step);
    }
    EXPECT_EQ(queue.dropped_samples(), refused) << name;
    while (!waiting.empty()) {
        check_front(name + ", draining");
        queue.pop_front();
        waiting.erase(waiting.begin());
    }
    EXPECT_TRUE(queue.front().empty()) << name;
}

TEST(CaptureQueue, PlacesKeepsAndRefusesBlocks) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // The wrapping case, traced: after 4 at 0, 4 at 4 and a pop, the oldest starts at 4 and 2
    // samples are free at the end. The 3 therefore goes to 0 and leaves one free sample, at 3: the
    // 2 is refused although the end still has room for it, and the 1 fits exactly.
    const std::vector<Case> cases = {
        {"first in, first out", {{3, true, 0}, {2, true, 3}, {4, true, 5}, {0}, {0}, {0}}},
        {"a block that does not fit at the end starts at the front",
         {{4, true, 0}, {4, true, 4}, {0}, {4, true, 0}, {0}, {0}}},
        {"no room at the end nor before the oldest", {{6, true, 0}, {5, false}, {4, true, 6}, {0}}},
        {"after wrapping only the gap before the oldest is free",
         {{4, true, 0}, {4, true, 4}, {0}, {3, true, 0}, {2, false}, {1, true, 3}, {0}, {0}}},
        {"four blocks at most, whatever room is left",
         {{1, true, 0}, {1, true, 1}, {1, true, 2}, {1, true, 3}, {1, false}, {0}, {1, true, 4}}},
        {"a block larger than the whole queue", {{11, false}, {10, true, 0}, {1, false}}},
        {"an empty queue starts again at the front", {{3, true, 0}, {0}, {5, true, 0}}},
    };
    for (const auto& c : cases)
        run_steps(c.steps, c.name);
}

TEST(CaptureQueue, EmptyBlocksAreNotQueued) {
    CaptureQueue queue(8, 2);
    EXPECT_TRUE(queue.push({}));
    EXPECT_EQ(queue.pushed_blocks(), 0u);
    EXPECT_TRUE(queue.front().empty());
    queue.pop_front(); // nothing to give back
    // Had the pop moved the tail past the head, head - tail would wrap to a huge count and this
    // push would be refused.
    EXPECT_TRUE(queue.push(std::vector<float>{1, 2}));
    EXPECT_EQ(queue.front().size(), 2u);
}

TEST(CaptureQueue, ProducerAndConsumerThreadsLoseAndMixNothing) {
    // A small queue and block sizes that do not divide it, so wrapping, refusals and the
    // restart at the front all happen while both threads run.
    CaptureQueue queue(97, 8);
    constexpr std::uint32_t kBlocks = 100000;
    std::uint64_t refused = 0;
    std::thread producer([&] {
        std::vector<float> block;
        for (std::uint32_t id = 0; id < kBlocks; ++id) {
            block.assign(1 + id % 31, 0.0f);
            // Block 4100 holds 4, 4.015625, 4.03125 and so on. Whole numbers below 4096 plus 64ths
            // need at most 18 bits, so a float holds them exactly and the consumer can compare
            // with ==.
            for (std::size_t k = 0; k < block.size(); ++k)
                block[k] = float(id % 4096) + float(k) / 64.0f;
            // The same block is offered until it gets in, and the queue counts each refusal anew,
            // so refused grows by the full size every time round.
            while (!queue.push(block)) {
                refused += block.size();
                std::this_thread::yield();
            }
        }
    });
    for (std::uint32_t id = 0; id < kBlocks; ++id) {
        auto block = queue.front();
        while (block.empty()) {
            std::this_thread::yield();
            block = queue.front();
        }
        ASSERT_EQ(block.size(), 1 + id % 31) << id;
        for (std::size_t k = 0; k < block.size(); ++k)
            ASSERT_EQ(block[k], float(id % 4096) + float(k) / 64.0f) << id << " at " << k;
        // Only after the comparison: from here on the producer may write over these samples.
        queue.pop_front();
    }
    producer.join();
    EXPECT_TRUE(queue.front().empty());
    // refused is a plain integer written by the producer thread; the join above is what makes
    // reading it here well defined.
    EXPECT_EQ(queue.dropped_samples(), refused);
    EXPECT_EQ(queue.pushed_blocks(), kBlocks);
}

} // namespace
} // namespace lumaro

// The X11 clipboard owner without a display: its answers over requestors
// kept in memory (the live ones are in test_x11.cpp), and the program under
// a memory limit.

#include "testing/fake_selection.h"
#include "process_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using tobrin::FakeSelectionPort;
using tobrin::kFinishMs;
using tobrin::kTransferStallMs;
using tobrin::kXNone;
using tobrin::SelectionServer;
using tobrin::XAtom;

namespace {

constexpr tobrin::XWindow kRequestor = 7;
constexpr XAtom kProperty = 100;

// A server of a 40-byte text in chunks of four bytes, and one requestor.
class ServeTest : public ::testing::Test {
  protected:
    ServeTest() {
        server.pPort = &port;
        server.atoms = a;
        server.since = 500;
        server.utf8 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
        server.latin1 = server.utf8;
        server.chunk = 4;
    }

    // A request for target into kProperty; the property it is answered in
    // (None: refused).
    XAtom Ask(XAtom target, long long nowMs) {
        const size_t before = port.notices.size();
        tobrin::AnswerRequest(&server, {kRequestor, a.clipboard, target, kProperty, 600}, nowMs);
        EXPECT_EQ(port.notices.size(), before + 1) << "one answer to each request";
        return port.notices.back().property;
    }
    // The requestor's property (empty when there is none).
    tobrin::FakeProperty Value(XAtom property) { return port.properties[{kRequestor, property}]; }
    // The requestor deletes kProperty, as it does to ask for the next chunk:
    // what comes (the property's bytes; "none" when nothing is written).
    std::string Delete(long long nowMs) {
        port.properties.erase({kRequestor, kProperty});
        tobrin::PropertyDeleted(&server, kRequestor, kProperty, nowMs);
        auto it = port.properties.find({kRequestor, kProperty});
        return it == port.properties.end() ? "none" : it->second.data;
    }

    const tobrin::SelectionAtoms a = tobrin::NumberedSelectionAtoms();
    FakeSelectionPort port;
    SelectionServer server;
};

TEST_F(ServeTest, TransfersInProgressWhenTheSelectionIsLostAreFinishedWithinBounds) {
    // The requestor has the first chunk when another program takes the
    // selection at 1000 ms.
    ASSERT_EQ(Ask(a.utf8String, 0), kProperty);
    ASSERT_EQ(Value(kProperty).type, a.incr);
    ASSERT_EQ(Delete(10), "0123");
    tobrin::LoseSelection(&server, 1000);

    // It is asked again, by another requestor: refused, nothing written.
    const size_t changes = port.changes.size();
    tobrin::AnswerRequest(&server, {8, a.clipboard, a.utf8String, kProperty, 2000}, 1100);
    EXPECT_EQ(port.notices.back().property, kXNone);
    EXPECT_EQ(port.changes.size(), changes);

    struct Case {
        const char* name;
        long long first; // when the requestor first asks for more, and then
        long long every; // how often
        int deletes;     // how many times
        long long done;  // when the server has nothing more to do
    };
    const Case cases[] = {
        // The nine chunks left, then the empty one that ends the transfer.
        {"reads to the end", 1100, 100, 10, 2000},
        {"stops reading", 0, 0, 0, 10 + kTransferStallMs + 1},
        {"stops after one more chunk", 5000, 0, 1, 5000 + kTransferStallMs + 1},
        // Never more than kFinishMs after the loss, however steadily it reads.
        {"reads slowly", 9000, 8000, 7, 1000 + kFinishMs + 1},
    };
    const SelectionServer lost = server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = lost;
        long long now = 1000;
        for (int i = 0; i < c.deletes; ++i) {
            const long long at = c.first + i * c.every;
            for (; now < at; now += 500)
                ASSERT_FALSE(tobrin::ExpireTransfers(&server, now)) << now << " ms";
            now = at;
            ASSERT_FALSE(tobrin::ExpireTransfers(&server, now));
            EXPECT_EQ(Delete(now), server.utf8.substr(std::min<size_t>(4 + 4 * i, 40), 4));
        }
        for (; now < c.done - 1; now += 500)
            ASSERT_FALSE(tobrin::ExpireTransfers(&server, now)) << now << " ms";
        EXPECT_TRUE(tobrin::ExpireTransfers(&server, c.done));
        EXPECT_EQ(Delete(c.done + 1), "none") << "the transfer went on";
    }
}

TEST_F(ServeTest, AStalledTransferIsGivenUpAndTheSelectionKept) {
    ASSERT_EQ(Ask(a.string, 0), kProperty);
    ASSERT_EQ(Delete(10), "0123");
    EXPECT_FALSE(tobrin::ExpireTransfers(&server, 10 + kTransferStallMs));
    EXPECT_EQ(server.transfers.size(), 1u);
    EXPECT_FALSE(tobrin::ExpireTransfers(&server, 10 + kTransferStallMs + 1));
    EXPECT_TRUE(server.transfers.empty());
    EXPECT_EQ(Delete(20000), "none");
    // Asked again, it starts afresh.
    EXPECT_EQ(Ask(a.string, 20000), kProperty);
    EXPECT_EQ(Delete(20010), "0123");
}

TEST_F(ServeTest, ARequestWithoutTheMemoryToAnswerIsRefusedAndTheTextStillServed) {
    server.chunk = 64;
    port.PutAtoms(kRequestor, kProperty, a.atomPair, {a.utf8String, 101});
    port.bOutOfMemory = true;
    EXPECT_EQ(Ask(a.multiple, 0), kXNone);
    port.bOutOfMemory = false;
    EXPECT_EQ(Ask(a.multiple, 10), kProperty);
    EXPECT_EQ(Value(101).data, server.utf8);
    EXPECT_EQ(Ask(a.utf8String, 20), kProperty);
    EXPECT_EQ(Value(kProperty).data, server.utf8);
}

#if defined(TOBRIN_OWNER_EXE)

TEST(X11OwnerProgramTest, EndsWithItsStatusWhenMemoryRunsOut) {
#if defined(TOBRIN_TEST_ASAN)
    GTEST_SKIP() << "built with AddressSanitizer: it reserves more address space than any of "
                    "these limits, and its operator new ends the program instead of throwing";
#endif
    // 16 MB, past ASCII (so that each conversion makes a copy of its own).
    std::string text;
    while (text.size() < 16000000)
        text += "caf\xC3\xA9 <b>\xCE\xA9</b>\n";
    // The parts end with an empty line.
    const std::string input = std::to_string(text.size()) + "\n" + text + "\n";
    tobrin_test::ScopedTempCwd tmp;
    // No display: a text that fits is read and converted whole, and then
    // the program cannot take the selection (status 1). Under lower limits
    // memory runs out while it reads the text, or while it converts it (it
    // needs about 75 MiB in all).
    std::vector<int> statuses;
    for (unsigned limitMiB = 24; limitMiB <= 184; limitMiB += 16) {
        SCOPED_TRACE(std::to_string(limitMiB) + " MiB");
        tobrin_test::ProcessResult r = tobrin_test::RunProcess(
            {TOBRIN_OWNER_EXE}, {}, tmp.Path(), input, 60000, false, [limitMiB] {
                struct rlimit limit;
                limit.rlim_cur = limit.rlim_max = rlim_t(limitMiB) << 20;
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    _exit(126);
            });
        EXPECT_FALSE(r.bHung);
        EXPECT_TRUE(r.status == 3 || r.status == 1) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(r.out, "");
        if (!statuses.empty()) {
            EXPECT_TRUE(statuses.back() == 3 || r.status == 1) << "more memory, and it ran out";
        }
        statuses.push_back(r.status);
    }
    EXPECT_EQ(statuses.front(), 3);
    EXPECT_EQ(statuses.back(), 1);
}

#endif

} // namespace

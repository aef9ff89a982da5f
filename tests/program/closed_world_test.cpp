// A network map that is set is the whole world: in a private network namespace whose resolver
// is a listener of the test's own on 127.0.0.1:53, a lookup without a map reaches the listener,
// and none reaches it through a map that does not hold the name, nor through a blank map (which
// the program refuses at start).
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "private_network.h"
#include "second_user.h"
#include "temp_dir.h"
#include "tmux_session.h"

#include "engine_harness.h"

namespace {

const char kInsideVariable[] = "QUORVEL_PRIVATE_NET";

// Looks up a name with the map as it is; the error boxes it showed.
std::vector<std::string> BoxesOfALookup(EngineHarness& harness) {
    size_t before = harness.Boxes().size();
    EXPECT_TRUE(harness.Lookup("example.com"));
    harness.PumpUntil([&] { return harness.Boxes().size() >= before + 2; }, 5000);
    std::vector<std::string> boxes;
    for (size_t i = before; i < harness.Boxes().size(); i++) {
        boxes.push_back(harness.Boxes()[i].text + " / " + harness.Boxes()[i].caption);
    }
    return boxes;
}

const std::vector<std::string> kUnknownHost = {"Error #3: unknown host. / ConnectToSystem()",
                                               "Error #3: unknown host. / Connect()"};

// The part that runs inside the namespace, started by the test below.
TEST(DISABLED_ClosedWorldInside, NothingReachesTheResolverThroughASetMap) {
    const char* folder = std::getenv(kInsideVariable);
    if (folder == nullptr) {
        GTEST_SKIP() << "runs only inside the private network namespace ClosedWorld makes";
    }
    ASSERT_TRUE(UseResolverFile(std::string(folder) + "/resolv.conf")) << std::strerror(errno);
    ASSERT_TRUE(BringLoopbackUp()) << std::strerror(errno);
    CountingNameServer names;
    ASSERT_TRUE(names.started()) << std::strerror(errno);
    unsetenv("WINLAYER_NET_MAP");
    EngineHarness harness(0);

    // Without a map the resolver is asked, and the listener sees it.
    ASSERT_TRUE(winlayer::SetNetMap(""));
    EXPECT_EQ(BoxesOfALookup(harness), kUnknownHost);
    ASSERT_GT(names.reached(), 0) << "the listener saw nothing: the test would prove nothing";
    int control = names.reached();

    // A map that does not hold the name.
    ASSERT_TRUE(winlayer::SetNetMap("other.example.test:43=127.0.0.1:4343"));
    EXPECT_EQ(BoxesOfALookup(harness), kUnknownHost);

    // Blank maps: refused when read, and nothing resolves after.
    for (const char* blank : {"\n", "\r", "\v", "\f", "\t\n", " \t\r\n\v\f"}) {
        setenv("WINLAYER_NET_MAP", blank, 1);
        std::string error;
        EXPECT_FALSE(winlayer::LoadNetMapFromEnvironment(&error));
        EXPECT_NE(error.find("set but empty"), std::string::npos) << error;
        EXPECT_EQ(BoxesOfALookup(harness), kUnknownHost);
        // The built program stops at start.
        CommandResult run = RunCommand({"env", std::string("WINLAYER_NET_MAP=") + blank,
                                        "TERM=xterm", QUORVEL_BINARY_DIR "/quorvel"});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("set but empty"), std::string::npos) << run.output;
    }
    unsetenv("WINLAYER_NET_MAP");
    EXPECT_EQ(names.reached(), control) << "a name went to the resolver through a set map";
}

TEST(ClosedWorld, NoNameReachesTheResolverThroughASetMap) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "skipped when not run as root: the private network namespace needs unshare";
    }
    ScopedTempDir dir;
    std::ofstream(dir.File("resolv.conf"))
        << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    char self[PATH_MAX] = "";
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    CommandResult run = RunCommand(
        {"env", std::string(kInsideVariable) + "=" + dir.path(), "unshare", "-n", "-m", "--", self,
         "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_ClosedWorldInside.*"},
        60000);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace

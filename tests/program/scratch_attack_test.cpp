// Another user of the machine against the scratch file, in a temporary folder everyone may write
// to: while lookups run, they put a forged answer or a link to a file of the program's user in
// place of each scratch file they see, as fast as they can. Without the sticky bit the folder is
// refused (error 6, nothing asked, nothing listed); with it the program lists its own answer and
// writes nowhere else.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "script_server.h"
#include "second_user.h"
#include "temp_dir.h"
#include "wait_for.h"

#include "engine_harness.h"

extern char** environ;

namespace {

// In turn, a file of forged text or a link to the victim, renamed over each scratch file seen;
// on SIGTERM, the count of scratch files seen goes to FOLDER/.seen. A name whose file is gone by
// then gets the planted file, which a later lookup may find in its way.
const char kAttacker[] = R"(
my ($dir, $victim) = @ARGV;
my ($seen, $stop) = (0, 0);
$SIG{TERM} = sub { $stop = 1 };
open(my $ready, '>', "$dir/.ready") and close($ready);
while (!$stop) {
    opendir(my $folder, $dir) or next;
    for my $name (readdir $folder) {
        next unless $name =~ /^who[0-9A-F]+\.tmp$/;
        my $planted = "$dir/.planted" . $seen;
        if ($seen++ % 2) {
            symlink($victim, $planted);
        } elsif (open(my $forged, '>', $planted)) {
            print $forged "Domain Name: FORGED.BY.ATTACKER\r\n";
            close($forged);
        }
        rename($planted, "$dir/$name") or unlink($planted);
    }
    closedir($folder);
}
my $log;
open($log, '>', "$dir/.seen") and print $log "$seen\n";
)";

class Attacker {
public:
    Attacker(int uid, const std::string& folder, const std::string& victim) : folder_(folder) {
        std::string id = std::to_string(uid);
        std::vector<std::string> words = {"setpriv",        "--reuid=" + id, "--regid=" + id,
                                          "--clear-groups", "perl",          "-e",
                                          kAttacker,        folder,          victim};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "setpriv", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Attacker() { Stop(); }

    bool Ready() {
        return pid_ > 0 &&
               WaitFor([&] { return access((folder_ + "/.ready").c_str(), F_OK) == 0; }, 10000);
    }

    // Stops it; the number of scratch files it saw.
    int Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::ifstream in(folder_ + "/.seen");
        int seen = -1;
        in >> seen;
        return seen;
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
};

TEST(ScratchAttack, AnotherUserNeverForgesTheAnswerNorRedirectsItsWrite) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "skipped when not run as root: the second user needs setpriv";
    }
    int stranger = UnusedUid();
    ASSERT_GT(stranger, 0);
    const std::string answer = "Domain Name: EXAMPLE.COM\r\n";
    struct Case {
        const char* what;
        mode_t mode;
        bool refused;
    };
    const Case cases[] = {{"others may write", 0777, true},
                          {"others may write, sticky", 01777, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the second user reaches the folder
        std::string victim = dir.File("victim");
        std::ofstream(victim) << "precious\n";
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        std::string shared = dir.File("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);

        // A few milliseconds per answer, so that the scratch file is there to be seen.
        ScriptServer server({SendInChunks(answer, 9, 3), Close()});
        EngineHarness harness(server.port());
        harness.temp().PointAt(shared);
        Attacker attacker(stranger, shared, victim);
        ASSERT_TRUE(attacker.Ready());

        const int tries = 200;
        for (int i = 0; i < tries; i++) {
            ASSERT_TRUE(harness.Lookup("example.com")) << "try " << i;
            for (const std::string& entry : harness.Entries()) {
                ASSERT_EQ(entry.find("FORGED"), std::string::npos) << "try " << i;
            }
            if (c.refused) {
                ASSERT_TRUE(harness.PumpUntil(
                    [&] { return harness.Boxes().size() == static_cast<size_t>(i + 1); }, 5000));
                EXPECT_EQ(harness.Boxes().back().text, "Error #6: cannot open file.");
                EXPECT_TRUE(harness.Entries().empty()) << "try " << i;
            } else {
                ASSERT_EQ(harness.Entries(), std::vector<std::string>{"Domain Name: EXAMPLE.COM"})
                    << "try " << i;
                ASSERT_TRUE(harness.Boxes().empty()) << harness.Boxes()[0].text;
            }
        }
        int seen = attacker.Stop();
        if (c.refused) {
            EXPECT_EQ(seen, 0) << "no scratch file was ever made there";
            for (const std::string& query : server.Queries()) {
                EXPECT_EQ(query, "") << "nothing is asked without a file for the answer";
            }
        } else {
            EXPECT_GT(seen, 0) << "the attack saw no scratch file: it tested nothing";
            EXPECT_EQ(server.Queries().size(), static_cast<size_t>(tries));
        }
        EXPECT_EQ(ReadFileBytes(victim), "precious\n") << "written through a planted link";
        // What stays there is the attacker's: the program's own files are all gone.
        for (const std::string& name : FolderEntries(shared)) {
            struct stat info;
            ASSERT_EQ(lstat((shared + "/" + name).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, static_cast<uid_t>(stranger)) << name;
        }
    }
}

}  // namespace

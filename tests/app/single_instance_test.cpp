#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace lq {
namespace {

// Points XDG_RUNTIME_DIR at a folder of the test's for its lifetime.
struct RuntimeDir {
    fs::path dir = fs::temp_directory_path() / ("lq_run_" + std::to_string(::getpid()));
    std::string saved;
    bool had = false;
    RuntimeDir() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) had = true, saved = old;
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeDir() {
        if (had) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir);
    }
};

TEST(SingleInstance, TheLockLivesInTheUsersRuntimeFolderAndAnUnopenableOneIsAnError) {
    RuntimeDir run;
    const fs::path home = run.dir / "home";
    {
        SingleInstance first(home);
        ASSERT_EQ(first.raiseRunning(), SingleInstance::Start::First) << first.error();
        EXPECT_TRUE(fs::exists(run.dir / (first.name().toStdString() + ".lock")));
    }
    // Something that is not a lock file where the lock belongs: nobody runs, and saying
    // "already running" would keep the terminal from ever starting.
    SingleInstance blocked(home);
    fs::remove(run.dir / (blocked.name().toStdString() + ".lock"));
    fs::create_directories(run.dir / (blocked.name().toStdString() + ".lock"));
    EXPECT_EQ(blocked.raiseRunning(), SingleInstance::Start::LockError);
    EXPECT_FALSE(blocked.error().empty());
}

}  // namespace
}  // namespace lq

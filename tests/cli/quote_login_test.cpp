#include "cli/quote_login.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "setup/installation_setup.h"
#include "support/process.h"

namespace lq::cli {
namespace {

// A stock or futures build that runs out of memory leaves the terminal unusable: the command ends
// with the core's text (its loop stops on the failure, which is printed with exit code 1).
TEST(CliTerminal, AFatalCoreFailureEndsTheCommand) {
    test::TempDir dir;
    setenv("LUQIAO_KEY_FILE", (dir / "credentials.key").c_str(), 1);
    ASSERT_EQ(createInstallation(dir / "home", {}, nullptr), SetupResult::Created);
    CliTerminal terminal(Installation(dir / "home"), "quotes");
    ASSERT_FALSE(terminal.prompts.failure);
    terminal.frame->session().fatal("内存不够,系统退出!");
    ASSERT_TRUE(terminal.prompts.failure);
    EXPECT_EQ(*terminal.prompts.failure, "内存不够,系统退出!");
    unsetenv("LUQIAO_KEY_FILE");
}

}  // namespace
}  // namespace lq::cli

// The named lock behind the single-instance test, across processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/single_instance.h"

TEST(SingleInstance, SecondProcessCannotTakeAHeldName)
{
    ASSERT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_PROC_TEST"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 0: the child was refused, as a second instance must be.
        _exit(platform::TryHoldNamedLock(u"KZRQJ_PROC_TEST") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_OTHER_NAME"));
    EXPECT_FALSE(platform::TryHoldNamedLock(u""));
}

// A program that links the framework switches flows through the process's
// own context switch, not the platform's (which makes two system calls per
// switch), without naming it anywhere itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(ContextSwitchLink, SwapcontextInTheGlobalScopeIsNotThePlatforms) {
  void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  void *platform = dlsym(libc, "swapcontext");
  void *global = dlsym(RTLD_DEFAULT, "swapcontext");
  ASSERT_NE(global, nullptr);
  EXPECT_NE(global, platform);
  dlclose(libc);
}

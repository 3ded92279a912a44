/*
 * Checks that the replacement prolog runs the registered mod initializers around the translated
 * one, and that its registration row carries the right address. The initializers and the prolog
 * defined here append to one string, which records the order they ran in.
 */
#include "hle/mods/static_r_prolog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpu/cpu_context.h"
#include "hle/mods/mod_initializers.h"
#include "hle/mods/mods_registration.h"
#include "support/death_test_style.h"

namespace {
std::string g_order;
}  // namespace

// The translated prolog the replacement calls; the test binary links no guest that defines it.
void func_8055531C(CpuContext* ctx) { g_order += ctx->r[3] == 7 ? "prolog " : "wrong-context "; }

namespace {
// The body runs in a child process, so its registrations, its changes to g_order and the run-once
// state don't reach other tests; the exit code carries the verdict back.
TEST(StaticRProlog, RunsTheModInitializersAroundTheTranslatedProlog) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(
      {
        RecompMod::RegisterMemoryInitializer([] { g_order += "memory "; });
        RecompMod::RegisterPostRelInitializer([] { g_order += "post-REL "; });
        CpuContext ctx{};
        ctx.r[3] = 7;
        StaticRProlog_RecompModInit_8055531c(&ctx);
        StaticRProlog_RecompModInit_8055531c(&ctx);  // the initializers ran already
        std::exit(g_order == "memory prolog post-REL prolog " ? 0 : 1);
      },
      testing::ExitedWithCode(0), "Ran 1 recomp mod memory initializer\\(s\\)\n.*Ran 1 recomp mod post-REL");
}

TEST(StaticRProlog, IsRegisteredAtThePrologAddress) {
  const auto rows = ModsRegistrations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].guestAddress, 0x8055531Cu);
  EXPECT_STREQ(rows[0].name, "StaticRProlog_RecompModInit_8055531c");
}
}  // namespace

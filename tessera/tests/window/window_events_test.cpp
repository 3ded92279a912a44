// Reading the window's events: without a window nothing waits for one.
#include "tessera/window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {
using namespace std::chrono_literals;

TEST(WindowEvents, WithoutAWindowPollingReturnsAtOnceWhileSdlEventsRun) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Shared with the thread, which is detached and may outlive the test if polling never returns.
  auto polled = std::make_shared<std::promise<void>>();
  std::future<void> done = polled->get_future();
  std::thread([polled] {
    tessera::window::poll_events();
    polled->set_value();
  }).detach();
  // Turns a hang into a failure; joining the thread instead would block the whole test program.
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready) << "poll_events still waits for an event after 60 s";
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
}  // namespace

// The device-identity login: the user created on first use, re-login on expiry and the login's error texts.
#include <string>
#include <utility>

#include "support/session_fixture.h"

namespace quenbrisk_eos::testing {
namespace {

// Logs sessions in through the C interface and checks the user id, the ready flag, the error text
// and the number of SDK calls. Creating a session starts a chain that ticks carry on: a device
// credential, a login and, for a device without a user, the creation of one. An expiry notice
// starts the login again, and the user of the first login stays the reference for it.
TEST_F(SessionTest, LogsInAsTheDeviceUserWithTheDisplayName) {
  session = Create();
  EXPECT_STREQ(qnbr_eos_user_id(session), "");
  EXPECT_EQ(qnbr_eos_login_ready(session), 0);
  ASSERT_TRUE(TickUntil(qnbr_eos_login_ready));
  EXPECT_STREQ(qnbr_eos_user_id(session), eos_fake::kDeviceUser);
  EXPECT_EQ(eos_fake::LastDisplayName(), "Player");
  EXPECT_EQ(eos_fake::CallCount("EOS_Connect_CreateUser"), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, ADeviceWithoutUserGetsOneCreated) {
  eos_fake::SetUserRegistered(false);
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(eos_fake::CallCount("EOS_Connect_CreateUser"), 1);
  EXPECT_STREQ(qnbr_eos_user_id(session), eos_fake::kDeviceUser);
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, AnExistingDeviceIdStillLogsIn) {
  // Creating the credential now answers EOS_DuplicateNotAllowed, which the session must take as
  // success.
  eos_fake::SetDeviceIdExists(true);
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, ExpiryLogsInAgainAsTheSameUser) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  eos_fake::ExpireAuthentication();
  // The first tick delivers the expiry notice, and the second completes the login it started.
  Tick(2);
  EXPECT_EQ(eos_fake::CallCount("EOS_Connect_Login"), 2);
  EXPECT_EQ(qnbr_eos_login_ready(session), 1);
  EXPECT_STREQ(qnbr_eos_user_id(session), eos_fake::kDeviceUser);
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, ARelogInAsAnotherUserKeepsTheFirst) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // From here a login answers with a different user than the one the session has recorded.
  eos_fake::SetDeviceUser(eos_fake::kOtherUser);
  eos_fake::ExpireAuthentication();
  Tick(2);
  EXPECT_EQ(Error(), "Device identity changed during the session.");
  EXPECT_STREQ(qnbr_eos_user_id(session), eos_fake::kDeviceUser);
}

TEST_F(SessionTest, AnInvalidUserOnRelogInIsALoginFailure) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  eos_fake::SetUserRegistered(false);
  eos_fake::ExpireAuthentication();
  Tick(2);
  EXPECT_EQ(Error(), "Device login: EOS_InvalidUser");
  // EOS_InvalidUser leads to a new user only on the first login. On a later one it is reported as
  // an error.
  EXPECT_EQ(eos_fake::CallCount("EOS_Connect_CreateUser"), 0);
}

TEST_F(SessionTest, LoginFailuresAreRecordedWithTheSdkResult) {
  struct Case {
    const char* call;
    bool userRegistered;
    const char* error;
  };
  // The last row needs an unregistered user, because EOS_Connect_CreateUser is called only after a
  // login has answered EOS_InvalidUser.
  const Case cases[] = {
      {"EOS_Connect_CreateDeviceId", true, "Create device credential: EOS_LimitExceeded"},
      {"EOS_Connect_Login", true, "Device login: EOS_LimitExceeded"},
      {"EOS_Connect_CreateUser", false, "Create device user: EOS_LimitExceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    eos_fake::Reset();
    eos_fake::SetUserRegistered(c.userRegistered);
    eos_fake::ForceResult(c.call, EOS_LimitExceeded);
    session = Create();
    Tick(5);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(qnbr_eos_login_ready(session), 0);
    EXPECT_STREQ(qnbr_eos_user_id(session), "");
    EndSession();
  }
}

TEST_F(SessionTest, AnUnreadableUserIdIsEmpty) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // The id is turned into text when it is read, not at login, so a failure forced after the login
  // still shows.
  eos_fake::ForceResult("EOS_ProductUserId_ToString", EOS_LimitExceeded);
  EXPECT_STREQ(qnbr_eos_user_id(session), "");
}

}  // namespace
}  // namespace quenbrisk_eos::testing

/* A stand-in launcher: drives a session through the public header alone, as a C program linked with the
 * shared library. Against the fake SDK it logs in, hosts a lobby and waits for a peer that never comes. */
#include <stdio.h>
#include <string.h>

#include "quenbrisk_eos.h"

static int failed(const char* what, qnbr_eos_bridge* session) {
  fprintf(stderr, "stand-in launcher: %s (error \"%s\")\n", what, session ? qnbr_eos_error(session) : "");
  qnbr_eos_destroy(session);
  return 1;
}

static int tick_until(qnbr_eos_bridge* session, int (*ready)(const qnbr_eos_bridge*)) {
  for (int tick = 0; tick < 100 && !ready(session); ++tick)
    qnbr_eos_tick(session);
  return ready(session);
}

int main(void) {
  qnbr_eos_bridge* session =
      qnbr_eos_create("product", "sandbox", "deployment", "client", "secret", "/nonexistent-cache", "Launcher", 0);
  if (!session)
    return failed("no session", NULL);
  if (qnbr_eos_create("product", "sandbox", "deployment", "client", "secret", "/nonexistent-cache", "Second", 0))
    return failed("a second session was created", session);
  if (!tick_until(session, qnbr_eos_login_ready) || strlen(qnbr_eos_user_id(session)) != 32)
    return failed("no login", session);
  qnbr_eos_host(session);
  if (!tick_until(session, qnbr_eos_room_ready) || qnbr_eos_room_id(session)[0] == '\0')
    return failed("no lobby", session);
  unsigned char packet[1170] = {0};
  char received[1170];
  if (qnbr_eos_select_peer(session) != 0 || qnbr_eos_send(session, packet, sizeof packet) != -1 ||
      qnbr_eos_receive(session, received, sizeof received) != 0 || qnbr_eos_network(session) != 0)
    return failed("a peer without a second member", session);
  if (qnbr_eos_error(session)[0] != '\0')
    return failed("an error", session);
  qnbr_eos_destroy(session);
  puts("stand-in launcher: logged in, hosted a lobby, closed it");
  return 0;
}

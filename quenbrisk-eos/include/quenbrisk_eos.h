/* The online-session library: one two-player lobby and a reliable, ordered peer-to-peer channel for a launcher.
 * One session per process; call every function from one thread. Callbacks run only inside qnbr_eos_tick. */
#ifndef QUENBRISK_EOS_H
#define QUENBRISK_EOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QNBR_EOS_EXPORT __attribute__((visibility("default")))

typedef struct qnbr_eos_bridge qnbr_eos_bridge;

/* Null when a session exists already or the SDK cannot start. Starts the device-identity login. */
QNBR_EOS_EXPORT qnbr_eos_bridge* qnbr_eos_create(const char* productId, const char* sandboxId,
                                                 const char* deploymentId, const char* clientId,
                                                 const char* clientSecret, const char* cacheDirectory,
                                                 const char* displayName, int forceRelay);
/* Leaves or closes the lobby, waiting for that at most 3 seconds; null is ignored. */
QNBR_EOS_EXPORT void qnbr_eos_destroy(qnbr_eos_bridge* session);
QNBR_EOS_EXPORT void qnbr_eos_tick(qnbr_eos_bridge* session);

/* Texts stay valid until the session changes them or is destroyed; empty when there is none. */
QNBR_EOS_EXPORT const char* qnbr_eos_error(const qnbr_eos_bridge* session);
QNBR_EOS_EXPORT const char* qnbr_eos_room_id(const qnbr_eos_bridge* session);
/* Into a buffer of the calling thread, overwritten by its next call. */
QNBR_EOS_EXPORT const char* qnbr_eos_user_id(const qnbr_eos_bridge* session);

QNBR_EOS_EXPORT int qnbr_eos_login_ready(const qnbr_eos_bridge* session);
QNBR_EOS_EXPORT int qnbr_eos_room_ready(const qnbr_eos_bridge* session);
/* The network type of the established peer connection; 0 before. */
QNBR_EOS_EXPORT int qnbr_eos_network(const qnbr_eos_bridge* session);

/* Host a lobby, or join one; either is refused with the error "The session already has a lobby." while the
   session holds a lobby or is creating or joining one. */
QNBR_EOS_EXPORT void qnbr_eos_host(qnbr_eos_bridge* session);
QNBR_EOS_EXPORT void qnbr_eos_join(qnbr_eos_bridge* session, const char* lobbyId, const char* hostUserId);
/* 1 once the other lobby member is the peer, 0 while not yet or on error. */
QNBR_EOS_EXPORT int qnbr_eos_select_peer(qnbr_eos_bridge* session);

/* 1 sent, 0 outgoing queue full, -1 error (no peer, or a length outside 1 to 1,170). */
QNBR_EOS_EXPORT int qnbr_eos_send(qnbr_eos_bridge* session, const void* data, uint32_t length);
/* Bytes received from the peer, 0 when nothing (or a packet not from the peer) was taken, -1 error (a null
 * buffer gives -1 without taking a packet or changing the error text). */
QNBR_EOS_EXPORT int qnbr_eos_receive(qnbr_eos_bridge* session, void* buffer, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif

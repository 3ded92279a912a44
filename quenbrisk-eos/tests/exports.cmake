# Fails unless LIBRARY defines exactly the fourteen exports of the public header as its dynamic symbols.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]+\n" symbols "${listing}")
list(TRANSFORM symbols STRIP)
list(SORT symbols)
set(expected qnbr_eos_create qnbr_eos_destroy qnbr_eos_error qnbr_eos_host qnbr_eos_join qnbr_eos_login_ready
    qnbr_eos_network qnbr_eos_receive qnbr_eos_room_id qnbr_eos_room_ready qnbr_eos_select_peer qnbr_eos_send
    qnbr_eos_tick qnbr_eos_user_id)
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "exports differ: ${symbols}")
endif()

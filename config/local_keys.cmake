# Makes, once per build folder, the minisign key pair that signs local update
# packages and the TLS certificate of the stand-in's update server.
find_program(MINISIGN minisign REQUIRED)
find_program(OPENSSL_PROGRAM openssl REQUIRED)
file(MAKE_DIRECTORY "${TT_STANDIN_KEY_DIR}")

if(NOT EXISTS "${TT_STANDIN_KEY_DIR}/update.pub")
  execute_process(
    COMMAND ${MINISIGN} -G -W -f -p "${TT_STANDIN_KEY_DIR}/update.pub" -s "${TT_STANDIN_KEY_DIR}/update.key"
    RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "minisign could not make the local update key")
  endif()
endif()
# Base64 of the whole public-key file, as the update settings carry it.
execute_process(COMMAND base64 -w0 "${TT_STANDIN_KEY_DIR}/update.pub" OUTPUT_VARIABLE TT_LOCAL_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)

if(NOT EXISTS "${TT_STANDIN_KEY_DIR}/update-server.crt")
  execute_process(
    COMMAND ${OPENSSL_PROGRAM} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650
      -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
      -keyout "${TT_STANDIN_KEY_DIR}/update-server.key" -out "${TT_STANDIN_KEY_DIR}/update-server.crt"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the stand-in certificate")
  endif()
endif()

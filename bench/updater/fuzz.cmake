# libFuzzer targets for the readers of outside input: manifest, base64 and
# minisign key/signature. They need clang; each run is bounded in time.
find_program(CLANGXX clang++)
set(UPDATER_FUZZ_SECONDS 60 CACHE STRING "Seconds of each fuzz run of fuzz-updater")
if(NOT CLANGXX)
  return()
endif()
set(fuzz_sources
  ${CMAKE_SOURCE_DIR}/framework/plugins/updater/address.cpp
  ${CMAKE_SOURCE_DIR}/framework/plugins/updater/base64.cpp
  ${CMAKE_SOURCE_DIR}/framework/plugins/updater/manifest.cpp
  ${CMAKE_SOURCE_DIR}/framework/plugins/updater/signature.cpp
  ${CMAKE_SOURCE_DIR}/framework/core/semantic_version.cpp
  ${CMAKE_SOURCE_DIR}/framework/core/utf8_text.cpp)
set(fuzz_folder ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(fuzz_runs)
foreach(target manifest base64 minisign)
  set(binary ${fuzz_folder}/fuzz_${target})
  add_custom_command(OUTPUT ${binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_folder}/corpus_${target}
    COMMAND ${CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
      -I${CMAKE_SOURCE_DIR}/framework/result/include -I${CMAKE_SOURCE_DIR}/framework/os/include
      -I${CMAKE_SOURCE_DIR}/framework/core/include -I${CMAKE_SOURCE_DIR}/framework/plugins/updater/include
      -I${TL_EXPECTED_INCLUDE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${target}.cpp ${fuzz_sources}
      -lcurl -lsodium -o ${binary}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${target}.cpp ${fuzz_sources}
    COMMENT "Building the ${target} fuzzer with clang")
  list(APPEND fuzz_runs
    COMMAND ${binary} -max_total_time=${UPDATER_FUZZ_SECONDS} -max_len=4096 -print_final_stats=1
      ${fuzz_folder}/corpus_${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds/${target})
  list(APPEND fuzz_binaries ${binary})
endforeach()
add_custom_target(fuzz-updater ${fuzz_runs} DEPENDS ${fuzz_binaries} USES_TERMINAL
  COMMENT "Fuzzing the manifest, base64 and minisign readers, ${UPDATER_FUZZ_SECONDS} s each")

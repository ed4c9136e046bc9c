# The sanitizer build (scripts/test.sh, scripts/fuzz.sh): AddressSanitizer and
# UndefinedBehaviorSanitizer on every object, and any finding ends the program.
# With clang the objects also carry the coverage that libFuzzer steers by, so
# the fuzz targets (fuzz/) link the same libraries the tests run; a program
# without libFuzzer runs that coverage as no-ops.
option(TT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(TT_FUZZ_TARGETS OFF)
if(NOT TT_SANITIZE)
  return()
endif()
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(TT_FUZZ_TARGETS ON)
endif()

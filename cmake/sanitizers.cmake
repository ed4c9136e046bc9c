# The sanitizer build (scripts/test.sh, scripts/fuzz.sh): AddressSanitizer and
# UndefinedBehaviorSanitizer on every object, and any finding ends the program.
# With clang the objects also carry the coverage that libFuzzer steers by, so
# the fuzz targets (fuzz/) link the same libraries the tests run; a program
# without libFuzzer runs that coverage as no-ops.
option(TT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(TT_FUZZ_TARGETS OFF)

# For the folder of the tests: their own code needs neither optimisation nor
# fuzzing coverage under the sanitizers; both only lengthen the build.
function(tt_plain_test_code)
  if(NOT TT_SANITIZE)
    return()
  endif()
  get_property(options DIRECTORY PROPERTY COMPILE_OPTIONS)
  list(REMOVE_ITEM options -fsanitize=fuzzer-no-link)
  list(APPEND options -O0)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${options})
endfunction()

if(NOT TT_SANITIZE)
  return()
endif()
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# Assertions stay on. Line tables are all the sanitizers' reports need, and far
# cheaper to build than full debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(TT_FUZZ_TARGETS ON)
endif()

# Whole-build sanitizer flags, so that every object (tests included) is instrumented.
if(TAVRO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TAVRO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TAVRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRO_SANITIZE must be '', 'address' or 'thread'")
endif()

# Fuzzing instruments the whole core; only the harnesses link libFuzzer's main.
if(TAVRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

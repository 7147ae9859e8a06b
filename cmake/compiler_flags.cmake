# Warnings are errors on both toolchains.
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wundef)

option(NERIFON_SANITIZE "Build the host with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NERIFON_SANITIZE AND NOT NERIFON_TARGET)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library with libFuzzer's coverage hooks and
# the sanitizers; the fuzz targets themselves link libFuzzer.
option(NERIFON_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(NERIFON_FUZZ AND NOT NERIFON_TARGET)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()


# The chip build carries its debug information, for a debugger on the image
# (the emulated core's GDB server or a probe); the code and the flashed bytes
# are the same without it.
if(NERIFON_TARGET)
  add_compile_options(-g)
endif()

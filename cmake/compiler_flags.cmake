# Warnings are errors on both toolchains.
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wundef)

option(NERIFON_SANITIZE "Build the host with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NERIFON_SANITIZE AND NOT NERIFON_TARGET)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

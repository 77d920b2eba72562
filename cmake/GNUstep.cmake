# Objective-C++ against GNUstep Base, set up once for the whole tree.
#
# GCC's Objective-C runtime (libobjc) is the one GNUstep Base is built on:
# Objective-C++ is compiled with its front end, g++, whatever compiles the C++.
if(NOT CMAKE_OBJCXX_COMPILER)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})
  else()
    find_program(CMAKE_OBJCXX_COMPILER g++ REQUIRED)
  endif()
endif()
enable_language(OBJCXX)

# Foundation's compile and link flags, from gnustep-config. Dropped: -MMD -MP
# and -I., which would write dependency files into and search the current
# folder, and the warning, debugging and optimisation flags, which the build
# sets itself. The header folders come in as system headers (they warn under
# -Wall -Wextra).
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags OUTPUT_VARIABLE gnustep_objc_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GNUSTEP_CONFIG} --base-libs OUTPUT_VARIABLE gnustep_base_libs
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(gnustep_objc_flags UNIX_COMMAND "${gnustep_objc_flags}")
separate_arguments(gnustep_base_libs UNIX_COMMAND "${gnustep_base_libs}")
set(gnustep_compile_options "")
foreach(flag IN LISTS gnustep_objc_flags)
  if(flag MATCHES "^-I(.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL ".")
      list(APPEND gnustep_compile_options "SHELL:-isystem ${CMAKE_MATCH_1}")
    endif()
  elseif(NOT flag MATCHES "^(-MMD|-MP|-W.*|-g|-O[0-9s]?)$")
    list(APPEND gnustep_compile_options ${flag})
  endif()
endforeach()

# Everything that compiles Objective-C++ against Foundation links this.
# CMake knows no language-standard flags for g++'s Objective-C++: given here.
add_library(orvex_gnustep INTERFACE)
target_compile_options(orvex_gnustep INTERFACE "$<$<COMPILE_LANGUAGE:OBJCXX>:-std=c++20;${gnustep_compile_options}>")
target_link_libraries(orvex_gnustep INTERFACE ${gnustep_base_libs})

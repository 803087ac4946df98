# Strict POSIX: the sources are held to what POSIX offers, so that a call that
# exists only on GNU systems fails here rather than on the Mac. glibc hides
# its extensions once _GNU_SOURCE is gone and the POSIX level is named; a
# source that truly needs one asks for it itself, before any header.
#
# Only g++ on glibc: the prelude declares what libstdc++'s own headers take
# from glibc's extensions.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux"))
  return()
endif()

set(TESSARINE_STRICT_POSIX_OPTIONS -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700)
set(TESSARINE_STRICT_POSIX_PRELUDE ${CMAKE_CURRENT_LIST_DIR}/strict_posix_prelude.hpp)

# tessarine_strict_posix(TARGET): builds TARGET's own sources that way.
function(tessarine_strict_posix target)
  target_compile_options(${target} PRIVATE ${TESSARINE_STRICT_POSIX_OPTIONS}
                         "SHELL:-include ${TESSARINE_STRICT_POSIX_PRELUDE}")
endfunction()

# Every source of the program outside the window backend, and the release
# tool, compiled that way as the build compiles them (syntax only):
#   cmake --build BUILD_DIR --target strict_posix_check
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(strict_posix_check
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check-strict-posix.py
          --compile-commands ${CMAKE_BINARY_DIR}/compile_commands.json
          --source-dir ${CMAKE_SOURCE_DIR}
          --prelude ${TESSARINE_STRICT_POSIX_PRELUDE}
          -- ${TESSARINE_STRICT_POSIX_OPTIONS}
  COMMENT "Compiling every source outside the window with strict POSIX"
  USES_TERMINAL VERBATIM)

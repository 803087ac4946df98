# Apple availability: the sources compiled, syntax only, against libc++'s
# headers with the markings of Apple's C++ library turned on for the oldest
# macOS the program runs on (tools/check-apple-availability.py):
#   cmake --build BUILD_DIR --target apple_availability_check
# Only where a libc++ build runs elsewhere than on a Mac: Xcode's own libc++
# marks these itself.
if(APPLE OR NOT TESSARINE_USES_LIBCXX OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(apple_availability_check
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check-apple-availability.py
          --compile-commands ${CMAKE_BINARY_DIR}/compile_commands.json
          --source-dir ${CMAKE_SOURCE_DIR}
          --wrapper-dir ${CMAKE_CURRENT_LIST_DIR}/apple_availability
          --macos ${CMAKE_OSX_DEPLOYMENT_TARGET}
  COMMENT "Compiling every source outside the window against libc++ marked as for macOS ${CMAKE_OSX_DEPLOYMENT_TARGET}"
  USES_TERMINAL VERBATIM)

# The Mac build's own parts (docs/mac.md, "The Mac build" in the README).
# NOTE: no Mac is among this project's machines: what this file asks of Apple's
# toolchain has not yet been run. .github/workflows/mac.yml runs it on a Mac.

# Keep-awake is Objective-C++; no other build needs a compiler for it.
enable_language(OBJCXX)

# libcurl is macOS's own, in /usr/lib, linked through the SDK's stub: a libcurl built with OpenSSL has no certificates to trust on a Mac,
# while macOS's does TLS with Secure Transport, which trusts what the Mac
# trusts (the Keychain), and is kept up to date by macOS. The program checks
# at its first request that requests go through Secure Transport
# (platform::curl::REQUIRED_TLS). macOS 12's libcurl is older than 7.85,
# which named the allowed protocols as text: the program then sets them as
# bit masks (src/platform/curl_setup.cpp); 7.66.0 is the oldest it accepts.
# tessarine_mac_system_curl(OUT): a target that links it, named in OUT.
function(tessarine_mac_system_curl out)
  set(sdk "${CMAKE_OSX_SYSROOT}")
  if(NOT IS_DIRECTORY "${sdk}")
    execute_process(COMMAND xcrun --sdk macosx --show-sdk-path OUTPUT_VARIABLE sdk OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(stub "${sdk}/usr/lib/libcurl.tbd")
  if(NOT EXISTS "${stub}")
    message(FATAL_ERROR "macOS's libcurl is not in the SDK at ${sdk} (no usr/lib/libcurl.tbd). "
            "Install Xcode or its command line tools, or name the SDK with CMAKE_OSX_SYSROOT.")
  endif()
  add_library(tessarine_system_curl INTERFACE)
  target_link_libraries(tessarine_system_curl INTERFACE "${stub}")
  set(${out} tessarine_system_curl PARENT_SCOPE)
endfunction()

# tessarine_mac_platform_sources(LIST): the stand-ins in LIST replaced by the
# Mac's own files.
function(tessarine_mac_platform_sources list)
  set(sources ${${list}})
  list(FILTER sources EXCLUDE REGEX ".*/(machine_arch|system_proxy_environment|keep_awake|process_list)\\.cpp$")
  list(APPEND sources ${PROJECT_SOURCE_DIR}/src/platform/machine_arch_mac.cpp
       ${PROJECT_SOURCE_DIR}/src/platform/system_proxy_mac.cpp
       ${PROJECT_SOURCE_DIR}/src/platform/process_list_mac.cpp
       ${PROJECT_SOURCE_DIR}/src/platform/keep_awake_mac.mm)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/keep_awake_mac.mm PROPERTIES
                              COMPILE_OPTIONS -fobjc-arc)
  set(${list} ${sources} PARENT_SCOPE)
endfunction()

# tessarine_mac_link_frameworks(TARGET): what the Mac's own files call.
function(tessarine_mac_link_frameworks target)
  target_link_libraries(${target} PRIVATE "-framework Foundation" "-framework CoreFoundation"
                        "-framework CFNetwork")
endfunction()

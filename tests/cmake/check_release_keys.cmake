cmake_minimum_required(VERSION 3.25)
# Runs configuring's check of the release keys on KEYS and RETIRED (lists
# separated by ",", since ctest splits arguments at ";"), as
# cmake -DKEYS=... -DRETIRED=... -P check_release_keys.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/release_keys.cmake)
string(REPLACE "," ";" keys "${KEYS}")
string(REPLACE "," ";" retired "${RETIRED}")
tessarine_check_release_keys("${keys}" "${retired}")
message(STATUS "release keys accepted")

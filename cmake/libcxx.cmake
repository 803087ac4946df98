# Builds with clang 16 and LLVM's C++ library, libc++, which is the library
# the Mac build uses: whatever it lacks fails here, on Linux, first.
#   cmake -S . -B build-libcxx -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/libcxx.cmake -DTESSARINE_WINDOW=OFF ...
# Libraries built for GNU's C++ library cannot be linked in: the build then
# takes fmt header-only and makes GoogleTest from its sources (CMakeLists.txt).
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
# Compiling and linking alike: CMake links C++ with the compile flags.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")

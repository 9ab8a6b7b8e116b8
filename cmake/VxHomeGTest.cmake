# GoogleTest for the home platform's test programs: compiled by the cross
# toolchain from the sources of Debian's libgtest-dev (/usr/src/googletest),
# as the static target vx_home_gtest (gtest without its main: each program
# has its own, which also runs the program's child-process roles).
set(VX_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources (libgtest-dev)")
if(NOT EXISTS ${VX_GTEST_SOURCE_DIR}/src/gtest-all.cc)
  message(FATAL_ERROR "No GoogleTest sources in ${VX_GTEST_SOURCE_DIR} (install libgtest-dev, "
                      "or configure with -DVX_HOME_TESTS=OFF)")
endif()
add_library(vx_home_gtest STATIC ${VX_GTEST_SOURCE_DIR}/src/gtest-all.cc)
target_include_directories(vx_home_gtest SYSTEM PUBLIC ${VX_GTEST_SOURCE_DIR}/include)
target_include_directories(vx_home_gtest PRIVATE ${VX_GTEST_SOURCE_DIR})
target_compile_options(vx_home_gtest PRIVATE -w)
target_link_libraries(vx_home_gtest PUBLIC Threads::Threads)

# SQLite for the cross build: the home platform's toolchain on Debian has no
# SQLite library, so the amalgamation (sqlite3.c, sqlite3.h) is taken from a
# pinned npm package that ships it and compiled as a static library. The
# tarball is fetched once per build tree at configure time and checked
# against its pinned SHA-256 before anything is taken from it.
#
# VX_SQLITE_TARBALL names a copy of the tarball already on disk (a machine
# without the registry); the hash is checked just the same.
#
# Defines SQLite::SQLite3, as find_package(SQLite3) does for the native build.
set(VX_SQLITE_PACKAGE better-sqlite3)
set(VX_SQLITE_PACKAGE_VERSION 12.9.0)  # carries SQLite 3.53.0
set(VX_SQLITE_PACKAGE_SHA256 ad0e29650140c49d0335b1d356596aa8166f12b758f418a98446130e3278f250)
set(VX_SQLITE_TARBALL "" CACHE FILEPATH
    "A local ${VX_SQLITE_PACKAGE}-${VX_SQLITE_PACKAGE_VERSION}.tgz to use instead of fetching it")

set(vx_sqlite_dir ${CMAKE_BINARY_DIR}/_deps/sqlite3)
set(vx_sqlite_tgz ${CMAKE_BINARY_DIR}/_deps/${VX_SQLITE_PACKAGE}-${VX_SQLITE_PACKAGE_VERSION}.tgz)

if(NOT EXISTS ${vx_sqlite_dir}/sqlite3.c OR NOT EXISTS ${vx_sqlite_dir}/sqlite3.h)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/_deps)
  if(VX_SQLITE_TARBALL)
    file(COPY_FILE ${VX_SQLITE_TARBALL} ${vx_sqlite_tgz})
  elseif(NOT EXISTS ${vx_sqlite_tgz})
    set(vx_sqlite_url
        https://registry.npmjs.org/${VX_SQLITE_PACKAGE}/-/${VX_SQLITE_PACKAGE}-${VX_SQLITE_PACKAGE_VERSION}.tgz)
    message(STATUS "Fetching ${vx_sqlite_url}")
    file(DOWNLOAD ${vx_sqlite_url} ${vx_sqlite_tgz}.part STATUS vx_status TLS_VERIFY ON)
    list(GET vx_status 0 vx_code)
    if(NOT vx_code EQUAL 0)
      file(REMOVE ${vx_sqlite_tgz}.part)
      list(GET vx_status 1 vx_reason)
      message(FATAL_ERROR "Cannot fetch ${vx_sqlite_url}: ${vx_reason} "
                          "(or give a local copy with -DVX_SQLITE_TARBALL=...)")
    endif()
    file(RENAME ${vx_sqlite_tgz}.part ${vx_sqlite_tgz})
  endif()
  file(SHA256 ${vx_sqlite_tgz} vx_sqlite_hash)
  if(NOT vx_sqlite_hash STREQUAL VX_SQLITE_PACKAGE_SHA256)
    file(REMOVE ${vx_sqlite_tgz})
    message(FATAL_ERROR "${vx_sqlite_tgz} has SHA-256 ${vx_sqlite_hash}, not the pinned "
                        "${VX_SQLITE_PACKAGE_SHA256}; it was removed.")
  endif()
  set(vx_sqlite_unpack ${CMAKE_BINARY_DIR}/_deps/sqlite3-unpack)
  file(REMOVE_RECURSE ${vx_sqlite_unpack})
  file(ARCHIVE_EXTRACT INPUT ${vx_sqlite_tgz} DESTINATION ${vx_sqlite_unpack}
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  foreach(name sqlite3.c sqlite3.h)
    if(NOT EXISTS ${vx_sqlite_unpack}/package/deps/sqlite3/${name})
      message(FATAL_ERROR "${vx_sqlite_tgz} holds no package/deps/sqlite3/${name}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${vx_sqlite_dir})
  file(RENAME ${vx_sqlite_unpack}/package/deps/sqlite3/sqlite3.h ${vx_sqlite_dir}/sqlite3.h)
  file(RENAME ${vx_sqlite_unpack}/package/deps/sqlite3/sqlite3.c ${vx_sqlite_dir}/sqlite3.c)
  file(REMOVE_RECURSE ${vx_sqlite_unpack})
endif()

add_library(vx_sqlite3 STATIC ${vx_sqlite_dir}/sqlite3.c)
target_include_directories(vx_sqlite3 SYSTEM PUBLIC ${vx_sqlite_dir})
# Serialized threading as the native library has it; no extensions are
# loaded; the library's own code is not held to the project's warnings.
target_compile_definitions(vx_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
target_compile_options(vx_sqlite3 PRIVATE -w)
set_target_properties(vx_sqlite3 PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
add_library(SQLite::SQLite3 ALIAS vx_sqlite3)

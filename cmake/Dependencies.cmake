# Every dependency comes from the distribution's packages; none is vendored.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(OSIP2 REQUIRED IMPORTED_TARGET libosip2)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

if(XENOLINK_TESTS AND NOT XENOLINK_LIBRARY_ONLY)
  find_package(GTest REQUIRED)
endif()

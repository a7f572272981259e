# cmake --install gives the headers, both libraries and a package that find_package(Xenolink) finds:
#   find_package(Xenolink REQUIRED)
#   target_link_libraries(host PRIVATE Xenolink::Xenolink)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/xenolink DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS XenolinkPlatform Xenolink EXPORT XenolinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT XenolinkTargets NAMESPACE Xenolink:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Xenolink)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/XenolinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/XenolinkConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Xenolink)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/XenolinkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XenolinkConfig.cmake ${PROJECT_BINARY_DIR}/XenolinkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Xenolink)

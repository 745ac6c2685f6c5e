include(CMakePackageConfigHelpers)
install(TARGETS vexo32 EXPORT vexoTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vexo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vexo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/vexoTargets.cmake\")\n")
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vexoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
configure_file(cmake/vexo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

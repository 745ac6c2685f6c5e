include(CMakePackageConfigHelpers)
install(TARGETS vexo32 EXPORT vexoTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vexo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vexo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A program that defines classes exports its symbols, so that the kernel
# finds their register and method procedures in it: vexo::exports says so
# (a missing export would show only at run time).
add_library(vexo_exports INTERFACE)
target_link_options(vexo_exports INTERFACE "LINKER:--export-dynamic")
set_target_properties(vexo_exports PROPERTIES EXPORT_NAME exports)
install(TARGETS vexo_exports EXPORT vexoTargets)

install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/vexoTargets.cmake\")\n")
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexoConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vexoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)

# pkg-config files that find the installation wherever it was put
# (cmake --install --prefix P): the prefix is taken from the file's own place.
file(RELATIVE_PATH VEXO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VEXO_PC_TO_PREFIX "${VEXO_PC_TO_PREFIX}")
foreach(pc vexo vexo-export)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

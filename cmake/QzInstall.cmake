# Install rules: the shared library, the public header, a CMake package config
# (find_package(qzlpr) gives qzlpr::qzlpr) and a relocatable pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS qzlpr EXPORT qzlprTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The model trial's helper, where the library looks for it (platform/trial/qzModelTrial.h).
install(TARGETS qzlpr_trial RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qzlpr)
install(FILES ${PROJECT_SOURCE_DIR}/include/qz_lpr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qzlprTargets NAMESPACE qzlpr:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qzlpr)

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qzlprConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/qzlprTargets.cmake\")\n")
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/qzlprConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/qzlprConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qzlpr)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qzlprConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qzlprConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/qzlprConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qzlpr)

# pkg-config: paths relative to the .pc file's own location, so the tree can move.
file(RELATIVE_PATH QZ_PC_TO_PREFIX
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qzlpr.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qzlpr.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qzlpr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

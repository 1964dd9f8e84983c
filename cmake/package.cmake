# The release package, `cmake --build --preset windows --target package`: a ZIP of both Windows
# programs, the SHA-256 sums of both and the administrator's guide (docs/deployment.md).
#
# Orbhelm.exe is the 32-bit build of the same sources: installing (and so packaging) builds it
# in the windows32 preset's folder, configuring that on a clean tree, so that the one command
# packages both programs. The sums are taken of the installed files.
install(TARGETS Orbhelm64 RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/deployment.md DESTINATION .)
install(CODE "
    set(ORBHELM_CMAKE \"${CMAKE_COMMAND}\")
    set(ORBHELM_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(ORBHELM_BUILD32_DIR \"${PROJECT_SOURCE_DIR}/build/windows32\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install-windows32.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Orbhelm)
set(CPACK_PACKAGE_VENDOR Brenlow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Orbhelm-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

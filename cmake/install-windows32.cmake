# Part of installing the Windows programs (cmake/package.cmake): builds the 32-bit Orbhelm.exe
# in the windows32 preset's folder (configuring it first on a clean tree), installs it beside
# Orbhelm64.exe and writes SHA256SUMS.txt for both, in the form that `sha256sum -c` reads
# ("<sum>  <file>").
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

if(NOT EXISTS "${ORBHELM_BUILD32_DIR}/CMakeCache.txt")
    execute_process(COMMAND "${ORBHELM_CMAKE}" --preset windows32
                    WORKING_DIRECTORY "${ORBHELM_SOURCE_DIR}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The windows32 preset could not be configured")
    endif()
endif()
execute_process(COMMAND "${ORBHELM_CMAKE}" --build "${ORBHELM_BUILD32_DIR}" --target Orbhelm
                        --parallel 2
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The 32-bit Orbhelm.exe could not be built in ${ORBHELM_BUILD32_DIR}")
endif()
file(INSTALL "${ORBHELM_BUILD32_DIR}/src/Orbhelm.exe" DESTINATION "${destination}"
     USE_SOURCE_PERMISSIONS)

set(sums "")
foreach(program Orbhelm.exe Orbhelm64.exe)
    file(SHA256 "${destination}/${program}" sum)
    string(APPEND sums "${sum}  ${program}\n")
endforeach()
message(STATUS "Writing: ${destination}/SHA256SUMS.txt")
file(WRITE "${destination}/SHA256SUMS.txt" "${sums}")

# uPlot, the dashboard's chart library, from the npm registry at configure time: the pinned
# release is packed once into the build tree, checked against its SHA-512 and unpacked.
# Sets UPLOT_DIST to the folder holding uPlot.iife.min.js and uPlot.min.css.
set(UPLOT_VERSION 1.6.32)
set(UPLOT_SHA512 2883159c6ebccefbb95d751b0b82d010f9e1c0ec41b8bc96d401eda66e882935c89a46cb824332fa369b8cb8122cc6ac36e186cd09bf7a9ded3a4c93c6989023)
set(UPLOT_ROOT ${CMAKE_BINARY_DIR}/_npm/uplot-${UPLOT_VERSION})
set(UPLOT_DIST ${UPLOT_ROOT}/package/dist)

if(NOT EXISTS ${UPLOT_DIST}/uPlot.iife.min.js)
  find_program(NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${UPLOT_ROOT})
  execute_process(COMMAND ${NPM} pack --silent uplot@${UPLOT_VERSION}
                  WORKING_DIRECTORY ${UPLOT_ROOT} RESULT_VARIABLE packed OUTPUT_QUIET)
  set(tarball ${UPLOT_ROOT}/uplot-${UPLOT_VERSION}.tgz)
  if(NOT packed EQUAL 0 OR NOT EXISTS ${tarball})
    message(FATAL_ERROR "npm pack uplot@${UPLOT_VERSION} failed")
  endif()
  file(SHA512 ${tarball} got)
  if(NOT got STREQUAL UPLOT_SHA512)
    message(FATAL_ERROR "uplot-${UPLOT_VERSION}.tgz: SHA-512 ${got} is not the pinned one")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${UPLOT_ROOT})
endif()

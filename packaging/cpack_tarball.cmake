# CPack's External step: the release tarball from the staged (and stripped) program and helper.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/tessary")
list(FILTER staged INCLUDE REGEX "/bin/tessary$")
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged bin/tessary under ${CPACK_TEMPORARY_DIRECTORY}, found: ${staged}")
endif()
get_filename_component(bin_dir "${staged}" DIRECTORY)
execute_process(
  COMMAND "${CPACK_TESSARY_MAKE_PACKAGE}" "${CPACK_PACKAGE_VERSION}" "${CPACK_TESSARY_ARCH}"
          "${bin_dir}/tessary" "${bin_dir}/tessary-pdftext" "${CPACK_TESSARY_OUTPUT_DIR}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-package.sh failed: ${failed}")
endif()

# Adds the listed subdirectories of the current folder. A folder beside them
# with a CMakeLists.txt that the list leaves out is a configure error, so no
# part of the build drops out unseen.
function(nerifon_add_subdirectories)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(f ${present})
    get_filename_component(d ${f} DIRECTORY)
    if(NOT d IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${d} has a CMakeLists.txt that ${CMAKE_CURRENT_LIST_FILE} does not list")
    endif()
  endforeach()
  foreach(d ${ARGN})
    add_subdirectory(${d})
  endforeach()
endfunction()

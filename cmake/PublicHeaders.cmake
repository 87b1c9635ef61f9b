# Each library target names its public headers; they go into an include folder of its own: a
# folder of the build tree that holds links to those headers alone, under the names they are
# included by ("identifier/Errors.h"). A file sees the public headers of the targets it links and
# no others, so an include the layers do not allow (identifier/ into records/) fails to build, and
# so does one of another target's private header (identifier/SystemQueries.h from records/).

# FILES (full paths) as ROOT/FOLDER/<name>, and nothing else under ROOT/FOLDER (a target whose
# sources lie in several folders calls it for each).
function(tarnik_link_headers root folder)
  file(REMOVE_RECURSE ${root}/${folder})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    file(CREATE_LINK ${file} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
endfunction()

# tarnik_include_root(TARGET FOLDER FILES...): FILES (full paths) as FOLDER/<name> for TARGET
# and what links it.
function(tarnik_include_root target folder)
  tarnik_link_headers(${PROJECT_BINARY_DIR}/include/${target} ${folder} ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# tarnik_headers(TARGET [FOLDER SUBFOLDER] PUBLIC HEADER... [OTHERS HEADER...]): the headers of
# the current source folder (or of SUBFOLDER in it), under the folder's path from the top of the
# sources. Those named PUBLIC are for TARGET and what links it; every other header of the folder
# but the OTHERS (another target's of the same folder) is private, for TARGET's own sources alone,
# and lent to the target's own unit tests, which name it, by the interface target
# TARGET_private_headers. An interface target gives its PUBLIC headers and nothing else; a target
# whose sources lie in several folders names each folder's in a call of its own.
function(tarnik_headers target)
  cmake_parse_arguments(arg "" "FOLDER" "PUBLIC;OTHERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(arg_FOLDER)
    set(dir ${dir}/${arg_FOLDER})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(public)
  foreach(name IN LISTS arg_PUBLIC)
    if(NOT EXISTS ${dir}/${name})
      message(FATAL_ERROR "${target}: the public header ${folder}/${name} does not exist")
    endif()
    list(APPEND public ${dir}/${name})
  endforeach()
  set(private ${headers})
  foreach(name IN LISTS arg_PUBLIC arg_OTHERS)
    list(REMOVE_ITEM private ${dir}/${name})
  endforeach()
  tarnik_include_root(${target} ${folder} ${public})
  set(root ${PROJECT_BINARY_DIR}/include/${target}-private)
  tarnik_link_headers(${root} ${folder} ${private})
  get_target_property(type ${target} TYPE)
  # An interface target has no sources of its own: it gives its public headers alone.
  if(private AND NOT type STREQUAL "INTERFACE_LIBRARY")
    if(NOT TARGET ${target}_private_headers)
      target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${root}>)
      add_library(${target}_private_headers INTERFACE)
      target_include_directories(${target}_private_headers INTERFACE $<BUILD_INTERFACE:${root}>)
      target_link_libraries(${target}_private_headers INTERFACE ${target})
    endif()
  endif()
endfunction()

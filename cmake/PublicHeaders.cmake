# Each library target declares its own public include folder: a folder of the build tree that
# holds links to that target's headers alone, under the names they are included by
# ("identifier/Errors.h"). A file sees the headers of the targets it links and no others, so an
# include the layers do not allow (identifier/ into records/) fails to build.

# tarnik_include_root(TARGET FOLDER FILES...): FILES (full paths) as FOLDER/<name> for TARGET
# and what links it.
function(tarnik_include_root target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    file(CREATE_LINK ${file} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# tarnik_public_headers(TARGET [SUBFOLDER]): the headers of the current source folder (or of
# SUBFOLDER in it), under the folder's path from the top of the sources.
function(tarnik_public_headers target)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 1)
    set(dir ${dir}/${ARGV1})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  tarnik_include_root(${target} ${folder} ${headers})
endfunction()

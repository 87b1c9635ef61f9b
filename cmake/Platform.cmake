# Platform suffixes (Foo_win.cpp, Foo_linux.cpp) and the hardening both platforms get.
if(WIN32)
  set(TARNIK_PLATFORM win)
  set(TARNIK_UI_PLATFORM win32) # the folder of the window program under ui/, tests/ and bench/
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0600)
  # One self-contained executable: no libstdc++, libgcc or winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_link_options(-s)
  endif()
else()
  set(TARNIK_PLATFORM linux)
  set(TARNIK_UI_PLATFORM qt)
  # Debian's usual hardening.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options(-Wall -Wextra)

# Sources named Foo_<platform>.cpp for this platform only.
function(tarnik_platform_sources out)
  set(result)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_(win|linux)\\.cpp$")
      if(src MATCHES "_${TARNIK_PLATFORM}\\.cpp$")
        list(APPEND result ${src})
      endif()
    else()
      list(APPEND result ${src})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# cmake -P SealArchive.cmake: the static archive made into one relocatable object whose only global
# symbols are the API's, so that a program linking it can neither replace nor clash with any name
# of the core (a function, a template's instance, the JSON library's).
#
#   -DARCHIVE=libtarnik-hwid.a  the archive as CMake made it; replaced by the sealed one
#   -DUNSEALED=file.a           where the archive as made is kept (the tests list its names)
#   -DKEEP=file                 the API's names, one a line (from the header)
#   -DLD= -DOBJCOPY= -DAR=      the tool chain's
#   -DINSIDE=lib.a              an archive whose members the core needs are taken in too (libmd)
#
# ld -r joins the members; --force-group-allocation resolves the C++ COMDAT groups there, once,
# so that no group of ours can be merged with (and replaced by) a consumer's of the same name;
# objcopy then makes every other defined symbol local.
foreach(variable ARCHIVE UNSEALED KEEP LD OBJCOPY AR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SealArchive.cmake: -D${variable}= is missing")
  endif()
endforeach()
get_filename_component(folder "${ARCHIVE}" DIRECTORY)
set(object "${folder}/tarnik-hwid-sealed.o")
file(COPY_FILE "${ARCHIVE}" "${UNSEALED}")
execute_process(COMMAND "${LD}" -r --force-group-allocation --whole-archive "${UNSEALED}" --no-whole-archive
    ${INSIDE} -o "${object}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" "--keep-global-symbols=${KEEP}" "${object}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${ARCHIVE}")
# D: no time stamps, owners or modes, for reproducible builds.
execute_process(COMMAND "${AR}" rcsD "${ARCHIVE}" "${object}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${object}")

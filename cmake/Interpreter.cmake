# tarnik_interpreter_itself(VAR): VAR, a Python interpreter's path, made the path of the
# interpreter itself where a version manager's shim stands in front of it: pyenv's costs a large
# part of a second a start, and most tests start the interpreter.
function(tarnik_interpreter_itself var)
  execute_process(COMMAND ${${var}} -c "import sys; sys.stdout.write(sys.executable)"
    OUTPUT_VARIABLE interpreter RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND EXISTS "${interpreter}")
    set(${var} ${interpreter} PARENT_SCOPE)
  endif()
endfunction()

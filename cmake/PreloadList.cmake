# Writes the shared libraries MODULE depends on to OUT, one name a line, each after the
# libraries it depends on (the reverse of the loader's breadth-first order), leaving out SKIP.
# The media library's part of the tree comes first, then the media library, then the rest:
# the program runs the SRTP self-tests as soon as the media library is there. Without ldd the
# list is empty and the module loads its tree in one go.
cmake_policy(SET CMP0057 NEW)

# The libraries `file` depends on, breadth-first as ldd gives them: their names and paths.
function(dependencies file names_var paths_var)
  execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
  set(names "")
  set(paths "")
  if(status EQUAL 0)
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*([^ \t]+) => (/[^ \t]+)")
        list(APPEND names ${CMAKE_MATCH_1})
        list(APPEND paths ${CMAKE_MATCH_2})
      endif()
    endforeach()
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${paths_var} ${paths} PARENT_SCOPE)
endfunction()

dependencies(${MODULE} tree tree_paths)
set(ordered "")
foreach(name path IN ZIP_LISTS tree tree_paths)
  if(name MATCHES "^libmediastreamer\\.so")
    dependencies(${path} media media_paths)
    list(REVERSE media)
    list(APPEND ordered ${media} ${name})
    break()
  endif()
endforeach()
list(REVERSE tree)
foreach(name IN LISTS tree)
  if(NOT name IN_LIST ordered)
    list(APPEND ordered ${name})
  endif()
endforeach()
list(REMOVE_ITEM ordered ${SKIP})
list(JOIN ordered "\n" text)
file(WRITE ${OUT} "${text}\n")

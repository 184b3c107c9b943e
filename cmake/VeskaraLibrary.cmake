# One library per source folder. Every .cpp of the folder is part of it (main.cpp excepted);
# a folder without sources yet is an interface library, so the link graph stays the same.
# The folders call each other both ways (the engine posts to the main window, the main
# window drives the engine), so the executable and the tests link them as one group.
function(veskara_folder_library NAME)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(target veskara_${NAME})
  if(sources)
    add_library(${target} STATIC ${sources} ${headers} ${forms})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY VESKARA_STATIC_LIBS ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY VESKARA_INTERFACE_LIBS ${target})
  endif()
endfunction()

# veskara_program: every folder library, for the executable. veskara_all: the same with the
# stack module linked, for the tests and benchmarks. The static libraries are made one
# dependency cycle, which CMake links by repeating the group.
function(veskara_make_all)
  add_library(veskara_program INTERFACE)
  get_property(static_libs GLOBAL PROPERTY VESKARA_STATIC_LIBS)
  get_property(interface_libs GLOBAL PROPERTY VESKARA_INTERFACE_LIBS)
  foreach(lib ${static_libs})
    set(others ${static_libs})
    list(REMOVE_ITEM others ${lib})
    target_link_libraries(${lib} PUBLIC ${others})
    set_target_properties(${lib} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  endforeach()
  target_link_libraries(veskara_program INTERFACE ${static_libs} ${interface_libs})
  add_library(veskara_all INTERFACE)
  # The socket guard first, before the C library, whose recv and recvfrom it stands in for;
  # then the module: the linker then takes what it needs from the program's libraries.
  target_link_libraries(veskara_all INTERFACE veskara_sip_guard veskara_sip_stack veskara_program)
  # Kept as a dependency even where a program calls none of its functions directly: the
  # program side finds the linked stack by its entry point.
  target_link_options(veskara_all INTERFACE "LINKER:--no-as-needed")
endfunction()

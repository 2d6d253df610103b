# Adds a folder of the project when it holds a CMakeLists.txt.
function(vexa_add_subdirectory_if_present dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every subfolder of the current folder that holds a CMakeLists.txt.
function(vexa_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vexa_add_gtest(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...] [PROPERTIES name value...])
# One GoogleTest program, its cases registered with CTest one by one.
function(vexa_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main vexa_warnings Threads::Threads)
  target_compile_definitions(${name} PRIVATE VEXA_GENICAM_XML_DIR="${VEXA_GENICAM_XML_DIR}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
  # The environment goes through `env` as the launcher: a list in the ENVIRONMENT property
  # would be flattened by test discovery, keeping only its first entry.
  if(T_ENV)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env ${T_ENV})
  endif()
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# vexa_c_string(<out var> <text>): the text as a C string literal. A ';' becomes the octal escape
# \073, so that the literal survives as one compile definition (CMake splits definitions at ';').
function(vexa_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE ";" "\\073" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# vexa_string_table(<source> <101> <102> <103> <104>): compiles the string table <source> (in
# targets of the calling folder) with these four entries.
function(vexa_string_table source s101 s102 s103 s104)
  set(definitions "")
  foreach(id 101 102 103 104)
    vexa_c_string(literal "${s${id}}")
    list(APPEND definitions "VEXA_STRING_${id}=${literal}")
  endforeach()
  set_source_files_properties("${source}" PROPERTIES COMPILE_DEFINITIONS "${definitions}")
endfunction()
